#pragma once

#ifndef IEC_ASDU_BASE_ASDU_OVER_FAKE_LINK
#error "CDataASDUBase.h of the serial-like stand-in in a target that does not build or link it"
#endif

// The application layer over a stand-in of the serial link: what differs is
// what OutstaSerial does differently.

#define IEC_ASDU_NAMESPACE asdu_test

inline namespace asdu_test {

struct CDataASDUVariant {
    static constexpr int kWatchdogLimit = 10;
    static constexpr unsigned char kTestCommandType = 104;
    static constexpr bool kClearTablesAtStart = false;
    static constexpr bool kReadsServedTypeFile = true;
    static constexpr bool kNetworkPath = false;  // the application step of the APCI link
    static constexpr int kRestartPauseMs = 0;  // pause of a watchdog restart between stop and start
    static constexpr int kLinkCapacity = 248;  // 249 minus a one-octet link address
};

}  // namespace asdu_test

#include "FakeAsduLink.h"

inline namespace IEC_ASDU_NAMESPACE {
using CDataASDUBase = FakeAsduLink;
}  // namespace IEC_ASDU_NAMESPACE
