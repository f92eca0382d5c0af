// Start-up, the timer and watchdog threads, the restart and the stop of the
// station.

#include <chrono>
#include <thread>

#include "CDataASDU.h"
#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {

constexpr int kDefaultBackgroundPeriod = 300;  // s, set at every start
constexpr unsigned char kSlotCycle = 19;
constexpr unsigned char kSlotBack = 20;
// How often a station thread waiting for the lifecycle lock looks whether a
// stop under way is about to join it.
constexpr auto kLockPoll = std::chrono::milliseconds(10);

// The station whose timer or watchdog thread this is, if any.
thread_local const void* tl_station_thread = nullptr;
struct LiveCount {
    std::atomic<int>& n;
    const void* station;
    LiveCount(std::atomic<int>& count, const void* st) : n(count), station(st) {
        n.fetch_add(1);
        tl_station_thread = station;
    }
    ~LiveCount() {
        tl_station_thread = nullptr;
        n.fetch_sub(1);
    }
};

}  // namespace

// The lifecycle lock, recursive for its holder (a hook of a start may stop
// the station). A host thread waits for it; a station thread that a stop
// under way may join gives up instead, since that stop ends the station
// anyway.
class CDataASDU::LifeLock {
public:
    explicit LifeLock(CDataASDU& st) : st_(st) {
        const std::thread::id me = std::this_thread::get_id();
        if (st_.life_owner_.load() == me) {
            st_.life_mutex_.lock();
        } else if (!st_.life_mutex_.try_lock()) {
            if (!st_.station_thread()) {
                st_.life_mutex_.lock();
            } else {
                while (!st_.life_mutex_.try_lock_for(kLockPoll))
                    if (st_.stop_under_way_.load())
                        return;
            }
        }
        owns_ = true;
        if (st_.life_depth_++ == 0)
            st_.life_owner_.store(me);
    }
    ~LifeLock() {
        if (!owns_)
            return;
        if (--st_.life_depth_ == 0)
            st_.life_owner_.store(std::thread::id());
        st_.life_mutex_.unlock();
    }
    LifeLock(const LifeLock&) = delete;
    LifeLock& operator=(const LifeLock&) = delete;
    bool owns() const { return owns_; }

private:
    CDataASDU& st_;
    bool owns_ = false;
};

namespace {
// Marks, while it lives, that the lock holder ends the station's threads, so
// that one of them waiting for the lifecycle lock gives up.
struct StopUnderWay {
    std::atomic<bool>& flag;
    bool was;
    explicit StopUnderWay(std::atomic<bool>& f) : flag(f), was(f.exchange(true)) {}
    ~StopUnderWay() { flag.store(was); }
};
}  // namespace

bool CDataASDU::link_thread() const {
#ifdef IEC_ASDU_NET_PATH
    // The network link's threads hold the link lock in every host callback
    // and must not start or stop the station.
    return false;
#else
    return IsLinkThread();
#endif
}

bool CDataASDU::station_thread() const {
    return tl_station_thread == this || on_command_thread() || link_thread();
}

// --- entry points of the public classes -----------------------------------------

bool CDataASDU::start_station() {
    LifeLock lock(*this);
    if (!lock.owns())
        return false;
    const unsigned gen = stop_gen_.load();
    // A started station starts again from scratch: one thread of each kind.
    stop_locked();
    started_ = start_application(gen);
    return started_;
}

void CDataASDU::stop_station() {
    // Asked before the lock is taken, so a restart under way gives up at its
    // next step instead of starting new threads.
    stop_gen_.fetch_add(1);
    pause_wake_.set();
    LifeLock lock(*this);
    if (!lock.owns())
        return;  // the stop under way ends this thread's station too
    stop_locked();
}

void CDataASDU::stop_locked() {
    StopUnderWay mark(stop_under_way_);
    end_station_threads(true);
    close_application();
    started_ = false;
}

// Command thread (when asked), then timer and watchdog threads: run flags
// cleared, ticks cut short, each joined unless it is the calling thread. A
// restart keeps the command thread.
void CDataASDU::end_station_threads(bool commands) {
    StopUnderWay mark(stop_under_way_);
    serve_commands(false);
    if (commands)
        YK_stopthread();
    running_flag_.store(0);
    wdg_run_.store(0);
    tick_wake_.set();
    timer_thread_.join();
    for (iecplat::Thread& t : wdg_threads_)
        if (!t.is_current())
            t.join();
}

// --- host calls ----------------------------------------------------------------------

bool CDataASDU::in_station_callback() const {
    // The link's own threads: the serial link and application threads; the
    // network link's timer and housekeeping threads, and its other threads
    // while they run a callback.
    return iecplat::StationScope::within(this) || on_station_thread() || IsLinkThread();
}

