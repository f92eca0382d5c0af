#pragma once

// APCI link layer of the IEC 60870-5-104 outstation: I-, S- and U-frames,
// the windows k and w, the time-outs t1, t2 and t3, the send table and the
// receive queue between the connection and the application.
//
// Threads and locks:
//  - The link timer thread (Start_LinkTimer .. Stop_LinkTimer) runs the
//    one-second checks and, every 300 ms, calls OnApplayer with the number of
//    ASDUs waiting, then sends what the application queued. It sleeps
//    through the 100 ms ticks that have no step or check due (the checks have
//    nothing to do without a connection), so an idle link wakes only for them.
//  - The link's write thread (started and stopped with the timer thread)
//    performs every write on the connection, in the order the frames were
//    made, bounded by t1; a failed write closes the link. No other thread
//    waits on the peer, so a peer that stops reading holds up neither the
//    host's calls nor the t1 and t3 checks. OnTxRemark reports a write when it
//    is made; the write thread calls no host code. Frames made while it is
//    stopped wait for its next start, unless a close drops them first.
//  - The connection's receive thread decodes what arrives (OnReceive) and
//    reports the peer's close (OnClose); the accept thread runs Accept_process.
//  - The link lock (LinkMutex, recursive) guards all link state and is never
//    held across a write on the connection. It is held around OnApplayer,
//    every decode and every timer check, so OnApplayer, OnTxRemark,
//    OnRxRemark and OnNoteRemark arrive with it held: on the timer thread,
//    the receive thread, the accept thread, the housekeeping thread (a
//    listening failure) or the host thread that closes the link. A stop or
//    start of the station asked for in them is handed over to a thread of
//    the station's own (IsLinkThread tells the station where it is asked).
//  - Lock order: the write lock (held by the write thread across one write,
//    and by Accept_process, so no frame of a closed connection reaches the
//    next one), then the link lock, then the write queue's lock, then the
//    server lock.
//  - Any thread may call InitLink, CloseLink, ApplayerToLink, LinkToApplayer,
//    PeekLinkToApplayer, InAvailable, ApplayerControltoLink and the remark
//    copies; each takes the link lock. Start_LinkTimer and Stop_LinkTimer
//    must be called without it, and not on the link's own threads; two
//    callers take turns.
// Stopping: CloseLink shuts the connection down (a write in progress fails at
// once) and drops the frames not yet written; then Stop_LinkTimer and
// Stop_RemoteInterface end the threads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "CDBserver.h"

namespace iecnet {
struct LinkState;
}

