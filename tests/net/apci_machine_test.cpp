// The APCI link procedure without threads or sockets: scripts of received
// octets, application steps and time moved by the test, against the writes,
// notes and closes the machine makes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/ApciLinkMachine.h"
#include "platform/Pages.h"
#include "support/Pty.h"

using namespace iecnet;
using testsupport::hex;
using testsupport::to_hex;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::string kA = "64 01 06 00 01 00 00 00 00 14";
const std::string kB = "46 01 04 00 01 00 00 00 00 00";

std::string i_frame(unsigned ns, unsigned nr, const std::string& asdu = kA) {
    const Bytes a = hex(asdu);
    Bytes f = {0x68,
               static_cast<std::uint8_t>(a.size() + 4),
               static_cast<std::uint8_t>((ns << 1) & 0xFF),
               static_cast<std::uint8_t>(ns >> 7),
               static_cast<std::uint8_t>((nr << 1) & 0xFF),
               static_cast<std::uint8_t>(nr >> 7)};
    for (std::uint8_t o : a) f.push_back(o);
    return to_hex(f);
}
std::string s_frame(unsigned nr) {
    return to_hex({0x68, 0x04, 0x01, 0x00, static_cast<std::uint8_t>((nr << 1) & 0xFF),
                   static_cast<std::uint8_t>(nr >> 7)});
}
std::string i_frames(unsigned from, unsigned to, unsigned nr = 0) {
    std::string s;
    for (unsigned n = from; n < to; ++n) s += (s.empty() ? "" : " ") + i_frame(n, nr);
    return s;
}

const std::string kStartAct = "68 04 07 00 00 00";
const std::string kStartCon = "68 04 0B 00 00 00";
const std::string kStopAct = "68 04 13 00 00 00";
const std::string kStopCon = "68 04 23 00 00 00";
const std::string kTestAct = "68 04 43 00 00 00";
const std::string kTestCon = "68 04 83 00 00 00";
const std::string kStarted = "note 收到Ustart进行...";
const std::string kConnected = "note 建立连接成功!  ";
const std::string kOutOfSequence = "note 子站发出I frame 序号不连续!";
const std::string kTestTimeout = "note 主站发出U_Test 超时关闭连接!";
std::string unacked(int ack) {
    return "note I frame[" + std::to_string(ack) + "] 没有被确认,超时关闭连接!";
}

// The owner's side: records what the machine does and closes as the link would.
struct Recorder : ApciEvents {
    ApciLinkMachine* m = nullptr;
    std::vector<std::string> out;
    bool close_on_write = false;  // a report of the write closes the link

    void write(const std::uint8_t* octets, int length) override {
        out.push_back(to_hex(Bytes(octets, octets + length)));
        if (close_on_write) {
            close_on_write = false;
            m->close();
        }
    }
    void note(const char* text) override { out.push_back(std::string("note ") + text); }
    void close_link() override {
        out.push_back("close");
        m->close();
    }
    std::string take() {
        std::string s;
        for (const auto& o : out) s += (s.empty() ? "" : " | ") + o;
        out.clear();
        return s;
    }
};

enum class Op {
    Rx,         // octets received at the current time
    At,         // time moves to ms, then the one-second check
    App,        // application step: fetch all waiting, queue arg (if any), send
    Hold,       // the application keeps what waits (App does not fetch)
    Release,    // the application fetches again
    Queue,      // the application queues arg
    PeerClose,  // the peer closed: the owner closes from this side too
    Accept,     // a new connection
    CloseOnWrite,
};

struct Step {
    Op op;
    std::string arg;
    std::string expect;  // writes, notes and closes, joined by " | "
    long ms = 0;
};

struct Script {
    const char* name;
    int k, w, t1, t2, t3;
    std::vector<Step> steps;
};

Step rx(std::string octets, std::string expect = "") {
    return {Op::Rx, std::move(octets), std::move(expect)};
}
Step at(long ms, std::string expect = "") {
    return {Op::At, "", std::move(expect), ms};
}
Step app(std::string expect = "", std::string queue = "") {
    return {Op::App, std::move(queue), std::move(expect)};
}
Step op(Op o, std::string expect = "") {
    return {o, "", std::move(expect)};
}
Step queue(std::string asdu) {
    return {Op::Queue, std::move(asdu), ""};
}

