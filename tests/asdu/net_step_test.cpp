// The application step of the APCI link, run over the network-like stand-in
// without threads: what it drops while the application is closed, what it
// queues while data transfer is started and the send table has room, the
// order of the slots it serves, and what it decodes.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "AsduProbe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using F = CDataASDU::PointFamily;

class StepProbe : public AsduProbe {
public:
    using CDataASDU::ME_NA_;
    using CDataASDU::running_flag_;
    using CDataASDU::serv_slot_;
    using CDataASDU::set_start_under_way;
    using CDataASDU::SP_NA_;

    bool pending(int slot) const { return serv_slot_[slot - 1].pending != 0; }
    void feed(const Bytes& asdu) { FakeNetLink::feed(asdu.data(), static_cast<int>(asdu.size())); }
    // One step with everything that waits.
    void step() { OnApplayer(waiting_requests()); }
    // What the step handed to the link, and the table emptied as an
    // acknowledgement would.
    std::vector<Bytes> sent() {
        std::vector<Bytes> out;
        for (const Answer& a : answers) out.push_back(a.asdu);
        answers.clear();
        return out;
    }
    // The timer thread's background cycle.
    void background_cycle() {
        SP_NA_.BackFlag.store(1);
        ME_NA_.BackFlag.store(1);
        serv_SetPriorityBit(20);
    }
};

// Cause octet of each ASDU.
std::vector<int> causes(const std::vector<Bytes>& frames) {
    std::vector<int> out;
    for (const Bytes& f : frames) out.push_back(f.size() > 2 ? f[2] : -1);
    return out;
}

const Bytes kInterrogation{0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x14};
const Bytes kEndOfInit{0x46, 0x01, 0x04, 0x01, 0x00, 0x00, 0x00};

class NetStepTest : public testsupport::TempDirTest {
protected:
    // Single points (type 1) and normalised values (type 9), as the start
    // leaves them: end of initialisation pending, the application open and
    // running.
    void start(int sp_count, int me_count, bool cyclic_point, std::unique_ptr<StepProbe> probe = nullptr) {
        s_ = probe ? std::move(probe) : std::make_unique<StepProbe>();
        s().on_init = [=](AsduProbe& p) {
            for (int f = 0; f < F::kFamilyCount; ++f) p.set_point_count(static_cast<F>(f), 0);
            p.set_point_count(F::kFamilySP, sp_count);
            p.set_point_count(F::kFamilyME_NA, me_count);
            if (cyclic_point)
                p.point_defs(F::kFamilyME_NA)[0].attribute = 1;
            for (unsigned char type : {1, 9, 100}) p.set_Tag_enable(type, true);
        };
        s().InitRtdb();
        s().initdatamutex();
        s().running_flag_ = 1;
        s().serv_SetPriorityBit(19);  // the start begins cyclic transmission
    }
    StepProbe& s() { return *s_; }
    std::unique_ptr<StepProbe> s_;
};

TEST_F(NetStepTest, WhileTheApplicationIsClosedWhatArrivesIsDropped) {
    start(3, 0, false);
    s().closedatamutex();
    s().feed(kInterrogation);
    s().step();
    EXPECT_EQ(s().waiting_requests(), 0);
    EXPECT_FALSE(s().pending(11));
    EXPECT_TRUE(s().sent().empty());
    // Open again: requests are served, the end of initialisation first.
    s().initdatamutex();
    s().feed(kInterrogation);
    s().step();
    EXPECT_TRUE(s().pending(11));
    const std::vector<Bytes> sent = s().sent();
    ASSERT_EQ(sent.size(), 1u);  // the confirmation leaves on a later step
    EXPECT_EQ(sent[0], kEndOfInit);
    s().step();
    EXPECT_EQ(s().sent().front(), (Bytes{0x64, 0x01, 0x07, 0x01, 0x00, 0x00, 0x14}));
}

TEST_F(NetStepTest, BeforeStartDtRequestsAreDecodedAndNothingIsQueued) {
    start(3, 0, false);
    s().data_transfer = false;
    s().feed(kInterrogation);
    s().step();
    s().step();
    EXPECT_TRUE(s().sent().empty());
    EXPECT_TRUE(s().pending(11));
    s().data_transfer = true;
    s().step();
    const std::vector<Bytes> sent = s().sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], kEndOfInit);
    EXPECT_EQ(causes(sent), (std::vector<int>{4, 7, 20}));
    // The walk's last call finds the pass over and builds nothing: the
    // termination leaves at the next step.
    s().step();
    EXPECT_EQ(causes(s().sent()), (std::vector<int>{10}));
}

