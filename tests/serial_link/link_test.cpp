// The secondary link over a pseudo-terminal pair, the primary scripted as octets.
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
std::string send_confirm(int fcb, const std::string& asdu) { return var_frame(fcb ? "73" : "53", "01", asdu); }
std::string send_noreply(const std::string& asdu) { return var_frame("44", "FF", asdu); }

// Secondary answers from address 1.
const char* const kAckAcd = "10 20 01 21 16";
const char* const kAckDfc = "10 10 01 11 16";
const char* const kNackBusy = "10 11 01 12 16";
const char* const kNoDataDfc = "10 19 01 1A 16";
const char* const kNoDataAcd = "10 29 01 2A 16";
const char* const kStatusOk = "10 0B 01 0C 16";
const char* const kStatusDfc = "10 1B 01 1C 16";
const char* const kNotImplemented = "10 0F 01 10 16";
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

TEST_F(SlaveLinkTest, StatusInTheAvailableStateAndUnservedFunctionCodes) {
    start();
    reset_link();
    EXPECT_EQ(exchange(kStatus), kStatusOk);
    for (const char* frame : {"10 42 01 43 16", "10 4E 01 4F 16", "10 48 01 49 16"})  // codes 2, 14, 8
        EXPECT_EQ(exchange(frame), kNotImplemented) << frame;
    EXPECT_TRUE(link->codes().empty());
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

TEST_F(SlaveLinkTest, ARepeatedPollGetsThePreviousFrameAgainWithoutTheApplication) {
    start();
    reset_link();
    link->queue_answer(hex(kGiCon), 1);
    const std::string first = exchange(kClass2[1]);
    EXPECT_EQ(first, user_data(kGiCon, 1));
    EXPECT_EQ(exchange(kClass2[1]), first);
    EXPECT_EQ(exchange(kClass1[1]), first);  // same FCB: a repetition whatever the class
    EXPECT_EQ(link->codes(), std::vector<int>{102});
    // FCV = 0: never a repetition.
    EXPECT_EQ(exchange("10 4B 01 4C 16"), "E5");
    EXPECT_EQ(exchange("10 4B 01 4C 16"), "E5");
    EXPECT_EQ(link->codes(), (std::vector<int>{102, 102, 102}));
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

// --- a slow application ----------------------------------------------------------

TEST_F(SlaveLinkTest, WhileTheApplicationIsBusyAnswersCarryDfc) {
    start();
    reset_link();
    link->hold();
    EXPECT_EQ(exchange(send_confirm(1, kGi)), kAckDfc);
    EXPECT_EQ(exchange(kClass2[1]), kNoDataDfc);
    EXPECT_EQ(exchange(send_confirm(0, kGiTerm)), kNackBusy);
    EXPECT_EQ(exchange(kReset), kNackBusy);
    EXPECT_EQ(exchange(kStatus), kStatusDfc);
    EXPECT_EQ(exchange("10 42 01 43 16"), "10 1F 01 20 16");
    EXPECT_EQ(exchange_silent(send_noreply(kGiTerm)), "");
    link->release();
    ASSERT_TRUE(link->wait_calls(1));
    // Only the first request reached the application.
    EXPECT_EQ(link->codes(), std::vector<int>{6});
    ASSERT_EQ(link->requests().size(), 1u);
    EXPECT_EQ(to_hex(link->requests()[0]), kGi);
    // Served in the available state again.
    link->queue_answer(hex(kGiCon), 0);
    // (the last frame with FCV = 1 carried FCB = 0)
    EXPECT_EQ(exchange(kClass2[1]), user_data(kGiCon));
}

TEST_F(SlaveLinkTest, AnAnswerReadyAfterTheHandoverGoesOutWithDfcAtTheNextPoll) {
    start();
    reset_link();
    link->hold();
    link->hold_after();
    link->queue_answer(hex(kGiCon), 1);
    EXPECT_EQ(exchange(kClass2[1]), kNoDataDfc);
    link->release_answer();
    ASSERT_TRUE(link->wait_answered());
    EXPECT_EQ(exchange(kClass2[0]), user_data(kGiCon, 1, 1));
    // Still busy, nothing ready: NACK 9 with DFC, ACD as last handed over.
    EXPECT_EQ(exchange(kClass2[1]), "10 39 01 3A 16");
    link->release();
    ASSERT_TRUE(link->wait_calls(1));
    // Sent once: the next poll asks the application again (nothing more to send).
    EXPECT_EQ(exchange(kClass2[0]), "E5");
    EXPECT_EQ(link->codes(), (std::vector<int>{102, 102}));
}

TEST_F(SlaveLinkTest, AnAnswerReadyWithinTheHandoverGoesOutAtOnceEvenWhileStillBusy) {
    start();
    reset_link();
    link->hold_after();
    link->queue_answer(hex(kGiCon), 0);
    EXPECT_EQ(exchange(kClass2[1]), user_data(kGiCon));
    EXPECT_EQ(exchange(kClass2[0]), kNoDataDfc);
    link->release();
    ASSERT_TRUE(link->wait_calls(1));
    EXPECT_EQ(exchange(kClass2[1]), "E5");
}

// --- bad frames and other stations -------------------------------------------------

TEST_F(SlaveLinkTest, ABadFrameIsNotAnsweredAndCalmsTheLinkFor500ms) {
    struct Case {
        const char* what;
        std::string frame;
    };
    std::string good = send_confirm(1, kGi);
    std::string bad_end = good.substr(0, good.size() - 2) + "17";
    std::string bad_sum = good.substr(0, good.size() - 5) + "00 16";
    const Case cases[] = {
        {"fixed checksum", "10 49 01 00 16"},
        {"variable checksum", bad_sum},
        {"end octet", bad_end},
        {"L above 250", "68 FB FB 68 73 01 00 16"},
        {"cut short", "68 09 09 68 73 01 64 01 06 01 00"},
    };
    start();
    reset_link();
    for (const Case& c : cases) {
        pty.write(hex(c.frame));
        std::this_thread::sleep_for(milliseconds(60));
        const auto t0 = steady_clock::now();
        EXPECT_EQ(exchange(kStatus), kStatusOk) << c.what;
        EXPECT_GE(ms_since(t0), 300) << c.what << ": answered before the calming pause ended";
    }
    // Bad frames are shown to the host, with no remark.
    const auto rx = link->received_frames();
    ASSERT_GE(rx.size(), 3u);
    EXPECT_EQ(to_hex(rx[1]), "10 49 01 00 16");
    EXPECT_EQ(link->down_remarks()[1], "");
    EXPECT_TRUE(link->codes().empty());
}

TEST_F(SlaveLinkTest, BeforeTheFirstResetABadFrameIsIgnoredWithoutAPause) {
    start();
    pty.write(hex("10 49 01 00 16"));
    std::this_thread::sleep_for(milliseconds(60));
    const auto t0 = steady_clock::now();
    EXPECT_EQ(exchange(kStatus), kStatusOk);
    EXPECT_LT(ms_since(t0), 450);
}

TEST_F(SlaveLinkTest, WhileBusyABadFrameCalmsTheLinkToo) {
    start();
    reset_link();
    link->hold();
    EXPECT_EQ(exchange(send_confirm(1, kGi)), kAckDfc);
    pty.write(hex("10 49 01 00 16"));
    std::this_thread::sleep_for(milliseconds(60));
    const auto t0 = steady_clock::now();
    EXPECT_EQ(exchange(kStatus), kStatusDfc);
    EXPECT_GE(ms_since(t0), 300);
    link->release();
}

TEST_F(SlaveLinkTest, FramesForAnotherStationAreIgnoredAndBroadcastIsAccepted) {
    start();
    EXPECT_EQ(exchange_silent("10 49 02 4B 16"), "");
    reset_link();
    for (const std::string& frame :
         {std::string("10 7B 02 7D 16"), std::string("10 40 02 42 16"), var_frame("73", "02", kGi)})
        EXPECT_EQ(exchange_silent(frame), "") << frame;
    EXPECT_EQ(exchange("10 49 FF 48 16"), kStatusOk);
    EXPECT_TRUE(link->codes().empty());
    // Not shown to the host either.
    for (const auto& f : link->received_frames())
        EXPECT_NE(f.at(2), 0x02) << to_hex(f);
}

TEST_F(SlaveLinkTest, TwoOctetLinkAddress) {
    link->link_size = 2;
    link->link_addr = 0x1234;
    start();
    EXPECT_EQ(exchange("10 49 34 12 8F 16"), "10 0B 34 12 51 16");
    EXPECT_EQ(exchange("10 40 34 12 86 16"), "10 20 34 12 66 16");
    EXPECT_EQ(exchange_silent("10 49 34 13 90 16"), "");
    EXPECT_EQ(exchange("10 49 FF FF 47 16"), "10 0B 34 12 51 16");  // broadcast
    link->queue_answer(hex(kGiCon), 0);
    EXPECT_EQ(exchange("10 7B 34 12 C1 16"), var_frame("08", "34 12", kGiCon));
    EXPECT_EQ(exchange(var_frame("53", "34 12", kGi)), "E5");
    ASSERT_TRUE(link->wait_calls(2));
    EXPECT_EQ(to_hex(link->requests().at(0)), kGi);
}

// --- UnbalinkConfig.txt ---------------------------------------------------------

TEST_F(SlaveLinkTest, LinkConfigFileIsCheckedAndTheHookWins) {
    struct Case {
        const char* text;
        int size, address;
    };
    const Case cases[] = {
        {"2 300", 2, 300},   {"1 254", 1, 254},    {"1 255", 1, 255},    {"3 5", 1, 5},
        {"0 7", 1, 7},       {"1 300", 1, 1},      {"2 65535", 2, 65535}, {"2 70000", 2, 1},
        {"2 -1", 2, 1},      {"2", 2, 1},           {"x 9", 1, 1},        {"", 1, 1},
        {"300 2", 1, 2},     {"2 65536", 2, 1},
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