std::string cat(std::initializer_list<std::string> parts) {
    std::string s;
    for (const auto& p : parts) s += (s.empty() ? "" : " ") + p;
    return s;
}

const Script kScripts[] = {
    {"StartTestAndStopAreAnsweredAlsoBeforeStartDt",
     12,
     8,
     15,
     10,
     20,
     {rx(kTestAct, kTestCon), rx(kStartAct, kStarted + " | " + kStartCon), rx(kStopAct, kStopCon),
      rx(kTestCon, "")}},
    {"CombinedTestAndStartActGetsTestConFirst",
     12,
     8,
     15,
     10,
     20,
     {rx("68 04 47 00 00 00", kTestCon + " | " + kStarted + " | " + kStartCon)}},
    {"FiftyTestActsInOneReadAreAllAnswered",
     12,
     8,
     15,
     10,
     20,
     {rx(
         [] {
             std::string s;
             for (int i = 0; i < 50; ++i) s += kTestAct + " ";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 50; ++i) s += (i ? " | " : "") + kTestCon;
             return s;
         }())}},
    // What the application has not taken is not acknowledged within t2.
    {"EightIFramesTakenGetOneSFrame",
     12,
     8,
     15,
     10,
     20,
     {rx(i_frames(0, 8)), at(10000, ""), app(s_frame(8)), at(22000, "")}},
    {"ThreeIFramesTakenOweAnSFrameAfterT2",
     12,
     8,
     15,
     10,
     20,
     {rx(i_frames(0, 3)), app(""), at(1000), at(10000), at(11000, s_frame(3)), at(30000, "")}},
    {"WIsCountedAcrossReads",
     12,
     2,
     15,
     10,
     20,
     {rx(i_frame(0, 0)), app(""), rx(i_frame(1, 0)), app(s_frame(2))}},
    {"OutOfSequenceIFrameGetsOneSFrameAndLaterOnesAreDropped",
     12,
     8,
     15,
     10,
     20,
     {rx(i_frames(0, 4)), app(""), rx(i_frame(5, 0), kOutOfSequence + " | " + s_frame(4)), rx(i_frame(4, 0)),
      rx(kTestAct, kTestCon), app(""), at(12000, "")}},
    // The S-frame of a sequence error acknowledges what the application has
    // taken; the in-sequence frames before it are acknowledged as it takes them.
    {"OutOfSequenceSFrameAcknowledgesWhatWasTaken",
     12,
     8,
     15,
     10,
     20,
     {rx(i_frames(0, 4)), rx(i_frame(5, 0), kOutOfSequence + " | " + s_frame(0)), app(""), at(10000, ""),
      at(11000, s_frame(4)), at(30000, "")}},
    {"SentIFrameCarriesVrAndSettlesTheOwedAcknowledgement",
     12,
     8,
     15,
     10,
     20,
     {rx(kStartAct, kStarted + " | " + kStartCon), rx(i_frame(0, 0)), app(i_frame(0, 1, kB), kB),
      rx(s_frame(1)), at(12000, "")}},
    {"AllUnsentAsdusLeaveInOneWrite",
     12,
     8,
     15,
     10,
     20,
     {rx(kStartAct, kStarted + " | " + kStartCon), queue(kA), queue(kA), queue(kA), app(i_frames(0, 3)),
      app("")}},
    {"NoIFrameBeforeStartDtOrAfterStopDt",
     12,
     8,
     15,
     10,
     20,
     {queue(kA), app(""), rx(kStartAct, kStarted + " | " + kStartCon), rx(kStopAct, kStopCon), app(""),
      rx(kStartAct, kStarted + " | " + kStartCon), app(i_frame(0, 0))}},
    {"UnacknowledgedIFrameClosesAfterT1",
     12,
     8,
     15,
     100,
     100,
     {rx(kStartAct, kStarted + " | " + kStartCon), queue(kA), queue(kB),
      app(cat({i_frame(0, 0), i_frame(1, 0, kB)})), rx(s_frame(1)), at(15000, ""),
      at(16000, unacked(2) + " | close"), at(30000, "")}},
    {"IdleLinkSendsTestActAfterT3AndClosesWithoutTestCon",
     12,
     8,
     15,
     10,
     20,
     {at(20000, ""), at(21000, kTestAct), at(36000, ""), at(37000, kTestTimeout + " | close")}},
    {"AnsweredTestActKeepsTheLinkOpen",
     12,
     8,
     15,
     10,
     20,
     {at(21000, kTestAct), rx(kTestCon), at(41000, ""), at(42000, kTestAct), rx(kTestCon),
      at(80000, kTestAct)}},
    // Further TESTFR acts do not restart the age of the first unanswered one.
    {"UnansweredTestActAgesFromTheFirst",
     12,
     8,
     15,
     10,
     5,
     {at(6000, kTestAct), at(11000, ""), at(12000, kTestAct), at(18000, kTestAct), at(21000, ""),
      at(22000, kTestTimeout + " | close")}},
    // I-frames the application has not taken hold up nothing behind them,
    // also beyond the station's own k.
    {"FramesWaitingForTheApplicationHoldUpNothing",
     2,
     8,
     15,
     10,
     100,
     {op(Op::Hold), rx(kStartAct, kStarted + " | " + kStartCon), queue(kB), app(i_frame(0, 0, kB)),
      rx(i_frames(0, 5, 1)), rx(kTestAct, kTestCon), at(10000, ""), app(""), op(Op::Release), app(""),
      at(11000, s_frame(5)), at(30000, "")}},
    // t2 runs from the arrival of the oldest I-frame not acknowledged, not
    // from its taking.
    {"OwedAcknowledgementIsTimedFromTheArrivalOfTheOldestFrame",
     12,
     8,
     15,
     10,
     100,
     {op(Op::Hold), rx(i_frame(0, 0)), at(6000, ""), rx(i_frame(1, 0)), op(Op::Release), app(""),
      at(10000, ""), at(11000, s_frame(2)), at(30000, "")}},
    // Once part of them is acknowledged, t2 runs from the arrival of the
    // oldest one still not acknowledged.
    {"T2RunsFromTheOldestFrameNotYetAcknowledged",
     12,
     2,
     15,
     10,
     100,
     {op(Op::Hold), rx(i_frames(0, 2)), at(4000, ""), rx(i_frame(2, 0)), at(6000, ""), op(Op::Release),
      app(s_frame(2)), at(11000, ""), at(14000, ""), at(15000, s_frame(3)), at(30000, "")}},
    // The application keeps up with no window wider than it takes in t2: once
    // the oldest I-frame not acknowledged has waited t2, all received are
    // acknowledged, taken or not (N(R) = V(R)). The N(R) sent later never
    // goes back behind it, and the w count goes on from it.
    {"FramesNotTakenAreAcknowledgedAfterT2AndTheNrNeverGoesBack",
     12,
     2,
     15,
     10,
     100,
     {op(Op::Hold), rx(kStartAct, kStarted + " | " + kStartCon), rx(i_frames(0, 3)), at(5000, ""),
      rx(i_frame(3, 0)), at(10000, ""), at(11000, s_frame(4)), app(i_frame(0, 4, kB), kB), op(Op::Release),
      app(""), rx(i_frame(4, 1)), app(""), rx(i_frame(5, 1)), app(s_frame(6)), at(30000, "")}},
    {"ApduSplitAcrossReadsIsCompletedByTheNextRead",
     12,
     1,
     15,
     10,
     20,
     {rx("68 0E 00"), rx("00 00 00 " + kA), app(s_frame(1))}},
    {"MalformedApdusAreSkippedByTheirLengthOctet",
     12,
     8,
     15,
     10,
     20,
     {rx("68 02 43 00   11 04 43 00 00 00   68 04 43 00 00 00", kTestCon)}},
    {"EmptyIFrameIsAcknowledgedButNotQueued",
     12,
     2,
     15,
     10,
     20,
     {rx("68 04 00 00 00 00 " + i_frame(1, 0)), app(s_frame(2)),
      rx("68 04 04 00 00 00 68 04 06 00 00 00", s_frame(4))}},
    // What follows in a read after the link has closed under it belongs to no connection.
    {"RestOfAReadAfterACloseIsDropped",
     12,
     8,
     15,
     10,
     20,
     {op(Op::CloseOnWrite), rx(kTestAct + " " + kStartAct, kTestCon), queue(kA), app("")}},
    // After the peer's close, unacknowledged ASDUs go out again on the next
    // connection after its STARTDT act, numbered from 0.
    {"UnacknowledgedAsdusGoOutAgainAfterTheNextStartDt",
     12,
     8,
     15,
     10,
     20,
     {rx(kStartAct, kStarted + " | " + kStartCon), rx(i_frame(0, 0)), queue(kB), app(i_frame(0, 1, kB)),
      op(Op::PeerClose), op(Op::Accept, kConnected), app(""), rx(kStartAct, kStarted + " | " + kStartCon),
      app(i_frame(0, 0, kB))}},
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class ApciMachineScript : public ::testing::TestWithParam<Script> {};

