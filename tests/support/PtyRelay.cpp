/*
 * Runs a thread for the object's whole lifetime that forwards octets arriving on either descriptor
 * to the other. The descriptors are borrowed and not closed here, so they must stay open until the
 * destructor has joined the thread.
 */
#include "support/PtyRelay.h"

#include <poll.h>
#include <unistd.h>

namespace testsupport {

PtyRelay::PtyRelay(int a, int b) : a_(a), b_(b), thread_([this] { run(); }) {}

PtyRelay::~PtyRelay() {
    stop_ = true;
    thread_.join();
}

void PtyRelay::run() {
    while (!stop_) {
        pollfd p[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
        // The 20 ms limit lets an idle loop notice stop_ soon.
        if (::poll(p, 2, 20) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & POLLIN))
                continue;
            unsigned char buf[512];
            const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            const int to = i == 0 ? b_ : a_;
            for (ssize_t off = 0; n > 0 && off < n;) {
                const ssize_t w = ::write(to, buf + off, size_t(n - off));
                if (w <= 0)
                    break;
                off += w;
            }
        }
    }
}

}  // namespace testsupport
