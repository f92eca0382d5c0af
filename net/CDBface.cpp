/*
 * Runs each accepted connection as a loop on its own thread: wait at the pause gate, read into
 * m_Buf, report through OnReceive, and repeat until an error, a run of empty reads or a close.
 * CDBface passes both reports to its CDBserver together with its id. m_Buf and m_Count have no
 * lock, so Read belongs inside OnReceive, before the next receive overwrites them.
 */
#include "net/CDBface.h"

#include <cstring>

#include "net/CDBserver.h"
#include "platform/Socket.h"
#include "platform/Sys.h"

inline namespace outsta_net {

namespace {
constexpr int kEmptyReadsToClose = 6;
constexpr long kEmptyReadPauseMs = 100;
}  // namespace

CBaseSock::CBaseSock() = default;

CBaseSock::~CBaseSock() {
    StopAndJoin();
    iecplat::close_socket(m_Sock);
}

void CBaseSock::OnReceive(int) {}
void CBaseSock::OnClose(int) {}

bool CBaseSock::Start() {
    // Set before the thread exists, so Finished() cannot take a connection closed during start-up
    // for one never served.
    m_Started.store(true);
    m_Thread.start([this] { RecvThread(this); });
    return true;
}

void CBaseSock::RecvThread(void* sock) { static_cast<CBaseSock*>(sock)->RecvLoop(); }

int CBaseSock::Read(unsigned char* dest, int size) {
    // m_Count is kept here, so a retry with a larger dest still gets the octets.
    if (m_Count > size)
        return -1;
    const int n = m_Count;
    if (n > 0)
        std::memcpy(dest, m_Buf, static_cast<size_t>(n));
    m_Count = 0;
    return n;
}

int CBaseSock::Send(const unsigned char* octets, int length, long timeout_ms) {
    const int r = iecplat::socket_send(m_Sock, octets, length, timeout_ms);
    if (r < 0)
        iecplat::trace("\n sock send len=%d", r);
    return r;
}

void CBaseSock::Close() {
    if (!m_Closed.exchange(true))
        iecplat::trace("\nclose all sock!");
    iecplat::shutdown_socket(m_Sock);
    m_Wake.request();
    {
        // m_Closed is already set, so a thread at the gate either sees it before sleeping or is
        // woken by the notify below.
        std::lock_guard<std::mutex> lock(m_GateLock);
        m_Paused = false;
    }
    m_Gate.notify_all();
}

void CBaseSock::SetPaused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(m_GateLock);
        m_Paused = paused;
    }
    m_Gate.notify_all();
}

void CBaseSock::StopAndJoin() {
    Close();
    m_Thread.join();
}

bool CBaseSock::wait_until_readable_turn() {
    std::unique_lock<std::mutex> lock(m_GateLock);
    m_Gate.wait(lock, [this] { return !m_Paused || m_Closed.load(); });
    return !m_Closed.load();
}

void CBaseSock::RecvLoop() {
    int empty_reads = 0;
    int r = 0;
    for (;;) {
        // While the link has no room for another read, TCP keeps the octets.
        if (!wait_until_readable_turn())
            break;
        r = iecplat::socket_recv(m_Sock, m_Buf, kReadSize);
        m_Count = r > 0 ? r : 0;
        iecplat::trace("\n **************************** rval=%d", r);
        if (r < 0 || m_Closed.load())
            break;
        if (r == 0) {
            // Every empty read is followed by the pause, the sixth too.
            m_Wake.sleep_for(kEmptyReadPauseMs);
            // Only consecutive empty reads count: six, about 600 ms with the pauses, end the loop,
            // while five followed by data start again from 0.
            if (++empty_reads >= kEmptyReadsToClose)
                break;
            continue;
        }
        empty_reads = 0;
        OnReceive(0);
    }
    // A connection this side has closed or released ends without a report.
    if (!m_Closed.exchange(true)) {
        iecplat::trace("\n newsock OnClose rval=%d", r);
        OnClose(0);
    }
    // Set last, so Finished() turns true only after OnClose has returned.
    m_Finished.store(true);
}

CServSock::~CServSock() { StopAndJoin(); }

void CServSock::OnClose(int) { Close(); }

CDBface::~CDBface() { StopAndJoin(); }

void CDBface::OnReceive(int arg) {
    if (m_pOwner)
        m_pOwner->OnAllReceive(arg, m_Id);
}

void CDBface::OnClose(int arg) {
    // Shuts the socket down before the owner hears of the close.
    CServSock::OnClose(arg);
    if (m_pOwner)
        m_pOwner->OnAllClose(arg, m_Id);
}

}  // namespace outsta_net
