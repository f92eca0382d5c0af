/*
 * Builds FT 1.2 link frames and takes them apart again in memory, with octets written as hex text.
 * The build tests compare whole frames; detect_head brings the first frame start in a read to the
 * front of the buffer, and check_frame then classifies and decodes what stands there. A frame does
 * not say how many octets its address has, so the size is passed to each of these steps and must
 * agree: the same octets are Good with size 1 and Bad with size 2.
 */
#include <gtest/gtest.h>

#include <vector>

#include "serialcore/Ft12.h"
#include "support/Pty.h"

using testsupport::hex;
using testsupport::to_hex;
using Bytes = std::vector<std::uint8_t>;

// Only the low eight bits of the sum are kept: FF + 02 is 101 hex and gives 01. With a length of 0
// a null pointer is accepted and the sum is 0.
TEST(Ft12Checksum, SumsModulo256) {
    EXPECT_EQ(ft12::checksum(hex("53 01").data(), 2), 0x54);
    EXPECT_EQ(ft12::checksum(hex("FF 02").data(), 2), 0x01);
    EXPECT_EQ(ft12::checksum(nullptr, 0), 0x00);
}

// A fixed frame is 10, control, address, checksum, 16: five octets, or six with a two-octet
// address. The checksum covers control and address alone: 49 + FF + FF is 247 hex, kept as 47.
TEST(Ft12Build, FixedFrames) {
    struct Case {
        std::uint8_t control;
        std::uint16_t address;
        int size;
        const char* frame;
    };
    const Case cases[] = {
        {0x7B, 1, 1, "10 7B 01 7C 16"},        // request class 2, FCB = 1
        {0x40, 3, 1, "10 40 03 43 16"},        // reset of remote link
        {0x0B, 0x1234, 2, "10 0B 34 12 51 16"},// status of link, 2-octet address
        {0x49, 0xFFFF, 2, "10 49 FF FF 47 16"},
    };
    for (const auto& c : cases) {
        std::uint8_t out[ft12::kBufferSize];
        const int n = ft12::build_fixed(out, sizeof out, c.control, c.address, c.size);
        EXPECT_EQ(to_hex(Bytes(out, out + n)), c.frame);
    }
}

// The length stands twice and counts control, address and ASDU: 1 + 1 + 8 is 0A, and 0B with the
// longer address. Six octets of framing come on top, so the first frame has 16.
TEST(Ft12Build, VariableFrames) {
    std::uint8_t out[ft12::kBufferSize];
    const Bytes asdu = hex("64 01 06 01 00 00 00 14");
    int n = ft12::build_variable(out, sizeof out, 0x73, 1, 1, asdu.data(), static_cast<int>(asdu.size()));
    EXPECT_EQ(to_hex(Bytes(out, out + n)), "68 0A 0A 68 73 01 64 01 06 01 00 00 00 14 F4 16");
    n = ft12::build_variable(out, sizeof out, 0x08, 0x0102, 2, asdu.data(), static_cast<int>(asdu.size()));
    EXPECT_EQ(to_hex(Bytes(out, out + n)), "68 0B 0B 68 08 02 01 64 01 06 01 00 00 00 14 8B 16");
    // Null data with length 0 is a valid call; control and address alone give the length 2.
    n = ft12::build_variable(out, sizeof out, 0x73, 1, 1, nullptr, 0);
    EXPECT_EQ(to_hex(Bytes(out, out + n)), "68 02 02 68 73 01 74 16");
}

