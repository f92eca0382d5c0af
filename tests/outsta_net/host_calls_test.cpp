// Host calls the station cannot serve on the spot: a stop or start from
// inside a link callback (which runs on a link thread with the link lock
// held), and a listening port that another program holds.

#include <cerrno>
#include <cstdlib>
#include <string>

#include "OutstaNetTestSupport.h"
#include "platform/Socket.h"
#include "platform/Sys.h"

using namespace outstanet_test;

namespace {

enum class Callback {
    kNoteOnAccept,  // On_ErrorMsg with the accept's note, on the accept thread
    kRecv,          // On_RecvMsg, on the connection's receive thread
    kSendOnTimer,   // On_SendMsg with the first I-frame, on the link timer thread
    kSockHook,      // On_init_Sock_process after the link closed, on the housekeeping thread
};
enum class Call { kClose, kStart };

// A host whose callback, once armed, stops or starts its own station.
class CallingHost : public TestStation {
public:
    Callback in = Callback::kRecv;
    Call call = Call::kClose;
    std::atomic<bool> armed{false};
    std::atomic<int> calls{0};

    // Stopped while this class's callbacks still exist.
    ~CallingHost() override { slave_close(); }

    void On_RecvMsg(unsigned char*, int) override { fire(Callback::kRecv); }
    void On_SendMsg(unsigned char*, int length) override {
        if (length > 6)  // not the STARTDT con of the receive thread
            fire(Callback::kSendOnTimer);
    }
    void On_ErrorMsg(char* text) override {
        TestStation::On_ErrorMsg(text);
        fire(Callback::kNoteOnAccept);
    }
    void On_init_Sock_process() override {
        TestStation::On_init_Sock_process();
        fire(Callback::kSockHook);
    }

private:
    void fire(Callback where) {
        if (where != in || !armed.exchange(false))
            return;
        if (call == Call::kClose)
            slave_close();
        else
            slave_start();
        ++calls;
    }
};

struct Case {
    Callback in;
    Call call;
    const char* name;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CallFromALinkCallback : public OutstaNetTest, public ::testing::WithParamInterface<Case> {
protected:
    CallingHost& host() { return static_cast<CallingHost&>(*station); }
};

// The call returns at once and is carried out once the callback has
// returned: a stop leaves the station stopped until the host starts it again,
// a start begins it anew; either way a controlling station is served again
// afterwards.
TEST_P(CallFromALinkCallback, IsCarriedOutOnceTheCallbackReturns) {
    station = std::make_unique<CallingHost>();
    host().in = GetParam().in;
    host().call = GetParam().call;
    Start([](TestStation& s) {
        s.init_SP_create(2, 0x0001, 0x03FF, 1);
        s.init_SP_enable(true);
    });
    if (GetParam().in == Callback::kNoteOnAccept) {
        host().armed = true;
        ASSERT_TRUE(peer.connect(port));
    } else {
        ASSERT_TRUE(peer.connect(port));
        ASSERT_TRUE(wait_for([&] { return station->Connected(); }, 5000));
        host().armed = true;
        if (GetParam().in == Callback::kSockHook)
            peer.close();  // the link closes, and the listening socket is made anew
        else
            peer.client().send_hex("68 04 07 00 00 00");
    }
    ASSERT_TRUE(wait_for([&] { return host().calls == 1; }, 5000)) << "the callback never made its call";
    if (GetParam().in != Callback::kSockHook) {
        EXPECT_TRUE(peer.client().closed_within(5000));
    }

    if (GetParam().call == Call::kClose) {
        EXPECT_TRUE(wait_for([&] { return station->ListeningPort() == 0; }, 5000));
        EXPECT_EQ(station->WaitListening(1500), 0) << "listening again after the stop";
        EXPECT_EQ(station->link_hook_calls.load(), 1);
        station->slave_start();
    } else {
        // The handed-over start runs after the callback, on a thread of its
        // own: a connection made before it would meet the station it replaces.
        ASSERT_TRUE(wait_for([&] { return station->link_hook_calls.load() == 2; }, 5000)) << "never started anew";
    }
    ASSERT_TRUE(Reconnect());
    EXPECT_EQ(peer.NextHex(), "46 01 04 01 00 00 00");
    EXPECT_EQ(station->link_hook_calls.load(), 2);
    EXPECT_EQ(host().calls.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EachCallback, CallFromALinkCallback,
    ::testing::Values(Case{Callback::kNoteOnAccept, Call::kClose, "CloseInTheAcceptsNote"},
                      Case{Callback::kNoteOnAccept, Call::kStart, "StartInTheAcceptsNote"},
                      Case{Callback::kRecv, Call::kClose, "CloseInOnRecvMsg"},
                      Case{Callback::kRecv, Call::kStart, "StartInOnRecvMsg"},
                      Case{Callback::kSendOnTimer, Call::kClose, "CloseInOnSendMsg"},
                      Case{Callback::kSendOnTimer, Call::kStart, "StartInOnSendMsg"},
                      Case{Callback::kSockHook, Call::kClose, "CloseInOnInitSockProcess"},
                      Case{Callback::kSockHook, Call::kStart, "StartInOnInitSockProcess"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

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
