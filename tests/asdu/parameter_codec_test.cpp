// Parameter activations of types 110 to 112 as received, their
// confirmations, and the four objects of an entry, without a station.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "asdu/ParameterCodec.h"

namespace {

using asdu_codec::HeaderSizes;
using measured::ActivationResult;
using measured::decode_activation;
using measured::encode_confirmation;
using measured::ParamTarget;
using Bytes = std::vector<unsigned char>;

// Type 110 listed, common address 1, the built-in range of P_ME_NA.
constexpr ParamTarget kTarget{true, 1, 0x5001, 0x5400, 1024};

// One refused activation: the request, the target it is checked against, and the cause and error
// kind expected. Rows that break several rules at once fix the order of the checks. With cause
// 0x08 and common address 2 on a type that is not listed, 44 must win over 45 and 46.
struct RefusalCase {
    const char* name;
    Bytes request;
    ParamTarget target;
    std::uint8_t cause;
    std::uint8_t error_kind;
};
// GoogleTest finds this through the type's namespace; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// In the last row 0x5401 lies within 0x5001 to 0x6000, but its index 0x5401 - 0x5001 = 1024 is one
// past the 1024 entries. The range test alone would let it through, so the index needs its own
// check.
const RefusalCase kRefusals[] = {
    {"type not listed",
     {0x6E, 0x01, 0x06, 0x01, 0x01, 0x50, 0x05, 0x00, 0x01},
     {false, 1, 0x5001, 0x5400, 1024},
     44,
     0},
    {"type not listed comes before a bad cause",
     {0x6E, 0x01, 0x08, 0x02, 0x01, 0x50, 0x05, 0x00, 0x01},
     {false, 1, 0x5001, 0x5400, 1024},
     44,
     0},
    {"deactivation", {0x6E, 0x01, 0x08, 0x01, 0x01, 0x50, 0x05, 0x00, 0x01}, kTarget, 45, 1},
    {"bad cause comes before a foreign address",
     {0x6E, 0x01, 0x03, 0x02, 0x01, 0x50, 0x05, 0x00, 0x01},
     kTarget,
     45,
     1},
    {"foreign common address", {0x6E, 0x01, 0x06, 0x02, 0x01, 0x50, 0x05, 0x00, 0x01}, kTarget, 46, 2},
    {"broadcast common address", {0x6E, 0x01, 0x06, 0xFF, 0x01, 0x50, 0x05, 0x00, 0x01}, kTarget, 46, 2},
    {"address below the range", {0x6E, 0x01, 0x06, 0x01, 0x00, 0x50, 0x05, 0x00, 0x01}, kTarget, 47, 4},
    {"address one beyond the range", {0x6E, 0x01, 0x06, 0x01, 0x01, 0x54, 0x05, 0x00, 0x01}, kTarget, 47, 4},
    {"index beyond the tables of a wide range",
     {0x6E, 0x01, 0x06, 0x01, 0x01, 0x54, 0x05, 0x00, 0x01},
     {true, 1, 0x5001, 0x6000, 1024},
     47,
     4},
};

class ParameterRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ParameterRefusal, AnswersWithTheFirstFailingCheck) {
    const RefusalCase& c = GetParam();
    const auto a = decode_activation<std::uint16_t>(c.request.data(), static_cast<int>(c.request.size()),
                                                    HeaderSizes{}, c.target);
    EXPECT_EQ(a.result, ActivationResult::kRefuse) << c.name;
    EXPECT_EQ(a.answer_cause, c.cause) << c.name;
    EXPECT_EQ(a.error_kind, c.error_kind) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ParameterRefusal, ::testing::ValuesIn(kRefusals));

