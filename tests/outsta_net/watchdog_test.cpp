// The restarts of the network outstation: the watchdog's (slow: it pauses 3 s
// between stop and start), and the host's start of the started station.

#include "OutstaNetTestSupport.h"

using namespace outstanet_test;

namespace {

// Two single points; interrogation and reset of process served.
void points_and_resets(TestStation& s) {
    s.init_SP_create(2, 0x0001, 0x03FF, 1);
    s.init_SP_enable(true);
    for (unsigned char type : {100, 105}) s.set_Tag_enable(type, true);
}

// A reset process with qualifier 1 stops the timer thread; the watchdog then
// closes the link, pauses and starts the whole station again, hooks
// included. What a controlling station sends during the pause is dropped.
TEST_F(OutstaNetTest, ResetProcessWithQualifier1RestartsTheStationThroughTheWatchdog) {
    station->set_lifecycle_tick_ms(100);
    Start(points_and_resets);
    Open();
    station->slave_SP_SetData(0, 1, nullptr);
    EXPECT_EQ(peer.NextHex(), "01 01 03 01 01 00 01");

    peer.Send(asdu(105, 6, 0, {0x01}));
    EXPECT_EQ(peer.NextHex(), "69 01 07 01 00 00 01");
    EXPECT_TRUE(peer.client().closed_within(10000)) << "no restart";

    // Back during the pause: the link answers, the application does not.
    // The old listening socket may still be closing: try until STARTDT is
    // confirmed on the new one.
    ASSERT_TRUE(Reconnect());
    peer.Send(asdu(100, 6, 0, {0x14}));

    // The restarted station announces itself, and nothing answers the
    // interrogation sent before it started.
    EXPECT_EQ(peer.NextHex(8000), "46 01 04 01 00 00 00");
    EXPECT_TRUE(peer.NoAsduFor(1000));
    EXPECT_EQ(station->link_hook_calls.load(), 2);
    EXPECT_EQ(station->asdu_hook_calls.load(), 2);

    // The point tables are back at their defaults.
    peer.Send(asdu(100, 6, 0, {0x14}));
    EXPECT_EQ(peer.NextHex(), "64 01 07 01 00 00 14");
    EXPECT_EQ(peer.NextHex(), "01 82 14 01 01 00 00 00");
}

// Controlling stations that come, start data transfer and go again while
// the station restarts: each end of a connection meets an application that
// the restart is clearing and preparing, and leaves it alone (under
// ThreadSanitizer, a race with the restart fails this test). The restarted
// station then serves as ever. Rows: the watchdog's restart after a general
// reset (its pause and its start), and the host's start of the started
// station with a hook that takes a while.
struct RestartCase {
    const char* name;
    bool watchdog;
};
const RestartCase kRestarts[] = {{"WatchdogRestart", true}, {"StartedAgain", false}};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class RestartChurnTest : public OutstaNetTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartChurnTest, ConnectionsEndingDuringARestartLeaveTheRestartedApplicationAlone) {
    station->set_lifecycle_tick_ms(100);
    Start(points_and_resets);
    Open();
    if (GetParam().watchdog) {
        peer.Send(asdu(105, 6, 0, {0x01}));
        EXPECT_EQ(peer.NextHex(), "69 01 07 01 00 00 01");
    } else {
        station->asdu_hook_ms = 2000;
        StartMeanwhile();
    }
    ASSERT_TRUE(peer.client().closed_within(10000)) << "no restart";

    int visits = 0;
    while (station->asdu_hook_calls.load() < 2) {
        ASSERT_TRUE(Reconnect()) << "the station could not be reached during the restart";
        peer.close();
        ++visits;
    }
    EXPECT_GE(visits, 2);
    JoinStart();

    ASSERT_TRUE(Reconnect());
    EXPECT_EQ(peer.NextHex(), "46 01 04 01 00 00 00");
    peer.Send(asdu(100, 6, 0, {0x14}));
    EXPECT_EQ(peer.NextHex(), "64 01 07 01 00 00 14");
    EXPECT_EQ(peer.NextHex(), "01 82 14 01 01 00 00 00");
    EXPECT_EQ(peer.NextHex(), "64 01 0A 01 00 00 14");
}

INSTANTIATE_TEST_SUITE_P(Restarts, RestartChurnTest, ::testing::ValuesIn(kRestarts),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

}  // namespace
