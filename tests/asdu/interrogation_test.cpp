// Station and group interrogation: the request decoded and confirmed byte for
// byte with the default and the widest header, the refusals, the passes of a
// small database group by group with their termination, deactivation, and the
// QOIs that start nothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StationProbe.h"

namespace {

using F = CDataASDU::PointFamily;

struct Header {
    const char* name;
    int cause, address, common;
    std::uint16_t ca;
};
const Header kDefault{"default", 1, 2, 1, 0x01};
const Header kWidest{"widest", 2, 3, 2, 0x0201};

class InterrogationTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        start(kDefault);
    }
    void TearDown() override {
        station_.reset();
        TempDirTest::TearDown();
    }

    // A started station of a few points: single points 1-3 (groups 1, 2, 1),
    // double points 0x401-0x402 (group 2), one step position 0x6601 (group
    // 15), one bitstring 0x601 (group 3), one packed word 0x501 (group 4).
    void start(const Header& h) {
        station_.reset();
        header_ = h;
        station_ = std::make_unique<StationProbe>();
        station_->on_init = [](AsduProbe& s) {
            for (unsigned char type : {1, 3, 5, 7, 20, 100}) s.set_Tag_enable(type, true);
            s.set_point_count(F::kFamilySP, 3);
            s.set_point_count(F::kFamilyDP, 2);
            s.set_point_count(F::kFamilyST, 1);
            s.set_point_count(F::kFamilyBO, 1);
            s.set_point_count(F::kFamilyPS, 1);
            for (int f = F::kFamilyME_NA; f < F::kFamilyCount; ++f) s.set_point_count(static_cast<F>(f), 0);
            const unsigned char sp_groups[] = {1, 2, 1};
            for (int i = 0; i < 3; ++i) s.point_defs(F::kFamilySP)[i].group = sp_groups[i];
            s.point_defs(F::kFamilyDP)[0].group = s.point_defs(F::kFamilyDP)[1].group = 2;
            s.point_defs(F::kFamilyST)[0].group = 15;
            s.point_defs(F::kFamilyBO)[0].group = 3;
            s.point_defs(F::kFamilyPS)[0].group = 4;
        };
        s().InitRtdb();
        s().cause_size_ = h.cause;
        s().addr_size_ = h.address;
        s().common_addr_size_ = h.common;
        s().common_addr_ = h.ca;
        s().serv_Init_Priority();
        unsigned char v = 1;
        s().SP_NA_SetData(1, &v);
        unsigned char d = 2;
        s().DP_NA_SetData(0, &d);
        char st = 0x15;
        s().ST_NA_SetData(0, &st);
    }

    // An ASDU with the fixed header of the settings, then object address and rest.
    Bytes asdu(std::uint8_t type, std::uint8_t cause, std::uint32_t ioa, Bytes rest, int common = -1) const {
        const std::uint16_t ca = common < 0 ? header_.ca : static_cast<std::uint16_t>(common);
        Bytes b{type, 1, cause};
        if (header_.cause == 2)
            b.push_back(0x05);  // originator of the request; answers carry 0
        b.push_back(static_cast<std::uint8_t>(ca));
        if (header_.common == 2)
            b.push_back(static_cast<std::uint8_t>(ca >> 8));
        for (int k = 0; k < header_.address; ++k) b.push_back(static_cast<std::uint8_t>(ioa >> (8 * k)));
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    }
    // The same for an answer: originator 0, the station's own common address.
    Bytes answer(std::uint8_t type, std::uint8_t cause, std::uint32_t ioa, Bytes rest) const {
        Bytes b = asdu(type, cause, ioa, rest);
        if (header_.cause == 2)
            b[3] = 0;
        return b;
    }
    Bytes request(std::uint8_t cause, std::uint8_t qoi, int common = -1, std::uint32_t ioa = 0) const {
        return asdu(100, cause, ioa, {qoi}, common);
    }

    // Every interrogation frame until the termination, which ends the list.
    std::vector<Bytes> drain() {
        std::vector<Bytes> frames;
        for (int k = 0; k < 50 && s().pending(17); ++k) frames.push_back(s().interrogation_poll());
        return frames;
    }

    StationProbe& s() { return *station_; }
    std::unique_ptr<StationProbe> station_;
    Header header_ = kDefault;
};

