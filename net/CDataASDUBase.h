#pragma once

#ifndef IEC_ASDU_BASE_OUTSTANET
// Defined by the library for itself and for every host built with its
// CMake target or its pkg-config flags; a host that names the include folder
// alone is told what it lacks.
#error "OutstaNet's headers need IEC_ASDU_BASE_OUTSTANET=1: build the host with the CMake package (find_package(OutstaNet), target OutstaNet::OutstaNet) or with pkg-config (pkg-config --cflags --libs OutstaNet), which define it, or define it yourself with -DIEC_ASDU_BASE_OUTSTANET=1"
#endif

// The application layer CDataASDU of OutstaNet stands on the APCI link,
// through CIEC104ASDU.

#include "CIEC104ASDU.h"

// Members whose form differs on the network path are declared for it.
#define IEC_ASDU_NET_PATH 1
#define IEC_ASDU_NAMESPACE outsta_net

inline namespace outsta_net {

using CDataASDUBase = CIEC104ASDU;

// What the application layer does differently over this link.
struct CDataASDUVariant {
    static constexpr int kWatchdogLimit = 5;                // seconds without a sign of the timer thread
    static constexpr unsigned char kTestCommandType = 107;  // C_TS_TA_1
    static constexpr bool kClearTablesAtStart = true;    // every start returns the tables to their defaults
    static constexpr bool kReadsServedTypeFile = false;  // the host's set-up alone lists the types
    static constexpr bool kNetworkPath = true;  // the application step of the APCI link
    static constexpr int kRestartPauseMs = 3000;  // pause of a watchdog restart between stop and start
};

}  // namespace outsta_net
