#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "CommandProbe.h"

namespace {

using namespace std::chrono_literals;

// Requests with the default header: cause 1 octet, common address 1 (own 1),
// object address 2 octets.
Bytes command(std::uint8_t type, std::uint8_t cause, std::uint16_t ioa, std::uint8_t co,
              std::uint8_t ca = 1) {
    return {type, 0x01, cause, ca, static_cast<std::uint8_t>(ioa), static_cast<std::uint8_t>(ioa >> 8), co};
}

struct SboCase {
    std::uint8_t type;
    std::uint16_t ioa;
    std::uint8_t state;  // SCS, DCS or RCS
    const char* select_call;
    const char* operate_call;
    unsigned point;
    const char* select_remark;
    const char* execute_remark;
};
const SboCase kSbo[] = {
    {45, 0x6004, 1, "SC_select", "SC_operate", 3, "选择 点号:3  合", "执行 点号:3  合"},
    {45, 0x6001, 0, "SC_select", "SC_operate", 0, "选择 点号:0  分", "执行 点号:0  分"},
    {46, 0x6101, 2, "DC_select", "DC_operate", 0, "选择 双点号:0  合", "执行 双点号:0  合"},
    {46, 0x6110, 1, "DC_select", "DC_operate", 15, "选择 双点号:15  分", "执行 双点号:15  分"},
    {47, 0x6200, 1, "RC_select", "RC_operate", 0x7F, "选择 升降点号:127  降", "执行 升降点号:127  降"},
    {47, 0x6181, 2, "RC_select", "RC_operate", 0, "选择 升降点号:0  升", "执行 升降点号:0  升"},
};

std::string ends_with_text(const std::string& remark, const char* text) {
    const std::string t(text);
    return remark.size() >= t.size() ? remark.substr(remark.size() - t.size()) : remark;
}

class SboTest : public CommandTest {};

TEST_F(SboTest, SelectThenExecuteIsConfirmedOperatedOnceAndTerminated) {
    for (const SboCase& c : kSbo) {
        SCOPED_TRACE(int(c.type));
        fresh_station();
        const std::uint8_t sel = static_cast<std::uint8_t>(0x80 | c.state);
        s().receive(command(c.type, 6, c.ioa, sel));
        EXPECT_EQ(s().confirm(), command(c.type, 7, c.ioa, sel));
        EXPECT_EQ(ends_with_text(s().down_remark(), c.select_remark), c.select_remark);
        EXPECT_EQ(s().calls(), (std::vector<HostCall>{{c.select_call, c.point, double(c.state)}}));
        EXPECT_FALSE(s().pending(14)) << "a select has no termination";

        s().receive(command(c.type, 6, c.ioa, c.state));
        EXPECT_EQ(ends_with_text(s().down_remark(), c.execute_remark), c.execute_remark);
        EXPECT_EQ(s().confirm(), command(c.type, 7, c.ioa, c.state));
        ASSERT_TRUE(s().pending(14));
        EXPECT_EQ(s().terminate(), command(c.type, 10, c.ioa, c.state));
        EXPECT_FALSE(s().pending(14));
        ASSERT_TRUE(s().wait_calls(2));
        EXPECT_EQ(s().calls()[1], (HostCall{c.operate_call, c.point, double(c.state)}));
        std::this_thread::sleep_for(50ms);  // a second operate would show by now
        EXPECT_EQ(s().calls().size(), 2u);
    }
}

TEST_F(SboTest, ExecuteOfAnyPointOfASelectedTypeIsAcceptedAsOftenAsItComes) {
    s().receive(command(45, 6, 0x6004, 0x81));
    EXPECT_EQ(s().confirm()[2], 7);
    s().receive(command(45, 6, 0x6010, 0x00));
    EXPECT_EQ(s().confirm()[2], 7);
    EXPECT_EQ(s().terminate(), command(45, 10, 0x6010, 0x00));
    ASSERT_TRUE(s().wait_calls(2));
    s().receive(command(45, 6, 0x6011, 0x01));
    EXPECT_EQ(s().confirm()[2], 7);
    EXPECT_EQ(s().terminate(), command(45, 10, 0x6011, 0x01));
    ASSERT_TRUE(s().wait_calls(3));
    EXPECT_EQ(s().calls()[1], (HostCall{"SC_operate", 15, 0}));
    EXPECT_EQ(s().calls()[2], (HostCall{"SC_operate", 16, 1}));
    // The selection belongs to its type only.
    s().receive(command(46, 6, 0x6101, 0x02));
    EXPECT_EQ(s().confirm(), command(46, 0x47, 0x6101, 0x02));
    EXPECT_FALSE(s().pending(14));
}

TEST_F(SboTest, RefusedOrUnansweredSelectEndsTheSelection) {
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_EQ(s().confirm()[2], 7);
    EXPECT_TRUE(s().command_selected(45));
    s().on_select = [](const HostCall&) { return 0; };
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_EQ(s().confirm(), command(45, 0x47, 0x6001, 0x81));
    EXPECT_FALSE(s().command_selected(45));
    s().receive(command(45, 6, 0x6001, 0x01));
    EXPECT_EQ(s().confirm(), command(45, 0x47, 0x6001, 0x01)) << "execute without selection";
    EXPECT_FALSE(s().pending(14));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(s().calls().size(), 2u) << "the refused execute is not posted";
}

TEST_F(SboTest, DefaultHostRefusesEverySelect) {
    struct Plain : CDataASDU {
        using CDataASDU::decodeC_SC_NA_1;
        using CDataASDU::serve_commands;
        using CDataASDU::set_select_answer_wait_ms;
        ~Plain() override { YK_stopthread(); }
        unsigned char cause() { return serv_GetNextCOT(2); }
    } plain;
    plain.set_Tag_enable(45, true);
    plain.set_select_answer_wait_ms(2000);
    plain.serve_commands(true);
    plain.YK_startthread(true);
    Bytes req = command(45, 6, 0x6001, 0x81);
    const auto t0 = std::chrono::steady_clock::now();
    plain.decodeC_SC_NA_1(6, req.data(), int(req.size()));
    EXPECT_EQ(plain.cause(), 0x47);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms) << "the decoder goes on once answered";
}

