// The station object: construction, the built-in point counts, address
// ranges and default groups, the preparation of the point tables at every
// start, the reset of pending transmissions and the data locks.

#include "CDataASDU.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "FamilyTables.h"
#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {

using Family = CDataASDU::PointFamily;
using family_tables::kRows;

// Built-in ranges that belong to no point family; the families' own come
// from their traits.
struct BuiltinRange {
    CDataASDU::AddrRangeId id;
    std::uint32_t first;
    std::uint32_t last;
};
constexpr BuiltinRange kOtherRanges[] = {
    {CDataASDU::kRangeC_SC, 0x6001, 0x6100},    {CDataASDU::kRangeC_DC, 0x6101, 0x6180},
    {CDataASDU::kRangeC_RC, 0x6181, 0x6200},    {CDataASDU::kRangeC_SE_NA, 0x6201, 0x6280},
    {CDataASDU::kRangeC_SE_NB, 0x6281, 0x6300}, {CDataASDU::kRangeC_SE_NC, 0x6301, 0x6380},
    {CDataASDU::kRangeC_BO, 0x6381, 0x6400},    {CDataASDU::kRangeEP_TA, 0x1001, 0x1200},
    {CDataASDU::kRangeEP_TB, 0x1201, 0x1300},   {CDataASDU::kRangeEP_TC, 0x1301, 0x1400},
};
static_assert(std::size(kOtherRanges) + CDataASDU::kFamilyCount == CDataASDU::kRangeCount);

// The protection-event types and their ranges.
struct ProtectionRange {
    std::uint8_t type;
    CDataASDU::AddrRangeId range;
};
constexpr ProtectionRange kProtectionRanges[] = {
    {17, CDataASDU::kRangeEP_TA},
    {18, CDataASDU::kRangeEP_TB},
    {19, CDataASDU::kRangeEP_TC},
};

}  // namespace

// --- construction ------------------------------------------------------------

CDataASDU::CDataASDU() {
    ClearAll();
}

CDataASDU::~CDataASDU() {
    // The most-derived class stops the station first, while its hooks and
    // callbacks exist; this is the last resort.
    stop_station();
}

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
    for (int f = 0; f < kFamilyCount; ++f) addr_range_[kRows[f].range] = {kRows[f].first, kRows[f].last};
    for (const BuiltinRange& r : kOtherRanges) addr_range_[r.id] = {r.first, r.last};
    readDataAddrdef();
}

void CDataASDU::ClearAll() {
    set_protection_ranges_set_up(false);
    ConstDef();
    MessageRemark[0] = '\0';
    header_defaults();
    std::memset(CP56flag, 0, sizeof CP56flag);
    // The command mailboxes' request halves and the station clock join here.
    clear_command_requests();
    clear_events_and_clock();
    max_asdu_len_ = 0;
    serv_Init_Priority();
    for (int& pos : walk_pos_) pos = 0;
    std::memset(TagList, 0, sizeof TagList);
    for_each_family([this](auto traits) {
        using T = decltype(traits);
        if constexpr (T::kClearedByClearAll) {
            PointDefStru* defs = T::table(*this).Def;
            for (int i = 0; i < point_count_[T::kFamily]; ++i) {
                defs[i] = PointDefStru{};
                defs[i].factor = T::kClearedFactor;
            }
            if constexpr (T::kPointState)
                T::table(*this).clear(*this);
        }
    });
    // Integrated totals, then the parameters, every entry of which holds its
    // defaults.
    IT_NA_.clear(*this);
    P_ME_NA_.clear(*this);
    P_ME_NB_.clear(*this);
    P_ME_NC_.clear(*this);
}

bool CDataASDU::InitConfig() {
    return true;
}

bool CDataASDU::InitRtdb() {
    // The hook may set the protection ranges again, also where the tables
    // are kept.
    set_protection_ranges_set_up(false);
    if (CDataASDUVariant::kClearTablesAtStart)
        ClearAll();
    end_of_init_ = 0;
    header_defaults();
    for (int f = 0; f < kFamilyCount; ++f) default_group_[f] = kRows[f].default_group;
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
    refuse_unfit_families();
    set_protection_ranges_set_up(true);
    SetBit_EndSubInit();
    return true;
}

void CDataASDU::set_protection_ranges_set_up(bool on) {
    std::scoped_lock hold(data_mutex_[kMutexEP_TA], data_mutex_[kMutexEP_TB], data_mutex_[kMutexEP_TC]);
    protection_ranges_set_up_ = on;
}

// Objects go out under their family's first address plus their index, cut to
// the object-address width: a family whose last address does not fit would
// wrap onto the addresses of other objects. Only now is the width known, since
// the hook may set it after the points. A protection event carries its own
// address, so its family's range is all there is to judge.
void CDataASDU::refuse_unfit_families() {
    const std::uint64_t largest = (std::uint64_t{1} << (8 * addr_size_)) - 1;
    const auto refuse_if_unfit = [&](std::uint8_t type, std::uint8_t timed, std::uint64_t last) {
        const bool served = IsTaginlist(type) || (timed != 0 && IsTaginlist(timed));
        if (last <= largest || !served)
            return;
        set_Tag_enable(type, false);
        if (timed != 0)
            set_Tag_enable(timed, false);
        const auto shown = static_cast<unsigned long long>(last);
        if (CDataASDUVariant::kNetworkPath)
            iecplat::trace("\nType %d NOT served: IOA 0x%llX beyond %d octets!!", type, shown, addr_size_);
        else
            iecplat::trace("\n[%d]Type %d NOT served: IOA 0x%llX beyond %d octets!!", StationNo(), type,
                           shown, addr_size_);
        printUnservedRemark(type, last);
    };
    for_each_family([&](auto traits) {
        using T = decltype(traits);
        const int count = point_count_[T::kFamily];
        if (count > 0)
            refuse_if_unfit(
                T::kType, family_tables::event_type(T::kType),
                std::uint64_t{addr_range_[T::kRange].first} + static_cast<std::uint64_t>(count) - 1);
    });
    for (const ProtectionRange& p : kProtectionRanges) {
        const AddrRange& r = addr_range_[p.range];
        refuse_if_unfit(p.type, 0, std::max(r.first, r.last));
    }
}

void CDataASDU::SetBit_EndSubInit() {
    serv_SetPriorityBit(1);
    end_of_init_ = 1;
}

void CDataASDU::ResetDataflag() {
    serv_Init_Priority();
    for (int& pos : walk_pos_) pos = 0;
    // The families listed in TagList drop their pending flags and cursors
    // (X_NA_ResetDataflag); queues, totals and parameters keep theirs.
    for (unsigned char type : TagList) {
        for_each_family([this, type](auto traits) {
            using T = decltype(traits);
            if constexpr (T::kPointState && T::kResetByResetDataflag)
                if (type == T::kType)
                    T::table(*this).ResetDataflag(*this);
        });
    }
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
    PointDefStru* defs = SP_NA_.Def;
    for_each_family([this, family, &defs](auto traits) {
        using T = decltype(traits);
        if (T::kFamily == family)
            defs = T::table(*this).Def;
    });
    return defs;
}

CDataASDU::AddrRangeId CDataASDU::range_of(PointFamily family) {
    return family >= 0 && family < kFamilyCount ? kRows[family].range : kRangeSP;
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
