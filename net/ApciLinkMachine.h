#pragma once

// The outstation's APCI link procedure without threads, sockets or clocks:
// sequence numbers, the windows k and w, the time-outs t1, t2 and t3 as
// deadlines, the U-frame answers, the send table and the receive queue.
// Received octets and the time go in; writes, notes and close requests come
// out through ApciEvents, in the order they happen; received ASDUs wait in the
// receive queue until the application takes them.
//
// Every frame is acted on as it arrives (S-frames, U-frames and the N(R) of
// I-frames), whatever waits in the receive queue. What the link acknowledges
// (the N(R) it sends, the w count) is the I-frames the application has
// taken, so a controlling station that keeps its own window k waits for the
// answers rather than overrunning the application; but no I-frame waits
// longer than t2 for its acknowledgement: once the oldest one not
// acknowledged has, every I-frame received is acknowledged, taken or not, so
// a window wider than the application takes in t2 never runs into the
// controlling station's t1. The N(R) sent never goes back.
//
// The owner serialises every call (the link lock of CIEC104link) and may call
// back into the machine from an event (a close from inside a write report is
// honoured: the rest of that read is dropped). Internal to OutstaNet.

#include <cstdint>
#include <span>
#include <vector>

#include "net/Apci.h"
#include "platform/Pages.h"

namespace iecnet {

// Milliseconds on a steady clock the owner keeps; only differences count.
using Millis = std::int64_t;

class ApciEvents {
public:
    virtual ~ApciEvents() = default;
    // One write on the connection: the APDUs of one sending pass, or one S- or
    // U-frame. The octets stay in the machine's transmit buffer until the next write.
    virtual void write(const std::uint8_t* octets, int length) = 0;
    // A note for the host (UTF-8, zero-terminated).
    virtual void note(const char* text) = 0;
    // A time-out closes the link from this side: the owner closes the
    // connection and calls close().
    virtual void close_link() = 0;
};

class ApciLinkMachine {
public:
    static constexpr int kTableSize = 32;  // send table
    // I-frames waiting for the application: the largest window k that 15-bit
    // sequence numbers allow, so no controlling station that keeps its window
    // reaches it. One sent beyond it closes the connection.
    static constexpr int kReceiveQueueSize = 32767;
    // I-frames received and not yet acknowledged, taken by the application
    // or not: the same bound, the largest distance from the N(R) last sent
    // to V(R) that 15-bit sequence numbers tell apart. One received beyond
    // it closes the connection.
    static constexpr int kMaxUnacknowledged = 32767;
    static constexpr int kEntrySize = 252;  // octets of one entry's ASDU
    static constexpr int kBufferSize = 4096;
    static constexpr int kMaxK = 16;  // k full-size I-frames fit one write of the transmit buffer
    static constexpr int kLinkAsduSize = kMaxAsduInFrame;  // 249, the largest ASDU handed over
    static constexpr int kReadSizeMax = 1024;              // one read of the connection
    // decode() leaves at most one incomplete APDU in the assembly buffer (the
    // length octet reaches 257 octets), so a whole read always fits there
    // and the reads never wait for room.
    static_assert(kReadSizeMax + 0xFF + 1 <= kBufferSize);

    explicit ApciLinkMachine(ApciEvents& events) : ev_(events) {}
    ApciLinkMachine(const ApciLinkMachine&) = delete;
    ApciLinkMachine& operator=(const ApciLinkMachine&) = delete;

    // --- settings ---------------------------------------------------------
    // Times in seconds (t0 is kept, not used), windows in I-frames; k is kept
    // between 1 and 16 and w at least 1.
    void set_parameters(int t0, int t1, int t2, int t3, int k, int w);
    // The length of one second of the time-outs, in the owner's milliseconds
    // (1000; tests shorten it).
    void set_second_ms(Millis ms) { second_ms_ = ms < 1 ? 1 : ms; }
    int t0() const { return t0_; }
    int t1() const { return t1_; }
    int t2() const { return t2_; }
    int t3() const { return t3_; }
    int k() const { return k_; }
    int w() const { return w_; }
    Millis second_ms() const { return second_ms_; }

