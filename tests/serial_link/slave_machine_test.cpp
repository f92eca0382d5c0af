// The secondary link's state machine driven without threads or port: reads
// scripted as octets, an application the test plays, and time that only the
// machine's pauses move.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "serial/SlaveLink.h"
#include "support/Pty.h"

using iecserial::SlaveLink;
using State = SlaveLink::State;
using testsupport::hex;
using testsupport::to_hex;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Primary frames to address 1.
const char* const kReset = "10 40 01 41 16";
const char* const kStatus = "10 49 01 4A 16";
const char* const kClass1[2] = {"10 5A 01 5B 16", "10 7A 01 7B 16"};
const char* const kClass2[2] = {"10 5B 01 5C 16", "10 7B 01 7C 16"};

// Secondary answers from address 1.
const char* const kAckAcd = "10 20 01 21 16";
const char* const kAckDfc = "10 10 01 11 16";
const char* const kNackBusy = "10 11 01 12 16";
const char* const kNoDataDfc = "10 19 01 1A 16";
const char* const kNoDataAcd = "10 29 01 2A 16";
const char* const kStatusOk = "10 0B 01 0C 16";
const char* const kStatusDfc = "10 1B 01 1C 16";
const char* const kNotImplemented = "10 0F 01 10 16";

const char* const kGi = "64 01 06 01 00 00 14";
const char* const kGiCon = "64 01 07 01 00 00 14";

std::string var_frame(const std::string& control, const std::string& address, const std::string& asdu) {
    const Bytes body = hex(control + " " + address + " " + asdu);
    std::uint8_t cs = 0;
    for (auto b : body) cs = static_cast<std::uint8_t>(cs + b);
    Bytes f{0x68, static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size()), 0x68};
    for (auto b : body) f.push_back(b);
    f.push_back(cs);
    f.push_back(0x16);
    return to_hex(f);
}
std::string fixed_frame(std::uint8_t control, const std::string& address) {
    Bytes body{control};
    for (auto b : hex(address)) body.push_back(b);
    std::uint8_t cs = 0;
    for (auto b : body) cs = static_cast<std::uint8_t>(cs + b);
    Bytes f{0x10};
    for (auto b : body) f.push_back(b);
    f.push_back(cs);
    f.push_back(0x16);
    return to_hex(f);
}
std::string send_confirm(int fcb, const std::string& asdu) {
    return var_frame(fcb ? "73" : "53", "01", asdu);
}
std::string send_noreply(const std::string& asdu) {
    return var_frame("44", "FF", asdu);
}
std::string user_data(const std::string& asdu, int acd = 0, int dfc = 0) {
    char c[3];
    std::snprintf(c, sizeof c, "%02X", 0x08 | (acd ? 0x20 : 0) | (dfc ? 0x10 : 0));
    return var_frame(c, "01", asdu);
}

// The machine's environment. The application thread is played in step with
// the machine: when `quick`, it does its work before the link's next pause or
// read (it answers within the hand-over); otherwise only when the test calls
// work() or finish().
class FakeIo : public iecserial::SlaveLinkIo {
public:
    FakeIo() { link.reset(); }

    // Runs the machine until it reads with nothing left to read, or stops;
    // returns what it wrote meanwhile.
    std::string run() {
        written_.clear();
        silent_ = false;
        for (int i = 0; i < 200 && !silent_ && running_; ++i) link.step();
        EXPECT_TRUE(silent_ || !running_) << "the machine never came back to a read";
        std::string out;
        for (const auto& w : written_) out += (out.empty() ? "" : " ") + w;
        return out;
    }
    std::string exchange(const std::string& octets) {
        reads.push_back(hex(octets));
        return run();
    }

