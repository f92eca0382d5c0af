/*
 * Feeds raw set-point and bitstring requests to a station and checks what comes out: the
 * confirmation, the remark text and the calls made to the host. Confirmations are read straight
 * after receive, while host calls come from a separate command thread, so the tests wait for the
 * calls they expect and pause before asserting that no others came. Because a confirmation mirrors
 * its request, the expected octets are mostly the request with its cause replaced. Refusals differ
 * by cause: 44 to 47 for failed checks, 0x47 when a valid command cannot be taken.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "CommandProbe.h"

namespace {

using namespace std::chrono_literals;

// A remark shorter than the text is returned whole. The comparison then fails and shows it, where
// the subtraction would wrap and make substr throw.
std::string tail(const std::string& remark, const std::string& text) {
    return remark.size() >= text.size() ? remark.substr(remark.size() - text.size()) : remark;
}

// Takes its own copy, so the request in the caller stays as it was. The cause is one octet at
// index 2, so b needs at least three octets.
Bytes with_cause(Bytes b, std::uint8_t cause) {
    b[2] = cause;
    return b;
}

// Multiple set-point: objects (object address, value), then the QOS.
Bytes multi(std::uint8_t cause, std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> objects,
            std::uint8_t qos = 0x00, int n = -1) {
    // A negative n writes the real number of objects. Another n lets the count octet disagree with
    // the objects that follow.
    Bytes b{136, static_cast<std::uint8_t>(n < 0 ? objects.size() : n), cause, 1};
    for (auto [ioa, value] : objects) {
        // Low octet first: address 0x6201 goes out as 01 62.
        b.insert(b.end(), {static_cast<std::uint8_t>(ioa), static_cast<std::uint8_t>(ioa >> 8),
                           static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    }
    b.push_back(qos);
    return b;
}

// The two requests of a case differ just in the top bit of the last octet, for example 0x81 and
// 0x01 for type 49.
struct SetPointCase {
    Bytes select;  // QOS S/E set
    Bytes execute;
    HostCall call;
    const char* remark;
};
// Point numbers count from the start of the type's range: 0x6203 is point 2 and 0x6281 is point 0
// of the next range. The value FF9C is expected unsigned, as 65436 and not -100, and 00 00 C0 3F
// is the float 1.5.
const SetPointCase kSetPoints[] = {
    {{48, 1, 6, 1, 0x03, 0x62, 0x34, 0x12, 0x80},
     {48, 1, 6, 1, 0x03, 0x62, 0x34, 0x12, 0x00},
     {"SE_NA_operate", 2, 0x1234},
     "执行 设点点号:2  setval=4660"},
    {{49, 1, 6, 1, 0x81, 0x62, 0x9C, 0xFF, 0x81},
     {49, 1, 6, 1, 0x81, 0x62, 0x9C, 0xFF, 0x01},
     {"SE_NB_operate", 0, 0xFF9C},
     "执行 设点点号:0  setval=65436"},
    {{50, 1, 6, 1, 0x80, 0x63, 0x00, 0x00, 0xC0, 0x3F, 0x80},
     {50, 1, 6, 1, 0x80, 0x63, 0x00, 0x00, 0xC0, 0x3F, 0x00},
     {"SE_NC_operate", 0x7F, 1.5},
     "执行 设点点号:127  setval=1.500000"},
};

class SetPointTest : public CommandTest {};

TEST_F(SetPointTest, SelectIsConfirmedWithoutTheHostAndExecuteIsOperatedOnce) {
    for (const SetPointCase& c : kSetPoints) {
        SCOPED_TRACE(int(c.select[0]));
        // The checks below count host calls from zero, so each case needs a station with no calls
        // from the case before.
        fresh_station();
        s().receive(c.select);
        EXPECT_EQ(s().confirm(), with_cause(c.select, 7));
        // No event marks a call that does not happen, so the command thread gets time to make a
        // wrong one before the log is checked.
        std::this_thread::sleep_for(30ms);
        EXPECT_TRUE(s().calls().empty()) << "a set-point select never reaches the host";
        s().receive(c.execute);
        EXPECT_EQ(tail(s().down_remark(), c.remark), c.remark);
        EXPECT_EQ(s().confirm(), with_cause(c.execute, 7));
        EXPECT_FALSE(s().pending(14)) << "set-points have no termination";
        ASSERT_TRUE(s().wait_calls(1));
        EXPECT_EQ(s().calls()[0], c.call);
        // Without a select before it, as often as it comes.
        s().receive(c.execute);
        EXPECT_EQ(s().confirm(), with_cause(c.execute, 7));
        ASSERT_TRUE(s().wait_calls(2));
        // A third call would show up in this pause; wait_calls has already been satisfied by two.
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(s().calls(), (std::vector<HostCall>{c.call, c.call}));
    }
}

TEST_F(SetPointTest, TestIsConfirmedPlainAndDeactivationOrOtherCausesAreRefused) {
    for (const SetPointCase& c : kSetPoints) {
        SCOPED_TRACE(int(c.select[0]));
        // 0x86 is activation with the test bit. These types answer it with a plain 7, while the
        // bitstring command keeps the bit and answers 0x87.
        s().receive(with_cause(c.execute, 0x86));
        EXPECT_EQ(s().confirm(), with_cause(c.execute, 7));
        // 8 is deactivation and 0x88 the same with the test bit. Set-points have nothing to
        // deactivate, so both get the unknown-cause answer 45, just like cause 3.
        for (std::uint8_t cause : {8, 3, 0x88}) {
            s().receive(with_cause(c.execute, cause));
            EXPECT_EQ(s().confirm(), with_cause(c.execute, 45));
        }
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(s().calls().empty());
}

TEST_F(SetPointTest, RefusalsOfTypeCommonAddressAndObjectAddress) {
    struct Case {
        Bytes request;
        std::uint8_t cause;
    };
    // With type 49 switched off, the first case fails on its type alone; its address 0x6281 is a
    // valid one.
    s().set_Tag_enable(49, false);
    const Case cases[] = {
        {{49, 1, 6, 1, 0x81, 0x62, 0x9C, 0xFF, 0x00}, 44},
        {{48, 1, 6, 7, 0x03, 0x62, 0x34, 0x12, 0x00}, 46},
        {{48, 1, 6, 1, 0x81, 0x62, 0x34, 0x12, 0x00}, 47},              // the scaled range
        {{50, 1, 6, 1, 0x81, 0x63, 0x00, 0x00, 0xC0, 0x3F, 0x00}, 47},  // one past the last
        {{51, 1, 6, 1, 0x01, 0x64, 0x01, 0x00, 0x00, 0x00}, 47},
        {{51, 1, 3, 1, 0x81, 0x63, 0x01, 0x00, 0x00, 0x00}, 45},
        {multi(10, {{0x6201, 1}}), 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        s().receive(c.request);
        Bytes expected = with_cause(c.request, c.cause);
        // A refusal carries the station's own common address. The request sent to address 7 is
        // therefore answered from 1.
        expected[3] = 1;
        if (expected[0] != 136)
            expected[1] = 1;
        EXPECT_EQ(s().confirm(), expected);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(s().calls().empty());
}

TEST_F(SetPointTest, ShortRequestsAreDroppedBeforeAnyCheck) {
    // A whole request of type 48 would now be answered with a refusal. Silence for its cut forms
    // shows that the length is checked before the type.
    s().set_Tag_enable(48, false);
    for (const SetPointCase& c : kSetPoints) {
        for (std::size_t n = 0; n < c.execute.size(); ++n) {
            s().receive(Bytes(c.execute.begin(), c.execute.begin() + long(n)));
            EXPECT_FALSE(s().pending(2)) << int(c.execute[0]) << " cut to " << n;
        }
    }
    const Bytes bo{51, 1, 6, 1, 0x81, 0x63, 0x01, 0x00, 0x00, 0x00};
    for (std::size_t n = 0; n < bo.size(); ++n) {
        s().receive(Bytes(bo.begin(), bo.begin() + long(n)));
        EXPECT_FALSE(s().pending(2)) << "51 cut to " << n;
    }
    // A multiple set-point whose objects run past the octets received.
    const Bytes three = multi(6, {{0x6201, 1}, {0x6202, 2}, {0x6203, 3}});
    for (std::size_t n = 0; n < three.size(); ++n) {
        s().receive(Bytes(three.begin(), three.begin() + long(n)));
        EXPECT_FALSE(s().pending(2)) << "136 cut to " << n;
    }
    // The count claims 127 objects, which would need 513 octets, but 9 arrive.
    s().receive(multi(6, {{0x6201, 1}}, 0, 127));
    EXPECT_FALSE(s().pending(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(s().calls().empty());
}

TEST_F(SetPointTest, MultipleSetPointIsExecutedInObjectOrderWhateverItsQos) {
    // For this type the select bit changes the word in the remark and nothing else: the batch is
    // executed at once in both rounds.
    for (std::uint8_t qos : {0x00, 0x80}) {
        fresh_station();
        const Bytes req = multi(6, {{0x6201, 1}, {0x6202, 2}, {0x6280, 0xFFFF}}, qos);
        s().receive(req);
        EXPECT_EQ(s().confirm(), with_cause(req, 7));
        const std::string word = qos ? "选择  " : "执行  ";
        EXPECT_EQ(tail(s().down_remark(), word), word);
        ASSERT_TRUE(s().wait_calls(3));
        EXPECT_EQ(s().calls(),
                  (std::vector<HostCall>{
                      {"SE_ND_operate", 0, 1}, {"SE_ND_operate", 1, 2}, {"SE_ND_operate", 0x7F, 0xFFFF}}));
    }
}

TEST_F(SetPointTest, MultipleSetPointRefusedOrTestedExecutesNothing) {
    struct Case {
        Bytes request;
        std::uint8_t cause;
    };
    std::vector<std::pair<std::uint16_t, std::uint16_t>> many;
    for (int i = 0; i < 33; ++i) many.push_back({static_cast<std::uint16_t>(0x6201 + i), 1});
    // Built by hand because multi takes an initializer list, whose length is fixed in the source.
    Bytes too_many{136, 33, 6, 1};
    for (auto [ioa, value] : many)
        too_many.insert(too_many.end(), {static_cast<std::uint8_t>(ioa), static_cast<std::uint8_t>(ioa >> 8),
                                         static_cast<std::uint8_t>(value), 0});
    too_many.push_back(0);
    // One bad object refuses the whole batch, so the valid objects around it are not executed
    // either. An empty batch is confirmed with 7 and leads to no call.
    const Case cases[] = {
        {multi(6, {{0x6201, 1}, {0x6281, 2}, {0x6203, 3}}), 47},  // second object out of range
        {multi(0x86, {{0x6201, 1}, {0x6281, 2}}), 7},             // a test: nothing read or stored
        {multi(6, {}), 7},
        {too_many, 0x47},  // more than the batch holds: nothing stored, never cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        s().receive(c.request);
        EXPECT_EQ(s().confirm(), with_cause(c.request, c.cause));
    }
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(s().calls().empty());
    // 32 objects fill the batch exactly.
    Bytes full{136, 32, 6, 1};
    // Skips the four header octets and copies 32 * 4 = 128 octets, leaving out the 33rd object and
    // the old QOS.
    full.insert(full.end(), too_many.begin() + 4, too_many.begin() + 4 + 32 * 4);
    full.push_back(0);
    s().receive(full);
    EXPECT_EQ(s().confirm(), with_cause(full, 7));
    ASSERT_TRUE(s().wait_calls(32));
    EXPECT_EQ(s().calls()[31], (HostCall{"SE_ND_operate", 31, 1}));
}

// A new batch never mixes with the one the command thread is executing: it
// is refused, and the first is carried out unchanged.
TEST_F(SetPointTest, BatchBusyWithTheCommandThreadRefusesANewOne) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    std::atomic<bool> first{true};
    s().on_operate = [&](const HostCall&) {
        // This runs on the command thread for each object. The exchange lets the first call alone
        // block, and keeps set_value from running twice, which would throw.
        if (first.exchange(false)) {
            entered.set_value();
            released.wait_for(10s);
        }
    };
    s().receive(multi(6, {{0x6201, 1}, {0x6202, 2}}));
    EXPECT_EQ(s().confirm()[2], 7);
    // From here the command thread is known to be inside the first host call, so the next batch
    // surely meets a busy one.
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    const Bytes second = multi(6, {{0x6210, 9}, {0x6211, 9}, {0x6212, 9}});
    s().receive(second);
    EXPECT_EQ(s().confirm(), with_cause(second, 0x47));
    release.set_value();
    ASSERT_TRUE(s().wait_calls(2));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(s().calls(), (std::vector<HostCall>{{"SE_ND_operate", 0, 1}, {"SE_ND_operate", 1, 2}}));
    // The same batch is accepted once the first is finished; its three calls bring the total to
    // five.
    s().receive(second);
    EXPECT_EQ(s().confirm()[2], 7);
    ASSERT_TRUE(s().wait_calls(5));
}

TEST_F(SetPointTest, SetPointsThatCannotBePostedOrArriveWhileHaltedAreRefused) {
    const Bytes exec = kSetPoints[0].execute;
    const Bytes sel = kSetPoints[0].select;
    // A fatal failure inside the helper returns from the helper alone; the macro makes it end this
    // test too.
    ASSERT_NO_FATAL_FAILURE(hold_command_thread());
    s().receive(exec);
    EXPECT_EQ(s().confirm(), with_cause(exec, 7));
    s().receive(sel);
    EXPECT_EQ(s().confirm(), with_cause(sel, 0x47)) << "the mailbox still holds the execute";
    release_command_thread();
    // The select was refused and adds no call, so besides the execute the other call counted here
    // comes from holding the thread.
    ASSERT_TRUE(s().wait_calls(2));
    s().set_halted(true);
    const Bytes bo{51, 1, 6, 1, 0x81, 0x63, 0x01, 0x00, 0x00, 0x00};
    const Bytes batch = multi(6, {{0x6201, 1}});
    for (const Bytes& r : {exec, bo, batch}) {
        s().receive(r);
        EXPECT_EQ(s().confirm(), with_cause(r, 0x47));
    }
    s().set_halted(false);
    std::this_thread::sleep_for(60ms);
    // Still two: commands refused while halted are not kept and run later.
    EXPECT_EQ(s().calls().size(), 2u);
}

TEST_F(SetPointTest, BitstringIsExecutedWithoutSelectionAndHasNoTermination) {
    // Address 0x6382 is point 1 of the range starting at 0x6381. The value 0x80000001 appears
    // signed in the remark, as -2147483647, but reaches the host unsigned, as 2147483649.
    const Bytes req{51, 1, 6, 1, 0x82, 0x63, 0x01, 0x00, 0x00, 0x80};
    s().receive(req);
    EXPECT_EQ(s().confirm(), with_cause(req, 7));
    EXPECT_EQ(tail(s().down_remark(), " 设串点号:1  setval=-2147483647"), " 设串点号:1  setval=-2147483647");
    EXPECT_FALSE(s().pending(14));
    ASSERT_TRUE(s().wait_calls(1));
    EXPECT_EQ(s().calls()[0], (HostCall{"BO_operate", 1, double(0x80000001u)}));
    // The execute leaves the command marked as selected. Deactivation is answered with 9 and
    // clears the mark.
    EXPECT_TRUE(s().command_selected(51));
    s().receive(with_cause(req, 8));
    EXPECT_EQ(s().confirm(), with_cause(req, 9));
    EXPECT_FALSE(s().command_selected(51));
    s().receive(with_cause(req, 0x86));
    EXPECT_EQ(s().confirm(), with_cause(req, 0x87));
    s().receive(with_cause(req, 0x88));
    EXPECT_EQ(s().confirm(), with_cause(req, 0x89));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(s().calls().size(), 1u);
}

TEST_F(SetPointTest, ConfirmationMirrorsTrailingOctetsOfTheRequest) {
    // A complete request has nine octets here. The two after them do not affect the command but
    // come back in the confirmation.
    const Bytes req{48, 1, 6, 1, 0x03, 0x62, 0x34, 0x12, 0x00, 0xAA, 0xBB};
    s().receive(req);
    EXPECT_EQ(s().confirm(), with_cause(req, 7));
}

}  // namespace
