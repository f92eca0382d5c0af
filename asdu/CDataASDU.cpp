#include "CDataASDU.h"

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "platform/ConfigReader.h"
#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {

using Family = CDataASDU::PointFamily;

constexpr int kMaxGroup = 16;

struct BuiltinRange {
    CDataASDU::AddrRangeId id;
    std::uint32_t first;
    std::uint32_t last;
};
constexpr BuiltinRange kBuiltinRanges[] = {
    {CDataASDU::kRangeSP, 0x0001, 0x0400},      {CDataASDU::kRangeDP, 0x0401, 0x0500},
    {CDataASDU::kRangePS, 0x0501, 0x0600},      {CDataASDU::kRangeBO, 0x0601, 0x0700},
    {CDataASDU::kRangeST, 0x6601, 0x6700},      {CDataASDU::kRangeME_NA, 0x4001, 0x4400},
    {CDataASDU::kRangeME_NB, 0x4401, 0x4800},   {CDataASDU::kRangeME_NC, 0x4801, 0x4C00},
    {CDataASDU::kRangeME_ND, 0x4C01, 0x4F00},   {CDataASDU::kRangeP_ME_NA, 0x5001, 0x5400},
    {CDataASDU::kRangeP_ME_NB, 0x5401, 0x5800}, {CDataASDU::kRangeP_ME_NC, 0x5801, 0x6000},
    {CDataASDU::kRangeIT, 0x6401, 0x6600},      {CDataASDU::kRangeC_SC, 0x6001, 0x6100},
    {CDataASDU::kRangeC_DC, 0x6101, 0x6180},    {CDataASDU::kRangeC_RC, 0x6181, 0x6200},
    {CDataASDU::kRangeC_SE_NA, 0x6201, 0x6280}, {CDataASDU::kRangeC_SE_NB, 0x6281, 0x6300},
    {CDataASDU::kRangeC_SE_NC, 0x6301, 0x6380}, {CDataASDU::kRangeC_BO, 0x6381, 0x6400},
    {CDataASDU::kRangeEP_TA, 0x1001, 0x1200},   {CDataASDU::kRangeEP_TB, 0x1201, 0x1300},
    {CDataASDU::kRangeEP_TC, 0x1301, 0x1400},
};
static_assert(std::size(kBuiltinRanges) == CDataASDU::kRangeCount);

// Family order of asDataTypedef.txt and asDefaultGroup.txt.
constexpr Family kFileFamilyOrder[] = {
    CDataASDU::kSP,      CDataASDU::kDP,      CDataASDU::kST,      CDataASDU::kBO,    CDataASDU::kPS,
    CDataASDU::kME_NA,   CDataASDU::kME_NB,   CDataASDU::kME_NC,   CDataASDU::kME_ND, CDataASDU::kIT,
    CDataASDU::kP_ME_NA, CDataASDU::kP_ME_NB, CDataASDU::kP_ME_NC,
};
static_assert(std::size(kFileFamilyOrder) == CDataASDU::kFamilyCount);

// Built-in default groups, indexed by family.
constexpr std::uint8_t kBuiltinGroup[CDataASDU::kFamilyCount] = {
    /*SP*/ 1,     /*ST*/ 15,    /*DP*/ 2,       /*PS*/ 4,       /*BO*/ 3,
    /*ME_NA*/ 9,  /*ME_NB*/ 10, /*ME_NC*/ 11,
    /*ME_ND*/ 12, /*IT*/ 13,    /*P_ME_NA*/ 14, /*P_ME_NB*/ 14, /*P_ME_NC*/ 14,
};