    // The application: takes the request or answers the poll handed over, and
    // clears the busy flag unless told to stay busy.
    void work(bool stay_busy = false) {
        if (woken_) {
            woken_ = false;
            const int code = code_;
            codes.push_back(code);
            if (code == 5 || code == 6) {
                std::uint8_t buf[256];
                requests.push_back(to_hex(Bytes(buf, buf + link.copy_request(buf, 256))));
            } else if (code == 101 || code == 102) {
                Bytes asdu;
                std::uint8_t a = 0;
                if (!answers.empty()) {
                    asdu = answers.front().first;
                    a = answers.front().second;
                    answers.pop_front();
                }
                link.store_answer(asdu.data(), static_cast<int>(asdu.size()), a);
            }
        }
        if (!stay_busy)
            busy.store(0);
    }
    void answer(const std::string& asdu, std::uint8_t a = 0) { answers.emplace_back(hex(asdu), a); }

    // SlaveLinkIo
    int read(std::uint8_t* buf, int max) override {
        if (quick)
            work();
        if (reads.empty()) {
            silent_ = true;
            return 0;
        }
        Bytes chunk = reads.front();
        reads.pop_front();
        const int n = std::min(static_cast<int>(chunk.size()), max);
        std::copy(chunk.begin(), chunk.begin() + n, buf);
        if (stop_after_read)
            running_ = false;
        return n;
    }
    bool running() override { return running_; }
    bool pause(long ms) override {
        pauses.push_back(ms);
        port.push_back("pause " + std::to_string(ms));
        now_ms += ms;
        // What the primary sends during the pause has arrived by its end.
        for (Bytes& r : meanwhile) reads.push_back(std::move(r));
        meanwhile.clear();
        if (stop_in_pause)
            running_ = false;
        if (quick && running_)
            work();
        return running_;
    }
    void start_application(int code) override {
        // As StartASpp: a busy application only gets the code replaced.
        code_ = code;
        unsigned char idle = 0;
        if (busy.compare_exchange_strong(idle, 1))
            woken_ = true;
    }
    void received(const std::uint8_t* frame, int len, std::uint8_t) override {
        shown.push_back(to_hex(Bytes(frame, frame + len)));
    }
    void built(std::uint8_t, std::uint8_t, std::uint8_t) override {}
    void send(const std::uint8_t* frame, int len) override {
        written_.push_back(to_hex(Bytes(frame, frame + len)));
    }
    // Everything scripted has arrived: the port's input is what is left to read.
    void discard_input() override {
        ++discards;
        port.push_back("discard");
        reads.clear();
    }

    std::atomic<unsigned short> address{1};
    std::atomic<unsigned char> address_size{1};
    std::atomic<unsigned char> busy{0};
    std::atomic<unsigned char> data_ready{0};
    std::atomic<unsigned char> acd{0};
    std::atomic<unsigned char> hold_full{0};
    std::atomic<unsigned char> starting{0};
    SlaveLink link{iecserial::SlaveLinkShared{address, address_size, busy, data_ready, acd, hold_full, starting},
                   *this};

    bool quick = true;
    bool stop_in_pause = false;
    bool stop_after_read = false;
    std::deque<Bytes> reads;
    // Reads that arrive during the next pause.
    std::deque<Bytes> meanwhile;
    // Discards and pauses in the order the machine asked for them.
    std::vector<std::string> port;
    std::deque<std::pair<Bytes, std::uint8_t>> answers;
    std::vector<int> codes;
    std::vector<std::string> requests;
    std::vector<std::string> shown;
    std::vector<long> pauses;
    long now_ms = 0;
    int discards = 0;

private:
    bool running_ = true;
    bool silent_ = false;
    bool woken_ = false;
    int code_ = 0;
    std::vector<std::string> written_;
};

class SlaveMachine : public testing::Test {
protected:
    void reset_link() {
        ASSERT_EQ(io.exchange(kReset), kAckAcd);
        ASSERT_EQ(io.link.state(), State::LinkLayerAvail);
    }
    FakeIo io;
};

struct Step {
    std::string frame;
    std::string answer;  // "" for none
};

void play(FakeIo& io, const std::vector<Step>& steps) {
    for (const Step& s : steps) EXPECT_EQ(io.exchange(s.frame), s.answer) << s.frame;
}

}  // namespace