TEST_F(SboTest, DeactivationEndsSelectionAndDropsWhatTheSingleCommandMailboxHolds) {
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_EQ(s().confirm()[2], 7);
    ASSERT_NO_FATAL_FAILURE(hold_command_thread());
    s().receive(command(45, 6, 0x6002, 0x01));
    EXPECT_EQ(s().confirm()[2], 7);
    s().receive(command(45, 8, 0x6002, 0x01));
    EXPECT_EQ(s().confirm(), command(45, 9, 0x6002, 0x01));
    EXPECT_EQ(ends_with_text(s().down_remark(), "撤销 遥控"), "撤销 遥控");
    EXPECT_FALSE(s().command_selected(45));
    unsigned char mode, value;
    unsigned short point;
    EXPECT_FALSE(s().C_SC_GetYK(&mode, &point, &value)) << "the execute not yet taken is dropped";
    release_command_thread();
    // Deactivations of the double and step commands end their selection only.
    for (std::uint8_t type : {46, 47}) {
        const std::uint16_t ioa = type == 46 ? 0x6101 : 0x6181;
        s().receive(command(type, 6, ioa, 0x82));
        EXPECT_EQ(s().confirm()[2], 7);
        s().receive(command(type, 8, ioa, 0x82));
        EXPECT_EQ(s().confirm(), command(type, 9, ioa, 0x82));
        EXPECT_FALSE(s().command_selected(type));
    }
}

