#pragma once

// The serial outstation of OutstaSerialPanel: the port and baud rate chosen
// in its dialog, link address 1, the fixed point database, command callbacks
// that list a line in the dialog and accept every selection, and the raw
// frames on the debug trace.

#include <cstdint>
#include <string>

#include "serial/COutstaSerial.h"

class COutstaSerialPanelDlg;

class CPanelOutstaSerial : public COutstaSerial {
public:
    // The dialog must outlive the station's threads: it stops the station
    // (slave_close) before it goes.
    explicit CPanelOutstaSerial(COutstaSerialPanelDlg* dlg) : m_pDlg(dlg) {}
    // Ends the threads before this class's part is gone, so no callback
    // reaches a half-destroyed object.
    ~CPanelOutstaSerial() override;

    // Start-up hooks: on the thread that calls slave_start, and on the
    // library's watchdog thread when it restarts the station. They read only
    // the settings below, which do not change once the station exists.
    void On_init_Serial_process() override;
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

    // Link thread: debug trace only.
    void On_RecvMsg(unsigned char* frame, int len) override;
    void On_SendMsg(unsigned char* frame, int len) override;

    std::string m_szPort;  // COMn or a device path, of any length
    std::string m_szBaud;  // decimal text of a whole number above 0
    COutstaSerialPanelDlg* const m_pDlg;
};
