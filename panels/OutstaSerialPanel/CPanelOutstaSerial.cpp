/*
 * Fills in the hooks of the serial station class. The start-up hooks pass on the dialog's settings
 * and declare the point database; the command hooks turn a request into one text line and hand it
 * to the dialog through queue_line. Nothing received is stored here, so m_szPort, m_szBaud and
 * m_pDlg are the only state of this class.
 */
#include "panels/OutstaSerialPanel/CPanelOutstaSerial.h"

#include <cstdlib>

#include "panels/OutstaSerialPanel/COutstaSerialPanelDlg.h"
#include "panels/common/OutstaPanel.h"
#include "panels/common/PanelText.h"

using panels::command_line;
using panels::kOutstaSerialTexts;

CPanelOutstaSerial::~CPanelOutstaSerial() {
    // On the dialog's Stop path this is the second slave_close, since OnStop calls it before
    // freeing the object.
    slave_close();
}

// The port goes over as a pointer into m_szPort's own buffer, so the string has to stay unchanged
// while the station uses it.
void CPanelOutstaSerial::On_init_Serial_process() {
    Init_framesize(246);
    // The dialog checked the text before the station was made.
    Init_SerialComm(m_szPort.data(), static_cast<int>(std::strtol(m_szBaud.c_str(), nullptr, 10)));
}

void CPanelOutstaSerial::On_init_Link_process() {
    // The controlling station has to use the same one-octet width and address 1 to reach this one.
    Init_LinkAddr_size(1);
    Init_LinkAddr(1);
}

void CPanelOutstaSerial::On_init_ASDU_process() {
    // The layout has one octet each for cause and common address and two for the object address,
    // enough for the database's highest address, 0x6480.
    panels::init_point_database(*this, panels::kLayout101);
}

// The line is formatted on the command thread and only the list insertion is handed over, so the
// answer 1 does not wait for the GUI.
unsigned char CPanelOutstaSerial::On_C_SC_select(unsigned short point, unsigned char value) {
    m_pDlg->queue_line(command_line(kOutstaSerialTexts.sc_select, point, value));
    return 1;
}

void CPanelOutstaSerial::On_C_SC_operate(unsigned short point, unsigned char value) {
    m_pDlg->queue_line(command_line(kOutstaSerialTexts.sc_execute, point, value));
}

// Double commands share the address range of the single ones, so the C_DC text is what tells them
// apart in the list.
unsigned char CPanelOutstaSerial::On_C_DC_select(unsigned short point, unsigned char value) {
    m_pDlg->queue_line(command_line(kOutstaSerialTexts.dc_select, point, value));
    return 1;
}

void CPanelOutstaSerial::On_C_DC_operate(unsigned short point, unsigned char value) {
    m_pDlg->queue_line(command_line(kOutstaSerialTexts.dc_execute, point, value));
}

// Accepted without a list line; the point database declares no address range for this command
// type, nor for C_BO below.
unsigned char CPanelOutstaSerial::On_C_RC_select(unsigned short, unsigned char) {
    return 1;
}

void CPanelOutstaSerial::On_C_RC_operate(unsigned short, unsigned char) {}

unsigned char CPanelOutstaSerial::On_C_BO_select(unsigned short, std::uint32_t) {
    return 1;
}

void CPanelOutstaSerial::On_C_BO_operate(unsigned short, std::uint32_t) {}

// Set-points have no select hook here, so one line is listed per command. The value is shown as a
// plain number: 0x0201 appears as 513.
void CPanelOutstaSerial::On_C_SE_NA_operate(unsigned short point, unsigned short value) {
    m_pDlg->queue_line(command_line(kOutstaSerialTexts.se_na_execute, point, value));
}

// This and the next two hooks do nothing, as the database enables a set-point range for C_SE_NA
// alone.
void CPanelOutstaSerial::On_C_SE_NB_operate(unsigned short, unsigned short) {}

void CPanelOutstaSerial::On_C_SE_NC_operate(unsigned short, float) {}

void CPanelOutstaSerial::On_C_SE_ND_operate(unsigned short, unsigned short) {}

void CPanelOutstaSerial::On_RecvMsg(unsigned char* frame, int len) {
    // Only the prefix differs from On_SendMsg; it shows the direction of a frame in the shared
    // trace.
    panels::trace_frame("\nRx:", " %02x ", frame, len);
}

void CPanelOutstaSerial::On_SendMsg(unsigned char* frame, int len) {
    panels::trace_frame("\nTx:", " %02x ", frame, len);
}