TEST_F(SboTest, TestCommandsChangeNothingAndReachNoHost) {
    s().receive(command(45, 0x86, 0x6004, 0x81));
    EXPECT_EQ(s().confirm(), command(45, 0x87, 0x6004, 0x81));
    EXPECT_EQ(ends_with_text(s().down_remark(), "测试 选择 点号:3  合"), "测试 选择 点号:3  合");
    EXPECT_FALSE(s().command_selected(45));
    // An execute-form test is followed by a termination, still without a host call.
    s().receive(command(45, 0x86, 0x6004, 0x01));
    EXPECT_EQ(s().confirm(), command(45, 0x87, 0x6004, 0x01));
    EXPECT_EQ(s().terminate(), command(45, 10, 0x6004, 0x01));
    s().receive(command(46, 0x88, 0x6101, 0x01));
    EXPECT_EQ(s().confirm(), command(46, 0x89, 0x6101, 0x01));
    EXPECT_EQ(ends_with_text(s().down_remark(), "测试 撤销 遥控"), "测试 撤销 遥控");
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(s().calls().empty());
}

TEST_F(SboTest, RefusalsFollowTheValidationOrderWithoutPn) {
    struct Case {
        Bytes request;
        std::uint8_t cause;
        const char* remark;
    };
    s().set_Tag_enable(47, false);
    const Case cases[] = {
        {command(47, 6, 0x6181, 0x81), 44, "  不支持此类型!!"},
        {command(45, 3, 0x6001, 0x81), 45, "单点遥控 突发  错误!!"},
        {command(45, 7, 0x6001, 0x81), 45, "单点遥控 激活确认  错误!!"},
        {command(45, 6, 0x6001, 0x81, 2), 46, "单点遥控 应用服务单元地址2  错误!!"},
        {command(45, 6, 0x6101, 0x81), 47, "单点遥控 信息体地址6101  错误!!"},
        {command(45, 6, 0x6000, 0x81), 47, "单点遥控 信息体地址6000  错误!!"},
        {command(46, 6, 0x6181, 0x82), 47, " 信息体地址6181  错误!!"},
        {command(46, 0x8A, 0x6101, 0x82), 45, " 激活终止  错误!!"},  // a test of another cause
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        s().receive(c.request);
        Bytes expected = c.request;
        expected[2] = c.cause;
        expected[3] = 1;  // the station's own common address
        EXPECT_EQ(s().confirm(), expected);
        EXPECT_EQ(s().down_remark(), c.remark);
        EXPECT_FALSE(s().pending(14));
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(s().calls().empty());
}

TEST_F(SboTest, BroadcastCommonAddressIsServedAndAnsweredWithOurOwn) {
    s().receive(command(45, 6, 0x6001, 0x81, 0xFF));
    EXPECT_EQ(s().confirm(), command(45, 7, 0x6001, 0x81, 1));
}

TEST_F(SboTest, WideHeaderFieldsAreReadAndWrittenWithTheirWidths) {
    s().cause_size_ = 2;
    s().addr_size_ = 3;
    s().common_addr_size_ = 2;
    s().common_addr_ = 0x1234;
    s().addr_range_[CDataASDU::kRangeC_SC] = {0x016001, 0x016100};
    s().receive({45, 1, 6, 0x55, 0x34, 0x12, 0x05, 0x60, 0x01, 0x81});
    EXPECT_EQ(s().confirm(), (Bytes{45, 1, 7, 0, 0x34, 0x12, 0x05, 0x60, 0x01, 0x81}));
    EXPECT_EQ(s().calls(), (std::vector<HostCall>{{"SC_select", 4, 1}}));
    s().receive({45, 1, 6, 0x55, 0xFF, 0xFF, 0x05, 0x60, 0x01, 0x01});
    EXPECT_EQ(s().confirm(), (Bytes{45, 1, 7, 0, 0x34, 0x12, 0x05, 0x60, 0x01, 0x01}));
    EXPECT_EQ(s().terminate(), (Bytes{45, 1, 10, 0, 0x34, 0x12, 0x05, 0x60, 0x01, 0x01}));
}

// A double or step command with state 0 or 3 gets no answer and does not
// touch the answer of an earlier one.
TEST_F(SboTest, InvalidDoubleStateIsDroppedAndKeepsTheEarlierConfirmation) {
    s().receive(command(46, 6, 0x6101, 0x82));
    for (std::uint8_t co : {0x80, 0x83, 0x00, 0x03}) {
        s().receive(command(46, 6, 0x6102, co));
        s().receive(command(47, 6, 0x6182, co));
    }
    EXPECT_EQ(s().confirm(), command(46, 7, 0x6101, 0x82));
    EXPECT_TRUE(s().command_selected(46));
    EXPECT_EQ(s().calls().size(), 1u);
}

TEST_F(SboTest, RequestShorterThanItsFieldsIsDroppedWithoutAnswer) {
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_EQ(s().confirm()[2], 7);
    for (std::uint8_t type : {45, 46, 47}) {
        const Bytes whole = command(type, 6, type == 45 ? 0x6001 : type == 46 ? 0x6101 : 0x6181, 0x01);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            s().receive(Bytes(whole.begin(), whole.begin() + long(n)));
            EXPECT_FALSE(s().pending(2)) << int(type) << " cut to " << n;
        }
    }
    // A refusal would have come first, were the request read before its length was tested.
    s().set_Tag_enable(45, false);
    s().receive({45, 1, 6, 1, 0x01});
    EXPECT_FALSE(s().pending(2));
    EXPECT_TRUE(s().command_selected(45));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(s().calls().size(), 1u);
}

