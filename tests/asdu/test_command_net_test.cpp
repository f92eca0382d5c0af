// The test command of the network path, type 107 with a test sequence
// counter and a CP56Time2a time tag: confirmed byte for byte with the default
// and the widest header, refused with its cause, and dropped when shorter
// than its fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AsduProbe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class TestCommandProbe : public AsduProbe {
public:
    using CDataASDU::decodeC_TS_NA_1;
    using CDataASDU::encodeC_TS_NA_1;
    using CDataASDU::serv_slot_;

    static constexpr unsigned char kSlot = 8;

    // As the receive path serves it: the request kept under slot 8, then decoded.
    void receive(Bytes request) {
        serv_BackupData(kSlot, request.data(), static_cast<int>(request.size()));
        decodeC_TS_NA_1(6, request.data(), static_cast<int>(request.size()));
    }
    // As the confirmation builder answers slot 8; empty when it is idle.
    Bytes confirm() {
        if (!serv_slot_[kSlot - 1].pending)
            return {};
        const unsigned char type = serv_GetNextTypeTag(kSlot);
        const unsigned char cause = serv_GetNextCOT(kSlot);
        serv_ResetPriorityBit(kSlot);
        int length = 0;
        unsigned char* request = serv_RestoreData(kSlot, &length);
        EXPECT_EQ(type, 107);
        unsigned char out[kAsduBufSize];
        const int n = encodeC_TS_NA_1(cause, request, length, out);
        return Bytes(out, out + n);
    }
};

struct Header {
    const char* name;
    int cause, address, common;
    std::uint16_t ca;
};
const Header kHeaders[] = {{"default", 1, 2, 1, 0x01}, {"widest", 2, 3, 2, 0x0201}};

// Counter 0x1234, then 2026-03-05 14:07:59.999.
const Bytes kFields{0x34, 0x12, 0x5F, 0xEA, 0x07, 0x0E, 0x05, 0x03, 0x1A};

class TestCommandNetTest : public testsupport::TempDirTest {
protected:
    void start(const Header& h) {
        header_ = h;
        s_ = std::make_unique<TestCommandProbe>();
        s_->InitRtdb();
        s_->cause_size_ = h.cause;
        s_->addr_size_ = h.address;
        s_->common_addr_size_ = h.common;
        s_->common_addr_ = h.ca;
        s_->serv_Init_Priority();
    }
    Bytes asdu(std::uint8_t cause, std::uint32_t ioa, const Bytes& rest, int common = -1,
               std::uint8_t originator = 0x05) const {
        const std::uint16_t ca = common < 0 ? header_.ca : static_cast<std::uint16_t>(common);
        Bytes b{107, 1, cause};
        if (header_.cause == 2)
            b.push_back(originator);
        b.push_back(static_cast<std::uint8_t>(ca));
        if (header_.common == 2)
            b.push_back(static_cast<std::uint8_t>(ca >> 8));
        for (int k = 0; k < header_.address; ++k) b.push_back(static_cast<std::uint8_t>(ioa >> (8 * k)));
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    }
    // An answer: the station's own common address, originator 0.
    Bytes answer(std::uint8_t cause, std::uint32_t ioa, const Bytes& rest) const {
        return asdu(cause, ioa, rest, -1, 0);
    }

    TestCommandProbe& s() { return *s_; }
    std::unique_ptr<TestCommandProbe> s_;
    Header header_ = kHeaders[0];
};

TEST_F(TestCommandNetTest, ConfirmedWithTheSameCounterAndTimeTag) {
    for (const Header& h : kHeaders) {
        SCOPED_TRACE(h.name);
        start(h);
        s().receive(asdu(6, 0, kFields));
        const Bytes confirmation = s().confirm();
        EXPECT_EQ(confirmation, answer(7, 0, kFields));
        EXPECT_NE(std::string(s().AsduDnRemark).find("测试"), std::string::npos);
        // In test mode the test bit comes back.
        s().receive(asdu(0x86, 0, kFields));
        EXPECT_EQ(s().confirm(), answer(0x87, 0, kFields));
    }
    // Two-octet cause, two-octet common address, three-octet object address.
    start(kHeaders[1]);
    s().receive(asdu(6, 0, kFields));
    EXPECT_EQ(s().confirm().size(), 18u);
}

TEST_F(TestCommandNetTest, RefusalsCarryTheirCauseAndTheRequestsFields) {
    struct Case {
        const char* name;
        std::uint8_t cause;
        int common;
        std::uint32_t ioa;
        std::uint8_t answer_cause;
    };
    const Case cases[] = {
        {"cause", 5, -1, 0, 45},
        {"deactivation", 8, -1, 0, 45},
        {"common address", 6, 9, 0, 46},
        {"object address", 6, -1, 2, 47},
    };
    for (const Header& h : kHeaders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(h.name) + " " + c.name);
            start(h);
            s().receive(asdu(c.cause, c.ioa, kFields, c.common));
            EXPECT_EQ(s().confirm(), answer(c.answer_cause, 0, kFields));
        }
    }
}

TEST_F(TestCommandNetTest, ARequestShorterThanItsFieldsIsDropped) {
    for (const Header& h : kHeaders) {
        start(h);
        const Bytes whole = asdu(6, 0, kFields);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(std::string(h.name) + " cut to " + std::to_string(n));
            s().receive(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
            EXPECT_EQ(s().serv_slot_[TestCommandProbe::kSlot - 1].pending, 0);
        }
    }
}

}  // namespace
