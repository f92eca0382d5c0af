// The station clock: the computer's local time plus the offset that clock
// synchronisation sets.

#include "CDataASDU.h"
#include "TimeTag.h"
#include "platform/Sys.h"

// Gives the station's time as the computer's clock plus one stored offset in milliseconds.
// GetLocalDataTime reads the clock, adds the offset and converts the sum to local calendar fields.
// The hooks wall_clock_ and calendar_conversion_, when set, replace the platform's clock and its
// calendar-to-seconds conversion.
inline namespace IEC_ASDU_NAMESPACE {

CDataASDU::WallTime CDataASDU::computer_clock() const {
    if (wall_clock_ != nullptr)
        return wall_clock_();
    const iecplat::WallTime now = iecplat::wall_clock();
    return {now.seconds, now.milliseconds};
}

bool CDataASDU::calendar_seconds(const Timestru& local, std::int64_t* seconds) const {
    if (calendar_conversion_ != nullptr)
        return calendar_conversion_(local, seconds);
    const iecplat::CalendarTime c{local.year, local.month, local.day, local.hour, local.minute, local.second};
    return iecplat::local_seconds(c, seconds);
}

void CDataASDU::set_clock_offset(std::int64_t seconds, std::int32_t milliseconds) {
    // The two parts may differ in sign: 2 s and -750 ms are stored as 1250.
    clock_offset_ms_.store(seconds * 1000 + milliseconds, std::memory_order_relaxed);
}

// Both parts truncate toward zero, so they add up again: -1500 ms reads as -1 s here and -500 ms
// from ClockOffsetMs.
std::int32_t CDataASDU::ClockOffsetSec() const {
    return static_cast<std::int32_t>(clock_offset_ms() / 1000);
}

std::int32_t CDataASDU::ClockOffsetMs() const {
    return static_cast<std::int32_t>(clock_offset_ms() % 1000);
}

void CDataASDU::GetLocalDataTime(Timestru* out) {
    const WallTime now = computer_clock();
    const time_tag::ClockReading r = time_tag::add_offset(now.seconds, now.milliseconds, clock_offset_ms());
    iecplat::CalendarTime c{};
    // A time that cannot be converted leaves every field of out zero.
    if (!iecplat::local_calendar(r.seconds, &c)) {
        *out = Timestru{};
        return;
    }
    out->year = static_cast<std::uint16_t>(c.year);
    out->month = static_cast<std::uint16_t>(c.month);
    out->day = static_cast<std::uint16_t>(c.day);
    out->hour = static_cast<std::uint16_t>(c.hour);
    out->minute = static_cast<std::uint16_t>(c.minute);
    out->second = static_cast<std::uint16_t>(c.second);
    out->millisecond = static_cast<std::uint16_t>(r.milliseconds);
}

}  // namespace IEC_ASDU_NAMESPACE