    // --- connection -------------------------------------------------------
    // A connection accepted: when not connected yet, the note, then a fresh
    // start for it (assembly emptied, counters and time-outs cleared, every
    // queued ASDU unsent again); numbering and data transfer stay as they are.
    void accept(Millis now);
    // This side closes: V(S) and V(R) 0, data transfer stopped, not connected.
    // What the closed connection sent and the application has not taken is
    // dropped with it; the send table stays for the next connection.
    void close();
    // The peer closed: sent entries become unsent (the owner then closes).
    void peer_closed();
    // A start of the station: both tables emptied; without a connection held
    // also the numbering, data transfer and the connected state reset.
    void init(bool connection_held);

    // --- receive path -----------------------------------------------------
    // Appends one read to the assembly buffer (as much as fits): the octets taken.
    int append(std::span<const std::uint8_t> octets);
    // Acts on every complete APDU waiting in the assembly buffer; an
    // incomplete one stays for the next read.
    void decode(Millis now);
    // append + decode.
    void receive(std::span<const std::uint8_t> octets, Millis now);

    // Splits buffer[0..*fill) into APDUs and acts on each, leaving an
    // incomplete tail at the front (DecodeOneBigFrame).
    void decode_one_big_frame(std::uint8_t* buffer, int* fill);
    // Acts on one APDU (IND_decodeApplayer).
    void ind_decode(const std::uint8_t* apdu, int length);
    void recv_i_frame(const std::uint8_t* apdu, bool* sequence_error);
    void recv_s_format(const std::uint8_t* apdu);
    void recv_test_con();
    void recv_test_act();
    void recv_start_act();
    void recv_stop_act();

    // --- one-second check and sending ---------------------------------------
    // The one-second check (OnTimer): nothing unless connected; the time
    // moves to now, then the t1, t2 and t3 checks in this order. A time-out
    // fires at the first check at which its time has run longer than its
    // setting; t2 runs from the arrival of the oldest I-frame not yet
    // acknowledged, and its S-frame acknowledges every I-frame received (V(R)).
    void on_timer(Millis now);
    void advance(Millis now);  // TimerIncrease: the checks' time moves to now
    void scan_close_timeout();
    void scan_s_timeout();
    void scan_test_timeout();
    // While data transfer is started, every unsent ASDU of the send table
    // leaves as an I-frame, all in one write (SendProcess).
    void send_process(Millis now);
    void send_i_frames();
    // Appends one I-frame to the transmit buffer and advances V(S): the ASDU
    // length plus 6, or 0 (nothing appended) when it does not fit.
    int encode_i_frame(const std::uint8_t* asdu, int length);
    void send_start_con();
    void send_stop_con();
    void send_test_act();
    void send_test_con();
    // S-frame acknowledging what the application has taken (ack_nr()).
    void send_s_frame();

    // --- application --------------------------------------------------------
    // Queues one ASDU (1 to 249 octets); false, nothing queued, when the
    // length is out of range or k ASDUs are queued already (ApplayerToLink).
    bool queue_asdu(std::span<const std::uint8_t> asdu);
    bool send_table_full() const { return send_count_ >= k_; }  // InAvailable
    // Moves the oldest received ASDU to dest (size octets): its length, or 0
    // when none waits or it does not fit (it then stays queued). Taking it
    // acknowledges its I-frame: an S-frame goes at once when w of them wait
    // for one, else the next I-frame sent or the check of t2 carries it.
    int take_asdu(std::uint8_t* dest, int size);
    // The same copy without taking it: it stays first in the queue.
    int peek_asdu(std::uint8_t* dest, int size) const;
    int waiting() const { return recv_.size(); }  // ASDUs in the receive queue
    // Entries the receive queue holds room for: what it grew to on this
    // connection, nothing once the connection has ended.
    int receive_capacity() const { return recv_.capacity(); }

