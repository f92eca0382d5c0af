// Nothing a controlling station asked for outlives its connection unless the
// station promised it: requests still waiting when the connection ends are
// neither decoded nor carried out afterwards, the answers owed to them go
// with it, and a command is carried out once its positive confirmation has
// gone to the link, whatever becomes of the connection; the next controlling
// station gets answers to its own requests only.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "OutstaNetTestSupport.h"

using namespace outstanet_test;

namespace {

Bytes bitstring(std::uint8_t n) {
    return asdu(51, 6, 0x6381u + n, {n, 0x00, 0x00, 0x00});
}

// Holds the command thread in a callback until released.
class Gate {
public:
    void hold() {
        std::unique_lock<std::mutex> lock(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    }
    bool wait_entered() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return entered_; });
    }
    bool entered() {
        std::lock_guard<std::mutex> lock(m_);
        return entered_;
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool open_ = false;
};

class ConnectionEndTest : public OutstaNetTest {
protected:
    void TearDown() override {
        gate.open();
        OutstaNetTest::TearDown();
    }
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const CommandCall& c : station->Calls()) out.push_back(c.what + " " + std::to_string(c.point));
        return out;
    }
    Gate gate;
};

// Eight commands of one type in one write; the first is being carried out,
// the second has been confirmed and waits for the command thread, the others
// wait in the link, when the connection drops. The first two are carried
// out, the second once the first has returned; the next controlling station
// gets no confirmation of the others, and its own command is confirmed and
// carried out next.
TEST_F(ConnectionEndTest, ConfirmedCommandsAreCarriedOutAfterACloseAndThoseNotDecodedAreNot) {
    ASSERT_NO_FATAL_FAILURE(Start(station_with_commands));
    ASSERT_NO_FATAL_FAILURE(Open());
    station->on_operate = [this](const std::string&) {
        if (station->Calls().empty())
            gate.hold();
    };
    std::vector<Bytes> eight;
    for (std::uint8_t i = 0; i < 8; ++i) eight.push_back(bitstring(i));
    peer.SendTogether(eight);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(bitstring(0), 7)));
    ASSERT_TRUE(gate.wait_entered());
    // The second is decoded once the first is taken, and waits in its mailbox.
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(bitstring(1), 7)));
    EXPECT_TRUE(peer.NoAsduFor(300));

    peer.close();
    ASSERT_TRUE(wait_for([&] { return !station->Connected(); }, 5000));
    EXPECT_TRUE(calls().empty());
    gate.open();
    ASSERT_TRUE(Reconnect());
    const Bytes own = bitstring(9);
    peer.Send(own);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(own, 7)));
    ASSERT_TRUE(wait_for([&] { return station->Calls().size() >= 3; }, 5000));
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_EQ(calls(), (std::vector<std::string>{"BO operate 0", "BO operate 1", "BO operate 9"}));
}

// A command of each kind, while the command thread is held in the callback
// of a bitstring command: the requests that make it (a select first where
// the kind has one) and the call that carries it out.
struct CommandCase {
    const char* name;
    std::vector<Bytes> (*requests)(std::uint8_t point);
    const char* operate;
};

Bytes set_point_normalised(std::uint8_t point) {
    return asdu(48, 6, 0x6201u + point, {0x10, 0x00, 0x00});
}
Bytes set_point_scaled(std::uint8_t point) {
    return asdu(49, 6, 0x6281u + point, {0x20, 0x00, 0x00});
}
Bytes set_point_float(std::uint8_t point) {
    return asdu(50, 6, 0x6301u + point, {0x00, 0x00, 0x80, 0x3F, 0x00});
}
Bytes multiple_set_point(std::uint8_t point) {
    return asdu(136, 6, 0x6201u + point, {0x30, 0x00, 0x00});
}

