// Start, stop and restart of the station over the stand-in link: the order
// of the steps, the threads that run after each of them, the stop from the
// station's own threads, the watchdog's restart and the background period.
// Built twice: over the serial-like and over the network-like stand-in.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LifeProbe.h"
#include "platform/Sys.h"

namespace {

using Clock = std::chrono::steady_clock;
using Log = std::vector<std::string>;

constexpr bool kNet = CDataASDUVariant::kNetworkPath;
constexpr long kTick = 20;  // ms: the shortened tick of the timer and watchdog threads

class LifecycleTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        // Read once per process; ctest runs each case in a process of its own.
        ::setenv("IEC_TRACE", "1", 1);
        TempDirTest::SetUp();
    }
    void TearDown() override {
        station_.reset();
        TempDirTest::TearDown();
    }
    LifeProbe& s() {
        if (!station_) {
            station_ = std::make_unique<LifeProbe>();
            station_->set_lifecycle_tick_ms(kTick);
        }
        return *station_;
    }
    // The log from the link's start on, as the hooks of one start write it.
    static Log start_log() {
        if (kNet)
            return {"InitLink", "link hook", "asdu hook"};
        return {"InitLink", "serial hook", "link hook", "asdu hook"};
    }
    bool one_of_each() {
        return s().timer_threads() == 1 && s().watchdog_threads() == 1 && s().command_threads() == 1;
    }
    // Halts the station and waits until the watchdog has restarted it.
    bool halt_and_wait_for_restart() {
        const int inits = s().asdu_inits.load();
        if (!s().general_reset())
            return false;
        // The new timer thread is the restart's last step but the command
        // thread's; the watchdog that ran it ends right after.
        return wait_until([&] { return s().asdu_inits.load() > inits && one_of_each(); }, 20000);
    }

    // Destroys the station when it goes out of scope: declared after the
    // locals that the station's callbacks use, so no thread of the station
    // outlives them, also when an assertion ends the test early.
    struct StationEnd {
        std::unique_ptr<LifeProbe>& station;
        ~StationEnd() { station.reset(); }
    };
    StationEnd station_end() { return StationEnd{station_}; }

    std::unique_ptr<LifeProbe> station_;
};

TEST_F(LifecycleTest, LinkThatDoesNotStartFailsTheStartWithNoThreadAndATraceLine) {
    s().link_fails = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s().start_station());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s().station_threads(), 0);
    EXPECT_FALSE(s().station_running());
    EXPECT_FALSE(s().datamutex_open());
    EXPECT_EQ(s().asdu_inits.load(), 0);
    Log expected = {"InitLink"};
    if (!kNet)
        expected.push_back("serial hook");
    EXPECT_EQ(s().link_log(), expected);
    if (iecplat::trace_enabled()) {
        EXPECT_NE(err.find(kNet ? "InitLink ERROR!!" : "[0]InitLink ERROR!!"), std::string::npos) << err;
        if (kNet) {
            EXPECT_EQ(err.find("[0]"), std::string::npos) << err;  // without the station number
        }
        EXPECT_EQ(err.find("CreateThread"), std::string::npos) << err;
    }
    // Nothing is left to stop, and a later start goes through.
    s().stop_station();
    EXPECT_EQ(s().close_link_calls.load(), 0);
    s().link_fails = false;
    EXPECT_TRUE(s().start_station());
    EXPECT_TRUE(wait_until([&] { return one_of_each(); }));
}

TEST_F(LifecycleTest, StartRunsTheLinkThenTheTablesAndHooksThenTheThreads) {
    std::vector<bool> running_in_hook;
    const StationEnd end = station_end();
    s().on_asdu_init = [&](LifeProbe& p) {
        running_in_hook.push_back(p.station_running());
        EXPECT_EQ(p.end_of_init_.load(), 0);  // values written here raise no event
        EXPECT_EQ(p.station_threads(), 0);
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s().start_station());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s().link_log(), start_log());
    EXPECT_EQ(running_in_hook, std::vector<bool>{true});
    EXPECT_EQ(s().end_of_init_.load(), 1);
    EXPECT_TRUE(s().pending(1));   // end of initialisation
    EXPECT_TRUE(s().pending(19));  // cyclic transmission begins
    EXPECT_TRUE(s().datamutex_open());
    EXPECT_EQ(s().back_period_.load(), 300);
    EXPECT_EQ(s().wdg_run_.load(), 1);
    EXPECT_TRUE(wait_until([&] { return one_of_each(); }));
    if (iecplat::trace_enabled()) {
        const std::string line = kNet ? "\nCreateThread wdg_handle!!" : "\n[0]CreateThread wdg_handle!!";
        EXPECT_NE(("\n" + err).find(line), std::string::npos) << err;
    }
}

