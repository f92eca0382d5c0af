// Windows, acknowledgements, sequence errors and the send table and receive
// queue between the connection and the application.
#include "NetTestSupport.h"

using namespace nettest;

namespace {

const Bytes kAsdu = hex("01 01 03 00 01 00 01 00 00 01");

Bytes asdu_n(int n) {
    Bytes a = kAsdu;
    a.back() = static_cast<std::uint8_t>(n);
    return a;
}

TEST_F(NetLinkTest, EightIFramesInOneSegmentAreAcknowledgedAtOnce) {
    link->SetLinkpara(30, 15, 100, 100, 12, 8);
    Client c;
    Connect(c);
    Bytes burst;
    for (int i = 0; i < 8; ++i) {
        const Bytes f = i_frame(i, 0, asdu_n(i));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    c.send(burst);
    EXPECT_EQ(to_hex(c.read(6, 3000)), to_hex(s_frame(8)));
    ASSERT_TRUE(wait_for([&] { return link->Received().size() == 8; }, 5000));
    EXPECT_EQ(to_hex(link->Received()[7]), to_hex(asdu_n(7)));
}

TEST_F(NetLinkTest, WIFramesInSeparateSegmentsAreAcknowledgedWithoutWaitingForT2) {
    // t2 of 100 "seconds" (10 s here): only the count across reads acknowledges in time.
    link->SetLinkpara(30, 15, 100, 100, 12, 4);
    Client c;
    Connect(c);
    for (int i = 0; i < 4; ++i) {
        c.send(i_frame(i, 0, asdu_n(i)));
        if (i < 3) {
            EXPECT_TRUE(c.silent_for(50)) << i;
        }
    }
    EXPECT_EQ(to_hex(c.read(6, 3000)), to_hex(s_frame(4)));
}

TEST_F(NetLinkTest, SendingAnIFrameRestartsTheAcknowledgementCount) {
    link->SetLinkpara(30, 15, 100, 100, 12, 4);
    Client c;
    Connect(c);
    StartDt(c);
    for (int i = 0; i < 3; ++i)
        c.send(i_frame(i, 0, asdu_n(i)));
    ASSERT_TRUE(wait_for([&] { return link->Received().size() == 3; }, 5000));
    link->Queue(asdu_n(50));
    EXPECT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(0, 3, asdu_n(50))));
    // The I-frame acknowledged three: the next S-frame is due after four more.
    for (int i = 3; i < 6; ++i)
        c.send(i_frame(i, 1, asdu_n(i)));
    EXPECT_TRUE(c.silent_for(300));
    c.send(i_frame(6, 1, asdu_n(6)));
    EXPECT_EQ(to_hex(c.read(6, 3000)), to_hex(s_frame(7)));
}

TEST_F(NetLinkTest, OutOfSequenceIFrameSetsTheSequenceErrorWithoutClosing) {
    link->SetLinkpara(30, 15, 100, 100, 12, 8);
    Client c;
    Connect(c);
    for (int i = 0; i < 4; ++i)
        c.send(i_frame(i, 0, asdu_n(i)));
    ASSERT_TRUE(wait_for([&] { return link->Received().size() == 4; }, 5000));
    c.send(i_frame(5, 0, asdu_n(5)));
    EXPECT_EQ(to_hex(c.read(6)), to_hex(s_frame(4)));
    EXPECT_TRUE(link->HasNote("子站发出I frame 序号不连续!"));
    // Later I-frames, even in sequence, are dropped unacknowledged; U-frames still answered.
    for (int i = 4; i < 14; ++i)
        c.send(i_frame(i, 0, asdu_n(i)));
    c.send_hex("68 04 43 00 00 00");
    EXPECT_EQ(to_hex(c.read(6)), "68 04 83 00 00 00");
    EXPECT_TRUE(c.silent_for(200));
    EXPECT_EQ(link->Received().size(), 4u);
    EXPECT_TRUE(link->Connected());
}

