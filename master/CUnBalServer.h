#pragma once

// Polling server of the serial controlling station: owns the primary link
// objects (a table of 16, of which the first is built) and performs every
// exchange on the port for them on its scan thread: write the link's frame,
// read the reply once, wake the link.
//
// Threads:
// - scan thread: the port, On_SendMsg and On_RecvMsg;
// - link thread (one per built link): the state machine and OnApplayer;
// - host threads: InitPortServer, ClosePortServer, ApplayerToLink and
//   LinkToApplayer. ClosePortServer may also be called from a callback: it
//   stops and joins the other thread and returns; the calling thread ends
//   when its callback returns and is joined by the next InitPortServer or
//   ClosePortServer, or by the destructor. InitPortServer from a callback is
//   refused.
// A callback must return before the station goes on: a slow OnApplayer delays
// the next poll, a slow On_SendMsg or On_RecvMsg the exchange in progress.

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "CLink_unbalance_master.h"
#include "CSerialPort.h"
#include "platform/Event.h"
#include "platform/Export.h"
#include "platform/Thread.h"

inline namespace ctlsta_serial {

class IEC_EXPORT CUnBalServer : public CSerialPort {
public:
    static constexpr int kMaxLinks = 16;

    CUnBalServer();
    // Last resort for a station still running here: the most-derived class
    // (CCtlstaSerial) stops it in its own destructor.
    ~CUnBalServer() override;

    // Builds link 0 with the settings below, opens the port and starts the
    // scan and link threads. False (and no thread) when the port does not
    // open, when the server already runs, or when called from a callback.
    bool InitPortServer();
    // Clears the run flags; the scan thread finishes its exchange (a read in
    // progress ends at once, a frame being written goes out whole) and ends;
    // then each link thread ends, the links are deleted and the port closed.
    // Nothing is stopped when no link is built; threads that an earlier stop
    // from a callback left ending are joined.
    void ClosePortServer();

    static void scan_thread(void* param);
    void scan_proc();

    // Octets of the scan thread's last read, at most max.
    int GetInput(unsigned char* buf, int max);
    // Stages an ASDU of 1 to (249 - address size) octets on a built link;
    // false while that link still holds a staged ASDU, or for another length.
    bool ApplayerToLink(int link_index, unsigned char* asdu, int len, unsigned char flag);
    int LinkToApplayer(int link_index, unsigned char* buf, int max);

    // Link thread: a user-data reply arrived on the link.
    virtual void OnApplayer(int link_index) = 0;
    // Scan thread: each frame written, and the octets of each read that
    // followed (len 0 when the outstation stayed silent). Default: nothing.
    virtual void On_SendMsg(unsigned char* frame, int len);
    virtual void On_RecvMsg(unsigned char* buf, int len);

protected:
    // Running status of a built link; false when it is not built.
    bool link_running_status(int link_index);

    // Host settings, copied into link 0 at InitPortServer.
    int link_addr_size_ = 1;  // octets, 1 or 2
    int link_addr_ = 1;
    int retry_limit_ = 3;
    int frame_size_ = 255;  // octets, for the read total timeout

private:
    friend class CLink_unbalance_master;

    CLink_unbalance_master* built_link(int link_index) const;
    void exchange_for(CLink_unbalance_master& link);
    void stop_locked();
    void reap_retired();
    // The scan and link threads mark themselves, so that a stop or start can
    // tell a call from one of this station's callbacks.
    void enter_station_thread();
    bool on_station_thread() const;

    std::atomic<bool> scan_run_{false};
    iecplat::Event scan_event_;
    iecplat::Thread scan_thread_;
    std::array<CLink_unbalance_master*, kMaxLinks> links_{};
    unsigned char rx_buf_[CLink_unbalance_master::kBufferSize] = {};
    int rx_count_ = 0;
    // Links stopped from their own thread or the scan thread's callback: not
    // yet joined or deleted, since that thread is still in them.
    std::vector<CLink_unbalance_master*> retired_;

    // Lock order: life_mutex_, then links_mutex_, then a link's receive lock;
    // write_mutex_ is never held with another.
    // Start and stop against each other (and against a stop from a callback).
    std::mutex life_mutex_;
    // Host calls against the building and deleting of links.
    std::mutex links_mutex_;
    // The stop against a write in progress: frames go out whole.
    std::mutex write_mutex_;
};

}  // namespace ctlsta_serial
