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

}  // namespace iecplat
