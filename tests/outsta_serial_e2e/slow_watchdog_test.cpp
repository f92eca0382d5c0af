// The watchdog restart with the station's real one-second ticks: more than
// ten seconds without a sign of the timer thread.
#include <gtest/gtest.h>

#include "outsta_serial_e2e/Fixture.h"

namespace e2e {
namespace {

TEST_F(SerialOutstation, GeneralResetRestartsTheStationAfterTheRealWatchdogLimit) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(restart_after_general_reset(25000));
    const auto took =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin);
    EXPECT_GE(took.count(), 10) << "restarted before the watchdog limit";
}

}  // namespace
}  // namespace e2e
