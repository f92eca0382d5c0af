// The secondary link over a pseudo-terminal pair, the primary scripted as
// octets: the real path of port, threads and application hand-over. The state
// machine's rules, busy application, pauses and split reads are tested
// without threads in slave_machine_test.cpp.
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "LinkFixture.h"

using namespace linktest;
using namespace std::chrono;

namespace {

// Primary frames to address 1 (FCB given where it counts).
const char* const kReset = "10 40 01 41 16";
const char* const kStatus = "10 49 01 4A 16";
const char* const kClass1[2] = {"10 5A 01 5B 16", "10 7A 01 7B 16"};
const char* const kClass2[2] = {"10 5B 01 5C 16", "10 7B 01 7C 16"};
std::string send_confirm(int fcb, const std::string& asdu) {
    return var_frame(fcb ? "73" : "53", "01", asdu);
}
std::string send_noreply(const std::string& asdu) {
    return var_frame("44", "FF", asdu);
}

// Secondary answers from address 1.
const char* const kAckAcd = "10 20 01 21 16";
const char* const kAckDfc = "10 10 01 11 16";
const char* const kNackBusy = "10 11 01 12 16";
const char* const kNoDataDfc = "10 19 01 1A 16";
const char* const kNoDataAcd = "10 29 01 2A 16";
const char* const kStatusOk = "10 0B 01 0C 16";
std::string user_data(const std::string& asdu, int acd = 0, int dfc = 0) {
    char c[3];
    std::snprintf(c, sizeof c, "%02X", 0x08 | (acd ? 0x20 : 0) | (dfc ? 0x10 : 0));
    return var_frame(c, "01", asdu);
}

const char* const kGi = "64 01 06 01 00 00 14";
const char* const kGiCon = "64 01 07 01 00 00 14";
const char* const kGiTerm = "64 01 0A 01 00 00 14";

long ms_since(steady_clock::time_point t) {
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now() - t).count());
}

}  // namespace

// --- start, reset and status -------------------------------------------------

TEST_F(SlaveLinkTest, BeforeTheFirstResetOnlyStatusAndResetAreAnswered) {
    start();
    EXPECT_EQ(exchange_silent(kClass2[1]), "");
    EXPECT_EQ(exchange_silent(send_confirm(1, kGi)), "");
    EXPECT_EQ(exchange(kStatus), kStatusOk);
    reset_link();  // acknowledged with ACD = 1, without waking the application
    EXPECT_EQ(exchange(kClass2[1]), "E5");
    EXPECT_EQ(link->codes(), std::vector<int>{102});
}

TEST_F(SlaveLinkTest, AResetWhileAvailableHandsCode200AndIsAcknowledgedWithTheCurrentAcd) {
    start();
    reset_link();
    EXPECT_EQ(exchange(kReset), "E5");
    ASSERT_TRUE(link->wait_calls(1));
    link->queue_answer(hex(kGiCon), 1);
    EXPECT_EQ(exchange(kClass2[1]), user_data(kGiCon, 1));
    // ACD stays as the application last gave it: the ACK is a fixed frame now.
    EXPECT_EQ(exchange(kReset), kAckAcd);
    ASSERT_TRUE(link->wait_calls(3));
    EXPECT_EQ(link->codes(), (std::vector<int>{200, 102, 200}));
    // After a reset the stored FCB is 0 again: FCB = 1 is a new poll.
    link->queue_answer(hex(kGiTerm), 0);
    EXPECT_EQ(exchange(kClass1[1]), user_data(kGiTerm));
}

// --- polls ---------------------------------------------------------------------

TEST_F(SlaveLinkTest, PollsWithToggledFcbAreAnsweredFromTheApplication) {
    start();
    reset_link();
    link->queue_answer(hex(kGiCon), 1);
    EXPECT_EQ(exchange(kClass2[1]), user_data(kGiCon, 1));
    link->queue_answer(hex(kGiTerm), 0);
    EXPECT_EQ(exchange(kClass1[0]), user_data(kGiTerm, 0));
    // Nothing to send: 0xE5 while ACD and DFC are 0, a fixed NACK 9 with ACD = 1.
    EXPECT_EQ(exchange(kClass2[1]), "E5");
    link->queue_answer({}, 1);
    EXPECT_EQ(exchange(kClass2[0]), kNoDataAcd);
    EXPECT_EQ(link->codes(), (std::vector<int>{102, 101, 102, 102}));
}

