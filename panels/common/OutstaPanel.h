#pragma once

// What the two outstation programs share: the fixed point database their
// stations declare in the start-up hook, the value simulator that keeps
// spontaneous data, events and counters flowing, and the texts their command
// callbacks list. The station type is a template argument, since the serial
// and the network public classes have no common base that carries these
// members.

#include <QString>
#include <cstdint>

#include "common/SystemTime.h"
#include "panels/common/CommandAsdus.h"
#include "platform/Sys.h"

namespace panels {

// ---- point database -------------------------------------------------------

inline constexpr int kSinglePoints = 256;
inline constexpr int kDoublePoints = 256;
inline constexpr int kMeasuredPoints = 128;  // each measured family, the counters, the parameters

// The point database both programs declare in On_init_ASDU_process: header
// widths from `header`, common address 1, background period 300 s, then
// family by family the create call, each point's group and starting value
// (no time: nothing is queued), and the family's enable call.
template <class Station>
void init_point_database(Station& s, const HeaderLayout& header) {
    s.Init_CauseOfTransfer_Size(header.cause_size);
    s.Init_InfoBodyAddr_Size(header.object_addr_size);
    s.Init_ASDU_Common_addr_size(header.common_addr_size);
    s.Init_ASDU_Common_addr(1);
    s.Init_Backgroundperiod(300);

    // Time format 1: time-tagged single points go as type 30.
    s.init_SP_create(kSinglePoints, 0x0001, 0x0100, 1);
    for (int i = 0; i < kSinglePoints; ++i) {
        s.init_SP_setgroup(i, 1);
        s.slave_SP_SetData(i, 0, nullptr);
    }
    s.init_SP_enable(true);

    s.init_DP_create(kDoublePoints, 0x0201, 0x0300, 0);
    for (int i = 0; i < kDoublePoints; ++i) {
        s.init_DP_setgroup(i, 2);
        s.slave_DP_SetData(i, 1, nullptr);
    }
    s.init_DP_enable(true);

    // Measured points: attribute 0 (not cyclic), factor 1.0.
    s.init_ME_NA_create(kMeasuredPoints, 0x4001, 0x4080, 0);
    for (int i = 0; i < kMeasuredPoints; ++i) {
        s.init_ME_NA_setgroup(i, 9, 0, 1.0f);
        s.slave_ME_NA_SetData(i, 5, nullptr);
    }
    s.init_ME_NA_enable(true);

    s.init_ME_NC_create(kMeasuredPoints, 0x4401, 0x4480, 0);
    for (int i = 0; i < kMeasuredPoints; ++i) {
        s.init_ME_NC_setgroup(i, 8, 0, 1.0f);
        s.slave_ME_NC_SetData(i, 1.23f, nullptr);
    }
    s.init_ME_NC_enable(true);

    // Time format 1: counters go as type 37.
    s.init_IT_NA_create(kMeasuredPoints, 0x6401, 0x6480, 1);
    for (int i = 0; i < kMeasuredPoints; ++i) {
        s.init_IT_NA_setgroup(i, 1);
        s.slave_IT_NA_SetData(i, 10);
    }
    s.init_IT_NA_enable(true);

    // Single and double commands share one address range.
    s.init_C_SC_create(0x6001, 0x6200);
    s.init_C_SC_enable(true);
    s.init_C_DC_create(0x6001, 0x6200);
    s.init_C_DC_enable(true);
    s.init_C_SE_NA_create(0x6201, 0x6400);
    s.init_C_SE_NA_enable(true);

    s.init_P_ME_NA_create(kMeasuredPoints, 0x5001, 0x6200);
    for (int i = 0; i < kMeasuredPoints; ++i) s.init_P_ME_NA_setgroup(i, 14);
    s.init_P_ME_NA_enable(true);
}

// ---- value simulator ------------------------------------------------------

// The four values the simulator changes, each 0 at program start and kept
// across Stop and Start.
struct SimulatorValues {
    std::uint8_t single_point = 0;
    std::uint16_t normalised = 0;  // wraps at 65536
    float floating = 0.0f;
    std::uint16_t counter = 0;  // wraps at 65536
};

// Points 0 to 9 of the normalised, floating-point and counter families take
// the simulated values; single point 3 toggles.
inline constexpr int kSimulatedPoints = 10;
inline constexpr int kSimulatedSinglePoint = 3;

class ValueSimulator {
public:
    enum class Cadence {
        // Steps 1 to 4 one after the other on every tick (OutstaNetPanel, 3 s).
        kAllStepsEveryTick,
        // One step per tick (OutstaSerialPanel, 4 s): the first four ticks
        // rest, then each cycle of five ticks runs steps 1 to 4 and rests on
        // the fifth, so step 1 comes 20 s after Start and every value changes
        // once per 20 s, without the dialog's thread ever waiting.
        kOneStepPerTick,
    };
    static constexpr int kWarmUpTicks = 4;
    static constexpr int kCycleTicks = 5;

