#pragma once

#ifndef IEC_ASDU_BASE_OUTSTASERIAL
// Defined by the library for itself and for every host built with its
// CMake target or its pkg-config flags; a host that names the include folder
// alone is told what it lacks.
#error "OutstaSerial's headers need IEC_ASDU_BASE_OUTSTASERIAL=1: build the host with the CMake package (find_package(OutstaSerial), target OutstaSerial::OutstaSerial) or with pkg-config (pkg-config --cflags --libs OutstaSerial), which define it, or define it yourself with -DIEC_ASDU_BASE_OUTSTASERIAL=1"
#endif

// The application layer CDataASDU of OutstaSerial stands on the serial
// secondary link.

#include "CLink_unbalance_slave.h"

#define IEC_ASDU_NAMESPACE outsta_serial

inline namespace outsta_serial {

using CDataASDUBase = CLink_unbalance_slave;

// What the application layer does differently over this link.
struct CDataASDUVariant {
    static constexpr int kWatchdogLimit = 10;               // seconds without a sign of the timer thread
    static constexpr unsigned char kTestCommandType = 104;  // C_TS_NA_1
    static constexpr bool kClearTablesAtStart = false;      // the tables survive a start
    static constexpr bool kReadsServedTypeFile = true;      // asdulistconfig.txt
    static constexpr bool kNetworkPath = false;  // the application step of the APCI link
    static constexpr int kRestartPauseMs = 0;  // pause of a watchdog restart between stop and start
};

}  // namespace outsta_serial
