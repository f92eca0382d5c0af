/*
 * Keeps one TCP connection in a slot guarded by the server mutex and moves it through its life.
 * The housekeeping thread opens the listening socket, an accept fills the slot and starts the
 * receive thread, and a close moves the connection to the released list. Housekeeping destroys it
 * from there once its receive thread has finished. Senders and readers copy the shared pointer
 * under the mutex and use it after unlocking, so a close meanwhile cannot destroy the connection
 * under them.
 */
#include "net/CDBserver.h"

#include <cstdio>

#include "net/CDBface.h"
#include "platform/Socket.h"
#include "platform/Sys.h"

inline namespace outsta_net {

namespace {
constexpr int kOutstationConnectionId = 1;
constexpr long kHousekeepingPeriodMs = 1000;
}  // namespace

CDBserver::CDBserver() = default;

// Virtual calls made from here reach this class's versions, so a derived class that needs its own
// overrides during the stop calls Stop_RemoteInterface in its own destructor.
CDBserver::~CDBserver() { Stop_RemoteInterface(); }

void CDBserver::On_init_Sock_process() {}
void CDBserver::OnReceive(int) {}
void CDBserver::OnClose(int) {}

void CDBserver::OnAccept(unsigned int socket) {
    auto face = std::make_shared<CDBface>();
    face->Attach(static_cast<int>(socket));
    {
        // The count mirrors the slot, so no second station is ever let in.
        std::lock_guard<std::mutex> lock(ServerMutex());
        m_Face[0] = face;
        SetConnectionCount(1);
    }
    // Called with the mutex free, because Accept_process locks it again and a std::mutex is not
    // recursive.
    Accept_process();
}

void CDBserver::Accept_process() {
    std::shared_ptr<CDBface> face;
    {
        std::lock_guard<std::mutex> lock(ServerMutex());
        face = m_Face[0];
    }
    // A close on another thread may have emptied the slot since the accept.
    if (!face)
        return;
    // The identifier is set before the receive thread starts, since OnAllReceive and OnAllClose
    // ignore events with another one. SetActive comes last: housekeeping leaves a closed
    // connection in the slot until it is active, so it does not release one still being started.
    face->SetOwner(this, kOutstationConnectionId);
    face->Start();
    face->SetActive();
}

void CDBserver::OnAllReceive(int arg, int id) {
    if (id == kOutstationConnectionId)
        OnReceive(arg);
}

void CDBserver::OnAllClose(int arg, int id) {
    if (id != kOutstationConnectionId)
        return;
    // The hook runs while the slot is still filled. It may release the connection itself;
    // deleteface then finds the slot empty and does nothing.
    OnClose(arg);
    deleteface(0);
}

void CDBserver::deleteface(int index) {
    if (index != 0)
        return;
    const std::shared_ptr<CDBface> face = release_slot();
    // A released connection reads no more: its receive thread ends and the
    // housekeeping thread destroys it.
    if (face)
        face->Close();
}

bool CDBserver::initSock() {
    On_init_Sock_process();
    // The port is read after the hook, so one set there already counts for this creation.
    if (Create(static_cast<unsigned int>(ServerPort())))
        return true;
    Close();
    return false;
}

bool CDBserver::closeSock() {
    Close();
    return true;
}

void CDBserver::Start_RemoteInterface() {
    std::lock_guard<std::mutex> control(m_RemoteControl);
    if (m_Housekeeping.running())
        return;
    m_HkStop.clear();
    m_ListenFailure = {};  // a new start tells its host again
    iecplat::trace("\nthreadtimer_handle created!");
    m_Housekeeping.start([this] { OnTimer(this); });
}

void CDBserver::Stop_RemoteInterface() {
    std::lock_guard<std::mutex> control(m_RemoteControl);
    // Housekeeping ends before the listening socket closes; otherwise its next pass would find the
    // socket closed and open it again.
    m_HkStop.request();
    m_Housekeeping.join();
    Close();
    JoinAcceptThread();
    std::vector<std::shared_ptr<CDBface>> faces;
    {
        // The connections are only collected here. Joining under this mutex could deadlock, as an
        // ending receive thread takes it in deleteface.
        std::lock_guard<std::mutex> lock(ServerMutex());
        if (m_Face[0])
            faces.push_back(std::move(m_Face[0]));
        m_Face[0].reset();
        SetConnectionCount(0);
        for (auto& f : m_Released)
            faces.push_back(std::move(f));
        m_Released.clear();
    }
    for (auto& f : faces)
        f->StopAndJoin();
    // Joined above (the receive thread may wait for the link lock, which the
    // caller does not hold), so the last reference is dropped here and never
    // on a receive thread of its own.
    faces.clear();
}

void CDBserver::OnTimer(void* server) { static_cast<CDBserver*>(server)->housekeeping(); }

void CDBserver::housekeeping() {
    m_HkThreadId.store(std::this_thread::get_id());
    do {
        if (!IsListening()) {
            // Once per failure, not at every retry.
            if (m_ListenFailure.error == 0)
                iecplat::trace("\nsock is INVALID_SOCKET and initsock");
            JoinAcceptThread();
            if (initSock())
                m_ListenFailure = {};
            else
                listen_failed(ServerPort());
        }
        std::shared_ptr<CDBface> closed;
        {
            std::lock_guard<std::mutex> lock(ServerMutex());
            if (m_Face[0] && m_Face[0]->IsClosed() && m_Face[0]->IsActive())
                closed = m_Face[0];
        }
        if (closed) {
            closed->ClearActive();
            iecplat::trace("\n termprocess");
            std::lock_guard<std::mutex> lock(ServerMutex());
            // The mutex was free since the first look, so another thread may have released this
            // connection already; the comparison keeps it from being listed twice.
            if (m_Face[0] == closed) {
                m_Face[0].reset();
                SetConnectionCount(0);
                m_Released.push_back(closed);
            }
        }
        // This local reference would make the use count 2 in destroy_finished and delay the
        // destruction to a later pass.
        closed.reset();
        destroy_finished();
    } while (m_HkStop.sleep_for(kHousekeepingPeriodMs));
    m_HkThreadId.store(std::thread::id());
}

void CDBserver::listen_failed(int port) {
    const int error = CreateError();
    // With port 2404 taken, repeated tries report once; a change to port 2405 that fails too is
    // reported again.
    if (error == m_ListenFailure.error && port == m_ListenFailure.port)
        return;
    m_ListenFailure = {error, port};
    char text[160];
    std::snprintf(text, sizeof text, "cannot listen on port %d: %s", port,
                  iecplat::socket_error_text(error).c_str());
    iecplat::trace("\n%s", text);
    if (m_ListenReport)
        m_ListenReport(text);
}

void CDBserver::destroy_finished() {
    std::vector<std::shared_ptr<CDBface>> done;
    {
        std::lock_guard<std::mutex> lock(ServerMutex());
        for (auto it = m_Released.begin(); it != m_Released.end();) {
            // Out of the slot nobody takes a new reference, so a count of one
            // means no other thread still uses the connection.
            if ((*it)->Finished() && it->use_count() == 1) {
                done.push_back(std::move(*it));
                it = m_Released.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The connections are destroyed here, after the mutex is released.
    done.clear();
}

std::shared_ptr<CDBface> CDBserver::Connection(int id) const {
    std::lock_guard<std::mutex> lock(ServerMutex());
    if (m_Face[0] && m_Face[0]->Id() == id)
        return m_Face[0];
    return nullptr;
}

bool CDBserver::HoldsConnection() const {
    std::lock_guard<std::mutex> lock(ServerMutex());
    return m_Face[0] != nullptr;
}

int CDBserver::SendToConnection(int id, const unsigned char* octets, int length, long timeout_ms) {
    const auto face = Connection(id);
    if (!face)
        return 0;
    return face->Send(octets, length, timeout_ms);
}

int CDBserver::ReadFromConnection(int id, unsigned char* dest, int size) {
    const auto face = Connection(id);
    if (!face)
        return 0;
    const int n = face->Read(dest, size);
    // A failed read looks the same to the caller as no data or no connection.
    return n < 0 ? 0 : n;
}

void CDBserver::ShutdownConnections() {
    std::shared_ptr<CDBface> face;
    {
        std::lock_guard<std::mutex> lock(ServerMutex());
        face = m_Face[0];
    }
    if (face)
        face->Close();
}

int CDBserver::CloseConnections() {
    const std::shared_ptr<CDBface> face = release_slot();
    if (!face)
        return 0;
    face->Close();
    return 1;
}

// Empties the connection slot; the connection waits among the released ones
// until its receive thread has ended.
std::shared_ptr<CDBface> CDBserver::release_slot() {
    // Emptying the slot and listing the connection happen under one lock, so of two closing
    // threads the second gets null.
    std::lock_guard<std::mutex> lock(ServerMutex());
    std::shared_ptr<CDBface> face = std::move(m_Face[0]);
    m_Face[0].reset();
    SetConnectionCount(0);
    if (face)
        m_Released.push_back(face);
    return face;
}

void CDBserver::SetReadingPaused(int id, bool paused) {
    if (const auto face = Connection(id))
        face->SetPaused(paused);
}

}  // namespace outsta_net