// --- user data -----------------------------------------------------------------

TEST_F(SlaveLinkTest, SendConfirmReachesTheApplicationOnce) {
    start();
    reset_link();
    EXPECT_EQ(exchange(send_confirm(1, kGi)), "E5");
    EXPECT_EQ(exchange(send_confirm(1, kGi)), "E5");  // repeated: acknowledged again only
    ASSERT_TRUE(link->wait_calls(1));
    EXPECT_EQ(link->codes(), std::vector<int>{6});
    ASSERT_EQ(link->requests().size(), 1u);
    EXPECT_EQ(to_hex(link->requests()[0]), kGi);
    EXPECT_EQ(exchange(send_confirm(0, kGiTerm)), "E5");
    ASSERT_TRUE(link->wait_calls(2));
    EXPECT_EQ(to_hex(link->requests().at(1)), kGiTerm);
}

TEST_F(SlaveLinkTest, SendNoReplyIsNeverAnswered) {
    start();
    reset_link();
    EXPECT_EQ(exchange_silent(send_noreply(kGi)), "");
    ASSERT_TRUE(link->wait_calls(1));
    EXPECT_EQ(link->codes(), std::vector<int>{5});
    EXPECT_EQ(to_hex(link->requests().at(0)), kGi);
}

// --- other stations -------------------------------------------------

TEST_F(SlaveLinkTest, FramesForAnotherStationAreIgnored) {
    start();
    EXPECT_EQ(exchange_silent("10 49 02 4B 16"), "");
    reset_link();
    for (const std::string& frame :
         {std::string("10 7B 02 7D 16"), std::string("10 40 02 42 16"), var_frame("73", "02", kGi)})
        EXPECT_EQ(exchange_silent(frame), "") << frame;
    EXPECT_TRUE(link->codes().empty());
    // Not shown to the host either.
    for (const auto& f : link->received_frames()) {
        EXPECT_NE(f.at(2), 0x02) << to_hex(f);
    }
}

TEST_F(SlaveLinkTest, TwoOctetLinkAddress) {
    link->link_size = 2;
    link->link_addr = 0x1234;
    start();
    EXPECT_EQ(exchange("10 49 34 12 8F 16"), "10 0B 34 12 51 16");
    EXPECT_EQ(exchange("10 40 34 12 86 16"), "10 20 34 12 66 16");
    EXPECT_EQ(exchange_silent("10 49 34 13 90 16"), "");
    link->queue_answer(hex(kGiCon), 0);
    EXPECT_EQ(exchange("10 7B 34 12 C1 16"), var_frame("08", "34 12", kGiCon));
    EXPECT_EQ(exchange(var_frame("53", "34 12", kGi)), "E5");
    ASSERT_TRUE(link->wait_calls(2));
    EXPECT_EQ(to_hex(link->requests().at(0)), kGi);
}

// Every station of a multidrop line would answer a frame to the broadcast
// address at once: none is answered; user data without reply is taken.
TEST_F(SlaveLinkTest, NothingToTheBroadcastAddressIsAnswered) {
    for (int size : {1, 2}) {
        SCOPED_TRACE(testing::Message() << size << "-octet link address");
        link->CloseLink();
        link->link_size = size;
        const std::string own = size == 1 ? "01" : "01 00";
        const std::string all = size == 1 ? "FF" : "FF FF";
        start();
        ASSERT_EQ(exchange(fixed_frame(0x40, own)), fixed_frame(0x20, own));
        const std::size_t sent = link->sent_frames().size();
        // Each function code with FCV = 1 and FCB = 1, user data in variable frames.
        for (int fc = 0; fc < 16; ++fc) {
            char c[3];
            std::snprintf(c, sizeof c, "%02X", fc == 4 ? 0x44 : 0x70 | fc);
            write_seen(fc == 3 || fc == 4 ? var_frame(c, all, kGi) : fixed_frame(0x70 | fc, all));
        }
        // Served in order: once this is answered, every broadcast frame has been taken.
        EXPECT_EQ(exchange(fixed_frame(0x49, own)), fixed_frame(0x0B, own));
        EXPECT_EQ(link->sent_frames().size(), sent + 1);
        ASSERT_TRUE(link->wait_calls(static_cast<std::size_t>(size)));
        EXPECT_EQ(link->codes(), std::vector<int>(static_cast<std::size_t>(size), 5));
        EXPECT_EQ(to_hex(link->requests().back()), kGi);
    }
}

