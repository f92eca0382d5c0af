#pragma once

// Secondary link layer of the serial outstation: the secondary station of the
// unbalanced FT1.2 procedure, on top of the serial port and below the
// application layer (CDataASDU), which implements OnApplayer.
//
// Threads:
// - Link thread (started by InitLink): every read, decode, state change and
//   write. On_RecvMsg, On_SendMsg, OnLinkDnRemark and OnLinkUpRemark are
//   called on it.
// - Application thread (started by InitLink): OnApplayer(code) is called on it,
//   one request at a time; it is woken again only after OnApplayer has
//   cleared m_Busyflag.
// - The starting thread (the host's in slave_start, the watchdog's in a
//   restart): InitLink, On_init_Serial_process, On_init_Link_process,
//   readlinkconfig, CloseLink. InitLink and CloseLink are never called from
//   the two link threads.
// - ApplayerToLink and LinkToApplayer belong to the application thread, inside
//   OnApplayer. m_Busyflag, m_DataReadyflag, m_ACD and m_HoldFullflag are
//   the hand-over between the two link threads, m_Startingflag between the
//   starting thread and the link thread; they are atomics so either
//   side may read them at any time. m_LinkAddr and m_LinkAddrSize are set in
//   On_init_Link_process; the link thread reads them for each frame.
// - The frame copies and remark texts belong to the link thread; read them
//   in the callbacks.

#include <atomic>
#include <memory>

#include "CSerialPort.h"
#include "platform/Export.h"