TEST_F(InterrogationTest, ActivationIsConfirmedWithTheRequestsQoiAndStartsThePass) {
    struct Case {
        std::uint8_t cause;
        std::uint8_t qoi;
        int common;  // -1: the station's own
        unsigned char data_cause;
        const char* remark;
    };
    const Case cases[] = {
        {6, 20, -1, 20, "总召"},      {6, 21, -1, 21, "组号:1"},
        {6, 36, -1, 36, "组号:16"},   {0x86, 20, -1, 20, "总召"},   // the test bit is ignored and not echoed
        {0x46, 22, -1, 22, "组号:2"}, {6, 20, 0xFFFF, 20, "总召"},  // broadcast
    };
    for (const Header& h : {kDefault, kWidest}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(h.name) + " cause " + std::to_string(c.cause) + " qoi " +
                         std::to_string(c.qoi));
            start(h);
            const int common = c.common == 0xFFFF ? (h.common == 2 ? 0xFFFF : 0xFF) : -1;
            s().receive(request(c.cause, c.qoi, common));
            EXPECT_NE(s().down_remark().find(c.remark), std::string::npos) << s().down_remark();
            EXPECT_FALSE(s().pending(17)) << "the pass starts with the confirmation";
            EXPECT_EQ(s().confirm(11), answer(100, 7, 0, {c.qoi}));
            EXPECT_TRUE(s().pending(17));
            EXPECT_EQ(s().serv_GetNextTypeTag(17), 100);
            EXPECT_EQ(s().next_cause(17), c.data_cause);
            EXPECT_EQ(s().ReqcallGroup, c.qoi - 20);
            EXPECT_EQ(s().SP_NA_ReqcallFlag.load(), 1);
            EXPECT_EQ(s().PS_NA_ReqcallFlag.load(), 1);
        }
    }
}

TEST_F(InterrogationTest, EveryFamilyButTheIntegratedTotalsIsStartedAndStopped) {
    // Start flag and cursor of the twelve interrogated families.
    auto each = [&](auto check) {
        StationProbe& p = s();
        check("SP", p.SP_NA_.ReqcallFlag, p.SP_NA_.ReqcallPtr);
        check("ST", p.ST_NA_.ReqcallFlag, p.ST_NA_.ReqcallPtr);
        check("DP", p.DP_NA_.ReqcallFlag, p.DP_NA_.ReqcallPtr);
        check("PS", p.PS_NA_.ReqcallFlag, p.PS_NA_.ReqcallPtr);
        check("BO", p.BO_NA_.ReqcallFlag, p.BO_NA_.ReqcallPtr);
        check("ME_NA", p.ME_NA_.ReqcallFlag, p.ME_NA_.ReqcallPtr);
        check("ME_NB", p.ME_NB_.ReqcallFlag, p.ME_NB_.ReqcallPtr);
        check("ME_NC", p.ME_NC_.ReqcallFlag, p.ME_NC_.ReqcallPtr);
        check("ME_ND", p.ME_ND_.ReqcallFlag, p.ME_ND_.ReqcallPtr);
        check("P_ME_NA", p.P_ME_NA_.ReqcallFlag, p.P_ME_NA_.ReqcallPtr);
        check("P_ME_NB", p.P_ME_NB_.ReqcallFlag, p.P_ME_NB_.ReqcallPtr);
        check("P_ME_NC", p.P_ME_NC_.ReqcallFlag, p.P_ME_NC_.ReqcallPtr);
    };
    each([](const char*, auto& flag, std::int32_t& cursor) {
        flag = 0;
        cursor = 1;  // a pass under way
    });
    s().walk_pos_[CDataASDU::kWalkReqcall] = 3;
    s().receive(request(6, 20));
    s().confirm(11);
    EXPECT_EQ(s().walk_pos_[CDataASDU::kWalkReqcall], 0);
    each([](const char* name, auto& flag, std::int32_t& cursor) {
        EXPECT_EQ(flag, 1) << name;
        EXPECT_EQ(cursor, 0) << name;
        cursor = 2;
    });
    s().receive(request(8, 20));
    s().confirm(11);
    each([](const char* name, auto& flag, std::int32_t& cursor) {
        EXPECT_EQ(flag, 0) << name;
        EXPECT_EQ(cursor, 0) << name;
    });
}