TEST_F(SlaveMachine, BeforeTheFirstResetOnlyStatusAndResetAreAnsweredWithoutPauses) {
    play(io, {
                 {kClass2[1], ""},
                 {send_confirm(1, kGi), ""},
                 {"10 49 01 00 16", ""},  // a bad frame: ignored, no calming pause
                 {"10 0B 01 0C 16", ""},  // PRM = 0
                 {kStatus, kStatusOk},
             });
    EXPECT_EQ(io.link.state(), State::SlaveUnreset);
    reset_link();  // acknowledged with ACD = 1, without the application
    EXPECT_TRUE(io.codes.empty());
    EXPECT_TRUE(io.pauses.empty());
}

TEST_F(SlaveMachine, TheAvailableStateServesEachRequest) {
    reset_link();
    io.answer(kGiCon, 1);
    io.answer("", 1);
    play(io, {
                 {kStatus, kStatusOk},
                 {"10 42 01 43 16", kNotImplemented},  // code 2
                 {"10 48 01 49 16", kNotImplemented},  // code 8
                 {kClass2[1], user_data(kGiCon, 1)},
                 {kClass2[1], user_data(kGiCon, 1)},  // same FCB: the previous frame again
                 {kClass1[1], user_data(kGiCon, 1)},  // whatever the class
                 {kClass2[0], kNoDataAcd},            // ACD as the application last gave it
                 {"10 4B 01 4C 16", "E5"},            // FCV = 0: never a repetition
                 {"10 4B 01 4C 16", "E5"},
                 {send_confirm(1, kGi), "E5"},
                 {send_confirm(1, kGi), "E5"},       // repeated: acknowledged only
                 {"68 02 02 68 53 01 54 16", "E5"},  // empty user data: not handed on
                 {send_noreply(kGi), ""},
                 {"10 73 01 74 16", ""},  // user data codes in a fixed frame
                 {"10 7B 02 7D 16", ""},  // another station
                 {var_frame("73", "02", kGi), ""},
                 {"10 49 FF 48 16", ""},  // broadcast: never answered
                 {kReset, "E5"},
             });
    EXPECT_EQ(io.codes, (std::vector<int>{102, 102, 102, 102, 6, 5, 200}));
    // Frames for another station are not shown to the host either.
    for (const std::string& f : io.shown) EXPECT_NE(hex(f).at(f[0] == '1' ? 2 : 5), 0x02) << f;
    EXPECT_EQ(io.requests, (std::vector<std::string>{kGi, kGi}));
    // Each code handed over waits out the hand-over pause, none other pauses.
    EXPECT_EQ(io.pauses, (std::vector<long>(6, SlaveLink::kHandoverMs)));
    EXPECT_EQ(io.now_ms, 6 * SlaveLink::kHandoverMs);
}

// While the application is busy every answer carries DFC = 1 and nothing new
// reaches it; what it missed is not lost but refused.
TEST_F(SlaveMachine, WhileTheApplicationIsBusyAnswersCarryDfcAndNothingIsHandedOver) {
    reset_link();
    io.quick = false;
    play(io, {
                 {send_confirm(1, kGi), kAckDfc},  // handed over; still busy after the hand-over
                 {kClass2[0], kNoDataDfc},
                 {send_confirm(0, kGiCon), kNackBusy},
                 {kReset, kNackBusy},
                 {kStatus, kStatusDfc},
                 {"10 42 01 43 16", "10 1F 01 20 16"},
                 {send_noreply(kGiCon), ""},
             });
    EXPECT_EQ(io.link.state(), State::SlaveBusy);
    io.work();
    EXPECT_EQ(io.codes, std::vector<int>{6});
    EXPECT_EQ(io.requests, std::vector<std::string>{kGi});
    // Served in the available state again, as new: the refusals took nothing.
    io.quick = true;
    io.answer(kGiCon);
    EXPECT_EQ(io.exchange(kClass2[1]), user_data(kGiCon));
    EXPECT_EQ(io.link.state(), State::LinkLayerAvail);
}

