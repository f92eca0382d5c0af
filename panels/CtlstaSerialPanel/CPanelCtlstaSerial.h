#pragma once

// The serial controlling station of CtlstaSerialPanel: lists each received
// ASDU in its dialog and writes the raw frames to the debug trace.

#include "master/CCtlstaSerial.h"

class CCtlstaSerialPanelDlg;

class CPanelCtlstaSerial : public CCtlstaSerial {
public:
    // The dialog must outlive the station's threads: it stops the station
    // (master_close) before it goes.
    explicit CPanelCtlstaSerial(CCtlstaSerialPanelDlg* dlg) : m_pDlg(dlg) {}
    // Ends the threads before this class's part is gone, so no callback
    // reaches a half-destroyed object.
    ~CPanelCtlstaSerial() override;

    // Link thread: the line goes to the dialog without waiting for it.
    void On_Recv_ASDU_Msg(unsigned char* asdu, int len) override;
    // Scan thread: debug trace only.
    void On_SendMsg(unsigned char* frame, int len) override;
    void On_RecvMsg(unsigned char* buf, int len) override;

    CCtlstaSerialPanelDlg* const m_pDlg;
};
