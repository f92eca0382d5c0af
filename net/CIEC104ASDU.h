#pragma once

// Glue between the APCI link and the application layer of OutstaNet: turns
// the link's write, read and note reports into the host callbacks On_SendMsg,
// On_RecvMsg and On_ErrorMsg, and supplies the link's application entry.
//
// Threads: the three remark members and the host callbacks they call run on
// whichever link thread made the write, the read or the note (the link timer
// thread, the connection's receive thread, the accept thread, or a host thread
// that closes the link), always with the link lock held: a callback must not
// start or stop the station. OnApplayer runs on the link timer thread, also
// with the link lock held.

#include "CIEC104link.h"
#include "platform/Export.h"

inline namespace outsta_net {

class IEC_EXPORT CIEC104ASDU : public CIEC104link {
public:
    static constexpr int kRemarkCopySize = 32 * 249;  // octets of each frame and note copy

    CIEC104ASDU();
    ~CIEC104ASDU() override;

    // Copy the last write, the last read or the last note and hand the copy
    // to On_SendMsg, On_RecvMsg or On_ErrorMsg.
    void OnTxRemark() override;
    void OnRxRemark() override;
    void OnNoteRemark() override;
    // Takes the n waiting ASDUs from the link and discards them; the
    // application layer replaces it.
    void OnApplayer(int n) override;

    // Host callbacks, empty here: the octets of each TCP read (one or more
    // APDUs, or part of one), the octets of each TCP write, and every note of
    // the link as a zero-terminated UTF-8 text. The buffers are valid for the
    // call only.
    virtual void On_RecvMsg(unsigned char* octets, int length);
    virtual void On_SendMsg(unsigned char* octets, int length);
    virtual void On_ErrorMsg(char* text);

protected:
    // Written and read with the link lock held (in the remark members).
    unsigned char m_RxFrame[kRemarkCopySize]{};  // the octets of the last read
    unsigned char m_TxFrame[kRemarkCopySize]{};  // the octets of the last write
    int m_RxLength = 0;
    int m_TxLength = 0;
    char m_Note[kRemarkCopySize]{};  // the last link note
    int m_NoteLength = 0;
    // Used by the base OnApplayer only.
    unsigned char m_Inbox[kRemarkCopySize]{};
    // Kept with the glue's layout; nothing in this library writes them.
    unsigned char m_Outbox[256]{};
    int m_InboxFill = 0;
    int m_OutboxLength = 0;
    unsigned char m_OutboxPending = 0;
    unsigned char m_ControlPending = 0;
    unsigned char m_ControlCode = 0;
};

}  // namespace outsta_net