TEST_F(SlaveMachine, AnAnswerReadyOnlyAfterTheHandoverGoesOutWithDfcAtTheNextPoll) {
    reset_link();
    io.quick = false;
    io.answer(kGiCon, 1);
    EXPECT_EQ(io.exchange(kClass2[1]), kNoDataDfc);
    io.work(true);  // answers, but stays busy
    EXPECT_EQ(io.exchange(kClass2[0]), user_data(kGiCon, 1, 1));
    // Sent once: still busy with nothing ready, a NACK with DFC.
    EXPECT_EQ(io.exchange(kClass2[1]), "10 39 01 3A 16");
    io.work();
    io.quick = true;
    EXPECT_EQ(io.exchange(kClass2[0]), "E5");
    EXPECT_EQ(io.codes, (std::vector<int>{102, 102}));
}

TEST_F(SlaveMachine, AnAnswerReadyWithinTheHandoverGoesOutAtOnceEvenWhileStillBusy) {
    reset_link();
    io.quick = false;
    io.answer(kGiCon);
    io.reads.push_back(hex(kClass2[1]));
    io.link.step();  // reads the poll
    io.link.step();  // hands code 102 over and pauses
    io.work(true);   // the application answers within the pause, still busy after
    EXPECT_EQ(io.run(), user_data(kGiCon));
    EXPECT_EQ(io.link.state(), State::SlaveBusy);
    EXPECT_EQ(io.exchange(kClass2[0]), kNoDataDfc);
}

// An answer the application built before a reset of the link holds what it
// took from its queues: it goes out at the first poll after the reset, with
// DFC while the application still resets its data, and the application is
// not asked again for it.
TEST_F(SlaveMachine, AnAnswerBuiltBeforeAResetGoesOutAtTheNextPoll) {
    for (bool busy_with_reset : {true, false}) {
        SCOPED_TRACE(busy_with_reset ? "the application still resets" : "the reset done");
        FakeIo f;
        ASSERT_EQ(f.exchange(kReset), kAckAcd);
        f.quick = false;
        f.answer(kGiCon);
        EXPECT_EQ(f.exchange(kClass2[1]), kNoDataDfc);
        f.work();
        EXPECT_EQ(f.exchange(kReset), "E5");  // code 200
        if (!busy_with_reset)
            f.work();
        EXPECT_EQ(f.exchange(kClass2[1]), user_data(kGiCon, 0, busy_with_reset));
        f.work();
        f.quick = true;
        EXPECT_EQ(f.exchange(kClass2[0]), "E5");
        EXPECT_EQ(f.codes, (std::vector<int>{102, 200, 102}));
    }
}

