#include "net/CIEC104link.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "net/ApciLinkMachine.h"
#include "platform/Event.h"
#include "platform/Sys.h"
#include "platform/Thread.h"

namespace iecnet {

constexpr int kConnectionId = 1;
constexpr int kTicksPerCheck = 10;
constexpr int kTicksPerStep = 3;
// The ticks after which both the step and the check recur at the same place.
constexpr int kTicksPerCycle = kTicksPerCheck * kTicksPerStep;
// Writes made but not yet written: the receive thread reads no more while
// this many octets wait, and again once the write thread is below the second.
constexpr int kBacklogPauseAt = 16 * 1024;
constexpr int kBacklogResumeAt = 4 * 1024;

// Writes waiting for the write thread, oldest first: a fixed ring of
// [length, 2 octets little-endian][octets].
class WriteQueue {
public:
    static constexpr int kCapacity = 64 * 1024;

    bool push(const std::uint8_t* octets, int n) {
        if (n <= 0 || n + 2 > kCapacity - size_)
            return false;
        put(static_cast<std::uint8_t>(n & 0xFF));
        put(static_cast<std::uint8_t>(n >> 8));
        for (int i = 0; i < n; ++i) put(octets[i]);
        ++count_;
        return true;
    }
    // The oldest write into dest (room for ApciLinkMachine::kBufferSize): its length, 0 for none.
    int pop(std::uint8_t* dest) {
        if (count_ == 0)
            return 0;
        const int n = get() | (get() << 8);
        for (int i = 0; i < n; ++i) dest[i] = get();
        --count_;
        return n;
    }
    void clear() { head_ = size_ = count_ = 0; }
    bool empty() const { return count_ == 0; }
    int octets() const { return size_; }

private:
    void put(std::uint8_t o) {
        buf_[(head_ + size_) % kCapacity] = o;
        ++size_;
    }
    std::uint8_t get() {
        const std::uint8_t o = buf_[head_];
        head_ = (head_ + 1) % kCapacity;
        --size_;
        return o;
    }

    std::uint8_t buf_[kCapacity] = {};
    int head_ = 0;
    int size_ = 0;
    int count_ = 0;
};

struct LinkState final : ApciEvents {
    explicit LinkState(CIEC104link& o) : owner(o), machine(*this) {}

    // The machine's events, with the link lock held.
    void write(const std::uint8_t* octets, int length) override {
        owner.TxOneBigFrame(const_cast<std::uint8_t*>(octets), length);
    }
    void note(const char* text) override { owner.Note(text); }
    void close_link() override { owner.CloseLink(); }

    // Sleeps `ticks` timer ticks, or up to the next tick when a connection is
    // accepted meanwhile: the ticks slept, 0 when the timer stops. On the
    // timer thread, without the link lock.
    int sleep_ticks(int ticks) {
        const Millis tick = tick_ms;
        const Millis begin = iecplat::steady_ms();
        Millis until = ticks * tick;
        for (;;) {
            const Millis elapsed = iecplat::steady_ms() - begin;
            if (elapsed >= until)
                return static_cast<int>(until / tick);
            switch (timer_stop.sleep_or_wake(until - elapsed)) {
                case iecplat::StopSignal::Woke::Stop:
                    return 0;
                case iecplat::StopSignal::Woke::Wake: {
                    // A connection was accepted: its checks are due from the next tick on.
                    const Millis now = iecplat::steady_ms() - begin;
                    until = std::min(until, (now / tick + 1) * tick);
                    break;
                }
                case iecplat::StopSignal::Woke::Timeout:
                    break;
            }
        }
    }

    // The link's clock in ms, 0 at its first reading; with the link lock held.
    Millis now() {
        const Millis t = iecplat::steady_ms();
        if (!clock_started) {
            clock_started = true;
            clock_origin = t;
        }
        return t - clock_origin;
    }

    // Moves the tick count on by `ticks`. It is brought within one cycle of
    // the steps and the checks, a multiple of both, so it never overflows,
    // whatever it stood at, and each keeps its cadence at any uptime.
    void count_ticks(int ticks) {
        const std::int64_t next = static_cast<std::int64_t>(tick) + ticks;
        tick = static_cast<int>((next % kTicksPerCycle + kTicksPerCycle) % kTicksPerCycle);
    }