TEST_F(LifecycleTest, StopEndsEveryThreadBeforeItReturnsAndTheStationStartsAgain) {
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(s().start_station());
        EXPECT_TRUE(wait_until([&] { return one_of_each(); }));
        EXPECT_TRUE(s().link_running());
        s().stop_station();
        EXPECT_EQ(s().station_threads(), 0);
        EXPECT_FALSE(s().link_running());
        EXPECT_FALSE(s().station_running());
        EXPECT_FALSE(s().datamutex_open());
        EXPECT_EQ(s().close_link_calls.load(), round);
        EXPECT_EQ(s().asdu_inits.load(), round);
    }
    // A second stop finds nothing to stop.
    s().stop_station();
    EXPECT_EQ(s().close_link_calls.load(), 3);
}

TEST_F(LifecycleTest, StartOfAStartedStationStartsItAgainWithOneThreadOfEachKind) {
    ASSERT_TRUE(s().start_station());
    ASSERT_TRUE(s().start_station());
    EXPECT_EQ(s().close_link_calls.load(), 1);
    EXPECT_EQ(s().asdu_inits.load(), 2);
    EXPECT_TRUE(wait_until([&] { return one_of_each(); }));
}

// The link's threads are stopped while the application they call is still
// whole; the station's own threads have ended before that.
TEST_F(LifecycleTest, StopEndsTheStationThreadsThenTheLink) {
    struct AtClose {
        int threads = -1;
        bool running = true;
        bool open = false;
    } at_close;
    const StationEnd end = station_end();
    s().on_close_link = [&] {
        at_close.threads = s().station_threads();
        at_close.running = s().station_running();
        at_close.open = s().datamutex_open();
    };
    ASSERT_TRUE(s().start_station());
    s().stop_station();
    EXPECT_EQ(at_close.threads, 0);
    EXPECT_FALSE(at_close.running);
    // The network link's application step finds the application gone before
    // the link closes; the serial link's threads end while it is still there.
    EXPECT_EQ(at_close.open, !kNet);
}

TEST_F(LifecycleTest, StopFromACommandCallbackDoesNotWaitForItsOwnThread) {
    std::atomic<bool> returned{false};
    const StationEnd end = station_end();
    s().on_sc_operate = [&](LifeProbe& p) {
        p.stop_station();
        returned = true;
    };
    ASSERT_TRUE(s().start_station());
    ASSERT_TRUE(s().C_SC_SetYK(2, 0, 1));
    ASSERT_TRUE(wait_until([&] { return returned.load(); }));
    EXPECT_FALSE(s().link_running());
    EXPECT_EQ(s().timer_threads() + s().watchdog_threads(), 0);
    // The command thread ends after its pass; the next start joins it.
    EXPECT_TRUE(wait_until([&] { return s().command_threads() == 0; }));
    s().on_sc_operate = nullptr;
    ASSERT_TRUE(s().start_station());
    EXPECT_TRUE(wait_until([&] { return one_of_each(); }));
}

TEST_F(LifecycleTest, StopFromTheLinksOwnThreadDoesNotWaitForIt) {
    if (kNet)
        GTEST_SKIP() << "the network link's threads hold the link lock and never stop the station";
    std::atomic<bool> stop_now{false};
    std::atomic<bool> returned{false};
    const StationEnd end = station_end();
    LifeProbe* station = &s();  // the link thread never reads the fixture's pointer
    s().on_link_pass = [&, station] {
        if (stop_now.exchange(false)) {
            station->stop_station();
            returned = true;
        }
    };
    ASSERT_TRUE(s().start_station());
    stop_now = true;
    ASSERT_TRUE(wait_until([&] { return returned.load(); }));
    EXPECT_EQ(s().station_threads(), 0);
    EXPECT_FALSE(s().link_running());
    ASSERT_TRUE(s().start_station());
    EXPECT_TRUE(wait_until([&] { return one_of_each(); }));
}