// Range order of asAddrdef.txt; the protection-event ranges are not in it.
constexpr CDataASDU::AddrRangeId kFileRangeOrder[] = {
    CDataASDU::kRangeSP,      CDataASDU::kRangeDP,      CDataASDU::kRangeST,      CDataASDU::kRangeBO,
    CDataASDU::kRangePS,      CDataASDU::kRangeME_NA,   CDataASDU::kRangeME_NB,   CDataASDU::kRangeME_NC,
    CDataASDU::kRangeME_ND,   CDataASDU::kRangeP_ME_NA, CDataASDU::kRangeP_ME_NB, CDataASDU::kRangeP_ME_NC,
    CDataASDU::kRangeC_SC,    CDataASDU::kRangeC_DC,    CDataASDU::kRangeC_RC,    CDataASDU::kRangeC_SE_NA,
    CDataASDU::kRangeC_SE_NB, CDataASDU::kRangeC_SE_NC, CDataASDU::kRangeC_BO,    CDataASDU::kRangeIT,
};

// What a line of an asduRTdata file sets, by the file's type.
enum class RtDataKind { kNone, kGroup, kGroupAttribFactor };
struct RtDataTarget {
    RtDataKind kind;
    Family family;
};
RtDataTarget rtdata_target(unsigned char type) {
    switch (type) {
        case 1:
            return {RtDataKind::kGroup, CDataASDU::kSP};
        case 3:
            return {RtDataKind::kGroup, CDataASDU::kDP};
        case 5:
            return {RtDataKind::kGroup, CDataASDU::kST};
        case 7:
            return {RtDataKind::kGroup, CDataASDU::kBO};
        case 15:
            return {RtDataKind::kGroup, CDataASDU::kIT};
        case 20:
            return {RtDataKind::kGroup, CDataASDU::kPS};
        case 110:
            return {RtDataKind::kGroup, CDataASDU::kP_ME_NA};
        case 111:
            return {RtDataKind::kGroup, CDataASDU::kP_ME_NB};
        case 112:
            return {RtDataKind::kGroup, CDataASDU::kP_ME_NC};
        case 9:
            return {RtDataKind::kGroupAttribFactor, CDataASDU::kME_NA};
        case 11:
            return {RtDataKind::kGroupAttribFactor, CDataASDU::kME_NB};
        case 13:
            return {RtDataKind::kGroupAttribFactor, CDataASDU::kME_NC};
        case 21:
            return {RtDataKind::kGroupAttribFactor, CDataASDU::kME_ND};
        default:
            return {RtDataKind::kNone, CDataASDU::kSP};
    }
}

bool is_measured(Family f) {
    return f == CDataASDU::kME_NA || f == CDataASDU::kME_NB || f == CDataASDU::kME_NC ||
           f == CDataASDU::kME_ND;
}

// Families whose descriptors ClearAll resets.
constexpr Family kClearedFamilies[] = {
    CDataASDU::kSP,    CDataASDU::kST,    CDataASDU::kDP,    CDataASDU::kPS,    CDataASDU::kBO,
    CDataASDU::kME_ND, CDataASDU::kME_NA, CDataASDU::kME_NB, CDataASDU::kME_NC,
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// One token, read whole as a decimal floating-point number. The files always
// write a decimal point, whatever locale the host program has switched the C
// library to, so the number is read without the locale.
bool read_float(iecplat::ConfigReader& in, float& out) {
    std::string token;
    if (!in.read_string(token))
        return false;
    const char* first = token.data();
    const char* const last = first + token.size();
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-')
        ++first;
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc{} || end != last)
        return false;
    out = v;
    return true;
}

// --- description tables ----------------------------------------------------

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

template <std::size_t N>
const char* find_text(const Text (&table)[N], unsigned char code) {
    for (const Text& t : table)
        if (t.code == code)
            return t.text;
    return nullptr;
}