const CommandCase kCommandCases[] = {
    {"Bitstring", [](std::uint8_t p) { return std::vector<Bytes>{bitstring(p)}; }, "BO operate"},
    {"SetPointNormalised", [](std::uint8_t p) { return std::vector<Bytes>{set_point_normalised(p)}; },
     "SE_NA operate"},
    {"SetPointScaled", [](std::uint8_t p) { return std::vector<Bytes>{set_point_scaled(p)}; },
     "SE_NB operate"},
    {"SetPointFloat", [](std::uint8_t p) { return std::vector<Bytes>{set_point_float(p)}; }, "SE_NC operate"},
    {"MultipleSetPoint", [](std::uint8_t p) { return std::vector<Bytes>{multiple_set_point(p)}; },
     "SE_ND operate"},
    {"SingleCommandAfterItsSelect",
     [](std::uint8_t p) {
         return std::vector<Bytes>{asdu(45, 6, 0x6001u + p, {0x81}), asdu(45, 6, 0x6001u + p, {0x01})};
     },
     "SC operate"},
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandAtACloseTest : public ConnectionEndTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    // Holds the command thread in the callback of bitstring 0.
    void HoldTheCommandThread() {
        station->on_operate = [this](const std::string& what) {
            if (what == "BO operate" && !held_) {
                held_ = true;
                gate.hold();
            }
        };
        peer.Send(bitstring(0));
        EXPECT_EQ(peer.NextHex(), to_hex(with_cause(bitstring(0), 7)));
        ASSERT_TRUE(gate.wait_entered());
    }
    // Sends a request and reads its confirmation, and the termination that
    // follows an execute of a single command.
    void SendConfirmed(const Bytes& request) {
        peer.Send(request);
        EXPECT_EQ(peer.NextHex(), to_hex(with_cause(request, 7)));
        if (request[0] == 45 && (request.back() & 0x80) == 0) {
            EXPECT_EQ(peer.NextHex(), to_hex(with_cause(request, 10)));
        }
    }
    // The calls of the selects among the requests for point.
    std::vector<std::string> SelectCalls(std::uint8_t point) {
        std::vector<std::string> out;
        for (const Bytes& r : GetParam().requests(point))
            if (r[0] == 45 && (r.back() & 0x80) != 0)
                out.push_back("SC select " + std::to_string(point));
        return out;
    }
    // After the close, with the command thread released: the next
    // controlling station's command of the same kind on point 2 is confirmed
    // and carried out. Behind a command of its kind still waiting for the
    // command thread it would wait, so its call comes after every call left
    // of the closed connection.
    void NextStationCommands() {
        ASSERT_TRUE(Reconnect());
        for (const Bytes& r : GetParam().requests(2)) SendConfirmed(r);
        const std::string last = std::string(GetParam().operate) + " 2";
        ASSERT_TRUE(wait_for(
            [&] {
                const std::vector<std::string> c = calls();
                return !c.empty() && c.back() == last;
            },
            5000));
        EXPECT_TRUE(peer.NoAsduFor(300));
    }
    // Started and connected, the requests of point 1 but the last sent and
    // confirmed, then the command thread held: the last is the test's.
    void StartAndHoldBeforeTheLast(Bytes* last) {
        ASSERT_NO_FATAL_FAILURE(Start([](TestStation& s) {
            station_with_commands(s);
            s.set_Tag_enable(105, true);  // reset process
        }));
        ASSERT_NO_FATAL_FAILURE(Open());
        const std::vector<Bytes> requests = GetParam().requests(1);
        for (std::size_t i = 0; i + 1 < requests.size(); ++i) SendConfirmed(requests[i]);
        ASSERT_NO_FATAL_FAILURE(HoldTheCommandThread());
        *last = requests.back();
    }
    // With data transfer stopped, the request is sent and taken (its I-frame
    // acknowledged, w = 1): its answer still waits in the station.
    void SendWhileStopped(const Bytes& request) {
        peer.client().send_hex("68 04 13 00 00 00");  // STOPDT act
        peer.Send(request);
        EXPECT_TRUE(wait_for(
            [&] {
                EXPECT_TRUE(peer.NoAsduFor(20)) << "an answer while data transfer is stopped";
                return peer.last_nr == peer.vs;
            },
            5000))
            << "the request was not taken";
    }
    // The controlling station closes while the command thread is held;
    // nothing is carried out until the release, then the next controlling
    // station sends its commands.
    void CloseThenRelease() {
        peer.close();
        ASSERT_TRUE(wait_for([&] { return !station->Connected(); }, 5000));
        EXPECT_EQ(calls(), SelectCalls(1)) << "carried out before the release";
        gate.open();
        ASSERT_NO_FATAL_FAILURE(NextStationCommands());
    }
    std::vector<std::string> Expected(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    }
    bool held_ = false;
};

// Confirmed while the command thread is busy, then the connection closes:
// carried out once the thread is released, and once only.
TEST_P(CommandAtACloseTest, ConfirmedIsCarriedOutAfterTheRelease) {
    Bytes last;
    ASSERT_NO_FATAL_FAILURE(StartAndHoldBeforeTheLast(&last));
    SendConfirmed(last);

    ASSERT_NO_FATAL_FAILURE(CloseThenRelease());
    const std::string op = GetParam().operate;
    EXPECT_EQ(calls(), Expected({SelectCalls(1), {"BO operate 0", op + " 1"}, SelectCalls(2), {op + " 2"}}));
}

