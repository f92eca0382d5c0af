// OutstaNetPanel: its controls, Start and Close in every order, the ways the
// dialog ends, the command lines handed over from the command thread into
// the sorted list, and the simulator's values after one tick driven by the
// test. The program's station listens on port 2404; here it listens on a
// loopback port of the test's own, and a controlling station written in bytes
// connects there.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "LoopbackOutstaNet.h"
#include "PanelTestSupport.h"
#include "net/NetTestSupport.h"
#include "panels/OutstaNetPanel/COutstaNetPanelDlg.h"
#include "panels/OutstaNetPanel/CPanelOutstaNet.h"
#include "support/TempDir.h"

using Dlg = COutstaNetPanelDlg;

namespace {

constexpr const char* kStartDtAct = "68 04 07 00 00 00";
constexpr const char* kStartDtCon = "68 04 0B 00 00 00";

class OutstaNetPanel : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        dlg_ = std::make_unique<paneltest::LoopbackOutstaNetDlg>();
        dlg_->show();
    }
    void TearDown() override {
        dlg_.reset();
        TempDirTest::TearDown();
    }

    QPushButton* button(int id) { return dlg_->control<QPushButton>(id); }
    QListWidget* list() { return dlg_->control<QListWidget>(Dlg::IDC_LIST); }

    // A controlling station connects to the station's port and has its
    // STARTDT confirmed: the station runs there.
    static bool answers() {
        nettest::Client client;
        bool connected = false;
        // The listening socket may come up a moment after the start.
        for (int i = 0; i < 100 && !(connected = client.connect(paneltest::loopback_port())); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!connected)
            return false;
        client.send_hex(kStartDtAct);
        return nettest::to_hex(client.read_apdu()) == kStartDtCon;
    }
    static bool listens() {
        nettest::Client client;
        return client.connect(paneltest::loopback_port());
    }

    std::unique_ptr<Dlg> dlg_;
};