TEST(Ft12Build, RefusesWhatDoesNotFit) {
    std::uint8_t out[ft12::kBufferSize];
    const Bytes big(ft12::kBufferSize, 0x11);
    // 248 octets is the most a 1-octet address frame carries, 247 with two.
    EXPECT_EQ(ft12::build_variable(out, sizeof out, 0x08, 1, 1, big.data(), 248), 256);
    // The length octet may reach 250, as 248 + 1 + 1 does. One more data octet, or a second
    // address octet on the next line, makes 251 and the build returns 0.
    EXPECT_EQ(ft12::build_variable(out, sizeof out, 0x08, 1, 1, big.data(), 249), 0);
    EXPECT_EQ(ft12::build_variable(out, sizeof out, 0x08, 1, 2, big.data(), 248), 0);
    // Here the buffer is the limit: 8 data octets make a frame of 16 and only 10 are offered.
    // Likewise the fixed frame below needs 5 and is offered 4.
    EXPECT_EQ(ft12::build_variable(out, 10, 0x08, 1, 1, big.data(), 8), 0);
    EXPECT_EQ(ft12::build_fixed(out, 4, 0x08, 1, 1), 0);
    EXPECT_EQ(ft12::build_fixed(out, sizeof out, 0x08, 1, 3), 0);
}

TEST(Ft12Address, OneAndTwoOctetsLittleEndian) {
    std::uint8_t p[2] = {};
    EXPECT_EQ(ft12::set_address(p, 0x1234, 2), 2);
    EXPECT_EQ(to_hex(Bytes(p, p + 2)), "34 12");
    EXPECT_EQ(ft12::get_address(p, 2), 0x1234);
    // Read with size 1, the same memory gives just the low octet.
    EXPECT_EQ(ft12::get_address(p, 1), 0x34);
    EXPECT_EQ(ft12::set_address(p, 0x1234, 3), 0);  // outside the format: nothing written
    EXPECT_EQ(ft12::get_address(p, 0), 0);
    EXPECT_EQ(ft12::broadcast_address(1), 0xFF);
    EXPECT_EQ(ft12::broadcast_address(2), 0xFFFF);
}

struct DetectCase {
    const char* name;
    const char* read;
    int size;
    const char* found;  // what stays at the front; "" when the read is dropped
};

class Ft12Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Ft12Detect, FindsTheFirstFrameStart) {
    const auto& c = GetParam();
    Bytes buf = hex(c.read);
    int len = static_cast<int>(buf.size());
    // The call moves the kept octets to the front and changes len to match: seven octets with two
    // of garbage become five, and a dropped read leaves 0.
    ft12::detect_head(buf.data(), len, c.size);
    EXPECT_EQ(to_hex(Bytes(buf.begin(), buf.begin() + len)), c.found);
}

