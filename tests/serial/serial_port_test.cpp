// The serial outstation's port over pseudo-terminal pairs.
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "serial/CSerialPort.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using namespace std::chrono;
using testsupport::hex;
using testsupport::to_hex;
using Bytes = std::vector<std::uint8_t>;

namespace {

class TestPort : public CSerialPort {
public:
    using CSerialPort::Baud;
    using CSerialPort::PortName;
    using CSerialPort::SetBaud;
    using CSerialPort::SetT1;
    using CSerialPort::SetT2;
    using CSerialPort::StopIO;
    using CSerialPort::T1;
    using CSerialPort::T2;
    using CSerialPort::IsOpen;

    std::string hook_port;  // what the host's hook sets, when not empty
    int hook_t1 = -1, hook_t2 = -1;
    int hook_calls = 0;

    void On_init_Serial_process() override {
        ++hook_calls;
        if (!hook_port.empty())
            SetPortName(hook_port);
        if (hook_t1 >= 0)
            SetT1(hook_t1);
        if (hook_t2 >= 0)
            SetT2(hook_t2);
    }
    ~TestPort() override { Close(); }
};

long ms_since(steady_clock::time_point t) {
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now() - t).count());
}

class OutstaSerialPort : public testsupport::TempDirTest {
protected:
    testsupport::Pty pty;
    std::unique_ptr<TestPort> port_owner;
    TestPort* port_ptr = nullptr;

    // The port takes the working directory current when it is built: after
    // the switch to the test's own directory.
    void SetUp() override {
        TempDirTest::SetUp();
        port_owner = std::make_unique<TestPort>();
        port_ptr = port_owner.get();
    }
    void TearDown() override {
        port_owner.reset();
        TempDirTest::TearDown();
    }
    TestPort& port_ref() { return *port_ptr; }

    void open_fast(int t1 = 30, int t2 = 200) {
        port_ref().hook_port = pty.slave_path();
        port_ref().hook_t1 = t1;
        port_ref().hook_t2 = t2;
        ASSERT_TRUE(port_ref().InitComm());
    }
    int input(unsigned char* buf, int n) { return port_ref().Input(buf, n); }
};

}  // namespace

TEST_F(OutstaSerialPort, DefaultsToCom99AndCreatesTheStationFolder) {
    EXPECT_EQ(port_ref().PortName(), "COM99");
    EXPECT_EQ(port_ref().Baud(), 9600);
    EXPECT_EQ(port_ref().T1(), 50);
    EXPECT_EQ(port_ref().T2(), 1000);
    EXPECT_FALSE(port_ref().InitComm());  // /dev/ttyS98 is not there
    EXPECT_EQ(port_ref().hook_calls, 1);
    EXPECT_TRUE(std::filesystem::is_directory("sta00"));
}

TEST_F(OutstaSerialPort, ConfigFileThenHook) {
    write_file("sta00/SerialConfig.txt", "COM3 4800 100 800\n");
    port_ref().readSerialConfig();
    EXPECT_EQ(port_ref().PortName(), "COM3");
    EXPECT_EQ(port_ref().Baud(), 4800);
    EXPECT_EQ(port_ref().T1(), 100);
    EXPECT_EQ(port_ref().T2(), 800);
    // The hook comes after the file and wins.
    port_ref().hook_port = pty.slave_path();
    EXPECT_TRUE(port_ref().InitComm());
    EXPECT_EQ(port_ref().PortName(), pty.slave_path());
    EXPECT_EQ(port_ref().Baud(), 4800);
}

TEST_F(OutstaSerialPort, ImpossibleValuesKeepThePreviousOnes) {
    struct Case {
        const char* text;
        int baud, t1, t2;
    };
    for (const Case& c : {Case{"COM2 0 -1 -5", 9600, 50, 1000}, Case{"COM2 -9600 20 30", 9600, 20, 30},
                          Case{"COM2 x 20 30", 9600, 50, 1000}, Case{"COM2 19200 20", 19200, 20, 1000}}) {
        TestPort p;
        write_file("sta00/SerialConfig.txt", c.text);
        p.readSerialConfig();
        EXPECT_EQ(p.PortName(), "COM2") << c.text;
        EXPECT_EQ(p.Baud(), c.baud) << c.text;
        EXPECT_EQ(p.T1(), c.t1) << c.text;
        EXPECT_EQ(p.T2(), c.t2) << c.text;
    }
    port_ref().SetBaud(0);
    port_ref().SetT1(-1);
    port_ref().SetT2(-1);
    EXPECT_EQ(port_ref().Baud(), 9600);
    EXPECT_EQ(port_ref().T1(), 50);
    EXPECT_EQ(port_ref().T2(), 1000);
}

TEST_F(OutstaSerialPort, OpensRawEightBitsAtTheBaudRate) {
    write_file("sta00/SerialConfig.txt", "X 19200 50 1000");
    open_fast();
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master_fd(), &tio), 0);  // a pty pair shares one termios
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
}

TEST_F(OutstaSerialPort, FramesCrossThePair) {
    open_fast();
    auto frame = hex("68 02 02 68 08 01 09 16");
    EXPECT_EQ(port_ref().Output(frame.data(), static_cast<int>(frame.size())), 8);
    EXPECT_EQ(to_hex(pty.read(8, 1000)), "68 02 02 68 08 01 09 16");
    pty.write(hex("10 5B 01 5C 16"));
    unsigned char buf[256];
    const int n = input(buf, 256);
    EXPECT_EQ(to_hex(std::vector<std::uint8_t>(buf, buf + n)), "10 5B 01 5C 16");
}

