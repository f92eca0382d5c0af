// Counter interrogation requests and answers, and the counter object, without
// a station.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "asdu/CounterCodec.h"

namespace {

using asdu_codec::HeaderSizes;
using counters::decode_request;
using counters::RequestResult;
using Bytes = std::vector<unsigned char>;

// Sizes are given as cause, object address and common address octets. Empty braces stand for 1, 2
// and 1, which makes a request of 7 octets; 2, 3 and 2 make one of 10.
struct RequestCase {
    const char* name;
    HeaderSizes sizes;
    Bytes request;
    RequestResult result;
    std::uint8_t cause;
    // 0 when the request is accepted, otherwise which check failed: 1 for the cause, 2 for the
    // common address, 4 for the object address.
    std::uint8_t error_kind;
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// octets.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

// 0xC6 is cause 6 with both upper bits set, and these are masked off. FF 00 in a two-octet field
// reads as 255, not as the broadcast 0xFFFF, so it counts as a foreign address. The row named for
// its bad cause is wrong in all three checked fields, yet reports the cause alone.
const RequestCase kRequests[] = {
    {"freeze, general", {}, {0x65, 0x01, 0x06, 0x01, 0x00, 0x00, 0x45}, RequestResult::kActivate, 7, 0},
    {"P/N and test bits ignored",
     {},
     {0x65, 0x01, 0xC6, 0x01, 0x00, 0x00, 0x05},
     RequestResult::kActivate,
     7,
     0},
    {"deactivation", {}, {0x65, 0x01, 0x08, 0x01, 0x00, 0x00, 0x05}, RequestResult::kDeactivate, 9, 0},
    {"broadcast reads as ours",
     {},
     {0x65, 0x01, 0x06, 0xFF, 0x00, 0x00, 0x05},
     RequestResult::kActivate,
     7,
     0},
    {"two-octet broadcast",
     {1, 2, 2},
     {0x65, 0x01, 0x06, 0xFF, 0xFF, 0x00, 0x00, 0x05},
     RequestResult::kActivate,
     7,
     0},
    {"one-octet broadcast pattern in a two-octet field",
     {1, 2, 2},
     {0x65, 0x01, 0x06, 0xFF, 0x00, 0x00, 0x00, 0x05},
     RequestResult::kRefuse,
     46,
     2},
    {"spontaneous cause", {}, {0x65, 0x01, 0x03, 0x01, 0x00, 0x00, 0x05}, RequestResult::kRefuse, 45, 1},
    {"bad cause comes first", {}, {0x65, 0x01, 0x03, 0x02, 0x01, 0x00, 0x05}, RequestResult::kRefuse, 45, 1},
    {"foreign common address", {}, {0x65, 0x01, 0x06, 0x02, 0x00, 0x00, 0x05}, RequestResult::kRefuse, 46, 2},
    {"object address not 0", {}, {0x65, 0x01, 0x06, 0x01, 0x01, 0x00, 0x05}, RequestResult::kRefuse, 47, 4},
    {"widest header",
     {2, 3, 2},
     {0x65, 0x01, 0x06, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
     RequestResult::kActivate,
     7,
     0},
};

class CounterRequestTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CounterRequestTable, DecidesAsTheChecksSay) {
    const RequestCase& c = GetParam();
    // The last argument is the station's own common address, which the requests are checked
    // against.
    const auto r = decode_request(c.request.data(), static_cast<int>(c.request.size()), c.sizes, 1);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.answer_cause, c.cause) << c.name;
    EXPECT_EQ(r.error_kind, c.error_kind) << c.name;
    // The qualifier is the last octet in each row and is returned for refused requests as well.
    EXPECT_EQ(r.qcc, c.request.back()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, CounterRequestTable, ::testing::ValuesIn(kRequests));

TEST(CounterRequest, EveryTruncationIsDropped) {
    const Bytes req{0x65, 0x01, 0x03, 0x02, 0x01, 0x00, 0x05};  // would be refused if whole
    // Stops one octet short of the whole request. The faulty cause is already present from three
    // octets on, but an incomplete request gets no refusal.
    for (int n = 0; n < static_cast<int>(req.size()); ++n)
        EXPECT_EQ(decode_request(req.data(), n, HeaderSizes{}, 1).result, RequestResult::kDrop) << n;
}

TEST(CounterRequest, GroupFollowsRqt) {
    struct Case {
        std::uint8_t qcc;
        std::uint8_t before;
        std::uint8_t after;
    };
    // The low six bits decide: 1 to 4 select that group, 5 selects 0 for a general request, and
    // other values keep the group before. 0x45 has 5 in those bits, so group 2 becomes 0, while
    // 0x06 leaves 3.
    for (const Case c : {Case{0x01, 3, 1}, Case{0x04, 0, 4}, Case{0x45, 2, 0}, Case{0x05, 2, 0},
                         Case{0x06, 3, 3}, Case{0x00, 2, 2}, Case{0x3F, 1, 1}})
        EXPECT_EQ(counters::next_group(c.qcc, c.before), c.after) << int(c.qcc);
    // 0xC5 is 11 000101 in binary: the upper two bits give the freeze action, the lower six give
    // 5.
    EXPECT_EQ(counters::frz(0xC5), counters::kReset);
    EXPECT_EQ(counters::rqt(0xC5), 5);
}

TEST(CounterAnswer, ConfirmationAndTerminationLayout) {
    unsigned char out[256];
    int n = counters::encode_answer(7, 0x45, HeaderSizes{}, 1, out, 246);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x65, 0x01, 0x07, 0x01, 0x00, 0x00, 0x45}));
    // With two-octet fields the low octet comes first, so 0x0203 is written as 03 02, and the
    // second cause octet is 0.
    n = counters::encode_answer(10, 0x05, HeaderSizes{2, 3, 2}, 0x0203, out, 246);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x65, 0x01, 0x0A, 0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x05}));

    const Bytes req{0x65, 0x01, 0x06, 0x01, 0x00, 0x00, 0x41};
    EXPECT_EQ(counters::request_qcc(req.data(), 7, HeaderSizes{}), 0x41);
    // Six octets end just before the qualifier, so the result is 0 and not the 0x41 that lies
    // beyond the given length.
    EXPECT_EQ(counters::request_qcc(req.data(), 6, HeaderSizes{}), 0);
}

TEST(CounterObject, StatusCarriesTheQualityAndThePositionInTheAsdu) {
    unsigned char out[64];
    asdu_codec::AsduWriter w(out, 64, HeaderSizes{});
    const unsigned char cp24[3] = {0x10, 0x27, 0x05};
    // Quality 0xA0 and position 3 share one status octet, 0xA3. The value is written low octet
    // first, and the time octets follow unchanged.
    counters::write_object(w, 0x6401, 0x12345678, 0xA0, 3, cp24, 3);
    ASSERT_TRUE(w.ok());
    // Two address octets, four of value, one of status and three of time make 10. The size
    // function has to agree with the writer.
    EXPECT_EQ(w.size(), counters::object_octets(HeaderSizes{}, 3));
    EXPECT_EQ(Bytes(out, out + w.size()),
              (Bytes{0x01, 0x64, 0x78, 0x56, 0x34, 0x12, 0xA3, 0x10, 0x27, 0x05}));
}

}  // namespace