inline namespace outsta_serial {

class IEC_EXPORT CLink_unbalance_slave : public CSerialPort {
public:
    // Request codes handed to OnApplayer.
    static constexpr int kReqSendNoReply = 5;  // user data, SEND/NO REPLY
    static constexpr int kReqSendConfirm = 6;  // user data, SEND/CONFIRM
    static constexpr int kReqClass1 = 101;     // request of class 1 data
    static constexpr int kReqClass2 = 102;     // request of class 2 data
    static constexpr int kReqResetLink = 200;  // reset of the remote link

    CLink_unbalance_slave();
    // Stop the station (CloseLink) before destroying it; the destructor only
    // makes sure no thread outlives the object.
    ~CLink_unbalance_slave() override;
    CLink_unbalance_slave(const CLink_unbalance_slave&) = delete;
    CLink_unbalance_slave& operator=(const CLink_unbalance_slave&) = delete;

    // Link thread: hands a request code to the application thread. While the
    // application is busy the code replaces the stored one and wakes nothing.
    void StartASpp(int code);
    // Application thread, inside OnApplayer: the answer to a poll (len octets,
    // 0 for none) and the access-demand bit sent in every following frame. An
    // answer longer than one frame carries (249 minus the link-address size)
    // is handled as an empty one. The third argument is not used.
    void ApplayerToLink(unsigned char* asdu, int len, int, unsigned char acd);
    // Application thread, inside OnApplayer: copies the last received ASDU,
    // at most max octets, into buf; returns the octets copied. The ASDU is
    // kept, so a second call returns the same octets. The third argument is
    // not used.
    int LinkToApplayer(unsigned char* buf, int max, int*);
    // UnbalinkConfig.txt of the station folder: link-address size (1 or 2),
    // then link address. Values outside the format keep the previous ones.
    void readlinkconfig();

    // Link thread: the copies of the last frame received and sent, and the
    // remarks formatted for them (UTF-8).
    void printLinkDnMsg(unsigned char* frame, int len);
    void printLinkUpMsg(unsigned char* frame, int len);
    void printLinkDnRemark(unsigned char fc);
    void printLinkUpRemark(unsigned char fc, unsigned char acd, unsigned char dfc);

    // Host hook on the starting thread, inside InitLink after the defaults and
    // UnbalinkConfig.txt: set m_LinkAddrSize and m_LinkAddr here.
    virtual void On_init_Link_process();
    // Link thread, after each frame received for this station (good or bad):
    // the default calls On_RecvMsg with the received-frame copy.
    virtual void OnLinkDnRemark();
    // Link thread, before each frame is written: the default calls On_SendMsg
    // with the sent-frame copy.
    virtual void OnLinkUpRemark();
    // Link thread: raw frames received for this station and sent; empty here.
    virtual void On_RecvMsg(unsigned char* frame, int len);
    virtual void On_SendMsg(unsigned char* frame, int len);

protected:
    // Application thread: one request (kReq* codes). For user data it fetches
    // the ASDU with LinkToApplayer; for polls it answers with exactly one
    // ApplayerToLink; its last steps, whatever the code, are m_HoldFullflag
    // (when it keeps requests) and then m_Busyflag = 0.
    virtual void OnApplayer(int code) = 0;

    // Configures and opens the port (InitComm), sets the link defaults, reads
    // UnbalinkConfig.txt, calls On_init_Link_process and starts both threads
    // in the unreset state. False when the port does not open (no thread runs).
    bool InitLink();
    // Stops both threads (a read in progress ends at once, pauses are cut
    // short, OnApplayer in progress finishes), joins them, then closes the
    // port. True. Safe to call when the link is not running.
    bool CloseLink();

    // True on the link thread or the application thread: a stop called from
    // there cannot wait for them.
    bool IsLinkThread() const;

    // The link-address size in force (1 or 2 octets).
    int GetSizeoflinkaddr() const { return m_LinkAddrSize.load(); }

    // Test seam: the pause after handing a request to the application (50 ms)
    // and the calming pause after a bad frame (500 ms), in ms. A calming pause
    // begins by dropping whatever the port has received; what arrives during
    // it is read after it.
    void SetLinkPauses(long handover_ms, long calming_ms);

    // Link settings: address size in octets (1 or 2, default 1) and address
    // (default 1); broadcast is all ones of the size. Nothing sent to the
    // broadcast address is answered: only user data without reply is taken
    // from it.
    std::atomic<unsigned short> m_LinkAddr{1};
    std::atomic<unsigned char> m_LinkAddrSize{1};

    // Hand-over between the link thread and the application thread.
    std::atomic<unsigned char> m_Busyflag{0};       // 1 from StartASpp until OnApplayer ends
    std::atomic<unsigned char> m_DataReadyflag{0};  // 1 while an answer waits to be sent
    std::atomic<unsigned char> m_ACD{0};            // access demand, from ApplayerToLink
    // 1 while the application can keep no further request it would have to
    // acknowledge; set by OnApplayer before it clears m_Busyflag. The link
    // then refuses SEND/CONFIRM as busy (NACK, DFC = 1) instead of
    // acknowledging what would be lost, and sets DFC in every answer.
    std::atomic<unsigned char> m_HoldFullflag{0};
    // 1 while the station starts: set by the application before InitLink and
    // cleared once its start has ended (its hook returned, its
    // initialisation ended, its command thread serving). Meanwhile the link
    // refuses SEND/CONFIRM as busy (NACK, DFC = 1) before handing it over,
    // so nothing it acknowledges meets an application not yet set up.
    std::atomic<unsigned char> m_Startingflag{0};
    std::atomic<int> m_ReqCode{0};                  // code for the next OnApplayer call

    // Copies of the last frames and their remarks (link thread).
    unsigned char m_LinkUpMsg[256] = {};
    unsigned char m_LinkDnMsg[256] = {};
    int m_LinkUpMsgLen = 0;
    int m_LinkDnMsgLen = 0;
    char m_LinkUpRemark[128] = {};
    char m_LinkDnRemark[128] = {};

private:
    class Impl;
    std::unique_ptr<Impl> m_link;

    static void link_thread(void* self);
    static void ASpp_thread(void* self);
    // Link thread: one port read into buf (cleared first); the octets read.
    int RxOneFrame(unsigned char* buf, int max);
    // Link thread: shows the frame to the host, then writes it.
    int TxOneFrame(unsigned char* frame, int len);
};

}  // namespace outsta_serial
