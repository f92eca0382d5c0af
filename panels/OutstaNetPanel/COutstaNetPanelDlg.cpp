/*
 * Runs a network outstation whose point values are driven by a simulator. Start makes the station,
 * starts it and sets the timer whose ticks let the simulator work on it; Close undoes this.
 * Received commands come in through queue_line.
 */
#include "panels/OutstaNetPanel/COutstaNetPanelDlg.h"

#include <QListWidget>

#include "panels/OutstaNetPanel/CPanelOutstaNet.h"

COutstaNetPanelDlg::COutstaNetPanelDlg(QWidget* parent)
    : PanelDialog(QStringLiteral("OutstaNetPanel"), 349, 268, parent) {
    add_ok(QStringLiteral("OK"), {260, 7, 50, 14});
    add_cancel(QStringLiteral("CANCEL"), {260, 23, 50, 14});
    add_button(IDC_START, QStringLiteral("Start"), {36, 30, 87, 21}, [this] { OnStart(); });
    add_button(IDC_STOP, QStringLiteral("Close"), {144, 28, 89, 23}, [this] { OnStop(); });
    add_label(QStringLiteral("Control and set analog message is only shown below"), {39, 62, 286, 12});
    m_ctrlList = add_list_box(IDC_LIST, {30, 73, 296, 165}, true);
    OnInitDialog();
}

COutstaNetPanelDlg::~COutstaNetPanelDlg() {
    OnStop();
}

void COutstaNetPanelDlg::OnInitDialog() {}

void COutstaNetPanelDlg::on_end() {
    OnStop();
}

// The order matters: slave_start runs the hook that sets up the points, so they exist before the
// first tick 3 seconds later. The simulator is restarted for each run.
void COutstaNetPanelDlg::OnStart() {
    if (m_pStation)
        return;
    m_pStation = make_station();
    m_pStation->slave_start();
    m_simulator.restart();
    set_timer(kSimulatorTimer, kSimulatorPeriodMs);
}

std::unique_ptr<CPanelOutstaNet> COutstaNetPanelDlg::make_station() {
    return std::make_unique<CPanelOutstaNet>(this);
}

void COutstaNetPanelDlg::OnStop() {
    if (!m_pStation)
        return;
    m_pStation->slave_close();
    m_pStation.reset();
    kill_timer(kSimulatorTimer);
}

// A tick with no station is dropped, as the simulator needs one to work on.
void COutstaNetPanelDlg::OnTimer(int id) {
    if (id == kSimulatorTimer && m_pStation)
        m_simulator.tick(*m_pStation);
}

void COutstaNetPanelDlg::queue_line(const QString& line) {
    post([this, line] { m_ctrlList->addItem(line); });
}
