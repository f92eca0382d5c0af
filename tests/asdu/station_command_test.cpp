// Read, clock synchronisation, test, reset process and delay acquisition:
// requests decoded and confirmed byte for byte with the default and the
// widest header, the refusals, reads past a family's points, a clock set far
// from the computer's, and every truncated request dropped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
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

// The computer's clock the station reads: 2023-11-14 22:13:20.500 UTC.
StationProbe::WallTime g_now{1700000000, 500};
StationProbe::WallTime fixed_clock() {
    return g_now;
}

class StationCommandTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ::setenv("TZ", "CST-8", 1);
        ::tzset();
        g_now = {1700000000, 500};
        start(kDefault);
    }
    void TearDown() override {
        station_.reset();
        TempDirTest::TearDown();
    }

    // Single points 1-3, one step position 0x6601; double points have two
    // points but their type is not served.
    void start(const Header& h) {
        station_.reset();
        header_ = h;
        station_ = std::make_unique<StationProbe>();
        station_->on_init = [](AsduProbe& s) {
            for (unsigned char type : {1, 5, 100, 102, 103, 104, 105, 106}) s.set_Tag_enable(type, true);
            s.set_Tag_enable(3, false);
            for (int f = 0; f < F::kFamilyCount; ++f) s.set_point_count(static_cast<F>(f), 0);
            s.set_point_count(F::kFamilySP, 3);
            s.set_point_count(F::kFamilyDP, 2);
            s.set_point_count(F::kFamilyST, 1);
        };
        s().InitRtdb();
        s().cause_size_ = h.cause;
        s().addr_size_ = h.address;
        s().common_addr_size_ = h.common;
        s().common_addr_ = h.ca;
        s().serv_Init_Priority();
        s().set_wall_clock(&fixed_clock);
    }

    Bytes asdu(std::uint8_t type, std::uint8_t cause, std::uint32_t ioa, Bytes rest, int common = -1) const {
        const std::uint16_t ca = common < 0 ? header_.ca : static_cast<std::uint16_t>(common);
        Bytes b{type, 1, cause};
        if (header_.cause == 2)
            b.push_back(0x05);
        b.push_back(static_cast<std::uint8_t>(ca));
        if (header_.common == 2)
            b.push_back(static_cast<std::uint8_t>(ca >> 8));
        for (int k = 0; k < header_.address; ++k) b.push_back(static_cast<std::uint8_t>(ioa >> (8 * k)));
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    }
    Bytes answer(std::uint8_t type, std::uint8_t cause, std::uint32_t ioa, Bytes rest) const {
        Bytes b = asdu(type, cause, ioa, rest);
        if (header_.cause == 2)
            b[3] = 0;
        return b;
    }
    bool any_pending() const {
        for (int slot : {5, 6, 7, 8, 9})
            if (station_->pending(slot))
                return true;
        return false;
    }
    Timestru clock() {
        Timestru t{};
        s().GetLocalDataTime(&t);
        return t;
    }

    StationProbe& s() { return *station_; }
    std::unique_ptr<StationProbe> station_;
    Header header_ = kDefault;
};

const Bytes kCp56{0x5F, 0xEA, 0x07, 0x0E, 0x05, 0x03, 0x1A};  // 2026-03-05 14:07:59.999

