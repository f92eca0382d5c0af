#pragma once

// Connection classes of the TCP server (internal to the library): one object
// per accepted socket, owning the socket and its receive thread.
//
// The receive thread reads, reports each read through OnReceive and the end
// of the connection through OnClose. Close() may come from any thread: it
// shuts the socket down, which wakes the receive thread and a blocked send;
// the handle itself is closed only when the object is destroyed, after its
// receive thread has returned, so it is never reused under a waiting thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Event.h"
#include "platform/Thread.h"

inline namespace outsta_net {

class CDBserver;

class CBaseSock {
public:
    static constexpr int kReadSize = 1024;

    CBaseSock();
    virtual void OnReceive(int arg);  // empty
    virtual void OnClose(int arg);    // empty
    virtual ~CBaseSock();
    CBaseSock(const CBaseSock&) = delete;
    CBaseSock& operator=(const CBaseSock&) = delete;

    void Attach(int socket) { m_Sock = socket; }
    bool Start();  // the receive thread
    // Copies the octets of the last read and takes them: their count, or -1
    // (nothing copied) when they do not fit size.
    int Read(unsigned char* dest, int size);
    // One send, bounded in time: the count, or -1.
    int Send(const unsigned char* octets, int length, long timeout_ms);
    void Close();
    bool IsClosed() const { return m_Closed.load(); }
    // The receive thread has returned, or was never started on a connection
    // closed before it could be served.
    bool Finished() const { return m_Finished.load() || (m_Closed.load() && !m_Started.load()); }
    // Holds the receive thread before its next read, or lets it read again.
    void SetPaused(bool paused);

    static void RecvThread(void* sock);
    void RecvLoop();

    // Closes and waits for the receive thread (never call it on that thread).
    // Every derived destructor calls it first, so the thread never calls into
    // a part already destroyed.
    void StopAndJoin();

private:
    bool wait_until_readable_turn();

    iecplat::Thread m_Thread;
    int m_Sock = -1;
    std::uint8_t m_Buf[kReadSize] = {};
    int m_Count = 0;
    std::atomic<bool> m_Closed{false};
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_Finished{false};
    std::mutex m_GateLock;
    std::condition_variable m_Gate;
    bool m_Paused = false;
    iecplat::StopSignal m_Wake;  // ends the pause after an empty read early
};

class CServSock : public CBaseSock {
public:
    void OnClose(int arg) override;  // closes the socket
    ~CServSock() override;
};

class CDBface : public CServSock {
public:
    CDBface() = default;
    ~CDBface() override;
    void OnReceive(int arg) override;
    void OnClose(int arg) override;

    void SetOwner(CDBserver* owner, int id) {
        m_pOwner = owner;
        m_Id = id;
    }
    int Id() const { return m_Id; }
    void SetActive() { m_Active = true; }
    void ClearActive() { m_Active = false; }
    bool IsActive() const { return m_Active.load(); }

private:
    CDBserver* m_pOwner = nullptr;
    int m_Id = 0;
    std::atomic<bool> m_Active{false};
};

}  // namespace outsta_net
