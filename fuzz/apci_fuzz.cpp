// Any octet stream from the controlling station, cut into reads at any point
// and mixed with time, application steps and connection events: the link
// never reads or writes outside its buffers, keeps its tables within their
// bounds, and every write is a run of well-formed APDUs numbered as the link
// counts. What it acknowledges never goes back, covers an I-frame still
// waiting for the application only by the S-frame of V(R) at a one-second
// check once the oldest I-frame not acknowledged has waited more than t2, and
// after every check no I-frame has waited longer than that. However a peer
// floods it, no more than 32767 I-frames are ever received and not
// acknowledged, so V(R) never comes round to the N(R) last sent; the
// receive queue grows to its largest ring and wraps within it.
//
// Input: one octet for k and w, then operations, each an octet and its data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/ApciLinkMachine.h"

namespace {

using iecnet::ApciLinkMachine;

void check(bool ok) {
    if (!ok)
        std::abort();
}

struct Checker final : iecnet::ApciEvents {
    ApciLinkMachine* m = nullptr;
    const iecnet::Millis* now = nullptr;
    bool in_check = false;  // inside the one-second check
    iecnet::SeqNo acked;    // the N(R) last sent on this connection
    iecnet::SeqNo vr;       // V(R) as last seen
    // I-frames received up to V(R) as last seen and not covered by acked,
    // counted rather than taken modulo 32768.
    long unacked = 0;
    std::vector<iecnet::Millis> arrived = std::vector<iecnet::Millis>(iecnet::SeqNo::kModulus);  // by N(S)

    // I-frames accepted since the last look at V(R) arrived now.
    void saw_receive() {
        for (; !(vr == m->vr()); vr = vr.next()) {
            arrived[vr.value()] = *now;
            ++unacked;
        }
        check(unacked >= 0 && unacked <= ApciLinkMachine::kMaxUnacknowledged);
        check(static_cast<unsigned long>(unacked) == acked.distance_to(vr));
    }
    // A new connection, or none: nothing acknowledged or owed.
    void restart() {
        vr = m->vr();
        acked = vr;
        unacked = 0;
    }
    bool waited_past_t2(iecnet::SeqNo ns) const {
        return *now - arrived[ns.value()] > m->t2() * m->second_ms();
    }

    void sent_nr(iecnet::SeqNo nr, bool s_frame) {
        // Never back, never past what was received.
        check(acked.distance_to(nr) <= acked.distance_to(m->vr()));
        // A frame still waiting for the application is acknowledged only by
        // the check of t2; later N(R)s carry that on.
        if (!(nr == acked) && nr.distance_to(m->vr()) < static_cast<unsigned>(m->waiting()))
            check(s_frame && in_check && nr == m->vr() && waited_past_t2(acked));
        // Frames of this read that saw_receive has yet to count may be among
        // them: the count dips below 0 until it has.
        unacked -= static_cast<long>(acked.distance_to(nr));
        acked = nr;
    }

