/*
 * Runs a serial controlling station from buttons, with two pieces of state: m_pStation says that
 * an object exists, m_started that its last start succeeded. Start checks the chosen port and baud
 * rate, sets up the station and starts it; a failed start keeps the object for the next try, and
 * Close clears both. Commands depend on m_pStation only: send_command builds the ASDU, SendAsdu
 * sends and lists it. Received ASDUs come in through queue_line and share that list.
 */
#include "panels/CtlstaSerialPanel/CCtlstaSerialPanelDlg.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "panels/CtlstaSerialPanel/CPanelCtlstaSerial.h"
#include "panels/common/PanelText.h"
#include "platform/Sys.h"

using panels::PanelCommand;

CCtlstaSerialPanelDlg::CCtlstaSerialPanelDlg(QWidget* parent)
    : PanelDialog(QStringLiteral("CtlstaSerialPanel"), 380, 312, parent) {
    add_label(QStringLiteral("CommPort"), {10, 12, 36, 10});
    m_ctrlPort =
        add_combo_box(IDC_PORT, {QStringLiteral("COM1"), QStringLiteral("COM2")}, {48, 10, 60, 48}, false);
    add_label(QStringLiteral("Baudrate"), {118, 12, 32, 10});
    m_ctrlBaud = add_combo_box(IDC_BAUD,
                               {QStringLiteral("600"), QStringLiteral("1200"), QStringLiteral("2400"),
                                QStringLiteral("4800"), QStringLiteral("9600")},
                               {152, 10, 60, 72}, false);
    add_button(IDC_START, QStringLiteral("Start "), {225, 8, 60, 16}, [this] { OnStart(); });
    add_button(IDC_STOP, QStringLiteral("Close"), {225, 27, 60, 16}, [this] { OnStop(); });
    add_ok(QStringLiteral("OK"), {310, 8, 60, 16});
    QPushButton* cancel = add_cancel(QStringLiteral("Cancel"), {310, 27, 60, 16});
    // The hidden button is disabled too, so a keyboard shortcut cannot press it either.
    cancel->hide();
    cancel->setEnabled(false);

    add_label(QStringLiteral("Application service Data Unit is below"), {10, 36, 200, 10});
    m_ctrlList = add_list_box(IDC_LIST, {10, 48, 215, 256}, false);

    struct Button {
        int id;
        const char* caption;
        void (CCtlstaSerialPanelDlg::*handler)();
    };
    static const Button kButtons[] = {
        {IDC_REQUEST_FULL_DATA, "C_IC_NA_1 for OverAll", &CCtlstaSerialPanelDlg::OnRequestFullData},
        {IDC_SP_SELECT, "C_SC( for Select )switch ON )", &CCtlstaSerialPanelDlg::OnSpSelect},
        {IDC_SP_EXECUTE, "C_SC(for Execute) Switch ON", &CCtlstaSerialPanelDlg::OnSpExecute},
        {IDC_SP_DEACT, "C_SC_Deact", &CCtlstaSerialPanelDlg::OnSpDeact},
        {IDC_REQUEST_DATA, "Request Data", &CCtlstaSerialPanelDlg::OnRequestData},
        {IDC_REQUEST_GROUP1_DATA, "C_IC_NA_1( for Group 1)", &CCtlstaSerialPanelDlg::OnRequestGroup1Data},
        {IDC_GET_COMM_DELAY, "C_CD_NA_1(Get Comm Delay)", &CCtlstaSerialPanelDlg::OnGetCommDelay},
        {IDC_SEND_COMM_DELAY, "Send CommDelay to Slave", &CCtlstaSerialPanelDlg::OnSendCommDelay},
        {IDC_SYNC_CLOCK, "Send synchronize Clock", &CCtlstaSerialPanelDlg::OnSyncClock},
        {IDC_FREEZE_IT, "Send freeze IT ", &CCtlstaSerialPanelDlg::OnFreezeIt},
        {IDC_REQUEST_IT, "Request Pulse ", &CCtlstaSerialPanelDlg::OnRequestIt},
        {IDC_REQUEST_GROUP1_IT, "Request IT for Group 1", &CCtlstaSerialPanelDlg::OnRequestGroup1It},
        {IDC_RESET_PROCESS, "Reset Process", &CCtlstaSerialPanelDlg::OnResetProcess},
        {IDC_RESET_TIMETAG_EVENTS, "Reset timetag data", &CCtlstaSerialPanelDlg::OnResetTimeTagEvents},
        {IDC_TEST, "C_TS_NA_1", &CCtlstaSerialPanelDlg::OnTest},
        {IDC_SET_ME_NA, "Set ME_NA_1", &CCtlstaSerialPanelDlg::OnSetMeNa},
        {IDC_SET_ME_NA_PARAMETER, "Set parameter ME_NA_1", &CCtlstaSerialPanelDlg::OnSetMeNaParameter},
    };
    // With 17 buttons in steps of 15 the last starts at 50 + 16 * 15 = 290 and ends at 304, the
    // same as the list box (48 + 256). An added entry would end at 319, below the dialog's 312.
    int y = 50;
    for (const Button& b : kButtons) {
        // The handler pointer is copied into the closure, so a later click does not depend on the
        // loop variable.
        add_button(b.id, QString::fromLatin1(b.caption), {232, y, 138, 14},
                   [this, h = b.handler] { (this->*h)(); });
        y += 15;
    }
    OnInitDialog();
}

CCtlstaSerialPanelDlg::~CCtlstaSerialPanelDlg() {
    OnStop();
}

