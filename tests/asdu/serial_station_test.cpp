/*
 * Checks how the station reads its configuration, sizes its largest ASDU and answers polls through
 * OnApplayer, using a subclass that only makes inherited members public. The fixture's temporary
 * folder holds the files, and the tests raise the busy flag by hand before a request to see that
 * the call clears it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CDataASDU.h"
#include "support/TempDir.h"

// The application layer as OutstaSerial builds it, over the serial link.
namespace {

class SerialStation : public CDataASDU {
public:
    using CDataASDU::asdu_limit;
    using CDataASDU::cause_size_;
    using CDataASDU::m_ACD;
    using CDataASDU::m_Busyflag;
    using CDataASDU::m_DataReadyflag;
    using CDataASDU::m_LinkAddrSize;
    using CDataASDU::OnApplayer;
};

class SerialStationTest : public testsupport::TempDirTest {};

TEST_F(SerialStationTest, ReadsItsFilesFromTheSerialPortsStationFolder) {
    write_file("sta00/asduconfig.txt", "2 3 2 5 60");
    auto s = std::make_unique<SerialStation>();
    EXPECT_TRUE(std::filesystem::is_directory(dir() + "/sta00"));
    s->InitRtdb();
    EXPECT_EQ(s->cause_size_, 2);
}

TEST_F(SerialStationTest, LargestAsduFollowsTheLinkAddressSize) {
    auto s = std::make_unique<SerialStation>();
    s->Setlinkerbuffsize(249);
    EXPECT_EQ(s->asdu_limit(), 248);
    s->m_LinkAddrSize = 2;
    EXPECT_EQ(s->asdu_limit(), 247);
    // At 249 the second octet of link address costs one, 248 then 247; 246 is already below 247
    // and stays as it is.
    s->Setlinkerbuffsize(246);
    EXPECT_EQ(s->asdu_limit(), 246);
}

TEST_F(SerialStationTest, PollIsAnsweredWithItsAccessDemandAndFreesTheLink) {
    auto s = std::make_unique<SerialStation>();
    s->InitRtdb();
    s->serv_SetPriorityBit(16);  // class 1 data still wait after the end of initialisation
    s->m_Busyflag = 1;
    s->OnApplayer(CDataASDU::kReqClass2);
    EXPECT_EQ(s->m_DataReadyflag.load(), 1);
    EXPECT_EQ(s->m_ACD.load(), 1);
    EXPECT_EQ(s->m_Busyflag.load(), 0);

    // Raised again because the poll cleared it; otherwise the last check would hold without the
    // reset freeing anything.
    s->m_Busyflag = 1;
    s->OnApplayer(CDataASDU::kReqResetLink);
    EXPECT_EQ(s->serv_GetTopPriority(), 0xFF);
    EXPECT_EQ(s->m_Busyflag.load(), 0);
}

}  // namespace
