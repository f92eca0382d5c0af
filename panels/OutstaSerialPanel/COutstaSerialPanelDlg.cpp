/*
 * Runs one serial outstation from a dialog. Start checks the port and baud texts, makes the
 * station, opens it and starts a window timer, whose ticks let the simulator write new values into
 * the station. Commands travel the other way: the station's callbacks call queue_line on their own
 * thread, and the list grows later on the GUI thread. The Stop button, the closing dialog and the
 * destructor all end in OnStop, which must close the station before freeing it.
 */
#include "panels/OutstaSerialPanel/COutstaSerialPanelDlg.h"

#include <QComboBox>
#include <QListWidget>

#include "panels/OutstaSerialPanel/CPanelOutstaSerial.h"
#include "panels/common/PanelText.h"

COutstaSerialPanelDlg::COutstaSerialPanelDlg(QWidget* parent)
    : PanelDialog(QStringLiteral("OutstaSerialPanel"), 344, 313, parent) {
    add_ok(QStringLiteral("OK"), {260, 7, 50, 14});
    add_cancel(QStringLiteral("Cancel"), {260, 23, 50, 14});
    add_label(QStringLiteral("Comm Port"), {14, 21, 49, 10});
    m_ctrlPort =
        add_combo_box(IDC_PORT, {QStringLiteral("COM1"), QStringLiteral("COM2")}, {70, 19, 59, 49}, true);
    add_label(QStringLiteral("Baudrate"), {149, 21, 35, 10});
    m_ctrlBaud = add_combo_box(IDC_BAUD,
                               {QStringLiteral("600"), QStringLiteral("1200"), QStringLiteral("2400"),
                                QStringLiteral("4800"), QStringLiteral("9600")},
                               {185, 19, 65, 46}, true);
    add_button(IDC_START, QStringLiteral("Start"), {19, 47, 76, 21}, [this] { OnStart(); });
    add_button(IDC_STOP, QStringLiteral("Stop"), {171, 47, 74, 23}, [this] { OnStop(); });
    add_label(QStringLiteral("Only display  Control  and set point command below"), {39, 77, 264, 10});
    m_ctrlList = add_list_box(IDC_LIST, {19, 91, 294, 193}, false);
    // Comes last because it writes to the combo boxes created above.
    OnInitDialog();
}

COutstaSerialPanelDlg::~COutstaSerialPanelDlg() {
    // Covers a dialog destroyed without being closed first; after a normal close the station is
    // already gone and OnStop returns at once.
    OnStop();
}

void COutstaSerialPanelDlg::OnInitDialog() {
    // Chosen by text, not by index: the boxes are sorted as text, which puts 600 between 4800 and
    // 9600.
    m_ctrlPort->setCurrentText(QStringLiteral("COM2"));
    m_ctrlBaud->setCurrentText(QStringLiteral("9600"));
}

void COutstaSerialPanelDlg::on_end() {
    OnStop();
}

void COutstaSerialPanelDlg::OnStart() {
    // A station that exists but is not started comes from a failed start and falls through to
    // another try; a running one ignores the press.
    if (m_pStation && m_started)
        return;
    if (!m_pStation) {
        QString fault;
        const std::optional<panels::SerialSettings> settings =
            panels::check_serial_settings(m_ctrlPort->currentText(), m_ctrlBaud->currentText(), &fault);
        if (!settings) {
            message_box(fault);
            return;
        }
        m_pStation = make_station();
        m_pStation->m_szPort = settings->port.toLocal8Bit().toStdString();
        m_pStation->m_szBaud = std::to_string(settings->baud);
    }
    // A station kept from a failed start tries again with the port and baud
    // rate of its first press.
    m_started = m_pStation->slave_start();
    if (!m_started) {
        message_box(QStringLiteral("Can NOT open serial port !"));
        return;
    }
    // The timer is set only after a successful start, and the cadence begins anew: four ticks rest
    // and the fifth, 20 s after Start, runs step 1.
    m_simulator.restart();
    set_timer(kSimulatorTimer, kSimulatorPeriodMs);
}

// Called from OnStart rather than the constructor, so an override in a derived class is reached.
std::unique_ptr<CPanelOutstaSerial> COutstaSerialPanelDlg::make_station() {
    return std::make_unique<CPanelOutstaSerial>(this);
}

void COutstaSerialPanelDlg::OnStop() {
    if (!m_pStation)
        return;
    m_pStation->slave_close();
    // With the object gone, the next Start reads the port and baud boxes again.
    m_pStation.reset();
    m_started = false;
    kill_timer(kSimulatorTimer);
}

void COutstaSerialPanelDlg::OnTimer(int id) {
    if (id == kSimulatorTimer && m_pStation)
        m_simulator.tick(*m_pStation);
}

void COutstaSerialPanelDlg::queue_line(const QString& line) {
    // The text is captured by copy because the caller has usually returned before the GUI thread
    // adds it.
    post([this, line] { m_ctrlList->addItem(line); });
}
