#pragma once

// Primary link layer of the unbalanced IEC 60870-5-101 procedure: one object
// per polled outstation. It requests the link status, resets the remote link,
// polls class 1 and class 2 data, sends the ASDU the host staged and passes
// each received ASDU up. It does no port input or output itself: each frame
// is written and its reply read by the scan thread of its owner CUnBalServer.
//
// Threads: the link thread (started by InitLink, joined by CloseLink) runs the
// state machine and calls OnApplyer and the remark virtuals. The owner's scan
// thread signals the link's events. ApplayerToLink may be called from any one
// host thread at a time while the staged flag is clear (the owner serialises
// its callers). Console lines ("error status!", "slave no response!", ...) go
// to standard output without a line end.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Event.h"
#include "platform/Export.h"
#include "platform/Thread.h"

namespace iecmaster {
class PrimaryMachine;
}

inline namespace ctlsta_serial {

class CUnBalServer;

class IEC_EXPORT CLink_unbalance_master {
public:
    static constexpr int kBufferSize = 256;  // octets of every frame and ASDU buffer

    CLink_unbalance_master();
    virtual ~CLink_unbalance_master();
    CLink_unbalance_master(const CLink_unbalance_master&) = delete;
    CLink_unbalance_master& operator=(const CLink_unbalance_master&) = delete;

    // Start: reads UnbalinkConfig.txt from sta<index> below the current
    // directory (never created) over the owner's address settings, then starts
    // the link thread in its first state. Always true.
    bool InitLink();
    // Stop: the link thread leaves at its next wake-up without decoding or
    // calling the host any more; returns once it has ended. The owner's scan
    // thread must have ended first.
    bool CloseLink();

    // Stages one ASDU (len octets, at most kBufferSize) for sending; flag 1 =
    // SEND/NO REPLY to the broadcast address, 2 = SEND/CONFIRM. Only while the
    // staged flag is clear; it stays set until the frame has been built.
    void ApplayerToLink(unsigned char* asdu, int len, unsigned char flag);
    // Copies at most max octets of the last received ASDU; returns the count.
    int LinkToApplayer(unsigned char* buf, int max);
    // Link thread: moves the staged ASDU into the send ASDU.
    void GetInputData();

    void readlinkconfig();
    void printLinkDnMsg(unsigned char* frame, int len);
    void printLinkUpMsg(unsigned char* frame, int len);
    void printLinkDnRemark(unsigned char fc);
    void printLinkUpRemark(unsigned char fc, unsigned char acd, unsigned char dfc);

    // Both do nothing: the owner's On_SendMsg and On_RecvMsg show the frames.
    // OnLinkDnRemark follows the remark of each good reply (link thread);
    // nothing calls OnLinkUpRemark.
    virtual void OnLinkDnRemark();
    virtual void OnLinkUpRemark();
    // Link thread, after a user-data reply: calls the owner's OnApplayer.
    virtual void OnApplyer(int link_index);

private:
    friend class CUnBalServer;

    void STAM_LINKRESET_moveto();
    void STAM_WAITFORREQ_moveto();
    void STAM_EXREQLINK_moveto();
    void STAM_EXRESETLINK_moveto();
    void STAM_SLAVELINKAVAIL_moveto();
    void STAM_EXREQRES_moveto();
    void STAM_SENDCON_moveto();
    void State_process();
    static void link_thread(void* param);
    int TxOneFrame(unsigned char* frame, int len);
    int RxOneFrame(unsigned char* buf, int max);
    int DecodeFrameServ(unsigned char* frame, int len);

    // FT1.2 codec of the primary station.
    unsigned char verify(unsigned char* data, int len);
    void DetectHead(unsigned char* buf, int& len);
    void DecodeFrame(unsigned char* buf, int len);
    int make_shortframe(unsigned char* out, unsigned char force);
    int make_longframe(unsigned char* out, unsigned char* asdu, int len);
    int EncodeFrame(unsigned char* out);
    int EncodeFrameServ(unsigned char* out, unsigned char* asdu, int len);
    unsigned short GetlinkAddr(unsigned char* p);
    int SetlinkAddr(unsigned char* p, unsigned short addr);
    int GetSizeoflinkaddr();

    void fetch_staged();
    void exchange();
    bool running() const { return running_.load(); }

    int index_ = 0;
    std::atomic<bool> running_status_{false};
    std::string base_dir_;
    unsigned char send_no_reply_ = 2;
    int send_len_ = 0;
    unsigned char send_asdu_[kBufferSize] = {};
    int retry_limit_ = 3;
    iecplat::Event sent_event_;
    iecplat::Event reply_event_;
    std::atomic<unsigned char> tx_request_{0};
    CUnBalServer* owner_ = nullptr;
    unsigned char sent_copy_[kBufferSize] = {};
    unsigned char recv_copy_[kBufferSize] = {};
    int sent_copy_len_ = 0;
    int recv_copy_len_ = 0;
    char up_remark_[128] = {};
    char dn_remark_[128] = {};
    std::atomic<unsigned char> staged_flag_{0};
    unsigned short link_addr_ = 1;
    unsigned char addr_size_ = 1;
    iecplat::Thread thread_;
    unsigned char staged_asdu_[kBufferSize] = {};
    int staged_len_ = 0;
    unsigned char staged_no_reply_ = 2;
    // The received ASDU is written by the link thread and copied out by
    // LinkToApplayer on any thread. Taken after the owner's links mutex.
    std::mutex rx_asdu_mutex_;
    unsigned char rx_asdu_[kBufferSize] = {};
    int rx_asdu_len_ = 0;
    unsigned char rx_frame_[kBufferSize] = {};
    unsigned char tx_frame_[kBufferSize] = {};
    int rx_count_ = 0;
    int tx_len_ = 0;
    std::atomic<bool> running_{false};
    std::unique_ptr<iecmaster::PrimaryMachine> machine_;
};

}  // namespace ctlsta_serial
