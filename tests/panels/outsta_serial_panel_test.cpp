// OutstaSerialPanel: its controls, Start and Stop in every order, the port
// and baud checks, the ways the dialog ends, the command lines handed over
// from the command thread, and the simulator's values after one cycle with
// its ticks driven by the test. The station runs on a pseudo-terminal whose
// test side plays the controlling station's link.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "PanelTestSupport.h"
#include "panels/OutstaSerialPanel/COutstaSerialPanelDlg.h"
#include "panels/OutstaSerialPanel/CPanelOutstaSerial.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using testsupport::hex;
using testsupport::to_hex;
using Dlg = COutstaSerialPanelDlg;

namespace {

// Request status of link to address 1, and the outstation's status answer
// (no data waiting or with the end of initialisation waiting: ACD 0 or 1).
constexpr const char* kRequestStatus = "10 49 01 4A 16";

class OutstaSerialPanel : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        dlg_ = std::make_unique<Dlg>();
        dlg_->show();
    }
    void TearDown() override {
        dlg_.reset();
        TempDirTest::TearDown();
    }

    QPushButton* button(int id) { return dlg_->control<QPushButton>(id); }
    QComboBox* combo(int id) { return dlg_->control<QComboBox>(id); }
    QListWidget* list() { return dlg_->control<QListWidget>(Dlg::IDC_LIST); }
    void set_port(const std::string& port) {
        combo(Dlg::IDC_PORT)->setCurrentText(QString::fromStdString(port));
    }

    // The station answers the link on the line: it runs there.
    bool answers_on(testsupport::Pty& pty) {
        pty.read_until_quiet(50, 500);
        pty.write(hex(kRequestStatus));
        const std::vector<std::uint8_t> reply = pty.read(5, 5000);
        return reply.size() == 5 && reply[0] == 0x10 && (reply[1] & 0x0F) == 0x0B && reply[2] == 0x01;
    }

    testsupport::Pty pty_;
    std::unique_ptr<Dlg> dlg_;
};

