#pragma once

// The network controlling station of CtlstaNetPanel: lists each received
// ASDU in short form in its dialog and writes the raw octets and the
// library's notes to the debug trace.

#include "ctlnet/CCtlstaNet.h"

class CCtlstaNetPanelDlg;

class CPanelCtlstaNet : public CCtlstaNet {
public:
    // The dialog must outlive the station's threads: it stops the station
    // (master_close) before it goes.
    explicit CPanelCtlstaNet(CCtlstaNetPanelDlg* dlg) : m_pDlg(dlg) {}
    // Ends the threads before this class's part is gone, so no callback
    // reaches a half-destroyed object.
    ~CPanelCtlstaNet() override;

    // Station's link thread: the line goes to the dialog without waiting.
    void On_Recv_ASDU_Msg(unsigned char* asdu, int len) override;
    // Debug trace only.
    void On_SendMsg(unsigned char* octets, int len) override;
    void On_RecvMsg(unsigned char* octets, int len) override;
    void On_ErrorMsg(char* text) override;

    CCtlstaNetPanelDlg* const m_pDlg;
};
