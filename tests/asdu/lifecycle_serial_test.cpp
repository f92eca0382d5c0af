// Start and stop of the application layer as OutstaSerial builds it, over the
// real serial link and a pseudo-terminal: a port that does not open fails the
// start with nothing left running; a stop from the link's own thread (inside
// the host's frame callback) does not wait for that thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "CDataASDU.h"
#include "platform/Sys.h"
#include "support/Pty.h"
#include "support/TempDir.h"

namespace {

class SerialLifeStation : public CDataASDU {
public:
    using CDataASDU::command_threads;
    using CDataASDU::set_lifecycle_tick_ms;
    using CDataASDU::start_station;
    using CDataASDU::station_running;
    using CDataASDU::stop_station;
    using CDataASDU::timer_threads;
    using CDataASDU::watchdog_threads;

    explicit SerialLifeStation(std::string port) : port_(std::move(port)) {}
    ~SerialLifeStation() override { stop_station(); }

    std::atomic<bool> stop_on_next_frame{false};
    std::atomic<bool> stopped_in_callback{false};

    void On_init_Serial_process() override { SetPortName(port_); }
    void On_RecvMsg(unsigned char*, int) override {
        if (stop_on_next_frame.exchange(false)) {
            stop_station();
            stopped_in_callback = true;
        }
    }
    int threads() const { return timer_threads() + watchdog_threads() + command_threads(); }

private:
    std::string port_;
};

template <class Pred>
bool wait_until(Pred pred, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SerialLifecycleTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        ::setenv("IEC_TRACE", "1", 1);  // read once per process: ctest runs each case alone
        TempDirTest::SetUp();
    }
};

TEST_F(SerialLifecycleTest, PortThatDoesNotOpenFailsTheStartWithNoThreadAndBothTraceLines) {
    auto s = std::make_unique<SerialLifeStation>(dir() + "/no-such-port");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s->start_station());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s->threads(), 0);
    EXPECT_FALSE(s->station_running());
    if (iecplat::trace_enabled()) {
        const std::size_t comm = err.find("InitComm ERROR!!");
        const std::size_t link = err.find("[0]InitLink ERROR!!");
        EXPECT_NE(comm, std::string::npos) << err;
        EXPECT_NE(link, std::string::npos) << err;
        EXPECT_LT(comm, link) << err;
    }
}

TEST_F(SerialLifecycleTest, StartsStopsAndStartsAgainOnTheSamePort) {
    testsupport::Pty pty;
    auto s = std::make_unique<SerialLifeStation>(pty.slave_path());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(s->start_station());
        EXPECT_TRUE(wait_until([&] { return s->threads() == 3; }));
        // The link answers a request of link status.
        pty.write(testsupport::hex("10 49 01 4A 16"));
        EXPECT_EQ(testsupport::to_hex(pty.read(5, 2000)), "10 0B 01 0C 16");
        s->stop_station();
        EXPECT_EQ(s->threads(), 0);
        EXPECT_FALSE(s->station_running());
    }
}

TEST_F(SerialLifecycleTest, StopFromTheLinkThreadsFrameCallbackDoesNotWaitForIt) {
    testsupport::Pty pty;
    auto s = std::make_unique<SerialLifeStation>(pty.slave_path());
    ASSERT_TRUE(s->start_station());
    s->stop_on_next_frame = true;
    pty.write(testsupport::hex("10 49 01 4A 16"));
    ASSERT_TRUE(wait_until([&] { return s->stopped_in_callback.load(); }));
    EXPECT_EQ(s->threads(), 0);
    EXPECT_FALSE(s->station_running());
    // The next start joins the link thread that stopped the station.
    ASSERT_TRUE(s->start_station());
    pty.write(testsupport::hex("10 49 01 4A 16"));
    EXPECT_EQ(testsupport::to_hex(pty.read(5, 2000)), "10 0B 01 0C 16");
}

}  // namespace
