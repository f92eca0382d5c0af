#pragma once

// APCI link layer of the IEC 60870-5-104 controlling station: drives the
// thread-free APCI machine with the connection's octets, the host's requests
// and the steady clock.
//
// Threads and locks:
//  - The link thread (StartLink .. StopLink) connects, runs the time-outs,
//    writes every frame and makes every host notification: OnTxRemark,
//    OnRxRemark, OnNoteRemark and OnApplayer arrive on it, in the order things
//    happened, with no library lock held. On_init_Sock_process runs on it
//    before each connect.
//  - The receive thread of each connection (CBasechSocket) feeds the machine
//    and calls no host code.
//  - Host threads call the requests and the status members at any time, also
//    from within the notifications; each takes the station lock briefly and
//    never waits for the peer.
//  - Lock order: the start/stop lock (host threads' StartLink and StopLink),
//    then the station lock (machine, pending notifications, address). No lock
//    is held while a thread is joined, a frame written or the host called.
// Stopping: StopLink from a notification ends the station without waiting
// for the link thread (its own); the next StartLink or the destructor joins it.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CBasechSocket.h"

namespace iecctlnet {
struct LinkCore;
}  // namespace iecctlnet

inline namespace ctlsta_net {

class IEC_EXPORT CIEC104link : public CBasechSocket {
public:
    CIEC104link();
    ~CIEC104link() override;

    void OnReceive(int n) override;
    void OnClose(int result) override;
    // Host hook, empty: called by StartLink on the starting thread, before the
    // link thread runs.
    virtual void On_init_Link_process();
    // Host hook, empty: called on the link thread before every connect.
    virtual void On_init_Sock_process();
    // Link thread: the octets about to be written (LastWrite), the octets of a
    // read (LastRead), a note (NoteText). Empty here.
    virtual void OnTxRemark();
    virtual void OnRxRemark();
    virtual void OnNoteRemark();
    // Link thread: n received ASDUs wait, oldest first; fetch them with
    // LinkToApplayer during the call. Empty here (they are then dropped).
    virtual void OnApplayer(int n);

    // Within OnApplayer: moves the oldest waiting ASDU to dest (size octets):
    // its length, 0 when none waits or it does not fit (it is then skipped).
    int LinkToApplayer(unsigned char* dest, int size);

protected:
    // Outstation address (dotted IPv4) and port, used from the next connect.
    void SetServerAddress(const char* address, int port);
    // Seconds and I-frames; from the next connection. A value out of range
    // (t0, t1, t2: 1 to 255; t3: 1 to 172800; k, w: 1 to 32767) keeps the
    // one before.
    void SetLinkpara(int t0, int t1, int t2, int t3, int k, int w);
    // Starts the link thread, which connects once. False when the station
    // runs already or when called on the link thread.
    bool StartLink();
    // Closes the connection and stops the station: joins every thread unless
    // called on the link thread. Safe twice and without a start.
    void StopLink();
    // Requests, carried out at once or by the link thread; every refusal is a note.
    void RequestConnect();  // when not connected
    void RequestClose();    // stays disconnected until asked again
    void RequestStartDT();
    void RequestStopDT();
    void QueueAsdu(const unsigned char* asdu, int length);

    bool LinkConnected() const;
    bool LinkStarted() const;  // from STARTDT con to STOPDT con or the close
    bool LinkRunning() const;  // between StartLink and StopLink

    // Valid during the matching notification, on the link thread.
    std::span<const unsigned char> LastWrite() const;
    std::span<const unsigned char> LastRead() const;
    const std::string& NoteText() const;

private:
    void link_loop();
    void connect_once();
    void step();
    void finish_connection();
    void deliver_pending();
    // After a host request: wakes the link thread, or, while the station does
    // not run, makes the request's notes on the calling thread.
    void wake_or_deliver();

    std::unique_ptr<iecctlnet::LinkCore> core_;
};

}  // namespace ctlsta_net
