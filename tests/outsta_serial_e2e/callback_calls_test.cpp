// A stop or start that the host asks for from inside any callback of the
// serial outstation: on the link thread, the application thread, the command
// thread, or in a hook of a start or of the watchdog's restart.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "support/FiringCallbacks.h"

#include "outsta_serial_e2e/Fixture.h"

namespace e2e {
namespace {

enum class Callback {
    kRecvMsg,        // the link thread
    kSendMsg,        //   "
    kSerialHook,     // in a start or a restart (see Trigger)
    kLinkHook,       //   "
    kAsduHook,       //   "
    kUpRemark,       // the link's application thread
    kDnRemark,       //   "
    kMessageRemark,  //   "
    kScSelect,       // the command thread
    kScOperate,
    kDcSelect,
    kDcOperate,
    kRcSelect,
    kRcOperate,
    kBoOperate,  // a bitstring is executed without select: its select callback is never called
    kSeNaOperate,
    kSeNbOperate,
    kSeNcOperate,
    kSeNdOperate,
};
enum class Trigger {
    kHostStart,   // armed before the host's slave_start: the hook runs on the host's thread
    kRestart,     // a reset process with qualifier 1: the watchdog's restart calls the hooks
    kLinkStatus,  // a request of the link's status
    kRequests,    // the requests of the case, each sent with SEND/CONFIRM, then class 1 polls
};
enum class Call { kClose, kStart };

// A host whose callback, once armed, stops or starts its own station, and
// notes what it saw around the call.
class CallingHost : public testsupport::FiringCallbacks<OutstaHost, Callback> {
public:
    using FiringCallbacks::FiringCallbacks;

    Callback in = Callback::kRecvMsg;
    Call call = Call::kClose;
    std::atomic<bool> armed{false};
    std::atomic<int> calls{0};  // calls made and returned
    std::atomic<long> call_ms{-1};
    std::atomic<bool> started_in_callback{false};  // what the handed-over slave_start returned
    std::atomic<int> link_hooks_at_call{0};
    std::atomic<int> asdu_hooks_at_call{0};
    std::atomic<int> link_hooks_at_return{0};

    // Stopped while this class's callbacks still exist.
    ~CallingHost() override { slave_close(); }

