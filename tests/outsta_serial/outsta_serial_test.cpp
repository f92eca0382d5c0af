// The serial outstation's own members: serial settings and their read
// timeouts, the bounds of what the host passes, start and stop, and the
// defaults of its hooks and callbacks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "COutstaSerial.h"
#include "platform/Event.h"
#include "support/Pty.h"
#include "support/TempDir.h"

namespace {

class SerialProbe : public COutstaSerial {
public:
    using CDataASDU::max_asdu_len_;
    using CDataASDU::serve_commands;
    using CLink_unbalance_slave::m_LinkAddr;
    using CLink_unbalance_slave::m_LinkAddrSize;
    using CSerialPort::Baud;
    using CSerialPort::PortName;
    using CSerialPort::T1;
    using CSerialPort::T2;

    ~SerialProbe() override { slave_close(); }
};

class OutstaSerialTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        station_ = std::make_unique<SerialProbe>();
    }
    SerialProbe& s() { return *station_; }

private:
    std::unique_ptr<SerialProbe> station_;
};

TEST_F(OutstaSerialTest, ReadTimeoutsFollowTheBaudRateAndTheFrameSize) {
    struct Case {
        int baud;
        int frame_size;  // 0: never set
        int t1;
        int t2;
    };
    const Case cases[] = {
        {9600, 246, 100, 546},  {2400, 246, 200, 1776}, {600, 246, 300, 6696}, {19200, 246, 100, 300},
        {4800, 246, 200, 1038}, {1200, 246, 300, 3498}, {9600, 0, 100, 300},   {600, 0, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " baud, frame size " << c.frame_size);
        // The frame size set before or after the port: t2 is the same.
        {
            SerialProbe before;
            if (c.frame_size != 0)
                before.Init_framesize(c.frame_size);
            EXPECT_TRUE(before.Init_SerialComm("COM2", c.baud));
            EXPECT_EQ(before.T1(), c.t1);
            EXPECT_EQ(before.T2(), c.t2);
        }
        SerialProbe after;
        EXPECT_TRUE(after.Init_SerialComm("COM2", c.baud));
        if (c.frame_size != 0)
            after.Init_framesize(c.frame_size);
        EXPECT_EQ(after.Baud(), c.baud);
        EXPECT_EQ(after.T1(), c.t1);
        EXPECT_EQ(after.T2(), c.t2);
    }
}

TEST_F(OutstaSerialTest, FrameSizeIsTheLargestAsduLength) {
    s().Init_framesize(200);
    EXPECT_EQ(s().max_asdu_len_, 200);
}

TEST_F(OutstaSerialTest, PortNameIsKeptWholeAndANullNameChangesNothing) {
    const std::string long_name = "/dev/" + std::string(60, 'x');
    s().Init_SerialComm(long_name.c_str(), 9600);
    EXPECT_EQ(s().PortName(), long_name);
    s().Init_SerialComm(nullptr, 2400);
    EXPECT_EQ(s().PortName(), long_name);
    EXPECT_EQ(s().Baud(), 2400);
}

// What the host passes out of range is ignored: never a division by zero,
// an overflow or a link address no frame can carry.
TEST_F(OutstaSerialTest, SettingsOutOfRangeKeepThePreviousValue) {
    s().Init_framesize(246);
    s().Init_SerialComm("COM2", 2400);
    for (int bad : {0, -1, -9600, INT_MIN}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(s().Init_SerialComm("COM2", bad));
        EXPECT_EQ(s().Baud(), 2400);
        EXPECT_EQ(s().T1(), 200);
        EXPECT_EQ(s().T2(), 1776);
    }
    s().Init_framesize(INT_MIN);  // no negative read timeout
    EXPECT_EQ(s().T2(), 1776);
    s().Init_SerialComm("COM2", 1);
    s().Init_framesize(INT_MAX);
    EXPECT_EQ(s().T2(), INT_MAX);  // 16000 * INT_MAX + 300 held at the largest int

    s().Init_LinkAddr_size(2);
    for (int bad : {0, 3, -1, 257, INT_MAX}) {
        SCOPED_TRACE(bad);
        s().Init_LinkAddr_size(bad);
        EXPECT_EQ(s().m_LinkAddrSize.load(), 2);
    }
    s().Init_LinkAddr_size(1);
    EXPECT_EQ(s().m_LinkAddrSize.load(), 1);
    s().Init_LinkAddr(0x1234);
    EXPECT_EQ(s().m_LinkAddr.load(), 0x1234);
}