TEST_F(StationCommandTest, RequestsAreConfirmedByteForByte) {
    for (const Header& h : {kDefault, kWidest}) {
        SCOPED_TRACE(h.name);
        start(h);
        // Test in test mode: the test bit comes back, the pattern unexamined.
        s().receive(asdu(104, 0x86, 0, {0xAA, 0x55}));
        EXPECT_EQ(s().confirm(8), answer(104, 0x87, 0, {0xAA, 0x55}));
        s().receive(asdu(104, 6, 0, {0x12, 0x34}));
        EXPECT_EQ(s().confirm(8), answer(104, 7, 0, {0x12, 0x34}));
        // Reset with a qualifier that does nothing but confirm.
        s().receive(asdu(105, 6, 0, {3}));
        EXPECT_EQ(s().confirm(9), answer(105, 7, 0, {3}));
        EXPECT_FALSE(s().halted());
        // Delay acquisition answered 300 ms after reception.
        struct Delay {
            std::uint16_t cp16, answer;
        };
        for (const Delay d : {Delay{1000, 1300}, Delay{59900, 200}}) {
            g_now = {1700000000, 800};
            s().receive(
                asdu(106, 6, 0, {static_cast<std::uint8_t>(d.cp16), static_cast<std::uint8_t>(d.cp16 >> 8)}));
            g_now = {1700000001, 100};
            EXPECT_EQ(s().confirm(6), answer(106, 7, 0,
                                             {static_cast<std::uint8_t>(d.answer),
                                              static_cast<std::uint8_t>(d.answer >> 8)}));
        }
        // Reads of a single point and a step position, broadcast too.
        unsigned char v = 1;
        s().SP_NA_SetData(0, &v);
        char st = 0x15;
        s().ST_NA_SetData(0, &st);
        s().receive(asdu(102, 5, 1, {}));
        EXPECT_EQ(s().confirm(7), answer(1, 5, 1, {0x01}));
        s().receive(asdu(102, 5, 0x6601, {}, h.common == 2 ? 0xFFFF : 0xFF));
        EXPECT_EQ(s().confirm(7), answer(5, 5, 0x6601, {0x15, 0x00}));
    }
}

TEST_F(StationCommandTest, RefusalsCarryTheirCauseAndChangeNothing) {
    struct Case {
        const char* what;
        std::uint8_t type, cause;
        int common;
        std::uint32_t ioa;
        Bytes rest;
        unsigned char slot, refusal;
        Bytes echoed;  // what follows the object address in the refusal
    };
    const Case cases[] = {
        {"read cause", 102, 6, -1, 1, {}, 7, 45, {}},
        {"read common", 102, 5, 9, 1, {}, 7, 46, {}},
        {"read outside every range", 102, 5, -1, 0x3000, {}, 7, 47, {}},
        {"read of an unserved type", 102, 5, -1, 0x401, {}, 7, 47, {}},
        {"read past the family's points", 102, 5, -1, 4, {}, 7, 47, {}},
        {"read past the step positions", 102, 5, -1, 0x6602, {}, 7, 47, {}},
        {"clock cause", 103, 8, -1, 0, kCp56, 5, 45, kCp56},
        {"clock common", 103, 6, 9, 0, kCp56, 5, 46, kCp56},
        {"clock object", 103, 6, -1, 1, kCp56, 5, 47, kCp56},
        {"test cause", 104, 5, -1, 0, {0xAA, 0x55}, 8, 45, {0xAA, 0x55}},
        {"test object", 104, 6, -1, 2, {0xAA, 0x55}, 8, 47, {0xAA, 0x55}},
        {"reset common", 105, 6, 9, 0, {2}, 9, 46, {2}},
        {"reset object", 105, 6, -1, 3, {1}, 9, 47, {1}},
    };
    for (const Header& h : {kDefault, kWidest}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(h.name) + ": " + c.what);
            start(h);
            unsigned char v = 1;
            s().SP_NA_SetData(0, &v);
            s().receive(asdu(c.type, c.cause, c.ioa, c.rest, c.common));
            EXPECT_EQ(s().confirm(c.slot), answer(c.type, c.refusal, c.type == 102 ? c.ioa : 0, c.echoed));
            EXPECT_EQ(s().clock_offset_ms(), 0);
            EXPECT_FALSE(s().halted());
            EXPECT_TRUE(s().SP_NA_ScanEventSpontFlag()) << "the pending change stays";
        }
    }
    // A delay refusal is still answered with the delay since the last activation.
    s().receive(asdu(106, 6, 0, {0x10, 0x00}));
    s().confirm(6);
    g_now.milliseconds += 100;
    s().receive(asdu(106, 8, 0, {0x99, 0x00}));
    EXPECT_EQ(s().confirm(6), answer(106, 45, 0, {0x74, 0x00}));
    // A delay report that fails a check is dropped and changes no delay.
    for (const Bytes& r : {asdu(106, 3, 0, {0x10, 0x00}, 9), asdu(106, 3, 1, {0x10, 0x00})}) {
        s().receive(r);
        EXPECT_FALSE(s().pending(6));
        EXPECT_EQ(s().TransDelay, 0);
    }
}