TEST_F(SboTest, SelectTimerEndsTheSelectionAfterTheLatestAcceptedSelect) {
    s().set_select_timeout_ms(400);
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_EQ(s().confirm()[2], 7);
    std::this_thread::sleep_for(250ms);
    s().receive(command(45, 6, 0x6001, 0x81));  // restarts the timer
    EXPECT_EQ(s().confirm()[2], 7);
    std::this_thread::sleep_for(250ms);  // past the first select's deadline
    s().receive(command(45, 6, 0x6001, 0x01));
    EXPECT_EQ(s().confirm()[2], 7) << "an earlier timer never ends a later selection";
    EXPECT_EQ(s().terminate()[2], 10);
    std::this_thread::sleep_for(450ms);
    EXPECT_FALSE(s().command_selected(45));
    s().receive(command(45, 6, 0x6001, 0x01));
    EXPECT_EQ(s().confirm(), command(45, 0x47, 0x6001, 0x01));
    EXPECT_FALSE(s().pending(14));
}

TEST_F(SboTest, SelectionOutlivesACommandThreadRestartAndDefaultsTo20Seconds) {
    s().receive(command(46, 6, 0x6101, 0x81));
    EXPECT_EQ(s().confirm()[2], 7);
    s().YK_stopthread();
    s().YK_startthread(true);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(s().command_selected(46));
    s().receive(command(46, 6, 0x6101, 0x01));
    EXPECT_EQ(s().confirm()[2], 7);
}

// Each select is answered by the host's answer to that select: a late answer
// is discarded, never taken by the next select.
TEST_F(SboTest, LateHostAnswerIsDiscardedAndTheNextSelectGetsItsOwn) {
    s().set_select_answer_wait_ms(100);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> selects{0};
    s().on_select = [&](const HostCall& c) -> unsigned char {
        ++selects;
        if (c.point == 0) {
            released.wait_for(10s);  // answers long after the decoder gave up
            return 1;
        }
        return c.point == 1 ? 0 : 1;
    };
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_EQ(s().confirm(), command(45, 0x47, 0x6001, 0x81));
    release.set_value();
    ASSERT_TRUE(s().wait_calls(1));
    // The late acceptance of point 0 must not decide this refused select of point 1.
    s().receive(command(45, 6, 0x6002, 0x81));
    EXPECT_EQ(s().confirm(), command(45, 0x47, 0x6002, 0x81));
    EXPECT_FALSE(s().command_selected(45));
    s().receive(command(45, 6, 0x6003, 0x81));
    EXPECT_EQ(s().confirm(), command(45, 7, 0x6003, 0x81));
    EXPECT_EQ(selects.load(), 3) << "the host is asked once per select";
}

