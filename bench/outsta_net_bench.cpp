// The network outstation over loopback: a complete general interrogation of
// a full database (1024 points in every interrogated family, every type
// listed) with k = 12 and w = 8, next to the bound the design sets (k
// I-frames per 300 ms application step); and what an idle started station
// costs, without a connection and with a controlling station that has
// started data transfer and sends nothing: its wake-ups per second and CPU
// (over a minute with IEC_BENCH_IDLE=1, see IdleCost.h).
// Figures only: nothing here asserts on time.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "COutstaNet.h"
#include "IdleCost.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kK = 12;
constexpr int kW = 8;
constexpr double kStepSeconds = 0.3;

using idlecost::process_cpu_seconds;

class FullStation : public COutstaNet {
public:
    // t3 in seconds: a controlling station that answers no TESTFR act keeps
    // its connection while t3 has not run out.
    explicit FullStation(int t3 = 20) : t3_(t3) {
        SetBindAddress("127.0.0.1");
        Init_SockServerport(0);
    }
    ~FullStation() override { slave_close(); }
    unsigned short WaitListening() {
        for (int i = 0; i < 500; ++i) {
            if (const unsigned short p = ListeningPort())
                return p;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    void On_init_Link_process() override { Init_Linkpara(30, 15, 10, t3_, kK, kW); }
    void On_init_ASDU_process() override {
        init_SP_create(1024, 0x0001, 0x0400, 1);
        init_SP_enable(true);
        init_DP_create(1024, 0x0401, 0x0800, 1);
        init_DP_enable(true);
        init_ST_create(1024, 0x0801, 0x0C00, 1);
        init_ST_enable(true);
        init_BO_create(1024, 0x0C01, 0x1000, 1);
        init_BO_enable(true);
        init_PS_create(1024, 0x1401, 0x1800);
        init_PS_enable(true);
        init_ME_NA_create(1024, 0x4001, 0x4400, 1);
        init_ME_NA_enable(true);
        init_ME_NB_create(1024, 0x4401, 0x4800, 1);
        init_ME_NB_enable(true);
        init_ME_NC_create(1024, 0x4801, 0x4C00, 1);
        init_ME_NC_enable(true);
        init_ME_ND_create(1024, 0x4C01, 0x5000);
        init_ME_ND_enable(true);
        init_IT_NA_create(1024, 0x6401, 0x6800, 1);
        init_IT_NA_enable(true);
        init_P_ME_NA_create(1024, 0x5001, 0x5400);
        init_P_ME_NA_enable(true);
        init_P_ME_NB_create(1024, 0x5401, 0x5800);
        init_P_ME_NB_enable(true);
        init_P_ME_NC_create(1024, 0x5801, 0x5C00);
        init_P_ME_NC_enable(true);
        for (unsigned char type : {100, 101, 102, 103, 105, 106, 107}) set_Tag_enable(type, true);
    }

private:
    const int t3_;
};

// A controlling station in bytes: numbers its I-frames, acknowledges every w.
class Peer {
public:
    ~Peer() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connect(unsigned short port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void send(const Bytes& b) { (void)::send(fd_, b.data(), b.size(), MSG_NOSIGNAL); }
    bool read(std::uint8_t* out, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return false;
            const ssize_t r = ::recv(fd_, out + got, n - got, 0);
            if (r <= 0)
                return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    // The next ASDU; S- and U-frames are passed over.
    Bytes next_asdu() {
        for (;;) {
            std::uint8_t head[2];
            if (!read(head, 2))
                return {};
            Bytes apdu(head[1]);
            if (!read(apdu.data(), apdu.size()))
                return {};
            if ((apdu[0] & 0x01) != 0)
                continue;
            vr_ = (vr_ + 1) % 32768;
            if (++unacked_ >= kW) {
                send({0x68, 0x04, 0x01, 0x00, static_cast<std::uint8_t>(vr_ << 1),
                      static_cast<std::uint8_t>(vr_ >> 7)});
                unacked_ = 0;
            }
            return Bytes(apdu.begin() + 4, apdu.end());
        }
    }
    void send_asdu(const Bytes& asdu) {
        Bytes f{0x68,
                static_cast<std::uint8_t>(asdu.size() + 4),
                static_cast<std::uint8_t>(vs_ << 1),
                static_cast<std::uint8_t>(vs_ >> 7),
                static_cast<std::uint8_t>(vr_ << 1),
                static_cast<std::uint8_t>(vr_ >> 7)};
        for (std::uint8_t o : asdu) f.push_back(o);
        send(f);
        vs_ = (vs_ + 1) % 32768;
        unacked_ = 0;  // the I-frame carries N(R)
    }
    // An S-frame for every I-frame received so far.
    void ack() {
        send({0x68, 0x04, 0x01, 0x00, static_cast<std::uint8_t>(vr_ << 1), static_cast<std::uint8_t>(vr_ >> 7)});
        unacked_ = 0;
    }
    bool start_dt() {
        send({0x68, 0x04, 0x07, 0x00, 0x00, 0x00});
        std::uint8_t con[6];
        return read(con, 6) && con[2] == 0x0B;
    }

private:
    int fd_ = -1;
    unsigned vs_ = 0, vr_ = 0;
    int unacked_ = 0;
};

void BM_GeneralInterrogationOfAFullDatabase(benchmark::State& state) {
    FullStation station;
    station.slave_start();
    Peer peer;
    const unsigned short port = station.WaitListening();
    if (port == 0 || !peer.connect(port) || !peer.start_dt() || peer.next_asdu().empty()) {
        state.SkipWithError("station not reached");
        return;
    }
    const Bytes interrogation{0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x14};
    double asdus = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpu0 = process_cpu_seconds();
        peer.send_asdu(interrogation);
        for (;;) {
            const Bytes a = peer.next_asdu();
            if (a.empty()) {
                state.SkipWithError("interrogation cut short");
                return;
            }
            ++asdus;
            if (a[0] == 100 && (a[2] & 0x3F) == 10)
                break;
        }
        cpu += process_cpu_seconds() - cpu0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["asdus_per_interrogation"] = asdus / n;
    state.counters["asdus_per_s"] = benchmark::Counter(asdus, benchmark::Counter::kIsRate);
    state.counters["bound_asdus_per_s"] = kK / kStepSeconds;
    state.counters["bound_s"] = asdus / n / kK * kStepSeconds;
    state.counters["process_cpu_s"] = cpu / n;
}
BENCHMARK(BM_GeneralInterrogationOfAFullDatabase)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A started station that nobody connects to.
void BM_IdleStationWithoutConnection(benchmark::State& state) {
    FullStation station;
    station.slave_start();
    if (station.WaitListening() == 0) {
        state.SkipWithError("station not listening");
        return;
    }
    idlecost::measure(state);
}
BENCHMARK(BM_IdleStationWithoutConnection)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A started station with a controlling station connected and data transfer
// started, nothing to send. The end of initialisation is acknowledged, and
// the test frames that t3 would call for are left out, since this
// controlling station answers none: the connection stays.
void BM_IdleStationWithDataTransferStarted(benchmark::State& state) {
    FullStation station(3600);
    station.slave_start();
    Peer peer;
    const unsigned short port = station.WaitListening();
    if (port == 0 || !peer.connect(port) || !peer.start_dt() || peer.next_asdu().empty()) {
        state.SkipWithError("station not reached");
        return;
    }
    peer.ack();
    idlecost::measure(state);
}
BENCHMARK(BM_IdleStationWithDataTransferStarted)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