// Both texts must match entries of the combo boxes filled in the constructor; a combo box that is
// not editable ignores any other text.
void CCtlstaSerialPanelDlg::OnInitDialog() {
    m_ctrlPort->setCurrentText(QStringLiteral("COM1"));
    m_ctrlBaud->setCurrentText(QStringLiteral("9600"));
}

void CCtlstaSerialPanelDlg::on_end() {
    OnStop();
}

// Returns early only for a station that is running. After a failed start the object remains with
// m_started false, so Start sets it up again with the port and baud rate chosen now.
void CCtlstaSerialPanelDlg::OnStart() {
    if (m_pStation && m_started)
        return;
    QString fault;
    const std::optional<panels::SerialSettings> settings =
        panels::check_serial_settings(m_ctrlPort->currentText(), m_ctrlBaud->currentText(), &fault);
    // Checked before a station is made, so a refused setting leaves the state unchanged and shows
    // the text put in fault.
    if (!settings) {
        message_box(fault);
        return;
    }
    if (!m_pStation)
        m_pStation = std::make_unique<CPanelCtlstaSerial>(this);
    m_pStation->Init_LinkAddr_size(1);
    m_pStation->Init_LinkAddr(1);
    m_pStation->Init_SerialComm(settings->port.toLocal8Bit().constData(), settings->baud);
    m_pStation->Init_Reqtimes(3, 255);
    // On failure the station is not deleted, and a command clicked then is still handed to it and
    // listed.
    m_started = m_pStation->master_start();
    if (!m_started)
        message_box(QStringLiteral("Can NOT open Serial port !"));
}

// Also clears up after a failed start. m_started is reset with the object, or it would report a
// running station when none exists.
void CCtlstaSerialPanelDlg::OnStop() {
    if (!m_pStation)
        return;
    m_pStation->master_close();
    m_pStation.reset();
    m_started = false;
}

// The station's interface wants a writable buffer; the copy keeps the listed octets as the caller
// gave them. m_pStation must be set, which send_command ensures.
void CCtlstaSerialPanelDlg::SendAsdu(const unsigned char* asdu, int len) {
    // The line is written whatever the station makes of the ASDU.
    std::vector<unsigned char> copy(asdu, asdu + len);
    m_pStation->Send_ASDU_Msg(copy.data(), len);
    add_line(panels::asdu_line("Tx:", std::span<const std::uint8_t>(asdu, static_cast<std::size_t>(len))));
}

// The ASDU is built at the click, with the local time of that moment, in the 101 layout; the
// network panel passes the 104 one.
void CCtlstaSerialPanelDlg::send_command(PanelCommand command) {
    if (!m_pStation)
        return;
    const std::vector<std::uint8_t> asdu =
        panels::command_asdu(command, panels::kLayout101, iecplat::local_time());
    SendAsdu(asdu.data(), static_cast<int>(asdu.size()));
}

// Station threads call this; add_line touches the list widget and so has to run in the posted
// closure on the GUI thread.
void CCtlstaSerialPanelDlg::queue_line(const QString& line) {
    post([this, line] { add_line(line); });
}

void CCtlstaSerialPanelDlg::add_line(const QString& line) {
    panels::append_limited(m_ctrlList, line, panels::kListLines);
}

void CCtlstaSerialPanelDlg::OnRequestFullData() {
    send_command(PanelCommand::RequestFullData);
}
void CCtlstaSerialPanelDlg::OnRequestGroup1Data() {
    send_command(PanelCommand::RequestGroup1Data);
}
void CCtlstaSerialPanelDlg::OnRequestData() {
    send_command(PanelCommand::RequestData);
}
void CCtlstaSerialPanelDlg::OnSpSelect() {
    send_command(PanelCommand::SpSelect);
}
void CCtlstaSerialPanelDlg::OnSpExecute() {
    send_command(PanelCommand::SpExecute);
}
void CCtlstaSerialPanelDlg::OnSpDeact() {
    send_command(PanelCommand::SpDeact);
}
// The two delay commands are on this panel only; the network panel has no button for them.
void CCtlstaSerialPanelDlg::OnGetCommDelay() {
    send_command(PanelCommand::GetCommDelay);
}
void CCtlstaSerialPanelDlg::OnSendCommDelay() {
    send_command(PanelCommand::SendCommDelay);
}
void CCtlstaSerialPanelDlg::OnSyncClock() {
    send_command(PanelCommand::SyncClock);
}
void CCtlstaSerialPanelDlg::OnFreezeIt() {
    send_command(PanelCommand::FreezeIt);
}
void CCtlstaSerialPanelDlg::OnRequestIt() {
    send_command(PanelCommand::RequestIt);
}
void CCtlstaSerialPanelDlg::OnRequestGroup1It() {
    send_command(PanelCommand::RequestGroup1It);
}
void CCtlstaSerialPanelDlg::OnResetProcess() {
    send_command(PanelCommand::ResetProcess);
}
void CCtlstaSerialPanelDlg::OnResetTimeTagEvents() {
    send_command(PanelCommand::ResetTimeTagEvents);
}
void CCtlstaSerialPanelDlg::OnTest() {
    send_command(PanelCommand::Test);
}
void CCtlstaSerialPanelDlg::OnSetMeNa() {
    send_command(PanelCommand::SetMeNa);
}
void CCtlstaSerialPanelDlg::OnSetMeNaParameter() {
    send_command(PanelCommand::SetMeNaParameter);
}
