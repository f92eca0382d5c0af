// The watchdog restart with the station's real one-second ticks: more than
// ten seconds without a sign of the timer thread.
#include <gtest/gtest.h>

#include <chrono>

#include "outsta_serial_e2e/Fixture.h"

namespace e2e {
namespace {

TEST_F(SerialOutstation, GeneralResetRestartsTheStationAfterTheRealWatchdogLimit) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(restart_after_general_reset(25000));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    // The watchdog counts its ticks from the timer thread's last sign of
    // life, which may come up to one tick before the reset request: the
    // restart is due no sooner than the limit less one tick after it.
    constexpr long kEarliestMs = (CDataASDUVariant::kWatchdogLimit - 1) * 1000L;
    EXPECT_GE(took.count(), kEarliestMs) << "restarted before the watchdog limit";
}

}  // namespace
}  // namespace e2e
