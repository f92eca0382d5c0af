#pragma once

// Main dialog of CtlstaSerialPanel: Start and Close of a serial controlling
// station on the chosen port and baud rate, one button per fixed test command,
// and a list of the ASDUs sent and received.
//
// Threads: GUI thread only, except queue_line.

#include <QString>
#include <memory>

#include "panels/common/CommandAsdus.h"
#include "panels/common/PanelDialog.h"

class QComboBox;
class QListWidget;
class CPanelCtlstaSerial;

class CCtlstaSerialPanelDlg : public panels::PanelDialog {
public:
    enum ControlId {
        IDC_START = 1000,
        IDC_STOP = 1001,
        IDC_LIST = 1002,
        IDC_REQUEST_FULL_DATA = 1003,
        IDC_SP_SELECT = 1004,
        IDC_SP_EXECUTE = 1005,
        IDC_SP_DEACT = 1006,
        IDC_REQUEST_DATA = 1007,
        IDC_REQUEST_GROUP1_DATA = 1008,
        IDC_GET_COMM_DELAY = 1009,
        IDC_SEND_COMM_DELAY = 1010,
        IDC_SYNC_CLOCK = 1011,
        IDC_FREEZE_IT = 1012,
        IDC_REQUEST_IT = 1013,
        IDC_REQUEST_GROUP1_IT = 1014,
        IDC_RESET_PROCESS = 1015,
        IDC_RESET_TIMETAG_EVENTS = 1016,
        IDC_TEST = 1017,
        IDC_SET_ME_NA = 1018,
        IDC_SET_ME_NA_PARAMETER = 1019,
        IDC_PORT = 1020,
        IDC_BAUD = 1021,
    };

    explicit CCtlstaSerialPanelDlg(QWidget* parent = nullptr);
    // Stops a station still running before the dialog goes.
    ~CCtlstaSerialPanelDlg() override;

    void OnInitDialog();
    void OnStart();
    void OnStop();
    void SendAsdu(const unsigned char* asdu, int len);

    void OnRequestFullData();
    void OnRequestGroup1Data();
    void OnRequestData();
    void OnSpSelect();
    void OnSpExecute();
    void OnSpDeact();
    void OnGetCommDelay();
    void OnSendCommDelay();
    void OnSyncClock();
    void OnFreezeIt();
    void OnRequestIt();
    void OnRequestGroup1It();
    void OnResetProcess();
    void OnResetTimeTagEvents();
    void OnTest();
    void OnSetMeNa();
    void OnSetMeNaParameter();

    // Any thread: adds a list line on the GUI thread, without waiting.
    void queue_line(const QString& line);

    // The station object, none before Start and after Close.
    CPanelCtlstaSerial* station() const { return m_pStation.get(); }
    // Whether the station's last start succeeded.
    bool started() const { return m_started; }

protected:
    void on_end() override;

private:
    void send_command(panels::PanelCommand command);
    void add_line(const QString& line);

    std::unique_ptr<CPanelCtlstaSerial> m_pStation;
    bool m_started = false;
    QComboBox* m_ctrlBaud = nullptr;
    QComboBox* m_ctrlPort = nullptr;
    QListWidget* m_ctrlList = nullptr;
};
