#pragma once

// Network controlling station (IEC 60870-5-104 over TCP): connects to one
// outstation, starts and stops data transfer on request, sends the ASDUs the
// host hands over as I-frames and delivers the received ones. A host derives
// from it, makes its settings, calls master_start and stops with master_close
// before deleting the object, or in its own destructor: the callbacks are
// the host's members, and a station still running while the host's part of
// the object is destroyed would call them on the link thread meanwhile.
//
// Nothing starts unless asked: master_start connects once; a lost connection
// stays lost until Send_ASDU_Ucommand(0); data transfer starts only with
// Send_ASDU_Ucommand(3).
//
// Threads:
// - The four callbacks arrive on the station's link thread, one at a time, in
//   the order things happened, with no library lock held. A callback may call
//   every member except master_start, also master_close: the station then
//   stops without waiting for the callback's own thread, which ends once the
//   callback returns (the next master_start or the destructor joins it).
// - Settings, master_start and master_close: host threads (master_close also
//   from a callback). Send_ASDU_Msg, Send_ASDU_Ucommand and the status
//   members: any thread; they never wait for the outstation.
// - After master_close returns on a host thread no callback runs any more.
//
// Notes (On_ErrorMsg, UTF-8 texts of this library): connects and failed
// connects, every close with its reason, STARTDT and STOPDT, time-outs,
// protocol faults of the outstation, and every refused request (an ASDU
// handed over while data transfer is not started or while the send queue is
// full, a U-command that does not fit the state). While the station is not
// started, such a note comes on the calling thread.

#include "CIEC104ASDU.h"

inline namespace ctlsta_net {

class IEC_EXPORT CCtlstaNet : public CIEC104ASDU {
public:
    CCtlstaNet();
    // Stops a station left running; by then the host's part of the object is
    // gone, so a host calls master_close first (see above).
    ~CCtlstaNet() override;

    // Outstation address (dotted IPv4, copied) and TCP port (2404 by
    // default), used from the next connect.
    void Init_SockServerIP(const char* address, int port);
    // Seconds: t0 bounds a connect, t1 the confirmation of a sent I-frame or
    // U act, t2 an owed acknowledgement, t3 an idle connection before TESTFR
    // act; k unacknowledged I-frames at most, an S-frame after w received.
    // Defaults 30, 15, 10, 20, 12, 8. A value out of range (t0, t1, t2: 1 to
    // 255; t3: 1 to 172800; k, w: 1 to 32767) keeps the one before. From the
    // next connection.
    void Init_Linkpara(int t0, int t1, int t2, int t3, int k, int w);

    // Starts the station, which connects once (within t0). The result is told
    // by a note and GetSockConnectStatus. Nothing while it runs already.
    void master_start();
    // Closes the connection and stops the station (see Threads). ASDUs that
    // were not sent are dropped with one note. Safe twice and without a start.
    void master_close();

    // Copies one ASDU (1 to 249 octets) and sends it as one I-frame as soon
    // as the window of k allows; up to 128 wait in order. Refused with a note
    // while data transfer is not started or the queue is full.
    void Send_ASDU_Msg(unsigned char* asdu, int len);
    // 0: connect when not connected; 1: close the connection (it stays closed
    // until asked again); 2: STOPDT act; 3: STARTDT act.
    void Send_ASDU_Ucommand(int code);

    // True while the TCP connection is up.
    bool GetSockConnectStatus();
    // True from STARTDT con to STOPDT con or the end of the connection.
    bool GetUstartStatus();

    // The callbacks (empty here): each received ASDU once, complete and in
    // order; the octets of each write (before it) and each read; each note.
    void On_Recv_ASDU_Msg(unsigned char* asdu, int len) override;
    void On_SendMsg(unsigned char* octets, int len) override;
    void On_RecvMsg(unsigned char* octets, int len) override;
    void On_ErrorMsg(char* text) override;
};

}  // namespace ctlsta_net