TEST_F(SboTest, SelectNotTakenInTimeNeverReachesTheHost) {
    s().set_select_answer_wait_ms(50);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    s().on_operate = [&](const HostCall&) {
        entered.set_value();
        released.wait_for(10s);
    };
    // The command thread is held in an operate of the double command...
    s().receive(command(46, 6, 0x6101, 0x81));
    EXPECT_EQ(s().confirm()[2], 7);
    s().receive(command(46, 6, 0x6101, 0x01));
    EXPECT_EQ(s().confirm()[2], 7);
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    // ... so this select finds nobody to answer it.
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_EQ(s().confirm(), command(45, 0x47, 0x6001, 0x81));
    release.set_value();
    ASSERT_TRUE(s().wait_calls(2));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s().calls().size(), 2u);
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_EQ(s().confirm()[2], 7);
}

// A command that cannot be handed to the command thread is refused, with no
// termination: never confirmed without being carried out.
TEST_F(SboTest, ExecuteThatCannotBePostedOrArrivesWhileHaltedIsRefused) {
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_EQ(s().confirm()[2], 7);
    ASSERT_NO_FATAL_FAILURE(hold_command_thread());
    s().receive(command(45, 6, 0x6001, 0x01));
    EXPECT_EQ(s().confirm()[2], 7);
    EXPECT_EQ(s().terminate()[2], 10);
    s().receive(command(45, 6, 0x6002, 0x01));
    EXPECT_EQ(s().confirm(), command(45, 0x47, 0x6002, 0x01)) << "the mailbox still holds the first";
    EXPECT_FALSE(s().pending(14));
    release_command_thread();
    ASSERT_TRUE(s().wait_calls(3));

    s().set_halted(true);
    s().receive(command(45, 6, 0x6003, 0x01));
    EXPECT_EQ(s().confirm(), command(45, 0x47, 0x6003, 0x01));
    EXPECT_FALSE(s().pending(14));
    s().set_select_answer_wait_ms(50);
    s().receive(command(45, 6, 0x6003, 0x81));
    EXPECT_EQ(s().confirm(), command(45, 0x47, 0x6003, 0x81)) << "nobody serves a halted station's selects";
    s().set_halted(false);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s().calls(),
              (std::vector<HostCall>{{"SC_select", 0, 1}, {"BO_operate", 0, 0}, {"SC_operate", 0, 1}}));
}

// A command decoded while the last of its type still waits in its mailbox,
// while the confirmation of slot 2 or a termination of slot 14 is pending
// would overwrite or be refused: the receive path holds it back. With no
// running command thread nothing empties the mailbox, so nothing is held
// for it: the command is refused instead.
TEST_F(SboTest, ACommandWaitsWhileItsMailboxConfirmationOrTerminationIsPending) {
    auto waits = [this](Bytes request) {
        return s().answer_still_waiting(request.data(), static_cast<int>(request.size()));
    };
    const Bytes execute = command(45, 6, 0x6001, 0x01);
    const Bytes set_point{48, 1, 6, 1, 0x03, 0x62, 0x34, 0x12, 0x00};
    s().receive(command(45, 6, 0x6001, 0x81));
    EXPECT_TRUE(waits(execute)) << "the select's confirmation";
    s().confirm();
    EXPECT_FALSE(waits(execute));
    s().receive(execute);
    EXPECT_TRUE(waits(set_point)) << "the confirmation, for every command type";
    s().confirm();
    ASSERT_TRUE(s().wait_calls(2));  // the execute is taken: its mailbox is empty
    EXPECT_TRUE(waits(execute)) << "the termination";
    EXPECT_FALSE(waits(set_point)) << "a set-point has no termination";
    s().terminate();
    EXPECT_FALSE(waits(execute));

    ASSERT_NO_FATAL_FAILURE(hold_command_thread());
    s().receive(set_point);
    s().confirm();
    EXPECT_TRUE(waits(set_point)) << "the mailbox";
    s().serve_commands(false);
    EXPECT_FALSE(waits(set_point)) << "refused, not held, while nobody serves";
    s().serve_commands(true);
    release_command_thread();
    ASSERT_TRUE(s().wait_calls(4));
    EXPECT_FALSE(waits(set_point));
}

