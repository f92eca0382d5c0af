#pragma once

// A station over the stand-in link whose start, stop and restart are driven
// by the tests: the hooks are logged in order with the link's start and stop,
// the threads are counted, and the host callbacks may stop the station.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CDataASDU.h"
#include "support/TempDir.h"

class LifeProbe : public CDataASDU {
public:
    using CDataASDU::back_count_;
    using CDataASDU::back_period_;
    using CDataASDU::command_threads;
    using CDataASDU::commands_served;
    using CDataASDU::datamutex_open;
    using CDataASDU::decodeC_RP_NA_1;
    using CDataASDU::decodeC_SE_ND_1;
    using CDataASDU::end_of_init_;
    using CDataASDU::halted;
    using CDataASDU::serv_slot_;
    using CDataASDU::set_lifecycle_tick_ms;
    using CDataASDU::start_station;
    using CDataASDU::start_under_way;
    using CDataASDU::station_running;
    using CDataASDU::stop_station;
    using CDataASDU::timer_threads;
    using CDataASDU::timer_tick;
    using CDataASDU::watchdog_threads;
    using CDataASDU::watchdog_tick;
    using CDataASDU::wdg_count_;
    using CDataASDU::wdg_run_;

    // Requests are decoded on the link's own thread, as the link hands them
    // to the application; on_link_pass runs there too, on every pass.
    LifeProbe() {
        link_pass = [this] {
            std::vector<std::function<void()>> jobs;
            {
                std::lock_guard<std::mutex> lock(jobs_mutex_);
                jobs.swap(jobs_);
            }
            for (auto& job : jobs) job();
            if (on_link_pass)
                on_link_pass();
        };
    }
    // The most-derived class stops the station while its hooks still exist.
    ~LifeProbe() override {
        stop_station();
        end_link_thread();
    }

    std::function<void()> on_link_pass;

    std::atomic<int> asdu_inits{0};
    std::function<void(LifeProbe&)> on_asdu_init;  // runs inside On_init_ASDU_process
    std::function<void(LifeProbe&)> on_link_init;  // runs inside On_init_Link_process
    std::function<void(LifeProbe&)> on_sc_operate;
    std::function<void(unsigned short point, unsigned short value)> on_nd_operate;

    void On_init_ASDU_process() override {
        ++asdu_inits;
        log("asdu hook");
        if (on_asdu_init)
            on_asdu_init(*this);
    }
    void On_init_Link_process() override {
        log("link hook");
        if (on_link_init)
            on_link_init(*this);
    }
    void On_C_SC_operate(unsigned short, unsigned char) override {
        if (on_sc_operate)
            on_sc_operate(*this);
    }
    void On_C_SE_ND_operate(unsigned short point, unsigned short value) override {
        if (on_nd_operate)
            on_nd_operate(point, value);
    }

    bool pending(int slot) const { return serv_slot_[slot - 1].pending.load() != 0; }
    int next_cause(int slot) { return serv_GetNextCOT(static_cast<unsigned char>(slot)); }
    void clear_slot(int slot) { serv_ResetPriorityBit(static_cast<unsigned char>(slot)); }

    // A reset-process command with qualifier 1 (general reset), as the
    // receive path hands it over: the station halts until the watchdog
    // restarts it.
    bool general_reset() {
        return on_link_thread([this] {
            unsigned char request[] = {105, 0x01, 0x06, 0x01, 0x00, 0x00, 0x01};
            serv_BackupData(9, request, sizeof request);
            decodeC_RP_NA_1(6, request, sizeof request);
        });
    }

    // Runs job on the link's thread and waits for it (at most 10 s); false
    // when the link thread did not run it.
    bool on_link_thread(std::function<void()> job) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard<std::mutex> lock(jobs_mutex_);
            jobs_.push_back([job, done] {
                job();
                done->store(true);
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done->load()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Every background start flag the timer raises.
    bool all_background_flags() const {
        return SP_NA_BackFlag.load() && DP_NA_BackFlag.load() && ST_NA_BackFlag.load() &&
               BO_NA_BackFlag.load() && PS_NA_BackFlag.load() && ME_NA_BackFlag.load() &&
               ME_NB_BackFlag.load() && ME_NC_BackFlag.load() && ME_ND_BackFlag.load();
    }
    void clear_background_flags() {
        for (std::atomic<std::uint8_t>* f :
             {&SP_NA_BackFlag, &DP_NA_BackFlag, &ST_NA_BackFlag, &BO_NA_BackFlag, &PS_NA_BackFlag,
              &ME_NA_BackFlag, &ME_NB_BackFlag, &ME_NC_BackFlag, &ME_ND_BackFlag})
            f->store(0);
    }

    int station_threads() const { return timer_threads() + watchdog_threads() + command_threads(); }

private:
    std::mutex jobs_mutex_;
    std::vector<std::function<void()>> jobs_;
};

// Waits for a condition, polling, at most ms; true once it holds.
template <class Pred>
bool wait_until(Pred pred, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline long ms_since(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
}