// A burst of line noise costs one calming pause: the station answers again
// soon after it ends, and never answers what was asked during the pause.
TEST_F(SlaveLinkTest, LineNoiseCostsOnePauseAndStaleRequestsAreNotAnswered) {
    start();
    reset_link();
    const std::size_t sent = link->sent_frames().size();
    // 200 fixed frames with a wrong checksum (1000 octets, about one second
    // of a 9600-baud line), and a request asked while they arrive.
    Bytes noise;
    for (int i = 0; i < 200; ++i)
        for (auto b : hex("10 49 01 00 16")) noise.push_back(b);
    for (auto b : hex(kStatus)) noise.push_back(b);
    pty.write(noise);
    const auto noise_end = steady_clock::now();
    // The primary asks again each second until it is answered.
    std::string got;
    while (got.empty() && ms_since(noise_end) < 3000) {
        pty.write(hex(kStatus));
        got = answer(1000);
    }
    EXPECT_EQ(got, kStatusOk);
    EXPECT_LT(ms_since(noise_end), 3000);
    // No further answers: the stale requests are gone.
    EXPECT_EQ(answer(1500), "");
    EXPECT_EQ(link->sent_frames().size(), sent + 1);
    // One bad frame reached the decoder, so one pause was taken: the rest of
    // the noise had arrived by the pause's end and was dropped with it.
    const auto frames = link->received_frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), hex("10 49 01 00 16")), 1);
}

// A primary whose reply time-out (300 ms here) is shorter than the calming
// pause repeats a poll spoilt on the line while the station pauses: the
// repeat is answered once, as soon as the pause is over, so the spoilt
// frame costs the primary one try, not two.
TEST_F(SlaveLinkTest, APollRepeatedDuringTheCalmingPauseIsAnsweredOnceAfterIt) {
    start();
    reset_link();
    link->queue_answer(hex(kGiCon), 0);
    const std::size_t sent = link->sent_frames().size();
    const auto spoilt = steady_clock::now();
    write_seen("10 7B 01 00 16");  // the poll with a wrong checksum
    std::this_thread::sleep_until(spoilt + milliseconds(300));
    pty.write(hex(kClass2[1]));
    EXPECT_EQ(answer(), user_data(kGiCon));
    EXPECT_GE(ms_since(spoilt), kTestCalmingMs);
    EXPECT_EQ(answer(1000), "");
    EXPECT_EQ(link->sent_frames().size(), sent + 1);
    EXPECT_EQ(link->codes(), std::vector<int>{102});
}

// --- UnbalinkConfig.txt ---------------------------------------------------------

TEST_F(SlaveLinkTest, LinkConfigFileIsCheckedAndTheHookWins) {
    struct Case {
        const char* text;
        int size, address;
    };
    const Case cases[] = {
        {"2 300", 2, 300}, {"1 254", 1, 254}, {"1 255", 1, 255},     {"3 5", 1, 5},
        {"0 7", 1, 7},     {"1 300", 1, 1},   {"2 65535", 2, 65535}, {"2 70000", 2, 1},
        {"2 -1", 2, 1},    {"2", 2, 1},       {"x 9", 1, 1},         {"", 1, 1},
        {"300 2", 1, 2},   {"2 65536", 2, 1},
    };
    for (const Case& c : cases) {
        TestLink l;
        write_file("sta00/UnbalinkConfig.txt", c.text);
        l.readlinkconfig();
        EXPECT_EQ(l.m_LinkAddrSize.load(), c.size) << c.text;
        EXPECT_EQ(l.m_LinkAddr.load(), c.address) << c.text;
    }
    write_file("sta00/UnbalinkConfig.txt", "1 7");
    start();
    EXPECT_EQ(exchange("10 49 07 50 16"), "10 0B 07 12 16");
    link->CloseLink();
    link->link_addr = 9;
    start();
    EXPECT_EQ(exchange("10 49 09 52 16"), "10 0B 09 14 16");
}

