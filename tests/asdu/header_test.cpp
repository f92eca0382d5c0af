/*
 * Checks the header octets of an ASDU in both directions, then the list of served types and the
 * bound on frame length. The tests set the field widths directly on the station, and the same
 * widths steer both the Fill and the Get calls, so they must be in place before a header is
 * written or read. Expected frames are spelled out octet by octet, so a writer and reader that
 * share a mistake cannot hide it from each other.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "AsduProbe.h"

namespace {

using Bytes = std::vector<unsigned char>;

class HeaderTest : public AsduTest {};

// Writes a header the way every frame builder does and returns its octets.
Bytes write_header(AsduProbe& s, unsigned char type, unsigned char vsq, unsigned char cause,
                   unsigned short ca, std::uint32_t ioa) {
    // Sixteen octets leave room for the widest header used here: type, vsq, then 2 + 2 + 3 octets,
    // nine in all.
    unsigned char buf[16] = {};
    int n = 0;
    buf[n++] = type;
    buf[n++] = vsq;
    // Each Fill call returns the octets it wrote, which places the next field. The last argument,
    // 0, is the originator and appears in the frame only when the cause takes two octets.
    n += s.Fill_TransferCause(buf + n, cause, 0);
    n += s.Fill_ASDU_Common_addr(buf + n, ca);
    n += s.Fill_InfoBodyAddr(buf + n, ioa);
    return Bytes(buf, buf + n);
}

TEST_F(HeaderTest, DefaultWidthsWriteCauseCommonAddressAndTwoOctetObjectAddress) {
    auto& s = station();
    EXPECT_EQ(write_header(s, 1, 0x01, 3, 1, 0x1234), (Bytes{0x01, 0x01, 0x03, 0x01, 0x34, 0x12}));
}

struct WidthCase {
    // The order here is not the order on the wire, where the common address precedes the object
    // address: {1, 2, 2} gives one cause octet, two of common address, then two of object address.
    int cause, ioa, common;
    Bytes expected;  // type 45, vsq 1, cause 0x47, ca 0x0102, ioa 0x345678
};

TEST_F(HeaderTest, EveryWidthWritesItsLowOctetsFirstAndReadsBack) {
    const WidthCase cases[] = {
        {1, 1, 1, {45, 1, 0x47, 0x02, 0x78}},
        {1, 2, 1, {45, 1, 0x47, 0x02, 0x78, 0x56}},
        {1, 3, 1, {45, 1, 0x47, 0x02, 0x78, 0x56, 0x34}},
        {2, 2, 1, {45, 1, 0x47, 0x00, 0x02, 0x78, 0x56}},
        {1, 2, 2, {45, 1, 0x47, 0x02, 0x01, 0x78, 0x56}},
        {2, 3, 2, {45, 1, 0x47, 0x00, 0x02, 0x01, 0x78, 0x56, 0x34}},
    };
    auto& s = station();
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cause << "/" << c.ioa << "/" << c.common);
        s.cause_size_ = c.cause;
        s.addr_size_ = c.ioa;
        s.common_addr_size_ = c.common;
        s.common_addr_ = 0x0102;
        EXPECT_EQ(write_header(s, 45, 1, 0x47, 0x0102, 0x345678), c.expected);

        Bytes in = c.expected;
        // Type and vsq take one octet each at any width, so reading starts at the cause.
        unsigned char* p = in.data() + 2;
        // The originator starts at 0xEE so that the check for 0 proves the reader stores it even
        // when the cause has one octet and no originator is sent.
        unsigned char cause = 0, orig = 0xEE;
        unsigned short ca = 0;
        std::uint32_t ioa = 0;
        p += s.Get_TransferCause(p, &cause, &orig);
        p += s.Get_ASDU_Common_addr(p, &ca);
        p += s.Get_InfoBodyAddr(p, &ioa);
        // Ending exactly at the end shows that the three returned lengths add up to the octets
        // present.
        EXPECT_EQ(p, in.data() + in.size());
        EXPECT_EQ(cause, 0x47);  // P/N and test bits come back with the cause
        EXPECT_EQ(orig, 0);
        // With one octet only 0x02 survives. It is not the broadcast value, so it comes back as
        // read and is not replaced by the station's 0x0102.
        EXPECT_EQ(ca, 0x0102 & (c.common == 1 ? 0xFF : 0xFFFF));
        // A narrower object address loses its high octets: two octets of 0x345678 read back as
        // 0x5678.
        const std::uint32_t mask = c.ioa == 1 ? 0xFF : c.ioa == 2 ? 0xFFFF : 0xFFFFFF;
        EXPECT_EQ(ioa, 0x345678u & mask);
    }
}

TEST_F(HeaderTest, TwoOctetCauseReadsTheOriginatorButAnswersCarryZero) {
    auto& s = station();
    s.cause_size_ = 2;
    unsigned char request[] = {0x06, 0x2A};
    unsigned char cause = 0, orig = 0;
    EXPECT_EQ(s.Get_TransferCause(request, &cause, &orig), 2);
    EXPECT_EQ(cause, 6);
    EXPECT_EQ(orig, 0x2A);
    // The originator 0x2A just read must not leak into the next header, whose fourth octet stays
    // 0.
    EXPECT_EQ(write_header(s, 100, 1, 7, 1, 0), (Bytes{100, 1, 7, 0, 1, 0, 0}));
}

TEST_F(HeaderTest, BroadcastCommonAddressReadsAsTheStationsOwn) {
    auto& s = station();
    s.common_addr_ = 0x0305;
    unsigned short ca = 0;

    s.common_addr_size_ = 1;
    unsigned char one[] = {0xFF};
    EXPECT_EQ(s.Get_ASDU_Common_addr(one, &ca), 1);
    EXPECT_EQ(ca, 0x0305);
    // Only all ones means broadcast; 0xFE, one below, is returned unchanged.
    unsigned char other[] = {0xFE};
    s.Get_ASDU_Common_addr(other, &ca);
    EXPECT_EQ(ca, 0xFE);

    s.common_addr_size_ = 2;
    unsigned char two[] = {0xFF, 0xFF};
    EXPECT_EQ(s.Get_ASDU_Common_addr(two, &ca), 2);
    EXPECT_EQ(ca, 0x0305);
    // 0x00FF is an ordinary address with a two-octet field.
    unsigned char low[] = {0xFF, 0x00};
    s.Get_ASDU_Common_addr(low, &ca);
    EXPECT_EQ(ca, 0x00FF);
}

// --- served types --------------------------------------------------------------

std::vector<int> listed(const AsduProbe& s) {
    // Returns a copy, so a list taken before a call can be compared with the one after it.
    return std::vector<int>(std::begin(s.TagList), std::end(s.TagList));
}

TEST_F(HeaderTest, EnablingAddsAtTheFirstFreeEntryOnceAndNeverIntoAFullList) {
    auto& s = station();
    s.set_Tag_enable(1, true);
    s.set_Tag_enable(9, true);
    s.set_Tag_enable(1, true);
    // The list has 32 entries and 0 marks a free one. The second enabling of type 1 must leave no
    // third entry.
    std::vector<int> expected(32, 0);
    expected[0] = 1;
    expected[1] = 9;
    EXPECT_EQ(listed(s), expected);
    EXPECT_TRUE(s.IsTaginlist(9));
    EXPECT_FALSE(s.IsTaginlist(10));

    // Thirty more types fill entries 2 to 31, so 129 lands in the last one and type 45 finds no
    // room.
    for (int t = 100; t < 130; ++t) s.set_Tag_enable(static_cast<unsigned char>(t), true);
    EXPECT_EQ(s.TagList[31], 129);
    const auto full = listed(s);
    s.set_Tag_enable(45, true);
    EXPECT_EQ(listed(s), full);
    EXPECT_FALSE(s.IsTaginlist(45));
}

TEST_F(HeaderTest, DisablingMovesTheLaterTypesForwardAndFreesTheLastEntry) {
    auto& s = station();
    for (int t : {1, 3, 9, 11}) s.set_Tag_enable(static_cast<unsigned char>(t), true);
    s.set_Tag_enable(3, false);
    s.set_Tag_enable(77, false);  // not listed: nothing changes
    std::vector<int> expected(32, 0);
    expected[0] = 1;
    expected[1] = 9;
    expected[2] = 11;
    EXPECT_EQ(listed(s), expected);

    // From a full list: the last entry becomes free.
    for (int k = 0; k < 32; ++k) s.TagList[k] = static_cast<unsigned char>(k + 1);
    // Type 16 sits at index 15. Types 17 to 32 each move down one place, index 14 keeps 15, and
    // index 31 is cleared so that 32 is not listed twice.
    s.set_Tag_enable(16, false);
    EXPECT_EQ(s.TagList[14], 15);
    EXPECT_EQ(s.TagList[15], 17);
    EXPECT_EQ(s.TagList[30], 32);
    EXPECT_EQ(s.TagList[31], 0);
}

// --- largest ASDU length ----------------------------------------------------------

TEST_F(HeaderTest, FrameBuildersUseTheSettingBoundedByTheLinkAndTheSmallestFrame) {
    auto& s = station();
    EXPECT_EQ(s.max_asdu_len_, 0);  // after construction
    EXPECT_EQ(s.asdu_limit(), 38);

    // The limit is the smaller of setting and capacity, but at least 38: 1000 over 249 gives 249,
    // and -5 over 248 gives 38.
    struct Case {
        int setting, capacity, limit;
    } cases[] = {
        {246, 248, 246},  {248, 248, 248}, {249, 248, 248}, {248, 247, 247},
        {1000, 249, 249}, {37, 248, 38},   {-5, 248, 38},   {38, 248, 38},
    };
    for (const Case& c : cases) {
        s.Setlinkerbuffsize(c.setting);
        // The capacity changes after the setting is stored, so the limit has to be worked out when
        // it is asked for, not when the setting is made.
        s.link_capacity = c.capacity;
        EXPECT_EQ(s.max_asdu_len_, c.setting) << "the setting keeps the value given";
        EXPECT_EQ(s.asdu_limit(), c.limit) << c.setting << " over a link of " << c.capacity;
    }
}

}  // namespace
