/*
 * Passes on what the station's threads report: received ASDUs go to the dialog through queue_line,
 * while raw octets and error texts go to the trace and never touch the dialog.
 */
#include "panels/CtlstaNetPanel/CPanelCtlstaNet.h"

#include "panels/CtlstaNetPanel/CCtlstaNetPanelDlg.h"
#include "panels/common/PanelText.h"
#include "platform/Sys.h"

CPanelCtlstaNet::~CPanelCtlstaNet() {
    master_close();
}

void CPanelCtlstaNet::On_Recv_ASDU_Msg(unsigned char* asdu, int len) {
    m_pDlg->queue_line(panels::short_rx_line(panels::octets_of(asdu, len)));
}

void CPanelCtlstaNet::On_SendMsg(unsigned char* octets, int len) {
    panels::trace_frame("\nSend: ", " %02x ", octets, len);
}

void CPanelCtlstaNet::On_RecvMsg(unsigned char* octets, int len) {
    panels::trace_frame("\nRecv: ", " %02x ", octets, len);
}

// A null text is traced as an empty line.
void CPanelCtlstaNet::On_ErrorMsg(char* text) {
    iecplat::trace("\n%s", text ? text : "");
}
