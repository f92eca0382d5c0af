#pragma once

// What an idle station costs while the benchmark's own thread sleeps: the
// wake-ups per second of every other thread of the process (their context
// switches, from /proc) and the process's CPU, next to each other.
// IEC_BENCH_IDLE=1 measures over a minute instead of a few seconds.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/ThreadSwitches.h"

namespace idlecost {

inline double process_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline int idle_seconds() {
    const char* v = std::getenv("IEC_BENCH_IDLE");
    return v && v[0] == '1' ? 60 : 5;
}

// One measurement per iteration, in the counters wakeups_per_s, cpu_percent
// and threads (how many threads besides the benchmark's own ran).
inline void measure(benchmark::State& state) {
    const int seconds = idle_seconds();
    for (auto _ : state) {
        const int self = testsupport::current_thread_id();
        const auto before = testsupport::process_thread_switches();
        const double cpu0 = process_cpu_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = process_cpu_seconds() - cpu0;
        const auto after = testsupport::process_thread_switches();
        const long switches = testsupport::switches_between(before, after, self);
        state.counters["wakeups_per_s"] = static_cast<double>(switches) / seconds;
        state.counters["cpu_percent"] = cpu / seconds * 100.0;
        state.counters["threads"] = static_cast<double>(after.size() - 1);
    }
}

}  // namespace idlecost
