// A host whose start-up hook takes seconds. The station listens only once
// its first start has ended; when its host starts it again while it runs,
// and when its watchdog restarts it, a controlling station can connect and
// send while the hook runs. The link answers it as at any time, and the
// hook holds nothing that the host's other threads need to call the
// station. What it sends reaches no decoder then: once the start has ended
// the station announces itself, and each request is answered once.

#include <chrono>

#include "OutstaNetTestSupport.h"

using namespace outstanet_test;

namespace {

constexpr int kHookMs = 5000;
// The test's link: a second of its checks is 10 ticks, and t2 is 5 of them.
constexpr int kCheckMs = 10 * TestStation::kTickMs;
constexpr int kT2Ms = 5 * kCheckMs;

struct SlowStartCase {
    const char* name;
    bool restart;  // the watchdog's restart is slow, else a start of the started station
};
const SlowStartCase kCases[] = {{"StartedAgain", false}, {"WatchdogRestart", true}};

void PrintTo(const SlowStartCase& c, std::ostream* os) {
    *os << c.name;
}

// The hook sets the header, the points and the served types, all of which
// the link's threads must leave alone until the start has ended.
void station_with_reset(TestStation& s) {
    s.Init_CauseOfTransfer_Size(1);
    s.Init_InfoBodyAddr_Size(2);
    s.Init_ASDU_Common_addr_size(1);
    s.Init_ASDU_Common_addr(1);
    station_with_commands(s);
    for (unsigned char type : {100, 105}) s.set_Tag_enable(type, true);
}

class SlowStartTest : public OutstaNetTest, public ::testing::WithParamInterface<SlowStartCase> {
protected:
    // Returns once the slow hook has begun, with the peer connected and
    // STARTDT act sent.
    void BeginSlowStart() {
        station->set_lifecycle_tick_ms(100);
        station->t1 = 10;
        station->t2 = 5;
        station->t3 = 20;
        ASSERT_NO_FATAL_FAILURE(Start(station_with_reset));
        ASSERT_NO_FATAL_FAILURE(Open());
        station->asdu_hook_ms = kHookMs;
        station->hooks_ask_another_thread = true;
        if (!GetParam().restart) {
            StartMeanwhile();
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
};

// One U-frame act and its con, read within 1 s; I-frames met meanwhile fail.
void expect_u_con(Peer& peer, const char* act, const char* con) {
    peer.client().send_hex(act);
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        const long left = 1000 - nettest::ms_since(begin);
        const Bytes apdu = left > 0 ? peer.client().read_apdu(left) : Bytes{};
        ASSERT_GE(apdu.size(), 6u) << "no " << con << " within 1 s";
        ASSERT_NE(apdu[2] & 0x01, 0) << "an I-frame while the hook runs";
        if (to_hex(apdu) == con)
            return;
    }
}

TEST_P(SlowStartTest, TheLinkAnswersWhileTheHookRunsAndTheRequestsAreDecodedOnceTheStartHasEnded) {
    ASSERT_NO_FATAL_FAILURE(BeginSlowStart());
    ASSERT_NO_FATAL_FAILURE(expect_u_con(peer, "68 04 43 00 00 00", "68 04 83 00 00 00"));
    ASSERT_NO_FATAL_FAILURE(expect_u_con(peer, "68 04 13 00 00 00", "68 04 23 00 00 00"));
    ASSERT_NO_FATAL_FAILURE(expect_u_con(peer, "68 04 07 00 00 00", "68 04 0B 00 00 00"));

    const Bytes read = asdu(102, 5, 0x0002);
    const Bytes interrogation = asdu(100, 6, 0, {0x14});
    const Bytes set_point = asdu(48, 6, 0x6201, {0x10, 0x00, 0x00});
    peer.SendTogether({read, interrogation, set_point});
    // Not taken before the start has ended, yet acknowledged within t2 (a
    // second here), give or take the link's checks.
    EXPECT_TRUE(peer.NoAsduFor(kT2Ms + 3 * kCheckMs));
    EXPECT_EQ(peer.last_nr, peer.vs) << "I-frames left unacknowledged past t2";
    EXPECT_TRUE(station->in_asdu_hook.load()) << "the start ended before the link was tried";

    EXPECT_EQ(peer.NextHex(kHookMs + 5000), "46 01 04 01 00 00 00");
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(set_point, 7)));
    EXPECT_EQ(peer.NextHex(), to_hex(asdu(1, 5, 0x0002, {0x00})));
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(interrogation, 7)));
    EXPECT_EQ(peer.NextHex(), "01 83 14 01 01 00 00 00 00");
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(interrogation, 10)));
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_EQ(station->decoded_in_hook.load(), 0) << "a request decoded while the hook ran";
    std::vector<std::string> calls;
    for (const CommandCall& c : station->Calls()) calls.push_back(c.what + " " + std::to_string(c.point));
    EXPECT_EQ(calls, (std::vector<std::string>{"SE_NA operate 0"}));
}

// Another thread of the host calls the station while a hook waits for it.
TEST_P(SlowStartTest, AHookThatWaitsForAnotherThreadCallingTheStationReturns) {
    ASSERT_NO_FATAL_FAILURE(BeginSlowStart());
    ASSERT_TRUE(wait_for([&] { return !station->in_asdu_hook.load(); }, kHookMs + 5000));
    EXPECT_EQ(station->stuck_in_hook.load(), 0) << "a call of the station waited for a hook";
    EXPECT_EQ(station->answered_in_hook.load(), 2) << "each hook asks once";
}

// The first start: nothing listens until it has ended.
TEST_F(OutstaNetTest, NothingListensWhileTheFirstStartsHookRuns) {
    station->setup = station_with_reset;
    station->asdu_hook_ms = 1000;
    StartMeanwhile();
    EXPECT_TRUE(wait_for([&] { return station->in_asdu_hook.load(); }, 10000)) << "the hook never ran";
    EXPECT_EQ(station->WaitListening(300), 0) << "listening while the hook runs";
    JoinStart();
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