TEST_F(NetStepTest, EachStepQueuesUntilKFramesWait) {
    start(1024, 1024, false);
    s().step();
    s().sent();
    s().feed(kInterrogation);
    s().step();
    std::vector<std::size_t> per_step;
    for (int step = 0; step < 6; ++step) {
        s().step();
        per_step.push_back(s().sent().size());
    }
    EXPECT_EQ(per_step[0], 12u);
    EXPECT_EQ(per_step[1], 12u);
    // 1024 single points in frames of 127, 1024 normalised values in frames
    // of 80: the confirmation, 9 + 13 data frames and the termination.
    std::size_t frames = 0;
    for (std::size_t n : per_step) frames += n;
    EXPECT_EQ(frames, 1u + 9u + 13u + 1u);
}

// Cyclic data are due again after every cyclic pass; ranked above
// background data, and with a slot that yields nothing ending the step,
// background data would never leave.
TEST_F(NetStepTest, BackgroundDataLeaveWithAndWithoutCyclicPoints) {
    for (bool cyclic : {false, true}) {
        SCOPED_TRACE(cyclic ? "with a cyclic point" : "without cyclic points");
        start(3, 2, cyclic);
        s().step();
        s().sent();
        EXPECT_TRUE(s().pending(19));
        s().background_cycle();
        s().step();
        const std::vector<int> got = causes(s().sent());
        ASSERT_FALSE(got.empty());
        // Both families' background frames first, then cyclic data, if any,
        // until the table is full.
        EXPECT_EQ(got[0], 2);
        EXPECT_EQ(got[1], 2);
        if (cyclic) {
            EXPECT_EQ(got.size(), 12u);
            EXPECT_EQ(got[2], 1);
        } else {
            EXPECT_EQ(got.size(), 2u);
        }
        // The slot that had nothing is asked again at the next step.
        EXPECT_TRUE(s().pending(19) || !cyclic);
    }
}

// A pending slot before slot 20 whose builder yields nothing (here the
// interrogation, whose walk finds its pass over before the termination) is
// passed over for the rest of the step: background data leave in the same step.
TEST_F(NetStepTest, APendingSlotThatYieldsNothingIsPassedOverBeforeSlot20) {
    start(3, 0, false);
    s().step();
    s().sent();
    s().feed(kInterrogation);
    s().step();
    s().background_cycle();
    s().step();
    EXPECT_EQ(causes(s().sent()), (std::vector<int>{7, 20, 2}));
    s().step();
    EXPECT_EQ(causes(s().sent()), (std::vector<int>{10}));
}

Bytes read_request(std::uint16_t ioa) {
    return {102, 0x01, 0x05, 0x01, static_cast<std::uint8_t>(ioa), static_cast<std::uint8_t>(ioa >> 8)};
}

// Requests of one kind that arrive together each get their own answer, in
// arrival order: a later one stays in the link's receive queue, with what
// arrived behind it, until a step has queued the answer before it.
TEST_F(NetStepTest, RequestsOfOneKindWaitInTheLinksQueueAndAreAnsweredInOrder) {
    start(3, 0, false);
    s().step();
    s().sent();
    for (std::uint16_t ioa : {1, 2, 3}) s().feed(read_request(ioa));
    s().feed(kInterrogation);
    s().step();
    EXPECT_EQ(s().waiting_requests(), 3);
    std::vector<Bytes> answers;
    for (int step = 0; step < 4; ++step) {
        s().step();
        for (const Bytes& a : s().sent()) answers.push_back(a);
    }
    EXPECT_EQ(s().waiting_requests(), 0);
    ASSERT_GE(answers.size(), 4u);
    EXPECT_EQ(answers[0], (Bytes{0x01, 0x01, 0x05, 0x01, 0x01, 0x00, 0x00}));
    EXPECT_EQ(answers[1], (Bytes{0x01, 0x01, 0x05, 0x01, 0x02, 0x00, 0x00}));
    EXPECT_EQ(answers[2], (Bytes{0x01, 0x01, 0x05, 0x01, 0x03, 0x00, 0x00}));
    EXPECT_EQ(answers[3], (Bytes{0x64, 0x01, 0x07, 0x01, 0x00, 0x00, 0x14}));
}

TEST_F(NetStepTest, AnEmptyOrShortAsduIsDroppedNotDecodedFromTheLastOne) {
    start(3, 0, false);
    s().feed(kInterrogation);
    for (int i = 0; i < 3; ++i) s().step();
    s().sent();
    for (const Bytes& bad : {Bytes{}, Bytes{0x64}, Bytes{0x64, 0x01, 0x06}}) {
        s().feed(bad);
        s().step();
        EXPECT_FALSE(s().pending(11));
        EXPECT_FALSE(s().pending(13));
    }
    s().step();
    EXPECT_TRUE(s().sent().empty());
}

