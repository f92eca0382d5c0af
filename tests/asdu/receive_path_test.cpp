// The serial entry of the application layer: requests fed through the
// stand-in link with their request codes, polls of class 1 and 2 answered
// from the service slots with the access-demand bit, the link's busy flag
// freed after every call.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "PathProbe.h"

namespace {

struct Reply {
    Bytes asdu;
    int acd = -1;
};

class ReceivePathTest : public PathTest {
protected:
    void SetUp() override {
        PathTest::SetUp();
        start({{1, 3, 9, 46, 48, 100}, {{F::kFamilySP, 3}, {F::kFamilyDP, 2}, {F::kFamilyME_NA, 2}}});
        s().serv_Init_Priority();  // the end of initialisation is not what these tests are about
    }
    void request(const Bytes& asdu, int code = CDataASDU::kReqSendConfirm) {
        s().feed(asdu.data(), static_cast<int>(asdu.size()));
        call(code);
    }
    Reply poll(int code) {
        s().answers.clear();
        call(code);
        EXPECT_EQ(s().answers.size(), 1u) << "one answer per poll";
        if (s().answers.empty())
            return {};
        return {s().answers.back().asdu, s().answers.back().acd};
    }
    void call(int code) {
        s().m_Busyflag = 1;
        s().OnApplayer(code);
        EXPECT_EQ(s().m_Busyflag.load(), 0) << "code " << code;
    }
};

TEST_F(ReceivePathTest, InterrogationIsConfirmedToAPollOfEitherClass) {
    for (int code : {CDataASDU::kReqClass1, CDataASDU::kReqClass2}) {
        SCOPED_TRACE(code);
        s().serv_Init_Priority();
        request({0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x14});
        EXPECT_TRUE(s().pending(11));
        const Reply r = poll(code);
        EXPECT_EQ(r.asdu, (Bytes{0x64, 0x01, 0x07, 0x01, 0x00, 0x00, 0x14}));
        EXPECT_EQ(r.acd, 1) << "the interrogation's data wait";
        // Class 2 polls carry interrogation data too while no background or
        // cyclic data wait.
        const Reply data = poll(code);
        EXPECT_EQ(type_of(data.asdu), 1);
        EXPECT_EQ(cause_of(data.asdu), 20);
    }
}

TEST_F(ReceivePathTest, RequestsAnsweredWithoutADecoderOfTheirOwn) {
    struct Case {
        const char* what;
        Bytes request;
        Bytes answer;  // empty: no answer queued
    };
    const Case cases[] = {
        {"type outside the dispatch table",
         {58, 0x01, 0x06, 0x01, 0x01, 0x00, 1, 2, 3, 4, 5, 6, 7, 8},
         {58, 0x01, 0x2C, 0x01, 0x01, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"monitor type", {1, 0x01, 0x03, 0x01, 0x01, 0x00, 0x01}, {1, 0x01, 0x2C, 0x01, 0x01, 0x00, 0x01}},
        {"test bit and P/N replaced",
         {58, 0x01, 0xC6, 0x01, 0x01, 0x00, 9},
         {58, 0x01, 0x2C, 0x01, 0x01, 0x00, 9}},
        {"command type not listed",
         {47, 0x01, 0x06, 0x01, 0x01, 0x0D, 0x82},
         {47, 0x01, 0x2C, 0x01, 0x01, 0x0D, 0x82}},
        {"delay value of the controlling station", {106, 0x01, 0x03, 0x01, 0x00, 0x00, 0x34, 0x12}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s().serv_Init_Priority();
        request(c.request);
        const Reply r = poll(CDataASDU::kReqClass1);
        EXPECT_EQ(r.asdu, c.answer);
        EXPECT_EQ(r.acd, 0);
    }
    EXPECT_EQ(s().TransDelay, 0x1234) << "the delay is stored";
}

TEST_F(ReceivePathTest, SendNoReplyIsDecodedLikeSendConfirm) {
    request({0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x14}, CDataASDU::kReqSendNoReply);
    EXPECT_TRUE(s().pending(11));
    EXPECT_EQ(poll(CDataASDU::kReqClass2).asdu, (Bytes{0x64, 0x01, 0x07, 0x01, 0x00, 0x00, 0x14}));
}

// The command decoders keep the copy of slot 2 themselves: a double command
// with the state 0, dropped by its decoder, leaves the confirmation of the
// set-point command before it as it was.
TEST_F(ReceivePathTest, DroppedCommandLeavesTheEarlierConfirmation) {
    // A select: confirmed without a command thread, which this station lacks.
    const Bytes set_point{48, 0x01, 0x06, 0x01, 0x01, 0x62, 0x10, 0x00, 0x80};
    request(set_point);
    ASSERT_TRUE(s().pending(2));
    request({46, 0x01, 0x06, 0x01, 0x01, 0x61, 0x80});
    Bytes confirmation = set_point;
    confirmation[2] = 7;
    EXPECT_EQ(poll(CDataASDU::kReqClass1).asdu, confirmation);
}

TEST_F(ReceivePathTest, ClassOnePollWithOnlyCyclicDataGetsNoData) {
    s().serv_SetPriorityBit(19);
    const Reply r = poll(CDataASDU::kReqClass1);
    EXPECT_TRUE(r.asdu.empty());
    EXPECT_EQ(r.acd, 0);
    EXPECT_TRUE(s().pending(19));
}

TEST_F(ReceivePathTest, LinkResetDuringAnInterrogationDropsEverythingPending) {
    request({0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x14});
    poll(CDataASDU::kReqClass1);
    ASSERT_TRUE(s().pending(17));
    call(CDataASDU::kReqResetLink);
    EXPECT_EQ(s().serv_GetTopPriority(), 0xFF);
    const Reply r = poll(CDataASDU::kReqClass1);
    EXPECT_TRUE(r.asdu.empty());
    EXPECT_EQ(r.acd, 0);
}

// Spontaneous data are found by the scans before each request, and only
// while the station runs; requests are still decoded and polls answered.
TEST_F(ReceivePathTest, ScansRunOnlyWhileTheStationRuns) {
    unsigned char v = 1;
    s().SP_NA_SetData(0, &v);
    s().running_flag_ = 0;
    Reply r = poll(CDataASDU::kReqClass1);
    EXPECT_TRUE(r.asdu.empty());
    request({0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x14});
    EXPECT_EQ(poll(CDataASDU::kReqClass1).asdu, (Bytes{0x64, 0x01, 0x07, 0x01, 0x00, 0x00, 0x14}));
    s().serv_Init_Priority();

    s().running_flag_ = 1;
    r = poll(CDataASDU::kReqClass1);
    EXPECT_EQ(type_of(r.asdu), 1);
    EXPECT_EQ(cause_of(r.asdu), 3);
    EXPECT_EQ(r.acd, 0) << "no more events";
}

TEST_F(ReceivePathTest, ClassTwoPollTakesBackgroundBeforeCyclicAndClassOneBeforeConfirmations) {
    s().point_defs(F::kFamilyME_NA)[1].attribute = 1;  // one cyclic point
    s().serv_SetPriorityBit(19);
    s().SP_NA_.BackFlag = 1;
    s().serv_SetPriorityBit(20);
    s().serv_SetPriorityBit(16);  // events flagged, none there: the scan clears the slot
    Reply r = poll(CDataASDU::kReqClass2);
    EXPECT_EQ(type_of(r.asdu), 1);
    EXPECT_EQ(cause_of(r.asdu), 2);
    r = poll(CDataASDU::kReqClass2);
    EXPECT_EQ(type_of(r.asdu), 9);
    EXPECT_EQ(cause_of(r.asdu), 1);
    EXPECT_EQ(r.acd, 0);
}

// A request that arrives while an interrogation still sends data is
// confirmed first, from its own copy; the termination still carries the QOI
// of the interrogation.
TEST_F(ReceivePathTest, ClockSynchronisationDuringAnInterrogation) {
    request({0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x15});  // group 1
    poll(CDataASDU::kReqClass1);
    EXPECT_EQ(cause_of(poll(CDataASDU::kReqClass1).asdu), 21);
    request({103, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x01, 0x01, 0x14});
    const Reply sync = poll(CDataASDU::kReqClass2);
    EXPECT_EQ(type_of(sync.asdu), 103);
    EXPECT_EQ(cause_of(sync.asdu), 7);
    EXPECT_EQ(sync.acd, 1);
    Reply last;
    for (int k = 0; k < 10 && s().pending(17); ++k) last = poll(CDataASDU::kReqClass1);
    EXPECT_EQ(last.asdu, (Bytes{0x64, 0x01, 0x0A, 0x01, 0x00, 0x00, 0x15}));
    EXPECT_EQ(last.acd, 0);
}

// The timer thread raises the background scan (the families' flags, then
// slot 20) while polls are answered: the slots are shared, and every raise
// is served by the end.
TEST_F(ReceivePathTest, BackgroundRaisedByAnotherThreadWhilePollsAreAnswered) {
    std::atomic<bool> done{false};
    std::thread timer([&] {
        for (int k = 0; k < 300; ++k) {
            s().SP_NA_BackFlag = 1;
            s().serv_SetPriorityBit(20);
            std::this_thread::yield();
        }
        done = true;
    });
    int background = 0;
    while (!done) background += cause_of(poll(CDataASDU::kReqClass2).asdu) == 2;
    timer.join();
    // A raise behind the walk's position is served once a later period's
    // slot has taken the walk to the end of the list.
    for (int period = 0; period < 3 && s().SP_NA_BackFlag.load(); ++period) {
        s().serv_SetPriorityBit(20);
        for (int k = 0; k < 10 && s().pending(20); ++k)
            background += cause_of(poll(CDataASDU::kReqClass2).asdu) == 2;
    }
    EXPECT_GT(background, 0);
    EXPECT_FALSE(s().pending(20));
    EXPECT_EQ(s().SP_NA_BackFlag.load(), 0);
}

// The serial link hands the application over before the start-up has
// prepared the tables: the scans wait for the end of initialisation.
TEST_F(ReceivePathTest, ScansWaitForTheEndOfInitialisation) {
    unsigned char on = 1;
    s().SP_NA_SetData(0, &on);
    s().end_of_init_ = 0;
    EXPECT_TRUE(poll(CDataASDU::kReqClass1).asdu.empty());
    EXPECT_FALSE(s().pending(16));
    s().end_of_init_ = 1;
    EXPECT_EQ(poll(CDataASDU::kReqClass1).asdu, (Bytes{0x01, 0x01, 0x03, 0x01, 0x01, 0x00, 0x01}));
}

Bytes read_request(std::uint16_t ioa) {
    return {102, 0x01, 0x05, 0x01, static_cast<std::uint8_t>(ioa), static_cast<std::uint8_t>(ioa >> 8)};
}
Bytes read_answer(std::uint16_t ioa) {
    return {0x01, 0x01, 0x05, 0x01, static_cast<std::uint8_t>(ioa), static_cast<std::uint8_t>(ioa >> 8),
            0x00};
}

// Requests of one kind sent before the first answer is polled each get
// their own answer, in arrival order: a later one waits (the link has
// acknowledged it) until the answer before it has been polled, and the
// requests behind it wait with it. Answers of different kinds leave by the
// priority of their slots, as ever.
TEST_F(ReceivePathTest, RequestsOfOneKindAreAnsweredInArrivalOrder) {
    // Set-point selects, which need no command thread.
    Bytes select_1{48, 0x01, 0x06, 0x01, 0x01, 0x62, 0x10, 0x00, 0x80};
    Bytes select_2{48, 0x01, 0x06, 0x01, 0x02, 0x62, 0x20, 0x00, 0x80};
    for (const Bytes& r : {read_request(1), read_request(2), read_request(3), select_1, select_2}) request(r);
    std::vector<Bytes> reads, selects;
    for (int k = 0; k < 5; ++k) {
        const Bytes a = poll(k % 2 ? CDataASDU::kReqClass1 : CDataASDU::kReqClass2).asdu;
        (type_of(a) == 48 ? selects : reads).push_back(a);
    }
    EXPECT_EQ(reads, (std::vector<Bytes>{read_answer(1), read_answer(2), read_answer(3)}));
    select_1[2] = select_2[2] = 7;
    EXPECT_EQ(selects, (std::vector<Bytes>{select_1, select_2}));
    EXPECT_TRUE(poll(CDataASDU::kReqClass2).asdu.empty());
}

// The requests that wait are bounded, and the entry tells the link when the
// bound is reached, so that the link refuses the next request to confirm
// instead of acknowledging it. Requests without reply beyond the bound are
// dropped with a remark, never an earlier one.
TEST_F(ReceivePathTest, TheRequestsThatWaitAreBoundedAndAnsweredInOrder) {
    constexpr int kKept = 1 + PathProbe::HeldRequests::kCapacity;  // one decoded, the rest waiting
    for (int k = 0; k < kKept; ++k) {
        request(read_request(static_cast<std::uint16_t>(1 + k % 3)));
        EXPECT_EQ(s().m_HoldFullflag.load(), k == kKept - 1 ? 1 : 0) << k;
    }
    s().hooks.clear();
    for (int k = 0; k < 2; ++k) request(read_request(9), CDataASDU::kReqSendNoReply);
    EXPECT_EQ(s().hooks, (std::vector<std::string>{"dn", "msg", "dn", "msg"}));
    EXPECT_STREQ(s().AsduDnRemark, "读数据 待应答请求已满32条  丢弃!!");
    EXPECT_STREQ(s().MessageRemark, "[0] 读数据 待应答请求已满32条  丢弃!!");
    for (int k = 0; k < kKept; ++k) {
        EXPECT_EQ(poll(CDataASDU::kReqClass2).asdu, read_answer(static_cast<std::uint16_t>(1 + k % 3))) << k;
        EXPECT_EQ(s().m_HoldFullflag.load(), 0) << "room again after the first poll";
    }
    EXPECT_TRUE(poll(CDataASDU::kReqClass2).asdu.empty());
}

// A reset of the link drops the answers pending, not the requests the link
// acknowledged that wait for them: those are decoded at the reset, in the
// order they came, and answered in the new link session.
TEST_F(ReceivePathTest, LinkResetKeepsTheRequestsThatWait) {
    for (std::uint16_t ioa : {1, 2, 3}) request(read_request(ioa));
    call(CDataASDU::kReqResetLink);
    EXPECT_EQ(poll(CDataASDU::kReqClass1).asdu, read_answer(2));
    EXPECT_EQ(poll(CDataASDU::kReqClass1).asdu, read_answer(3));
    EXPECT_TRUE(poll(CDataASDU::kReqClass1).asdu.empty());
}

TEST_F(ReceivePathTest, UnknownCodeAnswersNothingAndFreesTheLink) {
    s().answers.clear();
    call(77);
    EXPECT_TRUE(s().answers.empty());
}

}  // namespace
