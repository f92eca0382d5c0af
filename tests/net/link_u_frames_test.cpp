// U-frame answers and I-frame numbering over loopback.
#include "NetTestSupport.h"

using namespace nettest;

namespace {

TEST_F(NetLinkTest, AnswersStartTestAndStopAlsoBeforeStartDt) {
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

TEST_F(NetLinkTest, NumbersIFramesBothWays) {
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

namespace {

TEST_F(NetLinkTest, CombinedTestAndStartActGetsTestConFirst) {
    Client c;
    Connect(c);
    c.send_hex("68 04 47 00 00 00");
    EXPECT_EQ(to_hex(c.read(12)), "68 04 83 00 00 00 68 04 0B 00 00 00");
}

// What follows in a read after the link has closed under it belongs to no
// connection: a STARTDT act there must not leave data transfer started for
// the next station.
TEST_F(NetLinkTest, RestOfAReadAfterAFailedWriteIsDropped) {
    Client a;
    Connect(a);
    link->close_on_write = true;
    a.send_hex("68 04 43 00 00 00 68 04 07 00 00 00");
    EXPECT_TRUE(a.closed_within(5000));
    EXPECT_FALSE(link->Connected());
    EXPECT_FALSE(link->DataTransferStarted());
    EXPECT_FALSE(link->HasNote("收到Ustart进行..."));

    link->Queue(hex("01 01 03 00 01 00 01 00 00 01"));
    ASSERT_NE(port = link->WaitListening(), 0);
    Client b;
    Connect(b);
    EXPECT_TRUE(b.silent_for(300));  // no I-frame before its own STARTDT act
}

TEST_F(NetLinkTest, DecodesAReadOfFiftyTestActsInFull) {
    Client c;
    Connect(c);
    Bytes burst;
    for (int i = 0; i < 50; ++i)
        for (auto b : hex("68 04 43 00 00 00"))
            burst.push_back(b);
    c.send(burst);
    const Bytes answers = c.read(300);
    ASSERT_EQ(answers.size(), 300u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(answers[i * 6 + 2], 0x83) << i;
}

TEST_F(NetLinkTest, AnApduSplitAcrossReadsIsCompletedByTheNextRead) {
    Client c;
    Connect(c);
    const Bytes f = i_frame(0, 0, hex("2D 01 06 00 01 00 05 00 00 81"));
    c.send(Bytes(f.begin(), f.begin() + 3));
    EXPECT_TRUE(c.silent_for(100));
    c.send(Bytes(f.begin() + 3, f.end()));
    ASSERT_TRUE(wait_for([&] { return link->Received().size() == 1; }, 5000));
    EXPECT_EQ(to_hex(link->Received()[0]), "2D 01 06 00 01 00 05 00 00 81");
}

TEST_F(NetLinkTest, MalformedApdusAreSkippedByTheirLengthOctet) {
    Client c;
    Connect(c);
    // Too short, then a wrong start octet, then a good TESTFR act.
    c.send(hex("68 02 43 00   11 04 43 00 00 00   68 04 43 00 00 00"));
    EXPECT_EQ(to_hex(c.read(6)), "68 04 83 00 00 00");
    EXPECT_TRUE(c.silent_for(100));
}

}  // namespace