// A station whose threads tick every 10 ms, and that can be halted as a
// reset-process command with qualifier 1 halts it: its watchdog then
// restarts it within a tenth of a second. The restart's hook holds the
// restart open for a while, so a Stop lands inside it.
class RestartingStation : public CPanelOutstaSerial {
public:
    explicit RestartingStation(COutstaSerialPanelDlg* dlg) : CPanelOutstaSerial(dlg) {
        set_lifecycle_tick_ms(10);
    }
    void On_init_ASDU_process() override {
        CPanelOutstaSerial::On_init_ASDU_process();
        if (++starts_ > 1) {
            restarting_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    void halt() { running_flag_.store(0); }
    std::atomic<int> starts_{0};
    std::atomic<bool> restarting_{false};
};

class RestartingDlg : public COutstaSerialPanelDlg {
public:
    RestartingStation* station_made = nullptr;

protected:
    std::unique_ptr<CPanelOutstaSerial> make_station() override {
        auto s = std::make_unique<RestartingStation>(this);
        station_made = s.get();
        return s;
    }
};

}  // namespace

TEST_F(OutstaSerialPanel, ControlsAndCaptions) {
    EXPECT_EQ(dlg_->windowTitle(), "OutstaSerialPanel");
    EXPECT_EQ(dlg_->size(), dlg_->to_pixels({0, 0, 344, 313}).size());
    struct Case {
        int id;
        const char* caption;
        panels::DialogRect at;
    };
    const Case buttons[] = {
        {1, "OK", {260, 7, 50, 14}},
        {2, "Cancel", {260, 23, 50, 14}},
        {1000, "Start", {19, 47, 76, 21}},
        {1001, "Stop", {171, 47, 74, 23}},
    };
    for (const Case& c : buttons) {
        QPushButton* b = button(c.id);
        ASSERT_NE(b, nullptr) << c.id;
        EXPECT_EQ(b->text(), c.caption) << c.id;
        EXPECT_TRUE(b->isVisible() && b->isEnabled()) << c.id;
        EXPECT_EQ(b->geometry(), dlg_->to_pixels(c.at)) << c.id;
    }
    EXPECT_TRUE(button(1)->isDefault());

    QComboBox* port = combo(1003);
    QComboBox* baud = combo(1004);
    ASSERT_NE(port, nullptr);
    ASSERT_NE(baud, nullptr);
    EXPECT_TRUE(port->isEditable() && baud->isEditable());
    EXPECT_EQ(port->currentText(), "COM2");
    EXPECT_EQ(baud->currentText(), "9600");
    const auto items = [](QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    };
    EXPECT_EQ(items(port), QStringList({"COM1", "COM2"}));
    // A sorted drop-down sorts its texts as texts.
    EXPECT_EQ(items(baud), QStringList({"1200", "2400", "4800", "600", "9600"}));
    EXPECT_EQ(port->geometry().topLeft(), dlg_->to_pixels({70, 19, 59, 49}).topLeft());
    EXPECT_EQ(baud->geometry().topLeft(), dlg_->to_pixels({185, 19, 65, 46}).topLeft());

    ASSERT_NE(list(), nullptr);
    EXPECT_FALSE(list()->isSortingEnabled());
    EXPECT_EQ(list()->geometry(), dlg_->to_pixels({19, 91, 294, 193}));

    std::map<QString, QRect> labels;
    for (QLabel* l : dlg_->findChildren<QLabel*>()) labels[l->text()] = l->geometry();
    const std::map<QString, QRect> expected = {
        {"Comm Port", dlg_->to_pixels({14, 21, 49, 10})},
        {"Baudrate", dlg_->to_pixels({149, 21, 35, 10})},
        {"Only display  Control  and set point command below", dlg_->to_pixels({39, 77, 264, 10})},
    };
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(dlg_->station(), nullptr);
    EXPECT_FALSE(dlg_->timer_running(Dlg::kSimulatorTimer));
}

TEST_F(OutstaSerialPanel, StartAndStopInEveryOrderTwice) {
    set_port(pty_.slave_path());
    for (int round = 0; round < 2; ++round) {
        button(Dlg::IDC_STOP)->click();  // without a station: nothing
        EXPECT_EQ(dlg_->station(), nullptr);
        button(Dlg::IDC_START)->click();
        ASSERT_NE(dlg_->station(), nullptr);
        EXPECT_TRUE(dlg_->started());
        EXPECT_TRUE(dlg_->timer_running(Dlg::kSimulatorTimer));
        CPanelOutstaSerial* first = dlg_->station();
        button(Dlg::IDC_START)->click();  // a running station is not started again
        EXPECT_EQ(dlg_->station(), first);
        EXPECT_TRUE(answers_on(pty_)) << round;
        button(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg_->station(), nullptr);
        EXPECT_FALSE(dlg_->timer_running(Dlg::kSimulatorTimer));
        button(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg_->station(), nullptr);
        // Stopped: nothing answers any more.
        pty_.write(hex(kRequestStatus));
        EXPECT_TRUE(pty_.read(1, 300).empty());
    }
}

TEST_F(OutstaSerialPanel, PortThatDoesNotOpenShowsTheMessageAndTheNextStartRetriesTheSamePort) {
    paneltest::MessageBoxCloser closer;
    set_port(dir() + "/no-such-port");
    button(Dlg::IDC_START)->click();
    EXPECT_EQ(closer.texts(), QStringList({"Can NOT open serial port !"}));
    ASSERT_NE(dlg_->station(), nullptr);  // kept for the retry
    EXPECT_FALSE(dlg_->started());
    EXPECT_FALSE(dlg_->timer_running(Dlg::kSimulatorTimer));
    CPanelOutstaSerial* kept = dlg_->station();

    // The retry uses the port of the first press, whatever the box says now.
    set_port(pty_.slave_path());
    button(Dlg::IDC_START)->click();
    EXPECT_EQ(closer.texts().size(), 2);
    EXPECT_EQ(dlg_->station(), kept);
    EXPECT_FALSE(dlg_->started());
    pty_.write(hex(kRequestStatus));
    EXPECT_TRUE(pty_.read(1, 300).empty());

    // Once the port exists, the same object starts on it.
    std::filesystem::create_symlink(pty_.slave_path(), dir() + "/no-such-port");
    button(Dlg::IDC_START)->click();
    EXPECT_EQ(closer.texts().size(), 2);
    EXPECT_EQ(dlg_->station(), kept);
    EXPECT_TRUE(dlg_->started());
    EXPECT_TRUE(dlg_->timer_running(Dlg::kSimulatorTimer));
    EXPECT_TRUE(answers_on(pty_));

    // Stop clears it; the next Start makes a new one from the boxes.
    button(Dlg::IDC_STOP)->click();
    EXPECT_EQ(dlg_->station(), nullptr);
}

TEST_F(OutstaSerialPanel, BadBaudOrEmptyPortShowsAMessageAndStartsNothing) {
    paneltest::MessageBoxCloser closer;
    struct Case {
        std::string port;
        const char* baud;
        const char* message;
    };
    const std::string pty = pty_.slave_path();
    const Case cases[] = {
        {pty, "", "Baudrate must be a whole number above 0 !"},
        {pty, "0", "Baudrate must be a whole number above 0 !"},
        {pty, "-9600", "Baudrate must be a whole number above 0 !"},
        {pty, "96OO", "Baudrate must be a whole number above 0 !"},
        {pty, "9600.5", "Baudrate must be a whole number above 0 !"},
        {pty, "4294967296", "Baudrate must be a whole number above 0 !"},
        {"", "9600", "Please choose a serial port !"},
    };
    for (const Case& c : cases) {
        set_port(c.port);
        combo(Dlg::IDC_BAUD)->setCurrentText(c.baud);
        button(Dlg::IDC_START)->click();
        ASSERT_FALSE(closer.texts().isEmpty()) << c.baud;
        EXPECT_EQ(closer.texts().back(), c.message) << c.port << " " << c.baud;
        EXPECT_EQ(dlg_->station(), nullptr) << c.baud;
        EXPECT_FALSE(dlg_->timer_running(Dlg::kSimulatorTimer));
    }
    EXPECT_EQ(closer.texts().size(), int(std::size(cases)));
    pty_.write(hex(kRequestStatus));
    EXPECT_TRUE(pty_.read(1, 300).empty());
}

TEST_F(OutstaSerialPanel, AnyDevicePathOfAnyLengthAndAnyBaudAboveZeroStarts) {
    std::filesystem::path folder = dir();
    for (int i = 0; i < 6; ++i) folder /= std::string(40, char('a' + i));
    std::filesystem::create_directories(folder);
    const std::filesystem::path link = folder / "serial-line-of-the-controlling-station";
    std::filesystem::create_symlink(pty_.slave_path(), link);
    ASSERT_GT(link.string().size(), 255u);
    set_port(link.string());
    combo(Dlg::IDC_BAUD)->setCurrentText(" 19200 ");
    button(Dlg::IDC_START)->click();
    ASSERT_TRUE(dlg_->started());
    EXPECT_EQ(dlg_->station()->m_szPort, link.string());
    EXPECT_EQ(dlg_->station()->m_szBaud, "19200");
    EXPECT_TRUE(answers_on(pty_));
}

TEST_F(OutstaSerialPanel, EveryWayOfEndingTheDialogStopsTheStationFirst) {
    struct Case {
        const char* how;
        std::function<void(Dlg&)> end;
    };
    const Case cases[] = {
        {"OK", [](Dlg& d) { d.control<QPushButton>(1)->click(); }},
        {"Cancel", [](Dlg& d) { d.control<QPushButton>(2)->click(); }},
        {"close box", [](Dlg& d) { d.close(); }},
        {"Escape", [](Dlg& d) { d.reject(); }},
    };
    for (const Case& c : cases) {
        set_port(pty_.slave_path());
        button(Dlg::IDC_START)->click();
        ASSERT_TRUE(dlg_->started()) << c.how;
        ASSERT_TRUE(answers_on(pty_)) << c.how;
        // Commands keep arriving on the command thread while the dialog ends.
        std::atomic<bool> stop{false};
        CPanelOutstaSerial* station = dlg_->station();
        std::thread commands([&] {
            while (!stop) station->On_C_SC_operate(1, 1);
        });
        ASSERT_TRUE(paneltest::wait_for([&] { return list()->count() > 2; })) << c.how;
        stop = true;
        commands.join();
        c.end(*dlg_);
        EXPECT_EQ(dlg_->station(), nullptr) << c.how;
        EXPECT_FALSE(dlg_->isVisible()) << c.how;
        // The port was closed: the next dialog opens it again.
        dlg_ = std::make_unique<Dlg>();
        dlg_->show();
    }
    // A dialog destroyed with its station running and lines still queued.
    set_port(pty_.slave_path());
    button(Dlg::IDC_START)->click();
    ASSERT_TRUE(dlg_->started());
    dlg_->station()->On_C_SC_operate(1, 1);
    dlg_.reset();
    paneltest::pump_events(50);
    Dlg again;
    again.control<QComboBox>(Dlg::IDC_PORT)->setCurrentText(QString::fromStdString(pty_.slave_path()));
    again.OnStart();
    EXPECT_TRUE(again.started());
}

TEST_F(OutstaSerialPanel, CommandCallbacksListTheirLinesWithoutWaitingForTheDialog) {
    set_port(pty_.slave_path());
    button(Dlg::IDC_START)->click();
    ASSERT_TRUE(dlg_->started());
    CPanelOutstaSerial* station = dlg_->station();
    // Called as the command thread calls them, while the GUI thread is busy
    // here and takes no event: each returns at once.
    auto calls = std::async(std::launch::async, [station] {
        std::vector<int> results;
        results.push_back(station->On_C_SC_select(0, 1));
        station->On_C_SC_operate(0, 1);
        results.push_back(station->On_C_DC_select(7, 2));
        station->On_C_DC_operate(7, 2);
        results.push_back(station->On_C_RC_select(3, 1));
        station->On_C_RC_operate(3, 1);
        results.push_back(station->On_C_BO_select(4, 0x12345678));
        station->On_C_BO_operate(4, 0x12345678);
        station->On_C_SE_NA_operate(0, 0xFFFF);  // a set-point of -1
        station->On_C_SE_NB_operate(1, 2);
        station->On_C_SE_NC_operate(1, 2.5f);
        station->On_C_SE_ND_operate(1, 2);
        return results;
    });
    ASSERT_EQ(calls.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(calls.get(), std::vector<int>({1, 1, 1, 1}));  // every selection accepted
    EXPECT_EQ(list()->count(), 0);                           // nothing taken yet
    ASSERT_TRUE(paneltest::wait_for([&] { return list()->count() == 5; }));
    paneltest::pump_events(50);
    EXPECT_EQ(paneltest::lines(list()), QStringList({
                                            "C_SC  Select   point:0  switch status:1",
                                            "C_SC  Execute   point:0  switch status:1",
                                            "C_DC  Select   point:7  switch status:2",
                                            "C_DC  Execute   point:7  switch status:2",
                                            "C_SE_NA  execute   point:0  value:65535",
                                        }));
}

TEST_F(OutstaSerialPanel, SimulatorValuesAfterOneCycle) {
    set_port(pty_.slave_path());
    button(Dlg::IDC_START)->click();
    ASSERT_TRUE(dlg_->started());
    CPanelOutstaSerial* s = dlg_->station();
    // The database's starting values.
    EXPECT_EQ(s->SP_NA_GetData(3), 0);
    EXPECT_EQ(s->ME_NA_GetData(0), 5);
    EXPECT_FLOAT_EQ(s->ME_NC_GetData(0), 1.23f);
    EXPECT_EQ(s->IT_NA_GetData(0), 10u);
    const int events = s->SP_TA_GetCounts();

    // Ticks at 4, 8, 12 and 16 s change nothing.
    for (int tick = 1; tick <= 4; ++tick) dlg_->OnTimer(Dlg::kSimulatorTimer);
    EXPECT_EQ(s->SP_TA_GetCounts(), events);
    EXPECT_EQ(s->ME_NA_GetData(0), 5);
    // 20 s to 32 s: one step each.
    for (int tick = 5; tick <= 8; ++tick) dlg_->OnTimer(Dlg::kSimulatorTimer);
    EXPECT_EQ(s->SP_NA_GetData(3), 1);
    EXPECT_EQ(s->SP_TA_GetCounts(), events + 1);  // the time-tagged event
    for (int i = 0; i < panels::kSimulatedPoints; ++i) {
        EXPECT_EQ(s->ME_NA_GetData(i), 7) << i;
        EXPECT_FLOAT_EQ(s->ME_NC_GetData(i), 2.34f) << i;
        EXPECT_EQ(s->IT_NA_GetData(i), 5u) << i;
    }
    // The points beyond the tenth keep their starting values.
    EXPECT_EQ(s->ME_NA_GetData(10), 5);
    EXPECT_FLOAT_EQ(s->ME_NC_GetData(10), 1.23f);
    EXPECT_EQ(s->IT_NA_GetData(10), 10u);
    EXPECT_EQ(s->SP_NA_GetData(2), 0);
    // Another timer's tick, or a tick without a station, does nothing.
    dlg_->OnTimer(2);
    button(Dlg::IDC_STOP)->click();
    dlg_->OnTimer(Dlg::kSimulatorTimer);
    EXPECT_EQ(dlg_->simulator().values().normalised, 7);
}

TEST_F(OutstaSerialPanel, StopDuringAWatchdogRestartEndsTheStation) {
    for (int round = 0; round < 2; ++round) {
        RestartingDlg dlg;
        dlg.show();
        dlg.control<QComboBox>(Dlg::IDC_PORT)->setCurrentText(QString::fromStdString(pty_.slave_path()));
        dlg.OnStart();
        ASSERT_TRUE(dlg.started());
        RestartingStation* station = dlg.station_made;
        station->halt();
        ASSERT_TRUE(paneltest::wait_for([&] { return station->restarting_.load(); }, 10000));
        if (round == 1)  // later in the restart: its hook has returned
            paneltest::pump_events(250);
        dlg.control<QPushButton>(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg.station(), nullptr);
        EXPECT_FALSE(dlg.timer_running(Dlg::kSimulatorTimer));
        // Nothing of it runs on: the line is silent and free for the next start.
        pty_.write(hex(kRequestStatus));
        EXPECT_TRUE(pty_.read(1, 300).empty());
    }
    set_port(pty_.slave_path());
    button(Dlg::IDC_START)->click();
    ASSERT_TRUE(dlg_->started());
    EXPECT_TRUE(answers_on(pty_));
}
