/*
 * Carries received ASDUs to the dialog's list through queue_line and prints raw frames in hex to
 * the trace. Unlike the network station it formats an ASDU with asdu_line, as the dialog does for
 * sent ones.
 */
#include "panels/CtlstaSerialPanel/CPanelCtlstaSerial.h"

#include "panels/CtlstaSerialPanel/CCtlstaSerialPanelDlg.h"
#include "panels/common/PanelText.h"

CPanelCtlstaSerial::~CPanelCtlstaSerial() {
    master_close();
}

void CPanelCtlstaSerial::On_Recv_ASDU_Msg(unsigned char* asdu, int len) {
    m_pDlg->queue_line(panels::asdu_line("Rx:", panels::octets_of(asdu, len)));
}

void CPanelCtlstaSerial::On_SendMsg(unsigned char* frame, int len) {
    panels::trace_frame("\nTx: ", " %02x", frame, len);
}

void CPanelCtlstaSerial::On_RecvMsg(unsigned char* buf, int len) {
    panels::trace_frame("\nRx: ", " %02x", buf, len);
}
