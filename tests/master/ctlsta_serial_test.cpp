// The controlling station against an outstation scripted as octets over a
// pseudo-terminal pair: start-up, polling, retries, staged ASDUs, received
// ASDUs, settings and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "master/CCtlstaSerial.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using testsupport::hex;
using testsupport::to_hex;
using Bytes = std::vector<std::uint8_t>;

namespace {

class Station : public ctlsta_serial::CCtlstaSerial {
public:
    using CSerialPort::Baud;
    using CSerialPort::T1;
    using CSerialPort::T2;

    ~Station() override { master_close(); }

    void On_Recv_ASDU_Msg(unsigned char* asdu, int len) override {
        {
            std::lock_guard<std::mutex> lock(m_);
            asdus_.emplace_back(asdu, asdu + len);
        }
        if (asdu_hook)
            asdu_hook();
    }
    void On_RecvMsg(unsigned char* buf, int len) override {
        if (len == 0)
            ++silent_reads;
        if (recv_hook)
            recv_hook(buf, len);
    }
    std::vector<Bytes> asdus() {
        std::lock_guard<std::mutex> lock(m_);
        return asdus_;
    }

    std::atomic<int> silent_reads{0};
    std::function<void(unsigned char*, int)> recv_hook;  // set before master_start
    std::function<void()> asdu_hook;                     // set before master_start

private:
    std::mutex m_;
    std::vector<Bytes> asdus_;
};

class CtlstaSerialLink : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        testing::internal::CaptureStdout();
        capturing_ = true;
        station_ = std::make_unique<Station>();
    }
    void TearDown() override {
        station_.reset();
        console();
        TempDirTest::TearDown();
    }

    // The read total timeout t2 bounds each silent read; tests that answer
    // keep it long enough for a busy machine to reply in time.
    void start(int t2_ms = 3000) {
        write_file("SerialConfig.txt", pty_.slave_path() + " 9600 50 " + std::to_string(t2_ms));
        ASSERT_TRUE(station_->master_start());
    }
    void expect(const std::string& frame) {
        const Bytes want = hex(frame);
        EXPECT_EQ(to_hex(pty_.read(want.size(), 5000)), to_hex(want));
    }
    void reply(const std::string& frame) { pty_.write(hex(frame)); }
    void bring_up() {
        expect("10 49 01 4A 16");
        reply("10 0B 01 0C 16");
        expect("10 40 01 41 16");
        reply("E5");
    }
    // Stops the station and returns what it printed on standard output.
    std::string console() {
        station_.reset();
        if (capturing_) {
            capturing_ = false;
            console_ = testing::internal::GetCapturedStdout();
        }
        return console_;
    }

    testsupport::Pty pty_;
    std::unique_ptr<Station> station_;

private:
    bool capturing_ = false;
    std::string console_;
};

// Waits for a condition that another thread makes true, with a bound.
template <class Pred>
bool wait_until(Pred pred, int limit_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// An ASDU of a station interrogation: type 100, one object, cause 6, common
// address 1, object address 0, qualifier 20.
Bytes interrogation(std::uint8_t common_address = 1) {
    return {100, 1, 6, common_address, 0, 0, 20};
}

}  // namespace

TEST_F(CtlstaSerialLink, StartsWithStatusAndResetThenPollsWithTogglingFcb) {
    start();
    expect("10 49 01 4A 16");
    EXPECT_FALSE(station_->Get_slave_running_status());
    reply("10 0B 01 0C 16");
    expect("10 40 01 41 16");
    EXPECT_TRUE(station_->Get_slave_running_status());
    reply("E5");
    expect("10 7B 01 7C 16");
    reply("E5");
    expect("10 5B 01 5C 16");
    reply("10 29 01 2A 16");  // NACK no data, with access demand
    expect("10 7A 01 7B 16");
    reply("E5");  // clears the access demand
    expect("10 5B 01 5C 16");
    EXPECT_EQ(console().rfind("slave !no data!no data!no data!", 0), 0u) << console();
}

TEST_F(CtlstaSerialLink, UserDataIsDeliveredOnceAndSilenceRepeatsTheSameRequest) {
    start(800);
    bring_up();
    expect("10 7B 01 7C 16");
    expect("10 7B 01 7C 16");  // no reply: the same request, same FCB
    EXPECT_GE(station_->silent_reads.load(), 1);
    // Garbage before the frame is skipped.
    reply("00 FF 68 09 09 68 08 01 64 01 07 01 00 00 14 8A 16");
    expect("10 5B 01 5C 16");
    reply("E5");
    expect("10 7B 01 7C 16");
    const auto asdus = station_->asdus();
    ASSERT_EQ(asdus.size(), 1u);
    EXPECT_EQ(to_hex(asdus[0]), "64 01 07 01 00 00 14");
}

