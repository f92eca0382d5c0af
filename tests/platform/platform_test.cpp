/*
 * Checks the platform layer's events, stop signal, threads, clock, paths and configuration reader
 * against real time, threads and files. The interruption tests ask for a sleep of ten seconds and
 * check that it ended within two, so a slow machine does not fail them. Results written by a
 * second thread are read after its join. The file tests use a fixture that makes a temporary
 * directory current, so relative names such as c.txt stay inside it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ConfigReader.h"
#include "platform/Event.h"
#include "platform/SerialLine.h"
#include "platform/Sys.h"
#include "platform/Thread.h"
#include "support/TempDir.h"

using namespace std::chrono;

namespace {
// The steady clock is used so that a change of the system time cannot distort a measured wait.
long ms_since(steady_clock::time_point t) {
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now() - t).count());
}
}  // namespace

// The first argument chooses manual reset, the second the initial state. Here the successful wait
// takes the signal with it, so the second one runs into its 20 ms limit.
TEST(Event, AutoResetLetsOneWaitThrough) {
    iecplat::Event e(false, false);
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(20));
}

TEST(Event, ManualResetStaysSet) {
    iecplat::Event e(true, false);
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    e.reset();
    EXPECT_FALSE(e.wait(10));
}

TEST(Event, WakesAWaiterOnAnotherThread) {
    iecplat::Event e;
    std::atomic<bool> woke{false};
    iecplat::Thread t;
    t.start([&] { woke = e.wait(2000); });
    // This gives the thread time to be waiting already. If it is late, the event stays set until
    // its wait comes, so the result is the same.
    iecplat::sleep_ms(20);
    e.set();
    t.join();
    EXPECT_TRUE(woke);
}

// sleep_for returns true when the time ran out and false when a stop cut it short; completed
// starts as true so that only a real interruption passes.
TEST(StopSignal, InterruptsASleepAtOnce) {
    iecplat::StopSignal stop;
    const auto t0 = steady_clock::now();
    iecplat::Thread t;
    bool completed = true;
    t.start([&] { completed = stop.sleep_for(10000); });
    iecplat::sleep_ms(20);
    stop.request();
    t.join();
    EXPECT_FALSE(completed);
    EXPECT_LT(ms_since(t0), 2000);
}

// A wake ends one sleep early, also one that begins after it, and is taken
// by it; a stop wins over a wake; the plain sleep does not see wakes.
TEST(StopSignal, WakeEndsOneSleepEarly) {
    using Woke = iecplat::StopSignal::Woke;
    iecplat::StopSignal s;
    EXPECT_EQ(s.sleep_or_wake(1), Woke::Timeout);
    s.wake();
    const auto t0 = steady_clock::now();
    EXPECT_EQ(s.sleep_or_wake(10000), Woke::Wake);
    EXPECT_LT(ms_since(t0), 2000);
    EXPECT_EQ(s.sleep_or_wake(1), Woke::Timeout);
    iecplat::Thread t;
    Woke woke = Woke::Timeout;
    t.start([&] { woke = s.sleep_or_wake(10000); });
    // The wake may come before or after the thread falls asleep; it is kept until a sleep takes
    // it, so both orders end in Wake.
    s.wake();
    t.join();
    EXPECT_EQ(woke, Woke::Wake);
    s.wake();
    // The plain sleep runs its full time and leaves the wake pending, so the next call has both a
    // wake and a stop to choose from.
    EXPECT_TRUE(s.sleep_for(1));
    s.request();
    EXPECT_EQ(s.sleep_or_wake(10000), Woke::Stop);
    s.clear();
    EXPECT_EQ(s.sleep_or_wake(1), Woke::Timeout) << "clear() drops the wake too";
}

TEST(Tick, AdvancesWithTime) {
    const auto a = iecplat::steady_ms();
    iecplat::sleep_ms(30);
    const auto b = iecplat::steady_ms();
    // Only a lower bound is checked, since a busy machine may sleep longer; 25 for a sleep of 30
    // leaves room for rounding.
    EXPECT_GE(b - a, 25);
}

TEST(LocalTime, FieldsAreInRange) {
    const SYSTEMTIME st = iecplat::local_time();
    EXPECT_GE(st.wYear, 2020);
    EXPECT_GE(st.wMonth, 1);
    EXPECT_LE(st.wMonth, 12);
    EXPECT_LE(st.wMilliseconds, 999);
}

// COM numbers count from 1 and ttyS numbers from 0, so COM99 becomes ttyS98. A full path stays as
// it is, and a bare device name is put under /dev/.
TEST(SerialDevicePath, Names) {
    EXPECT_EQ(iecplat::serial_device_path("COM1"), "/dev/ttyS0");
    EXPECT_EQ(iecplat::serial_device_path("COM99"), "/dev/ttyS98");
    EXPECT_EQ(iecplat::serial_device_path("/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(iecplat::serial_device_path("ttyUSB0"), "/dev/ttyUSB0");
}

class StationFolder : public testsupport::TempDirTest {};

// The working directory belongs to the whole process, so folders and files are reached by full
// path and it must be the same at the end.
TEST_F(StationFolder, IsBuiltWholeWithoutChangingDirectory) {
    const std::string cwd = iecplat::current_dir();
    const std::string folder = iecplat::station_folder(cwd, 0);
    EXPECT_EQ(folder, cwd + "/sta00");
    EXPECT_TRUE(iecplat::make_folder(folder));
    EXPECT_TRUE(iecplat::make_folder(folder));  // an existing folder is fine
    write_file("sta00/x.txt", "1 2");
    std::FILE* f = iecplat::open_config(folder, "x.txt");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(iecplat::open_config(folder, "missing.txt"), nullptr);
    EXPECT_EQ(iecplat::current_dir(), cwd);
}

class ConfigReaderTest : public testsupport::TempDirTest {
protected:
    // The caller closes the file, after its last read; the reader does not take it over.
    std::FILE* open_text(const std::string& text) {
        write_file("c.txt", text);
        return std::fopen("c.txt", "r");
    }
};

TEST_F(ConfigReaderTest, ReadsTokensLikeScanf) {
    std::FILE* f = open_text("  COM3\n4800 -100\t+800 ");
    iecplat::ConfigReader in(f);
    std::string s;
    int a = 0, b = 0, c = 0, d = 7;
    EXPECT_TRUE(in.read_string(s));
    EXPECT_TRUE(in.read_int(a));
    EXPECT_TRUE(in.read_int(b));
    EXPECT_TRUE(in.read_int(c));
    // Only blanks are left, so the read fails and d keeps its 7.
    EXPECT_FALSE(in.read_int(d));
    EXPECT_EQ(s, "COM3");
    EXPECT_EQ(a, 4800);
    EXPECT_EQ(b, -100);
    EXPECT_EQ(c, 800);
    EXPECT_EQ(d, 7);
    std::fclose(f);
}

TEST_F(ConfigReaderTest, AFailedTokenStopsEveryLaterRead) {
    std::FILE* f = open_text("12 abc 34 99999999999");
    iecplat::ConfigReader in(f);
    int a = 0, b = -1, c = -1;
    EXPECT_TRUE(in.read_int(a));
    EXPECT_FALSE(in.read_int(b));
    // The reader does not skip past abc to the 34, so a damaged file cannot shift later values
    // into the wrong fields.
    EXPECT_FALSE(in.read_int(c));
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, -1);
    std::fclose(f);
    f = open_text("99999999999");
    iecplat::ConfigReader big(f);
    EXPECT_FALSE(big.read_int(a));  // does not fit an int
    std::fclose(f);
}

TEST_F(ConfigReaderTest, KeepsLongStringsWhole) {
    const std::string name = "/dev/" + std::string(150, 'x');
    std::FILE* f = open_text(name + " 1");
    iecplat::ConfigReader in(f);
    std::string s;
    EXPECT_TRUE(in.read_string(s));
    EXPECT_EQ(s, name);
    std::fclose(f);
}

// A thread cannot wait for its own end: join and start from the thread itself
// are refused (with a trace line) instead of being ignored or ending the
// program, and the owner's join afterwards still works.
TEST(Thread, JoinFromTheThreadItselfIsRefusedWithATraceLine) {
    ::setenv("IEC_TRACE", "1", 1);  // read once per process: ctest runs each case alone
    iecplat::Thread t;
    std::atomic<int> joined{-1};
    std::atomic<int> started{-1};
    // Holds the thread back until start has returned in the owner, so that t is complete before
    // the thread uses it on itself.
    std::atomic<bool> go{false};
    testing::internal::CaptureStderr();
    t.start([&] {
        while (!go) std::this_thread::yield();
        joined = t.join() ? 1 : 0;
        started = t.start([] {}) ? 1 : 0;
    });
    go = true;
    EXPECT_TRUE(t.join());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(joined.load(), 0);
    EXPECT_EQ(started.load(), 0);
    EXPECT_FALSE(t.running());
    // The setting is read once per process, so in a run of the whole binary an earlier test may
    // have fixed it as off; then only the return values count.
    if (iecplat::trace_enabled()) {
        EXPECT_NE(err.find("join from the thread itself refused"), std::string::npos) << err;
    }
}