// --- mends -------------------------------------------------------------------------

TEST_F(SlaveLinkTest, EmptyUserDataIsAcknowledgedButNotHandedOn) {
    start();
    reset_link();
    EXPECT_EQ(exchange(send_confirm(1, kGi)), "E5");
    ASSERT_TRUE(link->wait_calls(1));
    EXPECT_EQ(exchange("68 02 02 68 53 01 54 16"), "E5");
    EXPECT_EQ(exchange_silent("68 02 02 68 44 FF 43 16"), "");
    // The previous request is not decoded again.
    EXPECT_EQ(link->codes(), std::vector<int>{6});
    EXPECT_EQ(link->requests().size(), 1u);
}

TEST_F(SlaveLinkTest, UserDataCodesInAFixedFrameAreIgnored) {
    start();
    reset_link();
    EXPECT_EQ(exchange_silent("10 73 01 74 16"), "");
    EXPECT_EQ(exchange_silent("10 44 01 45 16"), "");
    EXPECT_TRUE(link->codes().empty());
    // Ignored like a frame for another station: the FCB is untouched, so
    // FCB = 1 is still new.
    EXPECT_EQ(exchange(kClass2[1]), "E5");
    EXPECT_EQ(link->codes(), std::vector<int>{102});
}

TEST_F(SlaveLinkTest, UserDataMeetingABusyApplicationIsRefusedNotLost) {
    start();
    reset_link();
    link->hold();
    EXPECT_EQ(exchange(kReset), "E5");  // code 200 keeps the application busy
    EXPECT_EQ(exchange(send_confirm(1, kGi)), kNackBusy);
    EXPECT_EQ(exchange_silent(send_noreply(kGi)), "");
    link->release();
    ASSERT_TRUE(link->wait_calls(1));
    EXPECT_EQ(link->codes(), std::vector<int>{200});
    EXPECT_TRUE(link->requests().empty());
    // Sent again with a new FCB, it reaches the application.
    EXPECT_EQ(exchange(send_confirm(0, kGi)), "E5");
    ASSERT_TRUE(link->wait_calls(2));
    EXPECT_EQ(link->codes(), (std::vector<int>{200, 6}));

    // A reset meeting the application still busy with the previous one.
    link->hold();
    EXPECT_EQ(exchange(kReset), "E5");
    EXPECT_EQ(exchange(kReset), kNackBusy);
    link->release();
    ASSERT_TRUE(link->wait_calls(3));
    EXPECT_EQ(link->codes(), (std::vector<int>{200, 6, 200}));
}

TEST_F(SlaveLinkTest, APollMeetingABusyApplicationNeverGetsThePreviousAnswerAgain) {
    link->SetLinkPauses(1500, kTestCalmingMs);
    start();
    reset_link();
    link->queue_answer(hex(kGiCon), 0);
    EXPECT_EQ(exchange(kClass2[1]), user_data(kGiCon));
    link->hold();
    EXPECT_EQ(exchange(kReset), "E5");
    // The poll meets the busy application: it is answered at once, not handed
    // on. Were it handed on, the application would finish code 200 within
    // the hand-over pause and the poll would go out late, with whatever
    // answer is ready then.
    write_seen(kClass2[1]);
    std::string got = answer(1000);  // well inside the 1500 ms hand-over
    link->release();
    if (got.empty())
        got = answer();
    EXPECT_EQ(got, kNoDataDfc);
    link->queue_answer(hex(kGiTerm), 0);
    EXPECT_EQ(exchange(kClass2[0]), user_data(kGiTerm));
    EXPECT_EQ(link->codes(), (std::vector<int>{102, 200, 102}));
}

TEST_F(SlaveLinkTest, APollTheApplicationLeavesUnansweredGetsNoData) {
    start();
    reset_link();
    link->queue_answer(hex(kGiCon), 0);
    EXPECT_EQ(exchange(kClass2[1]), user_data(kGiCon));
    link->no_answer = true;
    EXPECT_EQ(exchange(kClass2[0]), "E5");
    EXPECT_EQ(link->codes(), (std::vector<int>{102, 102}));
}