TEST_P(ApciMachineScript, Runs) {
    const Script& s = GetParam();
    Recorder rec;
    ApciLinkMachine m(rec);
    rec.m = &m;
    m.set_parameters(30, s.t1, s.t2, s.t3, s.k, s.w);
    m.accept(0);
    ASSERT_EQ(rec.take(), kConnected);
    long now = 0;
    bool fetch = true;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const Step& st = s.steps[i];
        switch (st.op) {
            case Op::Rx:
                m.receive(hex(st.arg), now);
                break;
            case Op::At:
                now = st.ms;
                m.on_timer(now);
                break;
            case Op::App: {
                std::uint8_t buf[256];
                while (fetch && m.take_asdu(buf, sizeof buf) > 0) {
                }
                if (!st.arg.empty()) {
                    ASSERT_TRUE(m.queue_asdu(hex(st.arg)));
                }
                m.send_process(now);
                break;
            }
            case Op::Hold:
                fetch = false;
                continue;
            case Op::Release:
                fetch = true;
                continue;
            case Op::Queue:
                ASSERT_TRUE(m.queue_asdu(hex(st.arg)));
                break;
            case Op::PeerClose:
                m.peer_closed();
                m.close();
                break;
            case Op::Accept:
                m.accept(now);
                break;
            case Op::CloseOnWrite:
                rec.close_on_write = true;
                continue;
        }
        EXPECT_EQ(rec.take(), st.expect) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ApciMachineScript, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& p) { return std::string(p.param.name); });

