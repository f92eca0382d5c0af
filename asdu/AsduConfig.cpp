// The configuration files of the station folder.
//
// Values are checked where they are read: one out of range is ignored and
// the previous value stays; a number that cannot be read ends the file.

#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "CDataASDU.h"
#include "FamilyTables.h"
#include "platform/ConfigReader.h"
#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {

using Family = CDataASDU::PointFamily;

constexpr int kMaxGroup = 16;

using family_tables::kFileFamilyOrder;

// Range order of asAddrdef.txt; the protection-event ranges are not in it.
constexpr CDataASDU::AddrRangeId kFileRangeOrder[] = {
    CDataASDU::kRangeSP,      CDataASDU::kRangeDP,      CDataASDU::kRangeST,      CDataASDU::kRangeBO,
    CDataASDU::kRangePS,      CDataASDU::kRangeME_NA,   CDataASDU::kRangeME_NB,   CDataASDU::kRangeME_NC,
    CDataASDU::kRangeME_ND,   CDataASDU::kRangeP_ME_NA, CDataASDU::kRangeP_ME_NB, CDataASDU::kRangeP_ME_NC,
    CDataASDU::kRangeC_SC,    CDataASDU::kRangeC_DC,    CDataASDU::kRangeC_RC,    CDataASDU::kRangeC_SE_NA,
    CDataASDU::kRangeC_SE_NB, CDataASDU::kRangeC_SE_NC, CDataASDU::kRangeC_BO,    CDataASDU::kRangeIT,
};

// The family whose descriptors an asduRTdata file of the type sets, if any.
bool rtdata_family(unsigned char type, Family& family) {
    for (int f = 0; f < CDataASDU::kFamilyCount; ++f) {
        if (family_tables::kRows[f].type == type) {
            family = static_cast<Family>(f);
            return true;
        }
    }
    return false;
}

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

}  // namespace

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
        // lo..hi fits the element type (a plain or an atomic integer).
        if (v >= lo && v <= hi)
            values[f] = v;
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
    Family family;
    if (!rtdata_family(type, family))
        return;
    const bool attrib_factor = family_tables::kRows[family].rtdata == RtDataKind::kGroupAttribFactor;
    PointDefStru* defs = point_defs(family);
    iecplat::ConfigReader in(file.get());
    int index, group, attribute;
    float factor;
    while (in.read_int(index) && in.read_int(group) && in.read_int(attribute) && read_float(in, factor)) {
        if (!valid_point_index(family, index))
            continue;
        defs[index].group = static_cast<std::uint8_t>(group);
        if (attrib_factor) {
            defs[index].attribute = static_cast<std::uint16_t>(attribute);
            defs[index].factor = factor;
        }
    }
}

}  // namespace IEC_ASDU_NAMESPACE
