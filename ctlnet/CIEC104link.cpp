#include "ctlnet/CIEC104link.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "ctlnet/MasterApci.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace iecctlnet {

// Notifications the receive thread may queue before it waits for the link
// thread to catch up (a slow host holds the peer back through TCP).
constexpr std::size_t kMaxPending = 512;

struct LinkCore {
    // Host threads' StartLink and StopLink, in turn. Taken before `mutex`.
    std::mutex start_stop;
    // The station lock: machine, pending, address and parameters.
    mutable std::mutex mutex;
    MasterApci machine;
    LinkParams params;
    std::string address = "127.0.0.1";
    int port = 2404;
    std::vector<Event> pending;  // for the link thread, in order
    std::condition_variable room;

    std::atomic<bool> running{false};  // StartLink .. StopLink
    std::atomic<bool> stop{false};
    std::atomic<bool> connect_requested{false};
    std::atomic<bool> abandon_connect{false};
    iecplat::Event wake;
    iecplat::Thread thread;

    // Link thread only: what the current notification reports.
    std::vector<unsigned char> last_write, last_read;
    std::string note;
    std::vector<std::vector<std::uint8_t>> rx_asdus;
    std::size_t rx_next = 0;

    void append(Output& out) {
        for (auto& e : out.events) pending.push_back(std::move(e));
        out.events.clear();
    }
};

// The station whose link thread this is, if any: a stop or start from a
// notification is told apart without reading the thread object that a host
// thread may be joining.
thread_local const void* tls_link_of = nullptr;

}  // namespace iecctlnet

using iecctlnet::Event;
using iecctlnet::Output;

inline namespace ctlsta_net {

CIEC104link::CIEC104link() : core_(std::make_unique<iecctlnet::LinkCore>()) {}

CIEC104link::~CIEC104link() {
    // Last resort: the station stops its threads before its own parts go.
    StopLink();
}

void CIEC104link::On_init_Link_process() {}
void CIEC104link::On_init_Sock_process() {}
void CIEC104link::OnTxRemark() {}
void CIEC104link::OnRxRemark() {}
void CIEC104link::OnNoteRemark() {}
void CIEC104link::OnApplayer(int) {}

std::span<const unsigned char> CIEC104link::LastWrite() const {
    return core_->last_write;
}
std::span<const unsigned char> CIEC104link::LastRead() const {
    return core_->last_read;
}
const std::string& CIEC104link::NoteText() const {
    return core_->note;
}

int CIEC104link::LinkToApplayer(unsigned char* dest, int size) {
    auto& c = *core_;
    if (c.rx_next >= c.rx_asdus.size())
        return 0;
    const auto& a = c.rx_asdus[c.rx_next++];
    if (dest == nullptr || size < static_cast<int>(a.size()))
        return 0;
    std::memcpy(dest, a.data(), a.size());
    return static_cast<int>(a.size());
}

// --- settings and status ----------------------------------------------------

void CIEC104link::SetServerAddress(const char* address, int port) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->address = address ? address : "";
    core_->port = port;
}

void CIEC104link::SetLinkpara(int t0, int t1, int t2, int t3, int k, int w) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->params = iecctlnet::checked_params({t0, t1, t2, t3, k, w}, core_->params);
}

bool CIEC104link::LinkConnected() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->machine.is_connected();
}

bool CIEC104link::LinkStarted() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->machine.data_transfer_started();
}

bool CIEC104link::LinkRunning() const {
    return core_->running && !core_->stop;
}

// --- start and stop ---------------------------------------------------------

bool CIEC104link::StartLink() {
    auto& c = *core_;
    if (iecctlnet::tls_link_of == this)
        return false;
    std::lock_guard<std::mutex> turn(c.start_stop);
    if (c.running && !c.stop)
        return false;
    // A stop from a notification left the link thread to end by itself.
    c.thread.join();
    Close();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.pending.clear();
    }
    c.stop = false;
    c.abandon_connect = false;
    c.connect_requested = true;
    On_init_Link_process();
    c.running = true;
    c.thread.start([this] { link_loop(); });
    return true;
}

