// A host whose start-up hook takes seconds. The station listens only once
// its first start has ended; when its host starts it again while it runs,
// and when its watchdog restarts it, a controlling station can connect and
// send while the hook runs. What it sends reaches no decoder then: once the
// start has ended the station announces itself, and each command is
// confirmed and carried out once.

#include <thread>

#include "OutstaNetTestSupport.h"

using namespace outstanet_test;

namespace {

constexpr int kHookMs = 3000;

struct SlowStartCase {
    const char* name;
    bool restart;  // the watchdog's restart is slow, else a start of the started station
};
const SlowStartCase kCases[] = {{"StartedAgain", false}, {"WatchdogRestart", true}};

void PrintTo(const SlowStartCase& c, std::ostream* os) {
    *os << c.name;
}

void station_with_reset(TestStation& s) {
    station_with_commands(s);
    s.set_Tag_enable(105, true);
}

class SlowStartTest : public OutstaNetTest, public ::testing::WithParamInterface<SlowStartCase> {
protected:
    void TearDown() override {
        if (starter_.joinable())
            starter_.join();
        OutstaNetTest::TearDown();
    }
    // Returns once the slow hook has begun, with the peer connected and
    // STARTDT act sent.
    void BeginSlowStart() {
        station->set_lifecycle_tick_ms(100);
        ASSERT_NO_FATAL_FAILURE(Start(station_with_reset));
        ASSERT_NO_FATAL_FAILURE(Open());
        station->asdu_hook_ms = kHookMs;
        if (!GetParam().restart) {
            starter_ = std::thread([this] { station->slave_start(); });
            ASSERT_TRUE(wait_for([&] { return station->in_asdu_hook.load(); }, 10000)) << "the hook never ran";
            // The start closed the link; the controlling station comes back
            // and sends at once, without waiting for STARTDT con.
            ASSERT_TRUE(peer.client().closed_within(5000));
            peer.Reset();
            ASSERT_EQ(station->WaitListening(), port);
            ASSERT_TRUE(peer.connect(port));
            peer.client().send_hex("68 04 07 00 00 00");
        } else {
            const Bytes reset = asdu(105, 6, 0, {0x01});
            peer.Send(reset);
            EXPECT_EQ(peer.NextHex(), to_hex(with_cause(reset, 7)));
            ASSERT_TRUE(peer.client().closed_within(10000)) << "no restart";
            // Back during the restart's pause.
            ASSERT_TRUE(Reconnect());
            ASSERT_TRUE(wait_for([&] { return station->in_asdu_hook.load(); }, 10000)) << "the hook never ran";
        }
    }

    std::thread starter_;
};

TEST_P(SlowStartTest, CommandsSentWhileTheHookRunsAreDecodedOnceTheStartHasEnded) {
    ASSERT_NO_FATAL_FAILURE(BeginSlowStart());
    const std::vector<Bytes> commands{asdu(48, 6, 0x6201, {0x10, 0x00, 0x00}),
                                      asdu(49, 6, 0x6281, {0x20, 0x00, 0x00}),
                                      asdu(51, 6, 0x6381, {0x01, 0x00, 0x00, 0x00})};
    peer.SendTogether(commands);
    EXPECT_TRUE(station->in_asdu_hook.load()) << "the start ended before the commands were sent";

    EXPECT_EQ(peer.NextHex(), "46 01 04 01 00 00 00");
    for (const Bytes& c : commands) EXPECT_EQ(peer.NextHex(), to_hex(with_cause(c, 7)));
    ASSERT_TRUE(wait_for([&] { return station->Calls().size() >= 3; }, 5000));
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_FALSE(station->in_asdu_hook.load());
    EXPECT_EQ(station->decoded_in_hook.load(), 0) << "a request decoded while the hook ran";
    std::vector<std::string> calls;
    for (const CommandCall& c : station->Calls()) calls.push_back(c.what + " " + std::to_string(c.point));
    EXPECT_EQ(calls, (std::vector<std::string>{"SE_NA operate 0", "SE_NB operate 0", "BO operate 0"}));
}

// The first start: nothing listens until it has ended.
TEST_F(OutstaNetTest, NothingListensWhileTheFirstStartsHookRuns) {
    station->setup = station_with_reset;
    station->asdu_hook_ms = 1000;
    std::thread starter([this] { station->slave_start(); });
    EXPECT_TRUE(wait_for([&] { return station->in_asdu_hook.load(); }, 10000)) << "the hook never ran";
    EXPECT_EQ(station->WaitListening(300), 0) << "listening while the hook runs";
    starter.join();
    port = station->WaitListening();
    ASSERT_NE(port, 0);
    ASSERT_NO_FATAL_FAILURE(Open());
    const Bytes command = asdu(48, 6, 0x6201, {0x10, 0x00, 0x00});
    peer.Send(command);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(command, 7)));
    EXPECT_EQ(station->decoded_in_hook.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Starts, SlowStartTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SlowStartCase>& info) { return info.param.name; });

}  // namespace
