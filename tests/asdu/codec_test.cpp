// The bounded ASDU writer and reader that frame builders and request
// decoders share.

#include <gtest/gtest.h>

#include <vector>

#include "asdu/AsduCodec.h"

namespace {

using asdu_codec::AsduReader;
using asdu_codec::AsduWriter;
using asdu_codec::HeaderSizes;

struct Widths {
    HeaderSizes sizes;
    std::vector<unsigned char>
        expected;  // header of type 1, cause 3, originator 7, common 0x1234, IOA 0x0A0B0C
};

class CodecWidths : public ::testing::TestWithParam<Widths> {};

TEST_P(CodecWidths, HeaderAndAddressRoundTripInEveryWidth) {
    const Widths& w = GetParam();
    unsigned char buf[256];
    AsduWriter out(buf, 246, w.sizes);
    out.header(1, 3, 0x1234, 7);
    out.address(0x0A0B0C);
    out.set_vsq(0x81);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + out.size()), w.expected);

    AsduReader in(buf, out.size(), w.sizes);
    const auto h = in.header();
    const std::uint32_t ioa = in.address();
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(h.type, 1);
    EXPECT_EQ(h.vsq, 0x81);
    EXPECT_EQ(h.cause, 3);
    EXPECT_EQ(h.originator, w.sizes.cause == 2 ? 7 : 0);
    EXPECT_EQ(h.common, w.sizes.common == 2 ? 0x1234 : 0x34);
    EXPECT_EQ(ioa, 0x0A0B0Cu & ((1u << (8 * w.sizes.address)) - 1));
    EXPECT_EQ(in.remaining(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, CodecWidths,
                         ::testing::Values(Widths{{1, 2, 1}, {0x01, 0x81, 0x03, 0x34, 0x0C, 0x0B}},
                                           Widths{{2, 3, 2},
                                                  {0x01, 0x81, 0x03, 0x07, 0x34, 0x12, 0x0C, 0x0B, 0x0A}},
                                           Widths{{1, 1, 2}, {0x01, 0x81, 0x03, 0x34, 0x12, 0x0C}}));

TEST(AsduWriter, StopsAtTheLimitAndTheFailureSticks) {
    unsigned char buf[8] = {};
    AsduWriter out(buf, 5, HeaderSizes{});
    out.header(9, 3, 1);  // 4 octets
    EXPECT_TRUE(out.fits(1));
    EXPECT_FALSE(out.fits(2));
    out.u16(0xBEEF);  // would end at 6
    EXPECT_FALSE(out.ok());
    out.u8(0x55);  // even a write that would fit is refused once failed
    EXPECT_EQ(out.size(), 4);
    EXPECT_EQ(buf[4], 0);
}

TEST(AsduWriter, FloatsAreLittleEndianIeee) {
    unsigned char buf[4];
    AsduWriter out(buf, 4, HeaderSizes{});
    out.f32(1.0f);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), (std::vector<unsigned char>{0x00, 0x00, 0x80, 0x3F}));
}

TEST(AsduReader, EveryTruncationFailsWithoutReadingPastTheEnd) {
    // C_SC_NA_1 with the widest header: type, VSQ, cause, originator, CA (2), IOA (3), SCO.
    const std::vector<unsigned char> full = {45, 1, 6, 0, 1, 0, 0x01, 0x60, 0x00, 0x81};
    const HeaderSizes wide{2, 3, 2};
    for (std::size_t n = 0; n <= full.size(); ++n) {
        // A copy of exactly n octets, so a sanitizer sees any read beyond it.
        std::vector<unsigned char> part(full.begin(), full.begin() + static_cast<long>(n));
        AsduReader in(part.data(), static_cast<int>(n), wide);
        in.header();
        const std::uint32_t ioa = in.address();
        const std::uint8_t sco = in.u8();
        EXPECT_EQ(in.ok(), n == full.size()) << n;
        if (in.ok()) {
            EXPECT_EQ(ioa, 0x6001u);
            EXPECT_EQ(sco, 0x81);
        }
    }
}

TEST(AsduReader, NegativeLengthOrNullReadsNothing) {
    const unsigned char one = 1;
    AsduReader neg(&one, -5, HeaderSizes{});
    EXPECT_FALSE(neg.has(1));
    neg.u8();
    EXPECT_FALSE(neg.ok());
    AsduReader null(nullptr, 10, HeaderSizes{});
    EXPECT_EQ(null.remaining(), 0);
}

}  // namespace
