#pragma once

// TCP server of the network outstation: one controlling station at a time.
//
// Threads (all started by Start_RemoteInterface and ended and joined by
// Stop_RemoteInterface, never by a constructor or destructor of a derived
// class's parts):
//  - the housekeeping thread: creates the listening socket at once and again
//    within a second whenever it has been closed (On_init_Sock_process is
//    called on it right before each creation), and releases closed
//    connections. A socket that cannot be created is tried again every
//    second; its reason (the port taken, no permission) is traced and handed
//    to the listen report once, and again only when the reason or the port
//    changes or after the server has listened again;
//  - the accept thread of each listening socket: OnAccept, Accept_process;
//  - one receive thread per connection: OnReceive, OnAllReceive, OnClose,
//    OnAllClose.
// Start_RemoteInterface and Stop_RemoteInterface are called by the thread
// that starts and stops the station, without the link lock held, and never
// on the housekeeping thread; two callers take turns.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "CBaseSrv.h"

inline namespace outsta_net {

class CDBface;

class IEC_EXPORT CDBserver : public CBaseSrv {
public:
    CDBserver();
    ~CDBserver() override;

    void OnAccept(unsigned int socket) override;
    // Host hook, empty: called on the housekeeping thread before every
    // creation of the listening socket; the port may be set here.
    virtual void On_init_Sock_process();
    // Wires the accepted connection and starts its receive thread.
    virtual void Accept_process();
    virtual void OnAllClose(int arg, int id);
    virtual void OnReceive(int arg);  // empty
    virtual void OnClose(int arg);    // empty

    bool initSock();
    bool closeSock();  // closes the listening socket; always true
    void deleteface(int index);
    void OnAllReceive(int arg, int id);
    static void OnTimer(void* server);  // housekeeping thread entry

protected:
    // Starts the housekeeping thread (which then listens); nothing when it runs.
    void Start_RemoteInterface();
    // Ends the housekeeping thread, the listening socket with its accept
    // thread and every connection with its receive thread, and waits for each.
    void Stop_RemoteInterface();

    // Receives the text of each listening failure reported (it names the port
    // and the reason), on the housekeeping thread with no lock of the server
    // held. Set it before Start_RemoteInterface.
    void SetListenReport(std::function<void(const char* text)> report) { m_ListenReport = std::move(report); }

    bool OnHousekeepingThread() const { return m_HkThreadId.load() == std::this_thread::get_id(); }

    int ServerPort() const { return m_Port.load(); }
    void SetServerPort(int port) { m_Port = port; }  // used at the next creation of the listening socket

    // Services of the connection for the link (any thread, link lock allowed).
    bool HoldsConnection() const;
    // Sends on the connection with that identifier within timeout_ms: the
    // count, 0 when there is no such connection, -1 when the send failed.
    int SendToConnection(int id, const unsigned char* octets, int length, long timeout_ms);
    // Takes the octets of the connection's last read: their count, 0 for none.
    int ReadFromConnection(int id, unsigned char* dest, int size);
    // Shuts every connection down (wakes a blocked send or read); the
    // connections stay in their slot.
    void ShutdownConnections();
    // Closes every connection and removes it from the server: how many.
    int CloseConnections();
    // Holds the connection's receive thread before its next read, or lets it go on.
    void SetReadingPaused(int id, bool paused);

private:
    std::shared_ptr<CDBface> release_slot();
    std::shared_ptr<CDBface> Connection(int id) const;
    void housekeeping();
    // Traces and reports a failed creation of the listening socket, unless it
    // failed the same way at the pass before.
    void listen_failed(int port);
    void destroy_finished();

    std::shared_ptr<CDBface> m_Face[1];               // the connection slot
    std::vector<std::shared_ptr<CDBface>> m_Released;  // out of the slot, not yet destroyed
    std::atomic<int> m_Port{2404};
    std::function<void(const char*)> m_ListenReport;
    // The housekeeping thread's own: the failure last reported, error 0 while
    // none is (before the first try, and since the last success).
    struct ListenFailure {
        int error = 0;
        int port = 0;
    } m_ListenFailure;
    std::mutex m_RemoteControl;  // one Start_RemoteInterface or Stop_RemoteInterface at a time; taken first
    iecplat::StopSignal m_HkStop;
    iecplat::Thread m_Housekeeping;
    std::atomic<std::thread::id> m_HkThreadId{};  // the running housekeeping thread's
};

}  // namespace outsta_net
