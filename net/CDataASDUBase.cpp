// The application layer's ties to the APCI link: what one I-frame carries and
// the link's receive and transmit path.

#include "CDataASDU.h"

inline namespace outsta_net {

int CDataASDU::link_asdu_capacity() const {
    return 249;
}

void CDataASDU::OnApplayer(int n) {
    // The application step (TxResponse, ParseApp) is built on this entry.
    // Until then the waiting ASDUs are taken and dropped, so the receive
    // queue never fills.
    unsigned char asdu[kAsduBufSize];
    for (int i = 0; i < n; ++i) LinkToApplayer(asdu, kAsduBufSize);
}

}  // namespace outsta_net
