// Host calls the station cannot serve on the spot: a stop or start from
// inside any of its callbacks (on a thread that the stop waits for, often
// with the link lock held, or inside a start), and a listening port that
// another program holds.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "support/FiringCallbacks.h"

#include "OutstaNetTestSupport.h"
#include "platform/Socket.h"
#include "platform/Sys.h"

using namespace outstanet_test;

namespace {

enum class Callback {
    kRecvMsg,        // the connection's receive thread
    kSendMsg,        // an I-frame, on the link timer thread
    kErrorMsg,       // the accept's note, on the accept thread
    kSockHook,       // after the peer closed the link, on the housekeeping thread
    kLinkHook,       // in a start or a restart (see Trigger)
    kAsduHook,       //   "
    kUpRemark,       // the link timer thread, link lock held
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
    kHostStart,  // armed before the host's slave_start: the hook runs on the host's thread
    kRestart,    // a reset process with qualifier 1: the watchdog's restart calls the hooks
    kConnect,    // a controlling station connects
    kPeerClose,  // the controlling station closes the connection
    kTestFrame,  // TESTFR act
    kAsdus,      // the ASDUs of the case, in order
};
enum class Call { kClose, kStart };

// A host whose callback, once armed, stops or starts its own station, and
// notes what it saw around the call.
class CallingHost : public testsupport::FiringCallbacks<TestStation, Callback> {
public:
    using TestStation::station_running;

    Callback in = Callback::kRecvMsg;
    Call call = Call::kClose;
    std::atomic<bool> armed{false};
    std::atomic<int> calls{0};  // calls made and returned
    std::atomic<long> call_ms{-1};
    std::atomic<int> link_hooks_at_call{0};
    std::atomic<int> asdu_hooks_at_call{0};
    std::atomic<int> link_hooks_at_return{0};

    // Stopped while this class's callbacks still exist.
    ~CallingHost() override { slave_close(); }

