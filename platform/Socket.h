#pragma once

// TCP sockets over the BSD interface, for the network outstation's server and
// the network controlling station's client.
//
// A socket is a plain handle; kInvalidSocket marks none. Every call may come
// from any thread: shutdown_socket() on a socket that another thread waits on
// (accept, recv, send) makes that wait end at once, while the handle stays
// valid until close_socket(), so it is never reused under the waiting thread.

#include <atomic>
#include <cstdint>
#include <string>

namespace iecplat {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// An IPv4 listening socket with SO_REUSEADDR, bound to bind_address (dotted;
// empty or "0.0.0.0" for every local address) and port (0: any free port),
// listening with the given backlog. kInvalidSocket on failure, with the error
// code in *error when error is not null.
SocketHandle tcp_listen(const std::string& bind_address, unsigned short port, int backlog, int* error);

// The port a socket is bound to, 0 when it cannot be read.
unsigned short bound_port(SocketHandle s);

struct PeerName {
    std::string address;  // dotted IPv4
    std::string host;     // from a reverse lookup, empty when it fails
};

// Waits for the next connection. kInvalidSocket on failure (also once the
// listening socket has been shut down), with the error code in *error.
SocketHandle tcp_accept(SocketHandle listener, PeerName* peer, int* error);

// Connects to a dotted IPv4 address and port within timeout_ms, checking
// *abandon (when not null) every 50 ms: the connected socket, with TCP_NODELAY
// set (telecontrol frames are small and must not wait), or kInvalidSocket
// with the error code in *error (ETIMEDOUT when the time ran out, ECANCELED
// when abandoned, EINVAL for an address that is not dotted IPv4).
SocketHandle tcp_connect(const std::string& address, unsigned short port, long timeout_ms,
                         const std::atomic<bool>* abandon, int* error);

// Text of an error code from these calls.
std::string socket_error_text(int error);

// Reads up to n octets: the count, 0 once the peer has closed its side (or the
// socket has been shut down), -1 on error.
int socket_recv(SocketHandle s, std::uint8_t* buf, int n);

// Writes all n octets within timeout_ms (never raising SIGPIPE): n, or -1 when
// the connection fails, is shut down or the time runs out first.
int socket_send(SocketHandle s, const std::uint8_t* buf, int n, long timeout_ms);

// Ends both directions; wakes every thread waiting on the socket.
void shutdown_socket(SocketHandle s);
// 0 on success, -1 on error.
int close_socket(SocketHandle s);

}  // namespace iecplat