TEST(ParameterActivation, AcceptsEveryKindAndIgnoresQualifierAndCauseBits) {
    struct Case {
        std::uint8_t cause;
        std::uint8_t qpm;
        std::uint8_t kind;
    };
    // Test bit, P/N bit, LPC and POP play no part; an unknown kind is accepted.
    for (const Case c : {Case{0x06, 0x01, 1}, Case{0x86, 0x02, 2}, Case{0x46, 0x03, 3}, Case{0x06, 0x44, 4},
                         Case{0x06, 0xC1, 1}, Case{0x06, 0x05, 5}, Case{0x06, 0x00, 0}}) {
        // Only the low six bits count in both octets: causes 0x86 and 0x46 give 6, QPM 0x44 gives
        // kind 4 and 0xC1 kind 1. Address 0x5003 is index 2, and the word 0xFFFB reads as -5 only
        // after the cast to signed.
        const Bytes req{0x6E, 0x01, c.cause, 0x01, 0x03, 0x50, 0xFB, 0xFF, c.qpm};
        const auto a = decode_activation<std::uint16_t>(req.data(), 9, HeaderSizes{}, kTarget);
        EXPECT_EQ(a.result, ActivationResult::kAccept);
        EXPECT_EQ(a.answer_cause, 7);
        EXPECT_EQ(a.index, 2);
        EXPECT_EQ(a.kind(), c.kind);
        EXPECT_EQ(static_cast<std::int16_t>(a.value), -5);
    }
}

TEST(ParameterActivation, ReadsAFloatLittleEndianInTheWidestHeader) {
    // The middle size is the object address, three octets here; cause and common address take two
    // each.
    const HeaderSizes wide{2, 3, 2};
    // Cause 6 with originator 9, common address 0x0102, IOA 0x005802, 12.5, QPM 4.
    const Bytes req{0x70, 0x01, 0x06, 0x09, 0x02, 0x01, 0x02, 0x58, 0x00, 0x00, 0x00, 0x48, 0x41, 0x04};
    // The index is 0x5802 - 0x5801 = 1, and the octets 00 00 48 41 make 0x41480000, which is 12.5.
    const auto a = decode_activation<float>(req.data(), static_cast<int>(req.size()), wide,
                                            ParamTarget{true, 0x0102, 0x5801, 0x6000, 1024});
    ASSERT_EQ(a.result, ActivationResult::kAccept);
    EXPECT_EQ(a.index, 1);
    EXPECT_EQ(a.kind(), 4);
    EXPECT_EQ(a.value, 12.5f);
}

TEST(ParameterActivation, EveryTruncationIsDroppedBeforeAnyCheck) {
    const Bytes word{0x6E, 0x01, 0x06, 0x01, 0x01, 0x50, 0x05, 0x00, 0x01};
    const Bytes flt{0x70, 0x01, 0x06, 0x01, 0x01, 0x58, 0x00, 0x00, 0x48, 0x41, 0x04};
    // Not listed either: the length test still comes first.
    const ParamTarget unlisted{false, 1, 0x5001, 0x6000, 1024};
    // Lengths 0 to 8 of 9 octets are tried here and 0 to 10 of 11 below. If the listing were
    // checked first, the unlisted target would turn the drop into a refusal.
    for (int n = 0; n < static_cast<int>(word.size()); ++n)
        EXPECT_EQ(decode_activation<std::uint16_t>(word.data(), n, HeaderSizes{}, unlisted).result,
                  ActivationResult::kDrop)
            << n;
    for (int n = 0; n < static_cast<int>(flt.size()); ++n)
        EXPECT_EQ(decode_activation<float>(flt.data(), n, HeaderSizes{}, unlisted).result,
                  ActivationResult::kDrop)
            << n;
    // A negative length has to be caught before the pointer is read, which is null here.
    EXPECT_EQ(decode_activation<std::uint16_t>(nullptr, -3, HeaderSizes{}, kTarget).result,
              ActivationResult::kDrop);
}

