// The watchdog's restart with the real tick of one second: a general reset
// halts the station, and the watchdog starts it again from its hooks once
// more than its limit of seconds has passed without the timer thread.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "LifeProbe.h"

namespace {

class LifecycleRealTimeTest : public testsupport::TempDirTest {};

TEST_F(LifecycleRealTimeTest, GeneralResetRestartsTheStationAfterTheWatchdogLimitInSeconds) {
    auto station = std::make_unique<LifeProbe>();
    ASSERT_TRUE(station->start_station());
    station->clear_slot(1);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(station->general_reset());
    constexpr long kLimitMs = CDataASDUVariant::kWatchdogLimit * 1000L;
    // The hook runs before the end of initialisation is marked: wait for the mark.
    ASSERT_TRUE(wait_until(
        [&] {
            return station->asdu_inits.load() == 2 && station->end_of_init_.load() != 0 &&
                   station->station_running();
        },
        static_cast<int>(kLimitMs + CDataASDUVariant::kRestartPauseMs + 10000)));
    // The count was at most one tick old when the timer thread stopped.
    EXPECT_GE(ms_since(t0), kLimitMs - 1000 + CDataASDUVariant::kRestartPauseMs);
    EXPECT_TRUE(station->pending(1));  // the end of initialisation again
    EXPECT_FALSE(station->halted());
    EXPECT_TRUE(wait_until([&] {
        return station->timer_threads() == 1 && station->watchdog_threads() == 1 &&
               station->command_threads() == 1;
    }));
    station.reset();
}

}  // namespace