// The callers' buffers are the remark arrays or fields of at least 64 octets;
// the longest text is well below that.
void copy_text(char* out, const char* text) {
    if (text)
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

// --- construction ------------------------------------------------------------

CDataASDU::CDataASDU() {
    ClearAll();
}

CDataASDU::~CDataASDU() = default;

void CDataASDU::On_init_ASDU_process() {}
void CDataASDU::OnAsduUpRemark() {}
void CDataASDU::OnAsduDnRemark() {}
void CDataASDU::OnMessageRemark() {}
unsigned char CDataASDU::On_C_SC_select(unsigned short, unsigned char) {
    return 0;
}
void CDataASDU::On_C_SC_operate(unsigned short, unsigned char) {}
unsigned char CDataASDU::On_C_DC_select(unsigned short, unsigned char) {
    return 0;
}
void CDataASDU::On_C_DC_operate(unsigned short, unsigned char) {}
unsigned char CDataASDU::On_C_RC_select(unsigned short, unsigned char) {
    return 0;
}
void CDataASDU::On_C_RC_operate(unsigned short, unsigned char) {}
unsigned char CDataASDU::On_C_BO_select(unsigned short, std::uint32_t) {
    return 0;
}
void CDataASDU::On_C_BO_operate(unsigned short, std::uint32_t) {}
void CDataASDU::On_C_SE_NA_operate(unsigned short, unsigned short) {}
void CDataASDU::On_C_SE_NB_operate(unsigned short, unsigned short) {}
void CDataASDU::On_C_SE_NC_operate(unsigned short, float) {}
void CDataASDU::On_C_SE_ND_operate(unsigned short, unsigned short) {}

// --- ASDU header -------------------------------------------------------------

int CDataASDU::Fill_TransferCause(unsigned char* out, unsigned char cause, unsigned char originator) {
    out[0] = cause;
    if (cause_size_ == 2)
        out[1] = originator;
    return cause_size_;
}

int CDataASDU::Get_TransferCause(unsigned char* in, unsigned char* cause, unsigned char* originator) {
    *cause = in[0];
    *originator = cause_size_ == 2 ? in[1] : 0;
    return cause_size_;
}

int CDataASDU::Fill_ASDU_Common_addr(unsigned char* out, unsigned short address) {
    out[0] = static_cast<unsigned char>(address);
    if (common_addr_size_ == 2)
        out[1] = static_cast<unsigned char>(address >> 8);
    return common_addr_size_;
}

int CDataASDU::Get_ASDU_Common_addr(unsigned char* in, unsigned short* address) {
    // A broadcast address reads as our own, so every handler serves it.
    if (common_addr_size_ == 2) {
        const unsigned short a = static_cast<unsigned short>(in[0] | in[1] << 8);
        *address = a == 0xFFFF ? common_addr_ : a;
    } else {
        *address = in[0] == 0xFF ? common_addr_ : in[0];
    }
    return common_addr_size_;
}

int CDataASDU::Fill_InfoBodyAddr(unsigned char* out, std::uint32_t address) {
    for (int i = 0; i < addr_size_; ++i) out[i] = static_cast<unsigned char>(address >> (8 * i));
    return addr_size_;
}

int CDataASDU::Get_InfoBodyAddr(unsigned char* in, std::uint32_t* address) {
    std::uint32_t a = 0;
    for (int i = 0; i < addr_size_; ++i) a |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    *address = a;
    return addr_size_;
}

void CDataASDU::Setlinkerbuffsize(int length) {
    max_asdu_len_ = length;
}

void CDataASDU::Set_Tran_Info_Common_size(int, int, int) {}

int CDataASDU::asdu_limit() const {
    const int capacity = link_asdu_capacity();
    if (max_asdu_len_ > capacity)
        return capacity;
    return max_asdu_len_ < kMinAsduLimit ? kMinAsduLimit : max_asdu_len_;
}

bool CDataASDU::IsTaginlist(unsigned char type) {
    for (unsigned char t : TagList)
        if (t == type)
            return true;
    return false;
}

void CDataASDU::set_Tag_enable(unsigned char type, bool on) {
    if (on) {
        for (unsigned char& t : TagList) {
            if (t == type)
                return;
            if (t == 0) {
                t = type;
                return;
            }
        }
        return;  // full: nothing changes
    }
    for (int k = 0; k < kTagListSize; ++k) {
        if (TagList[k] == type) {
            // Keep the list packed and in order.
            for (int j = k; j < kTagListSize - 1; ++j) TagList[j] = TagList[j + 1];
            TagList[kTagListSize - 1] = 0;
            return;
        }
    }
}

// --- station object ----------------------------------------------------------

void CDataASDU::header_defaults() {
    cause_size_ = 1;
    addr_size_ = 2;
    common_addr_size_ = 1;
    common_addr_ = 1;
}

void CDataASDU::ConstDef() {
    for (auto& count : point_count_) count = kMaxPoints;
    readDataTypedef();
    for (const BuiltinRange& r : kBuiltinRanges) addr_range_[r.id] = {r.first, r.last};
    readDataAddrdef();
}

void CDataASDU::ClearAll() {
    ConstDef();
    MessageRemark[0] = '\0';
    header_defaults();
    std::memset(CP56flag, 0, sizeof CP56flag);
    // The command mailboxes' request halves and the station clock join here.
    max_asdu_len_ = 0;
    serv_Init_Priority();
    for (int& pos : walk_pos_) pos = 0;
    std::memset(TagList, 0, sizeof TagList);
    for (Family f : kClearedFamilies) {
        PointDefStru* defs = point_defs(f);
        for (int i = 0; i < point_count_[f]; ++i) {
            defs[i] = PointDefStru{};
            if (is_measured(f))
                defs[i].factor = 1.0f;
        }
    }
    // The families' values, the event queues, the integrated totals and the
    // parameters are reset here as they join.
}

bool CDataASDU::InitConfig() {
    return true;
}

bool CDataASDU::InitRtdb() {
    if (CDataASDUVariant::kClearTablesAtStart)
        ClearAll();
    end_of_init_ = 0;
    header_defaults();
    for (int f = 0; f < kFamilyCount; ++f) default_group_[f] = kBuiltinGroup[f];
    readDefaultGroup();
    readASDUconfig();
    max_asdu_len_ = kDefaultMaxAsdu;
    if (CDataASDUVariant::kReadsServedTypeFile)
        readASDUlistconfig();
    for (int f = 0; f < kFamilyCount; ++f) {
        PointDefStru* defs = point_defs(static_cast<Family>(f));
        for (int i = 0; i < kMaxPoints; ++i) defs[i].group = default_group_[f];
    }
    // Free entries too: asduRTdata_000.txt is opened and ignored.
    for (int k = 0; k < kTagListSize; ++k) readRTdataconfig(TagList[k]);
    On_init_ASDU_process();
    for (int f = 0; f < kFamilyCount; ++f) {
        PointDefStru* defs = point_defs(static_cast<Family>(f));
        const std::uint32_t first = addr_range_[range_of(static_cast<Family>(f))].first;
        for (int i = 0; i < point_count_[f]; ++i) defs[i].address = first + static_cast<std::uint32_t>(i);
    }
    SetBit_EndSubInit();
    return true;
}

void CDataASDU::SetBit_EndSubInit() {
    serv_SetPriorityBit(1);
    end_of_init_ = 1;
}

void CDataASDU::ResetDataflag() {
    serv_Init_Priority();
    for (int& pos : walk_pos_) pos = 0;
    // The families listed in TagList drop their pending flags and cursors here
    // (X_NA_ResetDataflag) as they join; queues, totals and parameters keep theirs.
}

bool CDataASDU::set_point_count(PointFamily family, int count) {
    if (count < 0 || count > kMaxPoints)
        return false;
    point_count_[family] = static_cast<std::uint16_t>(count);
    return true;
}

bool CDataASDU::valid_point_index(PointFamily family, int index) const {
    return index >= 0 && index < point_count_[family];
}

CDataASDU::PointDefStru* CDataASDU::point_defs(PointFamily family) {
    switch (family) {
        case kSP:
            return SP_NA.Def;
        case kST:
            return ST_NA.Def;
        case kDP:
            return DP_NA.Def;
        case kPS:
            return PS_NA.Def;
        case kBO:
            return BO_NA.Def;
        case kME_NA:
            return ME_NA.Def;
        case kME_NB:
            return ME_NB.Def;
        case kME_NC:
            return ME_NC.Def;
        case kME_ND:
            return ME_ND.Def;
        case kIT:
            return IT_NA.Def;
        case kP_ME_NA:
            return P_ME_NA.Def;
        case kP_ME_NB:
            return P_ME_NB.Def;
        case kP_ME_NC:
            return P_ME_NC.Def;
        case kFamilyCount:
            break;
    }
    return SP_NA.Def;
}

CDataASDU::AddrRangeId CDataASDU::range_of(PointFamily family) {
    switch (family) {
        case kSP:
            return kRangeSP;
        case kST:
            return kRangeST;
        case kDP:
            return kRangeDP;
        case kPS:
            return kRangePS;
        case kBO:
            return kRangeBO;
        case kME_NA:
            return kRangeME_NA;
        case kME_NB:
            return kRangeME_NB;
        case kME_NC:
            return kRangeME_NC;
        case kME_ND:
            return kRangeME_ND;
        case kIT:
            return kRangeIT;
        case kP_ME_NA:
            return kRangeP_ME_NA;
        case kP_ME_NB:
            return kRangeP_ME_NB;
        case kP_ME_NC:
            return kRangeP_ME_NC;
        case kFamilyCount:
            break;
    }
    return kRangeSP;
}

// --- locks -------------------------------------------------------------------

void CDataASDU::initdatamutex() {
    datamutex_open_.store(true);
}

void CDataASDU::closedatamutex() {
    // The mutexes themselves stay: a host setter or a stopping thread may
    // still hold or take one.
    datamutex_open_.store(false);
}

void CDataASDU::waitfordatamutex(std::recursive_mutex& mutex) {
    mutex.lock();
}

void CDataASDU::releasedatamutex(std::recursive_mutex& mutex) {
    mutex.unlock();
}

void CDataASDU::initqualmutex() {}
void CDataASDU::closequalmutex() {}

void CDataASDU::waitforqualmutex() {
    qual_mutex_.lock();
}

void CDataASDU::releasequalmutex() {
    qual_mutex_.unlock();
}

// --- configuration files -----------------------------------------------------
//
// Values are checked where they are read: one out of range is ignored and
// the previous value stays; a number that cannot be read ends the file.

std::FILE* CDataASDU::open_station_file(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(FolderMutex());
    return iecplat::open_config(StationFolder(), name);
}

namespace {

// One number per family, in the files' family order; a value outside lo..hi
// keeps the family's previous one.
template <class T>
void read_per_family(std::FILE* file, T (&values)[CDataASDU::kFamilyCount], int lo, int hi) {
    if (!file)
        return;
    iecplat::ConfigReader in(file);
    for (Family f : kFileFamilyOrder) {
        int v;
        if (!in.read_int(v))
            return;
        if (v >= lo && v <= hi)
            values[f] = static_cast<T>(v);
    }
}

}  // namespace

void CDataASDU::readDataTypedef() {
    FilePtr file(open_station_file("asDataTypedef.txt"));
    read_per_family(file.get(), point_count_, 1, kMaxPoints);
}

void CDataASDU::readDataAddrdef() {
    FilePtr file(open_station_file("asAddrdef.txt"));
    if (!file)
        return;
    iecplat::ConfigReader in(file.get());
    for (AddrRangeId id : kFileRangeOrder) {
        int v;
        if (!in.read_int(v))
            return;
        addr_range_[id].first = static_cast<std::uint32_t>(v);
        if (!in.read_int(v))
            return;
        addr_range_[id].last = static_cast<std::uint32_t>(v);
    }
}

void CDataASDU::readDefaultGroup() {
    FilePtr file(open_station_file("asDefaultGroup.txt"));
    read_per_family(file.get(), default_group_, 1, kMaxGroup);
}

void CDataASDU::readASDUconfig() {
    FilePtr file(open_station_file("asduconfig.txt"));
    if (!file)
        return;
    iecplat::ConfigReader in(file.get());
    int v;
    if (!in.read_int(v))
        return;
    if (v >= 1 && v <= 2)
        cause_size_ = v;
    if (!in.read_int(v))
        return;
    if (v >= 1 && v <= 3)
        addr_size_ = v;
    if (!in.read_int(v))
        return;
    if (v >= 1 && v <= 2)
        common_addr_size_ = v;
    if (!in.read_int(v))
        return;
    common_addr_ = static_cast<std::uint16_t>(v);
    if (!in.read_int(v))
        return;
    back_period_ = v;
}

void CDataASDU::readASDUlistconfig() {
    FilePtr file(open_station_file("asdulistconfig.txt"));
    if (!file)
        return;
    std::memset(TagList, 0, sizeof TagList);
    iecplat::ConfigReader in(file.get());
    int used = 0;
    int a, type, b;
    while (in.read_int(a) && in.read_int(type) && in.read_int(b)) {
        const auto t = static_cast<unsigned char>(type);
        // A listed 0 would read as a free entry in the middle of the list.
        if (a == 0 || b == 0 || t == 0 || used == kTagListSize)
            continue;
        TagList[used++] = t;
    }
    // The CP56 forms 30..40 are served as their CP24 type with the flag set.
    for (int k = 0; k < used; ++k) {
        const unsigned char t = TagList[k];
        if (t >= 30 && t <= 40) {
            const unsigned char cp24 =
                t <= 37 ? static_cast<unsigned char>(2 * (t - 29)) : static_cast<unsigned char>(t - 21);
            TagList[k] = cp24;
            CP56flag[cp24] = 1;
        }
    }
}

void CDataASDU::readRTdataconfig(unsigned char type) {
    char name[32];
    std::snprintf(name, sizeof name, "asduRTdata_%03d.txt", type);
    FilePtr file(open_station_file(name));
    if (!file)
        return;
    const RtDataTarget target = rtdata_target(type);
    if (target.kind == RtDataKind::kNone)
        return;
    PointDefStru* defs = point_defs(target.family);
    iecplat::ConfigReader in(file.get());
    int index, group, attribute;
    float factor;
    while (in.read_int(index) && in.read_int(group) && in.read_int(attribute) && read_float(in, factor)) {
        if (!valid_point_index(target.family, index))
            continue;
        defs[index].group = static_cast<std::uint8_t>(group);
        if (target.kind == RtDataKind::kGroupAttribFactor) {
            defs[index].attribute = static_cast<std::uint16_t>(attribute);
            defs[index].factor = factor;
        }
    }
}

// --- remarks -----------------------------------------------------------------

void CDataASDU::TagToDescr(unsigned char type, char* out) {
    if (type == CDataASDUVariant::kTestCommandType)
        copy_text(out, kTestCommandText);
    else
        copy_text(out, find_text(kTypeTexts, type));
}

void CDataASDU::COTtoDescr(unsigned char cot, char* out) {
    copy_text(out, find_text(kCauseTexts, cot));
}

void CDataASDU::printAsduUpRemark(unsigned char type, char* text, unsigned char cot, unsigned short ca,
                                  unsigned char count, unsigned char group) {
    char type_text[64] = "";
    char cause_text[64] = "";
    TagToDescr(type, type_text);
    COTtoDescr(cot, cause_text);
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
    if (type == 1 || type == 20 || type == 103) {
        format_line(MessageRemark, sizeof MessageRemark, "[%d] %s", StationNo(), AsduUpRemark);
        OnMessageRemark();
    }
}

void CDataASDU::printAsduDnRemark(unsigned char type, char* text, unsigned char cot, unsigned short ca,
                                  std::uint32_t ioa) {
    char type_text[64] = "";
    char cause_text[64] = "";
    TagToDescr(type, type_text);
    COTtoDescr(cot, cause_text);
    char cot_field[16] = "";
    char ca_field[16] = "";
    char ioa_field[16] = "";
    if (cot != 0)
        std::snprintf(cot_field, sizeof cot_field, "%d", cot);
    if (ca != 0)
        std::snprintf(ca_field, sizeof ca_field, "%d", ca);
    if (ioa != 0)
        std::snprintf(ioa_field, sizeof ioa_field, "%u", static_cast<unsigned>(ioa));
    format_line(AsduDnRemark, sizeof AsduDnRemark, "%s %s %s %s %s %s", type_text, cause_text, cot_field,
                ca_field, ioa_field, text ? text : "");
    format_line(MessageRemark, sizeof MessageRemark, "[%d] %s", StationNo(), AsduDnRemark);
    OnAsduDnRemark();
    OnMessageRemark();
}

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
            AsduDnRemark[0] = '\0';
            break;
    }
    OnAsduDnRemark();
}