// A request refused as busy was not taken: whether the primary sends it again
// with the same FCB or counts the refusal as an answer and sends it with the
// next FCB, it reaches the application once the application is free, and the
// ACK says so. The same holds for the first request after a reset, whatever
// its FCB. A repetition of an accepted request (its ACK lost on the line) is
// acknowledged again and not passed on twice.
TEST_F(SlaveMachine, AnAcknowledgedSendConfirmReachesTheApplicationOnce) {
    struct Case {
        const char* name;
        bool refused_first;
        int fcb;
    };
    const Case cases[] = {
        {"refused, then sent again with the same FCB", true, 0},
        {"refused, then sent again with the next FCB", true, 1},
        {"first after the reset, FCB 0", false, 0},
        {"first after the reset, FCB 1", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIo f;
        ASSERT_EQ(f.exchange(kReset), kAckAcd);
        std::vector<int> codes;
        if (c.refused_first) {
            f.quick = false;
            EXPECT_EQ(f.exchange(kClass1[1]), kNoDataDfc);  // handed over, not answered yet
            EXPECT_EQ(f.exchange(send_confirm(0, kGi)), kNackBusy);
            f.work();
            f.quick = true;
            codes.push_back(101);
        }
        EXPECT_EQ(f.exchange(send_confirm(c.fcb, kGi)), "E5");
        EXPECT_EQ(f.exchange(send_confirm(c.fcb, kGi)), "E5");  // repeated
        codes.push_back(6);
        EXPECT_EQ(f.codes, codes);
        EXPECT_EQ(f.requests, std::vector<std::string>{kGi});
    }
}

// A repetition gets the answer it repeats, octet for octet: the last answer
// to a frame with FCV = 1, whatever the station answered meanwhile to frames
// without it (status of link, a function not implemented), and also while the
// application is busy, where a new request would be refused.
TEST_F(SlaveMachine, ARepetitionGetsTheAnswerItRepeats) {
    const std::string status_acd = "10 2B 01 2C 16";
    const std::string not_implemented_acd = "10 2F 01 30 16";
    reset_link();
    io.answer(kGiCon, 1);
    play(io, {
                 {kClass1[1], user_data(kGiCon, 1)},
                 {kStatus, status_acd},
                 {kClass1[1], user_data(kGiCon, 1)},
                 {"10 42 01 43 16", not_implemented_acd},
                 {kClass1[1], user_data(kGiCon, 1)},
                 {send_confirm(0, kGi), kAckAcd},
                 {kStatus, status_acd},
                 {send_confirm(0, kGi), kAckAcd},
             });
    EXPECT_EQ(io.codes, (std::vector<int>{101, 6}));

    // Busy: a poll answered with data (ready within the hand-over), and a
    // SEND/CONFIRM acknowledged with DFC.
    io.quick = false;
    io.answer(kGiCon);
    io.reads.push_back(hex(kClass2[1]));
    io.link.step();  // reads the poll
    io.link.step();  // hands code 102 over and pauses
    io.work(true);   // answers within the pause, still busy after
    EXPECT_EQ(io.run(), user_data(kGiCon));
    ASSERT_EQ(io.link.state(), State::SlaveBusy);
    EXPECT_EQ(io.exchange(kClass2[1]), user_data(kGiCon));
    io.work();
    EXPECT_EQ(io.exchange(send_confirm(0, kGi)), kAckDfc);
    EXPECT_EQ(io.exchange(send_confirm(0, kGi)), kAckDfc);
    io.work();
    EXPECT_EQ(io.codes, (std::vector<int>{101, 6, 102, 6}));
    EXPECT_EQ(io.requests, (std::vector<std::string>{kGi, kGi}));
}

// Only SEND/CONFIRM and the requests for data count frames. Any other
// function sent with FCV = 1 is answered as without it, and its answer is
// never taken for that of a counted frame with the same FCB.
TEST(SlaveMachineCount, OnlyCountedFramesAreKeptForARepetition) {
    struct Case {
        const char* name;
        std::uint8_t control;  // with FCV = 1 and FCB = 1
        std::string answer;
    };
    const Case cases[] = {
        {"request status of link", 0x79, kStatusOk},
        {"function 2", 0x72, kNotImplemented},
        {"function 14", 0x7E, kNotImplemented},
    };
    const std::string second = "64 01 0A 01 00 00 14";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIo f;
        ASSERT_EQ(f.exchange(kReset), kAckAcd);
        f.answer(kGiCon);
        f.answer(second);
        EXPECT_EQ(f.exchange(kClass1[0]), user_data(kGiCon));
        EXPECT_EQ(f.exchange(fixed_frame(c.control, "01")), c.answer);
        // A new poll with that FCB: the application is asked.
        EXPECT_EQ(f.exchange(kClass1[1]), user_data(second));
        EXPECT_EQ(f.exchange(kClass1[1]), user_data(second));  // repeated
        // The same with FCB = 0 before user data to confirm.
        EXPECT_EQ(f.exchange(fixed_frame(static_cast<std::uint8_t>(c.control & ~0x20), "01")), c.answer);
        EXPECT_EQ(f.exchange(send_confirm(0, kGi)), "E5");
        EXPECT_EQ(f.codes, (std::vector<int>{101, 101, 6}));
        EXPECT_EQ(f.requests, std::vector<std::string>{kGi});
    }
}

