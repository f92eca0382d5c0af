#pragma once

// A station object for the measured values, their parameters and the
// integrated totals: no thread runs, the request decoders and answer encoders
// are called as the receive path calls them, the computer's clock is a fixed
// time in a time zone the test names.

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AsduProbe.h"
#include "support/TempDir.h"

class MeasuredProbe : public AsduProbe {
public:
    using CDataASDU::decodeC_CI_NA_1;
    using CDataASDU::decodeP_ME_NA_1;
    using CDataASDU::decodeP_ME_NB_1;
    using CDataASDU::decodeP_ME_NC_1;
    using CDataASDU::encodeC_CI_NA_1;
    using CDataASDU::encodeC_CIterm_NA_1;
    using CDataASDU::encodeP_ME_NA_1;
    using CDataASDU::encodeP_ME_NB_1;
    using CDataASDU::encodeP_ME_NC_1;
    using CDataASDU::set_wall_clock;
    using CDataASDU::WallTime;

    // Header widths as the configuration sets them; largest ASDU 246.
    void widths(int cause, int address, int common, std::uint16_t common_address) {
        cause_size_ = cause;
        addr_size_ = address;
        common_addr_size_ = common;
        common_addr_ = common_address;
        Setlinkerbuffsize(246);
    }

    // A request as the receive path hands it over: copied into its slot first.
    void receive(unsigned char slot, void (CDataASDU::*decoder)(unsigned char, unsigned char*, int),
                 std::vector<unsigned char> asdu) {
        serv_BackupData(slot, asdu.data(), static_cast<int>(asdu.size()));
        (this->*decoder)(6, asdu.data(), static_cast<int>(asdu.size()));
    }
    // The confirmation a poll would take from the slot, or nothing when the
    // slot is idle.
    std::vector<unsigned char> confirm(unsigned char slot,
                                       int (CDataASDU::*encoder)(unsigned char, unsigned char*, int,
                                                                 unsigned char*)) {
        if (!serv_slot_[slot - 1].pending)
            return {};
        const unsigned char cause = serv_GetNextCOT(slot);
        serv_ResetPriorityBit(slot);
        serv_SetNextTypeTag(slot, 0);
        serv_SetNextCOT(slot, 0);
        int len = 0;
        unsigned char* request = serv_RestoreData(slot, &len);
        unsigned char out[256];
        const int n = (this->*encoder)(cause, request, len, out);
        return std::vector<unsigned char>(out, out + n);
    }
    bool pending(unsigned char slot) const { return serv_slot_[slot - 1].pending != 0; }

    std::vector<unsigned char> frame(int (CDataASDU::*builder)(unsigned char*)) {
        unsigned char buf[256];
        const int n = (this->*builder)(buf);
        return std::vector<unsigned char>(buf, buf + (n > 0 ? n : 0));
    }
    std::vector<unsigned char> frame(int (CDataASDU::*builder)(unsigned char*, unsigned char),
                                     unsigned char group) {
        unsigned char buf[256];
        const int n = (this->*builder)(buf, group);
        return std::vector<unsigned char>(buf, buf + (n > 0 ? n : 0));
    }
};

namespace measuredtest {

using Bytes = std::vector<unsigned char>;

// The computer's clock as the tests set it.
inline MeasuredProbe::WallTime fixed_now{0, 0};
inline MeasuredProbe::WallTime fixed_clock() {
    return fixed_now;
}

// Seconds since 1970 of a UTC date and time.
inline std::int64_t utc_seconds(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    using namespace std::chrono;
    const sys_days day = year_month_day{year{y}, month{m}, std::chrono::day{d}};
    return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + hh * 3600 + mm * 60 + ss;
}

// Each test in a fresh directory, in UTC, the fixed clock at
// 2026-03-05 14:07:59.999, the point tables as a start leaves them (end of
// initialisation reported) and the default header widths. Configuration
// files the test writes before station() is first called are read.
class MeasuredTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        fixed_now = {utc_seconds(2026, 3, 5, 14, 7, 59), 999};
    }
    void TearDown() override {
        station_.reset();
        TempDirTest::TearDown();
    }
    MeasuredProbe& station() {
        if (!station_) {
            station_ = std::make_unique<MeasuredProbe>();
            station_->set_wall_clock(&fixed_clock);
            station_->on_init = [this](AsduProbe&) { on_init(*station_); };
            station_->InitRtdb();
            station_->widths(1, 2, 1, 1);
        }
        return *station_;
    }
    // Set-up inside the start, as a host does it.
    virtual void on_init(MeasuredProbe&) {}
    void write_station_file(const std::string& name, const std::string& content) {
        write_file("sta00/" + name, content);
    }

private:
    std::unique_ptr<MeasuredProbe> station_;
};

}  // namespace measuredtest
