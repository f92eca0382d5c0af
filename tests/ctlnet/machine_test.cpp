// The controlling station's APCI machine alone: frames in, time moved by the
// test, frames, ASDUs and notes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctlnet/MasterApci.h"
#include "support/Pty.h"

using iecctlnet::Clock;
using iecctlnet::Event;
using iecctlnet::MasterApci;
using iecctlnet::Output;
using iecctlnet::TimePoint;
using iecctlnet::Transfer;
using testsupport::hex;
using testsupport::to_hex;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

Bytes i_frame(unsigned ns, unsigned nr, const Bytes& asdu) {
    // Both numbers are 15 bits wide, spread over two octets with bit 0 of the first left clear:
    // the highest, 32767, becomes FE FF.
    Bytes f = {0x68,
               static_cast<std::uint8_t>(asdu.size() + 4),
               static_cast<std::uint8_t>((ns << 1) & 0xFF),
               static_cast<std::uint8_t>(ns >> 7),
               static_cast<std::uint8_t>((nr << 1) & 0xFF),
               static_cast<std::uint8_t>(nr >> 7)};
    for (std::uint8_t o : asdu) f.push_back(o);
    return f;
}

Bytes s_frame(unsigned nr) {
    // 0x01 marks the S format, which carries no N(S). N(R) is the next number expected, so
    // s_frame(3) confirms the frames 0, 1 and 2 and ends in 06 00.
    return {0x68,
            0x04,
            0x01,
            0x00,
            static_cast<std::uint8_t>((nr << 1) & 0xFF),
            static_cast<std::uint8_t>(nr >> 7)};
}

// A station interrogation: type 100, cause 6 (activation), common address 1, qualifier 20. Cause
// and common address take two octets each here, the object address three.
const Bytes kGi = hex("64 01 06 00 01 00 00 00 00 14");

