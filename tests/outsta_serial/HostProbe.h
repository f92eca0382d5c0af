#pragma once

// The host members shared by both outstations on a station object of the
// library under test, no thread running, with the state they write opened
// for the tests and the computer's clock fixed by the test.

#include <stdlib.h>
#include <time.h>

#include <cstdint>

#include "COutstaHost.h"

class HostProbe : public COutstaHost {
public:
    using CDataASDU::addr_range_;
    using CDataASDU::addr_size_;
    using CDataASDU::back_period_;
    using CDataASDU::cause_size_;
    using CDataASDU::common_addr_;
    using CDataASDU::common_addr_size_;
    using CDataASDU::point_count;
    using CDataASDU::point_defs;
    using CDataASDU::set_clock_offset;
    using CDataASDU::set_wall_clock;
    using CDataASDU::WallTime;

    using CDataASDU::P_ME_NA_;
    using CDataASDU::P_ME_NB_;
    using CDataASDU::P_ME_NC_;
};

namespace hosttest {

inline HostProbe::WallTime fixed_now{0, 0};
inline HostProbe::WallTime fixed_clock() {
    return fixed_now;
}

inline void set_time_zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
}

}  // namespace hosttest