void CIEC104link::StopLink() {
    auto& c = *core_;
    const bool own = iecctlnet::tls_link_of == this;
    std::unique_lock<std::mutex> turn(c.start_stop, std::defer_lock);
    if (!own)
        turn.lock();
    c.stop = true;
    c.abandon_connect = true;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        Output out;
        c.machine.close("station stopped", out);
        c.append(out);
    }
    c.room.notify_all();
    Shutdown();
    c.wake.set();
    if (own)
        return;  // the link thread ends when the notification returns
    c.thread.join();
    Close();
    c.running = false;
}

// --- host requests ----------------------------------------------------------

void CIEC104link::wake_or_deliver() {
    auto& c = *core_;
    if (c.running) {
        c.wake.set();
        return;
    }
    // No link thread: the notes of a request to a station that does not run
    // come on the caller's thread.
    deliver_pending();
}

void CIEC104link::RequestConnect() {
    auto& c = *core_;
    if (!LinkRunning() || LinkConnected()) {
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            Output out;
            out.note(c.machine.is_connected() ? "connect refused: already connected"
                                              : "connect refused: the station is not started");
            c.append(out);
        }
        wake_or_deliver();
        return;
    }
    c.abandon_connect = false;
    c.connect_requested = true;
    c.wake.set();
}

void CIEC104link::RequestClose() {
    auto& c = *core_;
    c.connect_requested = false;
    c.abandon_connect = true;  // a connect in progress gives up
    bool closed;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        Output out;
        c.machine.close("closed on request", out);
        closed = out.closed;
        c.append(out);
    }
    if (closed)
        Shutdown();
    wake_or_deliver();
}

void CIEC104link::RequestStartDT() {
    auto& c = *core_;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        Output out;
        c.machine.start_dt(iecctlnet::Clock::now(), out);
        c.append(out);
    }
    wake_or_deliver();
}

void CIEC104link::RequestStopDT() {
    auto& c = *core_;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        Output out;
        c.machine.stop_dt(iecctlnet::Clock::now(), out);
        c.append(out);
    }
    wake_or_deliver();
}

void CIEC104link::QueueAsdu(const unsigned char* asdu, int length) {
    auto& c = *core_;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        Output out;
        const std::size_t n = asdu == nullptr || length < 0 ? 0 : static_cast<std::size_t>(length);
        c.machine.send_asdu(std::span<const std::uint8_t>(asdu, n), iecctlnet::Clock::now(), out);
        c.append(out);
    }
    wake_or_deliver();
}

// --- receive thread ---------------------------------------------------------

void CIEC104link::OnReceive(int n) {
    auto& c = *core_;
    const std::span<const std::uint8_t> octets(ReceivedOctets(), static_cast<std::size_t>(n));
    bool closed;
    {
        std::unique_lock<std::mutex> lock(c.mutex);
        if (!c.machine.is_connected())
            return;  // closed from this side: what still comes belongs to no connection
        c.pending.push_back(Event{Event::Kind::Read, {octets.begin(), octets.end()}, {}});
        Output out;
        c.machine.received(octets, iecctlnet::Clock::now(), out);
        c.append(out);
        closed = out.closed;
        c.wake.set();
        c.room.wait(lock, [&] {
            return c.pending.size() < iecctlnet::kMaxPending || c.stop || !c.machine.is_connected();
        });
    }
    if (closed)
        Shutdown();  // nothing after a fault is read
}

void CIEC104link::OnClose(int result) {
    auto& c = *core_;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        Output out;
        c.machine.close(result == 0 ? "closed by the outstation" : "read failed", out);
        c.append(out);
    }
    c.wake.set();
}

// --- link thread ------------------------------------------------------------

