#pragma once

// The fixed test commands of the controlling-station programs: one command
// set, written in the IEC 60870-5-101 layout of the serial station or the
// IEC 60870-5-104 layout of the network one. Common address 1, one object,
// originator 0 throughout.

#include <cstdint>
#include <vector>

#include "common/SystemTime.h"

namespace panels {

struct HeaderLayout {
    int cause_size;        // octets: cause (and originator)
    int common_addr_size;  // octets, low first
    int object_addr_size;  // octets, low first
};

inline constexpr HeaderLayout kLayout101{1, 1, 2};
inline constexpr HeaderLayout kLayout104{2, 2, 3};

enum class PanelCommand {
    RequestFullData,     // station interrogation, QOI 20
    RequestGroup1Data,   // interrogation of group 1, QOI 21
    RequestData,         // read of object 1
    SpSelect,            // single command select ON, object 0x6001
    SpExecute,           // single command execute ON
    SpDeact,             // the select ON with cause 8 (deactivation)
    GetCommDelay,        // delay acquisition, delay 0
    SendCommDelay,       // delay value 512 ms, cause 3
    SyncClock,           // clock synchronisation with the given time
    FreezeIt,            // counter interrogation, freeze, general
    RequestIt,           // counter interrogation, read, general
    RequestGroup1It,     // counter interrogation, group 1
    ResetProcess,        // QRP 1
    ResetTimeTagEvents,  // QRP 2
    Test,                // test command (type 104), pattern 0x55AA
    SetMeNa,             // normalised set-point 0x0201 at 0x6201
    SetMeNaParameter,    // parameter of a normalised value, 5 at 0x5001
};

// The command's ASDU; `now` is read only by SyncClock.
std::vector<std::uint8_t> command_asdu(PanelCommand command, const HeaderLayout& layout,
                                       const SYSTEMTIME& now = {});

// Seven-octet time: ms + 1000 * s (low first), minute, hour, day, month,
// year - 2000, without flag bits.
void clock_octets(const SYSTEMTIME& t, std::uint8_t out[7]);

}  // namespace panels
