#pragma once

// Binary time tags of IEC 60870-5-101 as the station writes and reads them,
// and the arithmetic of the station clock. Pure: no clock is read here; the
// caller passes the computer's time in. Not part of any public header.

#include <cstdint>

#include "common/EventRecords.h"

namespace time_tag {

constexpr int kCp24Size = 3;
constexpr int kCp56Size = 7;

// CP24Time2a: milliseconds of the minute, low octet first, then the minute.
// The minute octet is the stored minute as it stands; from the station clock
// it is below 60, so IV is never set.
inline void write_cp24(const Timestru& t, unsigned char out[kCp24Size]) {
    const auto ms = static_cast<std::uint16_t>(t.second * 1000 + t.millisecond);
    out[0] = static_cast<unsigned char>(ms);
    out[1] = static_cast<unsigned char>(ms >> 8);
    out[2] = static_cast<unsigned char>(t.minute);
}

// CP56Time2a: CP24Time2a, then hour, day of the month, month and year of the
// century. Summer time, day of the week and the reserved bits stay 0.
inline void write_cp56(const Timestru& t, unsigned char out[kCp56Size]) {
    write_cp24(t, out);
    out[3] = static_cast<unsigned char>(t.hour & 0x1F);
    out[4] = static_cast<unsigned char>(t.day & 0x1F);
    out[5] = static_cast<unsigned char>(t.month & 0x0F);
    out[6] = static_cast<unsigned char>(t.year % 100);
}

// A received CP56Time2a. IV, summer time and the day of the week are ignored;
// the year is taken as 2000 plus the year of the century. Fields are not
// range-checked: the caller's calendar conversion normalises them.
inline Timestru read_cp56(const unsigned char in[kCp56Size]) {
    const unsigned ms = static_cast<unsigned>(in[0] | in[1] << 8);
    Timestru t{};
    t.second = static_cast<std::uint16_t>(ms / 1000);
    t.millisecond = static_cast<std::uint16_t>(ms % 1000);
    t.minute = static_cast<std::uint16_t>(in[2] & 0x3F);
    t.hour = static_cast<std::uint16_t>(in[3] & 0x1F);
    t.day = static_cast<std::uint16_t>(in[4] & 0x1F);
    t.month = static_cast<std::uint16_t>(in[5] & 0x0F);
    t.year = static_cast<std::uint16_t>(2000 + (in[6] & 0x7F));
    return t;
}

// The computer's clock plus the station's offset, as whole seconds since 1970
// and a millisecond part 0-999. All in 64 bits, so no offset or date near the
// 32-bit limit wraps.
struct ClockReading {
    std::int64_t seconds;
    int milliseconds;
};
inline ClockReading add_offset(std::int64_t seconds, int milliseconds, std::int64_t offset_ms) {
    std::int64_t total = seconds * 1000 + milliseconds + offset_ms;
    std::int64_t s = total / 1000;
    std::int64_t ms = total % 1000;
    if (ms < 0) {
        ms += 1000;
        --s;
    }
    return {s, static_cast<int>(ms)};
}

}  // namespace time_tag
