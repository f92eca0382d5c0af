#pragma once

// The secondary link's state machine, without threads or a port: it reads,
// writes, pauses and wakes the application through SlaveLinkIo, so a test can
// drive it with scripted reads and a fake application. Internal to
// OutstaSerial.

#include <atomic>
#include <cstdint>

#include "serialcore/Ft12.h"

namespace iecserial {

// What the machine needs of its owner. Called on the link thread only.
class SlaveLinkIo {
public:
    virtual ~SlaveLinkIo() = default;
    // One port read of at most max octets; 0 when nothing came.
    virtual int read(std::uint8_t* buf, int max) = 0;
    // False once the link is stopping: nothing read is decoded any more.
    virtual bool running() = 0;
    // Sleeps ms; false when the link is stopping.
    virtual bool pause(long ms) = 0;
    // Hands a request code to the application thread (StartASpp).
    virtual void start_application(int code) = 0;
    // A frame received for this station (good or bad) with its function code
    // (255 when bad).
    virtual void received(const std::uint8_t* frame, int len, std::uint8_t fc) = 0;
    // A fixed or variable frame has been built (not the single character).
    virtual void built(std::uint8_t fc, std::uint8_t acd, std::uint8_t dfc) = 0;
    // Writes a frame on the port.
    virtual void send(const std::uint8_t* frame, int len) = 0;
    // Drops every octet the port has received and not yet read.
    virtual void discard_input() = 0;
};

// The settings and flags the machine shares with the application thread and
// the host. Atomics: the application writes ACD, the data-ready flag, the
// hold-full flag and the starting flag and clears the busy flag.
struct SlaveLinkShared {
    std::atomic<unsigned short>& address;
    std::atomic<unsigned char>& address_size;
    std::atomic<unsigned char>& busy;
    std::atomic<unsigned char>& data_ready;
    std::atomic<unsigned char>& acd;
    // 1 while the application can keep no further request it would have to
    // acknowledge: a SEND/CONFIRM is refused as busy, and every answer
    // carries DFC so that a primary that honours it stops sending first.
    std::atomic<unsigned char>& hold_full;
    // 1 while the station starts: until its start-up hook has returned, its
    // initialisation has ended and its command thread serves, a SEND/CONFIRM
    // is refused as busy, since the application could not yet decode it, and
    // every answer carries DFC, as while the hold is full.
    std::atomic<unsigned char>& starting;
};

class SlaveLink {
public:
    enum class State {
        SlaveUnreset = 1,
        ResetExec = 2,
        LinkLayerAvail = 3,
        LinkCalmingSupervisory = 4,
        EvalSendNoReply = 5,
        EvalSendConfirm = 6,
        EvalReqResponse = 7,
        WaitResponse = 8,
        SlaveBusy = 9,
        BusyCalmingSupervisory = 10,
    };

    // Function codes of the unbalanced procedure.
    enum Fc : std::uint8_t {
        kResetLink = 0,
        kAck = 0,
        kNackBusy = 1,
        kSendConfirm = 3,
        kSendNoReply = 4,
        kUserData = 8,
        kNackNoData = 9,
        kRequestStatus = 9,
        kRequestClass1 = 10,
        kRequestClass2 = 11,
        kStatusOfLink = 11,
        kNotImplemented = 15,
        kBadFrame = 255,
    };

    static constexpr long kHandoverMs = 50;
    static constexpr long kCalmingMs = 500;

    SlaveLink(SlaveLinkShared shared, SlaveLinkIo& io) : shared_(shared), io_(io) {}

    // Start of the link: unreset, nothing received or carried over.
    void reset();
    // The link thread's loop: the current state's function while the link runs.
    void State_process();
    // Runs the current state's function once.
    void step();
    State state() const { return state_; }

    void set_pauses(long handover_ms, long calming_ms) {
        handover_ms_ = handover_ms;
        calming_ms_ = calming_ms;
    }

    // Application side (inside OnApplayer, while the busy flag is set).
    // The answer to a poll; one that does not fit a frame is handled as empty.
    void store_answer(const std::uint8_t* asdu, int len, std::uint8_t acd);
    int copy_request(std::uint8_t* buf, int max) const;

    // The link-address size in force (1 or 2 octets).
    int GetSizeoflinkaddr() const { return shared_.address_size.load(); }

private:
    enum class Rx { Nothing, Bad, Good };

    // The states.
    void STA_SLAVE_UNRESET_moveto();
    void STA_RESET_EXEC_moveto();
    void STA_LINKLAYER_AVAIL_moveto();
    void STA_LINK_CALMING_SUPERVISORY_moveto();
    void STA_EVAL_SENDNOREPLY_moveto();
    void STA_EVAL_SENDCONFIRM_moveto();
    void STA_EVAL_REQRESPONSE_moveto();
    void STA_WAIT_RESPONSE_moveto();
    void STA_SLAVE_BUSY_moveto();
    void STA_BUSY_CALMING_SUPERVISORY_moveto();

    // Read and decode one frame: octets carried over from the previous read
    // come first.
    Rx receive();
    // Forgets the carried octets and empties the port's input: the start of
    // a calming pause.
    void discard_input();
    bool carried_frame_complete(int len);
    // Serves a request as the available state does.
    void serve_available(Rx rx);