// While the application can keep no further request, and while the station
// starts, user data to confirm is refused as busy and not handed over,
// whatever its FCB, and every answer carries DFC; the link stays available.
// Once there is room again, or the start has ended, the same frame is taken,
// once.
TEST_F(SlaveMachine, WhileTheHoldIsFullOrTheStationStartsUserDataToConfirmIsRefusedAndAnswersCarryDfc) {
    for (auto flag : {&FakeIo::hold_full, &FakeIo::starting}) {
        SCOPED_TRACE(flag == &FakeIo::hold_full ? "hold full" : "starting");
        FakeIo f;
        ASSERT_EQ(f.exchange(kReset), kAckAcd);
        (f.*flag) = 1;
        f.answer(kGiCon);
        play(f, {
                    {send_confirm(1, kGi), kNackBusy},
                    {send_confirm(1, kGi), kNackBusy},  // not taken: new again
                    {send_confirm(0, kGi), kNackBusy},
                    {kStatus, kStatusDfc},
                    {kClass2[1], user_data(kGiCon, 0, 1)},
                    {kClass2[1], user_data(kGiCon, 0, 1)},  // repeated: taken with data
                    {kClass2[0], kNoDataDfc},
                    {send_noreply(kGi), ""},  // handed over: the application drops it
                    {kReset, kAckDfc},
                });
        EXPECT_EQ(f.link.state(), State::LinkLayerAvail);
        EXPECT_EQ(f.codes, (std::vector<int>{102, 102, 5, 200}));
        (f.*flag) = 0;
        EXPECT_EQ(f.exchange(send_confirm(1, kGi)), "E5");
        EXPECT_EQ(f.exchange(send_confirm(1, kGi)), "E5");
        EXPECT_EQ(f.exchange(kStatus), kStatusOk);
        EXPECT_EQ(f.codes, (std::vector<int>{102, 102, 5, 200, 6}));
        EXPECT_EQ(f.requests, (std::vector<std::string>{kGi, kGi}));
    }
}

TEST_F(SlaveMachine, ABadFrameCalmsTheLinkForItsPauseAvailableOrBusy) {
    const std::string good = send_confirm(1, kGi);
    const std::string cases[] = {
        "10 49 01 00 16",                           // fixed checksum
        good.substr(0, good.size() - 5) + "00 16",  // variable checksum
        good.substr(0, good.size() - 2) + "17",     // end octet
        "68 FB FB 68 73 01 00 16",                  // L above 250
        "68 09 09 68 73 01 64 01 06 01 00",         // cut short, silence after it
    };
    reset_link();
    for (const std::string& bad : cases) {
        SCOPED_TRACE(bad);
        io.pauses.clear();
        EXPECT_EQ(io.exchange(bad), "");
        EXPECT_EQ(io.pauses, std::vector<long>{SlaveLink::kCalmingMs});
        EXPECT_EQ(io.exchange(kStatus), kStatusOk);
    }
    EXPECT_EQ(io.shown.at(1), "10 49 01 00 16");  // shown to the host

    io.quick = false;
    EXPECT_EQ(io.exchange(send_confirm(1, kGi)), kAckDfc);
    io.pauses.clear();
    EXPECT_EQ(io.exchange("10 49 01 00 16"), "");
    EXPECT_EQ(io.pauses, std::vector<long>{SlaveLink::kCalmingMs});
    EXPECT_EQ(io.link.state(), State::SlaveBusy);
    EXPECT_EQ(io.exchange(kStatus), kStatusDfc);
    EXPECT_TRUE(io.codes.empty());
}

// Octets behind the first frame of a read are served without reading again;
// a frame cut by the read is completed by the next one, or dropped when
// silence follows.
TEST_F(SlaveMachine, FramesSharingAReadAreEachServed) {
    EXPECT_EQ(io.exchange(std::string(kStatus) + " " + kStatus), std::string(kStatusOk) + " " + kStatusOk);
    EXPECT_EQ(io.exchange(std::string(kReset) + " " + kStatus), std::string(kAckAcd) + " " + kStatusOk);
    io.answer(kGiCon);
    io.reads.push_back(hex(std::string(kStatus) + " 10 7B"));
    io.reads.push_back(hex("01 7C 16"));
    EXPECT_EQ(io.run(), std::string(kStatusOk) + " " + user_data(kGiCon));
    // A cut frame followed by silence is gone: its end alone is no frame.
    EXPECT_EQ(io.exchange(std::string(kStatus) + " 10 5B"), kStatusOk);
    EXPECT_EQ(io.run(), "");
    EXPECT_EQ(io.exchange("01 5C 16"), "");
    EXPECT_EQ(io.codes, std::vector<int>{102});
}

