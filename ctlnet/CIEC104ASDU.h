#pragma once

// Glue between the controlling station's link and its host: turns the link's
// notifications into the four callbacks. All four arrive on the link thread,
// in the order things happened, with no library lock held.

#include "CIEC104link.h"

inline namespace ctlsta_net {

class IEC_EXPORT CIEC104ASDU : public CIEC104link {
public:
    CIEC104ASDU();
    ~CIEC104ASDU() override;

    void OnTxRemark() override;       // On_SendMsg
    void OnRxRemark() override;       // On_RecvMsg
    void OnNoteRemark() override;     // On_ErrorMsg
    void OnApplayer(int n) override;  // On_Recv_ASDU_Msg for each

    // One complete received ASDU (len octets, valid during the call).
    virtual void On_Recv_ASDU_Msg(unsigned char* asdu, int len);
    // The octets of one write, before they are written.
    virtual void On_SendMsg(unsigned char* octets, int len);
    // The octets of one read from the connection.
    virtual void On_RecvMsg(unsigned char* octets, int len);
    // A note: zero-terminated UTF-8 text, valid during the call.
    virtual void On_ErrorMsg(char* text);
};

}  // namespace ctlsta_net
