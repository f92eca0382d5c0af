// Remarks for the host: the description tables and the printers that fill
// the remark buffers.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CDataASDU.h"

// Turns type and cause codes into Chinese text and assembles the remark lines offered to the host.
// Each printer looks up its texts, formats into AsduUpRemark, AsduDnRemark or MessageRemark, and
// then calls the matching hook, which finds the line ready in the buffer. The buffers belong to
// the station object and the next remark overwrites them, so a host that wants to keep a line
// copies it inside the hook. No lock is taken here.
inline namespace IEC_ASDU_NAMESPACE {

namespace {

struct Text {
    unsigned char code;
    const char* text;
};

// Type texts; the test command's row is added per library.
constexpr Text kTypeTexts[] = {
    {1, "单点遥信"},
    {2, "时标单点CP24"},
    {3, "双点遥信"},
    {4, "时标双点CP24"},
    {5, "步位置"},
    {6, "时标步位置CP24"},
    {7, "比特串"},
    {8, "时标比特串CP24"},
    {9, "归一化遥测"},
    {10, "时标归一化遥测CP24"},
    {11, "标度化遥测"},
    {12, "时标标度化遥测CP24"},
    {13, "浮点遥测"},
    {14, "时标浮点遥测CP24"},
    {15, "电度量"},
    {16, "时标电度CP24"},
    {17, "时标单点继电保护CP24"},
    {18, "时标三相继电保护CP24"},
    {19, "时标三回路继电保护CP24"},
    {20, "状态检出遥信"},
    {21, "无品质描述遥测"},
    {30, "时标单点CP56"},
    {31, "时标双点CP56"},
    {32, "时标步位置CP56"},
    {33, "时标比特串CP56"},
    {34, "时标归一化遥测CP56"},
    {35, "时标标度化遥测CP56"},
    {36, "时标浮点遥测CP56"},
    {37, "时标电度CP56"},
    {38, "时标单点继电保护CP56"},
    {39, "时标三相继电保护CP56"},
    {40, "时标三回路浮点遥测CP56"},
    {45, "单点遥控"},
    {46, "双点遥控"},
    {47, "升降遥控"},
    {48, "归一化设点命令"},
    {49, "标度化设点命令"},
    {50, "浮点设点命令"},
    {51, "比特串设点命令"},
    {70, "子站初始化结束"},
    {100, "站召唤"},
    {101, "请求电度"},
    {102, "读数据"},
    {103, "对时"},
    {105, "复位"},
    {106, "延时"},
    {110, "归一化参数"},
    {111, "标度化参数"},
    {112, "浮点参数"},
};
constexpr const char* kTestCommandText = "测试";

// Codes are compared as whole octets. Activation confirmation is found as 7, but not as 0x47 with
// the P/N bit set, so callers pass the bare cause to get a text.
constexpr Text kCauseTexts[] = {
    {1, "周期扫描"},  {2, "背景扫描"},  {3, "突发"},        {4, "初始化"},
    {5, "请求"},      {6, "激活"},      {7, "激活确认"},    {10, "激活终止"},
    {11, "远方命令"}, {12, "当地命令"}, {20, "响应站召唤"}, {37, "响应站累计量召唤"},
};

// The refusal remarks keep a short type table of their own.
constexpr Text kErrTypeTexts[] = {
    {1, "单点遥信"},  {2, "单点SOE"},         {9, "归一化遥测"}, {20, "状态检出遥信"}, {37, "电度(时标56)"},
    {45, "单点遥控"}, {70, "子站初始化结束"}, {100, "站召唤"},   {101, "请求电度"},    {102, "读数据"},
    {103, "对时"},    {104, "测试"},          {105, "复位"},     {106, "延时"},        {110, "归一化参数"},
};

// Linear search in a table whose length is deduced from the array, so rows can be added without
// touching a count. A code without a row gives nullptr, which copy_text turns into no write at
// all.
template <std::size_t N>
const char* find_text(const Text (&table)[N], unsigned char code) {
    for (const Text& t : table)
        if (t.code == code)
            return t.text;
    return nullptr;
}

// The callers' buffers are the remark arrays or fields of at least 64 octets;
// the longest text is well below that. A host that passes no buffer gets
// nothing.
void copy_text(char* out, const char* text) {
    if (out && text)
        std::strcpy(out, text);
}

// Remark lines are cut at the end of their buffer.
void format_line(char* out, std::size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void format_line(char* out, std::size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(out, size, fmt, args);
    va_end(args);
}

}  // namespace

// The test command's code comes from the variant, so it is compared before the table is searched.
// For an unknown type the buffer keeps its old content, which is why the printers start theirs as
// an empty string.
void CDataASDU::TagToDescr(unsigned char type, char* out) {
    if (type == CDataASDUVariant::kTestCommandType)
        copy_text(out, kTestCommandText);
    else
        copy_text(out, find_text(kTypeTexts, type));
}

void CDataASDU::COTtoDescr(unsigned char cot, char* out) {
    copy_text(out, find_text(kCauseTexts, cot));
}

// Builds the line for an ASDU going up to the master. A cause, common address, count or group of 0
// means not given and leaves its field empty, though the separating spaces remain. A null text
// counts as empty.
void CDataASDU::printAsduUpRemark(unsigned char type, char* text, unsigned char cot, unsigned short ca,
                                  unsigned char count, unsigned char group) {
    char type_text[64] = "";
    char cause_text[64] = "";
    TagToDescr(type, type_text);
    COTtoDescr(cot, cause_text);
    // Holds the leading space and the whole of cause_text: 1 + 63 characters and the terminator
    // fit in 80.
    char cause_field[80] = "";
    char addr_field[64] = "";
    char count_field[64] = "";
    char group_field[64] = "";
    if (cot != 0)
        std::snprintf(cause_field, sizeof cause_field, " %s", cause_text);
    if (ca != 0)
        std::snprintf(addr_field, sizeof addr_field, "应用服务地址:%x", ca);
    if (count != 0)
        std::snprintf(count_field, sizeof count_field, "信息体个数:%d", count);
    if (group != 0)
        std::snprintf(group_field, sizeof group_field, "组号:%d", group);
    format_line(AsduUpRemark, sizeof AsduUpRemark, "%s %s %s %s %s %s", type_text, text ? text : "",
                cause_field, addr_field, count_field, group_field);
    OnAsduUpRemark();
    // Only these three types are repeated in the station-wide message line, with the station
    // number in front; other types stop at AsduUpRemark.
    if (type == 1 || type == 20 || type == 103) {
        format_line(MessageRemark, sizeof MessageRemark, "[%d] %s", StationNo(), AsduUpRemark);
        OnMessageRemark();
    }
}

// The downward counterpart shows the cause both as text and as a number, so cause 6 gives 激活 6.
// The common address is decimal here but hexadecimal in the upward line: address 16 reads 16 here
// and 10 there.
void CDataASDU::printAsduDnRemark(unsigned char type, char* text, unsigned char cot, unsigned short ca,
                                  std::uint32_t ioa) {
    char type_text[64] = "";
    char cause_text[64] = "";
    TagToDescr(type, type_text);
    COTtoDescr(cot, cause_text);
    char cot_field[16] = "";
    char ca_field[16] = "";
    // The largest 32-bit address, 4294967295, has ten digits and fits with its terminator.
    char ioa_field[16] = "";
    if (cot != 0)
        std::snprintf(cot_field, sizeof cot_field, "%d", cot);
    if (ca != 0)
        std::snprintf(ca_field, sizeof ca_field, "%d", ca);
    if (ioa != 0)
        std::snprintf(ioa_field, sizeof ioa_field, "%u", static_cast<unsigned>(ioa));
    format_line(AsduDnRemark, sizeof AsduDnRemark, "%s %s %s %s %s %s", type_text, cause_text, cot_field,
                ca_field, ioa_field, text ? text : "");
    // Made from the finished AsduDnRemark, so it must follow the line above. Both buffers are
    // filled before either hook runs.
    format_line(MessageRemark, sizeof MessageRemark, "[%d] %s", StationNo(), AsduDnRemark);
    OnAsduDnRemark();
    OnMessageRemark();
}

// Reports a refused request. kind selects the reason: 0 the type, 1 the cause, 2 the common
// address, 4 the object address; only the value belonging to that reason is printed. A type
// missing from the short table leaves its name empty. MessageRemark is not touched.
void CDataASDU::printErrAsduDnRemark(unsigned char type, unsigned char kind, unsigned char cot,
                                     unsigned short ca, std::uint32_t ioa) {
    char type_text[64] = "";
    char cause_text[64] = "";
    copy_text(type_text, find_text(kErrTypeTexts, type));
    COTtoDescr(cot, cause_text);
    switch (kind) {
        case 0:
            std::snprintf(AsduDnRemark, sizeof AsduDnRemark, "%s  不支持此类型!!", type_text);
            break;
        case 1:
            std::snprintf(AsduDnRemark, sizeof AsduDnRemark, "%s %s  错误!!", type_text, cause_text);
            break;
        case 2:
            std::snprintf(AsduDnRemark, sizeof AsduDnRemark, "%s 应用服务单元地址%x  错误!!", type_text, ca);
            break;
        case 4:
            std::snprintf(AsduDnRemark, sizeof AsduDnRemark, "%s 信息体地址%x  错误!!", type_text,
                          static_cast<unsigned>(ioa));
            break;
        default:
            // Any other kind, 3 included, empties the line so that no earlier remark is shown
            // again; the hook is still called.
            AsduDnRemark[0] = '\0';
            break;
    }
    OnAsduDnRemark();
}

// Reports a dropped ASDU with its reason in both the downward and the message line. why is printed
// directly, so it must be a valid string.
void CDataASDU::printDroppedRemark(unsigned char type, const char* why) {
    char type_text[64] = "";
    TagToDescr(type, type_text);
    // The text is composed once and then copied, so both remarks carry the same wording and differ
    // only in the station number prefix.
    char line[128];
    std::snprintf(line, sizeof line, "%s %s  丢弃!!", type_text, why);
    std::snprintf(AsduDnRemark, sizeof AsduDnRemark, "%s", line);
    std::snprintf(MessageRemark, sizeof MessageRemark, "[%d] %s", StationNo(), line);
    OnAsduDnRemark();
    OnMessageRemark();
}

// Called when a family's last address exceeds the object-address width. The address has 64 bits
// because a first address plus a count can pass 32 bits: 0xFFFFFFFF with two points ends at
// 0x100000000. Only the message line is written, since no received ASDU is involved.
void CDataASDU::printUnservedRemark(unsigned char type, std::uint64_t last_address) {
    char type_text[64] = "";
    TagToDescr(type, type_text);
    format_line(MessageRemark, sizeof MessageRemark, "[%d] %s 信息体地址%llx 超出%d字节地址范围  不服务!!",
                StationNo(), type_text, static_cast<unsigned long long>(last_address), addr_size_);
    OnMessageRemark();
}

}  // namespace IEC_ASDU_NAMESPACE
