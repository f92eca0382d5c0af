#include "net/ApciLinkMachine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace iecnet {

void ApciLinkMachine::set_parameters(int t0, int t1, int t2, int t3, int k, int w) {
    t0_ = t0;
    t1_ = t1;
    t2_ = t2;
    t3_ = t3;
    k_ = std::clamp(k, 1, kMaxK);
    w_ = std::max(w, 1);
}

// --- connection -------------------------------------------------------------

void ApciLinkMachine::accept(Millis now) {
    advance(now);
    if (connected_)
        return;
    ev_.note("建立连接成功!  ");
    assembly_fill_ = 0;
    connected_ = true;
    recv_.clear();
    acked_ = vr_;
    seq_error_ = false;
    last_traffic_ = now_;
    test_pending_ = false;
    // Entries of an earlier connection go out again after STARTDT act, with
    // this connection's numbers.
    for (int i = 0; i < send_count_; ++i) {
        send_[i].sent = false;
        send_[i].ack = SeqNo();
    }
}

void ApciLinkMachine::close() {
    vr_ = SeqNo();
    vs_ = SeqNo();
    started_ = false;
    connected_ = false;
    // Requests of a closed connection are never carried out for the next one.
    recv_.clear();
    acked_ = SeqNo();
}

void ApciLinkMachine::peer_closed() {
    for (int i = 0; i < send_count_; ++i) send_[i].sent = false;
}

void ApciLinkMachine::init(bool connection_held) {
    // Nothing of an earlier start leaves before this start's end of initialisation.
    send_count_ = 0;
    recv_.clear();
    // A live connection keeps its numbering and data-transfer state, which
    // its controlling station shares; what it sent before the start is
    // acknowledged as discarded.
    if (!connection_held)
        close();
    else if (connected_)
        settle_acknowledgement();
}

// --- receive path -------------------------------------------------------------

int ApciLinkMachine::append(std::span<const std::uint8_t> octets) {
    // A read of up to kReadSizeMax always fits after a decode.
    const int take = std::min(static_cast<int>(octets.size()), kBufferSize - assembly_fill_);
    if (take <= 0)
        return 0;
    std::memcpy(assembly_ + assembly_fill_, octets.data(), static_cast<std::size_t>(take));
    assembly_fill_ += take;
    return take;
}

void ApciLinkMachine::decode(Millis now) {
    advance(now);
    if (assembly_fill_ > 0)
        decode_one_big_frame(assembly_, &assembly_fill_);
}

void ApciLinkMachine::receive(std::span<const std::uint8_t> octets, Millis now) {
    append(octets);
    decode(now);
}

void ApciLinkMachine::decode_one_big_frame(std::uint8_t* buffer, int* fill) {
    const bool was_connected = connected_;
    int pos = 0;
    while (pos < *fill) {
        if (was_connected && !connected_) {
            pos = *fill;  // the link closed under this read: the rest belongs to no connection
            break;
        }
        const std::span<const std::uint8_t> rest(buffer + pos, static_cast<std::size_t>(*fill - pos));
        const int len = complete_apdu_length(rest);
        if (len == 0)
            break;  // incomplete: the next read completes it
        ind_decode(buffer + pos, len);
        pos += len;
    }
    if (pos > 0) {
        std::memmove(buffer, buffer + pos, static_cast<std::size_t>(*fill - pos));
        *fill -= pos;
    }
}

void ApciLinkMachine::ind_decode(const std::uint8_t* apdu, int length) {
    last_traffic_ = now_;
    if (length < kApciLength || apdu[0] != kStartOctet)
        return;
    switch (classify(apdu[2])) {
        case Format::I: {
            // In sequence error every I-frame is dropped unacknowledged.
            if (seq_error_)
                return;
            bool sequence_error = false;
            recv_i_frame(apdu, &sequence_error);
            if (sequence_error) {
                send_s_frame();
                return;
            }
            // One that waits for the application is acknowledged once taken.
            if (connected_)
                settle_acknowledgement();
            break;
        }
        case Format::S:
            recv_s_format(apdu);
            break;
        case Format::U: {
            // Every function bit set is acted on, in this order.
            const std::uint8_t f = apdu[2];
            if (f & kUTestCon)
                recv_test_con();
            if (f & kUTestAct)
                recv_test_act();
            if (f & kUStartAct)
                recv_start_act();
            if (f & kUStopAct)
                recv_stop_act();
            break;
        }
    }
}