    void On_RecvMsg(unsigned char*, int) override { fire(Callback::kRecvMsg); }
    void On_SendMsg(unsigned char*, int) override { fire(Callback::kSendMsg); }
    void On_init_Serial_process() override {
        OutstaHost::On_init_Serial_process();
        fire(Callback::kSerialHook);
    }
    void On_init_Link_process() override {
        OutstaHost::On_init_Link_process();
        fire(Callback::kLinkHook);
    }
    void On_init_ASDU_process() override {
        OutstaHost::On_init_ASDU_process();
        fire(Callback::kAsduHook);
    }

private:
    void fire(Callback where) override {
        if (where != in || !armed.exchange(false))
            return;
        link_hooks_at_call = link_hooks.load();
        asdu_hooks_at_call = asdu_hooks.load();
        const auto begin = std::chrono::steady_clock::now();
        if (call == Call::kClose)
            slave_close();
        else
            started_in_callback = slave_start();
        call_ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                .count());
        link_hooks_at_return = link_hooks.load();
        ++calls;
    }
};

struct Case {
    const char* name;
    Callback in;
    Trigger by;
    std::vector<Bytes> requests;  // Trigger::kRequests
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(Call c, std::ostream* os) {
    *os << (c == Call::kClose ? "slave_close" : "slave_start");
}
using Param = std::tuple<Case, Call>;

const Bytes kInterrogation = request(100, 6, 0, {20});

// Selects are accepted, so each operate follows its select.
const Case kCases[] = {
    {"OnRecvMsg", Callback::kRecvMsg, Trigger::kLinkStatus, {}},
    {"OnSendMsg", Callback::kSendMsg, Trigger::kLinkStatus, {}},
    {"OnInitSerialProcessInSlaveStart", Callback::kSerialHook, Trigger::kHostStart, {}},
    {"OnInitLinkProcessInSlaveStart", Callback::kLinkHook, Trigger::kHostStart, {}},
    {"OnInitAsduProcessInSlaveStart", Callback::kAsduHook, Trigger::kHostStart, {}},
    {"OnInitSerialProcessInARestart", Callback::kSerialHook, Trigger::kRestart, {}},
    {"OnInitLinkProcessInARestart", Callback::kLinkHook, Trigger::kRestart, {}},
    {"OnInitAsduProcessInARestart", Callback::kAsduHook, Trigger::kRestart, {}},
    {"OnAsduUpRemark", Callback::kUpRemark, Trigger::kRequests, {kInterrogation}},
    {"OnAsduDnRemark", Callback::kDnRemark, Trigger::kRequests, {kInterrogation}},
    {"OnMessageRemark", Callback::kMessageRemark, Trigger::kRequests, {kInterrogation}},
    {"OnCScSelect", Callback::kScSelect, Trigger::kRequests, {request(45, 6, ioa::C_SC, {0x81})}},
    {"OnCScOperate",
     Callback::kScOperate,
     Trigger::kRequests,
     {request(45, 6, ioa::C_SC, {0x81}), request(45, 6, ioa::C_SC, {0x01})}},
    {"OnCDcSelect", Callback::kDcSelect, Trigger::kRequests, {request(46, 6, ioa::C_DC, {0x82})}},
    {"OnCDcOperate",
     Callback::kDcOperate,
     Trigger::kRequests,
     {request(46, 6, ioa::C_DC, {0x82}), request(46, 6, ioa::C_DC, {0x02})}},
    {"OnCRcSelect", Callback::kRcSelect, Trigger::kRequests, {request(47, 6, ioa::C_RC, {0x82})}},
    {"OnCRcOperate",
     Callback::kRcOperate,
     Trigger::kRequests,
     {request(47, 6, ioa::C_RC, {0x82}), request(47, 6, ioa::C_RC, {0x02})}},
    {"OnCBoOperate", Callback::kBoOperate, Trigger::kRequests, {request(51, 6, ioa::C_BO, le32(0x12345678))}},
    {"OnCSeNaOperate",
     Callback::kSeNaOperate,
     Trigger::kRequests,
     {request(48, 6, ioa::C_SE_NA, {0x05, 0x00, 0x00})}},
    {"OnCSeNbOperate",
     Callback::kSeNbOperate,
     Trigger::kRequests,
     {request(49, 6, ioa::C_SE_NB, {0x05, 0x00, 0x00})}},
    {"OnCSeNcOperate",
     Callback::kSeNcOperate,
     Trigger::kRequests,
     {request(50, 6, ioa::C_SE_NC, cat(le_float(1.5f), {0x00}))}},
    {"OnCSeNdOperate",
     Callback::kSeNdOperate,
     Trigger::kRequests,
     {request(136, 6, ioa::C_SE_NA, {0x05, 0x00, 0x00})}},
};

// At the end of a case, however it ends: the station is destroyed on a
// thread of its own, and left to its threads when that does not end within
// a bound (they wait for each other for ever: so would the test).
class EndsWithin {
public:
    explicit EndsWithin(std::unique_ptr<OutstaHost>& station) : station_(station) {}
    ~EndsWithin() {
        if (!station_)
            return;
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread end([s = std::move(station_), done]() mutable {
            s.reset();
            *done = true;
        });
        if (eventually([&] { return done->load(); }, 10000)) {
            end.join();
        } else {
            end.detach();
            ADD_FAILURE() << "the station's end never came";
        }
    }
    EndsWithin(const EndsWithin&) = delete;
    EndsWithin& operator=(const EndsWithin&) = delete;

private:
    std::unique_ptr<OutstaHost>& station_;
};

class CallFromACallback : public SerialOutstation, public ::testing::WithParamInterface<Param> {
protected:
    CallingHost& host() { return static_cast<CallingHost&>(*host_); }

