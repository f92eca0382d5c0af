#pragma once

#include <atomic>
#include <thread>

namespace testsupport {

// Copies octets both ways between the test sides of two pseudo-terminal
// pairs, so the stations on their other sides share one line.
class PtyRelay {
public:
    PtyRelay(int a, int b);
    ~PtyRelay();
    PtyRelay(const PtyRelay&) = delete;
    PtyRelay& operator=(const PtyRelay&) = delete;

private:
    void run();

    int a_;
    int b_;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: starts once the members above exist
};

}  // namespace testsupport