inline namespace outsta_net {

class IEC_EXPORT CIEC104link : public CDBserver {
public:
    CIEC104link();
    ~CIEC104link() override;

    void Accept_process() override;
    void OnReceive(int arg) override;
    void OnClose(int arg) override;  // the controlling station closed the connection
    // Host hook, empty: called by InitLink after the link is reset.
    virtual void On_init_Link_process();
    // Report the last write, the last read and the last note (read them with
    // the matching remark copy). Empty here.
    virtual void OnTxRemark();
    virtual void OnRxRemark();
    virtual void OnNoteRemark();
    // The application step, every 300 ms on the timer thread: n ASDUs wait in
    // the receive queue. Empty here; the application layer supplies it.
    virtual void OnApplayer(int n);
    // Every close of the link, from either side, calls it with the link lock
    // held, once the requests of the closed connection that the application
    // had not taken are gone: the application drops what it still owes that
    // connection. Empty here.
    virtual void LinkClosed();

    // At every start: empties the send table and the receive queue; while no
    // connection is held also resets V(S), V(R), data transfer and the
    // connected state; then On_init_Link_process, without the link lock.
    // Always true.
    bool InitLink();
    // Close from this side: connection and listening socket closed, V(S) and
    // V(R) 0, data transfer stopped, the received ASDUs not yet taken
    // dropped, then LinkClosed. Always true.
    bool CloseLink();
    // Queues one ASDU (1 to 249 octets) for sending. False, nothing queued,
    // when the length is out of range or k ASDUs are already queued.
    bool ApplayerToLink(unsigned char* asdu, int length);
    // True when the send table is full (k ASDUs).
    bool InAvailable();
    // Moves the oldest received ASDU to dest, which holds size octets: its
    // length, or 0 when none waits or it does not fit (it then stays queued).
    // Taking it acknowledges its I-frame to the controlling station.
    int LinkToApplayer(unsigned char* dest, int size);
    // The same copy of the oldest received ASDU, which stays queued.
    int PeekLinkToApplayer(unsigned char* dest, int size);
    // Code 1: close the link from this side. Always true.
    bool ApplayerControltoLink(unsigned char code);
    int GetSizeofInput_buffer(int* size, int* count);   // 249 octets, k ASDUs; returns 0
    int GetSizeofOutput_buffer(int* size, int* count);  // 249 octets, k ASDUs; returns 0
    // Copies of the last write, the last read and the note (zero-terminated,
    // UTF-8), at most size octets; the number of octets (the note's length).
    int GetLinkerTxRemark(char* dest, int size);
    int GetLinkerRxRemark(char* dest, int size);
    int GetLinkerNoteRemark(char* dest, int size);

protected:
    // The link timer thread; called by the station's start and stop.
    void Start_LinkTimer();
    void Stop_LinkTimer();

    // Link settings: times in seconds (t0 is kept, not used), windows in
    // I-frames. k is kept between 1 and 16 and w at least 1.
    void SetLinkpara(int t0, int t1, int t2, int t3, int k, int w);
    int LinkT0() const;
    int LinkT1() const;
    int LinkT2() const;
    int LinkT3() const;
    int LinkK() const;
    int LinkW() const;
    // For tests: the timer tick in ms (100 by default; the one-second checks
    // come every 10 ticks, the application step every 3).
    void SetLinkTickMs(int ms);
    // For tests: sets the timer's tick count as it stands, as an unbounded
    // count would after a long uptime; the counting goes on from there.
    void SetLinkTickCount(int ticks);

    bool DataTransferStarted() const;  // after STARTDT act
    bool Connected() const;

    // True on the link timer thread, on the housekeeping thread, and on
    // another thread while it runs a remark member (OnTxRemark, OnRxRemark,
    // OnNoteRemark) and the host callback in it: threads that a stop of the
    // station waits for, mostly with the link lock held, so a stop or start
    // asked for there cannot be carried out on the spot.
    bool IsLinkThread() const;

    std::recursive_mutex& LinkMutex() const { return m_LinkLock; }
    // Shared by the application layer's configuration readers.
    std::recursive_mutex& FolderMutex() { return m_ConfigLock; }
    int StationNo() const { return m_StaNo; }
    const std::string& BaseDir() const { return m_BaseDir; }
    std::string StationFolder();  // <base directory>/staNN, created when missing

private:
    friend struct iecnet::LinkState;

    static void Ontimer_thread(void* link);
    void OnTimer();
    void SendProcess();
    void TimerIncrease();
    void scan_closeTimeout();
    void scan_timer_Sformat();
    void scan_timer_U_test();
    int RxOneBigFrame(unsigned char* dest, int size);
    // Reports the write (OnTxRemark) and hands it to the write thread: its
    // length, 0 when the link closed meanwhile, -1 when the write could not be
    // queued (the link is then closed).
    int TxOneBigFrame(unsigned char* octets, int length);
    void DecodeOneBigFrame(unsigned char* buffer, int* fill);
    void IND_decodeApplayer(unsigned char* apdu, int length);
    // Appends one I-frame to the transmit buffer and advances V(S): the ASDU
    // length plus 6, or 0 (nothing appended) when it does not fit.
    int REQ_encodeApplayer(unsigned char* asdu, int length);
    void Send_I_frame();
    void Recv_I_frame(unsigned char* apdu, bool* sequence_error);
    void Recv_S_format(unsigned char* apdu);
    void Recv_Utestcon_frame();
    void Recv_Utest_frame();
    void Recv_Ustart_frame();
    void Recv_Ustop_frame();
    void Send_U_Startcon();
    void Send_S_frame();
    void Send_Utest_frame();
    void Send_Utestcon_frame();
    void Send_Ustopcon_frame();
    void Note(const char* text);
    // Kept from the link's interface; nothing calls them.
    void DecodeFrame(unsigned char* frame, int length);  // does nothing
    int EncodeFrame(unsigned char* frame);               // 1

    void WriteThread();
    // Holds the connection's reads while too many writes wait; with the link
    // lock held.
    void UpdateReadingPause();
    // Drops the writes not yet made; with the link lock held.
    void DropWrites();

    mutable std::recursive_mutex m_LinkLock;
    int m_StaNo = 0;
    std::string m_BaseDir;
    std::recursive_mutex m_ConfigLock;
    std::unique_ptr<iecnet::LinkState> m_st;
};

}  // namespace outsta_net