void CIEC104link::link_loop() {
    auto& c = *core_;
    iecctlnet::tls_link_of = this;
    while (!c.stop) {
        if (c.connect_requested.exchange(false))
            connect_once();
        step();
        if (c.stop)
            break;
        long wait_ms = 1000;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            if (const auto d = c.machine.next_deadline()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*d - iecctlnet::Clock::now())
                        .count() +
                    1;
                wait_ms = std::clamp<long>(static_cast<long>(left), 0, wait_ms);
            }
            if (!c.pending.empty())
                wait_ms = 0;
        }
        if (wait_ms > 0)
            c.wake.wait(wait_ms);
    }
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        Output out;
        c.machine.close("station stopped", out);  // a connect that won the race with the stop
        c.append(out);
    }
    finish_connection();
    deliver_pending();
}

void CIEC104link::connect_once() {
    auto& c = *core_;
    if (LinkConnected())
        return;
    if (IsOpen()) {
        // A close asked for just before: its connection goes first.
        finish_connection();
        deliver_pending();
    }
    On_init_Sock_process();
    std::string address;
    int port;
    iecctlnet::LinkParams params;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        address = c.address;
        port = c.port;
        params = c.params;
    }
    std::string error;
    const std::string where = address + ":" + std::to_string(port);
    const bool ok = Connect(address.c_str(), port, params.t0 * 1000L, &c.abandon_connect, &error);
    Output out;
    if (ok && c.abandon_connect) {
        Close();  // closed or stopped while connecting
        return;
    }
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (ok) {
            c.machine.configure(params);
            c.machine.connected(iecctlnet::Clock::now());
            out.note("connected to " + where);
        } else {
            out.note("connect to " + where + " failed: " + error);
        }
        c.append(out);
    }
    if (!ok)
        return;
    OnAccept(SocketHandle());
    StartReceiving();
}

void CIEC104link::step() {
    auto& c = *core_;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        Output out;
        c.machine.tick(iecctlnet::Clock::now(), out);
        c.append(out);
    }
    deliver_pending();
    bool ended;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        ended = !c.machine.is_connected();
    }
    if (ended && IsOpen()) {
        finish_connection();
        deliver_pending();
    }
}

void CIEC104link::finish_connection() {
    // The receive thread may still add what it read before the shutdown; it
    // is delivered after the join.
    core_->room.notify_all();
    Close();
}

void CIEC104link::deliver_pending() {
    auto& c = *core_;
    std::vector<Event> batch;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            batch.swap(c.pending);
        }
        c.room.notify_all();
        if (batch.empty())
            return;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            Event& e = batch[i];
            switch (e.kind) {
                case Event::Kind::Write: {
                    long timeout_ms;
                    {
                        // Frames of a connection that has ended are not written.
                        std::lock_guard<std::mutex> lock(c.mutex);
                        if (!c.machine.is_connected())
                            break;
                        timeout_ms = c.machine.params().t1 * 1000L;
                    }
                    c.last_write.assign(e.octets.begin(), e.octets.end());
                    OnTxRemark();
                    // Bounded by t1: a peer that stops reading ends the connection.
                    if (!Send(e.octets.data(), static_cast<int>(e.octets.size()), timeout_ms)) {
                        Output out;
                        {
                            std::lock_guard<std::mutex> lock(c.mutex);
                            c.machine.close("write failed", out);
                            c.append(out);
                        }
                        Shutdown();
                    }
                    break;
                }
                case Event::Kind::Read:
                    c.last_read.assign(e.octets.begin(), e.octets.end());
                    OnRxRemark();
                    break;
                case Event::Kind::Note:
                    c.note = e.text;
                    OnNoteRemark();
                    break;
                case Event::Kind::Asdu: {
                    // One notification for a run of ASDUs, oldest first.
                    c.rx_asdus.clear();
                    c.rx_next = 0;
                    while (i < batch.size() && batch[i].kind == Event::Kind::Asdu)
                        c.rx_asdus.push_back(std::move(batch[i++].octets));
                    --i;
                    // The host asked to stop: nothing more reaches it.
                    if (!c.stop)
                        OnApplayer(static_cast<int>(c.rx_asdus.size()));
                    c.rx_asdus.clear();
                    break;
                }
            }
        }
        batch.clear();
    }
}

}  // namespace ctlsta_net
