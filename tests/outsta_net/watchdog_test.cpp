// The watchdog's restart of the network outstation (slow: the restart
// pauses 3 s between stop and start).

#include "OutstaNetTestSupport.h"

using namespace outstanet_test;

namespace {

// A reset process with qualifier 1 stops the timer thread; the watchdog then
// closes the link, pauses and starts the whole station again, hooks
// included. What a controlling station sends during the pause is dropped.
TEST_F(OutstaNetTest, ResetProcessWithQualifier1RestartsTheStationThroughTheWatchdog) {
    station->set_lifecycle_tick_ms(100);
    Start([](TestStation& s) {
        s.init_SP_create(2, 0x0001, 0x03FF, 1);
        s.init_SP_enable(true);
        for (unsigned char type : {100, 105}) s.set_Tag_enable(type, true);
    });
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

}  // namespace