TEST_F(StationCommandTest, ReadSettlesThePointsPendingChange) {
    unsigned char v = 1;
    s().SP_NA_SetData(2, &v);
    ASSERT_TRUE(s().SP_NA_ScanEventSpontFlag());
    s().receive(asdu(102, 5, 3, {}));
    EXPECT_NE(s().confirm(7), Bytes{});
    EXPECT_FALSE(s().SP_NA_ScanEventSpontFlag());
}

TEST_F(StationCommandTest, ClockSynchronisationSetsTheStationClockAndConfirmsTheOldOne) {
    // The computer reads 2023-11-15 06:13:20.500 local time.
    s().receive(asdu(103, 6, 0, kCp56));
    Timestru t = clock();
    EXPECT_EQ(std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond),
              std::make_tuple(2026, 3, 5, 14, 7, 59, 999));
    EXPECT_EQ(s().confirm(5), answer(103, 7, 0, {0x14, 0x50, 13, 6, 15, 11, 23}));
    EXPECT_NE(s().down_remark().find("2026-03-05 14:07:59.999"), std::string::npos) << s().down_remark();
    g_now.seconds += 10;
    t = clock();
    EXPECT_EQ(std::make_tuple(t.minute, t.second, t.millisecond), std::make_tuple(8, 9, 999));

    // After a delay report of 250 ms, with IV, summer time and day of week set.
    g_now = {1700000000, 500};
    start(kDefault);
    s().receive(asdu(106, 3, 0, {0xFA, 0x00}));
    EXPECT_FALSE(s().pending(6));
    EXPECT_EQ(s().TransDelay, 250);
    s().receive(asdu(103, 6, 0, {0x5F, 0xEA, 0x87, 0x8E, 0xA5, 0x03, 0x1A}));
    t = clock();
    EXPECT_EQ(std::make_tuple(t.year, t.hour, t.minute, t.second, t.millisecond),
              std::make_tuple(2026, 14, 8, 0, 249));
    // 06:13:20.500 less 250 ms.
    EXPECT_EQ(s().confirm(5), answer(103, 7, 0, {0x1A, 0x4F, 13, 6, 15, 11, 23}));
}

TEST_F(StationCommandTest, AClockFarFromTheComputersDoesNotWrapTheOffset) {
    // 2127-01-01 00:00:00.000, more than 100 years ahead.
    s().receive(asdu(103, 6, 0, {0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x7F}));
    const Timestru t = clock();
    EXPECT_EQ(std::make_tuple(t.year, t.month, t.day, t.hour, t.minute), std::make_tuple(2127, 1, 1, 0, 0));
    EXPECT_GT(s().clock_offset_ms(), std::int64_t{0x7FFFFFFF} * 1000);
}

// A time the computer's conversion cannot represent (as a 32-bit calendar
// cannot after 2038) sets no clock: the synchronisation is confirmed
// negatively with the request's time, and the clock and the last
// synchronisation's time stay as they were.
TEST_F(StationCommandTest, ClockSynchronisationToATimeThatCannotBeConvertedIsRefused) {
    s().receive(asdu(103, 6, 0, kCp56));
    ASSERT_EQ(s().confirm(5)[2], 7);
    const std::int64_t offset = s().clock_offset_ms();
    const Timestru synced = s().SyncRecvTime;
    s().set_calendar_conversion([](const Timestru&, std::int64_t*) { return false; });
    const Bytes later{0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x7F};
    s().receive(asdu(103, 6, 0, later));
    EXPECT_EQ(s().confirm(5), answer(103, 0x47, 0, later));
    EXPECT_EQ(s().clock_offset_ms(), offset);
    EXPECT_EQ(std::memcmp(&s().SyncRecvTime, &synced, sizeof synced), 0);
    // With the computer's conversion back, the same request is taken.
    s().set_calendar_conversion(nullptr);
    s().receive(asdu(103, 6, 0, later));
    EXPECT_EQ(s().confirm(5)[2], 7);
    EXPECT_NE(s().clock_offset_ms(), offset);
}