TEST_F(SlaveLinkTest, FramesFromASecondaryAreIgnored) {
    start();
    EXPECT_EQ(exchange_silent("10 0B 01 0C 16"), "");  // the station's own echo
    EXPECT_EQ(exchange_silent("10 09 01 0A 16"), "");  // PRM = 0, function code 9
    EXPECT_EQ(exchange_silent("10 00 01 01 16"), "");  // PRM = 0, function code 0
    reset_link();
    EXPECT_EQ(exchange_silent(var_frame("03", "01", kGi)), "");
    EXPECT_TRUE(link->codes().empty());
    EXPECT_EQ(link->received_frames().size(), 1u);  // only the reset
}

TEST_F(SlaveLinkTest, StopEndsAReadAtOnceAndCallsNothingMore) {
    link->t2 = 5000;
    start();
    reset_link();
    ASSERT_TRUE(link->wait_reading());  // the link thread is in a read of up to 5 s
    auto t0 = steady_clock::now();
    EXPECT_TRUE(link->CloseLink());
    EXPECT_LT(ms_since(t0), 1000);
    EXPECT_TRUE(link->codes().empty());  // the wake-up of the stop is no request

    // A stop during the calming pause and during OnApplayer.
    start();
    reset_link();
    link->hold();
    EXPECT_EQ(exchange(kClass2[1]), kNoDataDfc);
    auto closed = std::async(std::launch::async, [&] { return link->CloseLink(); });
    EXPECT_EQ(closed.wait_for(milliseconds(300)), std::future_status::timeout);  // waits for OnApplayer
    link->release();
    ASSERT_EQ(closed.wait_for(milliseconds(3000)), std::future_status::ready);
    EXPECT_EQ(link->codes(), std::vector<int>{102});
    link->SetLinkPauses(kTestHandoverMs, 10000);
    start();
    reset_link();
    write_seen("10 49 01 00 16");
    t0 = steady_clock::now();
    link->CloseLink();
    EXPECT_LT(ms_since(t0), 3000);
}

// --- the host's view ---------------------------------------------------------------

TEST_F(SlaveLinkTest, TheHostSeesEveryFrameWithItsRemark) {
    start();
    reset_link();
    link->queue_answer(hex(kGiCon), 0);
    EXPECT_EQ(exchange(kClass1[1]), user_data(kGiCon));
    EXPECT_EQ(exchange(kClass2[0]), "E5");
    EXPECT_EQ(exchange(kStatus), kStatusOk);
    link->hold();
    EXPECT_EQ(exchange(send_confirm(1, kGi)), kAckDfc);
    EXPECT_EQ(exchange(send_confirm(0, kGi)), kNackBusy);
    link->release();

    std::vector<std::string> rx, tx;
    for (const auto& f : link->received_frames()) rx.push_back(to_hex(f));
    for (const auto& f : link->sent_frames()) tx.push_back(to_hex(f));
    EXPECT_EQ(rx, (std::vector<std::string>{kReset, kClass1[1], kClass2[0], kStatus, send_confirm(1, kGi),
                                            send_confirm(0, kGi)}));
    EXPECT_EQ(tx,
              (std::vector<std::string>{kAckAcd, user_data(kGiCon), "E5", kStatusOk, kAckDfc, kNackBusy}));
    EXPECT_EQ(link->down_remarks(), (std::vector<std::string>{"复位远方链路", "请求一级数据", "请求二级数据",
                                                              "请求链路状态", "", ""}));
    const auto up = link->up_remarks();
    EXPECT_EQ(up.at(0), "确认 ACD=1 DFC=0");
    EXPECT_EQ(up.at(4), "确认 ACD=0 DFC=1");
    EXPECT_EQ(up.at(5), "否定确认 ACD=0 DFC=1");
}

TEST_F(SlaveLinkTest, ARestartBeginsUnresetAndAPortThatDoesNotOpenStartsNothing) {
    start();
    reset_link();
    EXPECT_TRUE(link->CloseLink());
    start();
    EXPECT_EQ(exchange_silent(kClass2[1]), "");
    reset_link();
    EXPECT_TRUE(link->CloseLink());
    EXPECT_TRUE(link->CloseLink());  // twice is harmless

    link->port = dir() + "/no-such-port";
    EXPECT_FALSE(link->InitLink());
    EXPECT_TRUE(link->CloseLink());
}