    void On_RecvMsg(unsigned char*, int) override { fire(Callback::kRecvMsg); }
    void On_SendMsg(unsigned char*, int length) override {
        if (length > 6)  // I-frames only: U- and S-frames leave from the receive thread too
            fire(Callback::kSendMsg);
    }
    void On_ErrorMsg(char* text) override {
        TestStation::On_ErrorMsg(text);
        fire(Callback::kErrorMsg);
    }
    void On_init_Sock_process() override {
        TestStation::On_init_Sock_process();
        fire(Callback::kSockHook);
    }
    void On_init_Link_process() override {
        TestStation::On_init_Link_process();
        fire(Callback::kLinkHook);
    }
    void On_init_ASDU_process() override {
        TestStation::On_init_ASDU_process();
        fire(Callback::kAsduHook);
    }

private:
    void fire(Callback where) override {
        if (where != in || !armed.exchange(false))
            return;
        // A hook works a while before it calls, as one that reads the host's
        // settings may: the link timer's next step comes due meanwhile and
        // waits for the link lock, which the start holds around the hooks.
        if (where == Callback::kLinkHook || where == Callback::kAsduHook)
            std::this_thread::sleep_for(std::chrono::milliseconds(4 * 3 * kTickMs));
        link_hooks_at_call = link_hook_calls.load();
        asdu_hooks_at_call = asdu_hook_calls.load();
        const auto begin = std::chrono::steady_clock::now();
        if (call == Call::kClose)
            slave_close();
        else
            slave_start();
        call_ms = nettest::ms_since(begin);
        link_hooks_at_return = link_hook_calls.load();
        ++calls;
    }
};

struct Case {
    const char* name;
    Callback in;
    Trigger by;
    std::vector<Bytes> asdus;  // Trigger::kAsdus: sent one after the other
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(Call c, std::ostream* os) {
    *os << (c == Call::kClose ? "slave_close" : "slave_start");
}
using Param = std::tuple<Case, Call>;

const Bytes kInterrogation = asdu(100, 6, 0, {0x14});

// Selects are accepted, so each operate follows its select.
const Case kCases[] = {
    {"OnRecvMsg", Callback::kRecvMsg, Trigger::kTestFrame, {}},
    {"OnSendMsg", Callback::kSendMsg, Trigger::kAsdus, {kInterrogation}},
    {"OnErrorMsg", Callback::kErrorMsg, Trigger::kConnect, {}},
    {"OnInitSockProcess", Callback::kSockHook, Trigger::kPeerClose, {}},
    {"OnInitLinkProcessInSlaveStart", Callback::kLinkHook, Trigger::kHostStart, {}},
    {"OnInitAsduProcessInSlaveStart", Callback::kAsduHook, Trigger::kHostStart, {}},
    {"OnInitLinkProcessInARestart", Callback::kLinkHook, Trigger::kRestart, {}},
    {"OnInitAsduProcessInARestart", Callback::kAsduHook, Trigger::kRestart, {}},
    {"OnAsduUpRemark", Callback::kUpRemark, Trigger::kAsdus, {kInterrogation}},
    {"OnAsduDnRemark", Callback::kDnRemark, Trigger::kAsdus, {kInterrogation}},
    {"OnMessageRemark", Callback::kMessageRemark, Trigger::kAsdus, {kInterrogation}},
    {"OnCScSelect", Callback::kScSelect, Trigger::kAsdus, {asdu(45, 6, 0x6001, {0x81})}},
    {"OnCScOperate",
     Callback::kScOperate,
     Trigger::kAsdus,
     {asdu(45, 6, 0x6001, {0x81}), asdu(45, 6, 0x6001, {0x01})}},
    {"OnCDcSelect", Callback::kDcSelect, Trigger::kAsdus, {asdu(46, 6, 0x6101, {0x82})}},
    {"OnCDcOperate",
     Callback::kDcOperate,
     Trigger::kAsdus,
     {asdu(46, 6, 0x6101, {0x82}), asdu(46, 6, 0x6101, {0x02})}},
    {"OnCRcSelect", Callback::kRcSelect, Trigger::kAsdus, {asdu(47, 6, 0x6181, {0x82})}},
    {"OnCRcOperate",
     Callback::kRcOperate,
     Trigger::kAsdus,
     {asdu(47, 6, 0x6181, {0x82}), asdu(47, 6, 0x6181, {0x02})}},
    {"OnCBoOperate", Callback::kBoOperate, Trigger::kAsdus, {asdu(51, 6, 0x6381, {0x78, 0x56, 0x34, 0x12})}},
    {"OnCSeNaOperate", Callback::kSeNaOperate, Trigger::kAsdus, {asdu(48, 6, 0x6201, {0x05, 0x00, 0x00})}},
    {"OnCSeNbOperate", Callback::kSeNbOperate, Trigger::kAsdus, {asdu(49, 6, 0x6281, {0x05, 0x00, 0x00})}},
    {"OnCSeNcOperate",
     Callback::kSeNcOperate,
     Trigger::kAsdus,
     {asdu(50, 6, 0x6301, {0x00, 0x00, 0xC0, 0x3F, 0x00})}},
    {"OnCSeNdOperate", Callback::kSeNdOperate, Trigger::kAsdus, {asdu(136, 6, 0x6201, {0x05, 0x00, 0x00})}},
};

// At the end of a case, however it ends: the station is destroyed on a
// thread of its own, and left to its threads when that does not end within
// a bound (they wait for each other for ever: so would the test).
class EndsWithin {
public:
    EndsWithin(std::unique_ptr<TestStation>& station, Peer& peer) : station_(station), peer_(peer) {}
    ~EndsWithin() {
        if (!station_)
            return;
        peer_.close();
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread end([s = std::move(station_), done]() mutable {
            s.reset();
            *done = true;
        });
        if (wait_for([&] { return done->load(); }, 10000)) {
            end.join();
        } else {
            end.detach();
            ADD_FAILURE() << "the station's end never came";
        }
    }
    EndsWithin(const EndsWithin&) = delete;
    EndsWithin& operator=(const EndsWithin&) = delete;

private:
    std::unique_ptr<TestStation>& station_;
    Peer& peer_;
};

class CallFromACallback : public OutstaNetTest, public ::testing::WithParamInterface<Param> {
protected:
    CallingHost& host() { return static_cast<CallingHost&>(*station); }
};

// The call returns at once and is carried out once the callback has
// returned: a stop leaves the station stopped until the host starts it again,
// a start begins it anew; either way a controlling station is served again
// afterwards, by a station started once more than before the call.
TEST_P(CallFromACallback, ReturnsAtOnceAndIsCarriedOutOnceTheCallbackHasReturned) {
    const Case& c = std::get<0>(GetParam());
    const Call call = std::get<1>(GetParam());
    station = std::make_unique<CallingHost>();
    const EndsWithin end(station, peer);
    host().in = c.in;
    host().call = call;
    if (c.by == Trigger::kRestart)
        station->set_lifecycle_tick_ms(100);  // the watchdog acts after 0.6 s
    station->setup = [](TestStation& s) {
        s.init_SP_create(2, 0x0001, 0x03FF, 1);
        s.init_SP_enable(true);
        declare_commands(s);
        for (unsigned char type : {100, 105}) s.set_Tag_enable(type, true);
    };

    bool connected = true;
    // The host's start on a thread of the test's own, so that one that never
    // ends is caught too.
    std::thread starter;
    auto start_returned = std::make_shared<std::atomic<bool>>(false);
    if (c.by == Trigger::kHostStart) {
        connected = false;
        host().armed = true;
        starter = std::thread([s = station.get(), start_returned] {
            s->slave_start();  // the hook makes its call on this thread
            *start_returned = true;
        });
    } else {
        station->slave_start();
        port = station->WaitListening();
        ASSERT_NE(port, 0);
        if (c.by == Trigger::kConnect) {
            host().armed = true;
            ASSERT_TRUE(peer.connect(port));
        } else {
            ASSERT_NO_FATAL_FAILURE(Open());
            host().armed = true;
            switch (c.by) {
                case Trigger::kRestart:
                    peer.Send(asdu(105, 6, 0, {0x01}));
                    break;
                case Trigger::kPeerClose:
                    connected = false;
                    peer.close();  // the link closes, and the listening socket is made anew
                    break;
                case Trigger::kTestFrame:
                    peer.client().send_hex("68 04 43 00 00 00");
                    break;
                default:
                    for (const Bytes& a : c.asdus) peer.Send(a);
                    break;
            }
        }
    }
    const bool returned =
        wait_for([&] { return host().calls == 1; }, c.by == Trigger::kRestart ? 20000 : 5000);
    if (!returned || (starter.joinable() && !wait_for([&] { return start_returned->load(); }, 5000))) {
        // Its threads wait for each other for ever: so would its destructor.
        if (starter.joinable())
            starter.detach();
        static_cast<void>(station.release());
        FAIL() << (returned ? "the host's slave_start never returned"
                            : "the call from the callback never returned");
    }
    if (starter.joinable())
        starter.join();
    EXPECT_LT(host().call_ms.load(), 1000) << "the call waited";
    if (connected) {
        EXPECT_TRUE(peer.client().closed_within(5000)) << "the connection outlived the call";
    }

    const int link_hooks = host().link_hooks_at_call;
    if (call == Call::kClose) {
        EXPECT_TRUE(
            wait_for([&] { return !host().station_running() && station->ListeningPort() == 0; }, 10000))
            << "never stopped";
        EXPECT_EQ(station->WaitListening(1500), 0) << "listening again after the stop";
        EXPECT_EQ(station->link_hook_calls.load(), link_hooks) << "started again";
        station->slave_start();
    } else {
        EXPECT_EQ(host().link_hooks_at_return.load(), link_hooks) << "started inside the callback";
        // A link hook is followed by the ASDU hook of its own start.
        const int asdu_hooks = host().asdu_hooks_at_call + 1 + (c.in == Callback::kLinkHook ? 1 : 0);
        ASSERT_TRUE(wait_for([&] { return station->asdu_hook_calls.load() == asdu_hooks; }, 10000))
            << "never started anew";
    }
    port = station->WaitListening();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Reconnect());
    EXPECT_EQ(peer.NextHex(), "46 01 04 01 00 00 00");
    EXPECT_EQ(station->link_hook_calls.load(), link_hooks + 1);
    EXPECT_EQ(host().calls.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryNetCallback, CallFromACallback,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Call::kClose, Call::kStart)),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Call::kClose ? "_SlaveClose" : "_SlaveStart");
                         });

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The station retries the port every second; the host hears why once, and
// the trace says it once, not every second. Once the port is free the
// station listens within the housekeeping period.
TEST(OutstaNetPort, APortHeldElsewhereIsNotedOnceAndServedOnceFree) {
    ::setenv("IEC_TRACE", "1", 1);  // read once per process: ctest runs each case alone
    int error = 0;
    const iecplat::SocketHandle holder = iecplat::tcp_listen("127.0.0.1", 0, 1, &error);
    ASSERT_NE(holder, iecplat::kInvalidSocket) << error;
    const unsigned short port = iecplat::bound_port(holder);
    auto station = std::make_unique<TestStation>();
    station->Init_SockServerport(port);
    testing::internal::CaptureStderr();
    station->slave_start();
    // Three failed passes, a second apart, are over once the fourth begins.
    EXPECT_TRUE(wait_for([&] { return station->sock_hook_calls >= 4; }, 10000));
    const std::string reason = "port " + std::to_string(port) + ": " + iecplat::socket_error_text(EADDRINUSE);
    const std::vector<std::string> notes = station->Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(reason), std::string::npos) << notes[0];
    EXPECT_EQ(station->ListeningPort(), 0);

    iecplat::close_socket(holder);
    EXPECT_EQ(station->WaitListening(5000), port);
    station.reset();
    const std::string trace = testing::internal::GetCapturedStderr();
    if (iecplat::trace_enabled()) {
        EXPECT_EQ(occurrences(trace, "sock is INVALID_SOCKET and initsock"), 1) << trace;
        EXPECT_EQ(occurrences(trace, reason), 1) << trace;
    }
}

}  // namespace
