// The APCI codec and sequence numbers, without threads or sockets.
#include <gtest/gtest.h>

#include <vector>

#include "net/Apci.h"
#include "support/Pty.h"

using namespace iecnet;
using testsupport::hex;
using testsupport::to_hex;

namespace {

// Checks sequence number arithmetic and the octets of frames against literal values, so an error
// shared by encoder and decoder cannot cancel out. Expected frames are compared as spaced hex
// text, which makes a mismatch readable octet by octet.
std::string fixed(const FixedFrame& f) { return to_hex(std::vector<std::uint8_t>(f.begin(), f.end())); }

TEST(SeqNo, WrapsModulo32768AndCountsDistanceForward) {
    EXPECT_EQ(SeqNo(32767).next().value(), 0);
    EXPECT_EQ(SeqNo(32768).value(), 0);
    EXPECT_EQ(SeqNo(32767).distance_to(SeqNo(1)), 2u);
    // Distance only runs forward, so one step back is nearly a full turn: 4 - 5 + 32768 = 32767.
    EXPECT_EQ(SeqNo(5).distance_to(SeqNo(4)), 32767u);
    struct Case {
        unsigned n;
        std::uint8_t lo, hi;
    };
    // On the wire the number is shifted left by one, low octet first: 128 becomes 256, sent as 00
    // 01.
    for (const Case c : {Case{0, 0x00, 0x00}, Case{1, 0x02, 0x00}, Case{128, 0x00, 0x01}, Case{32767, 0xFE, 0xFF}}) {
        EXPECT_EQ(SeqNo(c.n).wire()[0], c.lo) << c.n;
        EXPECT_EQ(SeqNo(c.n).wire()[1], c.hi) << c.n;
        EXPECT_EQ(SeqNo::from_wire(c.lo, c.hi).value(), c.n);
    }
}

TEST(SeqNo, NrAcknowledgesFramesAtOrBeforeItAcrossTheWrap) {
    // Frames sent with N(S) 32766, 32767, 0 and 1 carry acknowledgement numbers 32767, 0, 1, 2.
    for (unsigned ack : {32767u, 0u, 1u, 2u})
        EXPECT_TRUE(acknowledges(SeqNo(2), SeqNo(ack), 12)) << ack;
    // From 3 forward to 2 is 32767 steps, far outside the window of 12, so a number ahead of N(R)
    // is not acknowledged.
    EXPECT_FALSE(acknowledges(SeqNo(2), SeqNo(3), 12));
    EXPECT_FALSE(acknowledges(SeqNo(1), SeqNo(2), 12));
    // Farther back than the window counts as not acknowledged.
    EXPECT_FALSE(acknowledges(SeqNo(20), SeqNo(2), 12));
}

TEST(ApciCodec, FixedFramesAreExactlySixOctets) {
    EXPECT_EQ(fixed(u_frame(UFunction::kStartDtCon)), "68 04 0B 00 00 00");
    EXPECT_EQ(fixed(u_frame(UFunction::kStopDtCon)), "68 04 23 00 00 00");
    EXPECT_EQ(fixed(u_frame(UFunction::kTestFrAct)), "68 04 43 00 00 00");
    EXPECT_EQ(fixed(u_frame(UFunction::kTestFrCon)), "68 04 83 00 00 00");
    EXPECT_EQ(fixed(s_frame(SeqNo(4))), "68 04 01 00 08 00");
    EXPECT_EQ(fixed(s_frame(SeqNo(32767))), "68 04 01 00 FE FF");
}

TEST(ApciCodec, ClassifiesByTheTwoLowestBits) {
    EXPECT_EQ(classify(0x00), Format::I);
    // Bit 0 alone marks an I-frame; bit 1 is already the lowest bit of N(S), here 1.
    EXPECT_EQ(classify(0x02), Format::I);
    EXPECT_EQ(classify(0x01), Format::S);
    EXPECT_EQ(classify(0x03), Format::U);
    EXPECT_EQ(classify(0x47), Format::U);
}

TEST(ApciCodec, CompleteLengthWaitsForTheWholeApdu) {
    const auto f = hex("68 04 43 00 00 00 68");
    // Lengths 0 and 1 cover a read that ends before the length octet.
    for (std::size_t n = 0; n < 6; ++n)
        EXPECT_EQ(complete_apdu_length(std::span(f.data(), n)), 0) << n;
    // Length octet 4 plus the two octets before the counted part gives 6; the seventh belongs to
    // the next APDU.
    EXPECT_EQ(complete_apdu_length(f), 6);
    // The length octet is taken whatever the first octet is.
    EXPECT_EQ(complete_apdu_length(hex("00 01 00")), 3);
}

TEST(ApciCodec, WriterNeverWritesPastItsBuffer) {
    std::uint8_t buf[20];
    FrameWriter w(buf);
    EXPECT_TRUE(w.append_i_frame(SeqNo(1), SeqNo(2), hex("01 02 03 04")));
    EXPECT_EQ(to_hex(std::vector<std::uint8_t>(buf, buf + w.size())), "68 08 02 00 04 00 01 02 03 04");
    EXPECT_FALSE(w.append_i_frame(SeqNo(2), SeqNo(2), hex("01 02 03 04 05")));  // 11 more do not fit
    // A refused append leaves the earlier frame and the size untouched.
    EXPECT_EQ(w.size(), 10u);
    std::vector<std::uint8_t> big(250, 0);
    // 400 octets leave room for the 256 of this frame, so the refusal comes from the frame limit,
    // not the buffer.
    std::uint8_t large[400];
    FrameWriter w2(large);
    EXPECT_FALSE(w2.append_i_frame(SeqNo(0), SeqNo(0), big));  // more than a frame carries
    big.resize(249);
    w2.clear();
    EXPECT_TRUE(w2.append_i_frame(SeqNo(0), SeqNo(0), big));
    // The length octet counts four control octets and the ASDU: 4 + 249 = 253.
    EXPECT_EQ(large[1], 253);
}

}  // namespace
