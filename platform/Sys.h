#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/SystemTime.h"

namespace iecplat {

// Milliseconds on the steady clock, a 64-bit count that no uptime makes
// wrap: deadlines and elapsed times are plain differences of two readings.
std::int64_t steady_ms();
void sleep_ms(long ms);
SYSTEMTIME local_time();

// The computer's clock: seconds since 1970-01-01 00:00 UTC and the millisecond
// part, 0-999.
struct WallTime {
    std::int64_t seconds;
    int milliseconds;
};
WallTime wall_clock();

// Broken-down local time in the process's time zone and daylight rule.
struct CalendarTime {
    int year;   // full year
    int month;  // 1-12
    int day;    // 1-31
    int hour;
    int minute;
    int second;
};
// False, and out untouched, when the seconds cannot be converted.
bool local_calendar(std::int64_t seconds, CalendarTime* out);
// Seconds of broken-down local time, out-of-range fields normalised (the
// daylight rule of that moment); false when they cannot be converted.
bool local_seconds(const CalendarTime& in, std::int64_t* out);

// --- station folder -------------------------------------------------------
// No function here changes the process's current directory: paths are built
// whole, since another thread of the host may be opening its own files.
std::string current_dir();
std::string station_folder(const std::string& base_dir, int station_no);  // <base>/staNN
bool make_folder(const std::string& path);                                 // an existing folder is fine
std::string join_path(const std::string& dir, const std::string& file);
// fopen with mode "r+", so a read-only file counts as missing. nullptr when absent.
std::FILE* open_config(const std::string& dir, const std::string& file);

// --- debug trace ----------------------------------------------------------
// Off unless IEC_TRACE is set to a non-empty value other than "0". Each call
// writes one line on standard error; a leading newline in the text is dropped.
bool trace_enabled();
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace iecplat
