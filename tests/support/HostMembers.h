#pragma once

// What a host's own threads do to an outstation of either library while it
// runs: every value, quality, deadband, counter and protection-event member
// the host may call at any time, in a loop on threads of their own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/SystemTime.h"

namespace testsupport {

// Calls every member once, on points 0 to points - 1 and protection events
// 0 to 7, with values that change from round to round.
template <class Station>
void call_every_host_member(Station& s, unsigned round, int points) {
    SYSTEMTIME t{};
    SYSTEMTIME* stamp = (round & 1) ? &t : nullptr;
    const int i = static_cast<int>(round % static_cast<unsigned>(points));
    const auto v8 = static_cast<unsigned char>(round);
    const auto v16 = static_cast<unsigned short>(round * 37);
    const unsigned char flag = (round >> 3) & 1;

    s.slave_SP_SetData(i, v8 & 1, stamp);
    s.slave_DP_SetData(i, 1 + (v8 & 1), stamp);
    s.slave_ST_SetData(i, static_cast<char>(v8 & 0x3F), stamp);
    s.slave_BO_SetData(i, round, stamp);
    s.slave_ME_NA_SetData(i, v16, stamp);
    s.slave_ME_NB_SetData(i, v16, stamp);
    s.slave_ME_NC_SetData(i, static_cast<float>(v16) / 8.0f, stamp);
    s.slave_PS_SetData(i, v16);
    s.slave_ME_ND_SetData(i, v16);
    s.slave_IT_NA_SetData(i, round);

    s.slave_SP_SetQuality(i, flag, 0, 0, 0);
    s.slave_DP_SetQuality(i, 0, flag, 0, 0);
    s.slave_ST_SetQuality(i, 0, 0, flag, 0, 0);
    s.slave_BO_SetQuality(i, 0, 0, 0, flag, 0);
    s.slave_PS_SetQuality(i, 0, 0, 0, 0, flag);
    s.slave_ME_NA_SetQuality(i, flag, 0, 0, 0, 0);
    s.slave_ME_NB_SetQuality(i, 0, flag, 0, 0, 0);
    s.slave_ME_NC_SetQuality(i, 0, 0, flag, 0, 0);
    s.slave_IT_NA_SetQuality(i, 0, flag, 0);

    s.slave_ME_NA_setDeadband(i, static_cast<unsigned short>(s.slave_ME_NA_getDeadband(i) ^ 1));
    s.slave_ME_NB_setDeadband(i, static_cast<unsigned short>(s.slave_ME_NB_getDeadband(i) ^ 1));
    s.slave_ME_NC_setDeadband(i, s.slave_ME_NC_getDeadband(i) > 0.5f ? 0.25f : 1.0f);
    s.slave_ME_ND_setDeadband(i, static_cast<unsigned short>(s.slave_ME_ND_getDeadband(i) ^ 1));

    const int e = static_cast<int>(round % 8);
    s.slave_EP_TA_SetData(e, v8 & 0x03, v16, &t, 0, 0, 0, 0, 0);
    s.slave_EP_TB_SetData(e, v8 & 0x3F, v16, &t, 0, 0, 0, flag, 0);
    s.slave_EP_TC_SetData(e, v8 & 0x0F, v16, &t, flag, 0, 0, 0, 0);
}

// Host threads calling every member in a loop, from construction until
// destruction, a millisecond apart.
template <class Station>
class HostThreads {
public:
    HostThreads(Station& s, int threads, int points) {
        for (int k = 0; k < threads; ++k)
            threads_.emplace_back([this, &s, k, points] {
                for (unsigned round = static_cast<unsigned>(k) * 1000; !stop_.load(); ++round) {
                    call_every_host_member(s, round, points);
                    rounds_.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }
    ~HostThreads() {
        stop_.store(true);
        for (std::thread& t : threads_) t.join();
    }
    HostThreads(const HostThreads&) = delete;
    HostThreads& operator=(const HostThreads&) = delete;
    long rounds() const { return rounds_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> rounds_{0};
    std::vector<std::thread> threads_;
};

// Events of protection equipment: types 17 to 19, or 38 to 40 with
// CP56Time2a.
inline bool protection_event_type(std::uint8_t type) {
    return (type >= 17 && type <= 19) || (type >= 38 && type <= 40);
}

}  // namespace testsupport