    // After a stop or a start that the station made on its own: what is left
    // on the line is dropped, the link reset and the end of initialisation
    // taken.
    void settle_again() {
        line_.read_until_quiet(100, 2000);
        ASSERT_TRUE(eventually([&] { return primary_.reset_link().ok; }, 5000));
        const LinkReply end = primary_.poll(1);
        ASSERT_TRUE(end.user_data()) << to_hex(end.raw);
        EXPECT_EQ(to_hex(end.asdu), "46 01 04 01 00 00 00");
    }
};

// The call returns at once (a start returns false: it has not happened yet)
// and is carried out once the callback has returned: a stop leaves the
// station stopped, every thread of it ended, until the host starts it again;
// a start begins it anew. Either way the station then serves a controlling
// station, started once more than before the call.
TEST_P(CallFromACallback, ReturnsAtOnceAndIsCarriedOutOnceTheCallbackHasReturned) {
    const Case& c = std::get<0>(GetParam());
    const Call call = std::get<1>(GetParam());
    HostSetup setup;
    if (c.by == Trigger::kRestart)
        setup.tick_ms = 100;  // the watchdog acts after 1.1 s
    host_ = std::make_unique<CallingHost>(line_.slave_path(), setup);
    const EndsWithin end(host_);
    host().in = c.in;
    host().call = call;

    // The host's start on a thread of the test's own, so that one that never
    // ends is caught too: 0 while it runs, then 1 for true and 2 for false.
    std::thread starter;
    auto start_result = std::make_shared<std::atomic<int>>(0);
    if (c.by == Trigger::kHostStart) {
        host().armed = true;
        starter = std::thread([h = host_.get(), start_result] {
            *start_result = h->slave_start() ? 1 : 2;  // the hook makes its call on this thread
        });
    } else {
        ASSERT_TRUE(host_->slave_start());
        ASSERT_NO_FATAL_FAILURE(settle());
        host().armed = true;
        // The station may stop in the middle of an exchange.
        primary_.set_reply_timeout_ms(500);
        switch (c.by) {
            case Trigger::kRestart: {
                const Bytes reset = request(105, 6, 0, {1});
                ASSERT_NO_FATAL_FAILURE(send(reset));
                EXPECT_EQ(to_hex(answer()), to_hex(with_cause(reset, 7)));
                break;
            }
            case Trigger::kLinkStatus:
                primary_.link_status();
                break;
            default:
                for (const Bytes& r : c.requests) primary_.send_confirm(r);
                // The confirmation, then the interrogated data, whose frames are remarked.
                for (int i = 0; i < 4 && host().calls == 0; ++i) primary_.poll(1);
                break;
        }
    }
    const bool returned =
        eventually([&] { return host().calls == 1; }, c.by == Trigger::kRestart ? 20000 : 5000);
    if (!returned || (starter.joinable() && !eventually([&] { return start_result->load() != 0; }, 5000))) {
        // Its threads wait for each other for ever: so would its destructor.
        if (starter.joinable())
            starter.detach();
        static_cast<void>(host_.release());
        FAIL() << (returned ? "the host's slave_start never returned"
                            : "the call from the callback never returned");
    }
    if (starter.joinable()) {
        starter.join();
        EXPECT_EQ(start_result->load(), 1) << "the host's own start failed";
    }
    EXPECT_LT(host().call_ms.load(), 1000) << "the call waited";

    // Hooks of the start under way at the call that are still to come.
    const int link_hooks_to_come = c.in == Callback::kSerialHook ? 1 : 0;
    const int asdu_hooks_to_come = c.in == Callback::kSerialHook || c.in == Callback::kLinkHook ? 1 : 0;
    int link_hooks = 0;
    if (call == Call::kClose) {
        EXPECT_TRUE(eventually([&] { return thread_count() == threads_before_; }, 10000))
            << thread_count() << " threads, " << threads_before_ << " before the start";
        // A restart may or may not have reached its link hook before the stop.
        link_hooks = host_->link_hooks.load();
        EXPECT_FALSE(primary_.link_status().ok) << "a stopped station answers nothing";
        EXPECT_EQ(host_->link_hooks.load(), link_hooks) << "started again";
        ASSERT_TRUE(host_->slave_start());
        primary_.set_reply_timeout_ms(3000);
    } else {
        EXPECT_FALSE(host().started_in_callback) << "a start not yet made reported as made";
        EXPECT_EQ(host().link_hooks_at_return.load(), host().link_hooks_at_call.load())
            << "started inside the callback";
        link_hooks = host().link_hooks_at_call + link_hooks_to_come;
        const int asdu_hooks = host().asdu_hooks_at_call + asdu_hooks_to_come + 1;
        ASSERT_TRUE(eventually([&] { return host_->asdu_hooks.load() == asdu_hooks; }, 10000))
            << "never started anew";
        primary_.set_reply_timeout_ms(3000);
    }
    ASSERT_NO_FATAL_FAILURE(settle_again());
    EXPECT_EQ(host_->link_hooks.load(), link_hooks + 1);
    EXPECT_EQ(host().calls.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(EverySerialCallback, CallFromACallback,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Call::kClose, Call::kStart)),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Call::kClose ? "_SlaveClose" : "_SlaveStart");
                         });

}  // namespace
}  // namespace e2e
