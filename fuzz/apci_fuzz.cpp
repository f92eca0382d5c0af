// Any octet stream from the controlling station, cut into reads at any point
// and mixed with time, application steps and connection events: the link
// never reads or writes outside its buffers, keeps its tables within their
// bounds, and every write is a run of well-formed APDUs numbered as the link
// counts. What it acknowledges never goes back, covers an I-frame still
// waiting for the application only by the S-frame of V(R) at a one-second
// check once the oldest I-frame not acknowledged has waited more than t2, and
// after every check no I-frame has waited longer than that.
//
// Input: one octet for k and w, then operations, each an octet and its data.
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
    std::vector<iecnet::Millis> arrived = std::vector<iecnet::Millis>(iecnet::SeqNo::kModulus);  // by N(S)

    // I-frames accepted since the last look at V(R) arrived now.
    void saw_receive() {
        for (; !(vr == m->vr()); vr = vr.next()) arrived[vr.value()] = *now;
    }
    // A new connection, or none: nothing acknowledged or owed.
    void restart() {
        vr = m->vr();
        acked = vr;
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
