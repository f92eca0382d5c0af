// A host whose start-up hook takes seconds, at the first start and at the
// watchdog's restart. The link answers the controlling station from the
// port's opening, while the hook still runs on the starting thread; nothing
// is decoded before the start has ended, and every answer says DFC = 1 until
// then. A set-point to confirm is refused as busy; one sent without reply is
// dropped with a remark. A controlling station that honours DFC asks for the
// status until DFC = 0: the station is then ready, and the set-point sent
// again is acknowledged, confirmed and carried out once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "outsta_serial_e2e/Fixture.h"

namespace e2e {
namespace {

constexpr int kHookMs = 2000;

struct SlowStartCase {
    const char* name;
    bool restart;  // the watchdog's restart is slow, else the first start
};
const SlowStartCase kCases[] = {{"FirstStart", false}, {"WatchdogRestart", true}};

void PrintTo(const SlowStartCase& c, std::ostream* os) {
    *os << c.name;
}

class SlowStart : public SerialOutstation, public testing::WithParamInterface<SlowStartCase> {
protected:
    void TearDown() override {
        if (starter_.joinable())
            starter_.join();
        SerialOutstation::TearDown();
    }
    // Returns once the slow hook has begun: the link runs, the station does
    // not yet serve.
    void begin_slow_start() {
        HostSetup setup;
        setup.tick_ms = 100;  // the watchdog acts 1.1 s after a general reset
        if (!GetParam().restart) {
            host_ = std::make_unique<OutstaHost>(line_.slave_path(), setup);
            host_->asdu_hook_ms = kHookMs;
            starter_ = std::thread([this] { started_ = host_->slave_start(); });
        } else {
            ASSERT_NO_FATAL_FAILURE(start_and_settle(setup));
            started_ = true;
            host_->asdu_hook_ms = kHookMs;
            const Bytes reset = request(105, 6, 0, {1});
            ASSERT_NO_FATAL_FAILURE(send(reset));
            EXPECT_EQ(to_hex(answer()), to_hex(with_cause(reset, 7)));
        }
        ASSERT_TRUE(eventually([&] { return host_->in_asdu_hook.load(); }, 10000)) << "the hook never ran";
    }

    std::thread starter_;
    std::atomic<bool> started_{false};
};

TEST_P(SlowStart, NothingIsDecodedBeforeTheStartHasEnded) {
    ASSERT_NO_FATAL_FAILURE(begin_slow_start());
    EXPECT_EQ(to_hex(primary_.link_status().raw), "10 1B 01 1C 16");
    EXPECT_EQ(to_hex(primary_.reset_link().raw), "10 30 01 31 16");
    // Not taken: a refusal as busy, so the next send of it is new.
    const Bytes set_point = request(48, 6, ioa::C_SE_NA + 1, {0xE8, 0x03, 0x00});
    EXPECT_EQ(to_hex(primary_.send_confirm_once(set_point).raw), "10 11 01 12 16");
    EXPECT_EQ(to_hex(primary_.poll_once(1).raw), "10 19 01 1A 16");
    EXPECT_EQ(to_hex(primary_.poll_once(2).raw), "10 19 01 1A 16");
    EXPECT_EQ(to_hex(primary_.reset_link().raw), "10 10 01 11 16");
    primary_.send_no_reply(request(48, 6, ioa::C_SE_NA + 2, {0xD0, 0x07, 0x00}));
    EXPECT_TRUE(host_->in_asdu_hook.load()) << "the start ended before the requests were all sent";

    // DFC = 0 once the start has ended: the set-point sent again is taken at once.
    LinkReply status;
    ASSERT_TRUE(eventually(
        [&] {
            status = primary_.link_status();
            return status.ok && !status.dfc();
        },
        kHookMs + 10000));
    EXPECT_EQ(status.function(), 11) << to_hex(status.raw);
    EXPECT_FALSE(host_->in_asdu_hook.load());
    const LinkReply taken = primary_.send_confirm_once(set_point);
    EXPECT_TRUE(taken.ack()) << to_hex(taken.raw);
    if (starter_.joinable())
        starter_.join();
    EXPECT_TRUE(started_.load());

    // The station announces itself, then confirms the set-point, which is
    // carried out once; the one without reply never is.
    const std::vector<Bytes> got = answers_until(is(48, 7), 40);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(to_hex(got.front()), "46 01 04 01 00 00 00");
    EXPECT_EQ(to_hex(got.back()), to_hex(with_cause(set_point, 7)));
    EXPECT_EQ(got.size(), 2u);
    ASSERT_TRUE(host_->wait_calls(1));
    EXPECT_TRUE(drain_class1().empty());
    EXPECT_EQ(host_->calls(), (std::vector<CommandCall>{{"SE_NA_operate", 1, 1000}}));
    const std::vector<std::string> remarks = host_->remarks();
    EXPECT_EQ(std::count_if(remarks.begin(), remarks.end(),
                            [](const std::string& r) {
                                return r.find("初始化未结束  丢弃!!") != std::string::npos;
                            }),
              1);
}

INSTANTIATE_TEST_SUITE_P(Starts, SlowStart, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SlowStartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