TEST_F(LifecycleTest, GeneralResetHaltsTheStationAndTheWatchdogStartsItAgainFromItsFilesAndHooks) {
    const std::thread::id test_thread = std::this_thread::get_id();
    std::atomic<int> hooks_on_test_thread{0};
    const StationEnd end = station_end();
    s().on_asdu_init = [&](LifeProbe&) {
        if (std::this_thread::get_id() == test_thread)
            ++hooks_on_test_thread;
    };
    ASSERT_TRUE(s().start_station());
    s().clear_slot(1);
    s().clear_link_log();
    // The restart reads the files again.
    write_file("sta00/asduconfig.txt", "1 2 1 7 45");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s().general_reset());
    EXPECT_FALSE(s().station_running());
    EXPECT_TRUE(s().halted());
    EXPECT_TRUE(s().pending(9));  // the confirmation still leaves
    // The timer thread ends at its next tick; the link still answers.
    EXPECT_TRUE(wait_until([&] { return s().timer_threads() == 0; }));
    EXPECT_TRUE(s().link_running());
    ASSERT_TRUE(wait_until([&] { return s().asdu_inits.load() == 2 && one_of_each(); }, 20000));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hooks_on_test_thread.load(), 1);  // the restart's hook ran on the watchdog thread
    EXPECT_EQ(s().back_period_.load(), 45);
    Log expected = {"CloseLink"};
    for (const std::string& e : start_log()) expected.push_back(e);
    EXPECT_EQ(s().link_log(), expected);
    EXPECT_FALSE(s().halted());
    EXPECT_TRUE(s().pending(1));  // the restarted station announces itself
    EXPECT_EQ(s().end_of_init_.load(), 1);
    if (iecplat::trace_enabled()) {
        EXPECT_EQ(err.find("ResetProcess asdu") != std::string::npos, kNet) << err;
    }
}

TEST_F(LifecycleTest, AfterThreeRestartsExactlyOneThreadOfEachKindRuns) {
    // The network variant pauses 3 s in each restart: one is enough there.
    const int restarts = CDataASDUVariant::kRestartPauseMs > 0 ? 1 : 3;
    ASSERT_TRUE(s().start_station());
    for (int r = 0; r < restarts; ++r) ASSERT_TRUE(halt_and_wait_for_restart()) << "restart " << r + 1;
    EXPECT_TRUE(wait_until([&] { return one_of_each(); }));
    // And it stays so over a few ticks: no second watchdog counts on.
    EXPECT_FALSE(wait_until([&] { return !one_of_each(); }, 3 * kTick));
    EXPECT_EQ(s().asdu_inits.load(), restarts + 1);
    s().stop_station();
    EXPECT_EQ(s().station_threads(), 0);
}

TEST_F(LifecycleTest, RestartPausesBetweenStopAndStart) {
    // The callbacks are in place before any station thread runs; they
    // record once armed.
    std::atomic<bool> armed{false};
    std::atomic<long> closed_at{-1};
    std::atomic<long> started_at{-1};
    Clock::time_point t0;
    const StationEnd end = station_end();
    s().on_close_link = [&] {
        if (armed)
            closed_at = ms_since(t0);
    };
    s().on_link_init = [&](LifeProbe&) {
        if (armed)
            started_at = ms_since(t0);
    };
    ASSERT_TRUE(s().start_station());
    t0 = Clock::now();
    armed = true;
    ASSERT_TRUE(halt_and_wait_for_restart());
    EXPECT_GE(started_at.load() - closed_at.load(), CDataASDUVariant::kRestartPauseMs);
    // The watchdog acts only after more than its limit of ticks without the
    // timer thread.
    EXPECT_GE(closed_at.load(), (CDataASDUVariant::kWatchdogLimit - 1) * kTick);
}

TEST_F(LifecycleTest, ApplicationIsGoneDuringTheRestartPause) {
    if (CDataASDUVariant::kRestartPauseMs == 0)
        GTEST_SKIP() << "no pause in this variant's restart";
    ASSERT_TRUE(s().start_station());
    ASSERT_TRUE(s().general_reset());
    ASSERT_TRUE(wait_until([&] { return s().close_link_calls.load() == 1; }));
    EXPECT_FALSE(s().datamutex_open());
    EXPECT_FALSE(s().station_running());
    EXPECT_EQ(s().init_link_calls.load(), 1);
    ASSERT_TRUE(wait_until([&] { return s().station_running(); }));
    EXPECT_TRUE(s().datamutex_open());
}

