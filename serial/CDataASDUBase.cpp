// The application layer's ties to the serial link: what one frame carries and
// the link's receive and transmit path.

#include "CDataASDU.h"

inline namespace outsta_serial {

// One frame carries 249 octets of link address and ASDU.
int CDataASDU::link_asdu_capacity() const {
    return 249 - GetSizeoflinkaddr();
}

void CDataASDU::OnApplayer(int code) {
    // The request handling (ParseApp, TxResponse) is built on this entry.
    // Until then a poll finds nothing to send, and a link reset still drops
    // everything pending.
    switch (code) {
        case kReqResetLink:
            ResetDataflag();
            break;
        case kReqClass1:
        case kReqClass2: {
            unsigned char nothing[1] = {};
            ApplayerToLink(nothing, 0, 0, serv_GetACDflag());
            break;
        }
        default:
            break;
    }
    m_Busyflag = 0;
}

}  // namespace outsta_serial
