// t1, t2 and t3 on the one-second check (a tenth of a second here).
#include <limits>

#include "NetTestSupport.h"
#include "support/ThreadSwitches.h"

using namespace nettest;

namespace {

const Bytes kAsdu = hex("01 01 03 00 01 00 01 00 00 01");

// Each time-out from a fresh tick count and from one a few ticks below the
// largest an int holds, where a count of 100 ms ticks stands after 6.8 years
// and counting on by adding would overflow.
class LinkTimeoutTest : public NetLinkTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        NetLinkTest::SetUp();
        link->SetLinkTickCount(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(TickCounts, LinkTimeoutTest,
                         ::testing::Values(0, std::numeric_limits<int>::max() - 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == 0 ? std::string("FromZero") : std::string("JustBelowTheIntWrap");
                         });

TEST_P(LinkTimeoutTest, OwedAcknowledgementLeavesAfterT2) {
    link->SetLinkpara(30, 15, 2, 100, 12, 8);
    Client c;
    Connect(c);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        c.send(i_frame(i, 0, kAsdu));
    EXPECT_EQ(to_hex(c.read(6, 5000)), to_hex(s_frame(3)));
    // Not at once: the first check at which the age exceeds t2 (third check).
    EXPECT_GE(ms_since(start), 2 * kSecond);
}

TEST_P(LinkTimeoutTest, UnacknowledgedIFrameClosesTheLinkAfterT1) {
    link->SetLinkpara(30, 2, 100, 100, 12, 8);
    Client c;
    Connect(c);
    StartDt(c);
    const auto start = std::chrono::steady_clock::now();
    link->Queue(kAsdu);
    EXPECT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(0, 0, kAsdu)));
    EXPECT_TRUE(c.closed_within(5000));
    EXPECT_GE(ms_since(start), 2 * kSecond);
    EXPECT_TRUE(link->HasNote("I frame[1] 没有被确认,超时关闭连接!"));
    EXPECT_FALSE(link->Connected());
    EXPECT_FALSE(link->DataTransferStarted());
}

TEST_P(LinkTimeoutTest, IdleLinkSendsTestActAfterT3AndClosesWithoutTestCon) {
    link->SetLinkpara(30, 2, 100, 3, 12, 8);
    Client c;
    // Timed from before the accept, which starts the idle count: the test
    // sees the accept only some polls later.
    const auto start = std::chrono::steady_clock::now();
    Connect(c);
    EXPECT_EQ(to_hex(c.read(6, 5000)), "68 04 43 00 00 00");
    EXPECT_GE(ms_since(start), 3 * kSecond);
    EXPECT_TRUE(c.closed_within(5000));
    EXPECT_TRUE(link->HasNote("主站发出U_Test 超时关闭连接!"));
}

TEST_F(NetLinkTest, AnsweredTestActKeepsTheLinkOpen) {
    // t1 well above t3, so a client that lags under load still answers in time.
    link->SetLinkpara(30, 10, 100, 2, 12, 8);
    Client c;
    Connect(c);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(to_hex(c.read(6, 5000)), "68 04 43 00 00 00");
        c.send_hex("68 04 83 00 00 00");
    }
    EXPECT_TRUE(link->Connected());
    EXPECT_FALSE(link->HasNote("主站发出U_Test 超时关闭连接!"));
}

// The timer thread sleeps through the ticks that have nothing to do: without
// a connection it waits once per application step (every third tick), with
// one also for the one-second check (every tenth), where it used to wait
// after every tick.
TEST_F(NetLinkTest, TimerSleepsThroughTicksWithoutWork) {
    ASSERT_TRUE(wait_for([&] { return link->timer_tid != 0; }, 5000));
    const int tid = link->timer_tid;
    // Its waits per step over twenty steps, without and with a connection.
    const auto waits_per_step = [&] {
        const long waits = testsupport::thread_waits(tid);
        const int steps = link->steps;
        EXPECT_TRUE(wait_for([&] { return link->steps >= steps + 20; }, 10000));
        return static_cast<double>(testsupport::thread_waits(tid) - waits) / (link->steps - steps);
    };
    EXPECT_LT(waits_per_step(), 1.5);
    Client c;
    Connect(c);
    EXPECT_LT(waits_per_step(), 1.8);  // 12 waits per 10 steps
}

}  // namespace