// A burst of bad frames costs one calming pause, not one per frame: what came
// with the bad frame is dropped as the pause begins, so neither the rest of
// the noise nor a request queued behind it is served afterwards.
TEST_F(SlaveMachine, LineNoiseCostsOnePauseAndWhatCameWithItIsDropped) {
    Bytes line;
    for (int i = 0; i < 200; ++i)
        for (auto b : hex("10 49 01 00 16")) line.push_back(b);
    for (auto b : hex(kStatus)) line.push_back(b);  // asked during the noise
    // The burst as the port delivers it (reads of at most 256 octets), then a
    // request asked after it.
    const auto burst = [&](State calm, const char* status) {
        io.pauses.clear();
        io.port.clear();
        io.discards = 0;
        for (std::size_t at = 0; at < line.size(); at += 256)
            io.reads.emplace_back(line.begin() + static_cast<long>(at),
                                  line.begin() + static_cast<long>(std::min(line.size(), at + 256)));
        EXPECT_EQ(io.run(), "");
        EXPECT_EQ(io.pauses, std::vector<long>{SlaveLink::kCalmingMs});
        EXPECT_EQ(io.discards, 1);
        EXPECT_EQ(io.port, (std::vector<std::string>{"discard", "pause 500"}));
        EXPECT_EQ(io.link.state(), calm);
        EXPECT_EQ(io.exchange(kStatus), status);
    };
    reset_link();
    burst(State::LinkLayerAvail, kStatusOk);

    // The same while the application is busy.
    io.quick = false;
    EXPECT_EQ(io.exchange(send_confirm(1, kGi)), kAckDfc);
    burst(State::SlaveBusy, kStatusDfc);
    EXPECT_EQ(io.codes, std::vector<int>{});
}

