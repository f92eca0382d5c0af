#include "net/CBaseSrv.h"

#include "platform/Socket.h"
#include "platform/Sys.h"

inline namespace outsta_net {

namespace {
constexpr long kHeldConnectionPollMs = 2000;
constexpr long kAcceptRetryMs = 100;
constexpr int kBacklog = 1;
constexpr std::size_t kPeerHostMax = 63;
}  // namespace

CBaseSrv::CBaseSrv()
    : m_ListenSock(iecplat::kInvalidSocket),
      m_AcceptSock(iecplat::kInvalidSocket),
      m_AcceptOwned(iecplat::kInvalidSocket) {}

CBaseSrv::~CBaseSrv() {
    Close();
    JoinAcceptThread();
}

void CBaseSrv::OnAccept(unsigned int) {}

bool CBaseSrv::Create(unsigned int port) {
    std::string bind_address;
    {
        std::lock_guard<std::mutex> lock(m_ServerLock);
        bind_address = m_BindAddress;
    }
    int error = 0;
    const iecplat::SocketHandle s =
        iecplat::tcp_listen(bind_address, static_cast<unsigned short>(port), kBacklog, &error);
    {
        std::lock_guard<std::mutex> lock(m_ServerLock);
        m_CreateError = s == iecplat::kInvalidSocket ? error : 0;
    }
    if (s == iecplat::kInvalidSocket)
        return false;
    // One accept thread at a time: the previous one has ended before its
    // successor starts, so a new socket never revives an old thread.
    JoinAcceptThread();
    {
        // Under the server lock, so that a Close() that comes after it stops
        // the new thread and one that came before is not undone.
        std::lock_guard<std::mutex> lock(m_ServerLock);
        m_Stop.clear();
        m_ListenSock = s;
        m_AcceptOwned = s;
        m_LocalPort = iecplat::bound_port(s);
        m_AcceptThread.start([this] { thread(this); });
        m_Created = true;
    }
    iecplat::trace("\n creat finished");
    return true;
}

bool CBaseSrv::Accept() {
    std::lock_guard<std::mutex> lock(m_ServerLock);
    return m_AcceptSock != iecplat::kInvalidSocket;
}

void CBaseSrv::thread(void* server) { static_cast<CBaseSrv*>(server)->thread_process(); }

void CBaseSrv::thread_process() {
    iecplat::SocketHandle listener;
    {
        std::lock_guard<std::mutex> lock(m_ServerLock);
        listener = m_AcceptOwned;
    }
    while (!m_Stop.requested()) {
        bool held;
        {
            std::lock_guard<std::mutex> lock(m_ServerLock);
            held = m_ConnCount >= 1;
        }
        if (held) {
            m_Stop.sleep_for(kHeldConnectionPollMs);
            continue;
        }
        iecplat::PeerName peer;
        int error = 0;
        const iecplat::SocketHandle s = iecplat::tcp_accept(listener, &peer, &error);
        {
            std::lock_guard<std::mutex> lock(m_ServerLock);
            m_AcceptSock = s;
        }
        if (s == iecplat::kInvalidSocket) {
            if (m_Stop.requested())
                break;
            ++m_AcceptFailures;
            iecplat::trace("\nACCept==-1  errorcode=%d", error);
            // A lasting failure must not turn into a busy loop.
            m_Stop.sleep_for(kAcceptRetryMs);
            continue;
        }
        if (m_Stop.requested()) {
            iecplat::close_socket(s);
            break;
        }
        {
            std::lock_guard<std::mutex> lock(m_ServerLock);
            m_PeerAddr = peer.address;
            m_PeerHost = peer.host.substr(0, kPeerHostMax);
        }
        OnAccept(static_cast<unsigned int>(s));
    }
    // The handle is closed only here, once nothing waits on it any more.
    if (iecplat::close_socket(listener) != 0)
        iecplat::trace("\nclosesocket(sock) error!");
}

void CBaseSrv::Close() {
    std::lock_guard<std::mutex> lock(m_ServerLock);
    m_Stop.request();
    if (m_ListenSock == iecplat::kInvalidSocket)
        return;
    iecplat::trace("\nclose all sock!");
    // Shutting the socket down ends a blocked accept and drops the
    // connections still waiting in the backlog.
    iecplat::shutdown_socket(m_ListenSock);
    m_ListenSock = iecplat::kInvalidSocket;
    m_LocalPort = 0;
}

void CBaseSrv::JoinAcceptThread() { m_AcceptThread.join(); }

bool CBaseSrv::IsListening() const {
    std::lock_guard<std::mutex> lock(m_ServerLock);
    return m_ListenSock != iecplat::kInvalidSocket;
}

unsigned short CBaseSrv::ListeningPort() const {
    std::lock_guard<std::mutex> lock(m_ServerLock);
    return m_LocalPort;
}

std::string CBaseSrv::PeerHostName() const {
    std::lock_guard<std::mutex> lock(m_ServerLock);
    return m_PeerHost;
}

std::string CBaseSrv::PeerAddress() const {
    std::lock_guard<std::mutex> lock(m_ServerLock);
    return m_PeerAddr;
}

int CBaseSrv::CreateError() const {
    std::lock_guard<std::mutex> lock(m_ServerLock);
    return m_CreateError;
}

int CBaseSrv::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(m_ServerLock);
    return m_ConnCount;
}

void CBaseSrv::SetBindAddress(const std::string& dotted) {
    std::lock_guard<std::mutex> lock(m_ServerLock);
    m_BindAddress = dotted;
}

}  // namespace outsta_net