    void write(const std::uint8_t* octets, int length) override {
        check(length > 0 && length <= ApciLinkMachine::kBufferSize);
        int pos = 0;
        int i_frames = 0;
        unsigned last_ns = 0;
        while (pos < length) {
            check(length - pos >= iecnet::kApciLength);
            const std::uint8_t* a = octets + pos;
            check(a[0] == iecnet::kStartOctet && a[1] >= 4);
            const int len = a[1] + 2;
            check(len <= length - pos);
            const iecnet::SeqNo nr = iecnet::SeqNo::from_wire(a[4], a[5]);
            switch (iecnet::classify(a[2])) {
                case iecnet::Format::I: {
                    // Only while data transfer is started, numbered one after the other.
                    check(m->started() && len > iecnet::kApciLength);
                    const unsigned ns = iecnet::SeqNo::from_wire(a[2], a[3]).value();
                    check(i_frames == 0 || ns == iecnet::SeqNo(last_ns).next().value());
                    last_ns = ns;
                    ++i_frames;
                    check(nr == m->ack_nr());
                    sent_nr(nr, false);
                    break;
                }
                case iecnet::Format::S:
                    check(len == iecnet::kApciLength && a[2] == 0x01 && a[3] == 0);
                    sent_nr(nr, true);
                    break;
                case iecnet::Format::U:
                    check(len == iecnet::kApciLength &&
                          (a[2] == 0x0B || a[2] == 0x23 || a[2] == 0x43 || a[2] == 0x83) && a[3] == 0 &&
                          a[4] == 0 && a[5] == 0);
                    break;
            }
            pos += len;
        }
        // An I-frame write is the whole write; its last N(S) is the one before V(S).
        check(i_frames == 0 || iecnet::SeqNo(last_ns).next() == m->vs());
        check(i_frames <= ApciLinkMachine::kMaxK);
    }
    void note(const char* text) override { check(text != nullptr && std::strlen(text) < 256); }
    void close_link() override {
        m->close();
        restart();
    }
};

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    bool empty() const { return n == 0; }
    std::uint8_t next() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    Input in{data, size};
    Checker c;
    ApciLinkMachine m(c);
    iecnet::Millis now = 0;
    int floods = 0;
    c.m = &m;
    c.now = &now;
    const std::uint8_t kw = in.next();
    m.set_parameters(30, 15, 10, 20, 1 + (kw & 15), 1 + (kw >> 4));
    m.accept(now);
    c.restart();
    std::uint8_t asdu[ApciLinkMachine::kLinkAsduSize];
    std::memset(asdu, 0x5A, sizeof asdu);
    while (!in.empty()) {
        const std::uint8_t op = in.next();
        switch (op & 7) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // One read of 1 to 256 octets, taken as the owner would: only while connected.
                const std::size_t n = std::min<std::size_t>(in.next() + 1u, in.n);
                if (m.connected()) {
                    check(m.append({in.p, n}) == static_cast<int>(n));
                    m.decode(now);
                }
                in.p += n;
                in.n -= n;
                break;
            }
            case 4:
                now += (op >> 3) * 250;
                c.in_check = true;
                m.on_timer(now);
                c.in_check = false;
                // After the check nothing received has waited past t2 for its acknowledgement.
                if (m.connected() && !(c.acked == m.vr()))
                    check(!c.waited_past_t2(c.acked));
                break;
            case 5: {
                // The application step: fetch (unless told not to), queue one ASDU, send.
                std::uint8_t buf[256];
                if (!(op & 8))
                    while (m.take_asdu(buf, sizeof buf) > 0) {
                    }
                const int len = std::min(((op >> 4) + 1) * 16, ApciLinkMachine::kLinkAsduSize);
                const bool full = m.send_table_full();
                check(m.queue_asdu({asdu, static_cast<std::size_t>(len)}) != full);
                m.send_process(now);
                break;
            }
            case 6: {
                const unsigned kind = (op >> 5) & 3;
                if (kind == 1 || kind == 2) {
                    // A peer that keeps no window: n in-sequence I-frames (two
                    // octets, 1 to 40000), empty (kind 1) or carrying one octet,
                    // the low octet of their N(S) (kind 2), in reads of up to
                    // 1024 octets; after every read the application takes half
                    // of what waits, rounded up (bit 7), so the ring's head
                    // moves while it grows and wraps, or holds it. What the
                    // flood queued comes out in the order sent, unless it
                    // began within an APDU left incomplete. Two per input
                    // keep runs short.
                    const unsigned hi = in.next();
                    const unsigned n = std::min(((hi << 8) | in.next()) + 1, 40000u);
                    if (++floods > 2)
                        break;
                    const bool with_asdu = kind == 2;
                    const int frame_len = iecnet::kApciLength + (with_asdu ? 1 : 0);
                    const bool aligned = m.assembly_fill() == 0;
                    int before = m.waiting();  // queued before the flood: not its own
                    std::uint8_t expected = static_cast<std::uint8_t>(m.vr().value());
                    std::uint8_t read[ApciLinkMachine::kReadSizeMax];
                    for (unsigned sent = 0; sent < n && m.connected();) {
                        int len = 0;
                        iecnet::SeqNo ns = m.vr();
                        const iecnet::SeqNo nr = m.vs();
                        for (; sent < n && len + frame_len <= static_cast<int>(sizeof read); ++sent) {
                            std::uint8_t* f = read + len;
                            f[0] = iecnet::kStartOctet;
                            f[1] = static_cast<std::uint8_t>(frame_len - 2);
                            std::memcpy(f + 2, ns.wire().data(), 2);
                            std::memcpy(f + 4, nr.wire().data(), 2);
                            if (with_asdu)
                                f[6] = static_cast<std::uint8_t>(ns.value());
                            len += frame_len;
                            ns = ns.next();
                        }
                        check(m.append({read, static_cast<std::size_t>(len)}) == len);
                        m.decode(now);
                        c.saw_receive();
                        if (!(op & 0x80))
                            continue;
                        std::uint8_t buf[256];
                        for (int take = (m.waiting() + 1) / 2; take > 0; --take) {
                            check(m.take_asdu(buf, sizeof buf) > 0);
                            if (before > 0)
                                --before;
                            else if (aligned)
                                check(buf[0] == expected++);
                        }
                    }
                    break;
                }
                if (kind == 3) {
                    // The application takes 1 to 4 of what waits (bits 3-4),
                    // as a step does that stops at a request still to answer.
                    std::uint8_t buf[256];
                    for (int take = 1 + ((op >> 3) & 3); take > 0 && m.take_asdu(buf, sizeof buf) > 0;
                         --take) {
                    }
                    break;
                }
                const bool was_connected = m.connected();
                switch ((op >> 3) & 3) {
                    case 0:
                        m.peer_closed();
                        m.close();
                        break;
                    case 1:
                        m.accept(now);
                        break;
                    case 2:
                        m.init(m.connected());
                        break;
                    case 3:
                        m.init(false);
                        break;
                }
                if (!was_connected || !m.connected())
                    c.restart();
                break;
            }
            case 7:
                m.set_parameters(30, (op >> 3) & 3, (op >> 5) & 3, 1 + ((op >> 5) & 7), 1 + (in.next() & 15),
                                 1 + (op >> 6));
                break;
        }
        c.saw_receive();
        check(m.send_count() >= 0 && m.send_count() <= ApciLinkMachine::kTableSize);
        check(m.waiting() >= 0 && m.waiting() <= ApciLinkMachine::kReceiveQueueSize);
        // What the link would acknowledge next is what the application has
        // taken, or what it acknowledged last.
        check(m.ack_nr() == c.acked || m.ack_nr().distance_to(m.vr()) >= static_cast<unsigned>(m.waiting()));
        check(m.ack_owed() == !(c.acked == m.vr()));
        check(m.assembly_fill() >= 0 && m.assembly_fill() <= ApciLinkMachine::kBufferSize);
        check(m.vs().value() < 32768 && m.vr().value() < 32768);
    }
    return 0;
}
