/*
 * Runs the controlling station's side of the APCI protocol as a state machine that touches no
 * socket, thread or clock. The caller passes in received octets, requests and the current time,
 * and finds frames to write, notes and received ASDUs as ordered events in an Output. Received
 * octets are cut into APDUs and checked; their acknowledgements open the send window for queued
 * ASDUs. Sent times and optional deadlines feed next_deadline, and tick acts on them. There is no
 * lock here, so callers must serialize all calls. On each connection connected comes first; after
 * close, input is ignored until the next connected.
 */
#include "ctlnet/MasterApci.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace iecctlnet {

namespace {

// A format with one placeholder ignores b. Text beyond 159 characters is cut off rather than
// written past the buffer.
std::string format(const char* fmt, unsigned a, unsigned b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

bool in_range(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

constexpr std::uint8_t kFunctionBits = 0xFC;

// Relies on handle_apdu letting through only values with exactly one of the six function bits set:
// five are named here, so the default can only be TESTFR con.
const char* u_name(std::uint8_t function) {
    switch (function) {
        case iecnet::kUStartAct:
            return "STARTDT act";
        case 0x08:
            return "STARTDT con";
        case iecnet::kUStopAct:
            return "STOPDT act";
        case 0x20:
            return "STOPDT con";
        case iecnet::kUTestAct:
            return "TESTFR act";
        default:
            return "TESTFR con";
    }
}

}  // namespace

// Judges each field by itself, so one bad value does not discard the others: with t1 = 300 and w =
// 4 wanted, t1 stays as it was and w becomes 4.
LinkParams checked_params(const LinkParams& wanted, const LinkParams& before) {
    LinkParams p = before;
    if (in_range(wanted.t0, 1, 255))
        p.t0 = wanted.t0;
    if (in_range(wanted.t1, 1, 255))
        p.t1 = wanted.t1;
    if (in_range(wanted.t2, 1, 255))
        p.t2 = wanted.t2;
    if (in_range(wanted.t3, 1, 172800))
        p.t3 = wanted.t3;
    if (in_range(wanted.k, 1, 32767))
        p.k = wanted.k;
    if (in_range(wanted.w, 1, 32767))
        p.w = wanted.w;
    return p;
}

void Output::note(std::string text) {
    events.push_back(Event{Event::Kind::Note, {}, std::move(text)});
}

// Both ends number from zero on a new TCP connection, so nothing of the previous one may survive:
// an old sent time would trip t1, and a leftover partial APDU would garble the first frame.
void MasterApci::connected(TimePoint now) {
    connected_ = true;
    transfer_ = Transfer::Stopped;
    ever_started_ = false;
    vs_ = vr_ = va_ = iecnet::SeqNo();
    sent_times_.clear();
    queue_.clear();
    rx_unacked_ = 0;
    t2_deadline_.reset();
    u_deadline_.reset();
    test_deadline_.reset();
    last_frame_ = now;
    assembly_.clear();
}

// Only the first close of a connection has an effect, so its reason is the one reported and later
// calls add no second note. The counts go into the notes before the containers are cleared.
// out.closed tells the caller to shut the socket down, which this class cannot do itself.
void MasterApci::close(const std::string& reason, Output& out) {
    if (!connected_)
        return;
    connected_ = false;
    transfer_ = Transfer::Stopped;
    out.closed = true;
    std::string text = "connection closed: " + reason;
    if (!sent_times_.empty())
        text += format(" (%u sent I-frames unconfirmed)", static_cast<unsigned>(sent_times_.size()));
    out.note(std::move(text));
    if (!queue_.empty())
        out.note(format("%u ASDUs not sent, dropped", static_cast<unsigned>(queue_.size())));
    queue_.clear();
    sent_times_.clear();
    assembly_.clear();
    t2_deadline_.reset();
    u_deadline_.reset();
    test_deadline_.reset();
}

// Ends the connection at once, so a caller must return without touching the frame's remaining
// effects.
void MasterApci::fault(const std::string& what, Output& out) {
    close("protocol fault, " + what, out);
}

// --- sending ----------------------------------------------------------------

void MasterApci::write(std::span<const std::uint8_t> frame, TimePoint now, Output& out) {
    // Each frame sent restarts the idle time t3, as each received one does in handle_apdu.
    last_frame_ = now;
    // Frames of one step leave in one write.
    if (out.events.empty() || out.events.back().kind != Event::Kind::Write)
        out.events.push_back(Event{Event::Kind::Write, {}, {}});
    auto& octets = out.events.back().octets;
    octets.insert(octets.end(), frame.begin(), frame.end());
}

// V(R) confirms everything received so far, so the count for w and the t2 deadline both start
// afresh.
void MasterApci::send_s_frame(TimePoint now, Output& out) {
    rx_unacked_ = 0;
    t2_deadline_.reset();
    write(iecnet::s_frame(vr_), now, out);
}

// Sends queued ASDUs while fewer than k I-frames are unacknowledged. It runs after each accepted
// ASDU and each read, the two moments at which something may have become sendable.
void MasterApci::pump(TimePoint now, Output& out) {
    while (transfer_ == Transfer::Started && !queue_.empty() &&
           static_cast<int>(sent_times_.size()) < params_.k) {
        std::uint8_t frame[iecnet::kMaxApduLength];
        iecnet::FrameWriter w(frame);
        w.append_i_frame(vs_, vr_, queue_.front());
        write(std::span<const std::uint8_t>(frame, w.size()), now, out);
        queue_.pop_front();
        // One entry per unacknowledged I-frame, oldest first: sent_times_ and V(S) must advance
        // together, because acknowledge and the t1 check take the front entry to belong to va_.
        sent_times_.push_back(now);
        vs_ = vs_.next();
        // The I-frame carries V(R): it acknowledges what was received.
        rx_unacked_ = 0;
        t2_deadline_.reset();
    }
}

void MasterApci::start_dt(TimePoint now, Output& out) {
    if (!connected_) {
        out.note("STARTDT refused: not connected");
        return;
    }
    switch (transfer_) {
        case Transfer::Stopped:
            transfer_ = Transfer::StartPending;
            // tick closes the connection at this time unless the confirmation clears the deadline
            // first.
            u_deadline_ = now + seconds(params_.t1);
            write(iecnet::u_frame(iecnet::UFunction::kStartDtAct), now, out);
            out.note("STARTDT act sent");
            return;
        case Transfer::StartPending:
            out.note("STARTDT refused: STARTDT act already waits for its confirmation");
            return;
        case Transfer::Started:
            out.note("STARTDT refused: data transfer already started");
            return;
        case Transfer::StopPending:
            out.note("STARTDT refused: STOPDT act waits for its confirmation");
            return;
    }
}

void MasterApci::stop_dt(TimePoint now, Output& out) {
    if (!connected_) {
        out.note("STOPDT refused: not connected");
        return;
    }
    switch (transfer_) {
        case Transfer::Started:
            // Leaving Started stops pump at once, before the outstation confirms. I-frames already
            // sent keep their entries in sent_times_, so their t1 goes on running, and the
            // sequence numbers carry on if data transfer is started again.
            transfer_ = Transfer::StopPending;
            u_deadline_ = now + seconds(params_.t1);
            write(iecnet::u_frame(iecnet::UFunction::kStopDtAct), now, out);
            out.note("STOPDT act sent");
            // No I-frame follows STOPDT act: what still waits is not sent.
            if (!queue_.empty())
                out.note(format("%u ASDUs not sent, dropped", static_cast<unsigned>(queue_.size())));
            queue_.clear();
            return;
        case Transfer::StopPending:
            out.note("STOPDT refused: STOPDT act already waits for its confirmation");
            return;
        case Transfer::Stopped:
            out.note("STOPDT refused: data transfer not started");
            return;
        case Transfer::StartPending:
            out.note("STOPDT refused: STARTDT act waits for its confirmation");
            return;
    }
}

// True means accepted, not sent: the ASDU may still wait for the window, and a later close or
// STOPDT drops it with a note.
bool MasterApci::send_asdu(std::span<const std::uint8_t> asdu, TimePoint now, Output& out) {
    if (asdu.empty() || asdu.size() > static_cast<std::size_t>(iecnet::kMaxAsduInFrame)) {
        out.note(format("ASDU of %u octets refused: 1 to 249 octets fit an I-frame",
                        static_cast<unsigned>(asdu.size())));
        return false;
    }
    if (!connected_ || transfer_ != Transfer::Started) {
        out.note(connected_ ? "ASDU refused: data transfer not started" : "ASDU refused: not connected");
        return false;
    }
    // pump has already sent what the window allowed, so a full queue means the window is full too.
    // With k = 12 and room for 128, an outstation that acknowledges nothing gets 12 I-frames, 128
    // ASDUs wait, and the 141st is refused.
    if (static_cast<int>(queue_.size()) >= kQueueCapacity) {
        out.note(format("ASDU refused: %u ASDUs already wait for the send window", kQueueCapacity));
        return false;
    }
    queue_.emplace_back(asdu.begin(), asdu.end());
    pump(now, out);
    return true;
}

// --- time-outs --------------------------------------------------------------

std::optional<TimePoint> MasterApci::next_deadline() const {
    if (!connected_)
        return std::nullopt;
    // The earliest pending time wins. With t1 = 15, t2 = 10 and t3 = 20, an I-frame sent at second
    // 100 and one received at 103 that does not acknowledge it give 115 for t1, 113 for t2 and 123
    // for t3, so the result is 113.
    TimePoint d = last_frame_ + seconds(params_.t3);
    if (test_deadline_)
        d = *test_deadline_;  // no second TESTFR act while one waits
    if (u_deadline_)
        d = std::min(d, *u_deadline_);
    if (t2_deadline_)
        d = std::min(d, *t2_deadline_);
    if (!sent_times_.empty())
        d = std::min(d, sent_times_.front() + seconds(params_.t1));
    return d;
}

void MasterApci::tick(TimePoint now, Output& out) {
    if (!connected_)
        return;
    // The three checks that end the connection come first, so that no S-frame or TESTFR act is
    // produced for a connection about to close. u_deadline_ is set only by start_dt and stop_dt,
    // so a state other than StopPending here means STARTDT.
    if (u_deadline_ && now >= *u_deadline_) {
        close(std::string(transfer_ == Transfer::StopPending ? "STOPDT" : "STARTDT") +
                  " act not confirmed within t1",
              out);
        return;
    }
    // Checking the front entry is enough, since later frames were sent no earlier. va_ is the
    // number of that oldest frame.
    if (!sent_times_.empty() && now >= sent_times_.front() + seconds(params_.t1)) {
        close(format("I-frame N(S)=%u not acknowledged within t1", va_.value()), out);
        return;
    }
    if (test_deadline_ && now >= *test_deadline_) {
        close("TESTFR act not confirmed within t1", out);
        return;
    }
    if (t2_deadline_ && now >= *t2_deadline_)
        send_s_frame(now, out);
    // An S-frame sent just above has already renewed last_frame_, so no needless TESTFR act
    // follows it.
    if (!test_deadline_ && now >= last_frame_ + seconds(params_.t3)) {
        test_deadline_ = now + seconds(params_.t1);
        write(iecnet::u_frame(iecnet::UFunction::kTestFrAct), now, out);
    }
}

// --- receiving --------------------------------------------------------------

void MasterApci::received(std::span<const std::uint8_t> octets, TimePoint now, Output& out) {
    if (!connected_)
        return;
    // TCP keeps no frame borders: a read may end inside an APDU or hold several, so octets collect
    // here until a whole one is present.
    assembly_.insert(assembly_.end(), octets.begin(), octets.end());
    std::size_t pos = 0;
    while (connected_ && pos < assembly_.size()) {
        const std::span<const std::uint8_t> rest(assembly_.data() + pos, assembly_.size() - pos);
        if (rest[0] != iecnet::kStartOctet) {
            fault(format("start octet 0x%02X", rest[0]), out);
            break;
        }
        if (rest.size() < 2)
            break;
        // Counts the octets after the first two. The lower bound guarantees the four control
        // octets that handle_apdu reads without checking; length 4 makes a bare APDU of 6 octets.
        const unsigned length = rest[1];
        if (length < 4 || length > iecnet::kMaxApduLength - 2) {
            fault(format("APDU length %u outside 4 to 253", length), out);
            break;
        }
        if (rest.size() < length + 2)
            break;  // the next read completes it
        // The span points into assembly_, so nothing may be appended or erased there while the
        // loop goes on; used octets are removed once, afterwards.
        handle_apdu(rest.first(length + 2), now, out);
        pos += length + 2;
    }
    if (!connected_)
        return;  // close() emptied the buffer: nothing after a fault is read
    assembly_.erase(assembly_.begin(), assembly_.begin() + static_cast<std::ptrdiff_t>(pos));
    // Run once after the whole read, so that all its acknowledgements count and the I-frames sent
    // carry the latest V(R).
    pump(now, out);
}

void MasterApci::handle_apdu(std::span<const std::uint8_t> apdu, TimePoint now, Output& out) {
    last_frame_ = now;
    const bool bare = apdu.size() == static_cast<std::size_t>(iecnet::kApciLength);
    switch (iecnet::classify(apdu[2])) {
        case iecnet::Format::I: {
            if (bare) {
                fault("I-frame without ASDU", out);
                return;
            }
            if (!data_transfer_started()) {
                fault(ever_started_ ? "I-frame while data transfer is stopped" : "I-frame before STARTDT con",
                      out);
                return;
            }
            const auto ns = iecnet::SeqNo::from_wire(apdu[2], apdu[3]);
            // TCP neither loses nor reorders octets, so a gap or a repeat is the outstation's
            // fault and cannot be repaired by waiting.
            if (!(ns == vr_)) {
                fault(format("I-frame N(S)=%u where %u was due", ns.value(), vr_.value()), out);
                return;
            }
            // Checked before the ASDU is passed on: a frame with an impossible N(R) delivers
            // nothing and leaves V(R) unchanged.
            if (!acknowledge(iecnet::SeqNo::from_wire(apdu[4], apdu[5]), out))
                return;
            vr_ = vr_.next();
            out.events.push_back(
                Event{Event::Kind::Asdu, {apdu.begin() + iecnet::kApciLength, apdu.end()}, {}});
            // With w = 8 the eighth unacknowledged I-frame is answered at once. Before that, the
            // first one starts t2 and later ones do not extend it, so the oldest never waits
            // longer than t2.
            if (++rx_unacked_ >= params_.w)
                send_s_frame(now, out);
            else if (!t2_deadline_)
                t2_deadline_ = now + seconds(params_.t2);
            return;
        }
        case iecnet::Format::S:
            if (!bare) {
                fault("S-frame with an ASDU", out);
                return;
            }
            // After a STOPDT con the outstation may still acknowledge what it got.
            if (!ever_started_) {
                fault("S-frame before STARTDT con", out);
                return;
            }
            acknowledge(iecnet::SeqNo::from_wire(apdu[4], apdu[5]), out);
            return;
        case iecnet::Format::U: {
            if (!bare) {
                fault("U-frame with an ASDU", out);
                return;
            }
            const std::uint8_t function = apdu[2] & kFunctionBits;
            // Exactly one function may be requested per U-frame: 0x0C has two bits set and 0x00
            // none, and both end the connection.
            if (std::popcount(function) != 1) {
                fault(format("U-frame with function bits 0x%02X", function), out);
                return;
            }
            handle_u(function, now, out);
            return;
        }
    }
}

// Each case returns once it has handled the function; a break leads to the note at the end. A
// confirmation nobody waits for is thus reported but changes no state and keeps the connection.
void MasterApci::handle_u(std::uint8_t function, TimePoint now, Output& out) {
    switch (function) {
        case iecnet::kUTestAct:
            write(iecnet::u_frame(iecnet::UFunction::kTestFrCon), now, out);
            return;
        case iecnet::kUTestCon:
            if (test_deadline_) {
                test_deadline_.reset();
                return;
            }
            break;
        case 0x08:  // STARTDT con
            if (transfer_ == Transfer::StartPending) {
                transfer_ = Transfer::Started;
                ever_started_ = true;
                u_deadline_.reset();
                out.note("STARTDT con received: data transfer started");
                return;
            }
            break;
        case 0x20:  // STOPDT con
            if (transfer_ == Transfer::StopPending) {
                transfer_ = Transfer::Stopped;
                u_deadline_.reset();
                out.note("STOPDT con received: data transfer stopped");
                return;
            }
            break;
        default:  // STARTDT act and STOPDT act are the controlling station's to send
            break;
    }
    out.note(std::string(u_name(function)) + " not expected here, ignored");
}

// N(R) may confirm the unacknowledged frames, oldest first, but none that was
// never sent.
bool MasterApci::acknowledge(iecnet::SeqNo nr, Output& out) {
    // Sequence numbers wrap after 32767, so the distance is compared, not the values. With va_ =
    // 32766 and three frames out (32766, 32767, 0), N(R) = 0 confirms two and leaves frame 0 open.
    // An N(R) behind va_ gives a huge distance and is refused like one too far ahead.
    const unsigned confirmed = va_.distance_to(nr);
    if (confirmed > sent_times_.size()) {
        fault(format("N(R)=%u acknowledges frames never sent (V(S)=%u)", nr.value(), vs_.value()), out);
        return false;
    }
    // A distance of 0 is valid and removes nothing: the outstation merely repeats its last
    // acknowledgement.
    sent_times_.erase(sent_times_.begin(), sent_times_.begin() + confirmed);
    va_ = nr;
    return true;
}

}  // namespace iecctlnet