struct Fixture {
    Recorder rec;
    ApciLinkMachine m{rec};
    Fixture() {
        rec.m = &m;
        m.accept(0);
        rec.take();
        m.receive(hex(kStartAct), 0);
        rec.take();
    }
};

TEST(ApciMachine, SFrameAcknowledgesEntriesSentAcrossTheWrapOfTheSequenceNumbers) {
    Fixture f;
    // Bring V(S) to 32766: every frame acknowledged as it leaves.
    const Bytes a = hex(kA);
    for (unsigned n = 0; n < 32766; ++n) {
        ASSERT_TRUE(f.m.queue_asdu(a));
        f.m.send_process(0);
        f.m.receive(hex(s_frame((n + 1) % 32768)), 0);
    }
    f.rec.take();
    ASSERT_EQ(f.m.vs().value(), 32766);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(f.m.queue_asdu(a));
    f.m.send_process(0);
    EXPECT_EQ(f.rec.take(),
              cat({i_frame(32766, 0), i_frame(32767, 0), i_frame(0, 0), i_frame(1, 0), i_frame(2, 0)}));
    // N(R) = 2 acknowledges those sent with N(S) 32766, 32767, 0 and 1.
    f.m.receive(hex(s_frame(2)), 0);
    EXPECT_EQ(f.m.send_count(), 1);
    f.m.on_timer(16000);
    EXPECT_EQ(f.rec.take(), unacked(3) + " | close");
}