TEST_F(LifecycleTest, StopDuringTheRestartPauseEndsItAtOnceAndLeavesTheStationStopped) {
    if (CDataASDUVariant::kRestartPauseMs == 0)
        GTEST_SKIP() << "no pause in this variant's restart";
    ASSERT_TRUE(s().start_station());
    ASSERT_TRUE(s().general_reset());
    ASSERT_TRUE(wait_until([&] { return s().close_link_calls.load() == 1; }));
    const auto t0 = Clock::now();
    s().stop_station();
    EXPECT_LT(ms_since(t0), CDataASDUVariant::kRestartPauseMs / 2);
    EXPECT_EQ(s().station_threads(), 0);
    EXPECT_EQ(s().init_link_calls.load(), 1);
    EXPECT_EQ(s().asdu_inits.load(), 1);
}

// A stop asked while the watchdog's restart runs the hooks waits for the
// restart to give up: from the stop on, the restart starts nothing (watched
// from the link's thread and the hooks while it goes on, since the stop
// would end whatever it started), and nothing runs afterwards.
TEST_F(LifecycleTest, StopDuringARestartMakesTheRestartGiveUp) {
    std::atomic<bool> armed{false};
    std::atomic<bool> in_restart_hook{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stop_asked{false};
    std::atomic<bool> started_after_stop{false};
    const StationEnd end = station_end();
    LifeProbe* station = &s();  // the link thread never reads the fixture's pointer
    s().on_link_init = [&](LifeProbe&) {
        if (!armed)
            return;
        in_restart_hook = true;
        wait_until([&] { return release.load(); });
    };
    s().on_link_pass = [&, station] {
        if (stop_asked && (station->station_running() || station->timer_threads() > 0))
            started_after_stop = true;
    };
    s().on_asdu_init = [&](LifeProbe&) {
        if (stop_asked)
            started_after_stop = true;
    };
    ASSERT_TRUE(s().start_station());
    armed = true;
    ASSERT_TRUE(s().general_reset());
    ASSERT_TRUE(wait_until([&] { return in_restart_hook.load(); }, 20000));
    std::atomic<bool> stopped{false};
    stop_asked = true;
    std::thread host([&] {
        s().stop_station();
        stopped = true;
    });
    // The stop waits for the restart, which is held in its hook.
    EXPECT_FALSE(wait_until([&] { return stopped.load(); }, 50));
    release = true;
    host.join();
    EXPECT_FALSE(started_after_stop.load()) << "the restart went on after the stop";
    EXPECT_EQ(s().station_threads(), 0);
    EXPECT_EQ(s().asdu_inits.load(), 1);  // the restart gave up before the tables
    EXPECT_FALSE(s().link_running());
    EXPECT_FALSE(s().station_running());
}

// The scans of the serial link's application thread wait for the end of
// initialisation. Its mark closes with the application, so a restart, which
// starts the link (and that thread) again before the tables and the host's
// hook, finds it closed; so does the next start after a stop.
TEST_F(LifecycleTest, TheEndOfInitialisationClosesWithTheApplication) {
    std::mutex m;
    std::vector<int> at_link_hook;
    const StationEnd end = station_end();
    s().on_link_init = [&](LifeProbe& p) {
        std::lock_guard<std::mutex> lock(m);
        at_link_hook.push_back(p.end_of_init_.load());
    };
    ASSERT_TRUE(s().start_station());
    EXPECT_EQ(s().end_of_init_.load(), 1);
    ASSERT_TRUE(halt_and_wait_for_restart());
    EXPECT_EQ(s().end_of_init_.load(), 1);
    s().stop_station();
    EXPECT_EQ(s().end_of_init_.load(), 0);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(at_link_hook, (std::vector<int>{0, 0}));
}

// Requests the serial entry holds until an earlier answer of their kind has
// been polled belong to the link they came on: a stop drops them, and the
// next start's controlling station is not answered what the last one asked.
TEST_F(LifecycleTest, RequestsWaitingForAnAnswerGoWithTheStop) {
    if (kNet)
        GTEST_SKIP() << "the network link keeps them in its receive queue, which a start empties";
    const StationEnd end = station_end();
    s().on_asdu_init = [](LifeProbe& p) { p.set_Tag_enable(1, true); };
    auto hand_over = [&](const std::vector<std::uint8_t>& asdu) {
        s().feed(asdu.data(), static_cast<int>(asdu.size()));
        s().OnApplayer(CDataASDU::kReqSendConfirm);
    };
    auto read_answers = [&] {
        int n = 0;
        for (int poll = 0; poll < 4; ++poll) {
            s().answers.clear();
            s().OnApplayer(CDataASDU::kReqClass1);
            for (const auto& a : s().answers) n += a.asdu.size() > 2 && a.asdu[0] == 1 && a.asdu[2] == 5;
        }
        return n;
    };
    ASSERT_TRUE(s().start_station());
    hand_over({102, 0x01, 0x05, 0x01, 0x01, 0x00});
    hand_over({102, 0x01, 0x05, 0x01, 0x02, 0x00});  // waits for the first answer
    s().stop_station();
    ASSERT_TRUE(s().start_station());
    s().serv_Init_Priority();  // the answer pending at the stop is not what this is about
    EXPECT_EQ(read_answers(), 0);
    // A read of the new link is answered.
    hand_over({102, 0x01, 0x05, 0x01, 0x01, 0x00});
    EXPECT_EQ(read_answers(), 1);
}

// Commands left in the mailboxes when the station stopped (the command thread
// busy in a callback meanwhile) are stale by the next start: it empties every
// request half, the multiple set-point batch included, before it serves.
TEST_F(LifecycleTest, StartDropsTheCommandsLeftWaitingAtTheStop) {
    std::mutex m;
    std::vector<int> nd_values;
    std::atomic<int> sc_after_start{0};
    std::atomic<bool> hold{true};
    std::atomic<bool> in_callback{false};
    const StationEnd end = station_end();
    s().on_asdu_init = [](LifeProbe& p) { p.set_Tag_enable(136, true); };
    s().on_sc_operate = [&](LifeProbe&) {
        in_callback = true;
        wait_until([&] { return !hold.load(); });
    };
    s().on_nd_operate = [&](unsigned short, unsigned short value) {
        std::lock_guard<std::mutex> lock(m);
        nd_values.push_back(value);
    };
    auto multiple_set_point = [&](std::uint8_t value) {
        unsigned char request[] = {136, 0x01, 0x06, 0x01, 0x01, 0x62, value, 0x00, 0x00};
        s().decodeC_SE_ND_1(6, request, sizeof request);
        return s().next_cause(2);
    };
    ASSERT_TRUE(s().start_station());
    ASSERT_TRUE(s().C_SC_SetYK(2, 0, 1));
    ASSERT_TRUE(wait_until([&] { return in_callback.load(); }));
    // Posted while the command thread is busy: they wait.
    ASSERT_TRUE(s().C_SC_SetYK(2, 1, 1));
    ASSERT_EQ(multiple_set_point(5), 7);
    std::thread release([&] {
        wait_until([&] { return !s().commands_served(); });
        hold = false;
    });
    s().stop_station();
    release.join();

    s().on_sc_operate = [&](LifeProbe&) { ++sc_after_start; };
    ASSERT_TRUE(s().start_station());
    // The batch takes a new request at once, and is served last in every
    // pass: once the new one has run, nothing older is left to run.
    ASSERT_EQ(multiple_set_point(9), 7) << "the batch left at the stop still waits";
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> lock(m);
        return !nd_values.empty();
    }));
    EXPECT_EQ(sc_after_start.load(), 0) << "the single command left at the stop ran";
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(nd_values, std::vector<int>{9});
}