TEST_F(InterrogationTest, DefaultHeaderConfirmationOctets) {
    s().receive({0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x14});
    EXPECT_EQ(s().confirm(11), (Bytes{0x64, 0x01, 0x07, 0x01, 0x00, 0x00, 0x14}));
}

TEST_F(InterrogationTest, RefusalsAnswerWithOwnAddressAndStartNothing) {
    struct Case {
        const char* what;
        std::uint8_t cause;
        int common;
        std::uint32_t ioa;
        std::uint8_t answer;
        const char* remark;
    };
    const Case cases[] = {
        {"cause 5", 5, -1, 0, 45, "错误"},
        {"cause 7", 0x47, -1, 0, 45, "错误"},
        {"other common address", 6, 0x07, 0, 46, "应用服务单元地址7"},
        {"object address not 0", 6, -1, 0x12, 47, "信息体地址12"},
    };
    for (const Header& h : {kDefault, kWidest}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(h.name) + ": " + c.what);
            start(h);
            s().ReqcallGroup = 3;
            s().receive(request(c.cause, 21, c.common, c.ioa));
            EXPECT_NE(s().down_remark().find(c.remark), std::string::npos) << s().down_remark();
            EXPECT_EQ(s().confirm(11), answer(100, c.answer, 0, {21}));
            EXPECT_FALSE(s().pending(17));
            EXPECT_EQ(s().ReqcallGroup, 3) << "a refusal leaves the group";
            EXPECT_EQ(s().SP_NA_ReqcallFlag.load(), 0);
        }
    }
}

TEST_F(InterrogationTest, QoisOutsideTheGroupsStartNothingOrAreAcceptedAsGroups) {
    // Below 20: confirmed, nothing starts, the remark shows the previous group.
    s().ReqcallGroup = 4;
    s().receive(request(6, 5));
    EXPECT_NE(s().down_remark().find("组号:4"), std::string::npos);
    EXPECT_EQ(s().confirm(11), answer(100, 7, 0, {5}));
    EXPECT_FALSE(s().pending(17));
    EXPECT_EQ(s().SP_NA_ReqcallFlag.load(), 0);
    EXPECT_EQ(s().ReqcallGroup, 4);

    // 37 to 63 are taken as groups 17 to 43: no point is in them, so the
    // pass ends at once with its termination.
    s().receive(request(6, 63));
    EXPECT_EQ(s().confirm(11), answer(100, 7, 0, {63}));
    EXPECT_EQ(s().ReqcallGroup, 43);
    EXPECT_EQ(s().next_cause(17), 63);
    EXPECT_EQ(drain(), (std::vector<Bytes>{{}, answer(100, 10, 0, {63})}));

    // 64 and up would send the data with P/N or T set in their cause: refused.
    for (std::uint8_t qoi : {64, 84, 255}) {
        SCOPED_TRACE(int(qoi));
        s().ReqcallGroup = 2;
        s().receive(request(6, qoi));
        EXPECT_EQ(s().confirm(11), answer(100, 0x47, 0, {qoi}));
        EXPECT_FALSE(s().pending(17));
        EXPECT_EQ(s().SP_NA_ReqcallFlag.load(), 0);
        EXPECT_EQ(s().ReqcallGroup, 2);
    }
}

TEST_F(InterrogationTest, ShortRequestIsDroppedUnanswered) {
    for (const Header& h : {kDefault, kWidest}) {
        start(h);
        const Bytes full = request(6, 21);
        for (std::size_t n = 0; n < full.size(); ++n) {
            SCOPED_TRACE(std::string(h.name) + " length " + std::to_string(n));
            s().AsduDnRemark[0] = '\0';
            s().receive(Bytes(full.begin(), full.begin() + static_cast<long>(n)));
            EXPECT_FALSE(s().pending(11));
            EXPECT_EQ(s().ReqcallGroup, 0);
            EXPECT_EQ(s().down_remark(), "");
        }
        // And a confirmation or termination from a copy that short builds nothing.
        unsigned char out[256];
        Bytes shortcopy(full.begin(), full.end() - 1);
        EXPECT_EQ(s().encodeC_IC_NA_1(7, shortcopy.data(), static_cast<int>(shortcopy.size()), out), 0);
        EXPECT_FALSE(s().pending(17));
        EXPECT_EQ(s().encodeC_ICterm_NA_1(out), 0);
    }
}