TEST_F(CtlstaSerialLink, SilentOutstationGetsTheRequestFourTimesThenNoResponse) {
    start(800);
    bring_up();
    for (int i = 0; i < 4; ++i) expect("10 7B 01 7C 16");
    expect("10 49 01 4A 16");  // back to the status request
    EXPECT_FALSE(station_->Get_slave_running_status());
    EXPECT_GE(station_->silent_reads.load(), 4);
    EXPECT_NE(console().find("slave !slave no response!"), std::string::npos) << console();
}

TEST_F(CtlstaSerialLink, TheHostsRetryLimitBoundsTheRepetitions) {
    station_->Init_Reqtimes(1, 255);
    start(800);
    bring_up();
    for (int i = 0; i < 2; ++i) expect("10 7B 01 7C 16");
    expect("10 49 01 4A 16");
    EXPECT_NE(console().find("slave !slave no response!"), std::string::npos) << console();
}

TEST_F(CtlstaSerialLink, BadRepliesPastTheLimitEndInNoCorrectResponse) {
    start();
    bring_up();
    for (int i = 0; i < 4; ++i) {
        expect("10 7B 01 7C 16");
        reply(i % 2 ? "10 08 01 00 16" : "10 08 02 0A 16");  // bad checksum; another station
    }
    expect("10 49 01 4A 16");
    EXPECT_FALSE(station_->Get_slave_running_status());
    EXPECT_NE(console().find("slave no correct response!"), std::string::npos) << console();
}

TEST_F(CtlstaSerialLink, SilentOutstationAtStartGetsStatusRequestsWithoutEnd) {
    start(150);
    for (int i = 0; i < 3; ++i) expect("10 49 01 4A 16");
    EXPECT_FALSE(station_->Get_slave_running_status());
    EXPECT_EQ(console().rfind("error status!error status!", 0), 0u) << console();
}

TEST_F(CtlstaSerialLink, StagedAsduGoesOutOnceAsSendConfirm) {
    start();
    bring_up();
    expect("10 7B 01 7C 16");
    Bytes asdu = interrogation();
    EXPECT_TRUE(station_->Send_ASDU_Msg(asdu.data(), int(asdu.size())));
    // Still staged: the link builds it only after the poll's reply.
    EXPECT_FALSE(station_->Send_ASDU_Msg(asdu.data(), int(asdu.size())));
    reply("E5");
    expect("68 09 09 68 53 01 64 01 06 01 00 00 14 D4 16");
    reply("E5");
    expect("10 7B 01 7C 16");
    reply("E5");
    expect("10 5B 01 5C 16");
}

TEST_F(CtlstaSerialLink, RefusedSendConfirmIsNotSentAgain) {
    start();
    bring_up();
    expect("10 7B 01 7C 16");
    Bytes asdu = interrogation();
    ASSERT_TRUE(station_->Send_ASDU_Msg(asdu.data(), int(asdu.size())));
    reply("E5");
    expect("68 09 09 68 53 01 64 01 06 01 00 00 14 D4 16");
    reply("10 01 01 02 16");  // NACK: message not accepted
    expect("10 7B 01 7C 16");
    EXPECT_NE(console().find("data refuse to receive!"), std::string::npos) << console();
}

TEST_F(CtlstaSerialLink, UnansweredSendConfirmIsRepeatedThenDropped) {
    start(800);
    bring_up();
    expect("10 7B 01 7C 16");
    Bytes asdu = interrogation();
    ASSERT_TRUE(station_->Send_ASDU_Msg(asdu.data(), int(asdu.size())));
    reply("E5");
    for (int i = 0; i < 4; ++i) expect("68 09 09 68 53 01 64 01 06 01 00 00 14 D4 16");
    bring_up();
    expect("10 7B 01 7C 16");  // a poll, not the ASDU again
    EXPECT_NE(console().find("slave no response!"), std::string::npos) << console();
}

TEST_F(CtlstaSerialLink, BroadcastCommonAddressGoesOutAsSendNoReply) {
    start(800);
    bring_up();
    expect("10 7B 01 7C 16");
    Bytes asdu = interrogation(255);
    ASSERT_TRUE(station_->Send_ASDU_Msg(asdu.data(), int(asdu.size())));
    reply("E5");
    // FCV 0, FCB unchanged, broadcast address, nothing evaluated after it.
    expect("68 09 09 68 64 FF 64 01 06 FF 00 00 14 E1 16");
    expect("10 5B 01 5C 16");
}