// A station whose threads tick every 10 ms, and that can be halted as a
// reset-process command with qualifier 1 halts it: its watchdog then starts
// the restart within a tenth of a second, which pauses 3 s between its stop
// and its start. The restart's hook holds the restart open for a while.
class RestartingStation : public paneltest::LoopbackOutstaNet {
public:
    explicit RestartingStation(COutstaNetPanelDlg* dlg) : LoopbackOutstaNet(dlg) { set_lifecycle_tick_ms(10); }
    void On_init_ASDU_process() override {
        CPanelOutstaNet::On_init_ASDU_process();
        if (++starts_ > 1) {
            restarting_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    void halt() { running_flag_.store(0); }
    bool timer_ended() const { return timer_threads() == 0; }
    std::atomic<int> starts_{0};
    std::atomic<bool> restarting_{false};
};

class RestartingDlg : public COutstaNetPanelDlg {
public:
    RestartingStation* station_made = nullptr;

protected:
    std::unique_ptr<CPanelOutstaNet> make_station() override {
        auto s = std::make_unique<RestartingStation>(this);
        station_made = s.get();
        return s;
    }
};

}  // namespace

TEST_F(OutstaNetPanel, ControlsAndCaptions) {
    EXPECT_EQ(dlg_->windowTitle(), "OutstaNetPanel");
    EXPECT_EQ(dlg_->size(), dlg_->to_pixels({0, 0, 349, 268}).size());
    struct Case {
        int id;
        const char* caption;
        panels::DialogRect at;
    };
    const Case buttons[] = {
        {1, "OK", {260, 7, 50, 14}},
        {2, "CANCEL", {260, 23, 50, 14}},
        {1000, "Start", {36, 30, 87, 21}},
        {1001, "Close", {144, 28, 89, 23}},
    };
    for (const Case& c : buttons) {
        QPushButton* b = button(c.id);
        ASSERT_NE(b, nullptr) << c.id;
        EXPECT_EQ(b->text(), c.caption) << c.id;
        EXPECT_TRUE(b->isVisible() && b->isEnabled()) << c.id;
        EXPECT_EQ(b->geometry(), dlg_->to_pixels(c.at)) << c.id;
    }
    EXPECT_TRUE(button(1)->isDefault());
    ASSERT_NE(list(), nullptr);
    EXPECT_TRUE(list()->isSortingEnabled());
    EXPECT_EQ(list()->geometry(), dlg_->to_pixels({30, 73, 296, 165}));
    std::map<QString, QRect> labels;
    for (QLabel* l : dlg_->findChildren<QLabel*>()) labels[l->text()] = l->geometry();
    const std::map<QString, QRect> expected = {
        {"Control and set analog message is only shown below", dlg_->to_pixels({39, 62, 286, 12})},
    };
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(dlg_->station(), nullptr);
    EXPECT_FALSE(dlg_->timer_running(Dlg::kSimulatorTimer));
}

// The program's own station asks for port 2404 in its hook; no test listens
// there, since another program may.
TEST_F(OutstaNetPanel, TheProgramsStationAsksForPort2404) {
    struct Probe : CPanelOutstaNet {
        using CPanelOutstaNet::CPanelOutstaNet;
        using CPanelOutstaNet::ServerPort;
    };
    Probe station(dlg_.get());
    station.Init_SockServerport(1);
    station.On_init_Sock_process();
    EXPECT_EQ(station.ServerPort(), 2404);
    EXPECT_EQ(Dlg::kServerPort, 2404);
}

TEST_F(OutstaNetPanel, StartAndCloseInEveryOrderTwice) {
    for (int round = 0; round < 2; ++round) {
        button(Dlg::IDC_STOP)->click();  // without a station: nothing
        EXPECT_EQ(dlg_->station(), nullptr);
        button(Dlg::IDC_START)->click();
        ASSERT_NE(dlg_->station(), nullptr);
        EXPECT_TRUE(dlg_->timer_running(Dlg::kSimulatorTimer));
        CPanelOutstaNet* first = dlg_->station();
        button(Dlg::IDC_START)->click();  // one station only
        EXPECT_EQ(dlg_->station(), first);
        EXPECT_TRUE(answers()) << round;
        button(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg_->station(), nullptr);
        EXPECT_FALSE(dlg_->timer_running(Dlg::kSimulatorTimer));
        EXPECT_FALSE(listens()) << round;  // the station object is gone
        button(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg_->station(), nullptr);
    }
}

TEST_F(OutstaNetPanel, EveryWayOfEndingTheDialogStopsTheStationFirst) {
    struct Case {
        const char* how;
        std::function<void(Dlg&)> end;
    };
    const Case cases[] = {
        {"OK", [](Dlg& d) { d.control<QPushButton>(1)->click(); }},
        {"CANCEL", [](Dlg& d) { d.control<QPushButton>(2)->click(); }},
        {"close box", [](Dlg& d) { d.close(); }},
        {"Escape", [](Dlg& d) { d.reject(); }},
    };
    for (const Case& c : cases) {
        button(Dlg::IDC_START)->click();
        ASSERT_NE(dlg_->station(), nullptr) << c.how;
        // Commands keep arriving on another thread while the dialog ends.
        std::atomic<bool> stop{false};
        CPanelOutstaNet* station = dlg_->station();
        std::thread commands([&] {
            while (!stop) station->On_C_SE_NA_operate(0, 1);
        });
        ASSERT_TRUE(paneltest::wait_for([&] { return list()->count() > 2; })) << c.how;
        stop = true;
        commands.join();
        c.end(*dlg_);
        EXPECT_EQ(dlg_->station(), nullptr) << c.how;
        EXPECT_FALSE(dlg_->isVisible()) << c.how;
        EXPECT_FALSE(listens()) << c.how;
        dlg_ = std::make_unique<paneltest::LoopbackOutstaNetDlg>();
        dlg_->show();
    }
    // A dialog destroyed with its station running and a line still queued.
    button(Dlg::IDC_START)->click();
    dlg_->station()->On_C_SE_NA_operate(0, 1);
    dlg_.reset();
    paneltest::pump_events(50);
    paneltest::LoopbackOutstaNetDlg again;
    again.OnStart();
    EXPECT_TRUE(answers());
}

TEST_F(OutstaNetPanel, CommandCallbacksListTheirLinesSortedWithoutWaitingForTheDialog) {
    button(Dlg::IDC_START)->click();
    CPanelOutstaNet* station = dlg_->station();
    ASSERT_NE(station, nullptr);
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
        char note[] = "a note of the link";
        station->On_ErrorMsg(note);
        return results;
    });
    ASSERT_EQ(calls.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(calls.get(), std::vector<int>({1, 1, 1, 1}));
    EXPECT_EQ(list()->count(), 0);  // nothing taken yet
    ASSERT_TRUE(paneltest::wait_for([&] { return list()->count() == 5; }));
    paneltest::pump_events(50);
    EXPECT_EQ(paneltest::lines(list()), QStringList({
                                            "C_DC  execute   point:7  status:2",
                                            "C_DC  select   point:7  value:2",
                                            "C_SC  Execute   point:0  switch status:1",
                                            "C_SC  Select   point:0  switch status:1",
                                            "C_SE_NA  execute   point:0  value:65535",
                                        }));
}

