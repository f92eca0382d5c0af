#pragma once

// Main dialog of CtlstaNetPanel: Start and Close of a network controlling
// station for the outstation at the given address, the link's U-functions,
// one button per fixed test command, the connection and data-transfer status
// refreshed every second, and a list of the ASDUs sent and received.
//
// Threads: GUI thread only, except queue_line.

#include <QString>
#include <memory>

#include "panels/common/CommandAsdus.h"
#include "panels/common/PanelDialog.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class CPanelCtlstaNet;

class CCtlstaNetPanelDlg : public panels::PanelDialog {
public:
    enum ControlId {
        IDC_LIST = 1000,
        IDC_START = 1001,
        IDC_STOP = 1002,
        IDC_REQUEST_FULL_DATA = 1003,
        IDC_REQUEST_GROUP1_DATA = 1004,
        IDC_REQUEST_DATA = 1005,
        IDC_SP_SELECT = 1006,
        IDC_SP_EXECUTE = 1007,
        IDC_SP_DEACT = 1008,
        IDC_SYNC_CLOCK = 1009,
        IDC_FREEZE_IT = 1010,
        IDC_REQUEST_IT = 1011,
        IDC_REQUEST_GROUP1_IT = 1012,
        IDC_RESET_PROCESS = 1013,
        IDC_RESET_TIMETAG_EVENTS = 1014,
        IDC_TEST = 1015,
        IDC_SET_ME_NA = 1016,
        IDC_SET_ME_NA_PARAMETER = 1017,
        IDC_IPADDRESS = 1018,
        IDC_USTART = 1019,
        IDC_USTOP = 1020,
        IDC_CONNECT = 1021,
        IDC_DISCONNECT = 1022,
        IDC_USTART_STATUS = 1023,
        IDC_CONNECT_STATUS = 1024,
    };
    static constexpr int kStatusTimer = 1;
    static constexpr int kOutstationPort = 2404;

    explicit CCtlstaNetPanelDlg(QWidget* parent = nullptr);
    // Stops a station still running before the dialog goes.
    ~CCtlstaNetPanelDlg() override;

    void OnInitDialog();
    void OnStart();
    void OnStop();
    void SendAsdu(const unsigned char* asdu, int len);
    void OnTimer(int id);

    void OnRequestFullData();
    void OnRequestGroup1Data();
    void OnRequestData();
    void OnSpSelect();
    void OnSpExecute();
    void OnSpDeact();
    void OnSyncClock();
    void OnFreezeIt();
    void OnRequestIt();
    void OnRequestGroup1It();
    void OnResetProcess();
    void OnResetTimeTagEvents();
    void OnTest();
    void OnSetMeNa();
    void OnSetMeNaParameter();
    void OnUStart();
    void OnUStop();
    void OnConnect();
    void OnDisconnect();

    // Any thread: adds a list line on the GUI thread, without waiting.
    void queue_line(const QString& line);

    // The station object, none before Start and after Close.
    CPanelCtlstaNet* station() const { return m_pStation.get(); }
    const char* server_ip() const { return m_szServerIP; }
    int outstation_port() const { return m_nServerPort; }
    // Tests point the dialog at an outstation of their own; the program
    // always uses 2404.
    void set_outstation_port(int port) { m_nServerPort = port; }

protected:
    void on_timer(int id) override { OnTimer(id); }
    void on_end() override;

private:
    void send_command(panels::PanelCommand command);
    void send_ucommand(int code);
    void add_line(const QString& line);

    char m_szServerIP[32] = {};
    std::unique_ptr<CPanelCtlstaNet> m_pStation;
    int m_nServerPort = kOutstationPort;
    int m_nConnectStatus = 0;
    int m_nUstartStatus = 0;
    QLineEdit* m_ctrlIP = nullptr;
    QListWidget* m_ctrlList = nullptr;
    QCheckBox* m_ctrlConnectStatus = nullptr;
    QCheckBox* m_ctrlUstartStatus = nullptr;
};
