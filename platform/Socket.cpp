/*
 * Wraps IPv4 TCP sockets for listening, accepting, connecting and exchanging octets. Calls that
 * create a socket return an invalid handle on failure and store an errno value through an optional
 * pointer. Connected handles are blocking, so receiving waits without a limit of its own, while
 * connecting and sending keep to a deadline. Shutting a socket down ends its traffic but not its
 * handle, which must still be closed.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <system_error>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace iecplat {

namespace {
void set_error(int* error, int value) {
    if (error)
        *error = value;
}
}  // namespace

SocketHandle tcp_listen(const std::string& bind_address, unsigned short port, int backlog, int* error) {
    set_error(error, 0);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        set_error(error, errno);
        return kInvalidSocket;
    }
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // The default is every local interface. A dotted address replaces it; other text, host names
    // included, fails with EINVAL.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bind_address.empty() && ::inet_pton(AF_INET, bind_address.c_str(), &addr.sin_addr) != 1) {
        set_error(error, EINVAL);
        ::close(s);
        return kInvalidSocket;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) != 0 || ::listen(s, backlog) != 0) {
        // errno is saved before close(), which could overwrite it.
        set_error(error, errno);
        ::close(s);
        return kInvalidSocket;
    }
    return s;
}

// After listening on port 0 this tells which port the system picked; a result of 0 reports a
// failure.
unsigned short bound_port(SocketHandle s) {
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (s < 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

SocketHandle tcp_accept(SocketHandle listener, PeerName* peer, int* error) {
    set_error(error, 0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int s;
    do {
        s = ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) {
        set_error(error, errno);
        return kInvalidSocket;
    }
    // A null peer skips the name lookup, which may have to wait for a name server. NI_NAMEREQD
    // makes a missing name an error, so host ends up empty instead of repeating the address.
    if (peer) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        peer->address = text;
        char host[NI_MAXHOST] = {};
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0)
            peer->host = host;
        else
            peer->host.clear();
    }
    return s;
}

SocketHandle tcp_connect(const std::string& address, unsigned short port, long timeout_ms,
                         const std::atomic<bool>* abandon, int* error) {
    set_error(error, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        set_error(error, EINVAL);
        return kInvalidSocket;
    }
    // Non-blocking during the connect, so that the loop below can watch the deadline and the
    // abandon flag.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        set_error(error, errno);
        return kInvalidSocket;
    }
    const auto fail = [&](int code) {
        set_error(error, code);
        ::close(s);
        return kInvalidSocket;
    };
    int r;
    do {
        r = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r < 0 && errno == EINTR);
    if (r < 0 && errno != EINPROGRESS)
        return fail(errno);
    if (r < 0) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
        for (;;) {
            if (abandon && abandon->load())
                return fail(ECANCELED);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return fail(ETIMEDOUT);
            pollfd p{s, POLLOUT, 0};
            // Waits in slices of at most 50 ms so that abandon is noticed soon: a timeout of 120
            // is polled as about 50, 50 and 20.
            const int pr = ::poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
            if (pr < 0 && errno != EINTR)
                return fail(errno);
            if (pr > 0)
                break;
        }
        // Writable only means that the attempt has ended; SO_ERROR tells whether it connected or,
        // say, was refused.
        int so_error = 0;
        socklen_t len = sizeof so_error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0)
            return fail(errno);
        if (so_error != 0)
            return fail(so_error);
    }
    // Blocking from here on, as the other calls expect.
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0 || ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(errno);
    // Turns off Nagle's algorithm, which could hold back small writes while earlier data awaits
    // its acknowledgement.
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

std::string socket_error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// For n above 0, a result of 0 means the peer has closed its side; -1 is an error.
int socket_recv(SocketHandle s, std::uint8_t* buf, int n) {
    ssize_t r;
    do {
        r = ::recv(s, buf, static_cast<size_t>(n), 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : static_cast<int>(r);
}

int socket_send(SocketHandle s, const std::uint8_t* buf, int n, long timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole buffer, and progress does not renew it. A timeout of 0 sends
    // what fits at once and fails if anything is left. After -1, part of the buffer may already
    // have gone out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    int done = 0;
    while (done < n) {
        // MSG_DONTWAIT keeps the blocking socket from holding the thread past the deadline;
        // MSG_NOSIGNAL makes a closed connection an error return instead of a SIGPIPE.
        const ssize_t r = ::send(s, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            done += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        // The peer's window is full: wait for room, but only as long as allowed.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return -1;
        pollfd p{s, POLLOUT, 0};
        const int pr = ::poll(&p, 1, static_cast<int>(left));
        if (pr < 0 && errno != EINTR)
            return -1;
        if (pr > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return -1;
    }
    return n;
}

// Wakes a thread blocked in socket_recv() while the handle number stays taken; closing at that
// point could let a new socket reuse the number under that thread.
void shutdown_socket(SocketHandle s) {
    if (s >= 0)
        ::shutdown(s, SHUT_RDWR);
}

int close_socket(SocketHandle s) { return s >= 0 && ::close(s) == 0 ? 0 : -1; }

}  // namespace iecplat