// The S-frame sent for an out-of-sequence I-frame acknowledges what the
// application has taken; the in-sequence frame before it is acknowledged
// within t2 of its taking, and the dropped frame owes nothing.
TEST_F(NetLinkTest, OutOfSequenceIFrameOwesNoFurtherAcknowledgement) {
    link->SetLinkpara(30, 15, 2, 100, 12, 2);
    Client c;
    Connect(c);
    Bytes both = i_frame(0, 0, asdu_n(0));
    for (auto o : i_frame(2, 0, asdu_n(2)))
        both.push_back(o);
    c.send(both);
    EXPECT_EQ(to_hex(c.read(6)), to_hex(s_frame(0)));
    EXPECT_EQ(to_hex(c.read(6, 5 * kSecond)), to_hex(s_frame(1)));
    EXPECT_TRUE(c.silent_for(6 * kSecond));  // twice t2
}

TEST_F(NetLinkTest, BurstBeyondKWaitsForAcknowledgement) {
    link->SetLinkpara(30, 15, 100, 100, 3, 8);
    Client c;
    Connect(c);
    StartDt(c);
    for (int i = 0; i < 5; ++i)
        link->Queue(asdu_n(i));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(i, 0, asdu_n(i))));
    EXPECT_TRUE(c.silent_for(200));
    EXPECT_TRUE(link->InAvailable());
    unsigned char a[3] = {1, 2, 3};
    EXPECT_FALSE(link->ApplayerToLink(a, 3));
    c.send(s_frame(2));  // frees two entries
    for (int i = 3; i < 5; ++i)
        EXPECT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(i, 0, asdu_n(i))));
}

// Mend: an I-frame with an empty ASDU is acknowledged but not queued; the
// application hands over 1 to 249 octets only.
TEST_F(NetLinkTest, EmptyIFrameIsAcknowledgedButNotQueued) {
    link->SetLinkpara(30, 15, 100, 100, 12, 2);
    Client c;
    Connect(c);
    c.send(i_frame(0, 0, {}));
    c.send(i_frame(1, 0, kAsdu));
    EXPECT_EQ(to_hex(c.read(6)), to_hex(s_frame(2)));
    ASSERT_TRUE(wait_for([&] { return link->Received().size() == 1; }, 5000));
    EXPECT_TRUE(c.silent_for(100));
    EXPECT_EQ(link->Received().size(), 1u);

    unsigned char big[300] = {};
    EXPECT_FALSE(link->ApplayerToLink(big, 0));
    EXPECT_FALSE(link->ApplayerToLink(big, -1));
    EXPECT_FALSE(link->ApplayerToLink(big, 250));
    EXPECT_TRUE(link->ApplayerToLink(big, 249));
}

// I-frames the application has not taken are acknowledged, all of them,
// once the first has waited t2, and hold up nothing behind them: U- and
// S-frames are acted on at once, also with more waiting than the station's k.
TEST_F(NetLinkTest, IFramesWaitingForTheApplicationAreAcknowledgedAfterT2) {
    link->SetLinkpara(30, 3, 2, 100, 2, 8);
    link->fetch = false;
    Client c;
    Connect(c);
    StartDt(c);
    link->Queue(asdu_n(50));
    EXPECT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(0, 0, asdu_n(50))));
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        c.send(i_frame(i, 1, asdu_n(i)));  // N(R) 1 acknowledges the station's frame
    c.send_hex("68 04 43 00 00 00");
    EXPECT_EQ(to_hex(c.read(6, 5000)), "68 04 83 00 00 00");
    EXPECT_EQ(to_hex(c.read(6, 5000)), to_hex(s_frame(5)));
    EXPECT_GE(ms_since(sent), 2 * kSecond);
    // Twice t1 on: nothing more is owed, and the station's frame,
    // acknowledged by frames still waiting, does not time out.
    EXPECT_TRUE(c.silent_for(6 * kSecond));
    EXPECT_TRUE(link->Connected());
    link->fetch = true;
    ASSERT_TRUE(wait_for([&] { return link->Received().size() == 5; }, 5000));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(to_hex(link->Received()[i]), to_hex(asdu_n(i)));
    // Taken now, they are not acknowledged again.
    EXPECT_TRUE(c.silent_for(4 * kSecond));
}