// Init_SerialComm clears the command thread's run flag: called while the
// station runs (here from a command callback), commands are no longer served.
TEST_F(OutstaSerialTest, InitSerialCommEndsCommandHandling) {
    struct Host : SerialProbe {
        std::atomic<int> operated{0};
        iecplat::Event first{false, false};
        void On_C_SE_NA_operate(unsigned short, unsigned short) override {
            ++operated;
            Init_SerialComm("COM2", 9600);
            first.set();
        }
        ~Host() override { YK_stopthread(); }
    };
    Host host;
    host.serve_commands(true);
    host.YK_startthread(true);
    ASSERT_TRUE(host.C_SE_NA_SetYK(2, 1, 100));
    ASSERT_TRUE(host.first.wait(5000));
    // The set-point executor of that pass has run: the pass ends, and the
    // thread with it.
    ASSERT_TRUE(host.C_SE_NA_SetYK(2, 2, 200));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // proving an absence
    unsigned char mode = 0;
    unsigned short point = 0, value = 0;
    EXPECT_TRUE(host.C_SE_NA_GetYK(&mode, &point, &value));  // never taken
    EXPECT_EQ(point, 2);
    EXPECT_EQ(host.operated.load(), 1);
}

TEST_F(OutstaSerialTest, DefaultHooksAndCallbacksDoNothingAndRefuseSelects) {
    COutstaSerial& station = s();
    EXPECT_EQ(station.On_C_SC_select(0, 1), 0);
    EXPECT_EQ(station.On_C_DC_select(0, 1), 0);
    EXPECT_EQ(station.On_C_RC_select(0, 1), 0);
    EXPECT_EQ(station.On_C_BO_select(0, 1), 0);
    unsigned char frame[] = {0x10, 0x49, 0x01, 0x4A, 0x16};
    station.On_RecvMsg(frame, sizeof frame);
    station.On_SendMsg(frame, sizeof frame);
    station.On_init_Serial_process();
    station.On_init_Link_process();
    station.On_init_ASDU_process();
    EXPECT_EQ(s().Baud(), 9600);  // the hooks set nothing
    EXPECT_EQ(s().m_LinkAddrSize.load(), 1);
}

TEST_F(OutstaSerialTest, StartOnAPortThatDoesNotOpenReturnsFalseAndRunsNothing) {
    struct Host : SerialProbe {
        int asdu_hooks = 0;
        void On_init_Serial_process() override { Init_SerialComm("/nonexistent/tty", 9600); }
        void On_init_ASDU_process() override { ++asdu_hooks; }
    };
    Host host;
    EXPECT_FALSE(host.slave_start());
    EXPECT_EQ(host.asdu_hooks, 0);
    host.slave_close();                // harmless
    EXPECT_FALSE(host.slave_start());  // and may be tried again
}

// A host whose hooks record the thread and order they run in; the station
// runs on one end of a pseudo-terminal pair.
struct RecordingHost : SerialProbe {
    explicit RecordingHost(std::string port) : port_(std::move(port)) {}
    void On_init_Serial_process() override {
        note("serial");
        Init_SerialComm(port_.c_str(), 9600);
    }
    void On_init_Link_process() override {
        note("link");
        Init_LinkAddr_size(1);
        Init_LinkAddr(3);
    }
    void On_init_ASDU_process() override {
        note("asdu");
        init_SP_create(4, 1, 4, 0);
        init_SP_enable(true);
    }
    void note(const char* hook) {
        std::lock_guard<std::mutex> hold(m);
        hooks.push_back(hook);
        threads.push_back(std::this_thread::get_id());
    }
    std::string port_;
    std::mutex m;
    std::vector<std::string> hooks;
    std::vector<std::thread::id> threads;
};

TEST_F(OutstaSerialTest, StartCallsTheHooksInOrderOnTheStartingThread) {
    testsupport::Pty pty;
    auto host = std::make_unique<RecordingHost>(pty.slave_path());
    ASSERT_TRUE(host->slave_start());
    {
        std::lock_guard<std::mutex> hold(host->m);
        EXPECT_EQ(host->hooks, (std::vector<std::string>{"serial", "link", "asdu"}));
        for (std::thread::id id : host->threads) EXPECT_EQ(id, std::this_thread::get_id());
    }
    EXPECT_TRUE(host->IsTaginlist(1));
    EXPECT_EQ(host->m_LinkAddr.load(), 3);
    host->slave_close();
    host->slave_close();  // a second stop is harmless
}

// The destructor of the public class stops a station the host left running.
// (A class derived further stops it in its own destructor: its callbacks
// go before the public class's destructor runs.)
TEST_F(OutstaSerialTest, DeletingARunningStationStopsIt) {
    testsupport::Pty pty;
    auto station = std::make_unique<COutstaSerial>();
    // Without SerialConfig.txt the port set before the start stays.
    station->Init_SerialComm(pty.slave_path().c_str(), 9600);
    ASSERT_TRUE(station->slave_start());
    // A request of the link status is answered while it runs.
    pty.write(testsupport::hex("10 49 01 4A 16"));
    EXPECT_FALSE(pty.read(5, 3000).empty());
    station.reset();
}

}  // namespace
