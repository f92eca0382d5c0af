// Figures of the serial outstation with a full database: 1024 points in
// every family, every type listed.
//
// - Poll answers: the time the application takes to answer one poll of each
//   kind (a confirmation, spontaneous data, interrogation data, background
//   data, nothing pending), called on the benchmark's thread exactly as the
//   link's application thread calls it. The link waits 50 ms for this answer.
// - A whole general interrogation end to end over a pseudo-terminal pair,
//   polled by a scripted primary: wall time and the CPU time of the whole
//   process (station threads and primary), with the line timing a test host
//   uses (a 20 ms frame gap, the link's 50 ms hand-over) and with both
//   shortened to 2 ms, where the station's own work shows.
// - An idle started station on a pseudo-terminal pair nobody talks on: its
//   wake-ups per second and CPU (over a minute with IEC_BENCH_IDLE=1, see
//   IdleCost.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "IdleCost.h"
#include "outsta_serial_e2e/AsduView.h"
#include "outsta_serial_e2e/OutstaHost.h"
#include "support/Pty.h"
#include "support/SerialPrimary.h"

namespace {

using e2e::Bytes;
using e2e::HostSetup;
using e2e::OutstaHost;

constexpr int kFull = 1024;
constexpr int kClass1 = 101;
constexpr int kClass2 = 102;

// A working directory of its own for the station folder, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "outsta-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~ScratchDir() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_, old_;
};

// A started station on a line nobody talks on: its link thread waits in its
// reads and its application thread is never woken, so the benchmark thread
// plays the application thread.
struct IdleStation {
    ScratchDir dir;
    testsupport::Pty line;
    OutstaHost host{line.slave_path(), HostSetup{.points = kFull}};
    IdleStation() {
        if (!host.slave_start())
            throw std::runtime_error("the station did not start");
        host.OnApplayer(kClass1);  // the end of initialisation goes first
    }
};

std::unique_ptr<IdleStation> idle;

IdleStation& station() {
    if (!idle)
        idle = std::make_unique<IdleStation>();
    return *idle;
}

const Bytes kGeneralInterrogation = e2e::request(100, 6, 0, {20});

// The state a station interrogation request leaves: its confirmation pending.
void arm_interrogation_confirmation(OutstaHost& h) {
    Bytes gi = kGeneralInterrogation;
    h.serv_BackupData(11, gi.data(), static_cast<int>(gi.size()));
    h.serv_SetNextTypeTag(11, 100);
    h.serv_SetNextCOT(11, 7);
    h.serv_SetPriorityBit(11);
}

void BM_PollAnswer_Confirmation(benchmark::State& state) {
    OutstaHost& h = station().host;
    for (auto _ : state) {
        state.PauseTiming();
        h.ResetDataflag();
        arm_interrogation_confirmation(h);
        state.ResumeTiming();
        h.OnApplayer(kClass1);  // confirms and starts every family's interrogation
    }
    h.ResetDataflag();  // after the loop: not timed
}

void BM_PollAnswer_Spontaneous(benchmark::State& state) {
    OutstaHost& h = station().host;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One change in each family; each poll sends one frame of one family.
        const int i = k++ % kFull;
        const bool odd = (k / kFull) & 1;
        h.slave_SP_SetData(i, static_cast<unsigned char>(!e2e::sp_value(i) ^ odd), nullptr);
        h.slave_DP_SetData(i, static_cast<unsigned char>(3 - e2e::dp_value(i)), nullptr);
        h.slave_ST_SetData(i, static_cast<char>(k & 0x3F), nullptr);
        h.slave_BO_SetData(i, static_cast<std::uint32_t>(k), nullptr);
        h.slave_PS_SetData(i, static_cast<unsigned short>(k));
        h.slave_ME_NA_SetData(i, static_cast<unsigned short>(k), nullptr);
        h.slave_ME_NB_SetData(i, static_cast<unsigned short>(k), nullptr);
        h.slave_ME_NC_SetData(i, static_cast<float>(k), nullptr);
        h.slave_ME_ND_SetData(i, static_cast<unsigned short>(k));
        state.ResumeTiming();
        h.OnApplayer(kClass1);
    }
    h.ResetDataflag();  // after the loop: not timed
}