TEST_F(InterrogationTest, SmallDatabaseGroupByGroupWithTermination) {
    for (const Header& h : {kDefault, kWidest}) {
        start(h);
        // Each point object: its address in the header's width, then its element.
        auto frame = [&](std::uint8_t type, std::uint8_t cause, std::uint32_t ioa, int count,
                         Bytes elements) {
            Bytes b = answer(type, cause, ioa, elements);
            b[1] = static_cast<std::uint8_t>(0x80 | count);
            return b;
        };
        struct Case {
            std::uint8_t qoi;
            std::vector<Bytes> frames;  // the termination follows
        };
        const Case cases[] = {
            {20,
             {frame(1, 20, 1, 3, {0, 1, 0}), frame(3, 20, 0x401, 2, {2, 0}),
              frame(5, 20, 0x6601, 1, {0x15, 0}), frame(7, 20, 0x601, 1, {0, 0, 0, 0, 0}),
              frame(20, 20, 0x501, 1, {0, 0, 0, 0, 0})}},
            // Group 1: points 1 and 3 of the single points, in two runs.
            {21, {frame(1, 21, 1, 1, {0}), frame(1, 21, 3, 1, {0})}},
            {22, {frame(1, 22, 2, 1, {1}), frame(3, 22, 0x401, 2, {2, 0})}},
            {23, {frame(7, 23, 0x601, 1, {0, 0, 0, 0, 0})}},
            {35, {frame(5, 35, 0x6601, 1, {0x15, 0})}},
            {36, {}},  // group 16 has no point
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(h.name) + " qoi " + std::to_string(c.qoi));
            s().receive(request(6, c.qoi));
            ASSERT_EQ(s().confirm(11), answer(100, 7, 0, {c.qoi}));
            std::vector<Bytes> want = c.frames;
            if (want.empty())
                want.push_back({});  // a poll that finds nothing, then the termination
            want.push_back(answer(100, 10, 0, {c.qoi}));
            EXPECT_EQ(drain(), want);
            EXPECT_FALSE(s().pending(17));
        }
    }
}

TEST_F(InterrogationTest, DeactivationStopsThePassWithoutTermination) {
    for (const Header& h : {kDefault, kWidest}) {
        SCOPED_TRACE(h.name);
        start(h);
        s().receive(request(6, 20));
        s().confirm(11);
        ASSERT_FALSE(s().interrogation_poll().empty());  // the single points
        s().receive(request(8, 20));
        EXPECT_NE(s().down_remark().find("撤销  总召"), std::string::npos) << s().down_remark();
        EXPECT_EQ(s().confirm(11), answer(100, 9, 0, {20}));
        EXPECT_FALSE(s().pending(17));
        EXPECT_EQ(s().ReqcallGroup, 0);
        EXPECT_EQ(s().walk_pos_[CDataASDU::kWalkReqcall], 0);
        for (unsigned char type : {1, 3, 5, 7, 20}) {
            const StationProbe::Family* f = StationProbe::family(type);
            EXPECT_EQ(f->flag(s()), 0) << int(type);
            EXPECT_EQ(f->cursor(s()), 0) << int(type);
        }
        // Confirmed the same way while idle; a group deactivation too.
        s().receive(request(8, 25));
        EXPECT_NE(s().down_remark().find("撤销  组号:5"), std::string::npos);
        EXPECT_EQ(s().confirm(11), answer(100, 9, 0, {25}));
        EXPECT_FALSE(s().pending(17));
    }
}

TEST_F(InterrogationTest, NewActivationRestartsAndTerminationKeepsItsOwnQoi) {
    s().receive(request(6, 20));
    s().confirm(11);
    s().interrogation_poll();
    s().interrogation_poll();  // part-way through the pass
    // A group activation restarts the pass from the first listed type.
    s().receive(request(6, 22));
    s().confirm(11);
    EXPECT_EQ(s().walk_pos_[CDataASDU::kWalkReqcall], 0);
    EXPECT_EQ(s().next_cause(17), 22);
    // Another request kept under slot 11 meanwhile does not change the QOI
    // the termination carries.
    s().receive(request(6, 5));
    EXPECT_EQ(s().confirm(11), answer(100, 7, 0, {5}));
    const std::vector<Bytes> frames = drain();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0][0], 1);
    EXPECT_EQ(frames[1][0], 3);
    EXPECT_EQ(frames[2], answer(100, 10, 0, {22}));
}

}  // namespace
