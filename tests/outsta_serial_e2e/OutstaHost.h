#pragma once

// A host of the serial outstation as a real program writes one: it derives
// from COutstaSerial, declares points of every family in the start-up hook,
// accepts selects and records every callback. Shared by the end-to-end tests
// and the benchmarks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/COutstaSerial.h"

namespace e2e {

using Bytes = std::vector<std::uint8_t>;

// First information object address of each family; each range holds 1024
// points. C_SE_ND shares the C_SE_NA range.
namespace ioa {
constexpr std::uint32_t SP = 0x0001, DP = 0x0401, ST = 0x0801, BO = 0x0C01, PS = 0x1001, ME_NA = 0x1401,
                        ME_NB = 0x1801, ME_NC = 0x1C01, ME_ND = 0x2001, IT = 0x2401, P_ME_NA = 0x2801,
                        P_ME_NB = 0x2C01, P_ME_NC = 0x3001, EP_TA = 0x3401, EP_TB = 0x3801, EP_TC = 0x3C01,
                        C_SC = 0x6001, C_DC = 0x6101, C_RC = 0x6201, C_SE_NA = 0x6301, C_SE_NB = 0x6401,
                        C_SE_NC = 0x6501, C_BO = 0x6601;
constexpr std::uint32_t kSpan = 1024;
}  // namespace ioa

struct HostSetup {
    int points = 4;             // in every family with points
    bool cp56 = true;           // time-tagged types with CP56Time2a (30 to 40), else CP24Time2a
    int background_period = 0;  // s; 0 leaves the start-up default
    bool protection = true;     // protection events (17 to 19) listed
    int cyclic_points = 0;      // measured points sent cyclically (the first ones)
    int t1_ms = 20;             // the gap that ends a frame on the station's line
    int handover_ms = 0;        // the link's wait for the application; 0 keeps its 50 ms
    long tick_ms = 0;           // timer and watchdog tick; 0 keeps the station's 1000 ms
};

// Interrogation group of point i of n: the first half 1, the second half 2.
inline std::uint8_t group_of(int i, int n) {
    return i < n / 2 ? 1 : 2;
}

// Values the hook stores (no events: written before the end of initialisation).
inline unsigned char sp_value(int i) {
    return static_cast<unsigned char>(i & 1);
}
inline unsigned char dp_value(int i) {
    return static_cast<unsigned char>(1 + (i & 1));
}
inline char st_value(int i) {
    return static_cast<char>(i % 64);
}
inline std::uint32_t bo_value(int i) {
    return 0x11110000u + static_cast<std::uint32_t>(i);
}
inline unsigned short ps_value(int i) {
    return static_cast<unsigned short>(0x0100 + i);
}
inline unsigned short me_na_value(int i) {
    return static_cast<unsigned short>(100 + i);
}
inline unsigned short me_nb_value(int i) {
    return static_cast<unsigned short>(200 + i);
}
inline float me_nc_value(int i) {
    return 1.5f + static_cast<float>(i);
}
inline unsigned short me_nd_value(int i) {
    return static_cast<unsigned short>(300 + i);
}

struct CommandCall {
    std::string what;  // "SC_select", "SC_operate", "SE_ND_operate", ...
    unsigned short point;
    double value;
    bool operator==(const CommandCall&) const = default;
};

class OutstaHost : public COutstaSerial {
public:
    using CDataASDU::OnApplayer;  // the benchmark drives the application layer directly
    using CDataASDU::commands_served;  // false once a stop has begun

    OutstaHost(std::string port, HostSetup setup) : port_(std::move(port)), setup_(setup) {
        if (setup_.tick_ms > 0)
            set_lifecycle_tick_ms(setup_.tick_ms);
    }
    ~OutstaHost() override {
        hold_answers(false);
        slave_close();
    }

    void set_port(std::string port) { port_ = std::move(port); }

    std::atomic<unsigned char> accept_selects{1};
    std::atomic<bool> close_in_operate{false};  // a set-point's operate stops the station
    // A slow host: each normalised set-point's operate takes this long once
    // its call is recorded, holding the command thread.
    std::atomic<int> set_point_ms{0};
    std::atomic<int> serial_hooks{0};
    std::atomic<int> link_hooks{0};
    std::atomic<int> asdu_hooks{0};
    // A slow start: the start-up hook waits this long before it makes its
    // settings, as a host that reads them from a slow source does;
    // in_asdu_hook holds while the hook runs.
    std::atomic<int> asdu_hook_ms{0};
    std::atomic<bool> in_asdu_hook{false};