TEST(ApciMachine, SendTableHoldsKAsdusAndRefusesWhatAFrameCannotCarry) {
    Fixture f;
    f.m.set_parameters(30, 15, 10, 20, 12, 8);
    const Bytes a = hex(kA);
    EXPECT_FALSE(f.m.queue_asdu({}));
    EXPECT_FALSE(f.m.queue_asdu(Bytes(250, 1)));
    EXPECT_TRUE(f.m.queue_asdu(Bytes(249, 1)));
    for (int i = 1; i < 12; ++i) ASSERT_TRUE(f.m.queue_asdu(a)) << i;
    EXPECT_TRUE(f.m.send_table_full());
    EXPECT_FALSE(f.m.queue_asdu(a));
    f.m.send_process(0);
    f.m.receive(hex(s_frame(2)), 0);
    EXPECT_FALSE(f.m.send_table_full());
    EXPECT_TRUE(f.m.queue_asdu(a));
}

TEST(ApciMachine, KAndWStayWithinTheirLimits) {
    Recorder rec;
    ApciLinkMachine m(rec);
    struct Case {
        int k, w, want_k, want_w;
    };
    for (const Case c : {Case{12, 8, 12, 8}, Case{0, 0, 1, 1}, Case{40, -3, 16, 1}, Case{17, 2, 16, 2}}) {
        m.set_parameters(30, 15, 10, 20, c.k, c.w);
        EXPECT_EQ(m.k(), c.want_k) << c.k;
        EXPECT_EQ(m.w(), c.want_w) << c.w;
    }
}

// Sixteen full-size I-frames leave in one write of the transmit buffer.
TEST(ApciMachine, SixteenFullSizeIFramesFitOneWrite) {
    Fixture f;
    f.m.set_parameters(30, 15, 10, 20, 16, 8);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(f.m.queue_asdu(Bytes(249, static_cast<std::uint8_t>(i))));
    f.m.send_process(0);
    ASSERT_EQ(f.rec.out.size(), 1u);
    EXPECT_EQ(f.m.last_write().size(), 16u * 255u);
    EXPECT_EQ(f.m.vs().value(), 16);
}

// I-frames wait for the application however many the station's own k is,
// and reading never pauses for them: each read is decoded whole.
TEST(ApciMachine, IFramesWaitForTheApplicationBeyondKWithoutPausingTheReads) {
    Fixture f;
    f.m.set_parameters(30, 15, 10, 20, 1, 100);
    Bytes all;
    for (unsigned i = 0; i < 40; ++i)
        for (auto o : hex(i_frame(i, 0, to_hex(Bytes(249, static_cast<std::uint8_t>(i)))))) all.push_back(o);
    for (std::size_t pos = 0; pos < all.size();) {
        const std::size_t n = std::min<std::size_t>(1024, all.size() - pos);
        ASSERT_EQ(f.m.append({all.data() + pos, n}), static_cast<int>(n));
        f.m.decode(0);
        pos += n;
    }
    EXPECT_EQ(f.m.waiting(), 40);
    EXPECT_EQ(f.m.vr().value(), 40);
    EXPECT_EQ(f.m.ack_nr().value(), 0);
    std::uint8_t buf[256];
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(f.m.take_asdu(buf, sizeof buf), 249) << i;
        EXPECT_EQ(buf[0], i);
        EXPECT_EQ(f.m.ack_nr().value(), i + 1);
    }
    EXPECT_EQ(f.rec.take(), "");  // w = 100, t2 not yet passed
}