    // --- state, for the owner and tests ----------------------------------
    bool connected() const { return connected_; }
    bool started() const { return started_; }
    SeqNo vr() const { return vr_; }
    SeqNo vs() const { return vs_; }
    // The N(R) this side sends: the N(S) of the oldest I-frame the
    // application has not taken (V(R) when none waits), or the N(R) last
    // sent when that is later, after the check of t2 has acknowledged frames
    // still waiting.
    SeqNo ack_nr() const;
    int send_count() const { return send_count_; }
    bool sequence_error() const { return seq_error_; }
    // An I-frame received is not acknowledged yet: an S-frame is due once the
    // oldest such frame has waited t2.
    bool ack_owed() const { return !(acked_ == vr_); }
    bool test_pending() const { return test_pending_; }
    // I-frames taken by the application and not yet acknowledged.
    int received_count() const { return static_cast<int>(acked_.distance_to(ack_nr())); }
    int assembly_fill() const { return assembly_fill_; }
    // The octets of the last write.
    std::span<const std::uint8_t> last_write() const { return {tx_, static_cast<std::size_t>(tx_len_)}; }

private:
    struct SendEntry {
        bool sent = false;
        Millis sent_at = 0;
        SeqNo ack;  // V(S) after sending: N(S) + 1
        std::uint8_t asdu[kEntrySize] = {};
        int length = 0;
    };
    struct RecvEntry {
        SeqNo ns;  // of the I-frame that carried it
        std::uint8_t asdu[kEntrySize] = {};
        int length = 0;
        Millis arrived = 0;
    };
    // The receive queue, oldest first: a ring that grows (doubling, from 32)
    // only when more wait than ever before on this connection, up to
    // kReceiveQueueSize, so a station whose controlling station keeps a small
    // window holds little and nothing is allocated per frame. Emptied, it
    // gives back its room, in pages of its own so that the heap keeps none
    // of it either: a peer that once flooded the link leaves nothing resident
    // after its connection.
    class ReceiveQueue {
    public:
        int size() const { return count_; }
        bool empty() const { return count_ == 0; }
        bool full() const { return count_ >= kReceiveQueueSize; }
        int capacity() const { return static_cast<int>(slots_.size()); }
        const RecvEntry& front() const { return slots_[static_cast<std::size_t>(head_)]; }
        // False, nothing kept, when full.
        bool push(SeqNo ns, const std::uint8_t* asdu, int length, Millis arrived);
        void pop();
        void clear();

    private:
        using Slots = std::vector<RecvEntry, iecplat::PageAllocator<RecvEntry>>;
        Slots slots_;
        int head_ = 0;
        int count_ = 0;
    };

    // More than `seconds` of the time-outs have passed since `since`.
    bool expired(Millis since, int seconds) const { return now_ - since > seconds * second_ms_; }
    void acknowledge(SeqNo nr);
    // After the application has taken an I-frame, or one was accepted that
    // gives it nothing: the S-frame once w wait for one.
    void settle_acknowledgement();
    // nr leaves in an S- or I-frame: what it covers is acknowledged.
    void sent_nr(SeqNo nr);
    void send_s_frame(SeqNo nr);
    void send_fixed(const FixedFrame& frame);
    void write();

    ApciEvents& ev_;

    int k_ = 12, w_ = 8, t0_ = 30, t1_ = 15, t2_ = 10, t3_ = 20;
    Millis second_ms_ = 1000;
    Millis now_ = 0;

    bool connected_ = false;
    bool started_ = false;     // data transfer
    Millis last_traffic_ = 0;  // last APDU sent or received: the idle time runs from here
    SeqNo acked_;              // the N(R) last sent
    bool seq_error_ = false;
    Millis unacked_since_ = 0;  // arrival of the oldest I-frame not acknowledged (while ack_owed())
    SeqNo vr_, vs_;
    bool test_pending_ = false;
    Millis test_since_ = 0;

    SendEntry send_[kTableSize];
    int send_count_ = 0;
    ReceiveQueue recv_;

    std::uint8_t assembly_[kBufferSize] = {};
    int assembly_fill_ = 0;
    std::uint8_t tx_[kBufferSize] = {};
    int tx_len_ = 0;
};

}  // namespace iecnet
