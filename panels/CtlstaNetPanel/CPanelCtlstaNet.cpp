#include "panels/CtlstaNetPanel/CPanelCtlstaNet.h"

#include "panels/CtlstaNetPanel/CCtlstaNetPanelDlg.h"
#include "panels/common/PanelText.h"
#include "platform/Sys.h"

namespace {

std::span<const std::uint8_t> octets_of(const unsigned char* p, int len) {
    return p && len > 0 ? std::span<const std::uint8_t>(p, static_cast<std::size_t>(len))
                        : std::span<const std::uint8_t>();
}

}  // namespace

CPanelCtlstaNet::~CPanelCtlstaNet() {
    master_close();
}

void CPanelCtlstaNet::On_Recv_ASDU_Msg(unsigned char* asdu, int len) {
    m_pDlg->queue_line(panels::short_rx_line(octets_of(asdu, len)));
}

void CPanelCtlstaNet::On_SendMsg(unsigned char* octets, int len) {
    if (iecplat::trace_enabled())
        iecplat::trace("%s", panels::trace_octets("\nSend: ", " %02x ", octets_of(octets, len)).c_str());
}

void CPanelCtlstaNet::On_RecvMsg(unsigned char* octets, int len) {
    if (iecplat::trace_enabled())
        iecplat::trace("%s", panels::trace_octets("\nRecv: ", " %02x ", octets_of(octets, len)).c_str());
}

void CPanelCtlstaNet::On_ErrorMsg(char* text) {
    iecplat::trace("\n%s", text ? text : "");
}