// An execute that no running command thread will take is refused, of every
// command type: while the station does not serve its mailboxes (stopped,
// starting), while it is halted, and once the command thread has ended (as
// Init_SerialComm ends it in a running station). Nothing of it runs later.
TEST_F(SboTest, ExecuteThatNoRunningCommandThreadTakesIsRefused) {
    struct Condition {
        const char* name;
        void (*off)(CommandProbe&);
        void (*on)(CommandProbe&);
    };
    const Condition conditions[] = {
        {"mailboxes not served", [](CommandProbe& p) { p.serve_commands(false); },
         [](CommandProbe& p) { p.serve_commands(true); }},
        {"station halted", [](CommandProbe& p) { p.set_halted(true); },
         [](CommandProbe& p) { p.set_halted(false); }},
        {"command thread ended", [](CommandProbe& p) { p.YK_startthread(false); },
         [](CommandProbe& p) { p.YK_startthread(true); }},
    };
    const Bytes selects[] = {command(45, 6, 0x6001, 0x81), command(46, 6, 0x6101, 0x82),
                             command(47, 6, 0x6181, 0x82)};
    const Bytes executes[] = {
        command(45, 6, 0x6001, 0x01),
        command(46, 6, 0x6101, 0x02),
        command(47, 6, 0x6181, 0x02),
        {48, 1, 6, 1, 0x03, 0x62, 0x34, 0x12, 0x00},
        {49, 1, 6, 1, 0x81, 0x62, 0x9C, 0xFF, 0x00},
        {50, 1, 6, 1, 0x80, 0x63, 0x00, 0x00, 0xC0, 0x3F, 0x00},
        {51, 1, 6, 1, 0x81, 0x63, 0x01, 0x00, 0x00, 0x00},
        // A multiple set-point is carried out whatever its QOS: refused as a select too.
        {136, 1, 6, 1, 0x01, 0x62, 0x05, 0x00, 0x80},
    };
    std::size_t selects_made = 0;
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        for (const Bytes& select : selects) {
            s().receive(select);
            EXPECT_EQ(s().confirm()[2], 7);
        }
        selects_made += 3;
        c.off(s());
        for (const Bytes& execute : executes) {
            SCOPED_TRACE(int(execute[0]));
            s().receive(execute);
            Bytes refusal = execute;
            refusal[2] = 0x47;
            EXPECT_EQ(s().confirm(), refusal);
            EXPECT_FALSE(s().pending(14)) << "no termination of a refused command";
        }
        c.on(s());
    }
    // A multiple set-point is served last in every pass: once it has run,
    // whatever else waited would have run before it.
    const Bytes marker{136, 1, 6, 1, 0x02, 0x62, 0x07, 0x00, 0x00};
    s().receive(marker);
    EXPECT_EQ(s().confirm()[2], 7);
    ASSERT_TRUE(s().wait_calls(selects_made + 1));
    const std::vector<HostCall> calls = s().calls();
    ASSERT_EQ(calls.size(), selects_made + 1);
    EXPECT_EQ(calls.back(), (HostCall{"SE_ND_operate", 1, 7}));

    s().ClearAll();
    EXPECT_TRUE(s().command_selected(45)) << "the restart keeps the selection";
}