// The receive queue holds as many I-frames as the largest window k allows;
// one more from a peer that keeps no window closes the connection with a
// note saying why, and nothing is dropped unseen.
TEST(ApciMachine, AnIFrameBeyondTheLargestWindowClosesTheConnectionWithANote) {
    Fixture f;
    Bytes all;
    const unsigned bound = ApciLinkMachine::kReceiveQueueSize;
    for (unsigned i = 0; i < bound; ++i)
        for (auto o : hex(i_frame(i, 0, "01"))) all.push_back(o);
    for (std::size_t pos = 0; pos < all.size();) {
        const std::size_t n = std::min<std::size_t>(1024, all.size() - pos);
        f.m.receive({all.data() + pos, n}, 0);
        pos += n;
    }
    EXPECT_EQ(f.m.waiting(), ApciLinkMachine::kReceiveQueueSize);
    EXPECT_EQ(f.m.receive_capacity(), ApciLinkMachine::kReceiveQueueSize);
    EXPECT_EQ(f.rec.take(), "");
    f.m.receive(hex(i_frame(bound, 0, "02") + " " + kTestAct), 0);
    EXPECT_EQ(f.rec.take(),
              "note receive queue full: 32767 I-frames wait for the application, connection closed | close");
    EXPECT_FALSE(f.m.connected());
    EXPECT_EQ(f.m.waiting(), 0);  // gone with their connection
    EXPECT_EQ(f.m.receive_capacity(), 0);
}

// However few wait for the application, no more than 32767 I-frames are
// received and left unacknowledged, the largest distance the 15-bit sequence
// numbers tell apart: one more closes the connection with a note, before
// V(R) could come round to the N(R) last sent. Each case brings the count
// to the bound without an S-frame: I-frames that carry nothing behind one
// the application has not taken, or I-frames taken by an application whose
// w is never reached.
TEST(ApciMachine, AnIFrameBeyondTheLargestWindowUnacknowledgedClosesTheConnectionWithANote) {
    struct Case {
        const char* name;
        int w;
        std::string first;  // held by the application
        std::string asdu;   // of the I-frames after it, none when empty
        bool take;
    };
    const Case cases[] = {
        {"empty I-frames behind one not taken", 8, kA, "", false},
        {"I-frames taken below w", 40000, "", kA, true},
    };
    const unsigned bound = 32767;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.m.set_parameters(30, 15, 10, 20, 12, c.w);
        unsigned ns = 0;
        if (!c.first.empty())
            f.m.receive(hex(i_frame(ns++, 0, c.first)), 0);
        const auto frame = [&](unsigned n) {
            return c.asdu.empty() ? to_hex({0x68, 0x04, static_cast<std::uint8_t>((n << 1) & 0xFF),
                                            static_cast<std::uint8_t>(n >> 7), 0x00, 0x00})
                                  : i_frame(n, 0, c.asdu);
        };
        Bytes all;
        for (; ns < bound; ++ns)
            for (auto o : hex(frame(ns))) all.push_back(o);
        std::uint8_t buf[256];
        for (std::size_t pos = 0; pos < all.size();) {
            const std::size_t n = std::min<std::size_t>(1024, all.size() - pos);
            f.m.receive({all.data() + pos, n}, 0);
            while (c.take && f.m.take_asdu(buf, sizeof buf) > 0) {
            }
            pos += n;
        }
        EXPECT_EQ(f.rec.take(), "");
        EXPECT_EQ(f.m.vr().value(), static_cast<int>(bound));
        EXPECT_EQ(f.m.ack_nr().value(), c.take ? static_cast<int>(bound) : 0);
        f.m.receive(hex(frame(bound) + " " + kTestAct), 0);
        EXPECT_EQ(
            f.rec.take(),
            "note receive window full: 32767 I-frames wait for acknowledgement, connection closed | close");
        EXPECT_FALSE(f.m.connected());
    }
}

// A close, from either side, drops what the connection sent and the
// application has not taken; the next connection starts with nothing waiting.
TEST(ApciMachine, ACloseDropsWhatTheApplicationHasNotTaken) {
    for (bool peer : {false, true}) {
        SCOPED_TRACE(peer ? "closed by the peer" : "closed by the station");
        Fixture f;
        f.m.receive(hex(i_frames(0, 3)), 0);
        ASSERT_EQ(f.m.waiting(), 3);
        if (peer)
            f.m.peer_closed();
        f.m.close();
        EXPECT_EQ(f.m.waiting(), 0);
        f.m.accept(0);
        EXPECT_EQ(f.m.waiting(), 0);
        EXPECT_EQ(f.m.ack_nr().value(), 0);
        f.rec.take();
        f.m.receive(hex(i_frame(0, 0, kB)), 0);
        std::uint8_t buf[256];
        ASSERT_EQ(f.m.take_asdu(buf, sizeof buf), 10);
        EXPECT_EQ(to_hex(Bytes(buf, buf + 10)), kB);
    }
}

