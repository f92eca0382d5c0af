/*
 * Builds request frames, writes them to the line and parses the replies. Requests that expect an
 * answer go through exchange, which picks the frame count bit, remembers counted frames for
 * repeat_last and then calls read_reply. The send_confirm and poll methods loop over their
 * single-shot versions while the secondary reports busy. Calls must come one at a time, since the
 * frame count bit and the line are shared without locking.
 */
#include "support/SerialPrimary.h"

#include <chrono>

namespace testsupport {

namespace {

constexpr std::uint8_t kPrm = 0x40;
constexpr std::uint8_t kFcb = 0x20;
constexpr std::uint8_t kFcv = 0x10;

// Adds the octets in [from, to) modulo 256, as the frame checksum: 0x49 + 0x01 gives 0x4A.
std::uint8_t sum(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to) {
    std::uint8_t s = 0;
    for (std::size_t i = from; i < to; ++i) s = static_cast<std::uint8_t>(s + v[i]);
    return s;
}

}  // namespace

std::vector<std::uint8_t> SerialPrimary::build(std::uint8_t control, std::uint16_t address,
                                               const std::vector<std::uint8_t>* asdu) const {
    std::vector<std::uint8_t> f;
    std::vector<std::uint8_t> body{control, static_cast<std::uint8_t>(address)};
    // The address goes out low octet first.
    if (address_size_ == 2)
        body.push_back(static_cast<std::uint8_t>(address >> 8));
    if (asdu) {
        body.insert(body.end(), asdu->begin(), asdu->end());
        const auto l = static_cast<std::uint8_t>(body.size());
        f = {0x68, l, l, 0x68};
    } else {
        f = {0x10};
    }
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(sum(body, 0, body.size()));
    f.push_back(0x16);
    return f;
}

LinkReply SerialPrimary::read_reply(int timeout_ms) {
    LinkReply r;
    // The caller's timeout covers only the first octet; each later piece has its own limit.
    auto first = line_.read(1, timeout_ms);
    if (first.empty())
        return r;
    r.raw = first;
    const int rest_ms = 1000;  // the rest of a frame follows at once
    if (first[0] == 0xE5) {
        r.ok = r.single = true;
        return r;
    }
    if (first[0] == 0x10) {
        // Control, address, checksum and end octet follow the start: four octets with a one-octet
        // address, as in 10 49 01 4A 16.
        const std::size_t n = static_cast<std::size_t>(address_size_) + 3;
        auto rest = line_.read(n, rest_ms);
        r.raw.insert(r.raw.end(), rest.begin(), rest.end());
        if (rest.size() != n || r.raw.back() != 0x16)
            return r;
        r.control = r.raw[1];
        r.ok = sum(r.raw, 1, r.raw.size() - 2) == r.raw[r.raw.size() - 2];
        return r;
    }
    if (first[0] != 0x68)
        return r;
    auto head = line_.read(3, rest_ms);
    r.raw.insert(r.raw.end(), head.begin(), head.end());
    if (head.size() != 3 || head[0] != head[1] || head[2] != 0x68)
        return r;
    const std::size_t l = head[0];
    auto rest = line_.read(l + 2, rest_ms);
    r.raw.insert(r.raw.end(), rest.begin(), rest.end());
    // The length must cover at least control and address, or the ASDU range below would end before
    // it begins.
    if (rest.size() != l + 2 || r.raw.back() != 0x16 || l < 1u + address_size_)
        return r;
    r.control = r.raw[4];
    // The control and ASDU are filled in even when the checksum fails, so ok has to be checked
    // first.
    r.ok = sum(r.raw, 4, 4 + l) == r.raw[4 + l];
    // With a length of 8 and a one-octet address, the ASDU is raw[6] to raw[11], six octets.
    r.asdu.assign(r.raw.begin() + 5 + address_size_, r.raw.begin() + 4 + static_cast<long>(l));
    return r;
}

LinkReply SerialPrimary::exchange(std::uint8_t function, bool fcv, const std::vector<std::uint8_t>* asdu) {
    std::uint8_t control = kPrm | function;
    if (fcv) {
        // The bit flips before sending, so after a reset the first function 3 request has control
        // 0x73 and the second 0x53.
        fcb_ = !fcb_;
        control |= kFcv | (fcb_ ? kFcb : 0);
    }
    const std::vector<std::uint8_t> frame = build(control, address_, asdu);
    if (fcv)
        last_frame_ = frame;
    line_.write(frame);
    return read_reply(reply_timeout_ms_);
}

LinkReply SerialPrimary::repeat_last() {
    // Sends the stored octets without touching fcb_, so the secondary can recognise a repetition.
    line_.write(last_frame_);
    return read_reply(reply_timeout_ms_);
}

LinkReply SerialPrimary::send_confirm_once(const std::vector<std::uint8_t>& asdu) {
    return exchange(3, true, &asdu);
}

LinkReply SerialPrimary::poll_once(int data_class) {
    return exchange(data_class == 1 ? 10 : 11, true, nullptr);
}

LinkReply SerialPrimary::reset_link() {
    // Cleared whether or not a reply arrives.
    fcb_ = false;
    return exchange(0, false, nullptr);
}

LinkReply SerialPrimary::link_status() {
    return exchange(9, false, nullptr);
}

LinkReply SerialPrimary::send_confirm(const std::vector<std::uint8_t>& asdu) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_limit_ms_);
    for (;;) {
        LinkReply r = send_confirm_once(asdu);
        const bool busy = r.ok && !r.single && r.function() == 1;
        // The limit is checked after a reply, so at least one attempt is made and the last may
        // finish late. Each retry flips the frame count bit again.
        if (!busy || std::chrono::steady_clock::now() > end)
            return r;
    }
}

void SerialPrimary::send_no_reply(const std::vector<std::uint8_t>& asdu) {
    const std::uint16_t broadcast = address_size_ == 2 ? 0xFFFF : 0xFF;
    line_.write(build(kPrm | 4, broadcast, &asdu));
}

LinkReply SerialPrimary::poll(int data_class) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_limit_ms_);
    for (;;) {
        LinkReply r = poll_once(data_class);
        // Function 9 without DFC means there is no data, and is returned at once.
        const bool busy = r.ok && !r.single && r.function() == 9 && r.dfc();
        if (!busy || std::chrono::steady_clock::now() > end)
            return r;
    }
}

}  // namespace testsupport
