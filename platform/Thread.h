#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace iecplat {

// A thread that is always joined: never detached, never killed. Its owner
// clears the run condition and wakes it before join() or destruction.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    template <class Fn>
    void start(Fn&& fn) {
        join();
        t_ = std::thread(std::forward<Fn>(fn));
    }

    void join() {
        if (t_.joinable() && t_.get_id() != std::this_thread::get_id())
            t_.join();
    }

    bool running() const { return t_.joinable(); }
    bool is_current() const { return t_.get_id() == std::this_thread::get_id(); }

private:
    std::thread t_;
};

}  // namespace iecplat