TEST_F(OutstaSerialPort, ANothingReadEndsAfterTheTotalTimeout) {
    open_fast(30, 200);
    unsigned char buf[256];
    const auto t0 = steady_clock::now();
    EXPECT_EQ(input(buf, 256), 0);
    EXPECT_GE(ms_since(t0), 180);
    EXPECT_LT(ms_since(t0), 800);
}

// The read ends at the gap after the octets that came, long before its total
// timeout; the rest of the frame is the next read's.
TEST_F(OutstaSerialPort, AGapLongerThanTheIntervalEndsTheRead) {
    open_fast(30, 5000);
    pty.write(hex("10 5B 01"));
    unsigned char buf[256];
    const auto t0 = steady_clock::now();
    EXPECT_EQ(input(buf, 256), 3);
    EXPECT_LT(ms_since(t0), 2500);
    pty.write(hex("5C 16"));
    EXPECT_EQ(input(buf, 256), 2);
}

// Once an octet has arrived, only a gap longer than the interval (or n
// octets) ends the read: a frame that runs on past the total timeout is not
// cut. The gaps here stay far below the interval, whatever the peer's lag.
TEST_F(OutstaSerialPort, AFrameRunningPastTheTotalTimeoutIsNotCut) {
    open_fast(2000, 150);
    const Bytes frame = hex("10 5B 01 5C 16");
    std::atomic<bool> done{false};
    pty.write({frame[0]});  // there before the read starts, whatever the peer's lag
    std::thread peer([&] {
        for (std::size_t i = 1; i < frame.size(); ++i) {
            // Each gap ends early once the read is over (when it went wrong).
            for (int k = 0; k < 10 && !done; ++k)
                std::this_thread::sleep_for(milliseconds(10));
            pty.write({frame[i]});
        }
    });
    unsigned char buf[16];
    const auto t0 = steady_clock::now();
    const int n = input(buf, static_cast<int>(frame.size()));
    const long took = ms_since(t0);
    done = true;
    peer.join();
    EXPECT_EQ(n, 5);
    EXPECT_GT(took, 150);  // it did run past the total timeout
}

TEST_F(OutstaSerialPort, ReadStopsAtNOctets) {
    open_fast();
    pty.write(hex("01 02 03 04 05"));
    unsigned char buf[8];
    EXPECT_EQ(input(buf, 2), 2);
    EXPECT_EQ(input(buf, 8), 3);
}

TEST_F(OutstaSerialPort, InputAfterCloseReopensAndReturnsNothing) {
    open_fast();
    port_ref().Close();
    EXPECT_FALSE(port_ref().IsOpen());
    unsigned char buf[16];
    EXPECT_EQ(input(buf, 16), 0);
    EXPECT_TRUE(port_ref().IsOpen());
    pty.write(hex("E5"));
    EXPECT_EQ(input(buf, 16), 1);
}

TEST_F(OutstaSerialPort, AFailedReopenWaitsOutTheTotalTimeout) {
    port_ref().hook_port = dir() + "/no-such-device";
    port_ref().hook_t2 = 150;
    EXPECT_FALSE(port_ref().InitComm());
    unsigned char buf[16];
    const auto t0 = steady_clock::now();
    EXPECT_EQ(input(buf, 16), 0);
    EXPECT_GE(ms_since(t0), 130);
}

TEST_F(OutstaSerialPort, AHardReadErrorWaitsOutTheTotalTimeout) {
    open_fast(30, 150);
    pty.close_master();  // the line is gone: reads fail at once
    unsigned char buf[16];
    const auto t0 = steady_clock::now();
    EXPECT_EQ(input(buf, 16), 0);
    EXPECT_EQ(input(buf, 16), 0);
    EXPECT_GE(ms_since(t0), 260);
}

TEST_F(OutstaSerialPort, ASecondOpenOfAPortInUseFails) {
    open_fast();
    TestPort other;
    other.hook_port = pty.slave_path();
    EXPECT_FALSE(other.InitComm());
    port_ref().Close();
    EXPECT_TRUE(other.Open());
}

TEST_F(OutstaSerialPort, ALongDevicePathIsKeptWhole) {
    std::string longdir = dir();
    while (longdir.size() < 160)
        longdir += "/abcdefghijklmnopqrstuvwxyz";
    std::filesystem::create_directories(longdir);
    const std::string link = longdir + "/port";
    std::filesystem::create_symlink(pty.slave_path(), link);
    port_ref().hook_port = link;
    EXPECT_TRUE(port_ref().InitComm());
    EXPECT_EQ(port_ref().PortName(), link);
}

TEST_F(OutstaSerialPort, StopEndsAReadInProgressAtOnce) {
    open_fast(30, 5000);
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(50));
        port_ref().StopIO();
    });
    unsigned char buf[16];
    const auto t0 = steady_clock::now();
    EXPECT_EQ(input(buf, 16), 0);
    EXPECT_LT(ms_since(t0), 1000);
    stopper.join();
    EXPECT_EQ(input(buf, 16), 0);  // and later reads until the next start
    EXPECT_LT(ms_since(t0), 1000);
    EXPECT_TRUE(port_ref().InitComm());
    pty.write(hex("E5"));
    EXPECT_EQ(input(buf, 16), 1);
}