// The room the receive queue grew to for one connection is given back when
// that connection ends, whichever way, or the station starts again.
TEST(ApciMachine, TheReceiveQueueGivesBackItsRoomWithItsConnection) {
    const std::pair<const char*, void (*)(ApciLinkMachine&)> ends[] = {
        {"closed by the station", [](ApciLinkMachine& m) { m.close(); }},
        {"closed by the peer",
         [](ApciLinkMachine& m) {
             m.peer_closed();
             m.close();
         }},
        {"a start with the connection held", [](ApciLinkMachine& m) { m.init(true); }},
        {"a start without it", [](ApciLinkMachine& m) { m.init(false); }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        Fixture f;
        f.m.receive(hex(i_frames(0, 100)), 0);
        ASSERT_EQ(f.m.waiting(), 100);
        EXPECT_GE(f.m.receive_capacity(), 100);
        end(f.m);
        EXPECT_EQ(f.m.receive_capacity(), 0);
        // The next connection grows it again as far as it uses it.
        f.m.accept(0);
        f.m.receive(hex(i_frame(f.m.vr().value(), 0)), 0);
        EXPECT_EQ(f.m.waiting(), 1);
        EXPECT_EQ(f.m.receive_capacity(), 32);
    }
}

// The receive ring's memory is watched like any other under
// AddressSanitizer: a read just past its end is reported, not lost in the
// rest of a page, so neither the tests nor the fuzz target pass over one.
// Keyed on the sanitizer's own macros, not on the ring's: a build whose
// ring lost its heap form under AddressSanitizer fails here.
#if defined(__SANITIZE_ADDRESS__)
#define RING_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RING_TEST_UNDER_ASAN 1
#endif
#endif

TEST(ApciMachine, AReadPastTheReceiveRingIsCaughtUnderAddressSanitizer) {
#ifndef RING_TEST_UNDER_ASAN
    GTEST_SKIP() << "built without AddressSanitizer";
#else
    iecplat::PageAllocator<std::uint8_t> ring;
    std::uint8_t* const entries = ring.allocate(100);
    EXPECT_DEATH(
        {
            volatile std::uint8_t* past = entries + 100;
            std::uint8_t octet = *past;
            (void)octet;
        },
        "AddressSanitizer");
    ring.deallocate(entries, 100);
#endif
}

TEST(ApciMachine, InitEmptiesTheTablesAndKeepsALiveConnectionsNumbering) {
    Fixture f;
    f.m.receive(hex(i_frame(0, 0)), 0);
    ASSERT_TRUE(f.m.queue_asdu(hex(kA)));
    f.m.send_process(0);
    ASSERT_TRUE(f.m.queue_asdu(hex(kB)));
    f.m.init(true);
    EXPECT_EQ(f.m.send_count(), 0);
    EXPECT_EQ(f.m.waiting(), 0);
    EXPECT_EQ(f.m.vs().value(), 1);
    EXPECT_EQ(f.m.vr().value(), 1);
    EXPECT_TRUE(f.m.started());
    f.m.init(false);
    EXPECT_EQ(f.m.vs().value(), 0);
    EXPECT_EQ(f.m.vr().value(), 0);
    EXPECT_FALSE(f.m.started());
    EXPECT_FALSE(f.m.connected());
}

TEST(ApciMachine, TakeAsduKeepsAnAsduTheBufferCannotHold) {
    Fixture f;
    f.m.receive(hex(i_frame(0, 0)), 0);
    std::uint8_t small[4];
    EXPECT_EQ(f.m.take_asdu(small, sizeof small), 0);
    std::uint8_t buf[256];
    EXPECT_EQ(f.m.take_asdu(buf, sizeof buf), 10);
    EXPECT_EQ(f.m.take_asdu(buf, sizeof buf), 0);
}

}  // namespace