// Delay acquisition measures the time a request spent here with the
// computer's clock; one set back meanwhile counts as no time, so the answer
// stays a CP16Time2a of 0 to 59 999 ms.
TEST_F(StationCommandTest, DelayAnswerStaysWithinItsRangeWhenTheComputersClockStepsBack) {
    struct Step {
        std::int64_t back_ms;
        std::uint16_t cp16, answer;
    };
    for (const Step c : {Step{1, 1000, 1000}, Step{300, 59900, 59900}, Step{86400000, 0, 0}}) {
        SCOPED_TRACE(c.back_ms);
        g_now = {1700000000, 500};
        s().receive(
            asdu(106, 6, 0, {static_cast<std::uint8_t>(c.cp16), static_cast<std::uint8_t>(c.cp16 >> 8)}));
        const std::int64_t ms = 1700000000LL * 1000 + 500 - c.back_ms;
        g_now = {ms / 1000, static_cast<std::int32_t>(ms % 1000)};
        EXPECT_EQ(s().confirm(6),
                  answer(106, 7, 0,
                         {static_cast<std::uint8_t>(c.answer), static_cast<std::uint8_t>(c.answer >> 8)}));
    }
    g_now = {1700000000, 500};
}

TEST_F(StationCommandTest, ResetQualifiers) {
    // Qualifier 2 empties the event queues and the pending answers.
    s().SP_TA_SetDataIndex(0);
    unsigned char v = 1;
    s().SP_TA_SetData(&v);
    ASSERT_TRUE(s().SP_TA_AddOneRecorder());
    s().receive(asdu(100, 6, 0, {20}));
    s().confirm(11);
    ASSERT_TRUE(s().pending(17));
    s().receive(asdu(105, 6, 0, {2}));
    EXPECT_EQ(s().SP_TA_GetCounts(), 0);
    EXPECT_FALSE(s().pending(17));
    EXPECT_FALSE(s().halted());
    EXPECT_EQ(s().confirm(9), answer(105, 7, 0, {2}));
    // Qualifier 1 halts the station and is still confirmed.
    s().receive(asdu(105, 6, 0, {1}));
    EXPECT_TRUE(s().halted());
    EXPECT_EQ(s().confirm(9), answer(105, 7, 0, {1}));
}

TEST_F(StationCommandTest, EveryTruncatedRequestIsDropped) {
    for (const Header& h : {kDefault, kWidest}) {
        start(h);
        unsigned char v = 1;
        s().SP_NA_SetData(0, &v);
        const Bytes requests[] = {asdu(102, 5, 1, {}),           asdu(103, 6, 0, kCp56),
                                  asdu(104, 6, 0, {0xAA, 0x55}), asdu(105, 6, 0, {1}),
                                  asdu(106, 6, 0, {0x10, 0x00}), asdu(106, 3, 0, {0x10, 0x00}),
                                  asdu(102, 6, 1, {}),           asdu(103, 8, 0, kCp56)};
        for (const Bytes& full : requests) {
            for (std::size_t n = 0; n < full.size(); ++n) {
                SCOPED_TRACE(std::string(h.name) + " type " + std::to_string(full[0]) + " length " +
                             std::to_string(n));
                s().receive(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
                EXPECT_FALSE(any_pending());
                EXPECT_EQ(s().clock_offset_ms(), 0);
                EXPECT_EQ(s().TransDelay, 0);
                EXPECT_FALSE(s().halted());
                EXPECT_TRUE(s().SP_NA_ScanEventSpontFlag());
            }
        }
    }
}

}  // namespace
