// Any octet stream from an outstation, cut into reads of any size, with time
// moving and the host sending in between: the controlling station's APCI
// machine never reads outside what arrived, writes only well-formed APDUs,
// keeps its window and queue within bounds, and says nothing once closed.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ctlnet/MasterApci.h"

namespace {

void check_output(const iecctlnet::Output& out, const iecctlnet::MasterApci& m) {
    bool closed_seen = false;
    for (const auto& e : out.events) {
        if (e.kind == iecctlnet::Event::Kind::Write) {
            if (closed_seen)
                std::abort();
            std::size_t pos = 0;
            while (pos < e.octets.size()) {
                if (e.octets.size() - pos < 6 || e.octets[pos] != 0x68 || e.octets[pos + 1] < 4 ||
                    e.octets[pos + 1] > 253 || pos + e.octets[pos + 1] + 2 > e.octets.size())
                    std::abort();
                pos += e.octets[pos + 1] + 2u;
            }
        } else if (e.kind == iecctlnet::Event::Kind::Asdu) {
            if (e.octets.empty() || e.octets.size() > 249)
                std::abort();
        } else if (e.text.rfind("connection closed", 0) == 0) {
            closed_seen = true;
        }
    }
    if (out.closed != closed_seen || (out.closed && m.is_connected()))
        std::abort();
    if (m.unacknowledged() > m.params().k || m.waiting() > iecctlnet::MasterApci::kQueueCapacity)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    using namespace std::chrono_literals;
    const std::uint8_t mode = data[0];
    const std::size_t chunk = data[1] % 16 + 1;
    iecctlnet::MasterApci m;
    m.configure({30, 3, 2, 4, (mode >> 4) % 4 + 1, (mode >> 6) + 1});
    iecctlnet::TimePoint now{};
    m.connected(now);
    iecctlnet::Output out;
    if (mode & 1) {
        m.start_dt(now, out);
        const std::uint8_t con[] = {0x68, 0x04, 0x0B, 0x00, 0x00, 0x00};
        m.received(con, now, out);
    }
    check_output(out, m);
    std::span<const std::uint8_t> rest(data + 2, size - 2);
    while (!rest.empty()) {
        const auto piece = rest.first(std::min(chunk, rest.size()));
        rest = rest.subspan(piece.size());
        out = {};
        m.received(piece, now, out);
        check_output(out, m);
        // The host and the clock act between reads, steered by the read itself.
        out = {};
        if (piece[0] & 1)
            m.send_asdu(piece, now, out);
        if (piece[0] & 2)
            m.stop_dt(now, out);
        if (piece[0] & 4)
            m.start_dt(now, out);
        now += std::chrono::milliseconds(piece[0] * 40);
        m.tick(now, out);
        check_output(out, m);
        if (!m.is_connected()) {
            out = {};
            m.received(piece, now, out);
            if (!out.events.empty())
                std::abort();
        }
    }
    return 0;
}