// The hook of the watchdog's restart stops the station (as a host may do in
// its hook): the restart gives up and the watchdog thread ends.
TEST_F(LifecycleTest, StopFromARestartHookOnTheWatchdogThreadLeavesNothingRunning) {
    std::atomic<bool> armed{false};
    std::atomic<bool> returned{false};
    const StationEnd end = station_end();
    s().on_asdu_init = [&](LifeProbe& p) {
        if (!armed.exchange(false))
            return;
        p.stop_station();
        returned = true;
    };
    ASSERT_TRUE(s().start_station());
    armed = true;
    ASSERT_TRUE(s().general_reset());
    ASSERT_TRUE(wait_until([&] { return returned.load(); }, 20000));
    EXPECT_TRUE(wait_until([&] { return s().station_threads() == 0; }));
    EXPECT_FALSE(s().link_running());
    EXPECT_FALSE(s().station_running());
    EXPECT_FALSE(s().datamutex_open());
    ASSERT_TRUE(s().start_station());
    EXPECT_TRUE(wait_until([&] { return one_of_each(); }));
}

TEST_F(LifecycleTest, FailedRestartLeavesTheStationStopped) {
    ASSERT_TRUE(s().start_station());
    s().link_fails = true;
    ASSERT_TRUE(s().general_reset());
    ASSERT_TRUE(wait_until([&] { return s().init_link_calls.load() == 2; }, 20000));
    EXPECT_TRUE(wait_until([&] { return s().timer_threads() + s().watchdog_threads() == 0; }));
    EXPECT_FALSE(s().station_running());
    EXPECT_FALSE(s().datamutex_open());
    EXPECT_EQ(s().asdu_inits.load(), 1);
    s().stop_station();
    EXPECT_EQ(s().station_threads(), 0);
}

