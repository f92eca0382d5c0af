#pragma once

// The per-family tables of the station, derived from the one list of family
// traits (CDataASDU::Families): built-in ranges and groups, the order of the
// configuration files, what asduRTdata files set, what ClearAll and
// ResetDataflag touch. Not part of any public header.

#include <array>

#include "CDataASDU.h"

inline namespace IEC_ASDU_NAMESPACE {
namespace family_tables {

using Family = CDataASDU::PointFamily;

struct FamilyRow {
    CDataASDU::AddrRangeId range = CDataASDU::kRangeSP;
    std::uint8_t type = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint8_t default_group = 0;
    int file_order = -1;
    CDataASDU::RtDataKind rtdata = CDataASDU::RtDataKind::kGroup;
    bool cleared = false;  // descriptors reset by ClearAll
    float cleared_factor = 0.0f;
};

constexpr std::array<FamilyRow, CDataASDU::kFamilyCount> make_rows() {
    std::array<FamilyRow, CDataASDU::kFamilyCount> rows{};
    CDataASDU::for_each_family([&](auto traits) {
        using T = decltype(traits);
        rows[T::kFamily] = FamilyRow{T::kRange,        T::kType,      T::kFirst,  T::kLast,
                                     T::kDefaultGroup, T::kFileOrder, T::kRtData, T::kClearedByClearAll,
                                     T::kClearedFactor};
    });
    return rows;
}
// Indexed by PointFamily.
inline constexpr auto kRows = make_rows();

// The CP24 type of a family's time-tagged form, whose CP56flag entry the
// time format of init_X_create sets: single points to scaled and short
// floating values (1 to 13, odd) and the integrated totals (15, answered as
// 16 or 37). 0 for a family without one.
constexpr std::uint8_t time_tagged_type(std::uint8_t type) {
    return (type % 2 == 1 && type <= 15) ? static_cast<std::uint8_t>(type + 1) : 0;
}

// The time-tagged type served beside the untimed one by the families with an
// event queue; the integrated totals are listed by type 15 alone.
constexpr std::uint8_t event_type(std::uint8_t type) {
    return type == 15 ? 0 : time_tagged_type(type);
}

// Family order of asDataTypedef.txt and asDefaultGroup.txt.
constexpr std::array<Family, CDataASDU::kFamilyCount> make_file_order() {
    std::array<Family, CDataASDU::kFamilyCount> order{};
    for (int f = 0; f < CDataASDU::kFamilyCount; ++f) order[kRows[f].file_order] = static_cast<Family>(f);
    return order;
}
inline constexpr auto kFileFamilyOrder = make_file_order();

constexpr bool rows_are_whole() {
    static_assert(CDataASDU::Families::kSize == CDataASDU::kFamilyCount);
    bool seen[CDataASDU::kFamilyCount] = {};
    for (const FamilyRow& r : kRows) {
        if (r.type == 0 || r.file_order < 0 || r.file_order >= CDataASDU::kFamilyCount || seen[r.file_order])
            return false;
        seen[r.file_order] = true;
    }
    return true;
}
static_assert(rows_are_whole(), "every family once in the list, each with its own place in the files");

}  // namespace family_tables
}  // namespace IEC_ASDU_NAMESPACE
