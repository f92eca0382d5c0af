#pragma once

// Listening TCP socket of the network outstation, with its accept thread.
//
// Threads: one accept thread per listening socket, started by Create() and
// ended by Close() (a blocked accept returns at once). OnAccept arrives on the
// accept thread. Create() runs on the server's housekeeping thread; Close()
// and the accessors may be called from any thread.

#include <atomic>
#include <mutex>
#include <string>

#include "platform/Event.h"
#include "platform/Export.h"
#include "platform/Thread.h"

inline namespace outsta_net {

class IEC_EXPORT CBaseSrv {
public:
    CBaseSrv();
    // A new connection, on the accept thread; socket is the accepted handle.
    virtual void OnAccept(unsigned int socket);
    virtual ~CBaseSrv();

    // Opens the listening socket on port (any local address, SO_REUSEADDR,
    // backlog 1) and starts its accept thread. False when the socket cannot
    // be opened, bound or put to listen.
    bool Create(unsigned int port);
    // True when the last accept gave a valid socket.
    bool Accept();
    static void thread(void* server);  // accept thread entry
    // Stops the accept thread and closes the listening socket.
    void Close();

protected:
    bool IsListening() const;
    // Port the listening socket is bound to; 0 while none listens.
    unsigned short ListeningPort() const;
    std::string PeerHostName() const;  // last accepted peer, empty when the lookup failed
    std::string PeerAddress() const;   // dotted IPv4
    int ConnectionCount() const;       // 0 or 1
    int AcceptFailures() const { return m_AcceptFailures.load(); }  // failed accepts so far
    // Why the last Create failed (an errno value, EADDRINUSE for a port that
    // another socket holds); 0 after a success.
    int CreateError() const;
    // For tests: the local address to listen on; by default every address.
    void SetBindAddress(const std::string& dotted);

    // Guards the listening socket, the connection slot and count. Taken after
    // the link lock where both are needed; never held while waiting for a thread.
    std::mutex& ServerMutex() const { return m_ServerLock; }
    void SetConnectionCount(int n) { m_ConnCount = n; }  // with ServerMutex held
    // Waits until the accept thread of the previous listening socket has ended.
    void JoinAcceptThread();

private:
    void thread_process();

    mutable std::mutex m_ServerLock;
    int m_ListenSock;    // the listening socket, -1 when none
    int m_AcceptSock;    // the last accepted socket, -1 when that accept failed
    int m_AcceptOwned;   // the socket that the running accept thread serves and closes
    iecplat::StopSignal m_Stop;
    iecplat::Thread m_AcceptThread;
    bool m_Created = false;
    std::string m_PeerHost;
    std::string m_PeerAddr;
    int m_ConnCount = 0;
    unsigned short m_LocalPort = 0;
    std::string m_BindAddress;
    std::atomic<int> m_AcceptFailures{0};
    int m_CreateError = 0;
};

}  // namespace outsta_net
