/*
 * Passes the link's notifications on to the host as callbacks, copying octets or text out of the
 * link's storage first, so that each callback gets a writable buffer that lasts until it returns.
 */
#include "ctlnet/CIEC104ASDU.h"

#include <vector>

#include "net/Apci.h"

inline namespace ctlsta_net {

CIEC104ASDU::CIEC104ASDU() = default;
CIEC104ASDU::~CIEC104ASDU() = default;

void CIEC104ASDU::On_Recv_ASDU_Msg(unsigned char*, int) {}
void CIEC104ASDU::On_SendMsg(unsigned char*, int) {}
void CIEC104ASDU::On_RecvMsg(unsigned char*, int) {}
void CIEC104ASDU::On_ErrorMsg(char*) {}

// The host gets its own copy: it may write into what it is handed.
void CIEC104ASDU::OnTxRemark() {
    std::vector<unsigned char> copy(LastWrite().begin(), LastWrite().end());
    On_SendMsg(copy.data(), static_cast<int>(copy.size()));
}

void CIEC104ASDU::OnRxRemark() {
    std::vector<unsigned char> copy(LastRead().begin(), LastRead().end());
    On_RecvMsg(copy.data(), static_cast<int>(copy.size()));
}

void CIEC104ASDU::OnNoteRemark() {
    std::vector<char> text(NoteText().begin(), NoteText().end());
    text.push_back('\0');
    On_ErrorMsg(text.data());
}

void CIEC104ASDU::OnApplayer(int n) {
    for (int i = 0; i < n; ++i) {
        // LinkToApplayer skips an ASDU that does not fit and returns 0, so a buffer smaller than
        // the largest ASDU of an I-frame would lose data without a note.
        unsigned char asdu[iecnet::kMaxAsduInFrame + 7];
        const int len = LinkToApplayer(asdu, sizeof asdu);
        if (len > 0)
            On_Recv_ASDU_Msg(asdu, len);
    }
}

}  // namespace ctlsta_net