void ApciLinkMachine::recv_i_frame(const std::uint8_t* apdu, bool* sequence_error) {
    const SeqNo ns = SeqNo::from_wire(apdu[2], apdu[3]);
    const SeqNo nr = SeqNo::from_wire(apdu[4], apdu[5]);
    if (!(ns == vr_)) {
        seq_error_ = true;
        *sequence_error = true;
        ev_.note("子站发出I frame 序号不连续!");
        return;
    }
    const int asdu_len = apdu[1] - (kApciLength - 2);
    // More I-frames than any window allows: the peer keeps no window. Said
    // and closed, never dropped unseen. One more ASDU would have nowhere to
    // wait; one more I-frame of any kind beyond those not acknowledged
    // (empty ones behind an ASDU not taken, or ASDUs taken while fewer than
    // w wait for an S-frame) would bring V(R) round to the N(R) last sent,
    // and the next N(R) would go back.
    char text[128] = "";
    if (asdu_len > 0 && recv_.full())
        std::snprintf(text, sizeof text,
                      "receive queue full: %d I-frames wait for the application, connection closed",
                      kReceiveQueueSize);
    else if (acked_.distance_to(vr_) >= static_cast<unsigned>(kMaxUnacknowledged))
        std::snprintf(text, sizeof text,
                      "receive window full: %d I-frames wait for acknowledgement, connection closed",
                      kMaxUnacknowledged);
    if (text[0] != '\0') {
        ev_.note(text);
        if (connected_)
            ev_.close_link();
        return;
    }
    acknowledge(nr);
    if (!ack_owed())
        unacked_since_ = now_;  // t2 runs from here
    vr_ = vr_.next();
    // An empty I-frame gives the application nothing: it is acknowledged
    // with the I-frames before it.
    if (asdu_len > 0)
        recv_.push(ns, apdu + kApciLength, asdu_len, now_);
}

void ApciLinkMachine::recv_s_format(const std::uint8_t* apdu) {
    acknowledge(SeqNo::from_wire(apdu[4], apdu[5]));
}

void ApciLinkMachine::acknowledge(SeqNo nr) {
    int last = -1;
    for (int i = 0; i < send_count_; ++i)
        if (send_[i].sent && acknowledges(nr, send_[i].ack, static_cast<unsigned>(k_)))
            last = i;
    if (last < 0)
        return;
    const int removed = last + 1;
    std::move(send_ + removed, send_ + send_count_, send_);
    send_count_ -= removed;
}

SeqNo ApciLinkMachine::ack_nr() const {
    const SeqNo taken = recv_.empty() ? vr_ : recv_.front().ns;
    // Both lie at or before V(R): the later is the nearer to it.
    return taken.distance_to(vr_) <= acked_.distance_to(vr_) ? taken : acked_;
}

void ApciLinkMachine::settle_acknowledgement() {
    // Fewer than w wait for an I-frame of this side or the check of t2.
    if (acked_.distance_to(ack_nr()) >= static_cast<unsigned>(w_))
        send_s_frame();
}

void ApciLinkMachine::sent_nr(SeqNo nr) {
    // Past the N(R) last sent and short of V(R), nr is the N(S) of the first
    // I-frame waiting: now the oldest not acknowledged.
    if (!(nr == acked_) && !(nr == vr_))
        unacked_since_ = recv_.front().arrived;
    acked_ = nr;
}

void ApciLinkMachine::recv_test_con() {
    test_pending_ = false;
}

void ApciLinkMachine::recv_test_act() {
    send_test_con();
}

void ApciLinkMachine::recv_start_act() {
    started_ = true;
    ev_.note("收到Ustart进行...");
    send_start_con();
}

// Answered at once, also while sent I-frames still wait for acknowledgement.
void ApciLinkMachine::recv_stop_act() {
    started_ = false;
    send_stop_con();
}

// --- one-second check -----------------------------------------------------------

void ApciLinkMachine::on_timer(Millis now) {
    if (!connected_)
        return;
    advance(now);
    scan_close_timeout();
    if (!connected_)
        return;  // closed by a time-out: nothing more to send on this connection
    scan_s_timeout();
    scan_test_timeout();
}

void ApciLinkMachine::advance(Millis now) {
    now_ = std::max(now_, now);
}

void ApciLinkMachine::scan_close_timeout() {
    bool fired = false;
    if (test_pending_ && expired(test_since_, t1_)) {
        ev_.note("主站发出U_Test 超时关闭连接!");
        fired = true;
    }
    for (int i = 0; i < send_count_; ++i) {
        if (send_[i].sent && expired(send_[i].sent_at, t1_)) {
            char text[96];
            std::snprintf(text, sizeof text, "I frame[%d] 没有被确认,超时关闭连接!", send_[i].ack.value());
            ev_.note(text);
            fired = true;
        }
    }
    // Once, after the notes; not again when a note's receiver closed already.
    if (fired && connected_)
        ev_.close_link();
}

void ApciLinkMachine::scan_s_timeout() {
    // Whether the application has not taken them yet or fewer than w wait
    // for an S-frame: every I-frame received is acknowledged, taken or not.
    if (ack_owed() && expired(unacked_since_, t2_))
        send_s_frame(vr_);
}

void ApciLinkMachine::scan_test_timeout() {
    if (expired(last_traffic_, t3_))
        send_test_act();
}

// --- transmit path ----------------------------------------------------------------

void ApciLinkMachine::send_process(Millis now) {
    advance(now);
    if (started_)
        send_i_frames();
}