    CIEC104link& owner;
    ApciLinkMachine machine;

    // Guarded by the link lock.
    char note_text[257] = {};
    std::uint8_t last_read[ApciLinkMachine::kBufferSize] = {};
    int last_read_len = 0;
    bool reading_paused = false;  // as last told to the connection
    // 100 ms ticks of the timer thread, also those it slept through, within
    // the cycle of kTicksPerCycle once counted (count_ticks).
    int tick = 0;
    Millis clock_origin = 0;
    bool clock_started = false;

    std::atomic<int> tick_ms{100};
    std::atomic<long> send_timeout_ms{15 * 1000L};

    // Guarded by out_lock; epoch changes with the link lock held too.
    std::mutex out_lock;
    std::condition_variable out_cv;
    WriteQueue out;
    bool writer_stop = false;
    unsigned epoch = 0;  // a new one for every connection: a write belongs to the one it was made for
    std::atomic<bool> backlog_paused{false};

    std::mutex write_lock;
    std::uint8_t write_buf[ApciLinkMachine::kBufferSize] = {};  // the write thread's own

    std::mutex timer_control;        // one Start_LinkTimer or Stop_LinkTimer at a time; taken first
    iecplat::StopSignal timer_stop;  // ends the timer thread; its wake ends a sleep through idle ticks
    iecplat::Thread timer;
    iecplat::Thread writer;
};

}  // namespace iecnet

using iecnet::ApciLinkMachine;

inline namespace outsta_net {

CIEC104link::CIEC104link()
    : m_BaseDir(iecplat::current_dir()), m_st(std::make_unique<iecnet::LinkState>(*this)) {
    // On the housekeeping thread, which holds no lock: the note goes out as
    // every note does, under the link lock.
    SetListenReport([this](const char* text) {
        std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
        Note(text);
    });
}

CIEC104link::~CIEC104link() {
    // Last resort: the station stops its threads before its own parts go.
    Stop_LinkTimer();
    Stop_RemoteInterface();
}

// --- host calls from the link's threads ---------------------------------------

bool CIEC104link::IsLinkThread() const {
    return iecplat::StationScope::within(this) || OnHousekeepingThread();
}

void CIEC104link::On_init_Link_process() {}
void CIEC104link::OnTxRemark() {}
void CIEC104link::OnRxRemark() {}
void CIEC104link::OnNoteRemark() {}
void CIEC104link::OnApplayer(int) {}
void CIEC104link::LinkClosed() {}

std::string CIEC104link::StationFolder() {
    const std::string folder = iecplat::station_folder(m_BaseDir, m_StaNo);
    iecplat::make_folder(folder);
    return folder;
}

// --- settings ---------------------------------------------------------------

namespace {
// A write that cannot complete within t1 (in seconds of the link's checks) fails.
long send_timeout(const ApciLinkMachine& m) {
    return std::max(m.t1(), 1) * static_cast<long>(m.second_ms());
}
}  // namespace

void CIEC104link::SetLinkpara(int t0, int t1, int t2, int t3, int k, int w) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    m_st->machine.set_parameters(t0, t1, t2, t3, k, w);
    m_st->send_timeout_ms = send_timeout(m_st->machine);
}
int CIEC104link::LinkT0() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.t0();
}
int CIEC104link::LinkT1() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.t1();
}
int CIEC104link::LinkT2() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.t2();
}
int CIEC104link::LinkT3() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.t3();
}
int CIEC104link::LinkK() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.k();
}
int CIEC104link::LinkW() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.w();
}
void CIEC104link::SetLinkTickMs(int ms) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    m_st->tick_ms = std::max(ms, 1);
    m_st->machine.set_second_ms(static_cast<iecnet::Millis>(iecnet::kTicksPerCheck) * m_st->tick_ms);
    m_st->send_timeout_ms = send_timeout(m_st->machine);
}

void CIEC104link::SetLinkTickCount(int ticks) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    m_st->tick = ticks;
}

bool CIEC104link::DataTransferStarted() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.started();
}

bool CIEC104link::Connected() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.connected();
}