// A start octet alone is not enough. A 10 needs the end octet 16 four places on, or five with a
// two-octet address, and a 68 needs two equal lengths. Octets after the first frame are kept, so
// that a second frame in the same read is not lost.
INSTANTIATE_TEST_SUITE_P(
    Reads, Ft12Detect,
    ::testing::Values(
        DetectCase{"fixed", "10 49 01 4A 16", 1, "10 49 01 4A 16"},
        DetectCase{"garbage_first", "00 FF 10 49 01 4A 16", 1, "10 49 01 4A 16"},
        DetectCase{"variable_first_test", "68 02 02 68 73 01 74 16", 1, "68 02 02 68 73 01 74 16"},
        DetectCase{"two_frames_keeps_both", "10 49 01 4A 16 10 5B 01 5C 16", 1,
                   "10 49 01 4A 16 10 5B 01 5C 16"},
        DetectCase{"shorter_than_fixed", "10 49 01 4A", 1, ""},
        DetectCase{"single_char_alone", "E5", 1, ""},
        DetectCase{"no_start", "01 02 03 04 05 06 07", 1, ""},
        DetectCase{"two_octet_address", "AA 10 49 01 00 4A 16", 2, "10 49 01 00 4A 16"},
        DetectCase{"variable_lengths_differ", "68 02 03 68 73 01 74 16", 1, ""},
        DetectCase{"fixed_start_needs_end", "10 49 01 4A 17 00", 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
    const char* name;
    const char* frame;
    int size;
    ft12::Check check;
    int length;
};

class Ft12CheckFrame : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Ft12CheckFrame, Classifies) {
    const auto& c = GetParam();
    const Bytes buf = hex(c.frame);
    const auto f = ft12::check_frame(buf.data(), static_cast<int>(buf.size()), c.size);
    EXPECT_EQ(f.check, c.check);
    // The length is compared for good frames only; the 0 in the other rows is a filler.
    if (c.check == ft12::Check::Good) {
        EXPECT_EQ(f.length, c.length);
    }
}

// The length found is that of the frame, not of the read: 8 where 10 octets are given. In
// variable_too_short_for_address the checksum, end and total size all fit, so it is the length of
// 1, with no room for an address, that makes it Bad. In variable_cut_short the length 0A calls for
// 16 octets and 9 are there.
INSTANTIATE_TEST_SUITE_P(
    Frames, Ft12CheckFrame,
    ::testing::Values(
        CheckCase{"fixed_good", "10 49 01 4A 16", 1, ft12::Check::Good, 5},
        CheckCase{"fixed_bad_checksum", "10 49 01 4B 16", 1, ft12::Check::Bad, 0},
        CheckCase{"fixed_bad_end", "10 49 01 4A 17", 1, ft12::Check::Bad, 0},
        CheckCase{"fixed_two_octets", "10 49 01 00 4A 16", 2, ft12::Check::Good, 6},
        CheckCase{"variable_good", "68 02 02 68 73 01 74 16", 1, ft12::Check::Good, 8},
        CheckCase{"variable_trailing_octets", "68 02 02 68 73 01 74 16 10 49", 1, ft12::Check::Good, 8},
        CheckCase{"variable_bad_checksum", "68 02 02 68 73 01 75 16", 1, ft12::Check::Bad, 0},
        CheckCase{"variable_bad_end", "68 02 02 68 73 01 74 15", 1, ft12::Check::Bad, 0},
        CheckCase{"variable_cut_short", "68 0A 0A 68 73 01 64 01 06", 1, ft12::Check::Bad, 0},
        CheckCase{"variable_L_above_250", "68 FB FB 68 73 01", 1, ft12::Check::Bad, 0},
        CheckCase{"variable_too_short_for_address", "68 01 01 68 73 73 16", 1, ft12::Check::Bad, 0},
        CheckCase{"variable_needs_both_address_octets", "68 02 02 68 73 01 74 16", 2, ft12::Check::Bad, 0},
        CheckCase{"no_start", "E5", 1, ft12::Check::NoFrame, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The length 0B is 11; less one control and two address octets, 8 are left for the ASDU. The
// address octets 02 01 read as 0102.
TEST(Ft12CheckFrame, DecodesFields) {
    const Bytes buf = hex("68 0B 0B 68 08 02 01 64 01 06 01 00 00 00 14 8B 16");
    const auto f = ft12::check_frame(buf.data(), static_cast<int>(buf.size()), 2);
    ASSERT_EQ(f.check, ft12::Check::Good);
    EXPECT_TRUE(f.variable);
    EXPECT_EQ(f.control, 0x08);
    EXPECT_EQ(f.address, 0x0102);
    EXPECT_EQ(to_hex(Bytes(f.asdu, f.asdu + f.asdu_length)), "64 01 06 01 00 00 00 14");
}

TEST(Ft12CheckFrame, EveryTruncationOfAValidFrameIsRejected) {
    for (const char* text : {"10 7B 01 7C 16", "68 0A 0A 68 73 01 64 01 06 01 00 00 00 14 F4 16"}) {
        const Bytes buf = hex(text);
        // Starts at 0, so the empty read is covered too. The cut octets are still in memory behind
        // the given length, so a check that looked past it would find a good frame and fail here.
        for (std::size_t n = 0; n < buf.size(); ++n)
            EXPECT_NE(ft12::check_frame(buf.data(), static_cast<int>(n), 1).check, ft12::Check::Good)
                << text << " cut to " << n;
    }
}