// Decoded, but its confirmation still waits in the station (data transfer
// stopped) when the connection closes: the controlling station never learnt
// that it was accepted, and the command is never carried out.
TEST_P(CommandAtACloseTest, UnconfirmedIsNeverCarriedOut) {
    station->w = 1;  // each request is acknowledged once the application has taken it
    Bytes last;
    ASSERT_NO_FATAL_FAILURE(StartAndHoldBeforeTheLast(&last));
    SendWhileStopped(last);

    ASSERT_NO_FATAL_FAILURE(CloseThenRelease());
    const std::string op = GetParam().operate;
    EXPECT_EQ(calls(), Expected({SelectCalls(1), {"BO operate 0"}, SelectCalls(2), {op + " 2"}}));
}

// Confirmed while the command thread is busy; then, data transfer stopped,
// a double command to an address the station does not serve is refused,
// and its negative confirmation still waits in the station when the
// connection closes. Withdrawn with the closed connection is that answer
// alone: the command confirmed before it is carried out once the thread is
// released, and once only, and the next controlling station hears nothing
// of the refusal.
TEST_P(CommandAtACloseTest, ConfirmedIsCarriedOutWhenARefusalWaitsAtTheClose) {
    station->w = 1;  // each request is acknowledged once the application has taken it
    Bytes last;
    ASSERT_NO_FATAL_FAILURE(StartAndHoldBeforeTheLast(&last));
    SendConfirmed(last);
    SendWhileStopped(asdu(46, 6, 0x7001, {0x02}));

    ASSERT_NO_FATAL_FAILURE(CloseThenRelease());
    const std::string op = GetParam().operate;
    EXPECT_EQ(calls(), Expected({SelectCalls(1), {"BO operate 0", op + " 1"}, SelectCalls(2), {op + " 2"}}));
}

// Sent in one write with a reset of process (qualifier 2) while the
// command thread is busy: the reset drops the answers owed, the command's
// confirmation among them, and the controlling station reads the reset's
// confirmation alone. The command still waits in its mailbox.
class ResetDropsTheConfirmationTest : public CommandAtACloseTest {
protected:
    void SendWithAReset() {
        Bytes last;
        ASSERT_NO_FATAL_FAILURE(StartAndHoldBeforeTheLast(&last));
        const Bytes reset = asdu(105, 6, 0, {0x02});
        peer.SendTogether({last, reset});
        EXPECT_EQ(peer.NextHex(), to_hex(with_cause(reset, 7)));
        EXPECT_TRUE(peer.NoAsduFor(300)) << "an answer the reset dropped";
    }
};

// The connection closes: the controlling station never learnt that the
// command was accepted, and it is never carried out.
TEST_P(ResetDropsTheConfirmationTest, ClosedTheCommandIsNeverCarriedOut) {
    ASSERT_NO_FATAL_FAILURE(SendWithAReset());
    ASSERT_NO_FATAL_FAILURE(CloseThenRelease());
    const std::string op = GetParam().operate;
    EXPECT_EQ(calls(), Expected({SelectCalls(1), {"BO operate 0"}, SelectCalls(2), {op + " 2"}}));
}

// The connection stays: the command was posted, and is carried out once.
TEST_P(ResetDropsTheConfirmationTest, KeptTheCommandIsCarriedOutOnce) {
    ASSERT_NO_FATAL_FAILURE(SendWithAReset());
    gate.open();
    const std::string op = GetParam().operate;
    ASSERT_TRUE(wait_for([&] { return calls().size() == SelectCalls(1).size() + 2; }, 5000));
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_EQ(calls(), Expected({SelectCalls(1), {"BO operate 0", op + " 1"}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ResetDropsTheConfirmationTest, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Kinds, CommandAtACloseTest, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// A station interrogation and three reads arrive while the station's send
// table is full (k = 1, its end of initialisation unacknowledged): the
// interrogation and the first read are decoded (w = 1: each is acknowledged
// as it is taken), the other reads wait behind it. After the close the next
// controlling station gets the end of initialisation again, as the send
// table held it, and nothing else until it asks: then the answers to its
// own interrogation.
TEST_F(ConnectionEndTest, AReadAndAnInterrogationHeldAtACloseAreNotAnsweredToTheNextStation) {
    station->k = 1;
    station->w = 1;
    ASSERT_NO_FATAL_FAILURE(Start(station_with_commands));
    ASSERT_TRUE(peer.connect(port));
    ASSERT_TRUE(wait_for([&] { return station->Connected(); }, 5000));
    peer.StartDt();
    peer.auto_ack = false;
    const std::string end_of_init = "46 01 04 01 00 00 00";
    ASSERT_EQ(peer.NextHex(), end_of_init);

    const Bytes interrogation = asdu(100, 6, 0, {0x14});
    peer.vr = 0;  // the requests do not acknowledge the end of initialisation
    peer.SendTogether({interrogation, asdu(102, 5, 1), asdu(102, 5, 2), asdu(102, 5, 3)});
    EXPECT_TRUE(wait_for(
        [&] {
            EXPECT_TRUE(peer.NoAsduFor(20)) << "an answer with the send table full";
            return peer.last_nr == 2;
        },
        5000))
        << "the interrogation and the first read were not taken";
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_EQ(peer.last_nr, 2u) << "a read taken while the one before still waits for its answer";

    peer.close();
    ASSERT_TRUE(wait_for([&] { return !station->Connected(); }, 5000));
    ASSERT_TRUE(Reconnect());
    EXPECT_EQ(peer.NextHex(), end_of_init);
    EXPECT_TRUE(peer.NoAsduFor(600)) << "an answer to a request of the closed connection";

    peer.Send(interrogation);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(interrogation, 7)));
    EXPECT_EQ(peer.NextHex(), "01 83 14 01 01 00 00 00 00");
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(interrogation, 10)));
    EXPECT_TRUE(peer.NoAsduFor(300));
}