// Taking a request acknowledges it; when that write fails the link closes
// under the take, and the request, which belongs to the closed connection, is
// not decoded: no answer is armed for the next one.
TEST_F(NetStepTest, ARequestTakenAsItsConnectionClosesIsNotDecoded) {
    start(3, 0, false);
    s().step();
    s().sent();
    s().feed(kInterrogation);
    s().feed(read_request(1));
    s().close_on_take = true;
    s().step();
    EXPECT_EQ(s().close_link_calls.load(), 1);
    EXPECT_FALSE(s().pending(11));
    EXPECT_FALSE(s().pending(7));
    s().step();
    EXPECT_TRUE(s().sent().empty());
}

// A probe whose command thread serves; the first bitstring command it
// carries out holds it in the callback until released.
class CommandStepProbe : public StepProbe {
public:
    using CDataASDU::serve_commands;
    ~CommandStepProbe() override {
        release();
        YK_stopthread();
    }
    void On_C_BO_operate(unsigned short point, std::uint32_t) override {
        std::unique_lock<std::mutex> lock(m_);
        operated_.push_back(point);
        cv_.notify_all();
        if (operated_.size() == 1)
            cv_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
    }
    bool wait_operated(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, bound, [&] { return operated_.size() >= n; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }
    std::vector<unsigned short> operated() {
        std::lock_guard<std::mutex> lock(m_);
        return operated_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<unsigned short> operated_;
    bool released_ = false;
};

Bytes bitstring(std::uint8_t point) {
    return Bytes{51, 1, 6, 1, static_cast<std::uint8_t>(0x81 + point), 0x63, point, 0x00, 0x00, 0x00};
}

// The link refuses the confirmation of a command posted behind a busy
// command thread: the controlling station never learns of it, and the end
// of the connection withdraws it. The next command is carried out right
// after the one that held the thread.
TEST_F(NetStepTest, ACommandWhoseConfirmationTheLinkRefusedGoesWithItsConnection) {
    auto owned = std::make_unique<CommandStepProbe>();
    CommandStepProbe& p = *owned;
    start(3, 0, false, std::move(owned));
    p.set_Tag_enable(51, true);
    p.serve_commands(true);
    p.YK_startthread(true);
    s().step();
    s().sent();

    s().feed(bitstring(0));
    s().step();
    ASSERT_TRUE(p.wait_operated(1));
    s().step();
    EXPECT_EQ(causes(s().sent()), (std::vector<int>{7}));
    s().feed(bitstring(1));
    s().step();
    s().refuse_handovers = true;
    s().step();
    s().refuse_handovers = false;
    EXPECT_FALSE(s().pending(2)) << "the confirmation was not built";
    s().LinkClosed();
    p.release();

    // A command still waiting would hold the next in the link's queue; a
    // step every 20 ms at most, as the link's timer would run it.
    s().feed(bitstring(2));
    for (int i = 0; i < 250; ++i) {
        s().step();
        if (p.wait_operated(2, std::chrono::milliseconds(20)))
            break;
    }
    ASSERT_TRUE(p.wait_operated(2));
    EXPECT_EQ(p.operated(), (std::vector<unsigned short>{0, 2}));
}

// While a start is under way the requests wait in the link's queue, not
// decoded against a served-type list and settings still being prepared, and
// nothing the start prepares leaves, the end of initialisation included.
// Once it has ended they are decoded.
TEST_F(NetStepTest, RequestsWaitInTheLinksQueueWhileAStartIsUnderWay) {
    start(3, 0, false);
    s().set_start_under_way(true);
    s().feed(kInterrogation);
    s().step();
    EXPECT_TRUE(s().sent().empty());
    EXPECT_EQ(s().waiting_requests(), 1);
    EXPECT_FALSE(s().pending(11));
    s().set_start_under_way(false);
    s().step();
    EXPECT_EQ(s().sent(), (std::vector<Bytes>{kEndOfInit}));
    EXPECT_EQ(s().waiting_requests(), 0);
    EXPECT_TRUE(s().pending(11));
}

TEST_F(NetStepTest, ScansWaitForTheEndOfInitialisation) {
    start(3, 0, false);
    s().step();
    s().sent();
    unsigned char on = 1;
    s().SP_NA_SetData(0, &on);
    s().end_of_init_ = 0;
    s().step();
    EXPECT_FALSE(s().pending(16));
    EXPECT_TRUE(s().sent().empty());
    s().end_of_init_ = 1;
    s().step();
    const std::vector<Bytes> sent = s().sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Bytes{0x01, 0x01, 0x03, 0x01, 0x01, 0x00, 0x01}));
}

}  // namespace
