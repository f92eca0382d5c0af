#pragma once

#ifndef IEC_ASDU_BASE_OUTSTANET
#error "CDataASDUBase.h of OutstaNet in a target that does not build or link it"
#endif

// The application layer CDataASDU of OutstaNet stands on the APCI link,
// through CIEC104ASDU.

#include "CIEC104ASDU.h"

#define IEC_ASDU_NAMESPACE outsta_net

inline namespace outsta_net {

using CDataASDUBase = CIEC104ASDU;

// What the application layer does differently over this link.
struct CDataASDUVariant {
    static constexpr int kWatchdogLimit = 5;                // seconds without a sign of the timer thread
    static constexpr unsigned char kTestCommandType = 107;  // C_TS_TA_1
    static constexpr bool kClearTablesAtStart = true;    // every start returns the tables to their defaults
    static constexpr bool kReadsServedTypeFile = false;  // the host's set-up alone lists the types
};

}  // namespace outsta_net
