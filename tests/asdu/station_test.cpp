/*
 * Checks what a station object holds from construction through start, reset and stop, reading its
 * tables and settings directly through the probe. InitRtdb is the centre: it applies the built-in
 * defaults, then the text files a test has written, then the host's on_init hook, so tests give
 * one setting different values at several levels and see which one stands. Files and hook must
 * therefore be in place before the start they are to influence. Where the serial and network
 * stations differ, constants of CDataASDUVariant choose the expected result or skip the test. The
 * last test runs a second thread against the data mutexes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "AsduProbe.h"

namespace {

using F = CDataASDU::PointFamily;

class StationTest : public AsduTest {};

TEST_F(StationTest, ConstructionCreatesTheFolderAndAppliesTheBuiltInTables) {
    auto& s = station();
    EXPECT_TRUE(std::filesystem::is_directory(dir() + "/sta00"));
    for (int f = 0; f < CDataASDU::kFamilyCount; ++f) EXPECT_EQ(s.point_count_[f], 1024);
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeSP].first, 0x0001u);
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeST].first, 0x6601u);
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeP_ME_NC].last, 0x6000u);
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeEP_TC].first, 0x1301u);
    EXPECT_EQ(s.addr_range_[CDataASDU::kRangeEP_TC].last, 0x1400u);
    EXPECT_EQ(s.cause_size_, 1);
    EXPECT_EQ(s.addr_size_, 2);
    EXPECT_EQ(s.common_addr_size_, 1);
    EXPECT_EQ(s.common_addr_, 1);
    // The length limit stays 0 until a start sets it to 246, so a station that was only
    // constructed has no usable limit yet.
    EXPECT_EQ(s.max_asdu_len_, 0);
    // 0xFF means that no slot is pending; slot numbers count from 1.
    EXPECT_EQ(s.serv_GetTopPriority(), 0xFF);
    EXPECT_EQ(s.point_defs(F::kFamilyME_NB)[1023].factor, 1.0f);
    EXPECT_EQ(s.point_defs(F::kFamilySP)[0].factor, 0.0f);
}

TEST_F(StationTest, StartWithoutFilesGivesBuiltInAddressesAndGroupsAndServesNothing) {
    auto& s = station();
    ASSERT_TRUE(s.InitRtdb());
    struct Case {
        F family;
        std::uint32_t first;
        std::uint8_t group;
    } cases[] = {
        {F::kFamilySP, 0x0001, 1},       {F::kFamilyDP, 0x0401, 2},       {F::kFamilyST, 0x6601, 15},
        {F::kFamilyBO, 0x0601, 3},       {F::kFamilyPS, 0x0501, 4},       {F::kFamilyME_NA, 0x4001, 9},
        {F::kFamilyME_NB, 0x4401, 10},   {F::kFamilyME_NC, 0x4801, 11},   {F::kFamilyME_ND, 0x4C01, 12},
        {F::kFamilyIT, 0x6401, 13},      {F::kFamilyP_ME_NA, 0x5001, 14}, {F::kFamilyP_ME_NB, 0x5401, 14},
        {F::kFamilyP_ME_NC, 0x5801, 14},
    };
    for (const Case& c : cases) {
        const auto* defs = s.point_defs(c.family);
        EXPECT_EQ(defs[0].address, c.first) << c.family;
        // Checking the last point as well as the first shows that numbering runs without gaps
        // through the full table: step positions go from 0x6601 to 0x6601 + 1023 = 0x6A00.
        EXPECT_EQ(defs[1023].address, c.first + 1023) << c.family;
        EXPECT_EQ(defs[1023].group, c.group) << c.family;
    }
    // TagList ends at its first 0, so a 0 in front means that no type is served.
    EXPECT_EQ(s.TagList[0], 0);
    EXPECT_EQ(s.max_asdu_len_, 246);
    EXPECT_EQ(s.end_of_init_, 1);
    EXPECT_EQ(s.serv_GetTopPriority(), 1);  // end of initialisation to report
}

TEST_F(StationTest, HookOverridesFileOverridesDefaultGroup) {
    if (!CDataASDUVariant::kReadsServedTypeFile)
        GTEST_SKIP() << "this link's station reads no served-type file";
    // Thirteen groups in the family order of the table in the test above. Only the first differs
    // from the built-in groups, 5 instead of 1, so a single point in group 5 can have got it only
    // from this file.
    write_station_file("asDefaultGroup.txt", "5 2 15 3 4 9 10 11 12 13 14 14 14\n");
    write_station_file("asdulistconfig.txt", "1 1 1\n1 13 1\n");
    // The first number is the point's index and the second its group: point 5 goes to group 3,
    // point 6 to group 7. The hook then moves point 6 to group 8, which separates the hook's
    // effect from the file's.
    write_station_file("asduRTdata_001.txt", "5 3 0 1.0\n6 7 0 1.0\n");
    auto& s = station();
    s.on_init = [](AsduProbe& p) {
        EXPECT_EQ(p.end_of_init_, 0) << "the hook runs before the end of initialisation";
        p.point_defs(F::kFamilySP)[6].group = 8;
        p.point_defs(F::kFamilyME_NC)[2].group = 8;
        p.set_point_count(F::kFamilySP, 256);
        p.addr_range_[CDataASDU::kRangeSP] = {1, 9999};
    };
    ASSERT_TRUE(s.InitRtdb());
    const auto* sp = s.point_defs(F::kFamilySP);
    EXPECT_EQ(sp[0].group, 5);  // file over built-in default
    EXPECT_EQ(sp[5].group, 3);  // asduRTdata line over default
    EXPECT_EQ(sp[6].group, 8);  // hook over asduRTdata line
    EXPECT_EQ(s.point_defs(F::kFamilyME_NC)[2].group, 8);
    EXPECT_EQ(s.point_defs(F::kFamilyME_NC)[3].group, 11);
    // Addresses follow the count the hook set, whatever last address it gave.
    EXPECT_EQ(sp[0].address, 1u);
    EXPECT_EQ(sp[255].address, 256u);
}

// Over the network link every start returns the point tables to their
// defaults and leaves the served types to the host; over the serial link the
// tables survive and asdulistconfig.txt lists the types.
TEST_F(StationTest, WhatAStartKeepsDependsOnTheLink) {
    write_station_file("asdulistconfig.txt", "1 1 1\n");
    auto& s = station();
    // This first start is only preparation: the data, quality and count set after it are what the
    // second start either clears or keeps.
    s.InitRtdb();
    unsigned char one = 1;
    s.SP_NA_SetData(4, &one);
    s.SP_NA_SetQuality(4, 1, 0, 0, 0, 0xFF);
    s.set_point_count(F::kFamilySP, 10);
    s.on_init = [](AsduProbe& p) { p.set_Tag_enable(3, true); };
    s.InitRtdb();
    if (CDataASDUVariant::kClearTablesAtStart) {
        EXPECT_EQ(s.SP_NA_viewdata(4), 0);
        EXPECT_EQ(s.SP_NA_Quality[4], 0);
        EXPECT_FALSE(s.SP_NA_ScanEventSpontFlag());
        EXPECT_EQ(s.point_count_[F::kFamilySP], 1024);
    } else {
        EXPECT_EQ(s.SP_NA_viewdata(4), 1);
        EXPECT_EQ(s.SP_NA_Quality[4], 0x80);
        EXPECT_TRUE(s.SP_NA_ScanEventSpontFlag());
        EXPECT_EQ(s.point_count_[F::kFamilySP], 10);
    }
    // Three entries are copied so that the closing 0 is compared too. With the file read, its type
    // 1 comes before the hook's type 3; otherwise the hook's type stands alone.
    const std::vector<int> served(s.TagList, s.TagList + 3);
    EXPECT_EQ(served, CDataASDUVariant::kReadsServedTypeFile ? (std::vector<int>{1, 3, 0})
                                                             : (std::vector<int>{3, 0, 0}));
}

TEST_F(StationTest, StartReturnsHeaderSettingsToDefaultsBeforeTheFiles) {
    auto& s = station();
    // None of these values is a default, and no asduconfig.txt is written, so the values expected
    // below can come only from the start itself.
    s.cause_size_ = 2;
    s.addr_size_ = 3;
    s.common_addr_size_ = 2;
    s.common_addr_ = 77;
    s.Setlinkerbuffsize(100);
    s.InitRtdb();
    EXPECT_EQ(s.cause_size_, 1);
    EXPECT_EQ(s.addr_size_, 2);
    EXPECT_EQ(s.common_addr_size_, 1);
    EXPECT_EQ(s.common_addr_, 1);
    EXPECT_EQ(s.max_asdu_len_, 246);
}

// The header settings and the largest ASDU length: default, then the file,
// then 246 for the length, then whatever the host sets in its hook.
TEST_F(StationTest, HookSettingsStandOverTheFileAndTheStartDefaults) {
    // In order: cause size, object address size, common address size, common address and
    // background period. 513 is 0x0201, which needs the two-octet common address.
    write_station_file("asduconfig.txt", "2 3 2 513 60\n");
    auto& s = station();
    s.on_init = [](AsduProbe& p) {
        EXPECT_EQ(p.cause_size_, 2);
        EXPECT_EQ(p.addr_size_, 3);
        EXPECT_EQ(p.common_addr_size_, 2);
        EXPECT_EQ(p.common_addr_, 513);
        // The 246 is already set when the hook runs; set any later, it would overwrite the 120 the
        // hook asks for.
        EXPECT_EQ(p.max_asdu_len_, 246);
        p.cause_size_ = 1;
        p.addr_size_ = 1;
        p.common_addr_ = 7;
        p.Setlinkerbuffsize(120);
    };
    s.InitRtdb();
    EXPECT_EQ(s.cause_size_, 1);
    EXPECT_EQ(s.addr_size_, 1);
    // The hook leaves this size and the background period alone, so the file's 2 and 60 remain.
    EXPECT_EQ(s.common_addr_size_, 2);
    EXPECT_EQ(s.common_addr_, 7);
    EXPECT_EQ(s.back_period_, 60);
    EXPECT_EQ(s.max_asdu_len_, 120);
}

// ClearAll drops run-time state but keeps these two settings read from files, so a clear without a
// new start does not lose them.
TEST_F(StationTest, ClearAllKeepsDefaultGroupsAndBackgroundPeriod) {
    write_station_file("asduconfig.txt", "1 2 1 1 30\n");
    write_station_file("asDefaultGroup.txt", "6 6 6 6 6 6 6 6 6 6 6 6 6\n");
    auto& s = station();
    s.InitRtdb();
    s.set_Tag_enable(1, true);
    s.CP56flag[2] = 1;
    s.walk_pos_[CDataASDU::kWalkEvent] = 4;
    std::strcpy(s.MessageRemark, "x");
    s.ClearAll();
    EXPECT_EQ(s.back_period_, 30);
    EXPECT_EQ(s.default_group_[F::kFamilySP], 6);
    EXPECT_EQ(s.TagList[0], 0);
    EXPECT_EQ(s.CP56flag[2], 0);
    EXPECT_EQ(s.walk_pos_[CDataASDU::kWalkEvent], 0);
    EXPECT_STREQ(s.MessageRemark, "");
    // The start left the end of initialisation pending in slot 1, so 0xFF here shows that ClearAll
    // dropped that report too.
    EXPECT_EQ(s.serv_GetTopPriority(), 0xFF);
}

TEST_F(StationTest, ResetDataflagDropsEveryPendingSlotAndWalk) {
    auto& s = station();
    // One slot left pending would show as the top priority instead of 0xFF, so the single check
    // below covers the four.
    for (unsigned char slot : {1, 11, 17, 20}) s.serv_SetPriorityBit(slot);
    s.serv_SetNextTypeTag(11, 100);
    s.walk_pos_[CDataASDU::kWalkReqcall] = 3;
    s.ResetDataflag();
    EXPECT_EQ(s.serv_GetTopPriority(), 0xFF);
    EXPECT_EQ(s.serv_GetNextTypeTag(11), 0);
    EXPECT_EQ(s.walk_pos_[CDataASDU::kWalkReqcall], 0);
}

TEST_F(StationTest, HostCountsRangeFromEmptyToCapacityAndIndexesStayBelowTheCount) {
    auto& s = station();
    struct Case {
        int count;
        bool taken;
        int kept;
    } cases[] = {{0, true, 0},        {1, true, 1},      {1024, true, 1024},
                 {1025, false, 1024}, {-1, false, 1024}, {70000, false, 1024}};
    for (const Case& c : cases) {
        // Going back to 1024 before each case lets a refused count show as 1024 rather than as the
        // previous case's value.
        s.set_point_count(F::kFamilyDP, 1024);
        EXPECT_EQ(s.set_point_count(F::kFamilyDP, c.count), c.taken) << c.count;
        EXPECT_EQ(s.point_count_[F::kFamilyDP], c.kept) << c.count;
    }
    s.set_point_count(F::kFamilyDP, 10);
    EXPECT_TRUE(s.valid_point_index(F::kFamilyDP, 0));
    EXPECT_TRUE(s.valid_point_index(F::kFamilyDP, 9));
    EXPECT_FALSE(s.valid_point_index(F::kFamilyDP, 10));
    EXPECT_FALSE(s.valid_point_index(F::kFamilyDP, -1));
    // In an empty family even index 0 is refused, because an index must lie below the count.
    s.set_point_count(F::kFamilyDP, 0);
    EXPECT_FALSE(s.valid_point_index(F::kFamilyDP, 0));
}

// The data mutexes guard from construction to destruction, before a start
// and after a stop as well.
TEST_F(StationTest, DataMutexesExcludeOtherThreadsOutsideStartAndStop) {
    auto& s = station();
    auto& sp = s.data_mutex(CDataASDU::kMutexSP_NA);
    // Holds the lock twice on this thread and lets a second thread try for it. Run before the
    // first start and after the stop, it shows that locking does not depend on datamutex_open().
    auto contended = [&] {
        s.waitfordatamutex(sp);
        s.waitfordatamutex(sp);  // recursive for its owner
        std::atomic<bool> got{false};
        std::atomic<bool> excluded{false};
        std::atomic<bool> waiting{false};
        std::thread other([&] {
            // Proof that the lock is held against this thread, whenever it runs.
            excluded = !sp.try_lock();
            if (!excluded)
                sp.unlock();
            waiting = true;
            s.waitfordatamutex(sp);
            got = true;
            s.releasedatamutex(sp);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!waiting && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(waiting.load());
        EXPECT_TRUE(excluded.load());
        // Whether the other thread has already blocked or is just about to, it cannot set got
        // while this thread holds the lock, so the check does not depend on timing.
        EXPECT_FALSE(got.load());
        // Two releases match the two waits above. After only one the other thread would still be
        // shut out and join() would not return.
        s.releasedatamutex(sp);
        s.releasedatamutex(sp);
        other.join();
        EXPECT_TRUE(got.load());
    };
    EXPECT_FALSE(s.datamutex_open());
    contended();  // before the first start
    s.initdatamutex();
    EXPECT_TRUE(s.datamutex_open());
    s.waitforqualmutex();
    s.releasequalmutex();
    // A stop while a host thread holds a lock leaves the lock intact.
    s.waitfordatamutex(s.data_mutex(CDataASDU::kMutexIT_NA));
    s.closedatamutex();
    s.releasedatamutex(s.data_mutex(CDataASDU::kMutexIT_NA));
    EXPECT_FALSE(s.datamutex_open());
    contended();  // after the stop
}

}  // namespace