// --- service slots -------------------------------------------------------------

namespace {
bool slot_ok(unsigned char slot) {
    return slot >= 1 && slot <= CDataASDU::kServSlots;
}
}  // namespace

void CDataASDU::serv_Init_Priority() {
    for (ServSlotStru& s : serv_slot_) s = ServSlotStru{};
}

void CDataASDU::serv_SetPriorityBit(unsigned char slot) {
    if (slot_ok(slot))
        serv_slot_[slot - 1].pending = 1;
}

void CDataASDU::serv_ResetPriorityBit(unsigned char slot) {
    if (slot_ok(slot))
        serv_slot_[slot - 1].pending = 0;
}

void CDataASDU::serv_SetNextTypeTag(unsigned char slot, unsigned char type) {
    if (slot_ok(slot))
        serv_slot_[slot - 1].next_type = type;
}

unsigned char CDataASDU::serv_GetNextTypeTag(unsigned char slot) {
    return slot_ok(slot) ? serv_slot_[slot - 1].next_type : 0;
}

void CDataASDU::serv_SetNextCOT(unsigned char slot, unsigned char cause) {
    if (slot_ok(slot))
        serv_slot_[slot - 1].next_cause = cause;
}

unsigned char CDataASDU::serv_GetNextCOT(unsigned char slot) {
    return slot_ok(slot) ? serv_slot_[slot - 1].next_cause : 0;
}

