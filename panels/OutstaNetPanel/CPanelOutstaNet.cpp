/*
 * Supplies the outstation with its settings and answers its commands. Three start-up hooks set the
 * port, the link and the points. For a command, a select callback returns 1 to accept and an
 * operate callback takes the execution; single, double and NA set-point commands also send a line
 * to the dialog, the other kinds pass silently.
 */
#include "panels/OutstaNetPanel/CPanelOutstaNet.h"

#include "panels/OutstaNetPanel/COutstaNetPanelDlg.h"
#include "panels/common/OutstaPanel.h"
#include "panels/common/PanelText.h"
#include "platform/Sys.h"

using panels::command_line;
using panels::kOutstaNetTexts;

CPanelOutstaNet::~CPanelOutstaNet() {
    slave_close();
}

void CPanelOutstaNet::On_init_Sock_process() {
    Init_SockServerport(COutstaNetPanelDlg::kServerPort);
}

// t2 (10 s) stays below t1 (15 s), so an acknowledgement goes out before the other side gives up
// waiting; w (8) stays below k (12), so a sender is acknowledged before its window is full.
void CPanelOutstaNet::On_init_Link_process() {
    // t0, t1, t2, t3 in seconds, k, w.
    Init_Linkpara(30, 15, 10, 20, 12, 8);
}

void CPanelOutstaNet::On_init_ASDU_process() {
    panels::init_point_database(*this, panels::kLayout104);
}

// Nothing is remembered here between select and operate; the callback only lists the request and
// accepts it.
unsigned char CPanelOutstaNet::On_C_SC_select(unsigned short point, unsigned char value) {
    m_pDlg->queue_line(command_line(kOutstaNetTexts.sc_select, point, value));
    return 1;
}

void CPanelOutstaNet::On_C_SC_operate(unsigned short point, unsigned char value) {
    m_pDlg->queue_line(command_line(kOutstaNetTexts.sc_execute, point, value));
}

unsigned char CPanelOutstaNet::On_C_DC_select(unsigned short point, unsigned char value) {
    m_pDlg->queue_line(command_line(kOutstaNetTexts.dc_select, point, value));
    return 1;
}

void CPanelOutstaNet::On_C_DC_operate(unsigned short point, unsigned char value) {
    m_pDlg->queue_line(command_line(kOutstaNetTexts.dc_execute, point, value));
}

// Returns 1 so that the selection is accepted although no line is listed.
unsigned char CPanelOutstaNet::On_C_RC_select(unsigned short, unsigned char) {
    return 1;
}

void CPanelOutstaNet::On_C_RC_operate(unsigned short, unsigned char) {}

unsigned char CPanelOutstaNet::On_C_BO_select(unsigned short, std::uint32_t) {
    return 1;
}

void CPanelOutstaNet::On_C_BO_operate(unsigned short, std::uint32_t) {}

void CPanelOutstaNet::On_C_SE_NA_operate(unsigned short point, unsigned short value) {
    m_pDlg->queue_line(command_line(kOutstaNetTexts.se_na_execute, point, value));
}

// The empty set-point callbacks change no point and leave no line in the list.
void CPanelOutstaNet::On_C_SE_NB_operate(unsigned short, unsigned short) {}

void CPanelOutstaNet::On_C_SE_NC_operate(unsigned short, float) {}

void CPanelOutstaNet::On_C_SE_ND_operate(unsigned short, unsigned short) {}

void CPanelOutstaNet::On_RecvMsg(unsigned char* octets, int len) {
    panels::trace_frame("\nRx:", " %02x ", octets, len);
}

void CPanelOutstaNet::On_SendMsg(unsigned char* octets, int len) {
    panels::trace_frame("\nTx:", " %02x ", octets, len);
}

void CPanelOutstaNet::On_ErrorMsg(char* text) {
    iecplat::trace("\n%s", text ? text : "");
}
