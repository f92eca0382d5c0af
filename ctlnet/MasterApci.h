#pragma once

// The controlling station's side of the IEC 60870-5-104 APCI, without threads,
// sockets or clocks: the driver hands in what was read, the host's requests
// and the current time on the steady clock; the machine answers with the
// octets to write, the received ASDUs and the notes for the host, in the order
// they arose, and says when the connection has to be closed. Internal to
// CtlstaNet.
//
// Rules it keeps (IEC 60870-5-104, controlling station):
// - I-frames numbered N(S)/N(R) modulo 32768; at most k unacknowledged; further
//   ASDUs wait in order in a queue of kQueueCapacity.
// - An S-frame after w received I-frames, or t2 after the first of them that
//   is still unacknowledged; every I-frame sent acknowledges as well.
// - TESTFR act after t3 without a frame in either direction; TESTFR act from
//   the outstation is answered with TESTFR con.
// - The connection ends when an I-frame, STARTDT act, STOPDT act or TESTFR act
//   stays unconfirmed for t1, on an N(R) that acknowledges a frame never sent,
//   on an N(S) out of sequence, on an I- or S-frame before the first STARTDT
//   con, on an I-frame while data transfer is stopped, and on a malformed
//   APDU (start octet, length, function bits, empty I-frame, S- or U-frame
//   with an ASDU).

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/Apci.h"

namespace iecctlnet {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// Link parameters: times in seconds, windows in I-frames.
struct LinkParams {
    int t0 = 30;  // connect (used by the driver)
    int t1 = 15;
    int t2 = 10;
    int t3 = 20;
    int k = 12;
    int w = 8;
};

// Each value outside its range keeps the one before: t0, t1 and t2 1 to 255 s,
// t3 1 to 172800 s, k and w 1 to 32767.
LinkParams checked_params(const LinkParams& wanted, const LinkParams& before);

enum class Transfer { Stopped, StartPending, Started, StopPending };

struct Event {
    // The machine gives Write, Asdu and Note; Read is its driver's record of
    // the octets it fed in, kept in the same order.
    enum class Kind { Write, Asdu, Note, Read };
    Kind kind;
    std::vector<std::uint8_t> octets;  // Write: the frames; Asdu: the ASDU; Read: the octets
    std::string text;                  // Note: UTF-8
};

struct Output {
    std::vector<Event> events;
    // The connection ended in this step: the driver closes the socket.
    bool closed = false;

    void note(std::string text);
};

class MasterApci {
public:
    static constexpr int kQueueCapacity = 128;  // ASDUs waiting for the window

    void configure(const LinkParams& p) { params_ = p; }
    const LinkParams& params() const { return params_; }

    // A new connection: numbering, timers and data transfer start afresh.
    void connected(TimePoint now);
    // Octets read from the connection. Ignored while not connected.
    void received(std::span<const std::uint8_t> octets, TimePoint now, Output& out);
    // Time-outs due at `now`.
    void tick(TimePoint now, Output& out);
    // Host requests; each refusal is a note.
    void start_dt(TimePoint now, Output& out);
    void stop_dt(TimePoint now, Output& out);
    bool send_asdu(std::span<const std::uint8_t> asdu, TimePoint now, Output& out);
    // The connection ends for a reason found outside (peer close, failed
    // write, the host's request, stop). Nothing when not connected.
    void close(const std::string& reason, Output& out);

    // The earliest time at which tick() has something to do.
    std::optional<TimePoint> next_deadline() const;

    bool is_connected() const { return connected_; }
    Transfer transfer() const { return transfer_; }
    // True from STARTDT con to STOPDT con.
    bool data_transfer_started() const {
        return transfer_ == Transfer::Started || transfer_ == Transfer::StopPending;
    }
    int unacknowledged() const { return static_cast<int>(sent_times_.size()); }
    int waiting() const { return static_cast<int>(queue_.size()); }
    iecnet::SeqNo vs() const { return vs_; }
    iecnet::SeqNo vr() const { return vr_; }

private:
    void handle_apdu(std::span<const std::uint8_t> apdu, TimePoint now, Output& out);
    void handle_u(std::uint8_t function, TimePoint now, Output& out);
    bool acknowledge(iecnet::SeqNo nr, Output& out);
    void pump(TimePoint now, Output& out);
    void write(std::span<const std::uint8_t> frame, TimePoint now, Output& out);
    void send_s_frame(TimePoint now, Output& out);
    void fault(const std::string& what, Output& out);
    Clock::duration seconds(int s) const { return std::chrono::seconds(s); }

    LinkParams params_;
    bool connected_ = false;
    Transfer transfer_ = Transfer::Stopped;
    bool ever_started_ = false;         // a STARTDT con came on this connection
    iecnet::SeqNo vs_, vr_, va_;        // va_: N(S) of the oldest unacknowledged I-frame
    std::deque<TimePoint> sent_times_;  // unacknowledged I-frames, oldest first
    std::deque<std::vector<std::uint8_t>> queue_;
    int rx_unacked_ = 0;  // received I-frames not yet acknowledged
    std::optional<TimePoint> t2_deadline_;
    std::optional<TimePoint> u_deadline_;     // STARTDT act or STOPDT act awaiting its con
    std::optional<TimePoint> test_deadline_;  // TESTFR act awaiting its con
    TimePoint last_frame_{};                  // last frame in either direction
    std::vector<std::uint8_t> assembly_;      // octets of an APDU not complete yet
};

}  // namespace iecctlnet