TEST_F(CtlstaSerialLink, SendAsduAcceptsOnlyWhatOneFrameCarries) {
    Bytes big(249, 0x01);
    EXPECT_FALSE(station_->Send_ASDU_Msg(big.data(), 7));  // not running
    start(200);
    struct Case {
        unsigned char* asdu;
        int len;
        bool ok;
    };
    const Case cases[] = {
        {nullptr, 7, false},      {big.data(), -1, false}, {big.data(), 0, false}, {big.data(), 3, false},
        {big.data(), 249, false}, {big.data(), 248, true}, {big.data(), 4, false},  // the 248 is still staged
    };
    for (const Case& c : cases) EXPECT_EQ(station_->Send_ASDU_Msg(c.asdu, c.len), c.ok) << "len " << c.len;

    station_->master_close();
    station_->Init_LinkAddr_size(2);
    ASSERT_TRUE(station_->master_start());
    EXPECT_FALSE(station_->Send_ASDU_Msg(big.data(), 248));
    EXPECT_TRUE(station_->Send_ASDU_Msg(big.data(), 247));
}

TEST_F(CtlstaSerialLink, UnbalinkConfigInSta00OverridesTheHostAddress) {
    struct Case {
        const char* file;  // nullptr: no sta00 folder at all
        const char* status_request;
    };
    const Case cases[] = {
        {nullptr, "10 49 05 4E 16"},
        {"2 258", "10 49 02 01 4C 16"},
        {"3 7", "10 49 07 50 16"},  // no such address size: the size stays 1
        {"x 9", "10 49 05 4E 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status_request);
        std::filesystem::remove_all("sta00");
        if (c.file)
            write_file("sta00/UnbalinkConfig.txt", c.file);
        station_->Init_LinkAddr(5);
        start(200);
        expect(c.status_request);
        station_->master_close();
        EXPECT_EQ(std::filesystem::exists("sta00"), c.file != nullptr);
    }
}

TEST_F(CtlstaSerialLink, ReadTimeoutsFollowBaudRateAndFrameSize) {
    // The frame size only lengthens the total timeout: before any
    // Init_SerialComm the inter-character timeout keeps the port's default.
    station_->Init_Reqtimes(3, 255);
    EXPECT_EQ(station_->T1(), 50);
    EXPECT_EQ(station_->T2(), 555);
    struct Case {
        int baud;
        int frame_size;
        int t1, t2;
    };
    const Case cases[] = {
        {9600, 255, 100, 555},   {2400, 255, 200, 1830}, {19200, 255, 100, 300},
        {1200, 255, 300, 3615},  {0, 255, 300, 3615},  // keeps 1200
        {-9600, 100, 300, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        station_->Init_SerialComm("COM1", c.baud);
        station_->Init_Reqtimes(3, c.frame_size);
        EXPECT_EQ(station_->Baud(), c.baud > 0 ? c.baud : 1200);
        EXPECT_EQ(station_->T1(), c.t1);
        EXPECT_EQ(station_->T2(), c.t2);
    }
}

TEST_F(CtlstaSerialLink, FailedStartRunsNothingAndStopsAreHarmless) {
    station_->master_close();  // before any start
    station_->Init_SerialComm("/dev/no-such-tty", 9600);
    EXPECT_FALSE(station_->master_start());
    Bytes asdu = interrogation();
    EXPECT_FALSE(station_->Send_ASDU_Msg(asdu.data(), int(asdu.size())));
    EXPECT_FALSE(station_->Get_slave_running_status());
    station_->master_close();
    EXPECT_EQ(console(), "");
}

TEST_F(CtlstaSerialLink, StopEndsAnExchangeInProgressPromptlyAndStartsAgain) {
    start(20000);
    expect("10 49 01 4A 16");  // the scan thread now waits for the reply
    const auto t0 = std::chrono::steady_clock::now();
    station_->master_close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    ASSERT_TRUE(station_->master_start());
    expect("10 49 01 4A 16");
    reply("10 0B 01 0C 16");
    expect("10 40 01 41 16");
}

// The scan thread's callback stops the station while a user-data reply sits
// in the read: the link neither decodes it nor calls the host, and the stop
// returns without waiting for the thread it was called on.
TEST_F(CtlstaSerialLink, StopDuringAReplyNeitherDecodesItNorCallsTheHost) {
    std::atomic<bool> stopped{false};
    station_->recv_hook = [&](unsigned char* buf, int len) {
        if (len == 0 || buf[0] != 0x68)
            return;
        station_->master_close();
        stopped = true;
    };
    start();
    bring_up();
    expect("10 7B 01 7C 16");
    reply("68 09 09 68 08 01 64 01 07 01 00 00 14 8A 16");
    ASSERT_TRUE(wait_until([&] { return stopped.load(); }));
    EXPECT_FALSE(station_->Get_slave_running_status());
    station_.reset();  // joins the scan thread that called the stop
    EXPECT_EQ(to_hex(pty_.read_until_quiet(100, 1000)), "");
}

// On_Recv_ASDU_Msg stops the station on the link thread, where the link's
// own thread cannot be joined: the stop returns, the link thread ends after
// the callback, and a new start or the destructor joins it.
TEST_F(CtlstaSerialLink, StopFromTheAsduCallbackReturnsAndTheStationStartsAgain) {
    std::atomic<int> stops{0};
    std::atomic<bool> restart_refused{false};
    station_->asdu_hook = [&] {
        if (stops.load() > 0)
            return;
        station_->master_close();
        // A start from the callback would wait for its own thread.
        restart_refused = !station_->master_start();
        stops = 1;
    };
    start();
    bring_up();
    expect("10 7B 01 7C 16");
    reply("68 09 09 68 08 01 64 01 07 01 00 00 14 8A 16");
    ASSERT_TRUE(wait_until([&] { return stops.load() == 1; }));
    EXPECT_TRUE(restart_refused.load());
    EXPECT_FALSE(station_->Get_slave_running_status());
    Bytes asdu = interrogation();
    EXPECT_FALSE(station_->Send_ASDU_Msg(asdu.data(), int(asdu.size())));
    EXPECT_EQ(to_hex(pty_.read_until_quiet(300, 1000)), "");  // no further poll

    ASSERT_TRUE(station_->master_start());
    bring_up();
    expect("10 7B 01 7C 16");
    reply("68 09 09 68 08 01 64 01 07 01 00 00 14 8A 16");
    expect("10 5B 01 5C 16");
    EXPECT_EQ(station_->asdus().size(), 2u);

    // Stopped from its callback, then deleted without another master_close.
    stops = 0;
    reply("68 09 09 68 08 01 64 01 07 01 00 00 14 8A 16");
    ASSERT_TRUE(wait_until([&] { return stops.load() == 1; }));
    station_.reset();
}

namespace {

// An outstation that answers every poll with user data, on a thread of its
// own, until told to stop.
class BusyOutstation {
public:
    explicit BusyOutstation(testsupport::Pty& pty) : pty_(pty) {
        thread_ = std::thread([this] { run(); });
    }
    ~BusyOutstation() {
        run_ = false;
        thread_.join();
    }
    int answered() const { return answered_.load(); }

private:
    void run() {
        while (run_) {
            const Bytes got = pty_.read(5, 50);
            if (got.size() != 5)
                continue;
            if (got[1] == 0x49)
                pty_.write(hex("10 0B 01 0C 16"));
            else if (got[1] == 0x40)
                pty_.write(hex("E5"));
            else {
                pty_.write(hex("68 09 09 68 08 01 64 01 07 01 00 00 14 8A 16"));
                ++answered_;
            }
        }
    }
    testsupport::Pty& pty_;
    std::atomic<bool> run_{true};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace

// A host deletes a station that is polling and delivering, without
// master_close: the station stops in its own destructor, while its
// OnApplayer still is the one the link thread calls.
TEST_F(CtlstaSerialLink, DeletingARunningStationStopsItFirst) {
    write_file("SerialConfig.txt", pty_.slave_path() + " 9600 50 3000");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto station = std::make_unique<ctlsta_serial::CCtlstaSerial>();
        ASSERT_TRUE(station->master_start());
        BusyOutstation outstation(pty_);
        ASSERT_TRUE(wait_until([&] { return outstation.answered() >= 3 * (round + 1); }));
        station.reset();
    }
}

// A line with local echo, or an outstation that answers every poll with a
// frame the poll does not expect, is a failed exchange after the retry
// limit: the station goes back to the status request and no longer reports
// the outstation running.
TEST_F(CtlstaSerialLink, EchoedOrUnexpectedAnswersToPollsEndInAFailure) {
    struct Case {
        const char* name;
        const char* answer;  // nullptr: the poll itself, heard back
    };
    const Case cases[] = {
        {"echoing line", nullptr},
        {"request frame", "10 4B 01 4C 16"},
        {"status of link", "10 0B 01 0C 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        bring_up();
        for (int i = 0; i < 4; ++i) {
            const Bytes poll = pty_.read(5, 5000);
            EXPECT_EQ(to_hex(poll), "10 7B 01 7C 16");
            pty_.write(c.answer ? hex(c.answer) : poll);
        }
        expect("10 49 01 4A 16");
        EXPECT_FALSE(station_->Get_slave_running_status());
        station_->master_close();
    }
    EXPECT_NE(console().find("slave no correct response!"), std::string::npos) << console();
}
