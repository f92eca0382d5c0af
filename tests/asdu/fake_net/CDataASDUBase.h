#pragma once

#ifndef IEC_ASDU_BASE_ASDU_OVER_NET_LIKE_LINK
#error "CDataASDUBase.h of the network-like stand-in in a target that does not build or link it"
#endif

// The application layer over a stand-in of the network link: what differs is
// what OutstaNet does differently, so the network branches of the
// application layer are tested without the network link.

// Members whose form differs on the network path are declared for it.
#define IEC_ASDU_NET_PATH 1
#define IEC_ASDU_NAMESPACE asdu_test_net

inline namespace asdu_test_net {

struct CDataASDUVariant {
    static constexpr int kWatchdogLimit = 5;
    static constexpr unsigned char kTestCommandType = 107;
    static constexpr bool kClearTablesAtStart = true;
    static constexpr bool kReadsServedTypeFile = false;
    static constexpr bool kNetworkPath = true;  // the application step of the APCI link
    static constexpr int kRestartPauseMs = 3000;  // pause of a watchdog restart between stop and start
    static constexpr int kLinkCapacity = 249;  // what an I-frame carries
};

}  // namespace asdu_test_net

#include <atomic>

#include "../fake/FakeAsduLink.h"

inline namespace IEC_ASDU_NAMESPACE {

// The APCI link's data-transfer state, as the application step reads it.
class FakeNetLink : public FakeAsduLink {
public:
    std::atomic<bool> data_transfer{true};  // STARTDT act received

protected:
    bool DataTransferStarted() const { return data_transfer.load(); }
};

using CDataASDUBase = FakeNetLink;

}  // namespace IEC_ASDU_NAMESPACE
