#pragma once

// Main dialog of OutstaNetPanel: Start and Close of a network outstation on
// TCP port 2404, the value simulator on window timer 1, and a sorted list of
// the commands the station receives.
//
// Threads: GUI thread only, except queue_line.

#include <QString>
#include <memory>

#include "panels/common/OutstaPanel.h"
#include "panels/common/PanelDialog.h"

class QListWidget;
class CPanelOutstaNet;

class COutstaNetPanelDlg : public panels::PanelDialog {
public:
    enum ControlId {
        IDC_START = 1000,
        IDC_STOP = 1001,
        IDC_LIST = 1002,
    };
    static constexpr int kSimulatorTimer = 1;
    static constexpr int kSimulatorPeriodMs = 3000;
    static constexpr unsigned short kServerPort = 2404;

    explicit COutstaNetPanelDlg(QWidget* parent = nullptr);
    // Stops a station still running before the dialog goes.
    ~COutstaNetPanelDlg() override;

    void OnInitDialog();
    void OnStart();
    void OnStop();
    void OnTimer(int id);

    // Any thread: adds a list line on the GUI thread, without waiting.
    void queue_line(const QString& line);

    // The station object, none before Start and after Close.
    CPanelOutstaNet* station() const { return m_pStation.get(); }
    const panels::ValueSimulator& simulator() const { return m_simulator; }

protected:
    // The station object Start makes; tests make one of their own.
    virtual std::unique_ptr<CPanelOutstaNet> make_station();
    void on_timer(int id) override { OnTimer(id); }
    void on_end() override;

private:
    std::unique_ptr<CPanelOutstaNet> m_pStation;
    QListWidget* m_ctrlList = nullptr;
    panels::ValueSimulator m_simulator{panels::ValueSimulator::Cadence::kAllStepsEveryTick};
};