    // FT1.2 codec of the secondary, over the frame functions of Ft12.h.
    unsigned char verify(unsigned char* data, int len);
    void DetectHead(unsigned char* buf, int& len);
    // Decodes the frame at the front of the receive-frame buffer (buf, len
    // octets read) into the receive fields and shows it to the host.
    Rx DecodeFrame(unsigned char* buf, int len);
    // A fixed frame for tx_fc_, or the single character when ACD and DFC
    // are 0 and force is 0.
    int make_shortframe(unsigned char* out, unsigned char force);
    // A variable frame around the transmit ASDU.
    int make_longframe(unsigned char* out);
    // The frame for tx_fc_.
    int EncodeFrame(unsigned char* out);
    // The DFC of the frame being built: a busy answer's, a full hold's or a
    // start's.
    std::uint8_t frame_dfc();
    // Control field of the frame for tx_fc_: PRM 0, ACD, DFC.
    std::uint8_t control(std::uint8_t acd, std::uint8_t dfc) const;
    unsigned short GetlinkAddr(unsigned char* p);
    int SetlinkAddr(unsigned char* p, unsigned short addr);

    // Copies the ASDU of the user-data frame (len octets) into the receive
    // ASDU; returns its length.
    int IND_decodeApplayer(unsigned char* frame, int len);
    // Builds user data (len != 0) or "no data" (len 0) into the transmit-frame
    // buffer; the answer is taken from the transmit ASDU and no longer ready.
    int REQ_encodeApplayer(unsigned char* asdu, int len);

    // Answers as the busy state does; used wherever a request meets a busy
    // application.
    void answer_busy();
    // Builds the frame for fc (with DFC as given) and sends it.
    void answer(std::uint8_t fc, std::uint8_t dfc = 0);
    void answer_with_data(std::uint8_t dfc = 0);

    // The frame count. Only SEND/CONFIRM and the requests for class 1 and
    // class 2 data count frames: any other function is answered alike,
    // whatever its FCV bit. A counted frame with FCV = 1 and the same FCB
    // repeats the last one the station took: answered with an ACK, with
    // data, or with any other answer that is no refusal (DFC with neither an
    // ACK nor data, as the primary sees it). A request refused, as busy or
    // at a full hold, was not taken, so whatever the primary sends next,
    // with the same FCB or the next, is new; after a reset nothing can be
    // repeated either. So an ACK always means that the ASDU reached the
    // application, once.
    //
    // Sends the answer just built. For a counted frame with FCV = 1 that it
    // takes, the frame's FCB is stored and the answer kept for a repetition;
    // one it refuses leaves nothing to repeat.
    void send_answer();
    // A function code that counts frames.
    static bool counted(std::uint8_t fc);
    // A SEND/CONFIRM or request for data repeating the frame last taken.
    bool repetition() const;
    // Sends again the answer kept for the frame last taken.
    void repeat_answer();

    bool busy() const { return shared_.busy.load() != 0; }
    bool hold_full() const { return shared_.hold_full.load() != 0; }
    bool starting() const { return shared_.starting.load() != 0; }

    SlaveLinkShared shared_;
    SlaveLinkIo& io_;
    long handover_ms_ = kHandoverMs;
    long calming_ms_ = kCalmingMs;

    State state_ = State::SlaveUnreset;
    // Decoded control field of the last frame for this station.
    std::uint8_t rx_bit7_ = 0;
    std::uint8_t rx_prm_ = 0;
    std::uint8_t fcb_ = 0;         // stored FCB: that of the last frame taken
    std::uint8_t repeatable_ = 0;  // 1: a frame was taken and nothing refused since
    std::uint8_t new_frame_ = 0;   // 0: repetition
    std::uint8_t fcv_ = 0;
    std::uint8_t rx_fcb_ = 0;
    std::uint8_t rx_fc_ = kBadFrame;
    std::uint8_t tx_fc_ = 0;
    std::uint8_t dfc_ = 0;
    std::uint8_t tx_dfc_ = 0;  // DFC of the last frame built
    std::uint8_t error_ = 0;
    int rx_frame_len_ = 0;  // octets of the last good frame at the front of rx_buf_

    // Receive-frame buffer: the last frame decoded stays at its front until
    // the next read; the octets behind it are kept for that read, except
    // behind a bad frame: the calming pause drops them as it begins.
    std::uint8_t rx_buf_[ft12::kBufferSize] = {};
    int rx_len_ = 0;
    int consumed_ = 0;
    // The ASDU of the last user-data frame handed to the application.
    std::uint8_t rx_asdu_[ft12::kBufferSize] = {};
    int rx_asdu_len_ = 0;
    // The application's answer.
    std::uint8_t tx_asdu_[ft12::kBufferSize] = {};
    int tx_asdu_len_ = 0;
    // The last frame built.
    std::uint8_t tx_buf_[ft12::kBufferSize] = {};
    int tx_len_ = 0;
    // The answer to the frame last taken; sent again unchanged to its
    // repetition, whatever was answered meanwhile to frames without FCV.
    std::uint8_t kept_[ft12::kBufferSize] = {};
    int kept_len_ = 0;
};

}  // namespace iecserial