// --- timer and write threads --------------------------------------------------

void CIEC104link::Start_LinkTimer() {
    iecnet::LinkState& st = *m_st;
    std::lock_guard<std::mutex> control(st.timer_control);
    if (!st.writer.running()) {
        {
            std::lock_guard<std::mutex> lock(st.out_lock);
            st.writer_stop = false;
        }
        st.writer.start([this] { WriteThread(); });
    }
    if (!st.timer.running()) {
        st.timer_stop.clear();
        st.timer.start([this] {
            // For its whole life: a stop waits for this thread. The remark
            // members are marked where they run, since they run with the link
            // lock held whatever the thread.
            iecplat::StationScope scope(this);
            Ontimer_thread(this);
        });
    }
}

void CIEC104link::Stop_LinkTimer() {
    iecnet::LinkState& st = *m_st;
    std::lock_guard<std::mutex> control(st.timer_control);
    st.timer_stop.request();
    st.timer.join();
    {
        std::lock_guard<std::mutex> lock(st.out_lock);
        st.writer_stop = true;
    }
    st.out_cv.notify_all();
    st.writer.join();
}

namespace {
// Ticks from `tick` to the next one with work: an application step, or a
// one-second check, which does nothing without a connection.
int ticks_to_work(int tick, bool connected) {
    int n = 1;
    while ((tick + n) % iecnet::kTicksPerStep != 0 && !(connected && (tick + n) % iecnet::kTicksPerCheck == 0))
        ++n;
    return n;
}
}  // namespace

void CIEC104link::Ontimer_thread(void* link) {
    auto* self = static_cast<CIEC104link*>(link);
    iecnet::LinkState& st = *self->m_st;
    int ahead = 1;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(self->m_LinkLock);
            st.count_ticks(ahead);
            if (st.tick % iecnet::kTicksPerCheck == 0)
                self->OnTimer();
            if (st.tick % iecnet::kTicksPerStep == 0) {
                self->OnApplayer(st.machine.waiting());
                self->SendProcess();
            }
            ahead = ticks_to_work(st.tick, st.machine.connected());
        }
        ahead = st.sleep_ticks(ahead);
        if (ahead == 0)
            return;
    }
}

void CIEC104link::WriteThread() {
    iecnet::LinkState& st = *m_st;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(st.out_lock);
            st.out_cv.wait(lock, [&] { return st.writer_stop || !st.out.empty(); });
            if (st.writer_stop)
                return;
        }
        // Held across the write: a connection accepted meanwhile is wired only
        // after it, so this write never reaches the next station.
        std::lock_guard<std::mutex> write_lock(st.write_lock);
        int n = 0;
        unsigned epoch = 0;
        bool resume = false;
        {
            std::lock_guard<std::mutex> lock(st.out_lock);
            n = st.out.pop(st.write_buf);
            epoch = st.epoch;
            resume = st.backlog_paused && st.out.octets() < iecnet::kBacklogResumeAt;
        }
        if (n == 0)
            continue;  // dropped by a close meanwhile
        if (resume) {
            std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
            {
                std::lock_guard<std::mutex> out(st.out_lock);
                if (st.out.octets() < iecnet::kBacklogResumeAt)
                    st.backlog_paused = false;
            }
            UpdateReadingPause();
        }
        const int r = SendToConnection(iecnet::kConnectionId, st.write_buf, n, st.send_timeout_ms);
        if (r < 0) {
            std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
            // Only the connection that the write was made for closes.
            if (st.epoch == epoch && st.machine.connected())
                CloseLink();
        }
    }
}

void CIEC104link::DropWrites() {
    iecnet::LinkState& st = *m_st;
    std::lock_guard<std::mutex> lock(st.out_lock);
    st.out.clear();
    ++st.epoch;
    st.backlog_paused = false;
}

void CIEC104link::UpdateReadingPause() {
    iecnet::LinkState& st = *m_st;
    // While the peer does not take what is written to it, the receive thread
    // reads no more: TCP keeps the octets.
    const bool pause = st.backlog_paused;
    if (pause != st.reading_paused) {
        st.reading_paused = pause;
        SetReadingPaused(iecnet::kConnectionId, pause);
    }
}

