// A host whose own threads keep writing values, qualities, deadbands,
// counters and protection events while the station runs, restarts at the
// host's slave_start and restarts through the watchdog. Under
// ThreadSanitizer a member racing a start's reset of the tables or the
// hook's set-up fails this test. A protection event goes out only under the
// address its point has in the host's set-up, never under the built-in range
// a restart puts back until the hook has run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "outsta_serial_e2e/Fixture.h"
#include "support/HostMembers.h"

namespace e2e {
namespace {

constexpr int kPoints = 4;
constexpr std::uint32_t kEventsPerType = 8;  // the indexes the host threads use
constexpr int kHookMs = 500;

class WritingHost : public SerialOutstation {
protected:
    void TearDown() override {
        if (starter_.joinable())
            starter_.join();
        SerialOutstation::TearDown();
    }

    // Polls class 1 until protection events of each type have come (CP56Time2a:
    // types 38 to 40), within the bound; each must lie in the host's range of
    // its type. The oldest events of each queue go first.
    void poll_each_protection_type(int limit_ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        bool seen[3] = {};
        long events = 0, misplaced = 0;
        std::string first_misplaced;
        while (!(seen[0] && seen[1] && seen[2])) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "not every type of protection event came";
            const LinkReply r = primary_.poll(1);
            ASSERT_TRUE(r.ok) << "no answer to a class 1 poll";
            if (r.asdu.empty() || !testsupport::protection_event_type(r.asdu[0]))
                continue;
            for (const InfoObject& o : parse(r.asdu).objects) {
                if (r.asdu[0] >= 38)
                    seen[r.asdu[0] - 38] = true;
                ++events;
                if (!in_host_range(r.asdu[0], o.ioa) && misplaced++ == 0)
                    first_misplaced = to_hex(r.asdu);
            }
        }
        EXPECT_EQ(misplaced, 0) << "of " << events << " protection events; the first in " << first_misplaced;
    }
    // After a restart: the new link session reset, the station announces
    // itself.
    void reset_and_settle() {
        ASSERT_TRUE(eventually([&] { return primary_.reset_link().ok; }, 10000));
        const std::vector<Bytes> got = answers_until(is(70, 4), 100);
        ASSERT_FALSE(got.empty());
    }

    std::thread starter_;

private:
    static bool in_host_range(std::uint8_t type, std::uint32_t address) {
        const std::uint32_t first = type == 38   ? ioa::EP_TA
                                    : type == 39 ? ioa::EP_TB
                                    : type == 40 ? ioa::EP_TC
                                                 : 0;
        return first != 0 && address >= first && address < first + kEventsPerType;
    }
};

TEST_F(WritingHost, MembersCalledThroughRestartsRaceNothingAndProtectionEventsKeepTheHostsAddresses) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle({.points = kPoints, .tick_ms = 100}));
    testsupport::HostThreads<OutstaHost> host(*host_, 2, kPoints);
    ASSERT_NO_FATAL_FAILURE(poll_each_protection_type());

    // The host starts the started station; its hook takes a while, and the
    // host's threads write all along.
    host_->asdu_hook_ms = kHookMs;
    std::atomic<bool> started{false};
    starter_ = std::thread([&] { started = host_->slave_start(); });
    ASSERT_TRUE(eventually([&] { return host_->asdu_hooks.load() == 2; }, 10000)) << "no start";
    starter_.join();
    ASSERT_TRUE(started.load());
    ASSERT_NO_FATAL_FAILURE(reset_and_settle());
    ASSERT_NO_FATAL_FAILURE(poll_each_protection_type());

    // A general reset: the watchdog stops the station and starts it again,
    // the slow hook included.
    ASSERT_NO_FATAL_FAILURE(send(request(105, 6, 0, {1})));
    ASSERT_TRUE(eventually([&] { return host_->asdu_hooks.load() == 3; }, 10000)) << "no restart";
    ASSERT_TRUE(eventually([&] { return !host_->in_asdu_hook.load(); }, 5000));
    ASSERT_NO_FATAL_FAILURE(reset_and_settle());
    ASSERT_NO_FATAL_FAILURE(poll_each_protection_type());
    EXPECT_GT(host.rounds(), 100);
}

}  // namespace
}  // namespace e2e
