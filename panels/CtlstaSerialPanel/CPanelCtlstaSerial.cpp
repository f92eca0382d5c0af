#include "panels/CtlstaSerialPanel/CPanelCtlstaSerial.h"

#include "panels/CtlstaSerialPanel/CCtlstaSerialPanelDlg.h"
#include "panels/common/PanelText.h"
#include "platform/Sys.h"

namespace {

std::span<const std::uint8_t> octets(const unsigned char* p, int len) {
    return p && len > 0 ? std::span<const std::uint8_t>(p, static_cast<std::size_t>(len))
                        : std::span<const std::uint8_t>();
}

}  // namespace

CPanelCtlstaSerial::~CPanelCtlstaSerial() {
    master_close();
}

void CPanelCtlstaSerial::On_Recv_ASDU_Msg(unsigned char* asdu, int len) {
    m_pDlg->queue_line(panels::asdu_line("Rx:", octets(asdu, len)));
}

void CPanelCtlstaSerial::On_SendMsg(unsigned char* frame, int len) {
    if (iecplat::trace_enabled())
        iecplat::trace("%s", panels::trace_octets("\nTx: ", " %02x", octets(frame, len)).c_str());
}

void CPanelCtlstaSerial::On_RecvMsg(unsigned char* buf, int len) {
    if (iecplat::trace_enabled())
        iecplat::trace("%s", panels::trace_octets("\nRx: ", " %02x", octets(buf, len)).c_str());
}
