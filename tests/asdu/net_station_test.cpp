/*
 * Starts a station on files in a temporary folder and checks what InitRtdb leaves behind. Settings
 * are written before the station is built, and InitRtdb then reads them, resets the tables and
 * takes the types enabled by the host's hook. The last test needs no start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "CDataASDU.h"
#include "support/TempDir.h"

// The application layer as OutstaNet builds it, over the APCI link.
namespace {

class NetStation : public CDataASDU {
public:
    using CDataASDU::asdu_limit;
    using CDataASDU::cause_size_;
    using CDataASDU::point_count_;
    using CDataASDU::point_defs;
    void On_init_ASDU_process() override { set_Tag_enable(9, true); }
};

class NetStationTest : public testsupport::TempDirTest {};

TEST_F(NetStationTest, ReadsItsFilesFromTheLinksStationFolder) {
    write_file("sta00/asduconfig.txt", "2 3 2 5 60");
    auto s = std::make_unique<NetStation>();
    EXPECT_TRUE(std::filesystem::is_directory(dir() + "/sta00"));
    s->InitRtdb();
    EXPECT_EQ(s->cause_size_, 2);
}

TEST_F(NetStationTest, StartReturnsTheTablesToDefaultsAndListsOnlyWhatTheHostEnables) {
    write_file("sta00/asdulistconfig.txt", "1 1 1 1 30 1");
    auto s = std::make_unique<NetStation>();
    // These three values are planted before InitRtdb, so finding the defaults afterwards proves
    // that the start resets them.
    s->point_count_[CDataASDU::kFamilySP] = 10;
    s->point_defs(CDataASDU::kFamilyME_NA)[0].factor = 7.0f;
    s->CP56flag[4] = 1;
    s->InitRtdb();
    EXPECT_EQ(s->point_count_[CDataASDU::kFamilySP], 1024);
    EXPECT_EQ(s->point_defs(CDataASDU::kFamilyME_NA)[0].factor, 1.0f);
    EXPECT_EQ(s->CP56flag[4], 0);
    EXPECT_EQ(s->CP56flag[2], 0);
    EXPECT_EQ(s->TagList[0], 9);
    EXPECT_EQ(s->TagList[1], 0);
}

TEST_F(NetStationTest, LargestAsduIsBoundedByTheIFrameAndTheTestCommandIs107) {
    auto s = std::make_unique<NetStation>();
    s->Setlinkerbuffsize(300);
    EXPECT_EQ(s->asdu_limit(), 249);
    char out[64] = "";
    s->TagToDescr(107, out);
    EXPECT_STREQ(out, "测试");
    // The marker shows that an unlisted type leaves the caller's buffer untouched.
    std::strcpy(out, "keep");
    s->TagToDescr(104, out);
    EXPECT_STREQ(out, "keep");
}

}  // namespace
