#pragma once

// A station object for the clock and event-queue tests: no thread runs, the
// computer's clock is a fixed time the test sets, and the time zone is one the
// test names, so the tests hold on any machine.

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AsduProbe.h"
#include "support/TempDir.h"

class EventProbe : public AsduProbe {
public:
    using CDataASDU::clear_events_and_clock;
    using CDataASDU::clock_offset_ms;
    using CDataASDU::computer_clock;
    using CDataASDU::reset_event_queues;
    using CDataASDU::set_clock_offset;
    using CDataASDU::set_wall_clock;
    using CDataASDU::time_tagged_frame;
    using CDataASDU::time_tagged_pending;
    using CDataASDU::TransDelay;
    using CDataASDU::WallTime;

    using CDataASDU::BO_TA_;
    using CDataASDU::DP_TA_;
    using CDataASDU::EP_TA_;
    using CDataASDU::EP_TB_;
    using CDataASDU::EP_TC_;
    using CDataASDU::ME_TA_;
    using CDataASDU::ME_TB_;
    using CDataASDU::ME_TC_;
    using CDataASDU::SP_TA_;
    using CDataASDU::ST_TA_;

    std::function<void()> on_up_remark;
    void OnAsduUpRemark() override {
        AsduProbe::OnAsduUpRemark();
        if (on_up_remark)
            on_up_remark();
    }

    // Header widths as the configuration sets them; largest ASDU 246.
    void widths(int cause, int address, int common, std::uint16_t common_address) {
        cause_size_ = cause;
        addr_size_ = address;
        common_addr_size_ = common;
        common_addr_ = common_address;
        Setlinkerbuffsize(246);
    }
};

namespace eventtest {

// The computer's clock as the tests set it.
inline EventProbe::WallTime fixed_now{0, 0};
inline EventProbe::WallTime fixed_clock() {
    return fixed_now;
}

// Seconds since 1970 of a UTC date and time.
inline std::int64_t utc_seconds(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    using namespace std::chrono;
    const sys_days day = year_month_day{year{y}, month{m}, std::chrono::day{d}};
    return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + hh * 3600 + mm * 60 + ss;
}

inline void set_time_zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
}

// Each test in a fresh directory, in UTC, with the fixed clock at
// 2026-03-05 14:07:59.999, a started station's point tables and the default
// header widths.
class EventTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        set_time_zone("UTC0");
        fixed_now = {utc_seconds(2026, 3, 5, 14, 7, 59), 999};
        station_ = std::make_unique<EventProbe>();
        station_->set_wall_clock(&fixed_clock);
        station_->InitRtdb();  // object addresses of the points, as every start sets them
        station_->widths(1, 2, 1, 1);
    }
    void TearDown() override {
        station_.reset();
        TempDirTest::TearDown();
    }
    EventProbe& station() { return *station_; }

    std::vector<unsigned char> frame(int (EventProbe::*builder)(unsigned char*)) {
        unsigned char buf[256];
        const int n = (station().*builder)(buf);
        return std::vector<unsigned char>(buf, buf + (n > 0 ? n : 0));
    }

private:
    std::unique_ptr<EventProbe> station_;
};

}  // namespace eventtest