// How a connection ends: its controlling station closes it, or the host
// starts the station again (which stops it first), or stops and starts it.
enum class ConnectionEnd { PeerCloses, HostStartsAgain, HostStopsAndStarts };
struct EndCase {
    const char* name;
    ConnectionEnd end;
};
const EndCase kEnds[] = {{"PeerCloses", ConnectionEnd::PeerCloses},
                         {"HostStartsAgain", ConnectionEnd::HostStartsAgain},
                         {"HostStopsAndStarts", ConnectionEnd::HostStopsAndStarts}};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectionAtAnEndTest : public ConnectionEndTest, public ::testing::WithParamInterface<EndCase> {};

// A selection authorises an execute of its type within the select time;
// one made on a connection that has ended authorises none on the next.
TEST_P(SelectionAtAnEndTest, ASelectionEndsWithItsConnection) {
    ASSERT_NO_FATAL_FAILURE(Start(station_with_commands));
    ASSERT_NO_FATAL_FAILURE(Open());
    const Bytes select = asdu(45, 6, 0x6002, {0x81});
    peer.Send(select);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(select, 7)));
    switch (GetParam().end) {
        case ConnectionEnd::PeerCloses:
            peer.close();
            ASSERT_TRUE(wait_for([&] { return !station->Connected(); }, 5000));
            break;
        case ConnectionEnd::HostStartsAgain:
            station->slave_start();
            break;
        case ConnectionEnd::HostStopsAndStarts:
            station->slave_close();
            station->slave_start();
            break;
    }
    ASSERT_TRUE(Reconnect());
    if (GetParam().end != ConnectionEnd::PeerCloses) {
        EXPECT_EQ(peer.NextHex(), "46 01 04 01 00 00 00");
    }
    const Bytes execute = asdu(45, 6, 0x6002, {0x01});
    peer.Send(execute);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(execute, 0x47)));
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_EQ(calls(), (std::vector<std::string>{"SC select 1"}));
}

INSTANTIATE_TEST_SUITE_P(Ends, SelectionAtAnEndTest, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// The host starts the started station again right after a set-point has
// been decoded behind another whose operate callback holds the command
// thread. The stop halts the one in its mailbox: while it waits for the
// callback, the link still serves, yet nothing confirms the halted
// set-point, and it is never carried out. (slave_close stops the link
// first.)
TEST_F(ConnectionEndTest, AStartBehindACallbackNeverConfirmsTheCommandItsStopHalts) {
    const auto decoded = std::make_shared<std::atomic<bool>>(false);
    station->on_operate = [&](const std::string& what) {
        if (what == "SE_NA operate")
            gate.hold();
    };
    // The link timer thread, right after the decoding, waits until the
    // host's start has begun its stop: the confirmation would leave at the
    // next step.
    station->on_down_remark = [this, decoded] {
        if (gate.entered() && !decoded->exchange(true))
            wait_for([&] { return !station->commands_served(); }, 5000);
    };
    ASSERT_NO_FATAL_FAILURE(Start(station_with_commands));
    ASSERT_NO_FATAL_FAILURE(Open());
    const Bytes held = asdu(48, 6, 0x6201, {0x01, 0x00, 0x00});
    peer.Send(held);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(held, 7)));
    ASSERT_TRUE(gate.wait_entered());

    peer.Send(asdu(48, 6, 0x6202, {0x02, 0x00, 0x00}));
    ASSERT_TRUE(wait_for([&] { return decoded->load(); }, 5000));
    StartMeanwhile();
    EXPECT_EQ(peer.NextHex(500), "") << "an answer while the stop waits";
    gate.open();
    JoinStart();
    ASSERT_TRUE(Reconnect());
    EXPECT_EQ(peer.NextHex(), "46 01 04 01 00 00 00");
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_EQ(calls(), (std::vector<std::string>{"SE_NA operate 0"}));
}

}  // namespace
