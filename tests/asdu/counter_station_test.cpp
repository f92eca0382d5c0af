// Integrated totals on a station object: counter readings, freeze with the
// station clock, counter interrogation by group with its confirmation, data
// and termination, the frames of types 16 and 37.

#include <gtest/gtest.h>

#include <string>

#include "MeasuredProbe.h"

namespace {

using measuredtest::Bytes;

// A received request leaves its confirmation in slot 12; an accepted read also leaves counter data
// pending in slot 18. Freezes and refusals use only the first.
constexpr unsigned char kConfirmSlot = 12;
constexpr unsigned char kDataSlot = 18;

// The fixed clock, 14:07:59.999: 59999 ms of minute 7.
const Bytes kCp24{0x5F, 0xEA, 0x07};
// The same three octets, milliseconds low octet first (0xEA5F = 59999), then hour 14, day 5, month
// 3, year 26.
const Bytes kCp56{0x5F, 0xEA, 0x07, 0x0E, 0x05, 0x03, 0x1A};
// The time tag of counters that have not been frozen yet.
const Bytes kZeroCp24{0x00, 0x00, 0x00};

// One information object with a two-octet address, low octets first. With a CP24 tag it is ten
// octets long, which the frame length test relies on.
Bytes counter_object(std::uint16_t address, std::uint32_t reading, unsigned char status, const Bytes& time) {
    Bytes b{static_cast<unsigned char>(address),
            static_cast<unsigned char>(address >> 8),
            static_cast<unsigned char>(reading),
            static_cast<unsigned char>(reading >> 8),
            static_cast<unsigned char>(reading >> 16),
            static_cast<unsigned char>(reading >> 24),
            status};
    b.insert(b.end(), time.begin(), time.end());
    return b;
}

// The object count is not worked out here: the caller puts it in the second header octet, and it
// must match the number of objects.
Bytes asdu(Bytes header, const std::vector<Bytes>& objects) {
    for (const Bytes& o : objects) header.insert(header.end(), o.begin(), o.end());
    return header;
}

// Confirmation and termination repeat the request with another cause, so this also builds the
// expected answers. The low six bits of qcc choose general (5) or a group, the top two choose read
// (0), freeze (0x40), freeze with reset (0x80) or reset (0xC0).
Bytes request(unsigned char cause, unsigned char qcc) {
    return {0x65, 0x01, cause, 0x01, 0x00, 0x00, qcc};
}

class CounterTest : public measuredtest::MeasuredTest {
protected:
    // The count of integrated totals through asDataTypedef.txt, before the
    // station is built.
    void counters(int n) {
        // The counter count is the tenth of thirteen values; the others stay at 1024.
        write_station_file("asDataTypedef.txt", "1024 1024 1024 1024 1024 1024 1024 1024 1024 " +
                                                    std::to_string(n) + " 1024 1024 1024");
    }
    // Sets the live reading only; frames send the frozen copy.
    void reading(int i, std::uint32_t v) { station().IT_NA_SetData(i, &v); }
    void receive(const Bytes& req) { station().receive(kConfirmSlot, &MeasuredProbe::decodeC_CI_NA_1, req); }
    Bytes confirmation() { return station().confirm(kConfirmSlot, &MeasuredProbe::encodeC_CI_NA_1); }
    // Builds the next type 16 frame of the running transfer, going on at IT_NA_ReqcallPtr. Group 0
    // stands for the general request.
    Bytes cp24_frame(unsigned char group) {
        return station().frame(&CDataASDU::IT_TA_GetReqcallFrame, group);
    }
    Bytes termination() {
        unsigned char out[256];
        const int n = station().encodeC_CIterm_NA_1(out);
        return Bytes(out, out + n);
    }
};

// The freeze copies readings and clock; the later read, a separate request, sends that copy.
TEST_F(CounterTest, FreezeThenReadSendsTheFrozenReadingsWithTheFreezeTime) {
    counters(3);
    reading(0, 100);
    reading(1, 200);
    reading(2, 300);
    receive(request(0x06, 0x45));
    EXPECT_NE(std::string(station().AsduDnRemark).find("冻结"), std::string::npos);
    EXPECT_EQ(confirmation(), request(0x07, 0x45));
    EXPECT_FALSE(station().pending(kDataSlot)) << "a freeze sends no counter data";

    // Later readings and a later clock change nothing of the frozen copy.
    reading(0, 999);
    measuredtest::fixed_now.seconds += 3600;
    receive(request(0x06, 0x05));
    EXPECT_EQ(confirmation(), request(0x07, 0x05));
    ASSERT_TRUE(station().pending(kDataSlot));
    EXPECT_EQ(station().serv_GetNextCOT(kDataSlot), 37);

    // The status octet carries the sequence number, here 0, 1 and 2, and addresses run up from
    // 0x6401 for counter 0.
    EXPECT_EQ(cp24_frame(0), asdu({0x10, 0x03, 0x25, 0x01}, {counter_object(0x6401, 100, 0, kCp24),
                                                             counter_object(0x6402, 200, 1, kCp24),
                                                             counter_object(0x6403, 300, 2, kCp24)}));
    // Sending the last counter ends the transfer: pointer and flag are back at zero, ready for
    // another request.
    EXPECT_EQ(station().IT_NA_ReqcallPtr, 0);
    EXPECT_EQ(station().IT_NA_ReqcallFlag, 0);
    EXPECT_FALSE(station().IT_NA_ScanReqcallFlag(0));
    EXPECT_EQ(termination(), request(0x0A, 0x05));
}

TEST_F(CounterTest, GroupReadTakesOnlyTheCountersOfItsGroup) {
    counters(5);
    for (int i = 0; i < 5; ++i) reading(i, static_cast<std::uint32_t>(i + 1));
    // Counters 1 and 3 join group 1, so addresses 0x6402 and 0x6404 are expected below.
    station().point_defs(CDataASDU::kFamilyIT)[1].group = 1;
    station().point_defs(CDataASDU::kFamilyIT)[3].group = 1;
    receive(request(0x06, 0x41));  // freeze group 1: freezes every counter
    confirmation();

    receive(request(0x06, 0x01));
    EXPECT_NE(std::string(station().AsduDnRemark).find("组号:1"), std::string::npos);
    EXPECT_EQ(confirmation(), request(0x07, 0x01));
    // The cause is 37 plus the group number, so group 1 gives 38 (0x26).
    EXPECT_EQ(station().serv_GetNextCOT(kDataSlot), 38);
    EXPECT_TRUE(station().IT_NA_ScanReqcallFlag(1));
    // Sequence numbers count the objects sent, not the counter indexes: counter 3 gets number 1.
    EXPECT_EQ(cp24_frame(1), asdu({0x10, 0x02, 0x26, 0x01}, {counter_object(0x6402, 2, 0, kCp24),
                                                             counter_object(0x6404, 4, 1, kCp24)}));
    EXPECT_NE(std::string(station().AsduUpRemark).find("组号:1"), std::string::npos);
    EXPECT_EQ(station().IT_NA_ReqcallPtr, 0);
    EXPECT_EQ(termination(), request(0x0A, 0x01));

    // The general request returns to cause 37 and every counter.
    receive(request(0x06, 0x05));
    confirmation();
    EXPECT_EQ(station().IT_NA_ReqcallGroup, 0);
    EXPECT_EQ(station().serv_GetNextCOT(kDataSlot), 37);
    EXPECT_EQ(cp24_frame(0)[1], 5);
}

// The live reading 77 must not leak into the answer, since only a freeze fills the copy.
TEST_F(CounterTest, ReadBeforeAnyFreezeSendsZerosWithTheClearedTime) {
    counters(1);
    reading(0, 77);
    receive(request(0x06, 0x05));
    confirmation();
    EXPECT_EQ(cp24_frame(0), asdu({0x10, 0x01, 0x25, 0x01}, {counter_object(0x6401, 0, 0, kZeroCp24)}));
}

TEST_F(CounterTest, FramesHoldWhatFitsWithSequenceNumbersFromZeroInEach) {
    counters(25);
    receive(request(0x06, 0x05));
    confirmation();
    const Bytes first = cp24_frame(0);
    // Four header octets and 24 objects of ten make 244; a 25th object would need 254 and has to
    // wait.
    ASSERT_EQ(first.size(), 4u + 24 * 10);
    EXPECT_EQ(first[1], 24);
    // The status octet follows two address and four reading octets, hence offset 6 within the
    // object.
    for (int k = 0; k < 24; ++k) EXPECT_EQ(first[4 + k * 10 + 6], k);
    EXPECT_EQ(station().IT_NA_ReqcallPtr, 24);
    EXPECT_TRUE(station().IT_NA_ScanReqcallFlag(0));
    // The second frame goes on with counter 24 (0x6401 + 24 = 0x6419), but its sequence number
    // starts again at 0.
    EXPECT_EQ(cp24_frame(0), asdu({0x10, 0x01, 0x25, 0x01}, {counter_object(0x6419, 0, 0, kZeroCp24)}));
    EXPECT_FALSE(station().IT_NA_ScanReqcallFlag(0));
}

TEST_F(CounterTest, Cp56FormCarriesTheSevenOctetTimeTagAndTheWidestHeader) {
    counters(1);
    // Two cause octets, three address octets, two common address octets, and common address
    // 0x0102.
    station().widths(2, 3, 2, 0x0102);
    reading(0, 0x01020304);
    station().IT_NA_SetQuality(0, 1, 0xFF, 0xFF);
    station().IT_NA_Freeze();
    // Written by hand because counter_object() has a two-octet address. The last octet joins
    // quality 0x80 with sequence number 0.
    Bytes object{0x01, 0x64, 0x00, 0x04, 0x03, 0x02, 0x01, 0x80};
    object.insert(object.end(), kCp56.begin(), kCp56.end());
    EXPECT_EQ(station().frame(&CDataASDU::IT_TB_GetReqcallFrame, 0),
              asdu({0x25, 0x01, 0x25, 0x00, 0x02, 0x01}, {object}));
}

// The three flags are bits 0x80, 0x40 and 0x20: 1 sets, 0 clears, another value keeps. From 0xE0,
// the flags 1, 2, 0 give 0xC0; then 0, 0xFF, 1 give 0x60.
TEST_F(CounterTest, QualityFlagsSetClearOrKeepTheirBit) {
    counters(1);
    station().IT_NA_SetQuality(0, 1, 1, 1);
    EXPECT_EQ(station().IT_NA_GetByteQuality(0), 0xE0);
    station().IT_NA_SetQuality(0, 1, 2, 0);
    EXPECT_EQ(station().IT_NA_GetByteQuality(0), 0xC0);
    station().IT_NA_SetQuality(0, 0, 0xFF, 1);
    EXPECT_EQ(station().IT_NA_GetByteQuality(0), 0x60);
}

TEST_F(CounterTest, FreezeWithResetAndResetAreConfirmedAndChangeNothing) {
    counters(2);
    reading(0, 5);
    for (unsigned char qcc : {0x85, 0xC5}) {
        receive(request(0x06, qcc));
        EXPECT_EQ(confirmation(), request(0x07, qcc));
        EXPECT_FALSE(station().pending(kDataSlot));
        EXPECT_EQ(station().IT_NA_GetData(0), 5u);
        EXPECT_EQ(station().IT_NA_GetFreezeData(0), 0u);
    }
}

TEST_F(CounterTest, DeactivationEndsTheTransferWithoutTermination) {
    // At 24 counters a frame, 200 need several, so the transfer is still under way when the
    // deactivation arrives.
    counters(200);
    receive(request(0x06, 0x05));
    confirmation();
    EXPECT_FALSE(cp24_frame(0).empty());
    ASSERT_GT(station().IT_NA_ReqcallPtr, 0);
    receive(request(0x08, 0x05));
    EXPECT_NE(std::string(station().AsduDnRemark).find("撤销 电度"), std::string::npos);
    EXPECT_EQ(confirmation(), request(0x09, 0x05));
    EXPECT_FALSE(station().pending(kDataSlot));
    // The pointer goes back to zero, so a later read does not start in the middle of the counters.
    EXPECT_EQ(station().IT_NA_ReqcallPtr, 0);
    EXPECT_FALSE(station().IT_NA_ScanReqcallFlag(0));
}

TEST_F(CounterTest, RefusalsCarryTheRequestsQccAndFreezeNothing) {
    struct Case {
        Bytes req;
        unsigned char cause;
    };
    counters(1);
    reading(0, 9);
    // Each request spoils one field: cause 3 is answered with 45, common address 2 with 46, object
    // address 1 with 47. The answers still carry common address 1 and object address 0.
    for (const Case& c : {Case{{0x65, 0x01, 0x03, 0x01, 0x00, 0x00, 0x45}, 45},
                          Case{{0x65, 0x01, 0x06, 0x02, 0x00, 0x00, 0x45}, 46},
                          Case{{0x65, 0x01, 0x06, 0x01, 0x01, 0x00, 0x45}, 47}}) {
        receive(c.req);
        EXPECT_EQ(confirmation(), request(c.cause, 0x45));
        EXPECT_EQ(station().IT_NA_GetFreezeData(0), 0u);
    }
    // A broadcast common address is ours; the answer carries our own.
    receive({0x65, 0x01, 0x06, 0xFF, 0x00, 0x00, 0x45});
    EXPECT_EQ(confirmation(), request(0x07, 0x45));
    EXPECT_EQ(station().IT_NA_GetFreezeData(0), 9u);
}

// The request ends before its qcc octet, so there is nothing to confirm or act on.
TEST_F(CounterTest, ShortRequestIsDroppedWithoutAnswer) {
    counters(1);
    reading(0, 9);
    receive({0x65, 0x01, 0x06, 0x01, 0x00, 0x00});
    EXPECT_FALSE(station().pending(kConfirmSlot));
    EXPECT_EQ(station().IT_NA_GetFreezeData(0), 0u);
}

// With two counters the valid indexes are 0 and 1. Setters ignore others, and the getters give 0
// for them.
TEST_F(CounterTest, HostIndexOutsideTheCountIsIgnored) {
    counters(2);
    reading(2, 5);
    reading(-1, 5);
    station().IT_NA_SetQuality(2, 1, 1, 1);
    EXPECT_EQ(station().IT_NA_GetData(2), 0u);
    EXPECT_EQ(station().IT_NA_GetByteQuality(2), 0);
}

}  // namespace
