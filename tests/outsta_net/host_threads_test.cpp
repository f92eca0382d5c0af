// A host whose own threads keep writing values, qualities, deadbands,
// counters and protection events while the station runs, restarts at the
// host's slave_start and restarts through the watchdog. Under
// ThreadSanitizer a member racing a start's reset of the tables or the
// hook's set-up fails this test. A protection event goes out only under the
// address its point has in the host's set-up, never under the built-in range
// a restart puts back until the hook has run.

#include <chrono>

#include "OutstaNetTestSupport.h"
#include "outsta_serial_e2e/AsduView.h"
#include "support/HostMembers.h"

using namespace outstanet_test;

namespace {

constexpr int kPoints = 4;
// The host's protection ranges, none of them the built-in one (0x1001,
// 0x1201, 0x1301); type 18 with CP56Time2a (39).
struct HostRange {
    std::uint8_t type;
    std::uint32_t first;
};
constexpr HostRange kRanges[] = {{17, 0x0801}, {39, 0x0901}, {19, 0x0A01}};
constexpr std::uint32_t kEventsPerType = 8;  // the indexes the host threads use

void every_family(TestStation& s) {
    s.init_SP_create(kPoints, 0x0001, 0x00FF, 1);
    s.init_DP_create(kPoints, 0x0101, 0x01FF, 1);
    s.init_ST_create(kPoints, 0x0201, 0x02FF, 1);
    s.init_BO_create(kPoints, 0x0301, 0x03FF, 1);
    s.init_PS_create(kPoints, 0x0401, 0x04FF);
    s.init_ME_NA_create(kPoints, 0x4001, 0x40FF, 1);
    s.init_ME_NB_create(kPoints, 0x4101, 0x41FF, 1);
    s.init_ME_NC_create(kPoints, 0x4201, 0x42FF, 1);
    s.init_ME_ND_create(kPoints, 0x4301, 0x43FF);
    s.init_IT_NA_create(kPoints, 0x6401, 0x64FF, 1);
    s.init_P_ME_NA_create(kPoints, 0x5001, 0x50FF);
    s.init_P_ME_NB_create(kPoints, 0x5101, 0x51FF);
    s.init_P_ME_NC_create(kPoints, 0x5201, 0x52FF);
    s.init_EP_TA_create(0x0801, 0x08FF, 0);
    s.init_EP_TB_create(0x0901, 0x09FF, 1);
    s.init_EP_TC_create(0x0A01, 0x0AFF, 0);
    s.init_SP_enable(true);
    s.init_DP_enable(true);
    s.init_ST_enable(true);
    s.init_BO_enable(true);
    s.init_PS_enable(true);
    s.init_ME_NA_enable(true);
    s.init_ME_NB_enable(true);
    s.init_ME_NC_enable(true);
    s.init_ME_ND_enable(true);
    s.init_IT_NA_enable(true);
    for (unsigned char type : {17, 18, 19, 100, 101, 105}) s.set_Tag_enable(type, true);
}

class HostThreadsTest : public OutstaNetTest {
protected:
    // Reads what the station sends for ms, or until the connection closes,
    // and counts the protection events; each must lie in the host's range
    // of its type.
    void ReadFor(long ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return;
            const Bytes a = peer.NextAsdu(static_cast<long>(left.count()));
            if (a.empty())
                return;
            if (!testsupport::protection_event_type(a[0]))
                continue;
            for (const e2e::InfoObject& o : e2e::parse(a).objects) {
                ++events_;
                if (!in_host_range(a[0], o.ioa) && misplaced_++ == 0)
                    first_misplaced_ = to_hex(a);
            }
        }
    }
    // Protection events seen since the last call; fails on any outside the
    // host's ranges.
    long TakeEvents() {
        EXPECT_EQ(misplaced_, 0) << "of " << events_ << " protection events; the first in "
                                 << first_misplaced_;
        misplaced_ = 0;
        return std::exchange(events_, 0);
    }

private:
    static bool in_host_range(std::uint8_t type, std::uint32_t address) {
        for (const HostRange& r : kRanges)
            if (type == r.type)
                return address >= r.first && address < r.first + kEventsPerType;
        return false;
    }

    long events_ = 0;
    long misplaced_ = 0;
    std::string first_misplaced_;
};

TEST_F(HostThreadsTest, MembersCalledThroughRestartsRaceNothingAndProtectionEventsKeepTheHostsAddresses) {
    station->set_lifecycle_tick_ms(100);
    Start(every_family);
    Open();
    testsupport::HostThreads<TestStation> host(*station, 2, kPoints);
    ReadFor(1000);
    EXPECT_GT(TakeEvents(), 0);

    // The host starts the started station; its hook takes a while, and the
    // host's threads write all along.
    station->asdu_hook_ms = 500;
    StartMeanwhile();
    ASSERT_TRUE(peer.client().closed_within(10000)) << "the start kept the connection";
    JoinStart();
    ASSERT_TRUE(Reconnect());
    ReadFor(1500);
    EXPECT_GT(TakeEvents(), 0) << "after the host's start";

    // A general reset: the watchdog stops the station, pauses and starts it
    // again, the slow hook included.
    peer.Send(asdu(105, 6, 0, {0x01}));
    ReadFor(10000);
    ASSERT_TRUE(wait_for([&] { return station->asdu_hook_calls.load() == 3; }, 10000)) << "no restart";
    ASSERT_TRUE(wait_for([&] { return !station->in_asdu_hook.load(); }, 5000));
    ASSERT_TRUE(Reconnect());
    ReadFor(1500);
    EXPECT_GT(TakeEvents(), 0) << "after the watchdog's restart";
    EXPECT_GT(host.rounds(), 100);
}

}  // namespace