    void On_init_Serial_process() override {
        ++serial_hooks;
        Init_SerialComm(port_.data(), 115200);
        SetT1(setup_.t1_ms);  // a pseudo-terminal delivers a frame at once
    }
    void On_init_Link_process() override {
        ++link_hooks;
        Init_LinkAddr_size(1);
        Init_LinkAddr(1);
        if (setup_.handover_ms > 0)
            SetLinkPauses(setup_.handover_ms, 500);
    }
    void On_init_ASDU_process() override {
        in_asdu_hook = true;
        if (const int ms = asdu_hook_ms.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        Init_CauseOfTransfer_Size(1);
        Init_InfoBodyAddr_Size(2);
        Init_ASDU_Common_addr_size(1);
        Init_ASDU_Common_addr(1);
        if (setup_.background_period > 0)
            Init_Backgroundperiod(setup_.background_period);
        // A loaded machine may take longer than 20 ms to call a select back.
        set_select_answer_wait_ms(2000);
        declare_points();
        ++asdu_hooks;
        in_asdu_hook = false;
    }

    unsigned char On_C_SC_select(unsigned short p, unsigned char v) override { return select("SC", p, v); }
    unsigned char On_C_DC_select(unsigned short p, unsigned char v) override { return select("DC", p, v); }
    unsigned char On_C_RC_select(unsigned short p, unsigned char v) override { return select("RC", p, v); }
    unsigned char On_C_BO_select(unsigned short p, std::uint32_t v) override {
        return select("BO", p, static_cast<double>(v));
    }
    void On_C_SC_operate(unsigned short p, unsigned char v) override { record({"SC_operate", p, double(v)}); }
    void On_C_DC_operate(unsigned short p, unsigned char v) override { record({"DC_operate", p, double(v)}); }
    void On_C_RC_operate(unsigned short p, unsigned char v) override { record({"RC_operate", p, double(v)}); }
    void On_C_BO_operate(unsigned short p, std::uint32_t v) override { record({"BO_operate", p, double(v)}); }
    void On_C_SE_NA_operate(unsigned short p, unsigned short v) override {
        if (close_in_operate)
            slave_close();  // on the command thread: must not wait for itself
        record({"SE_NA_operate", p, double(v)});
        if (const int ms = set_point_ms.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    void On_C_SE_NB_operate(unsigned short p, unsigned short v) override {
        record({"SE_NB_operate", p, double(v)});
    }
    void On_C_SE_NC_operate(unsigned short p, float v) override { record({"SE_NC_operate", p, double(v)}); }
    void On_C_SE_ND_operate(unsigned short p, unsigned short v) override {
        record({"SE_ND_operate", p, double(v)});
    }

    // A slow application: while held, the building of each answer to a poll
    // that carries monitor data waits (in OnAsduUpRemark, on the application
    // thread, within a bound) until the hold ends.
    void hold_answers(bool on) {
        {
            std::lock_guard<std::mutex> lock(hold_m_);
            holding_ = on;
        }
        hold_cv_.notify_all();
    }
    void OnAsduUpRemark() override {
        if (!holding_.load())
            return;
        std::unique_lock<std::mutex> lock(hold_m_);
        hold_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !holding_.load(); });
    }
    // Every message remark, in order.
    void OnMessageRemark() override {
        std::lock_guard<std::mutex> lock(m_);
        remarks_.emplace_back(MessageRemark);
    }
    std::vector<std::string> remarks() {
        std::lock_guard<std::mutex> lock(m_);
        return remarks_;
    }
    // The link has handed a request to the application, which has not finished it.
    bool link_busy() const { return m_Busyflag.load() != 0; }

    std::vector<CommandCall> calls() {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    // Waits until n callbacks have been recorded in all.
    bool wait_calls(std::size_t n, int timeout_ms = 5000) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return calls_.size() >= n; });
    }

private:
    unsigned char select(const char* type, unsigned short p, double v) {
        record({std::string(type) + "_select", p, v});
        return accept_selects.load();
    }
    void record(CommandCall c) {
        {
            std::lock_guard<std::mutex> lock(m_);
            calls_.push_back(std::move(c));
        }
        cv_.notify_all();
    }

