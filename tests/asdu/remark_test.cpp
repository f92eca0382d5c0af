/*
 * Checks the remark texts that a station writes for sent, received and refused frames, comparing
 * whole strings so that the blanks between fields count too. The tests call the print functions
 * with raw field values, then read the station's buffers and the hook list, which records the
 * order of the notifications. Hooks and buffers outlive a call, so the hooks are cleared and a
 * marker text is put in the message where a test must tell a fresh write from a leftover.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AsduProbe.h"

namespace {

using Hooks = std::vector<std::string>;

class RemarkTest : public AsduTest {};

// The print functions take a plain char*. Passing a literal through this cast is defined only
// while they just read the text.
char* text(const char* s) {
    return const_cast<char*>(s);
}

TEST_F(RemarkTest, UpRemarkJoinsSixFieldsAndKeepsTheBlanksOfEmptyOnes) {
    // A nonzero cause brings a blank of its own even without a text, so the third row has four
    // blanks before the address; cause 0 brings none, and the last row is only the five
    // separators. The address is hexadecimal, the count and the group are decimal.
    struct Case {
        unsigned char type;
        const char* text;
        unsigned char cot;
        unsigned short ca;
        unsigned char count, group;
        const char* expected;
    } cases[] = {
        {9, nullptr, 3, 1, 2, 0, "归一化遥测   突发 应用服务地址:1 信息体个数:2 "},
        {70, nullptr, 4, 0, 1, 0, "子站初始化结束   初始化  信息体个数:1 "},
        {11, nullptr, 20 + 10, 0x12C, 80, 10, "标度化遥测    应用服务地址:12c 信息体个数:80 组号:10"},
        // No row for the type, P/N set: both texts empty, the cause field a single blank.
        {22, nullptr, 0x43, 0x1A, 0, 5, "    应用服务地址:1a  组号:5"},
        {3, "点3 合", 3, 1, 1, 0, "双点遥信 点3 合  突发 应用服务地址:1 信息体个数:1 "},
        {0, nullptr, 0, 0, 0, 0, "     "},
    };
    for (const auto& c : cases) {
        auto& s = station();
        s.printAsduUpRemark(c.type, text(c.text), c.cot, c.ca, c.count, c.group);
        EXPECT_STREQ(s.AsduUpRemark, c.expected) << int(c.type);
    }
}

TEST_F(RemarkTest, UpRemarkOfTypes1And20And103AlsoWritesTheMessageLine) {
    auto& s = station();
    for (unsigned char type : {1, 20, 103}) {
        s.hooks.clear();
        std::strcpy(s.MessageRemark, "old");
        s.printAsduUpRemark(type, nullptr, 3, 1, 1, 0);
        EXPECT_EQ(s.hooks, (Hooks{"up", "msg"})) << int(type);
        EXPECT_EQ(std::string(s.MessageRemark), "[0] " + std::string(s.AsduUpRemark));
    }
    s.hooks.clear();
    std::strcpy(s.MessageRemark, "old");
    s.printAsduUpRemark(9, nullptr, 3, 1, 1, 0);
    EXPECT_EQ(s.hooks, Hooks{"up"});
    EXPECT_STREQ(s.MessageRemark, "old");
}

TEST_F(RemarkTest, DownRemarkShowsNumbersInDecimalAndNotifiesDownThenMessage) {
    // A zero number leaves its field empty while the separator stays. 0x46 prints as 70 and finds
    // no text, although cause 6 has one.
    struct Case {
        unsigned char type;
        const char* text;
        unsigned char cot;
        unsigned short ca;
        std::uint32_t ioa;
        const char* expected;
    } cases[] = {
        {100, nullptr, 0, 0, 0, "站召唤     "},
        {106, "x", 6, 300, 70000, "延时 激活 6 300 70000 x"},
        {106, nullptr, 3, 0, 0, "延时 突发 3   "},
        // P/N set: no cause text, the number shows the whole octet.
        {100, nullptr, 0x46, 0, 0, "站召唤  70   "},
        {136, "t", 0, 0, 0, "     t"},
    };
    for (const auto& c : cases) {
        auto& s = station();
        s.hooks.clear();
        s.printAsduDnRemark(c.type, text(c.text), c.cot, c.ca, c.ioa);
        EXPECT_STREQ(s.AsduDnRemark, c.expected) << int(c.type);
        EXPECT_EQ(std::string(s.MessageRemark), "[0] " + std::string(c.expected));
        EXPECT_EQ(s.hooks, (Hooks{"dn", "msg"}));
    }
}

TEST_F(RemarkTest, RefusalRemarkUsesItsOwnTypeTableAndLeavesTheMessageAlone) {
    // kind picks the field that is named: 0 the type, 1 the cause, 2 the station address, 4 the
    // object address. Addresses are hexadecimal here, 0x4001 as 4001, unlike the decimal ones of
    // the down remark.
    struct Case {
        unsigned char type, kind, cot;
        unsigned short ca;
        std::uint32_t ioa;
        const char* expected;
    } cases[] = {
        {46, 0, 0, 0, 0, "  不支持此类型!!"},  // table 1 knows 46, the refusal table does not
        {2, 0, 0, 0, 0, "单点SOE  不支持此类型!!"},
        {100, 1, 6, 0, 0, "站召唤 激活  错误!!"},
        {100, 1, 8, 0, 0, "站召唤   错误!!"},
        {45, 2, 0, 0x1F, 0, "单点遥控 应用服务单元地址1f  错误!!"},
        {103, 4, 0, 0, 0x4001, "对时 信息体地址4001  错误!!"},
        {37, 4, 0, 0, 0x6401, "电度(时标56) 信息体地址6401  错误!!"},
    };
    for (const auto& c : cases) {
        auto& s = station();
        s.hooks.clear();
        std::strcpy(s.MessageRemark, "kept");
        s.printErrAsduDnRemark(c.type, c.kind, c.cot, c.ca, c.ioa);
        EXPECT_STREQ(s.AsduDnRemark, c.expected);
        EXPECT_EQ(s.hooks, Hooks{"dn"});
        EXPECT_STREQ(s.MessageRemark, "kept");
    }
}

TEST_F(RemarkTest, DescriptionsLeaveTheBufferAloneWithoutARow) {
    auto& s = station();
    // The test command is 104 over the serial link, 107 over the network link.
    const bool serial = CDataASDUVariant::kTestCommandType == 104;
    struct Case {
        unsigned char type;
        const char* expected;
    } types[] = {{1, "单点遥信"},
                 {40, "时标三回路浮点遥测CP56"},
                 {104, serial ? "测试" : "keep"},
                 {107, serial ? "keep" : "测试"},
                 {136, "keep"},
                 {0, "keep"},
                 {112, "浮点参数"}};
    for (const auto& c : types) {
        // A new buffer per case, so a leftover description cannot pass for a result. A caller must
        // preset its buffer too, as a missing row writes nothing.
        char out[64] = "keep";
        s.TagToDescr(c.type, out);
        EXPECT_STREQ(out, c.expected) << int(c.type);
    }
    struct Cot {
        unsigned char cot;
        const char* expected;
    } causes[] = {{1, "周期扫描"}, {37, "响应站累计量召唤"}, {0x47, "keep"}, {0x87, "keep"}, {8, "keep"}};
    for (const auto& c : causes) {
        char out[64] = "keep";
        s.COTtoDescr(c.cot, out);
        EXPECT_STREQ(out, c.expected) << int(c.cot);
    }
}

TEST_F(RemarkTest, LongTextIsCutAtTheBufferEnd) {
    auto& s = station();
    std::string long_text(3000, 'a');
    s.printAsduUpRemark(1, long_text.data(), 3, 1, 1, 0);
    EXPECT_EQ(std::strlen(s.AsduUpRemark), 1023u);
    // The buffers hold 1023 characters and the terminator; the prefix "[0] " takes four of them,
    // so the message loses the last four characters of the remark.
    EXPECT_EQ(std::strlen(s.MessageRemark), 1023u);
    s.printAsduDnRemark(1, long_text.data(), 0, 0, 0);
    EXPECT_EQ(std::strlen(s.AsduDnRemark), 1023u);
}

}  // namespace