// The machine gets its time as an argument and returns its effects in an Output, so these tests
// need neither sockets nor sleeps. Each test begins connected, with data transfer not yet started.
class CtlnetMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // In the order t0, t1, t2, t3, k, w, the times in seconds. Tests that need other values
        // configure again and then call connected again, before start().
        m.configure({30, 15, 10, 20, 12, 8});
        m.connected(now);
    }

    // Everything written, all notes and ASDUs of one output.
    static std::string writes(const Output& out) {
        // Frames of separate Write events run together into one string, so a comparison also shows
        // any extra frame; an empty string means nothing was written.
        Bytes all;
        for (const auto& e : out.events)
            if (e.kind == Event::Kind::Write)
                all.insert(all.end(), e.octets.begin(), e.octets.end());
        return to_hex(all);
    }
    static std::vector<std::string> notes(const Output& out) {
        std::vector<std::string> n;
        for (const auto& e : out.events)
            if (e.kind == Event::Kind::Note)
                n.push_back(e.text);
        return n;
    }
    static std::vector<Bytes> asdus(const Output& out) {
        std::vector<Bytes> a;
        for (const auto& e : out.events)
            if (e.kind == Event::Kind::Asdu)
                a.push_back(e.octets);
        return a;
    }
    static bool has_note(const Output& out, const std::string& part) {
        for (const auto& n : notes(out))
            if (n.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Each call returns a fresh Output holding only its own events. Time doesn't move by itself:
    // the octets arrive at whatever now the test has set.
    Output feed(const Bytes& b) {
        Output out;
        m.received(b, now, out);
        return out;
    }
    Output tick() {
        Output out;
        m.tick(now, out);
        return out;
    }
    // Must follow connected(). A failed ASSERT leaves only this helper, and the calling test runs
    // on.
    void start() {
        Output out;
        m.start_dt(now, out);
        ASSERT_EQ(writes(out), "68 04 07 00 00 00");
        out = feed(hex("68 04 0B 00 00 00"));
        ASSERT_TRUE(m.data_transfer_started());
        ASSERT_TRUE(has_note(out, "data transfer started"));
    }
    Output send(const Bytes& asdu) {
        Output out;
        m.send_asdu(asdu, now, out);
        return out;
    }

    MasterApci m;
    // Moves only when a test changes it, so time-outs can be checked to the exact second.
    TimePoint now = TimePoint{} + 1000s;
};

TEST_F(CtlnetMachine, StartAndStopDataTransferFollowTheirConfirmations) {
    Output out;
    m.start_dt(now, out);
    EXPECT_EQ(m.transfer(), Transfer::StartPending);
    EXPECT_FALSE(m.data_transfer_started());
    out = feed(hex("68 04 0B 00 00 00"));
    EXPECT_TRUE(m.data_transfer_started());
    out = Output{};
    m.stop_dt(now, out);
    EXPECT_EQ(writes(out), "68 04 13 00 00 00");
    EXPECT_TRUE(m.data_transfer_started()) << "started until STOPDT con";
    feed(hex("68 04 23 00 00 00"));
    EXPECT_EQ(m.transfer(), Transfer::Stopped);
    EXPECT_FALSE(m.data_transfer_started());
}

TEST_F(CtlnetMachine, AsduWhileDataTransferIsNotStartedIsRefusedWithANote) {
    // Refusal covers two states: stopped, and later start pending, where the act has gone out but
    // its confirmation hasn't come.
    Output out = send(kGi);
    EXPECT_EQ(writes(out), "");
    EXPECT_TRUE(has_note(out, "data transfer not started"));
    out = Output{};
    m.start_dt(now, out);
    out = send(kGi);  // STARTDT act not confirmed yet
    EXPECT_EQ(writes(out), "");
    EXPECT_TRUE(has_note(out, "refused"));
}

TEST_F(CtlnetMachine, WindowOfKHoldsFurtherAsdusUntilAnSFrameFreesIt) {
    m.configure({30, 15, 10, 20, 2, 8});
    m.connected(now);
    start();
    // With k = 2 the frames 0 and 1 fill the window and the ASDUs 3 and 4 wait. N(R)=1 confirms
    // frame 0, so ASDU 3 goes as N(S)=2 (04 00). N(R)=3 then confirms frames 1 and 2, ASDU 4 goes
    // as N(S)=3, and that one alone stays unacknowledged.
    EXPECT_EQ(writes(send({1})), "68 05 00 00 00 00 01");
    EXPECT_EQ(writes(send({2})), "68 05 02 00 00 00 02");
    EXPECT_EQ(writes(send({3})), "") << "window of 2 full";
    EXPECT_EQ(writes(send({4})), "");
    EXPECT_EQ(m.waiting(), 2);
    // N(R)=1 frees one place: the oldest waiting ASDU goes.
    EXPECT_EQ(writes(feed(s_frame(1))), "68 05 04 00 00 00 03");
    EXPECT_EQ(writes(feed(s_frame(3))), "68 05 06 00 00 00 04");
    EXPECT_EQ(m.unacknowledged(), 1);
}

TEST_F(CtlnetMachine, FullQueueRefusesAndACloseCountsWhatWasNotSent) {
    m.configure({30, 15, 10, 20, 1, 8});
    m.connected(now);
    start();
    send({1});  // in flight
    Output sink;
    // The frame in flight takes no place in the queue: with k = 1, one ASDU is sent,
    // kQueueCapacity more are accepted, and only the next is refused. The close then reports the
    // two groups in separate notes.
    for (int i = 0; i < MasterApci::kQueueCapacity; ++i) ASSERT_TRUE(m.send_asdu(Bytes{2}, now, sink));
    Output out = send({3});
    EXPECT_TRUE(has_note(out, "already wait"));
    EXPECT_EQ(m.waiting(), MasterApci::kQueueCapacity);
    out = Output{};
    m.close("closed on request", out);
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(notes(out),
              (std::vector<std::string>{"connection closed: closed on request (1 sent I-frames unconfirmed)",
                                        "128 ASDUs not sent, dropped"}));
}

TEST_F(CtlnetMachine, AcknowledgesAfterWFramesOrAfterT2) {
    m.configure({30, 15, 10, 20, 12, 3});
    m.connected(now);
    start();
    // w = 3: the first two I-frames bring no answer, the third brings an S-frame with N(R)=3, sent
    // as 06 00.
    EXPECT_EQ(writes(feed(i_frame(0, 0, {0xA}))), "");
    Output out = feed(i_frame(1, 0, {0xB}));
    now += 1s;
    EXPECT_EQ(writes(feed(i_frame(2, 0, {0xC}))), "68 04 01 00 06 00") << "third I-frame: S-frame N(R)=3";
    EXPECT_EQ(asdus(out), (std::vector<Bytes>{{0xB}}));

    // This frame opens a new count and starts t2 afresh: nothing is due after 9 s, and the next
    // deadline is its end at 10 s. N(R) is then 4, sent as 08 00.
    feed(i_frame(3, 0, {0xD}));
    now += 9s;
    EXPECT_EQ(writes(tick()), "") << "t2 (10 s) not over yet";
    ASSERT_TRUE(m.next_deadline());
    now = *m.next_deadline();
    EXPECT_EQ(writes(tick()), "68 04 01 00 08 00");
    // An I-frame sent carries V(R): no further S-frame is owed.
    feed(i_frame(4, 0, {0xE}));
    // N(R)=5 goes out as 0A 00 inside the I-frame. The 11 s that follow are past t2 but short of
    // t1 (15 s) and t3 (20 s), so a write there could only be a needless S-frame.
    EXPECT_EQ(writes(send({1})), "68 05 00 00 0A 00 01");
    now += 11s;
    EXPECT_EQ(writes(tick()), "");
}

TEST_F(CtlnetMachine, TestFrameAfterT3AndCloseWhenItStaysUnanswered) {
    // t1 = 5, t2 = 2, t3 = 3. The idle line brings TESTFR act at 3 s; the confirmation arrives at
    // that same moment, so the next act is due at 6 s. Left unanswered, it is still within t1 at
    // 10 s and closes the connection at 11 s.
    m.configure({30, 5, 2, 3, 12, 8});
    m.connected(now);
    now += 2s;
    EXPECT_EQ(writes(tick()), "");
    now += 1s;
    EXPECT_EQ(writes(tick()), "68 04 43 00 00 00");
    // TESTFR con ends the wait; t3 runs again from that frame.
    feed(hex("68 04 83 00 00 00"));
    now += 3s;
    EXPECT_EQ(writes(tick()), "68 04 43 00 00 00");
    now += 4s;
    EXPECT_FALSE(tick().closed);
    now += 1s;
    Output out = tick();
    EXPECT_TRUE(out.closed);
    EXPECT_TRUE(has_note(out, "TESTFR act not confirmed within t1"));
    EXPECT_FALSE(m.is_connected());
}

TEST_F(CtlnetMachine, TestFrameFromTheOutstationIsAnsweredAlsoBeforeStartdt) {
    // start() isn't called: test frames are answered whether or not data transfer has started.
    EXPECT_EQ(writes(feed(hex("68 04 43 00 00 00"))), "68 04 83 00 00 00");
    EXPECT_TRUE(m.is_connected());
}

TEST_F(CtlnetMachine, UnconfirmedIFrameOrUActClosesAfterT1) {
    m.configure({30, 4, 2, 20, 12, 8});
    m.connected(now);
    Output out;
    m.start_dt(now, out);
    now += 4s;
    out = tick();
    EXPECT_TRUE(out.closed);
    EXPECT_TRUE(has_note(out, "STARTDT act not confirmed within t1"));

    // The same machine serves again after a close, and its numbering restarts at 0: the second
    // ASDU below is reported as N(S)=1.
    m.connected(now);
    start();
    send({1});
    now += 2s;
    send({2});
    // Counted from the first sending, the frames go out at 0 s and 2 s. At 5 s the first would be
    // overdue if it weren't confirmed, but the second is only 3 s old; at 6 s it reaches t1 = 4 s
    // and closes the connection.
    feed(s_frame(1));  // the first is confirmed: t1 runs for the second from its sending
    now += 3s;
    EXPECT_FALSE(tick().closed);
    now += 1s;
    out = tick();
    EXPECT_TRUE(out.closed);
    EXPECT_TRUE(has_note(out, "I-frame N(S)=1 not acknowledged within t1"));
}

// Each malformed or misplaced frame closes the connection, and nothing behind
// it in the same read is acted on (the TESTFR act behind it gets no answer).
TEST_F(CtlnetMachine, BadInputClosesWithANote) {
    // started tells whether STARTDT is completed before the octets are fed; note is a part of the
    // expected text, not the whole.
    struct Case {
        const char* name;
        bool started;
        const char* octets;
        const char* note;
    };
    // The function bits are the first control octet without its two format bits: 0x47 leaves 0x44,
    // STARTDT act and TESTFR act together, and 0x03 leaves none. A length of 3 can't hold the four
    // control octets, and 254 is above the limit of 253. That length is refused at once, though
    // far fewer octets than it announces have arrived.
    const Case cases[] = {
        {"start octet", true, "69 04 43 00 00 00", "start octet 0x69"},
        {"length 3", true, "68 03 01 00 00", "APDU length 3"},
        {"length 254", true, "68 FE 00 00", "APDU length 254"},
        {"two U functions", true, "68 04 47 00 00 00", "function bits 0x44"},
        {"no U function", true, "68 04 03 00 00 00", "function bits 0x00"},
        {"U with ASDU", true, "68 05 43 00 00 00 01", "U-frame with an ASDU"},
        {"S with ASDU", true, "68 05 01 00 00 00 01", "S-frame with an ASDU"},
        {"empty I-frame", true, "68 04 00 00 00 00", "I-frame without ASDU"},
        {"I before STARTDT con", false, "68 05 00 00 00 00 01", "I-frame before STARTDT con"},
        {"S before STARTDT con", false, "68 04 01 00 00 00", "S-frame before STARTDT con"},
        {"N(S) out of sequence", true, "68 05 02 00 00 00 01", "N(S)=1 where 0 was due"},
        {"N(R) of a frame never sent", true, "68 04 01 00 02 00", "N(R)=1 acknowledges frames never sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with a closed connection; connecting again gives each case a fresh
        // one with numbers from 0.
        m.connected(now);
        if (c.started)
            start();
        Bytes in = hex(c.octets);
        const Bytes test = hex("68 04 43 00 00 00");
        in.insert(in.end(), test.begin(), test.end());
        Output out = feed(in);
        EXPECT_TRUE(out.closed);
        EXPECT_FALSE(m.is_connected());
        EXPECT_TRUE(has_note(out, c.note)) << (notes(out).empty() ? "" : notes(out)[0]);
        // A TESTFR con here would mean the machine went on reading after the faulty frame.
        EXPECT_EQ(writes(out), "");
        EXPECT_TRUE(asdus(out).empty());
    }
}

TEST_F(CtlnetMachine, ApduSplitAcrossReadsIsAssembled) {
    start();
    const Bytes f = i_frame(0, 0, kGi);
    // The cuts fall after the start octet, before the length is known, and after seven octets,
    // when the header and one octet of the ASDU are in. No ASDU may come out until the last part
    // arrives.
    Output out = feed(Bytes(f.begin(), f.begin() + 1));
    out = feed(Bytes(f.begin() + 1, f.begin() + 7));
    EXPECT_TRUE(asdus(out).empty());
    out = feed(Bytes(f.begin() + 7, f.end()));
    EXPECT_EQ(asdus(out), (std::vector<Bytes>{kGi}));
    EXPECT_TRUE(m.is_connected());
}

TEST_F(CtlnetMachine, IFramesAfterStopdtActAreStillTakenUntilItsConfirmation) {
    start();
    Output out;
    m.stop_dt(now, out);
    // STOPDT act alone doesn't end reception: the outstation may have sent frames before it saw
    // the act. Once STOPDT con is in, an S-frame is still accepted but an I-frame closes the
    // connection.
    out = feed(i_frame(0, 0, {7}));
    EXPECT_EQ(asdus(out), (std::vector<Bytes>{{7}}));
    feed(hex("68 04 23 00 00 00"));
    out = feed(s_frame(0));
    EXPECT_TRUE(m.is_connected()) << "an S-frame after STOPDT con only acknowledges";
    out = feed(i_frame(1, 0, {8}));
    EXPECT_TRUE(out.closed);
    EXPECT_TRUE(has_note(out, "I-frame while data transfer is stopped"));
}

TEST_F(CtlnetMachine, UnexpectedConfirmationsAreIgnoredWithANote) {
    // One read with three U-frames: STARTDT con and TESTFR con that no act asked for, and a
    // STARTDT act, which is the controlling station's to send. Each leaves one note, and none
    // starts data transfer.
    Output out = feed(hex("68 04 0B 00 00 00  68 04 83 00 00 00  68 04 07 00 00 00"));
    EXPECT_TRUE(m.is_connected());
    EXPECT_FALSE(m.data_transfer_started());
    EXPECT_EQ(notes(out).size(), 3u);
}

TEST_F(CtlnetMachine, SequenceNumbersWrapAt32768) {
    m.configure({30, 15, 10, 20, 2, 8});
    m.connected(now);
    start();
    // Each round sends one frame and confirms it at once, so the window never fills. The numbers 0
    // to 32766 are used up and V(S) stands at 32767, the last before the wrap.
    for (unsigned n = 0; n < 32767; ++n) {
        send({1});
        feed(s_frame(n + 1));
    }
    EXPECT_EQ(m.vs().value(), 32767);
    EXPECT_EQ(writes(send({1})), "68 05 FE FF 00 00 01");
    EXPECT_EQ(writes(send({2})), "68 05 00 00 00 00 02");
    // N(R)=1 confirms the frames numbered 32767 and 0.
    feed(s_frame(1));
    // N(R)=1 is smaller than the oldest open number, 32767, so the acknowledged range has to be
    // counted modulo 32768; a plain comparison would take it for a wrong number.
    EXPECT_EQ(m.unacknowledged(), 0);
    EXPECT_TRUE(m.is_connected());
}

TEST(CtlnetMachineParams, ValuesOutOfRangeKeepTheOnesBefore) {
    const iecctlnet::LinkParams before{30, 15, 10, 20, 12, 8};
    // Each value is judged by itself: only t2 = 3 is taken, and the refused ones around it don't
    // hold it back. 172801 is one second more than 48 hours, and 40000 doesn't fit the 15-bit
    // sequence numbers.
    const auto p = iecctlnet::checked_params({0, 256, 3, 172801, 0, 40000}, before);
    EXPECT_EQ(p.t0, 30);
    EXPECT_EQ(p.t1, 15);
    EXPECT_EQ(p.t2, 3);
    EXPECT_EQ(p.t3, 20);
    EXPECT_EQ(p.k, 12);
    EXPECT_EQ(p.w, 8);
}

}  // namespace
