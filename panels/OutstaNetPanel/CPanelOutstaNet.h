#pragma once

// The network outstation of OutstaNetPanel: TCP port 2404, the link
// settings 30, 15, 10, 20 s, k 12, w 8, the fixed point database, command
// callbacks that list a line in the dialog and accept every selection, and
// the raw octets and the link's notes on the debug trace.

#include <cstdint>

#include "net/COutstaNet.h"

class COutstaNetPanelDlg;

class CPanelOutstaNet : public COutstaNet {
public:
    // The dialog must outlive the station's threads: it stops the station
    // (slave_close) before it goes.
    explicit CPanelOutstaNet(COutstaNetPanelDlg* dlg) : m_pDlg(dlg) {}
    // Ends the threads before this class's part is gone, so no callback
    // reaches a half-destroyed object.
    ~CPanelOutstaNet() override;

    // Start-up hooks: on the thread that calls slave_start (the watchdog
    // thread at a restart; the server's thread for the socket hook). They
    // use fixed settings only.
    void On_init_Sock_process() override;
    void On_init_Link_process() override;
    void On_init_ASDU_process() override;

    // Command thread: each line goes to the dialog without waiting for it.
    unsigned char On_C_SC_select(unsigned short point, unsigned char value) override;
    void On_C_SC_operate(unsigned short point, unsigned char value) override;
    unsigned char On_C_DC_select(unsigned short point, unsigned char value) override;
    void On_C_DC_operate(unsigned short point, unsigned char value) override;
    unsigned char On_C_RC_select(unsigned short point, unsigned char value) override;
    void On_C_RC_operate(unsigned short point, unsigned char value) override;
    unsigned char On_C_BO_select(unsigned short point, std::uint32_t value) override;
    void On_C_BO_operate(unsigned short point, std::uint32_t value) override;
    void On_C_SE_NA_operate(unsigned short point, unsigned short value) override;
    void On_C_SE_NB_operate(unsigned short point, unsigned short value) override;
    void On_C_SE_NC_operate(unsigned short point, float value) override;
    void On_C_SE_ND_operate(unsigned short point, unsigned short value) override;

    // Link threads, with the link lock held: debug trace only.
    void On_RecvMsg(unsigned char* octets, int len) override;
    void On_SendMsg(unsigned char* octets, int len) override;
    void On_ErrorMsg(char* text) override;

    COutstaNetPanelDlg* const m_pDlg;
};
