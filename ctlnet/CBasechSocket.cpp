#include "ctlnet/CBasechSocket.h"

#include <string>

#include "platform/Socket.h"

inline namespace ctlsta_net {

CBasechSocket::CBasechSocket() = default;

CBasechSocket::~CBasechSocket() {
    Close();
}

void CBasechSocket::OnAccept(int) {}
void CBasechSocket::OnReceive(int) {}
void CBasechSocket::OnClose(int) {}

bool CBasechSocket::Connect(const char* address, int port, long timeout_ms, const std::atomic<bool>* abandon,
                            std::string* error) {
    if (IsOpen()) {
        if (error)
            *error = "a connection is held";
        return false;
    }
    int code = 0;
    const iecplat::SocketHandle s = iecplat::tcp_connect(
        address ? address : "", static_cast<unsigned short>(port), timeout_ms, abandon, &code);
    if (s == iecplat::kInvalidSocket) {
        if (error)
            *error = iecplat::socket_error_text(code);
        return false;
    }
    shut_ = false;
    sock_ = s;
    return true;
}

void CBasechSocket::StartReceiving() {
    if (IsOpen() && !recv_thread_.running())
        recv_thread_.start([this] { recv_loop(); });
}

void CBasechSocket::recv_loop() {
    const int s = sock_.load();
    for (;;) {
        const int r = iecplat::socket_recv(s, rx_, kReadSize);
        // A read that ends through Shutdown returns after it: the acquire
        // orders everything the stopping thread did before (a destructor
        // included) before the virtual calls below.
        shut_.load(std::memory_order_acquire);
        if (r <= 0) {
            OnClose(r);
            return;
        }
        OnReceive(r);
    }
}

bool CBasechSocket::Send(const unsigned char* octets, int length, long timeout_ms) {
    const int s = sock_.load();
    return s >= 0 && iecplat::socket_send(s, octets, length, timeout_ms) == length;
}

void CBasechSocket::Shutdown() {
    shut_.store(true, std::memory_order_release);
    iecplat::shutdown_socket(sock_.load());
}

void CBasechSocket::Close() {
    const int s = sock_.load();
    if (s < 0)
        return;
    Shutdown();
    recv_thread_.join();
    // The handle goes only once no thread waits on it, so it is never reused
    // under a reader.
    sock_ = -1;
    iecplat::close_socket(s);
}

}  // namespace ctlsta_net