std::optional<bool> CDataASDU::host_call(const char* name, std::function<bool()> call) {
    if (!in_station_callback()) {
        finish_host_calls();
        return carry_out(call);
    }
    HostCalls& hc = host_calls_;
    std::lock_guard<std::mutex> lock(hc.lock);
    if (hc.ended) {
        iecplat::trace("\n%s from a callback dropped: the station is being destroyed", name);
        return std::nullopt;
    }
    iecplat::trace("\n%s from a callback: carried out once it has returned", name);
    hc.next = std::move(call);
    if (!hc.busy) {
        hc.busy = true;
        // The previous hand-over thread has left its loop (busy was clear):
        // joined at once.
        hc.thread.start([this] { host_call_thread(); });
    }
    return std::nullopt;
}

bool CDataASDU::carry_out(const std::function<bool()>& call) {
    std::lock_guard<std::mutex> turn(host_calls_.turn);
    // A callback that the call runs (a hook, a note) is one of the station's.
    iecplat::StationScope mark(this);
    return call();
}

void CDataASDU::host_call_thread() {
    HostCalls& hc = host_calls_;
    for (;;) {
        std::function<bool()> call;
        {
            std::lock_guard<std::mutex> lock(hc.lock);
            call = std::move(hc.next);
            hc.next = nullptr;
            if (!call) {
                hc.busy = false;
                hc.idle.notify_all();
                return;
            }
        }
        std::lock_guard<std::mutex> turn(hc.turn);
        {
            // A call not begun before the station started to go is dropped.
            std::lock_guard<std::mutex> lock(hc.lock);
            if (hc.ended)
                continue;
        }
        iecplat::StationScope mark(this);
        call();
    }
}

void CDataASDU::finish_host_calls() {
    HostCalls& hc = host_calls_;
    std::unique_lock<std::mutex> lock(hc.lock);
    if (hc.thread.is_current())
        return;
    hc.idle.wait(lock, [&] { return !hc.busy; });
    hc.thread.join();
}

void CDataASDU::end_host_calls(const std::function<bool()>& call) {
    {
        std::lock_guard<std::mutex> lock(host_calls_.lock);
        host_calls_.ended = true;
        host_calls_.next = nullptr;
    }
    finish_host_calls();
    carry_out(call);
}

// --- start ---------------------------------------------------------------------------

bool CDataASDU::InitASDU() {
    LifeLock lock(*this);
    if (!lock.owns())
        return false;
    started_ = start_application(stop_gen_.load());
    return started_;
}

void CDataASDU::set_start_under_way(bool on) {
#ifdef IEC_ASDU_NET_PATH
    // A step or close of the link under way ends first; one that follows
    // sees the mark, and once it is cleared, all the start has prepared.
    std::unique_lock<std::recursive_mutex> gate = application_gate();
    net_starting_.store(on);
#else
    m_Startingflag.store(on ? 1 : 0);
#endif
}

bool CDataASDU::start_under_way() const {
#ifdef IEC_ASDU_NET_PATH
    return net_starting_.load();
#else
    return m_Startingflag.load() != 0;
#endif
}

bool CDataASDU::start_application(unsigned gen) {
    // Threads of an earlier start end first, so the flags set below keep
    // exactly one timer and one watchdog looping. The command thread is kept.
    if (app_open_)
        close_application();
    end_station_threads(false);
    if (stop_asked(gen))
        return false;
    // Set before the link starts, cleared once the start has ended, however
    // it ends: a failed start leaves the link stopped or the application
    // closed, which drops what arrives anyway.
    struct UnderWay {
        CDataASDU& station;
        explicit UnderWay(CDataASDU& st) : station(st) { station.set_start_under_way(true); }
        ~UnderWay() { station.set_start_under_way(false); }
    } under_way{*this};

    {
        // On the network path the link's threads look at the locks' mark
        // under the link lock.
        std::unique_lock<std::recursive_mutex> gate = application_gate();
        initdatamutex();
        initqualmutex();
    }
    if (!InitLink()) {
        if (CDataASDUVariant::kNetworkPath)
            iecplat::trace("\nInitLink ERROR!!");
        else
            iecplat::trace("\n[%d]InitLink ERROR!!", StationNo());
        std::unique_lock<std::recursive_mutex> gate = application_gate();
        closedatamutex();
        closequalmutex();
        return false;
    }
    app_open_ = true;
    if (stop_asked(gen)) {
        close_application();
        return false;
    }

    running_flag_.store(1);
    set_halted(false);
    back_count_.store(0);
    back_period_.store(kDefaultBackgroundPeriod);
    InitConfig();
    // Without the link lock: the network link answers its controlling station
    // while the host's hook runs, and leaves the application alone until the
    // start has ended; the serial link answers busy to what it would have to
    // hand over.
    InitRtdb();
    if (stop_asked(gen)) {
        close_application();
        return false;
    }

    wdg_count_.store(0);
    wdg_run_.store(1);
    drop_unserved_commands();
    serve_commands(true);
    serv_SetPriorityBit(kSlotCycle);  // cyclic transmission begins

    if (CDataASDUVariant::kNetworkPath)
        iecplat::trace("\nCreateThread wdg_handle!!");
    else
        iecplat::trace("\n[%d]CreateThread wdg_handle!!", StationNo());
    tick_wake_.reset();
    // The watchdog that runs a restart is the current slot's: its successor
    // takes the other slot, whose thread (the one before) has ended.
    const int next = wdg_threads_[wdg_current_].is_current() ? 1 - wdg_current_ : wdg_current_;
    wdg_threads_[next].join();
    wdg_current_ = next;
    wdg_threads_[next].start([this] { wdg_thread(this); });
    timer_thread_.start([this] { Timer_thread(this); });
    YK_startthread(true);
    return true;
}