unsigned char CDataASDU::serv_GetTopPriority() {
    for (int n = 1; n <= kServSlots; ++n)
        if (serv_slot_[n - 1].pending)
            return static_cast<unsigned char>(n);
    return 0xFF;
}

bool CDataASDU::serv_isConfirm(unsigned char slot) {
    return slot == 2 || (slot >= 5 && slot <= 13);
}

unsigned char CDataASDU::serv_GetACDflag() {
    // Class 1 data: end of initialisation, terminations, special and
    // spontaneous data, interrogation and counter interrogation data.
    for (unsigned char slot : {1, 3, 4, 14, 15, 16, 17, 18})
        if (serv_slot_[slot - 1].pending)
            return 1;
    return 0;
}

unsigned char CDataASDU::serv_Does_Have_Class2() {
    // A waiting confirmation (other than a refusal of an unknown type) or
    // command termination is answered from class 1 first.
    for (unsigned char slot : {2, 5, 6, 7, 8, 9, 10, 11, 12, 14})
        if (serv_slot_[slot - 1].pending)
            return 0;
    // Background before cyclic, although cyclic has the higher priority.
    if (serv_slot_[20 - 1].pending)
        return 20;
    if (serv_slot_[19 - 1].pending)
        return 19;
    return 0;
}

void CDataASDU::serv_BackupData(unsigned char slot, unsigned char* asdu, int length) {
    if (!slot_ok(slot))
        return;
    RequestCopy& copy = serv_copy_[slot - 1];
    if (length < 0)
        length = 0;
    if (length > kAsduBufSize)
        length = kAsduBufSize;
    if (length > 0)
        std::memcpy(copy.asdu, asdu, static_cast<std::size_t>(length));
    copy.length = length;
}

unsigned char* CDataASDU::serv_RestoreData(unsigned char slot, int* length) {
    if (!slot_ok(slot)) {
        *length = 0;
        return nullptr;
    }
    RequestCopy& copy = serv_copy_[slot - 1];
    *length = copy.length;
    return copy.asdu;
}

}  // namespace IEC_ASDU_NAMESPACE