// --- the passes of the timer and watchdog threads, without the threads

TEST_F(LifecycleTest, BackgroundCycleComesAfterPeriodPassesThenEveryPeriodPlusOne) {
    s().back_period_ = 5;
    std::vector<int> cycles;
    for (int pass = 1; pass <= 20; ++pass) {
        s().timer_tick();
        if (s().all_background_flags()) {
            cycles.push_back(pass);
            EXPECT_TRUE(s().pending(20));
            s().clear_background_flags();
            s().clear_slot(20);
        }
    }
    // Pass 1 runs at the start: pass 6 is one period (5 ticks) later.
    EXPECT_EQ(cycles, (std::vector<int>{6, 12, 18}));
}

TEST_F(LifecycleTest, WatchdogActsWhenItsCountPassesTheLimitAndTheTimerClearsIt) {
    std::vector<int> due;
    for (int pass = 1; pass <= 2 * CDataASDUVariant::kWatchdogLimit + 2; ++pass)
        if (s().watchdog_tick())
            due.push_back(pass);
    const int limit = kNet ? 5 : 10;
    EXPECT_EQ(due, (std::vector<int>{limit + 1, 2 * limit + 2}));
    for (int pass = 0; pass < 3 * limit; ++pass) {
        EXPECT_FALSE(s().watchdog_tick());
        s().timer_tick();  // a sign of life
    }
}

TEST_F(LifecycleTest, BackgroundScansFollowThePeriodTheHookSets) {
    const StationEnd end = station_end();
    s().on_asdu_init = [](LifeProbe& p) { p.back_period_ = 3; };
    const auto t0 = Clock::now();
    ASSERT_TRUE(s().start_station());
    // Slot 20 is the cycle's last step.
    ASSERT_TRUE(wait_until([&] { return s().all_background_flags() && s().pending(20); }));
    // Sleeps never end early: these bounds hold on any machine.
    EXPECT_GE(ms_since(t0), 3 * kTick);
    s().clear_background_flags();
    s().clear_slot(20);
    ASSERT_TRUE(wait_until([&] { return s().all_background_flags() && s().pending(20); }));
    EXPECT_GE(ms_since(t0), (3 + 4) * kTick);
}

// --- the network path: the application step runs under the link lock

// The link's passes go on while the hook runs, and none of them finds the
// application open to it then; none sees it open or close halfway.
TEST_F(LifecycleTest, ApplicationStepNeverSeesTheApplicationComeOrGoWithinOneStep) {
    std::atomic<int> torn{0};
    std::atomic<int> open_during_tables{0};
    std::atomic<bool> in_tables{false};
    std::atomic<int> steps{0};
    std::atomic<int> steps_during_tables{0};
    const StationEnd end = station_end();
    LifeProbe* station = &s();  // the link thread never reads the fixture's pointer
    // The serial link reads the start's mark as it goes; the network link's
    // threads see it change between their steps only.
    auto open_to_link = [station] {
        return station->datamutex_open() && !(kNet && station->start_under_way());
    };
    s().on_link_pass = [&] {
        ++steps;
        const bool open = open_to_link();
        if (in_tables.load()) {
            ++steps_during_tables;
            if (open)
                ++open_during_tables;
        }
        for (int i = 0; i < 200; ++i)
            if (open_to_link() != open)
                ++torn;
    };
    s().on_asdu_init = [&](LifeProbe&) {
        in_tables = true;
        // A window in which the link's thread runs on.
        const int before = steps.load();
        wait_until([&] { return steps.load() > before + 2; }, 1000);
        in_tables = false;
    };
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(s().start_station());
        const int at = steps.load();
        wait_until([&] { return steps.load() > at + 2; }, 1000);
        s().stop_station();
    }
    EXPECT_EQ(torn.load(), 0);
    if (kNet) {
        EXPECT_GE(steps_during_tables.load(), 10) << "the link's thread waited for the hook";
        EXPECT_EQ(open_during_tables.load(), 0);
    }
}

}  // namespace
