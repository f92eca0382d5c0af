/*
 * Runs a network controlling station from buttons. Start builds the station from the address
 * field, Close drops it, and commands are sent only while m_pStation is set. A command click
 * passes through send_command, which builds the ASDU, to SendAsdu, which sends and lists it; a
 * U-function click goes straight to the station and is not listed. Received ASDUs arrive through
 * queue_line and join the same list. The status timer starts with the dialog and copies the
 * station's state into the check boxes.
 */
#include "panels/CtlstaNetPanel/CCtlstaNetPanelDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstdio>

#include "panels/CtlstaNetPanel/CPanelCtlstaNet.h"
#include "panels/common/PanelText.h"
#include "platform/Sys.h"

using panels::PanelCommand;

namespace {

// The four octets of the address field, as an IP-address control gives
// them: a blank or missing field is 0.
void read_octets(const QString& text, int out[4]) {
    // Missing fields become 0 and fields after the fourth are ignored. So "10. 7.300" gives 10, 7,
    // 0, 0: the blank is trimmed, 300 is above 255 and there is no fourth field.
    const QStringList fields = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = i < fields.size() ? fields[i].trimmed().toInt(&ok) : 0;
        out[i] = ok && v >= 0 && v <= 255 ? v : 0;
    }
}

}  // namespace

CCtlstaNetPanelDlg::CCtlstaNetPanelDlg(QWidget* parent)
    : PanelDialog(QStringLiteral("CtlstaNetPanel"), 400, 305, parent) {
    add_label(QStringLiteral("Slave IP address"), {10, 10, 60, 10});
    m_ctrlIP = add_ip_address(IDC_IPADDRESS, {72, 8, 80, 13});
    add_button(IDC_START, QStringLiteral("Start"), {165, 7, 50, 15}, [this] { OnStart(); });
    add_button(IDC_STOP, QStringLiteral("Close"), {220, 7, 50, 15}, [this] { OnStop(); });
    add_ok(QStringLiteral("OK"), {340, 7, 50, 14});
    add_cancel(QStringLiteral("Cancel"), {340, 24, 50, 14});

    add_button(IDC_CONNECT, QStringLiteral("Connect to"), {10, 28, 60, 14}, [this] { OnConnect(); });
    add_button(IDC_DISCONNECT, QStringLiteral("dis connect"), {75, 28, 60, 14}, [this] { OnDisconnect(); });
    add_button(IDC_USTART, QStringLiteral("Ustart"), {140, 28, 60, 14}, [this] { OnUStart(); });
    add_button(IDC_USTOP, QStringLiteral("U_stop"), {205, 28, 60, 14}, [this] { OnUStop(); });
    m_ctrlConnectStatus =
        add_check_box(IDC_CONNECT_STATUS, QStringLiteral("network connected status"), {10, 46, 120, 10});
    m_ctrlUstartStatus = add_check_box(IDC_USTART_STATUS, QStringLiteral("Ustart status"), {140, 46, 80, 10});
    m_ctrlList = add_list_box(IDC_LIST, {10, 60, 250, 238}, false);

    struct Button {
        int id;
        const char* caption;
        void (CCtlstaNetPanelDlg::*handler)();
    };
    static const Button kButtons[] = {
        {IDC_REQUEST_FULL_DATA, "Request full data", &CCtlstaNetPanelDlg::OnRequestFullData},
        {IDC_REQUEST_GROUP1_DATA, "request group1 data", &CCtlstaNetPanelDlg::OnRequestGroup1Data},
        {IDC_REQUEST_DATA, "request data", &CCtlstaNetPanelDlg::OnRequestData},
        {IDC_SP_SELECT, "SP control select", &CCtlstaNetPanelDlg::OnSpSelect},
        {IDC_SP_EXECUTE, "SP control execute ", &CCtlstaNetPanelDlg::OnSpExecute},
        {IDC_SP_DEACT, "SP control deact", &CCtlstaNetPanelDlg::OnSpDeact},
        {IDC_SYNC_CLOCK, "sync clock", &CCtlstaNetPanelDlg::OnSyncClock},
        {IDC_FREEZE_IT, "freeze IT", &CCtlstaNetPanelDlg::OnFreezeIt},
        {IDC_REQUEST_IT, "request IT", &CCtlstaNetPanelDlg::OnRequestIt},
        {IDC_REQUEST_GROUP1_IT, "request group1 IT", &CCtlstaNetPanelDlg::OnRequestGroup1It},
        {IDC_RESET_PROCESS, "Reset  process", &CCtlstaNetPanelDlg::OnResetProcess},
        {IDC_RESET_TIMETAG_EVENTS, "reset event with timetag", &CCtlstaNetPanelDlg::OnResetTimeTagEvents},
        {IDC_TEST, "Test", &CCtlstaNetPanelDlg::OnTest},
        {IDC_SET_ME_NA, "Set ME_NA", &CCtlstaNetPanelDlg::OnSetMeNa},
        {IDC_SET_ME_NA_PARAMETER, "Set ME_NA parameter", &CCtlstaNetPanelDlg::OnSetMeNaParameter},
    };
    // The 15 buttons step by 16, so the last starts at 60 + 14 * 16 = 284 and ends at 298, level
    // with the list box (60 + 238). One more would end at 314, beyond the dialog's height of 305.
    int y = 60;
    for (const Button& b : kButtons) {
        add_button(b.id, QString::fromLatin1(b.caption), {270, y, 120, 14},
                   [this, h = b.handler] { (this->*h)(); });
        y += 16;
    }
    // Comes last because it fills the address field created above.
    OnInitDialog();
}

