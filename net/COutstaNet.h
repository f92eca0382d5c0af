#pragma once

// The network outstation (IEC 60870-5-104 over TCP, one controlling station
// at a time). A host derives from it, overrides the hooks and callbacks it
// needs, creates one object, starts it with slave_start and stops it with
// slave_close; the destructor stops what is still running.
//
// The class line: CBaseSrv <- CDBserver <- CIEC104link <- CIEC104ASDU <-
// CDataASDU <- COutstaHost (the members shared with COutstaSerial) <-
// COutstaNet.
//
// Life: the station listens only while it is started. slave_start starts the
// application (link reset, On_init_Link_process, tables to their defaults,
// files, On_init_ASDU_process, end of initialisation, threads), then the TCP
// server and the link timer; slave_close stops them and then the
// application. A slave_start on a started station stops the application and
// starts it again; the server and the link timer keep running. A watchdog
// restart stops the application and starts it again 3 s later, with the
// hooks called once more on the watchdog thread; the server and the link
// timer keep running. Either way the stop closes the connection and, with
// it, the listening socket: the housekeeping thread opens a new one within a
// second (calling On_init_Sock_process), and a controlling station that
// connects in between is refused and tries again. A connection taken during
// the pause or the start is served by the link and kept (see the README).
// Every start resets the link and empties its send table: I-frames the
// closed connection left unacknowledged are not sent again.
//
// Threads of the callbacks:
//  - On_init_Sock_process: the server's housekeeping thread, right before
//    every creation of the listening socket (the host may set the port here);
//  - On_init_Link_process, On_init_ASDU_process: the thread that calls
//    slave_start (the watchdog thread at a restart), without the link lock
//    or any lock of the station's data, so the link serves its connection
//    meanwhile. A hook may wait for another host thread that calls
//    Connected, LinkT1, GetLinkerTxRemark or the value, quality, deadband
//    and protection-event members; never for one that calls slave_start or
//    slave_close, which waits for the start under way to end;
//  - On_RecvMsg: the connection's receive thread; On_SendMsg: the link timer
//    thread or the receive thread; On_ErrorMsg: whichever link thread made
//    the note (timer, receive, accept; the housekeeping thread when the
//    listening socket cannot be created, once per reason: "cannot listen on
//    port 2404: Address already in use") or the host thread that closes the
//    link. These three run with the link lock held;
//  - OnAsduUpRemark, OnAsduDnRemark, OnMessageRemark: the link timer thread,
//    with the link lock held;
//  - the select and operate callbacks: the command thread, with no lock of
//    the station held.
// Any of them may call slave_start or slave_close: the call returns at once
// and is carried out on a thread of the station's own once the callback has
// returned (see slave_close).
// Settings belong to the hooks; the value, quality, deadband and
// protection-event members may be called from any host thread at any time
// (see COutstaHost.h).
//
// Commands: an accepted select authorises any execute of its command type
// within the select time (20 s), whatever the point or state, and a multiple
// set-point (type 136) is carried out even when sent as a select; an operate
// callback checks its own interlocks again.

#include "COutstaHost.h"
#include "platform/Export.h"

inline namespace outsta_net {

class IEC_EXPORT COutstaNet : public COutstaHost {
public:
    COutstaNet();
    // Stops what the host left running, as slave_close does. By then the
    // host's own part of the object is gone: a host whose callbacks use its
    // members calls slave_close in its own destructor.
    ~COutstaNet() override;

    // Link settings: t0 to t3 in seconds (t0 is kept, not used), the send
    // window k (1 to 16) and the acknowledgement count w (at least 1). They
    // survive slave_start. Defaults 30, 15, 10, 20, 12, 8.
    void Init_Linkpara(int t0, int t1, int t2, int t3, int k, int w);
    // The listening port (default 2404), used from the next creation of the
    // listening socket: set it in On_init_Sock_process.
    void Init_SockServerport(unsigned short port);

    // Starts the station and then the server and link timer; always goes
    // through. A started station is stopped first. Call slave_start and
    // slave_close from one host thread at a time.
    void slave_start();
    // Stops the server, the link timer, the command, timer and watchdog
    // threads and closes the link; once it returns no thread of the station
    // runs but the calling one.
    //
    // Called from any hook or callback of the station (on any thread,
    // including the host's own inside slave_start), slave_close and
    // slave_start only hand the call over and return: the station's
    // hand-over thread carries it out once the callback has returned (the
    // later call decides when several come before it begins). A later
    // slave_start or slave_close from a host thread comes after it; one
    // handed over while a host's call is under way comes after that call.
    // The destructor drops one that has not begun.
    void slave_close();

    // Hooks and callbacks, empty here.
    void On_init_Sock_process() override;
    void On_init_Link_process() override;
    void On_RecvMsg(unsigned char* octets, int length) override;
    void On_SendMsg(unsigned char* octets, int length) override;
    void On_ErrorMsg(char* text) override;

private:
    void start_now();
    void close_now();
};

}  // namespace outsta_net
