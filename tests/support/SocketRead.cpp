/*
 * Collects octets from a socket against one deadline shared by all the partial receives, so a slow
 * trickle of data cannot extend the wait.
 */
#include "SocketRead.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace testsupport {

std::vector<std::uint8_t> read_socket(int fd, std::size_t n, long timeout_ms) {
    using namespace std::chrono;
    std::vector<std::uint8_t> out;
    const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
    while (out.size() < n) {
        const long left = static_cast<long>(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
        // A zero or negative timeout returns an empty result without looking at the socket.
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        std::uint8_t buf[4096];
        const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        // Zero means the peer closed; octets gathered before that are still returned.
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

}  // namespace testsupport
