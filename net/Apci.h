#pragma once

// APCI frames of IEC 60870-5-104: pure codec, no state, no lock, no clock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace iecnet {

constexpr std::uint8_t kStartOctet = 0x68;
constexpr int kApciLength = 6;         // start octet, length octet and four control octets
constexpr int kMaxApduLength = 255;    // the length octet counts up to 253 octets after itself
constexpr int kMaxAsduInFrame = kMaxApduLength - kApciLength;  // 249

// Send and receive sequence numbers run modulo 32768.
class SeqNo {
public:
    static constexpr std::uint16_t kModulus = 32768;

    constexpr SeqNo() = default;
    constexpr explicit SeqNo(unsigned v) : v_(static_cast<std::uint16_t>(v % kModulus)) {}

    constexpr std::uint16_t value() const { return v_; }
    constexpr SeqNo next() const { return SeqNo(v_ + 1u); }
    // Steps from this number forward to `to`, modulo 32768.
    constexpr unsigned distance_to(SeqNo to) const { return (to.v_ + kModulus - v_) % kModulus; }
    constexpr bool operator==(const SeqNo&) const = default;

    // The two control octets carry the number shifted left by one, little-endian.
    constexpr std::array<std::uint8_t, 2> wire() const {
        return {static_cast<std::uint8_t>((v_ << 1) & 0xFF), static_cast<std::uint8_t>(v_ >> 7)};
    }
    static constexpr SeqNo from_wire(std::uint8_t lo, std::uint8_t hi) {
        return SeqNo(static_cast<unsigned>(lo | (hi << 8)) >> 1);
    }

private:
    std::uint16_t v_ = 0;
};

// N(R) acknowledges a sent frame whose acknowledgement number (its N(S) plus
// one) lies at or before N(R): counted forward, less than k apart.
constexpr bool acknowledges(SeqNo nr, SeqNo entry_ack, unsigned k) { return entry_ack.distance_to(nr) < k; }

enum class Format { I, S, U };

// Function bits of a U-frame's first control octet.
enum class UFunction : std::uint8_t {
    kStartDtAct = 0x07,
    kStartDtCon = 0x0B,
    kStopDtAct = 0x13,
    kStopDtCon = 0x23,
    kTestFrAct = 0x43,
    kTestFrCon = 0x83,
};
constexpr std::uint8_t kUTestCon = 0x80;
constexpr std::uint8_t kUTestAct = 0x40;
constexpr std::uint8_t kUStartAct = 0x04;
constexpr std::uint8_t kUStopAct = 0x10;

// Classified by the two lowest bits of the first control octet.
constexpr Format classify(std::uint8_t control1) {
    if ((control1 & 0x01) == 0)
        return Format::I;
    return (control1 & 0x02) == 0 ? Format::S : Format::U;
}

using FixedFrame = std::array<std::uint8_t, kApciLength>;

constexpr FixedFrame u_frame(UFunction f) { return {kStartOctet, 4, static_cast<std::uint8_t>(f), 0, 0, 0}; }
constexpr FixedFrame s_frame(SeqNo nr) {
    const auto w = nr.wire();
    return {kStartOctet, 4, 0x01, 0x00, w[0], w[1]};
}

// The next APDU at the front of received octets: its whole length (length
// octet plus two) when all of it is there, 0 while it is incomplete. The
// length octet is taken as it stands whatever the first octet is.
constexpr int complete_apdu_length(std::span<const std::uint8_t> octets) {
    if (octets.size() < 2)
        return 0;
    const int len = octets[1] + 2;
    return static_cast<int>(octets.size()) >= len ? len : 0;
}

// A bounded writer over a fixed buffer: no room is an error that sticks.
class FrameWriter {
public:
    explicit FrameWriter(std::span<std::uint8_t> out) : out_(out) {}

    bool append(std::span<const std::uint8_t> octets) {
        if (!ok_ || octets.size() > out_.size() - pos_)
            return ok_ = false;
        for (std::uint8_t o : octets)
            out_[pos_++] = o;
        return true;
    }
    // Appends one I-frame; false, and nothing appended, when it does not fit
    // or the ASDU is longer than a frame can carry.
    bool append_i_frame(SeqNo ns, SeqNo nr, std::span<const std::uint8_t> asdu) {
        if (!ok_ || asdu.size() > static_cast<std::size_t>(kMaxAsduInFrame) ||
            asdu.size() + kApciLength > out_.size() - pos_)
            return ok_ = false;
        const auto s = ns.wire();
        const auto r = nr.wire();
        const std::uint8_t head[kApciLength] = {
            kStartOctet, static_cast<std::uint8_t>(asdu.size() + 4), s[0], s[1], r[0], r[1]};
        append(head);
        return append(asdu);
    }
    bool ok() const { return ok_; }
    std::size_t size() const { return pos_; }
    void clear() {
        pos_ = 0;
        ok_ = true;
    }

private:
    std::span<std::uint8_t> out_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace iecnet