    explicit ValueSimulator(Cadence cadence) : cadence_(cadence) {}

    // At each Start: the cadence begins again; the values stay.
    void restart() { ticks_ = 0; }

    // One tick of the window timer.
    template <class Station>
    void tick(Station& station) {
        if (cadence_ == Cadence::kAllStepsEveryTick) {
            for (int step = 1; step <= 4; ++step) run_step(step, station);
            return;
        }
        const int step = next_step();
        if (step != 0)
            run_step(step, station);
    }

    // Step 1 to 4 of the simulation on `station`.
    template <class Station>
    void run_step(int step, Station& station) {
        switch (step) {
            case 1: {
                values_.single_point = values_.single_point == 0 ? 1 : 0;
                // A time is passed, so an event is queued whatever the change
                // detection decides.
                SYSTEMTIME now = iecplat::local_time();
                station.slave_SP_SetData(kSimulatedSinglePoint, values_.single_point, &now);
                break;
            }
            case 2:
                values_.normalised = static_cast<std::uint16_t>(values_.normalised + 7);
                for (int i = 0; i < kSimulatedPoints; ++i)
                    station.slave_ME_NA_SetData(i, values_.normalised, nullptr);
                break;
            case 3:
                values_.floating = static_cast<float>(static_cast<double>(values_.floating) + 2.34);
                for (int i = 0; i < kSimulatedPoints; ++i)
                    station.slave_ME_NC_SetData(i, values_.floating, nullptr);
                break;
            case 4:
                values_.counter = static_cast<std::uint16_t>(values_.counter + 5);
                for (int i = 0; i < kSimulatedPoints; ++i) station.slave_IT_NA_SetData(i, values_.counter);
                break;
            default:
                break;
        }
    }

    const SimulatorValues& values() const { return values_; }
    Cadence cadence() const { return cadence_; }

private:
    // kOneStepPerTick: the step the next tick runs, 0 for a rest.
    int next_step() {
        if (ticks_ < kWarmUpTicks) {
            ++ticks_;
            return 0;
        }
        const int phase = (ticks_ - kWarmUpTicks) % kCycleTicks;
        // Kept within one cycle past the warm-up, so it never overflows.
        ticks_ = kWarmUpTicks + (phase + 1) % kCycleTicks;
        return phase < 4 ? phase + 1 : 0;
    }

    Cadence cadence_;
    int ticks_ = 0;
    SimulatorValues values_;
};

// ---- list texts -----------------------------------------------------------

// The list texts of the command callbacks that list a line, one set per
// program (printf formats taking the point index and the value).
struct OutstaCommandTexts {
    const char* sc_select;
    const char* sc_execute;
    const char* dc_select;
    const char* dc_execute;
    const char* se_na_execute;
};

inline constexpr OutstaCommandTexts kOutstaSerialTexts{
    "C_SC  Select   point:%d  switch status:%d", "C_SC  Execute   point:%d  switch status:%d",
    "C_DC  Select   point:%d  switch status:%d", "C_DC  Execute   point:%d  switch status:%d",
    "C_SE_NA  execute   point:%d  value:%d",
};
inline constexpr OutstaCommandTexts kOutstaNetTexts{
    "C_SC  Select   point:%d  switch status:%d", "C_SC  Execute   point:%d  switch status:%d",
    "C_DC  select   point:%d  value:%d",         "C_DC  execute   point:%d  status:%d",
    "C_SE_NA  execute   point:%d  value:%d",
};

// One list line: the point index and the value as the library passes them,
// both unsigned (a set-point of -1 arrives as 65535 and is listed so).
QString command_line(const char* format, unsigned point, unsigned value);

}  // namespace panels
