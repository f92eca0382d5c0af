// The change judge of the measured values on its own: deadband and limits for
// 16-bit two's-complement words and for IEEE floats.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>

#include "asdu/Judge.h"

namespace {

using measured::judge_float;
using measured::judge_word;
using measured::Limits;
using measured::Verdict;

// Converting a negative int to an unsigned 16-bit word is modulo 65536, so w(-5) is 0xFFFB and
// w(-32768) is 0x8000. The rows can therefore be written as signed numbers.
constexpr std::uint16_t w(int v) {
    return static_cast<std::uint16_t>(v);
}
// Defaults of the 16-bit parameter families: deadband 0, low -32768, high 32767.
constexpr Limits<std::uint16_t> kWordDefaults{0, 0x8000, 0x7fff};

struct WordCase {
    const char* name;
    Limits<std::uint16_t> p;
    int stored;
    int incoming;
    Verdict expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WordCase; without it a failing row is printed as raw bytes.
void PrintTo(const WordCase& c, std::ostream* os) {
    *os << c.name;
}

// From -5 to 3 the difference is 8: a deadband of 7 reports it, a deadband of 8 refuses it. Read
// as unsigned words the two would lie 65528 apart, and the second row would fail. From 32767 to
// -32768 the difference is 65535, which in 16 bits would wrap to -1 and slip under 30000. Likewise
// the magnitude of -32768 is 32768, one more than the default high limit, and needs a wider type
// than the word.
const WordCase kWordCases[] = {
    {"real change reported", kWordDefaults, 100, 101, Verdict::kReport},
    {"equal value refused", kWordDefaults, 101, 101, Verdict::kRefuse},
    {"difference taken signed", {w(7), 0x8000, 0x7fff}, -5, 3, Verdict::kReport},
    {"deadband is strict", {w(8), 0x8000, 0x7fff}, -5, 3, Verdict::kRefuse},
    {"inside the deadband refused", {w(10), 0x8000, 0x7fff}, 100, 105, Verdict::kRefuse},
    {"beyond the deadband reported", {w(10), 0x8000, 0x7fff}, 100, 111, Verdict::kReport},
    {"full range difference does not wrap", {w(30000), 0x8000, 0x7fff}, 32767, -32768, Verdict::kReport},
    {"limit tests the stored value, not the new", {w(5000), 0x8000, w(1000)}, 100, 2000, Verdict::kRefuse},
    {"stored beyond the high limit reports an equal value",
     {w(5000), 0x8000, w(1000)},
     2000,
     2000,
     Verdict::kReport},
    {"negative stored value uses its magnitude", {w(5000), 0x8000, w(1000)}, -2000, -2000, Verdict::kReport},
    {"most negative word exceeds the default high limit", kWordDefaults, -32768, -32768, Verdict::kReport},
    {"stored below the low limit reports", {w(0), w(50), 0x7fff}, -10, -10, Verdict::kReport},
    {"stored above the low limit refuses", {w(0), w(50), 0x7fff}, 60, 60, Verdict::kRefuse},
    {"negative low limit never fires", {w(0), w(-1), 0x7fff}, 0, 0, Verdict::kRefuse},
    {"negative deadband reports even an equal value", {w(-1), 0x8000, 0x7fff}, 7, 7, Verdict::kReport},
    {"negative high limit always fires", {w(0), 0x8000, w(-1)}, 0, 0, Verdict::kReport},
};

class WordJudge : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordJudge, JudgesAfterTheEndOfInitialisation) {
    const WordCase& c = GetParam();
    // The stored value goes before the incoming one. Swapped, the row with 100 stored, 2000
    // incoming and high limit 1000 would test 2000 against the limit and report.
    EXPECT_EQ(judge_word(true, w(c.stored), w(c.incoming), c.p), c.expected) << c.name;
}

TEST_P(WordJudge, StoresSilentlyBeforeTheEndOfInitialisation) {
    const WordCase& c = GetParam();
    // The expected column is left out on purpose: with the first argument false, even rows beyond
    // a limit must give kStore.
    EXPECT_EQ(judge_word(false, w(c.stored), w(c.incoming), c.p), Verdict::kStore) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, WordJudge, ::testing::ValuesIn(kWordCases));

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr Limits<float> kFloatDefaults{0.0f, -100000.0f, 100000.0f};

// The base pattern has all exponent bits and the quiet bit set, so a payload within the low 22
// bits gives a distinct quiet NaN, such as 0x7FC00001 for 1. The bits are copied with memcpy
// because a numeric conversion would yield an ordinary number.
float nan_with_payload(std::uint32_t payload) {
    const std::uint32_t bits = 0x7FC00000u | payload;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct FloatCase {
    const char* name;
    Limits<float> p;
    float stored;
    float incoming;
    Verdict expected;
};
void PrintTo(const FloatCase& c, std::ostream* os) {
    *os << c.name;
}

// Ordered comparisons with NaN are false, which is why the NaN limits do not fire. A NaN deadband
// compared the same way would refuse every change, so the rows require it to act as 0. For two
// infinities the difference is itself NaN, and the report has to come from the high limit.
const FloatCase kFloatCases[] = {
    {"real change reported", kFloatDefaults, 1.5f, 1.6f, Verdict::kReport},
    {"equal value refused", kFloatDefaults, 1.5f, 1.5f, Verdict::kRefuse},
    {"inside the deadband refused", {0.5f, -100000.0f, 100000.0f}, 1.0f, 1.4f, Verdict::kRefuse},
    {"beyond the deadband reported", {0.5f, -100000.0f, 100000.0f}, 1.0f, 1.6f, Verdict::kReport},
    {"stored beyond the default high limit reports an equal value", kFloatDefaults, 150000.0f, 150000.0f,
     Verdict::kReport},
    {"negative stored value uses its magnitude", kFloatDefaults, -150000.0f, -150000.0f, Verdict::kReport},
    {"infinite stored value exceeds the high limit", kFloatDefaults, kInf, kInf, Verdict::kReport},
    // NaN: a change whenever the bits differ, never a frozen point.
    {"NaN replaced by a number", kFloatDefaults, kNaN, 1.0f, Verdict::kReport},
    {"number replaced by NaN", kFloatDefaults, 1.0f, kNaN, Verdict::kReport},
    {"the same NaN again refused", kFloatDefaults, kNaN, kNaN, Verdict::kRefuse},
    {"another NaN reported", kFloatDefaults, nan_with_payload(1), nan_with_payload(2), Verdict::kReport},
    {"NaN deadband counts as 0: change reported",
     {kNaN, -100000.0f, 100000.0f},
     1.0f,
     1.0001f,
     Verdict::kReport},
    {"NaN deadband counts as 0: equal refused", {kNaN, -100000.0f, 100000.0f}, 1.0f, 1.0f, Verdict::kRefuse},
    {"NaN high limit never fires", {0.0f, -100000.0f, kNaN}, 200000.0f, 200000.0f, Verdict::kRefuse},
    {"NaN low limit never fires", {0.0f, kNaN, 100000.0f}, 0.0f, 0.0f, Verdict::kRefuse},
    {"positive low limit fires", {0.0f, 1.0f, 100000.0f}, 0.5f, 0.5f, Verdict::kReport},
};

class FloatJudge : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatJudge, JudgesAfterTheEndOfInitialisation) {
    const FloatCase& c = GetParam();
    EXPECT_EQ(judge_float(true, c.stored, c.incoming, c.p), c.expected) << c.name;
}

TEST_P(FloatJudge, StoresSilentlyBeforeTheEndOfInitialisation) {
    const FloatCase& c = GetParam();
    EXPECT_EQ(judge_float(false, c.stored, c.incoming, c.p), Verdict::kStore) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, FloatJudge, ::testing::ValuesIn(kFloatCases));

}  // namespace
