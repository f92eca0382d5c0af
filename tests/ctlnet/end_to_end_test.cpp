// The network controlling station against the project's own outstation link,
// both libraries in this one process, on 127.0.0.1: data transfer, a station
// interrogation answered by a small application, a stream of ASDUs each way
// through both windows, and the stops.
#include <deque>
#include <mutex>
#include <type_traits>

#include "CtlnetTestSupport.h"
#include "net/CIEC104link.h"

using namespace ctlnettest;

namespace {

// Two classes named CIEC104link, one per library, told apart by their inline
// namespaces.
static_assert(!std::is_same_v<outsta_net::CIEC104link, ctlsta_net::CIEC104link>);

// An outstation application of the test's own: a station interrogation gets
// its confirmation, one single point and its termination; every other ASDU
// comes back with cause 7.
class Outstation : public outsta_net::CIEC104link {
public:
    Outstation() {
        SetBindAddress("127.0.0.1");
        SetServerPort(0);
        SetLinkTickMs(10);                      // a "second" of its checks is 100 ms
        SetLinkpara(30, 150, 150, 150, 12, 8);  // time-outs beyond the test
        Start_RemoteInterface();
        Start_LinkTimer();
    }
    ~Outstation() override {
        CloseLink();
        Stop_LinkTimer();
        Stop_RemoteInterface();
    }
    unsigned short WaitListening() {
        unsigned short p = 0;
        wait_for([&] { return (p = ListeningPort()) != 0; });
        SetServerPort(p);  // listening again after a close, on the same port
        return p;
    }
    using outsta_net::CIEC104link::Connected;
    using outsta_net::CIEC104link::DataTransferStarted;

    void OnApplayer(int n) override {
        std::lock_guard<std::mutex> lock(m_);
        for (int i = 0; i < n; ++i) {
            unsigned char buf[256];
            const int len = LinkToApplayer(buf, sizeof buf);
            if (len <= 0)
                continue;
            Bytes a(buf, buf + len);
            received_.push_back(a);
            if (a[0] == 100) {
                Bytes con = a, term = a;
                con[2] = 7;
                term[2] = 10;
                outbox_.push_back(con);
                outbox_.push_back(hex("01 01 14 00 01 00 01 00 00 01"));
                outbox_.push_back(term);
            } else {
                a[2] = 7;
                outbox_.push_back(a);
            }
        }
        while (!outbox_.empty() &&
               ApplayerToLink(outbox_.front().data(), static_cast<int>(outbox_.front().size())))
            outbox_.pop_front();
    }

    std::vector<Bytes> Received() {
        std::lock_guard<std::mutex> lock(m_);
        return received_;
    }

private:
    std::mutex m_;
    std::deque<Bytes> outbox_;
    std::vector<Bytes> received_;
};

class CtlnetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        port = outstation.WaitListening();
        ASSERT_NE(port, 0);
        station.Init_SockServerIP("127.0.0.1", port);
        station.Init_Linkpara(5, 15, 1, 20, 12, 8);
        station.master_start();
        ASSERT_TRUE(wait_for([&] { return station.GetSockConnectStatus() && outstation.Connected(); }));
        station.Send_ASDU_Ucommand(3);
        ASSERT_TRUE(wait_for([&] { return station.GetUstartStatus(); }));
        EXPECT_TRUE(outstation.DataTransferStarted());
    }
    void TearDown() override { station.master_close(); }

    Outstation outstation;
    TestStation station;
    unsigned short port = 0;
};

TEST_F(CtlnetEndToEnd, StationInterrogationIsConfirmedAnsweredAndTerminated) {
    Bytes gi = hex("64 01 06 00 01 00 00 00 00 14");
    station.Send_ASDU_Msg(gi.data(), static_cast<int>(gi.size()));
    ASSERT_TRUE(wait_for([&] { return station.Asdus().size() == 3; }));
    EXPECT_EQ(station.Asdus(),
              (std::vector<Bytes>{hex("64 01 07 00 01 00 00 00 00 14"), hex("01 01 14 00 01 00 01 00 00 01"),
                                  hex("64 01 0A 00 01 00 00 00 00 14")}));
    EXPECT_EQ(outstation.Received(), std::vector<Bytes>{gi});
}

TEST_F(CtlnetEndToEnd, AStreamOfAsdusPassesBothWindowsInOrder) {
    std::vector<Bytes> sent;
    for (int i = 0; i < 100; ++i) {
        Bytes a = hex("30 01 06 00 01 00 01 40 00 00 00 00");
        a[8] = static_cast<std::uint8_t>(i);
        sent.push_back(a);
        // The queue holds 128: none is refused, the window of 12 paces them.
        station.Send_ASDU_Msg(a.data(), static_cast<int>(a.size()));
    }
    ASSERT_TRUE(wait_for([&] { return station.Asdus().size() == sent.size(); }, 20000));
    EXPECT_EQ(outstation.Received(), sent);
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(station.Asdus()[i][2], 7) << i;
    EXPECT_FALSE(station.HasNote("refused"));
    EXPECT_FALSE(station.HasNote("closed"));
}

TEST_F(CtlnetEndToEnd, StopdtAndCloseReachTheOutstation) {
    station.Send_ASDU_Ucommand(2);
    ASSERT_TRUE(wait_for([&] { return !station.GetUstartStatus(); }));
    EXPECT_TRUE(wait_for([&] { return !outstation.DataTransferStarted(); }));
    station.Send_ASDU_Ucommand(1);
    EXPECT_TRUE(wait_for([&] { return !outstation.Connected(); }));
    EXPECT_FALSE(station.GetSockConnectStatus());
    // The outstation listens again within a second; asked, the station connects.
    ASSERT_EQ(outstation.WaitListening(), port);
    station.Send_ASDU_Ucommand(0);
    EXPECT_TRUE(wait_for([&] { return station.GetSockConnectStatus() && outstation.Connected(); }));
}

}  // namespace
