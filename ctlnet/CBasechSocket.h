#pragma once

// TCP client socket of the network controlling station, with the receive
// thread of each connection.
//
// Threads: Connect runs on the caller's thread (the link thread of
// CIEC104link); StartReceiving starts the receive thread, which calls OnReceive
// after every read that returned octets and OnClose once when the connection
// ends (closed by the peer, failed, or shut down from this side). OnAccept is
// called by the link on its own thread when a connection is made. Send and
// Shutdown may be called from any thread; Close never from the receive thread.

#include <atomic>
#include <string>

#include "platform/Export.h"
#include "platform/Thread.h"

inline namespace ctlsta_net {

class IEC_EXPORT CBasechSocket {
public:
    static constexpr int kReadSize = 1024;  // octets of one read

    CBasechSocket();
    // Last resort: closes a connection still held. The station stops its
    // threads before its own parts go.
    virtual ~CBasechSocket();
    CBasechSocket(const CBasechSocket&) = delete;
    CBasechSocket& operator=(const CBasechSocket&) = delete;

    // A connection was made (socket: its handle), before anything is read.
    // Empty here.
    virtual void OnAccept(int socket);
    // Receive thread: n octets arrived, at ReceivedOctets() during the call.
    virtual void OnReceive(int n);
    // Receive thread, once per connection: the reading ended; result is the
    // last read's (0: closed by the peer or shut down, -1: error).
    virtual void OnClose(int result);

protected:
    // Connects to a dotted IPv4 address within timeout_ms; gives up early once
    // *abandon is set. False (with the error text in *error) when it fails, or
    // while a connection is held.
    bool Connect(const char* address, int port, long timeout_ms, const std::atomic<bool>* abandon,
                 std::string* error);
    void StartReceiving();
    // Writes all octets within timeout_ms: true when they went out.
    bool Send(const unsigned char* octets, int length, long timeout_ms);
    // Ends both directions: the receive thread and a blocked send return at once.
    void Shutdown();
    // Shuts down, waits for the receive thread and closes the handle.
    void Close();
    bool IsOpen() const { return sock_.load() >= 0; }
    int SocketHandle() const { return sock_.load(); }
    const unsigned char* ReceivedOctets() const { return rx_; }

private:
    void recv_loop();

    std::atomic<int> sock_{-1};
    std::atomic<bool> shut_{false};
    iecplat::Thread recv_thread_;
    unsigned char rx_[kReadSize] = {};
};

}  // namespace ctlsta_net