// Far more than the assembly buffer holds, sent at once while the
// application takes nothing: every frame is read and waits in order, and a
// TESTFR act behind them is answered at once.
TEST_F(NetLinkTest, ABurstBeyondTheAssemblyBufferIsReadWholeWhileTheApplicationWaits) {
    link->SetLinkpara(30, 15, 100, 100, 1, 100);
    link->fetch = false;
    Client c;
    Connect(c);
    const Bytes big(249, 0x77);
    Bytes all;
    for (int i = 0; i < 40; ++i) {
        Bytes a = big;
        a[0] = static_cast<std::uint8_t>(i);
        const Bytes f = i_frame(i, 0, a);
        all.insert(all.end(), f.begin(), f.end());
    }
    c.send(all);
    c.send_hex("68 04 43 00 00 00");
    EXPECT_EQ(to_hex(c.read(6, 5000)), "68 04 83 00 00 00");
    link->fetch = true;
    ASSERT_TRUE(wait_for([&] { return link->Received().size() == 40; }, 15000));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(link->Received()[i][0], i);
}

// Mend: InitLink empties the tables at every start but leaves a live
// connection's numbering and data transfer alone.
TEST_F(NetLinkTest, InitLinkWithALiveConnectionKeepsItsNumberingAndDataTransfer) {
    Client c;
    Connect(c);
    StartDt(c);
    c.send(i_frame(0, 0, kAsdu));
    // The answer carries N(R) = 1 only once the station has taken the I-frame.
    ASSERT_TRUE(wait_for([&] { return link->Received().size() == 1; }, 5000));
    link->Queue(asdu_n(1));
    EXPECT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(0, 1, asdu_n(1))));
    {
        std::lock_guard<std::recursive_mutex> lock(link->LinkMutex());
        unsigned char a[1] = {9};
        ASSERT_TRUE(link->ApplayerToLink(a, 1));  // from the earlier start: must not leave
        link->fetch = false;
        const int before = link->link_hook_calls;
        EXPECT_TRUE(link->InitLink());
        EXPECT_EQ(link->link_hook_calls, before + 1);
    }
    link->fetch = true;
    EXPECT_TRUE(link->DataTransferStarted());
    link->Queue(asdu_n(2));
    EXPECT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(1, 1, asdu_n(2))));
}

TEST_F(NetLinkTest, InitLinkWithoutConnectionResetsTheNumbering) {
    Client c;
    Connect(c);
    StartDt(c);
    link->Queue(asdu_n(1));
    EXPECT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(0, 0, asdu_n(1))));
    c.close();
    ASSERT_TRUE(wait_for([&] { return !link->Connected(); }, 5000));
    EXPECT_TRUE(link->InitLink());
    EXPECT_FALSE(link->DataTransferStarted());
    ASSERT_NE(port = link->WaitListening(), 0);
    Client d;
    Connect(d);
    StartDt(d);
    EXPECT_TRUE(d.silent_for(200));  // the unacknowledged entry went with InitLink
    link->Queue(asdu_n(2));
    EXPECT_EQ(to_hex(d.read_apdu()), to_hex(i_frame(0, 0, asdu_n(2))));
}

TEST_F(NetLinkTest, LinkToApplayerRefusesABufferTooSmallAndKeepsTheAsdu) {
    link->fetch = false;
    Client c;
    Connect(c);
    c.send(i_frame(0, 0, kAsdu));
    ASSERT_TRUE(wait_for([&] { return link->last_n == 1; }, 5000));
    unsigned char small[4];
    EXPECT_EQ(link->LinkToApplayer(small, sizeof small), 0);
    unsigned char buf[256];
    EXPECT_EQ(link->LinkToApplayer(buf, sizeof buf), static_cast<int>(kAsdu.size()));
    EXPECT_EQ(link->LinkToApplayer(buf, sizeof buf), 0);
}

TEST(NetLinkSettings, KIsKeptBetween1And16AndWAtLeast1) {
    TestLink link;
    struct Case {
        int k, w, want_k, want_w;
    };
    for (const Case c : {Case{12, 8, 12, 8}, Case{0, 0, 1, 1}, Case{40, -3, 16, 1}, Case{16, 1, 16, 1}, Case{17, 2, 16, 2}}) {
        link.SetLinkpara(30, 15, 10, 20, c.k, c.w);
        EXPECT_EQ(link.LinkK(), c.want_k) << c.k;
        EXPECT_EQ(link.LinkW(), c.want_w) << c.w;
    }
    int size = 0, count = 0;
    EXPECT_EQ(link.GetSizeofInput_buffer(&size, &count), 0);
    EXPECT_EQ(size, 249);
    EXPECT_EQ(count, 16);
}

}  // namespace