TEST(ParameterConfirmation, MirrorsTheRequestWithVsq1AndEveryOctetAfterTheFirstAddress) {
    // Two objects: only the first is applied, but all octets come back.
    const Bytes req{0x6E, 0x02, 0x06, 0x01, 0x01, 0x50, 0x05, 0x00, 0x01, 0x02, 0x50, 0x07, 0x00, 0x01};
    unsigned char out[256];
    // Type, cause and common address come from the arguments, and the VSQ becomes 1 although the
    // request has 2. The octets after the header are copied to the end, so the answer is as long
    // as the request.
    const int n =
        encode_confirmation(110, 7, req.data(), static_cast<int>(req.size()), HeaderSizes{}, 1, out, 256);
    EXPECT_EQ(Bytes(out, out + n),
              (Bytes{0x6E, 0x01, 0x07, 0x01, 0x01, 0x50, 0x05, 0x00, 0x01, 0x02, 0x50, 0x07, 0x00, 0x01}));
}

TEST(ParameterConfirmation, RefusalCarriesOurCommonAddressAndOriginator0) {
    const HeaderSizes sizes{2, 2, 2};
    const Bytes req{0x6F, 0x01, 0x06, 0x05, 0x09, 0x00, 0x01, 0x54, 0x10, 0x00, 0x01};
    unsigned char out[256];
    // Cause 46 appears as 0x2E, common address 9 becomes 1 and originator 5 becomes 0. The object
    // address, value and QPM come back as sent.
    const int n = encode_confirmation(111, 46, req.data(), static_cast<int>(req.size()), sizes, 1, out, 256);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x6F, 0x01, 0x2E, 0x00, 0x01, 0x00, 0x01, 0x54, 0x10, 0x00, 0x01}));
}

TEST(ParameterConfirmation, ShortCopyAnswersWithAddress0AndNothingElse) {
    // Four header octets and only half of an object address. The lone 0x01 is not copied; a full
    // address of 0 takes its place.
    const Bytes req{0x6E, 0x01, 0x06, 0x01, 0x01};
    unsigned char out[256];
    const int n =
        encode_confirmation(110, 7, req.data(), static_cast<int>(req.size()), HeaderSizes{}, 1, out, 256);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x6E, 0x01, 0x07, 0x01, 0x00, 0x00}));
}

TEST(ParameterEntry, FourObjectsInKindOrderWithTheirQpm) {
    unsigned char out[256];
    asdu_codec::AsduWriter w(out, 246, HeaderSizes{});
    // Cause 20 + 14 = 34, or 0x22, answers an interrogation of group 14. The count is put in
    // afterwards by set_vsq, when the objects are written.
    w.header(110, 20 + 14, 1);
    const std::uint16_t word_values[4] = {0, 0, 0x8000, 0x7fff};
    measured::write_entry(w, 0x5001, word_values);
    w.set_vsq(4);
    ASSERT_TRUE(w.ok());
    // Each object repeats the address, so it takes 2 + 2 + 1 = 5 octets and the four take 20.
    EXPECT_EQ(measured::entry_octets<std::uint16_t>(HeaderSizes{}), 20);
    EXPECT_EQ(Bytes(out, out + w.size()),
              (Bytes{0x6E, 0x04, 0x22, 0x01, 0x01, 0x50, 0x00, 0x00, 0x01, 0x01, 0x50, 0x00,
                     0x00, 0x02, 0x01, 0x50, 0x00, 0x80, 0x03, 0x01, 0x50, 0xFF, 0x7F, 0x04}));

    // This writer starts again at the front of out and writes no header, so the first object
    // begins at octet 0. An object has 1 + 4 + 1 = 6 octets, which puts the two limits at octets
    // 12 to 23.
    asdu_codec::AsduWriter f(out, 246, HeaderSizes{1, 1, 1});
    const float float_values[4] = {12.5f, 0.0f, -100000.0f, 100000.0f};
    measured::write_entry(f, 0x01, float_values);
    EXPECT_EQ(f.size(), measured::entry_octets<float>(HeaderSizes{1, 1, 1}));
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x01, 0x00, 0x00, 0x48, 0x41, 0x01}));
    EXPECT_EQ(Bytes(out + 12, out + 24),
              (Bytes{0x01, 0x00, 0x50, 0xC3, 0xC7, 0x03, 0x01, 0x00, 0x50, 0xC3, 0x47, 0x04}));
}

}  // namespace