void ApciLinkMachine::send_i_frames() {
    if (std::all_of(send_, send_ + send_count_, [](const SendEntry& e) { return e.sent; }))
        return;  // the last write stays in the transmit buffer for its remark copy
    tx_len_ = 0;
    for (int i = 0; i < send_count_; ++i) {
        SendEntry& e = send_[i];
        if (e.sent)
            continue;
        if (encode_i_frame(e.asdu, e.length) == 0)
            break;
        e.ack = vs_;
        e.sent = true;
        e.sent_at = now_;
    }
    if (tx_len_ == 0)
        return;
    // Every I-frame carries N(R): it acknowledges as an S-frame would.
    sent_nr(ack_nr());
    write();
}

int ApciLinkMachine::encode_i_frame(const std::uint8_t* asdu, int length) {
    if (length < 0)
        return 0;
    FrameWriter out(std::span<std::uint8_t>(tx_ + tx_len_, static_cast<std::size_t>(kBufferSize - tx_len_)));
    if (!out.append_i_frame(vs_, ack_nr(),
                            std::span<const std::uint8_t>(asdu, static_cast<std::size_t>(length))))
        return 0;
    tx_len_ += static_cast<int>(out.size());
    vs_ = vs_.next();
    return length + kApciLength;
}

void ApciLinkMachine::write() {
    last_traffic_ = now_;
    ev_.write(tx_, tx_len_);
}

void ApciLinkMachine::send_fixed(const FixedFrame& frame) {
    std::memcpy(tx_, frame.data(), frame.size());
    tx_len_ = kApciLength;
    write();
}

void ApciLinkMachine::send_start_con() {
    send_fixed(u_frame(UFunction::kStartDtCon));
}
void ApciLinkMachine::send_stop_con() {
    send_fixed(u_frame(UFunction::kStopDtCon));
}
void ApciLinkMachine::send_test_con() {
    send_fixed(u_frame(UFunction::kTestFrCon));
}

void ApciLinkMachine::send_test_act() {
    // The age of a TESTFR act still unanswered runs on from the first one.
    if (!test_pending_)
        test_since_ = now_;
    test_pending_ = true;
    send_fixed(u_frame(UFunction::kTestFrAct));
}

void ApciLinkMachine::send_s_frame() {
    send_s_frame(ack_nr());
}

void ApciLinkMachine::send_s_frame(SeqNo nr) {
    sent_nr(nr);
    send_fixed(s_frame(nr));
}

// --- application ----------------------------------------------------------------

bool ApciLinkMachine::queue_asdu(std::span<const std::uint8_t> asdu) {
    if (asdu.empty() || asdu.size() > static_cast<std::size_t>(kLinkAsduSize))
        return false;
    if (send_count_ >= k_ || send_count_ >= kTableSize)
        return false;
    SendEntry& e = send_[send_count_++];
    e.sent = false;
    e.sent_at = 0;
    e.ack = SeqNo();
    std::memcpy(e.asdu, asdu.data(), asdu.size());
    e.length = static_cast<int>(asdu.size());
    return true;
}

int ApciLinkMachine::peek_asdu(std::uint8_t* dest, int size) const {
    if (recv_.empty() || dest == nullptr || size < recv_.front().length)
        return 0;
    const RecvEntry& e = recv_.front();
    std::memcpy(dest, e.asdu, static_cast<std::size_t>(e.length));
    return e.length;
}

int ApciLinkMachine::take_asdu(std::uint8_t* dest, int size) {
    const int len = peek_asdu(dest, size);
    if (len == 0)
        return 0;
    recv_.pop();
    if (connected_)
        settle_acknowledgement();
    return len;
}

// --- receive queue --------------------------------------------------------------

bool ApciLinkMachine::ReceiveQueue::push(SeqNo ns, const std::uint8_t* asdu, int length, Millis arrived) {
    if (full() || length <= 0 || length > kEntrySize)
        return false;
    const int capacity = static_cast<int>(slots_.size());
    if (count_ == capacity) {
        // Grows in order: the oldest moves to the front of the larger ring.
        Slots larger(
            static_cast<std::size_t>(std::min(std::max(2 * capacity, kTableSize), kReceiveQueueSize)));
        for (int i = 0; i < count_; ++i)
            larger[static_cast<std::size_t>(i)] = slots_[static_cast<std::size_t>((head_ + i) % capacity)];
        slots_.swap(larger);
        head_ = 0;
    }
    RecvEntry& e = slots_[static_cast<std::size_t>((head_ + count_) % static_cast<int>(slots_.size()))];
    e.ns = ns;
    std::memcpy(e.asdu, asdu, static_cast<std::size_t>(length));
    e.length = length;
    e.arrived = arrived;
    ++count_;
    return true;
}

void ApciLinkMachine::ReceiveQueue::clear() {
    Slots().swap(slots_);
    head_ = count_ = 0;
}

void ApciLinkMachine::ReceiveQueue::pop() {
    if (count_ == 0)
        return;
    head_ = (head_ + 1) % static_cast<int>(slots_.size());
    if (--count_ == 0)
        head_ = 0;
}

}  // namespace iecnet
