// U-frame answers and I-frame numbering over loopback.
#include "NetTestSupport.h"

using namespace nettest;

namespace {

TEST_F(LinkTest, AnswersStartTestAndStopAlsoBeforeStartDt) {
    Client c;
    Connect(c);
    EXPECT_TRUE(link->HasNote("建立连接成功!  "));
    c.send_hex("68 04 43 00 00 00");
    EXPECT_EQ(to_hex(c.read(6)), "68 04 83 00 00 00");
    StartDt(c);
    EXPECT_TRUE(link->DataTransferStarted());
    EXPECT_TRUE(link->HasNote("收到Ustart进行..."));
    c.send_hex("68 04 13 00 00 00");
    EXPECT_EQ(to_hex(c.read(6)), "68 04 23 00 00 00");
    EXPECT_FALSE(link->DataTransferStarted());
}

TEST_F(LinkTest, NumbersIFramesBothWays) {
    Client c;
    Connect(c);
    StartDt(c);
    c.send(i_frame(0, 0, hex("64 01 06 00 01 00 00 00 00 14")));
    ASSERT_TRUE(wait_for([&] { return link->Received().size() == 1; }, 5000));
    EXPECT_EQ(to_hex(link->Received()[0]), "64 01 06 00 01 00 00 00 00 14");
    link->Queue(hex("64 01 07 00 01 00 00 00 00 14"));
    link->Queue(hex("46 01 04 00 01 00 00 00 00 00"));
    // Both leave in one pass, numbered from 0, acknowledging the received frame.
    EXPECT_EQ(to_hex(c.read(16 + 16)), to_hex(i_frame(0, 1, hex("64 01 07 00 01 00 00 00 00 14"))) + " " +
                                           to_hex(i_frame(1, 1, hex("46 01 04 00 01 00 00 00 00 00"))));
}

}  // namespace