    void declare_points() {
        const int n = setup_.points;
        const unsigned char tf = setup_.cp56 ? 1 : 0;
        const auto last = [&](std::uint32_t first) { return first + static_cast<std::uint32_t>(n) - 1; };
        const auto attribute = [&](int i) { return static_cast<unsigned char>(i < setup_.cyclic_points); };

        init_SP_create(n, ioa::SP, last(ioa::SP), tf);
        init_DP_create(n, ioa::DP, last(ioa::DP), tf);
        init_ST_create(n, ioa::ST, last(ioa::ST), tf);
        init_BO_create(n, ioa::BO, last(ioa::BO), tf);
        init_PS_create(n, ioa::PS, last(ioa::PS));
        init_ME_NA_create(n, ioa::ME_NA, last(ioa::ME_NA), tf);
        init_ME_NB_create(n, ioa::ME_NB, last(ioa::ME_NB), tf);
        init_ME_NC_create(n, ioa::ME_NC, last(ioa::ME_NC), tf);
        init_ME_ND_create(n, ioa::ME_ND, last(ioa::ME_ND));
        init_IT_NA_create(n, ioa::IT, last(ioa::IT), tf);
        init_P_ME_NA_create(n, ioa::P_ME_NA, last(ioa::P_ME_NA));
        init_P_ME_NB_create(n, ioa::P_ME_NB, last(ioa::P_ME_NB));
        init_P_ME_NC_create(n, ioa::P_ME_NC, last(ioa::P_ME_NC));
        init_EP_TA_create(ioa::EP_TA, ioa::EP_TA + ioa::kSpan - 1, tf);
        init_EP_TB_create(ioa::EP_TB, ioa::EP_TB + ioa::kSpan - 1, tf);
        init_EP_TC_create(ioa::EP_TC, ioa::EP_TC + ioa::kSpan - 1, tf);
        init_C_SC_create(ioa::C_SC, ioa::C_SC + ioa::kSpan - 1);
        init_C_DC_create(ioa::C_DC, ioa::C_DC + ioa::kSpan - 1);
        init_C_RC_create(ioa::C_RC, ioa::C_RC + ioa::kSpan - 1);
        init_C_SE_NA_create(ioa::C_SE_NA, ioa::C_SE_NA + ioa::kSpan - 1);
        init_C_SE_NB_create(ioa::C_SE_NB, ioa::C_SE_NB + ioa::kSpan - 1);
        init_C_SE_NC_create(ioa::C_SE_NC, ioa::C_SE_NC + ioa::kSpan - 1);
        init_C_BO_create(ioa::C_BO, ioa::C_BO + ioa::kSpan - 1);
        init_C_SE_ND_create(ioa::C_SE_NA, ioa::C_SE_NA + ioa::kSpan - 1);

        for (int i = 0; i < n; ++i) {
            const std::uint8_t g = group_of(i, n);
            init_SP_setgroup(i, g);
            init_DP_setgroup(i, g);
            init_ST_setgroup(i, g);
            init_BO_setgroup(i, g);
            init_PS_setgroup(i, g);
            init_ME_NA_setgroup(i, g, attribute(i), 1.0f);
            init_ME_NB_setgroup(i, g, attribute(i), 1.0f);
            init_ME_NC_setgroup(i, g, attribute(i), 1.0f);
            init_ME_ND_setgroup(i, g, attribute(i), 1.0f);
            init_IT_NA_setgroup(i, g);
            init_P_ME_NA_setgroup(i, g);
            init_P_ME_NB_setgroup(i, g);
            init_P_ME_NC_setgroup(i, g);

            slave_SP_SetData(i, sp_value(i), nullptr);
            slave_DP_SetData(i, dp_value(i), nullptr);
            slave_ST_SetData(i, st_value(i), nullptr);
            slave_BO_SetData(i, bo_value(i), nullptr);
            slave_PS_SetData(i, ps_value(i));
            slave_ME_NA_SetData(i, me_na_value(i), nullptr);
            slave_ME_NB_SetData(i, me_nb_value(i), nullptr);
            slave_ME_NC_SetData(i, me_nc_value(i), nullptr);
            slave_ME_ND_SetData(i, me_nd_value(i));
        }

        init_SP_enable(true);
        init_DP_enable(true);
        init_ST_enable(true);
        init_BO_enable(true);
        init_PS_enable(true);
        init_ME_NA_enable(true);
        init_ME_NB_enable(true);
        init_ME_NC_enable(true);
        init_ME_ND_enable(true);
        init_IT_NA_enable(true);
        init_P_ME_NA_enable(true);
        init_P_ME_NB_enable(true);
        init_P_ME_NC_enable(true);
        init_C_SC_enable(true);
        init_C_DC_enable(true);
        init_C_RC_enable(true);
        init_C_SE_NA_enable(true);
        init_C_SE_NB_enable(true);
        init_C_SE_NC_enable(true);
        init_C_BO_enable(true);
        init_C_SE_ND_enable(true);
        // The protection events have no enable member of their own.
        if (setup_.protection)
            for (unsigned char type : {17, 18, 19}) set_Tag_enable(type, true);
    }

    std::string port_;
    HostSetup setup_;
    std::mutex hold_m_;
    std::condition_variable hold_cv_;
    std::atomic<bool> holding_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<CommandCall> calls_;
    std::vector<std::string> remarks_;
};

// Threads of this process now.
inline int thread_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Waits, within the bound, until pred holds; checks it often.
template <class Pred>
bool eventually(Pred pred, int limit_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace e2e