void CIEC104link::OnTimer() {
    m_st->machine.on_timer(m_st->now());
}
void CIEC104link::TimerIncrease() {
    m_st->machine.advance(m_st->now());
}
void CIEC104link::scan_closeTimeout() {
    m_st->machine.scan_close_timeout();
}
void CIEC104link::scan_timer_Sformat() {
    m_st->machine.scan_s_timeout();
}
void CIEC104link::scan_timer_U_test() {
    m_st->machine.scan_test_timeout();
}

// --- transmit path ----------------------------------------------------------

void CIEC104link::SendProcess() {
    m_st->machine.send_process(m_st->now());
}
void CIEC104link::Send_I_frame() {
    m_st->machine.send_i_frames();
}

int CIEC104link::REQ_encodeApplayer(unsigned char* asdu, int length) {
    return m_st->machine.encode_i_frame(asdu, length);
}

int CIEC104link::TxOneBigFrame(unsigned char* octets, int length) {
    iecnet::LinkState& st = *m_st;
    const unsigned epoch = st.epoch;
    {
        iecplat::StationScope scope(this);
        OnTxRemark();
    }
    // Closed from the report: the write belongs to no connection any more.
    if (st.epoch != epoch || !st.machine.connected())
        return 0;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(st.out_lock);
        queued = st.out.push(octets, length);
        if (st.out.octets() >= iecnet::kBacklogPauseAt)
            st.backlog_paused = true;
    }
    if (!queued) {
        // Far more waits than t1 lets a reading peer leave unread: a failed write.
        CloseLink();
        return -1;
    }
    UpdateReadingPause();
    st.out_cv.notify_one();
    return length;
}

void CIEC104link::Send_U_Startcon() {
    m_st->machine.send_start_con();
}
void CIEC104link::Send_Utestcon_frame() {
    m_st->machine.send_test_con();
}
void CIEC104link::Send_Ustopcon_frame() {
    m_st->machine.send_stop_con();
}
void CIEC104link::Send_Utest_frame() {
    m_st->machine.send_test_act();
}
void CIEC104link::Send_S_frame() {
    m_st->machine.send_s_frame();
}

// --- receive path -----------------------------------------------------------

void CIEC104link::OnReceive(int) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    RxOneBigFrame(m_st->last_read, ApciLinkMachine::kBufferSize);
    // Every APDU completed by the read is acted on now (the rest of one
    // waits for the next read), so nothing received waits for the timer.
    m_st->machine.decode(m_st->now());
}

int CIEC104link::RxOneBigFrame(unsigned char* dest, int size) {
    iecnet::LinkState& st = *m_st;
    const int n = ReadFromConnection(iecnet::kConnectionId, dest, size);
    if (n <= 0)
        return 0;
    if (dest != st.last_read)
        std::memcpy(st.last_read, dest, static_cast<size_t>(std::min(n, ApciLinkMachine::kBufferSize)));
    st.last_read_len = std::min(n, ApciLinkMachine::kBufferSize);
    {
        iecplat::StationScope scope(this);
        OnRxRemark();
    }
    st.machine.append(std::span<const std::uint8_t>(st.last_read, static_cast<size_t>(st.last_read_len)));
    return n;
}

void CIEC104link::DecodeOneBigFrame(unsigned char* buffer, int* fill) {
    m_st->machine.decode_one_big_frame(buffer, fill);
}

void CIEC104link::IND_decodeApplayer(unsigned char* apdu, int length) {
    m_st->machine.ind_decode(apdu, length);
}

void CIEC104link::Recv_I_frame(unsigned char* apdu, bool* sequence_error) {
    m_st->machine.recv_i_frame(apdu, sequence_error);
}
void CIEC104link::Recv_S_format(unsigned char* apdu) {
    m_st->machine.recv_s_format(apdu);
}
void CIEC104link::Recv_Utestcon_frame() {
    m_st->machine.recv_test_con();
}
void CIEC104link::Recv_Utest_frame() {
    m_st->machine.recv_test_act();
}
void CIEC104link::Recv_Ustart_frame() {
    m_st->machine.recv_start_act();
}
void CIEC104link::Recv_Ustop_frame() {
    m_st->machine.recv_stop_act();
}