std::unique_lock<std::recursive_mutex> CDataASDU::application_gate() {
#ifdef IEC_ASDU_NET_PATH
    return std::unique_lock<std::recursive_mutex>(LinkMutex());
#else
    return {};
#endif
}

// --- stop ----------------------------------------------------------------------------

bool CDataASDU::CloseASDU() {
    LifeLock lock(*this);
    if (lock.owns()) {
        close_application();
        started_ = false;
    }
    return true;
}

void CDataASDU::close_application() {
    StopUnderWay mark(stop_under_way_);
    serve_commands(false);
    {
        std::unique_lock<std::recursive_mutex> gate = application_gate();
#ifdef IEC_ASDU_NET_PATH
        // The connection goes with the application: the link's close that
        // follows finds it closed and leaves it alone.
        if (net_application_open())
            end_connection_duties();
#endif
        wdg_run_.store(0);
        running_flag_.store(0);
        // The scans of the serial link's application thread, which runs until
        // CloseLink and from the next InitLink on, wait again until the next
        // start has prepared the tables.
        end_of_init_.store(0);
        // The network link's application step discards what arrives from
        // here on; it checks the mark under the link lock.
        if (CDataASDUVariant::kNetworkPath) {
            closedatamutex();
            closequalmutex();
        }
    }
    tick_wake_.set();
    if (app_open_)
        CloseLink();
    app_open_ = false;
#ifndef IEC_ASDU_NET_PATH
    // Their link is gone: the next start's controlling station resets it.
    held_requests_.clear();
    // The answers owed follow the next start's end of initialisation, but
    // not those of the commands this stop has halted in their mailboxes.
    // The link's threads have ended, and a host's stop has ended the
    // command thread before.
    drop_answers_of_halted_commands();
#endif
    // The serial link's threads have ended in CloseLink: nothing uses the
    // application any more.
    if (!CDataASDUVariant::kNetworkPath) {
        closedatamutex();
        closequalmutex();
    }
}

// --- restart -------------------------------------------------------------------------

void CDataASDU::ResetProcess() {
    LifeLock lock(*this);
    if (!lock.owns() || !started_)
        return;
    const unsigned gen = stop_gen_.load();
    close_application();
    // The timer thread of the stopped start ends at its next test; a
    // watchdog other than the calling one too.
    end_station_threads(false);
    started_ = false;
    const int pause_ms = CDataASDUVariant::kRestartPauseMs;
    if (pause_ms > 0) {
        const std::int64_t begin = iecplat::steady_ms();
        for (;;) {
            const std::int64_t left = pause_ms - (iecplat::steady_ms() - begin);
            if (left <= 0 || stop_asked(gen))
                break;
            pause_wake_.wait(left);
        }
    }
    if (stop_asked(gen))
        return;
    ClearAll();
    // A failed start leaves the station stopped: no watchdog remains to try again.
    started_ = start_application(gen);
}

// --- timer and watchdog threads ------------------------------------------------------

void CDataASDU::Timer_thread(void* station) {
    auto* st = static_cast<CDataASDU*>(station);
    LiveCount live(st->timer_live_, st);
    while (st->station_running()) {
        st->timer_tick();
        st->tick_wake_.wait(st->tick_ms_.load());
    }
}

void CDataASDU::timer_tick() {
    // The count must exceed the period: the first cycle comes one period
    // after the start, the next ones every period plus one tick.
    if (back_count_.fetch_add(1) + 1 > back_period_.load()) {
        for_each_family([this](auto traits) {
            using T = decltype(traits);
            if constexpr (T::kPointState)
                T::table(*this).BackFlag.store(1);
        });
        back_count_.store(0);
        serv_SetPriorityBit(kSlotBack);
    }
    Clear_Watchdog();
}

void CDataASDU::Clear_Watchdog() {
    wdg_count_.store(0);
}

bool CDataASDU::watchdog_tick() {
    if (wdg_count_.fetch_add(1) + 1 <= CDataASDUVariant::kWatchdogLimit)
        return false;
    wdg_count_.store(0);
    return true;
}

void CDataASDU::wdg_thread(void* station) {
    auto* st = static_cast<CDataASDU*>(station);
    LiveCount live(st->wdg_live_, st);
    while (st->wdg_run_.load()) {
        if (st->watchdog_tick()) {
            if (CDataASDUVariant::kNetworkPath)
                iecplat::trace("\nResetProcess asdu");
            st->ResetProcess();
            // The restart started the next watchdog, or none when it failed
            // or was stopped; this one ends either way.
            return;
        }
        st->tick_wake_.wait(st->tick_ms_.load());
    }
}

}  // namespace IEC_ASDU_NAMESPACE
