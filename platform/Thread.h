#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace iecplat {

// Writes the trace line of a refused join (platform/Sys.cpp).
void trace_refused_join();

// A thread that is always joined: never detached, never killed. Its owner
// clears the run condition and wakes it before join() or destruction.
//
// A thread cannot wait for its own end: a join from the thread itself is
// refused with a trace line and returns false. Owners whose stop may be
// called from their own thread (a host callback) test is_current() first and
// leave that join to their next start or their destructor.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    // False, and nothing started, when called from this thread while it runs.
    template <class Fn>
    bool start(Fn&& fn) {
        if (!join())
            return false;
        t_ = std::thread(std::forward<Fn>(fn));
        return true;
    }

    // True once no thread runs here (also when none ever ran).
    bool join() {
        if (!t_.joinable())
            return true;
        if (t_.get_id() == std::this_thread::get_id()) {
            trace_refused_join();
            return false;
        }
        t_.join();
        return true;
    }

    bool running() const { return t_.joinable(); }
    bool is_current() const { return t_.get_id() == std::this_thread::get_id(); }

private:
    std::thread t_;
};

// Marks the calling thread, while the scope lives, as running for a station
// object: one of its own threads, or a thread inside one of its callbacks or
// carrying out one of its host calls. A stop asked for there cannot be
// carried out on the spot. Scopes nest, also those of different stations
// (a callback of one that calls into another), and each is seen until it ends.
class StationScope {
public:
    explicit StationScope(const void* station) noexcept : station_(station), outer_(innermost_) {
        innermost_ = this;
    }
    ~StationScope() { innermost_ = outer_; }
    StationScope(const StationScope&) = delete;
    StationScope& operator=(const StationScope&) = delete;

    // Whether the calling thread is inside a scope of this station.
    static bool within(const void* station) noexcept {
        for (const StationScope* s = innermost_; s != nullptr; s = s->outer_)
            if (s->station_ == station)
                return true;
        return false;
    }

private:
    static inline thread_local const StationScope* innermost_ = nullptr;
    const void* station_;
    const StationScope* outer_;
};

}  // namespace iecplat