TEST_F(OutstaNetPanel, SimulatorValuesAfterOneTick) {
    button(Dlg::IDC_START)->click();
    CPanelOutstaNet* s = dlg_->station();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->SP_NA_GetData(3), 0);
    EXPECT_EQ(s->ME_NA_GetData(0), 5);
    EXPECT_FLOAT_EQ(s->ME_NC_GetData(0), 1.23f);
    EXPECT_EQ(s->IT_NA_GetData(0), 10u);
    const int events = s->SP_TA_GetCounts();

    // The first tick, 3 s after Start, runs all four steps.
    dlg_->OnTimer(Dlg::kSimulatorTimer);
    EXPECT_EQ(s->SP_NA_GetData(3), 1);
    EXPECT_EQ(s->SP_TA_GetCounts(), events + 1);
    for (int i = 0; i < panels::kSimulatedPoints; ++i) {
        EXPECT_EQ(s->ME_NA_GetData(i), 7) << i;
        EXPECT_FLOAT_EQ(s->ME_NC_GetData(i), 2.34f) << i;
        EXPECT_EQ(s->IT_NA_GetData(i), 5u) << i;
    }
    EXPECT_EQ(s->ME_NA_GetData(10), 5);
    EXPECT_EQ(s->IT_NA_GetData(10), 10u);
    dlg_->OnTimer(Dlg::kSimulatorTimer);
    EXPECT_EQ(s->SP_NA_GetData(3), 0);
    EXPECT_EQ(s->ME_NA_GetData(9), 14);
    EXPECT_EQ(s->IT_NA_GetData(9), 10u);
}

TEST_F(OutstaNetPanel, StopDuringAWatchdogRestartEndsTheStation) {
    struct Case {
        const char* when;
        bool in_hook;
    };
    for (const Case& c : {Case{"in the pause", false}, Case{"in the hook", true}}) {
        RestartingDlg dlg;
        dlg.show();
        dlg.OnStart();
        RestartingStation* station = dlg.station_made;
        ASSERT_NE(station, nullptr);
        ASSERT_TRUE(answers()) << c.when;
        station->halt();
        if (c.in_hook) {
            ASSERT_TRUE(paneltest::wait_for([&] { return station->restarting_.load(); }, 15000));
        } else {
            ASSERT_TRUE(paneltest::wait_for([&] { return station->timer_ended(); }));
            paneltest::pump_events(200);  // the watchdog has begun the restart
        }
        dlg.control<QPushButton>(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg.station(), nullptr) << c.when;
        EXPECT_FALSE(dlg.timer_running(Dlg::kSimulatorTimer));
        EXPECT_FALSE(listens()) << c.when;
    }
    button(Dlg::IDC_START)->click();
    EXPECT_TRUE(answers());
}
