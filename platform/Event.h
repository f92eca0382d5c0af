#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace iecplat {

// A Win32-style event: auto-reset (one waiter passes, then it is cleared) or
// manual-reset (stays set until reset).
class Event {
public:
    static constexpr long kInfinite = -1;

    explicit Event(bool manual_reset = false, bool initially_set = false)
        : manual_(manual_reset), set_(initially_set) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set() {
        {
            std::lock_guard<std::mutex> lock(m_);
            set_ = true;
        }
        if (manual_)
            cv_.notify_all();
        else
            cv_.notify_one();
    }

    void reset() {
        std::lock_guard<std::mutex> lock(m_);
        set_ = false;
    }

    bool is_set() const {
        std::lock_guard<std::mutex> lock(m_);
        return set_;
    }

    // True when the event was set within timeout_ms (kInfinite waits for ever).
    bool wait(long timeout_ms = kInfinite) {
        std::unique_lock<std::mutex> lock(m_);
        if (timeout_ms < 0) {
            cv_.wait(lock, [this] { return set_; });
        } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return set_; })) {
            return false;
        }
        if (!manual_)
            set_ = false;
        return true;
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    const bool manual_;
    bool set_;
};

// A stop request that interrupts sleeps at once, and a wake that ends the
// current or next sleep_or_wake early without stopping anything.
class StopSignal {
public:
    enum class Woke { Timeout, Wake, Stop };

    void request() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = false;
        wake_ = false;
    }
    bool requested() const {
        std::lock_guard<std::mutex> lock(m_);
        return stop_;
    }
    void wake() {
        {
            std::lock_guard<std::mutex> lock(m_);
            wake_ = true;
        }
        cv_.notify_all();
    }
    // Sleeps ms; false when a stop was requested before or during the sleep.
    bool sleep_for(long ms) {
        std::unique_lock<std::mutex> lock(m_);
        return !cv_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return stop_; });
    }
    // Sleeps ms unless a stop comes first (Stop), or a wake (Wake, which it
    // takes: the next sleep is a full one again).
    Woke sleep_or_wake(long ms) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return stop_ || wake_; });
        if (stop_)
            return Woke::Stop;
        if (wake_) {
            wake_ = false;
            return Woke::Wake;
        }
        return Woke::Timeout;
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool wake_ = false;
};

}  // namespace iecplat
