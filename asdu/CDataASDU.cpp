// The station object: construction, the built-in point counts, address
// ranges and default groups, the preparation of the point tables at every
// start, the reset of pending transmissions and the data locks.

#include "CDataASDU.h"

#include <cstring>
#include <iterator>

inline namespace IEC_ASDU_NAMESPACE {

namespace {

using Family = CDataASDU::PointFamily;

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

// Built-in default groups, indexed by family.
constexpr std::uint8_t kBuiltinGroup[CDataASDU::kFamilyCount] = {
    /*SP*/ 1,     /*ST*/ 15,    /*DP*/ 2,       /*PS*/ 4,       /*BO*/ 3,
    /*ME_NA*/ 9,  /*ME_NB*/ 10, /*ME_NC*/ 11,
    /*ME_ND*/ 12, /*IT*/ 13,    /*P_ME_NA*/ 14, /*P_ME_NB*/ 14, /*P_ME_NC*/ 14,
};

bool is_measured(Family f) {
    return f == CDataASDU::kME_NA || f == CDataASDU::kME_NB || f == CDataASDU::kME_NC ||
           f == CDataASDU::kME_ND;
}

// Families whose descriptors ClearAll resets.
constexpr Family kClearedFamilies[] = {
    CDataASDU::kSP,    CDataASDU::kST,    CDataASDU::kDP,    CDataASDU::kPS,    CDataASDU::kBO,
    CDataASDU::kME_ND, CDataASDU::kME_NA, CDataASDU::kME_NB, CDataASDU::kME_NC,
};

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

}  // namespace IEC_ASDU_NAMESPACE
