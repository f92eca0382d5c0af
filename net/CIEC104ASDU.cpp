#include "CIEC104ASDU.h"

inline namespace outsta_net {

CIEC104ASDU::CIEC104ASDU() = default;
CIEC104ASDU::~CIEC104ASDU() = default;

void CIEC104ASDU::OnTxRemark() {
    m_TxLength = GetLinkerTxRemark(reinterpret_cast<char*>(m_TxFrame), kRemarkCopySize);
    On_SendMsg(m_TxFrame, m_TxLength);
}

void CIEC104ASDU::OnRxRemark() {
    m_RxLength = GetLinkerRxRemark(reinterpret_cast<char*>(m_RxFrame), kRemarkCopySize);
    On_RecvMsg(m_RxFrame, m_RxLength);
}

void CIEC104ASDU::OnNoteRemark() {
    m_NoteLength = GetLinkerNoteRemark(m_Note, kRemarkCopySize);
    On_ErrorMsg(m_Note);
}

void CIEC104ASDU::OnApplayer(int n) {
    // Nothing serves requests at this level: the waiting ASDUs are dropped, so
    // the receive queue never holds the peer back.
    for (int i = 0; i < n; ++i) m_InboxFill = LinkToApplayer(m_Inbox, kRemarkCopySize);
}

void CIEC104ASDU::On_RecvMsg(unsigned char*, int) {}
void CIEC104ASDU::On_SendMsg(unsigned char*, int) {}
void CIEC104ASDU::On_ErrorMsg(char*) {}

}  // namespace outsta_net