void BM_PollAnswer_Interrogation(benchmark::State& state) {
    OutstaHost& h = station().host;
    for (auto _ : state) {
        if (h.serv_GetTopPriority() != 17) {
            state.PauseTiming();
            h.ResetDataflag();
            arm_interrogation_confirmation(h);
            h.OnApplayer(kClass1);
            state.ResumeTiming();
        }
        h.OnApplayer(kClass1);  // one frame of the interrogation
    }
    h.ResetDataflag();  // after the loop: not timed
}

void BM_PollAnswer_Background(benchmark::State& state) {
    OutstaHost& h = station().host;
    for (auto _ : state) {
        if (h.serv_GetTopPriority() != 20) {
            state.PauseTiming();
            // What the timer thread does each background period.
            for (auto* flag : {&h.SP_NA_BackFlag, &h.DP_NA_BackFlag, &h.ST_NA_BackFlag, &h.BO_NA_BackFlag,
                               &h.PS_NA_BackFlag, &h.ME_NA_BackFlag, &h.ME_NB_BackFlag, &h.ME_NC_BackFlag,
                               &h.ME_ND_BackFlag})
                flag->store(1);
            h.serv_SetPriorityBit(20);
            state.ResumeTiming();
        }
        h.OnApplayer(kClass2);  // one frame of the background scan
    }
    h.ResetDataflag();  // after the loop: not timed
}

void BM_PollAnswer_NothingPending(benchmark::State& state) {
    OutstaHost& h = station().host;
    h.ResetDataflag();
    for (auto _ : state) h.OnApplayer(kClass1);  // the scans of every family, then an empty answer
}

BENCHMARK(BM_PollAnswer_Confirmation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollAnswer_Spontaneous)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollAnswer_Interrogation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollAnswer_Background)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollAnswer_NothingPending)->Unit(benchmark::kMicrosecond);

// A general interrogation of the full database, polled as fast as the line
// allows; arguments: the station's frame gap and its hand-over, in ms.
void BM_GeneralInterrogationOverPty(benchmark::State& state) {
    idle.reset();  // its threads would count in the process's CPU time
    ScratchDir dir;
    testsupport::Pty line;
    OutstaHost host(line.slave_path(), HostSetup{.points = kFull,
                                                 .t1_ms = static_cast<int>(state.range(0)),
                                                 .handover_ms = static_cast<int>(state.range(1))});
    if (!host.slave_start()) {
        state.SkipWithError("the station did not start");
        return;
    }
    testsupport::SerialPrimary primary(line);
    if (!primary.reset_link().ok || !primary.poll(1).user_data()) {
        state.SkipWithError("no end of initialisation");
        return;
    }
    const Bytes termination = e2e::with_cause(kGeneralInterrogation, 10);
    long frames = 0, octets = 0, objects = 0;
    for (auto _ : state) {
        if (!primary.send_confirm(kGeneralInterrogation).ack()) {
            state.SkipWithError("request not acknowledged");
            return;
        }
        for (;;) {
            const testsupport::LinkReply r = primary.poll(1);
            if (!r.ok) {
                state.SkipWithError("no answer to a poll");
                return;
            }
            if (r.asdu.empty())
                continue;
            ++frames;
            octets += static_cast<long>(r.raw.size());
            if (r.asdu == termination)
                break;
            if (r.asdu[2] == 20)
                objects += r.asdu[1] & 0x7F;
        }
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["octets"] =
        benchmark::Counter(static_cast<double>(octets), benchmark::Counter::kAvgIterations);
    state.counters["points"] =
        benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kAvgIterations);
    host.slave_close();
}

BENCHMARK(BM_GeneralInterrogationOverPty)
    ->ArgNames({"gap_ms", "handover_ms"})
    ->Args({20, 50})
    ->Args({2, 2})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_IdleStationOnPty(benchmark::State& state) {
    idle.reset();  // its threads would count too
    ScratchDir dir;
    testsupport::Pty line;
    OutstaHost host(line.slave_path(), HostSetup{.points = kFull});
    if (!host.slave_start()) {
        state.SkipWithError("the station did not start");
        return;
    }
    idlecost::measure(state);
    host.slave_close();
}

BENCHMARK(BM_IdleStationOnPty)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