// Covers a dialog destroyed without on_end; after on_end the station is already gone and OnStop
// returns at once. It is defined here because the unique_ptr needs the complete CPanelCtlstaNet to
// delete it.
CCtlstaNetPanelDlg::~CCtlstaNetPanelDlg() {
    OnStop();
}

void CCtlstaNetPanelDlg::OnInitDialog() {
    m_ctrlIP->setText(QStringLiteral("127.0.0.1"));
    set_timer(kStatusTimer, 1000);
}

void CCtlstaNetPanelDlg::on_end() {
    OnStop();
}

// A second Start while a station exists does nothing, so a changed address takes effect only after
// Close. Address, port and link settings are all handed over before master_start.
void CCtlstaNetPanelDlg::OnStart() {
    if (m_pStation)
        return;
    m_pStation = std::make_unique<CPanelCtlstaNet>(this);
    int ip[4];
    read_octets(m_ctrlIP->text(), ip);
    std::snprintf(m_szServerIP, sizeof m_szServerIP, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
    m_pStation->Init_SockServerIP(m_szServerIP, m_nServerPort);
    m_pStation->Init_Linkpara(30, 15, 10, 20, 12, 8);
    m_pStation->master_start();
}

// master_close runs while the object is still whole, then reset deletes it; the station's
// destructor calls master_close once more, so that call has to stay repeatable. The null pointer
// afterwards turns further commands and timer ticks into no-ops.
void CCtlstaNetPanelDlg::OnStop() {
    if (!m_pStation)
        return;
    m_pStation->master_close();
    m_pStation.reset();
}

// The timer also ticks before Start, hence the station check.
void CCtlstaNetPanelDlg::OnTimer(int id) {
    if (id != kStatusTimer || !m_pStation)
        return;
    m_nConnectStatus = m_pStation->GetSockConnectStatus();
    m_nUstartStatus = m_pStation->GetUstartStatus();
    m_ctrlConnectStatus->setChecked(m_nConnectStatus != 0);
    m_ctrlUstartStatus->setChecked(m_nUstartStatus != 0);
}

// The station must exist; send_command checks that before calling. Send_ASDU_Msg takes a writable
// buffer, so it gets a copy, and the list line is made from the untouched original.
void CCtlstaNetPanelDlg::SendAsdu(const unsigned char* asdu, int len) {
    std::vector<unsigned char> copy(asdu, asdu + len);
    m_pStation->Send_ASDU_Msg(copy.data(), len);
    add_line(panels::asdu_line("Tx:", std::span<const std::uint8_t>(asdu, static_cast<std::size_t>(len))));
}

void CCtlstaNetPanelDlg::send_command(PanelCommand command) {
    if (!m_pStation)
        return;
    const std::vector<std::uint8_t> asdu =
        panels::command_asdu(command, panels::kLayout104, iecplat::local_time());
    SendAsdu(asdu.data(), static_cast<int>(asdu.size()));
}

void CCtlstaNetPanelDlg::send_ucommand(int code) {
    if (m_pStation)
        m_pStation->Send_ASDU_Ucommand(code);
}

// The line is captured by value, since the caller's string may be gone when the GUI thread runs
// the closure.
void CCtlstaNetPanelDlg::queue_line(const QString& line) {
    post([this, line] { add_line(line); });
}

void CCtlstaNetPanelDlg::add_line(const QString& line) {
    panels::append_limited(m_ctrlList, line, panels::kListLines);
}

void CCtlstaNetPanelDlg::OnRequestFullData() {
    send_command(PanelCommand::RequestFullData);
}
void CCtlstaNetPanelDlg::OnRequestGroup1Data() {
    send_command(PanelCommand::RequestGroup1Data);
}
void CCtlstaNetPanelDlg::OnRequestData() {
    send_command(PanelCommand::RequestData);
}
void CCtlstaNetPanelDlg::OnSpSelect() {
    send_command(PanelCommand::SpSelect);
}
void CCtlstaNetPanelDlg::OnSpExecute() {
    send_command(PanelCommand::SpExecute);
}
void CCtlstaNetPanelDlg::OnSpDeact() {
    send_command(PanelCommand::SpDeact);
}
void CCtlstaNetPanelDlg::OnSyncClock() {
    send_command(PanelCommand::SyncClock);
}
void CCtlstaNetPanelDlg::OnFreezeIt() {
    send_command(PanelCommand::FreezeIt);
}
void CCtlstaNetPanelDlg::OnRequestIt() {
    send_command(PanelCommand::RequestIt);
}
void CCtlstaNetPanelDlg::OnRequestGroup1It() {
    send_command(PanelCommand::RequestGroup1It);
}
void CCtlstaNetPanelDlg::OnResetProcess() {
    send_command(PanelCommand::ResetProcess);
}
void CCtlstaNetPanelDlg::OnResetTimeTagEvents() {
    send_command(PanelCommand::ResetTimeTagEvents);
}
void CCtlstaNetPanelDlg::OnTest() {
    send_command(PanelCommand::Test);
}
void CCtlstaNetPanelDlg::OnSetMeNa() {
    send_command(PanelCommand::SetMeNa);
}
void CCtlstaNetPanelDlg::OnSetMeNaParameter() {
    send_command(PanelCommand::SetMeNaParameter);
}
// The four link buttons pass 3 for Ustart, 2 for U_stop, 0 to connect and 1 to disconnect.
void CCtlstaNetPanelDlg::OnUStart() {
    send_ucommand(3);
}
void CCtlstaNetPanelDlg::OnUStop() {
    send_ucommand(2);
}
void CCtlstaNetPanelDlg::OnConnect() {
    send_ucommand(0);
}
void CCtlstaNetPanelDlg::OnDisconnect() {
    send_ucommand(1);
}
