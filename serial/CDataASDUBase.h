#pragma once

#ifndef IEC_ASDU_BASE_OUTSTASERIAL
#error "CDataASDUBase.h of OutstaSerial in a target that does not build or link it"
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