TEST_F(SboTest, StopFromTheCommandThreadDoesNotWaitForItselfAndAStartResumes) {
    std::atomic<bool> stopped{false};
    std::thread::id operate_thread;
    s().on_operate = [&](const HostCall&) {
        operate_thread = std::this_thread::get_id();
        s().YK_stopthread();
        stopped = true;
    };
    s().receive(command(45, 6, 0x6001, 0x81));
    s().receive(command(45, 6, 0x6001, 0x01));
    ASSERT_TRUE(s().wait_calls(2));
    EXPECT_TRUE(stopped.load());
    EXPECT_NE(operate_thread, std::this_thread::get_id());
    s().on_operate = nullptr;
    s().YK_stopthread();  // joins the ended thread
    s().YK_startthread(true);
    s().receive(command(45, 6, 0x6001, 0x01));
    ASSERT_TRUE(s().wait_calls(3));
}

// A select left without an execute ends at its deadline however long nothing
// asks about it: the command thread, woken by posts only, never ends it
// itself. Days on, an execute without a fresh select is refused, past every
// reading at which a 32-bit millisecond count would make the deadline look
// ahead again (24.9 to 49.7 days).
TEST_F(SboTest, ExecuteLongAfterItsSelectIsRefusedAtAnyUptime) {
    constexpr std::int64_t kSecondMs = 1000;
    constexpr std::int64_t kDayMs = 24 * 3600 * kSecondMs;
    struct Later {
        std::int64_t ms;
        bool accepted;
    };
    const Later laters[] = {
        {19 * kSecondMs, true}, {21 * kSecondMs, false}, {25 * kDayMs, false}, {40 * kDayMs, false}};
    const struct {
        std::uint8_t type;
        std::uint16_t ioa;
        std::uint8_t state;
        const char* select_call;
        const char* operate_call;
    } types[] = {{45, 0x6001, 1, "SC_select", "SC_operate"},
                 {46, 0x6101, 2, "DC_select", "DC_operate"},
                 {47, 0x6181, 1, "RC_select", "RC_operate"}};
    for (const auto& t : types) {
        for (const Later& later : laters) {
            SCOPED_TRACE(testing::Message() << int(t.type) << ", " << later.ms << " ms on");
            fresh_station();
            const auto select = static_cast<std::uint8_t>(0x80 | t.state);
            s().receive(command(t.type, 6, t.ioa, select));
            ASSERT_EQ(s().confirm(), command(t.type, 7, t.ioa, select));
            s().advance_command_clock_ms(later.ms);
            s().receive(command(t.type, 6, t.ioa, t.state));
            EXPECT_EQ(s().command_selected(t.type), later.accepted);
            if (later.accepted) {
                EXPECT_EQ(s().confirm(), command(t.type, 7, t.ioa, t.state));
                EXPECT_EQ(s().terminate(), command(t.type, 10, t.ioa, t.state));
                ASSERT_TRUE(s().wait_calls(2));  // taken: the mailbox is free for the next select
            } else {
                EXPECT_EQ(s().confirm(), command(t.type, 0x47, t.ioa, t.state));
                EXPECT_FALSE(s().pending(14));
            }
            // A fresh select and execute: the calls show whether the first
            // execute reached the host before them.
            s().receive(command(t.type, 6, t.ioa, select));
            EXPECT_EQ(s().confirm(), command(t.type, 7, t.ioa, select));
            s().receive(command(t.type, 6, t.ioa, t.state));
            EXPECT_EQ(s().confirm(), command(t.type, 7, t.ioa, t.state));
            s().terminate();
            std::vector<HostCall> expected{{t.select_call, 0, double(t.state)}};
            if (later.accepted)
                expected.push_back({t.operate_call, 0, double(t.state)});
            expected.push_back({t.select_call, 0, double(t.state)});
            expected.push_back({t.operate_call, 0, double(t.state)});
            ASSERT_TRUE(s().wait_calls(expected.size()));
            EXPECT_EQ(s().calls(), expected);
        }
    }
}

}  // namespace
