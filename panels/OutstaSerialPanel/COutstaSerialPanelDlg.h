#pragma once

// Main dialog of OutstaSerialPanel: Start and Stop of a serial outstation on
// the chosen port and baud rate, the value simulator on window timer 1, and
// a list of the commands the station receives.
//
// Threads: GUI thread only, except queue_line.

#include <QString>
#include <memory>

#include "panels/common/OutstaPanel.h"
#include "panels/common/PanelDialog.h"

class QComboBox;
class QListWidget;
class CPanelOutstaSerial;

class COutstaSerialPanelDlg : public panels::PanelDialog {
public:
    enum ControlId {
        IDC_START = 1000,
        IDC_STOP = 1001,
        IDC_LIST = 1002,
        IDC_PORT = 1003,
        IDC_BAUD = 1004,
    };
    static constexpr int kSimulatorTimer = 1;
    static constexpr int kSimulatorPeriodMs = 4000;

    explicit COutstaSerialPanelDlg(QWidget* parent = nullptr);
    // Stops a station still running before the dialog goes.
    ~COutstaSerialPanelDlg() override;

    void OnInitDialog();
    void OnStart();
    void OnStop();
    void OnTimer(int id);

    // Any thread: adds a list line on the GUI thread, without waiting.
    void queue_line(const QString& line);

    // The station object, none before Start and after Stop.
    CPanelOutstaSerial* station() const { return m_pStation.get(); }
    // Whether the station's last start succeeded.
    bool started() const { return m_started; }
    const panels::ValueSimulator& simulator() const { return m_simulator; }

protected:
    // The station object Start makes; tests make one of their own.
    virtual std::unique_ptr<CPanelOutstaSerial> make_station();
    void on_timer(int id) override { OnTimer(id); }
    void on_end() override;

private:
    std::unique_ptr<CPanelOutstaSerial> m_pStation;
    bool m_started = false;
    QComboBox* m_ctrlBaud = nullptr;
    QComboBox* m_ctrlPort = nullptr;
    QListWidget* m_ctrlList = nullptr;
    panels::ValueSimulator m_simulator{panels::ValueSimulator::Cadence::kOneStepPerTick};
};