// The input is emptied as the calming pause begins, not as it ends: a primary
// whose reply time-out is shorter than the pause repeats its request during
// it, and that request is served once the pause is over, available or busy.
// What the port held before the pause (noise, a request given up on) is not.
TEST_F(SlaveMachine, ARequestRepeatedDuringTheCalmingPauseIsServedAfterIt) {
    struct Case {
        bool busy;
        int fcb;  // of the poll: the next after the frames before it
        std::string answer;
        std::vector<std::string> port;
    };
    const Case cases[] = {
        // The available station hands the poll over after the pause.
        {false, 1, user_data(kGiCon), {"discard", "pause 500", "pause 50"}},
        {true, 0, kNoDataDfc, {"discard", "pause 500"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy ? "busy" : "available");
        FakeIo f;
        ASSERT_EQ(f.exchange(kReset), kAckAcd);
        if (c.busy) {
            f.quick = false;
            ASSERT_EQ(f.exchange(send_confirm(1, kGi)), kAckDfc);
        }
        f.port.clear();
        f.answer(kGiCon);
        // A poll spoilt on the line, a stale status request in the same read
        // and one more held by the port; the poll comes again during the pause.
        const std::string poll = kClass2[c.fcb];
        f.reads.push_back(hex(poll.substr(0, 9) + "00 16 " + kStatus));
        f.reads.push_back(hex(kStatus));
        f.meanwhile.push_back(hex(poll));
        EXPECT_EQ(f.run(), c.answer);  // once
        EXPECT_EQ(f.port, c.port);
        EXPECT_EQ(f.link.state(), c.busy ? State::SlaveBusy : State::LinkLayerAvail);
    }
}

// On a multidrop line every station would answer a frame to the broadcast
// address at once: no function code gets an answer from it, in any state.
// Only user data without reply is taken; anything else changes nothing, not
// even the stored FCB.
TEST(SlaveMachineBroadcast, NoFunctionCodeIsAnsweredAndOnlyUserDataWithoutReplyIsTaken) {
    enum class At { Unreset, Available, Busy };
    for (int size : {1, 2}) {
        const std::string own = size == 1 ? "01" : "01 00";
        const std::string all = size == 1 ? "FF" : "FF FF";
        for (At at : {At::Unreset, At::Available, At::Busy}) {
            for (int fc = 0; fc < 16; ++fc) {
                SCOPED_TRACE(testing::Message() << size << "-octet address, state " << static_cast<int>(at)
                                                << ", function code " << fc);
                // FCV = 1 with FCB = 1, except SEND/NO REPLY, which never counts frames.
                const auto control = static_cast<std::uint8_t>(fc == 4 ? 0x44 : 0x70 | fc);
                char c[3];
                std::snprintf(c, sizeof c, "%02X", control);
                const std::string frame =
                    fc == 3 || fc == 4 ? var_frame(c, all, kGi) : fixed_frame(control, all);

                FakeIo f;
                f.address_size = static_cast<unsigned char>(size);
                if (at != At::Unreset) {
                    ASSERT_EQ(f.exchange(fixed_frame(0x40, own)), fixed_frame(0x20, own));
                }
                if (at == At::Busy) {
                    f.quick = false;
                    ASSERT_EQ(f.exchange(var_frame("73", own, kGi)), fixed_frame(0x10, own));
                }
                const State before = f.link.state();
                EXPECT_EQ(f.exchange(frame), "");
                EXPECT_EQ(f.link.state(), before);
                const bool taken = fc == 4 && at == At::Available;
                switch (at) {
                    case At::Unreset:
                        EXPECT_TRUE(f.codes.empty());
                        break;
                    case At::Available:
                        EXPECT_EQ(f.codes, taken ? std::vector<int>{5} : std::vector<int>{});
                        EXPECT_EQ(f.requests,
                                  taken ? std::vector<std::string>{kGi} : std::vector<std::string>{});
                        EXPECT_EQ(f.shown.back(), frame);
                        // The stored FCB is still 0: a poll with FCB = 1 is new.
                        EXPECT_EQ(f.exchange(fixed_frame(0x7B, own)), "E5");
                        EXPECT_EQ(f.codes.back(), 102);
                        break;
                    case At::Busy:
                        f.work();
                        EXPECT_EQ(f.codes, std::vector<int>{6});
                        break;
                }
            }
        }
    }

    // A station set to the all-ones address itself cannot tell: it answers, as
    // it always has.
    FakeIo f;
    f.address = 0xFF;
    EXPECT_EQ(f.exchange("10 49 FF 48 16"), "10 0B FF 0A 16");
}

TEST_F(SlaveMachine, AStoppingLinkDecodesNothingMoreAndLeavesItsPause) {
    reset_link();
    io.stop_after_read = true;
    EXPECT_EQ(io.exchange(kStatus), "");  // read as the stop came: not decoded
    EXPECT_TRUE(io.codes.empty());

    FakeIo other;
    ASSERT_EQ(other.exchange(kReset), kAckAcd);
    other.stop_in_pause = true;
    EXPECT_EQ(other.exchange(kClass2[1]), "");  // no answer after the hand-over the stop ended
    EXPECT_EQ(other.pauses, std::vector<long>{SlaveLink::kHandoverMs});
}

TEST_F(SlaveMachine, AnAnswerNoFrameCanCarryGoesOutAsNoData) {
    struct Case {
        int address_size;
        int asdu_len;
        std::uint8_t acd;
        bool fits;
    };
    const Case cases[] = {
        {1, 248, 0, true}, {1, 249, 0, false}, {1, 249, 1, false}, {2, 247, 0, true}, {2, 248, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address_size << " octets, ASDU " << c.asdu_len);
        FakeIo f;
        f.address_size = static_cast<unsigned char>(c.address_size);
        const std::string addr = c.address_size == 1 ? "01" : "01 00";
        const std::string reset = c.address_size == 1 ? kReset : "10 40 01 00 41 16";
        const std::string poll = c.address_size == 1 ? kClass2[1] : "10 7B 01 00 7C 16";
        ASSERT_NE(f.exchange(reset), "");
        f.answers.emplace_back(Bytes(static_cast<std::size_t>(c.asdu_len), 0x5A), c.acd);
        const Bytes out = hex(f.exchange(poll));
        if (c.fits) {
            EXPECT_EQ(out.size(), 256u);
            EXPECT_EQ(out.at(0), 0x68);
        } else {
            const char* none = c.acd ? "10 29 " : "E5";
            EXPECT_EQ(to_hex(out).substr(0, std::string(none).size()), none);
        }
    }
}
