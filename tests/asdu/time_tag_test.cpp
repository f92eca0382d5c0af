// Time tags and the station clock: the codecs without a station, the clock
// on a station object with a fixed computer clock and a named time zone.

#include <gtest/gtest.h>

#include <vector>

#include "EventProbe.h"
#include "asdu/TimeTag.h"

namespace {

using eventtest::EventTest;
using eventtest::fixed_now;
using eventtest::utc_seconds;

// Returns the octets as a vector so that a failed comparison prints them. The braces pick the
// iterator-pair constructor, since pointers do not convert to unsigned char.
std::vector<unsigned char> cp24(const Timestru& t) {
    unsigned char out[time_tag::kCp24Size];
    time_tag::write_cp24(t, out);
    return {out, out + sizeof out};
}
std::vector<unsigned char> cp56(const Timestru& t) {
    unsigned char out[time_tag::kCp56Size];
    time_tag::write_cp56(t, out);
    return {out, out + sizeof out};
}

// Compares field by field and yields one bool, so a failure does not tell which field differs.
bool same_time(const Timestru& a, const Timestru& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

struct TagCase {
    Timestru time;
    std::vector<unsigned char> cp24;
    std::vector<unsigned char> cp56;
};

TEST(TimeTag, WritesCp24AndCp56) {
    // Seconds and milliseconds share the first two octets, low octet first: 59 s 999 ms is 59999 =
    // 0xEA5F, written 0x5F, 0xEA. CP56 repeats the three CP24 octets and adds hour, day, month and
    // a two-digit year, so 2026 becomes 0x1A and 2100 becomes 0.
    const TagCase cases[] = {
        {{2026, 3, 5, 14, 7, 59, 999}, {0x5F, 0xEA, 0x07}, {0x5F, 0xEA, 0x07, 0x0E, 0x05, 0x03, 0x1A}},
        {{2100, 12, 31, 23, 59, 0, 0}, {0x00, 0x00, 0x3B}, {0x00, 0x00, 0x3B, 0x17, 0x1F, 0x0C, 0x00}},
        {{2000, 1, 1, 0, 0, 0, 1}, {0x01, 0x00, 0x00}, {0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00}},
    };
    for (const TagCase& c : cases) {
        EXPECT_EQ(cp24(c.time), c.cp24) << c.time.year;
        EXPECT_EQ(cp56(c.time), c.cp56) << c.time.year;
    }
}

TEST(TimeTag, ReadCp56IgnoresInvalidSummerTimeAndWeekday) {
    const unsigned char plain[] = {0x5F, 0xEA, 0x07, 0x0E, 0x05, 0x03, 0x1A};
    // IV in the minute octet, SU in the hour octet, day of the week 3.
    const unsigned char marked[] = {0x5F, 0xEA, 0x87, 0x8E, 0x65, 0x03, 0x1A};
    const Timestru expected{2026, 3, 5, 14, 7, 59, 999};
    EXPECT_TRUE(same_time(time_tag::read_cp56(plain), expected));
    // The flag bits are masked off: 0x87 gives minute 7, 0x8E hour 14, and the low five bits of
    // 0x65 day 5.
    EXPECT_TRUE(same_time(time_tag::read_cp56(marked), expected));
    // What the station writes it reads back.
    EXPECT_EQ(cp56(time_tag::read_cp56(plain)), std::vector<unsigned char>(plain, plain + 7));
}

// The result's milliseconds must lie in 0 to 999 whatever the offset's sign. 300 - 1500 = -1200 ms
// therefore borrows two whole seconds and leaves 800, where plain division would give -1 s and
// -200 ms.
TEST(TimeTag, OffsetArithmeticCarriesAndBorrows) {
    struct Case {
        std::int64_t seconds;
        int ms;
        std::int64_t offset_ms;
        std::int64_t want_seconds;
        int want_ms;
    };
    const std::int64_t noon = 43200;
    const Case cases[] = {
        {noon, 300, -1500, noon - 2, 800},  // 12:00:00.300, offset -1 s -500 ms: 11:59:58.800
        {noon, 700, 500, noon + 1, 200},    // 12:00:00.700, offset +500 ms: 12:00:01.200
        {noon, 0, -1, noon - 1, 999},
        {0x7FFFFFFF, 999, 1, 0x80000000LL, 0},  // past the 32-bit limit
        {0, 0, -0x80000000LL * 1000, -0x80000000LL, 0},
    };
    for (const Case& c : cases) {
        const auto r = time_tag::add_offset(c.seconds, c.ms, c.offset_ms);
        EXPECT_EQ(r.seconds, c.want_seconds) << c.seconds << " " << c.offset_ms;
        EXPECT_EQ(r.milliseconds, c.want_ms) << c.seconds << " " << c.offset_ms;
    }
}

using StationClock = EventTest;

TEST_F(StationClock, IsLocalTimePlusTheOffset) {
    Timestru t{};
    station().GetLocalDataTime(&t);
    EXPECT_TRUE(same_time(t, Timestru{2026, 3, 5, 14, 7, 59, 999}));

    // The fixture's zone reads the same as UTC here, so only the offset separates the expected
    // time from noon.
    fixed_now = {utc_seconds(2026, 3, 5, 12, 0, 0), 300};
    station().set_clock_offset(-1, -500);
    station().GetLocalDataTime(&t);
    EXPECT_TRUE(same_time(t, Timestru{2026, 3, 5, 11, 59, 58, 800}));

    fixed_now = {utc_seconds(2026, 3, 5, 12, 0, 0), 700};
    station().set_clock_offset(0, 500);
    station().GetLocalDataTime(&t);
    EXPECT_TRUE(same_time(t, Timestru{2026, 3, 5, 12, 0, 1, 200}));
}

TEST_F(StationClock, FollowsTheTimeZoneAndItsDaylightRule) {
    // POSIX zone strings count west as positive, so CET-1 is one hour ahead of UTC. Summer time
    // runs from the last Sunday of March to the last Sunday of October.
    eventtest::set_time_zone("CET-1CEST,M3.5.0,M10.5.0/3");
    Timestru t{};
    // 23:30 UTC is chosen so that the hour added also carries the date to the 16th.
    fixed_now = {utc_seconds(2026, 1, 15, 23, 30, 0), 5};
    station().GetLocalDataTime(&t);
    EXPECT_TRUE(same_time(t, Timestru{2026, 1, 16, 0, 30, 0, 5}));  // winter: one hour ahead
    fixed_now = {utc_seconds(2026, 7, 1, 10, 0, 0), 0};
    station().GetLocalDataTime(&t);
    EXPECT_TRUE(same_time(t, Timestru{2026, 7, 1, 12, 0, 0, 0}));  // summer: two
}

TEST_F(StationClock, RunsPastTheYear2038) {
    fixed_now = {0x7FFFFFFF, 500};  // 2038-01-19 03:14:07.500 UTC
    // 07.500 s plus 2.600 s is 10.100 s, three seconds beyond what a signed 32-bit count can hold.
    station().set_clock_offset(2, 600);
    Timestru t{};
    station().GetLocalDataTime(&t);
    EXPECT_TRUE(same_time(t, Timestru{2038, 1, 19, 3, 14, 10, 100}));
}

TEST_F(StationClock, OffsetIsOneValueSplitIntoSecondsAndMilliseconds) {
    // The two arguments are summed before they are split again: 5000 - 300 = 4700 ms, read back as
    // 4 s and 700 ms.
    station().set_clock_offset(5, -300);
    EXPECT_EQ(station().clock_offset_ms(), 4700);
    EXPECT_EQ(station().ClockOffsetSec(), 4);
    EXPECT_EQ(station().ClockOffsetMs(), 700);
    station().set_clock_offset(-3, -250);
    // The split rounds towards zero, so both parts of -3250 ms keep the minus sign: -3 s and -250
    // ms. This differs from add_offset, whose milliseconds are not negative.
    EXPECT_EQ(station().ClockOffsetSec(), -3);
    EXPECT_EQ(station().ClockOffsetMs(), -250);

    // ClearAll must drop the transmission delay along with the offset.
    station().TransDelay = 40;
    station().ClearAll();
    EXPECT_EQ(station().clock_offset_ms(), 0);
    EXPECT_EQ(station().TransDelay, 0);
}

TEST_F(StationClock, WithoutAFixedClockReadsTheComputersClock) {
    // A null function takes the fixed clock away. Real time cannot be compared exactly, so the
    // checks below only bound it.
    station().set_wall_clock(nullptr);
    const EventProbe::WallTime now = station().computer_clock();
    EXPECT_GT(now.seconds, utc_seconds(2020, 1, 1, 0, 0, 0));
    EXPECT_GE(now.milliseconds, 0);
    EXPECT_LE(now.milliseconds, 999);
}

}  // namespace