// --- connection events ------------------------------------------------------

void CIEC104link::Accept_process() {
    iecnet::LinkState& st = *m_st;
    // A write of the previous connection still under way ends first (the
    // connection it was for is shut down, so at once).
    std::lock_guard<std::mutex> write_lock(st.write_lock);
    // The link is ready before the connection's receive thread can deliver anything.
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    // A close from this side since the accept has released the connection
    // already: the link stays idle for the next one.
    if (!HoldsConnection())
        return;
    DropWrites();
    st.reading_paused = false;  // a new connection reads
    st.machine.accept(st.now());
    st.timer_stop.wake();  // the timer may be sleeping through checks that now have work
    CDBserver::Accept_process();
    UpdateReadingPause();
}

void CIEC104link::OnClose(int) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    m_st->machine.peer_closed();
    CloseLink();
    Note("子站主动关闭连接!");
}

bool CIEC104link::InitLink() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
        m_st->machine.init(HoldsConnection());
    }
    // Without the link lock: the connection is served while the host's hook
    // runs, and a hook that waits for another thread of the host calling the
    // link does not wait for itself. Init_Linkpara takes the lock.
    On_init_Link_process();
    return true;
}

bool CIEC104link::CloseLink() {
    // First, without the link lock: a write under way on this connection fails at once.
    ShutdownConnections();
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    m_st->machine.close();
    LinkClosed();
    DropWrites();
    for (int n = CloseConnections(); n > 0; --n) iecplat::trace("\n CloseLink_termprocess");
    m_st->reading_paused = false;  // the connection is gone
    Close();
    return true;
}

// --- application interface --------------------------------------------------

bool CIEC104link::ApplayerToLink(unsigned char* asdu, int length) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    if (asdu == nullptr || length <= 0)
        return false;
    return m_st->machine.queue_asdu(std::span<const std::uint8_t>(asdu, static_cast<size_t>(length)));
}

bool CIEC104link::InAvailable() {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.send_table_full();
}

int CIEC104link::LinkToApplayer(unsigned char* dest, int size) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.take_asdu(dest, size);
}

int CIEC104link::PeekLinkToApplayer(unsigned char* dest, int size) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->machine.peek_asdu(dest, size);
}

bool CIEC104link::ApplayerControltoLink(unsigned char code) {
    if (code == 1) {
        CloseLink();
        std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
        Note("子站主动发出关闭连接!");
    }
    return true;
}

int CIEC104link::GetSizeofInput_buffer(int* size, int* count) {
    if (size)
        *size = ApciLinkMachine::kLinkAsduSize;
    if (count)
        *count = LinkK();
    return 0;
}

int CIEC104link::GetSizeofOutput_buffer(int* size, int* count) {
    return GetSizeofInput_buffer(size, count);
}

namespace {
int copy_out(char* dest, int size, const void* src, int n) {
    if (dest == nullptr || size <= 0 || n <= 0)
        return 0;
    n = std::min(n, size);
    std::memcpy(dest, src, static_cast<size_t>(n));
    return n;
}
}  // namespace

int CIEC104link::GetLinkerTxRemark(char* dest, int size) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    const auto w = m_st->machine.last_write();
    return copy_out(dest, size, w.data(), static_cast<int>(w.size()));
}

int CIEC104link::GetLinkerRxRemark(char* dest, int size) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return copy_out(dest, size, m_st->last_read, m_st->last_read_len);
}

int CIEC104link::GetLinkerNoteRemark(char* dest, int size) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    if (dest == nullptr || size <= 0)
        return 0;
    const int len = std::min(static_cast<int>(std::strlen(m_st->note_text)), size - 1);
    std::memcpy(dest, m_st->note_text, static_cast<size_t>(len));
    dest[len] = '\0';
    return len;
}

void CIEC104link::DecodeFrame(unsigned char*, int) {}

int CIEC104link::EncodeFrame(unsigned char*) {
    return 1;
}

void CIEC104link::Note(const char* text) {
    std::snprintf(m_st->note_text, sizeof m_st->note_text, "%s", text);
    iecplat::StationScope scope(this);
    OnNoteRemark();
}

}  // namespace outsta_net
