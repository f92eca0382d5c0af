/*
 * Checks how commands pass from the receiving side to the command thread and how the answers come
 * back. The first tests drive the mailbox, batch and selection objects directly, with no station.
 * The fixture tests go through a station's accessors instead, where a command thread competes for
 * every request posted. A test that wants to read its own post back must therefore stop serving
 * first; the others wait for the recorded host calls before they compare them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "CommandProbe.h"
#include "support/ThreadSwitches.h"

namespace {

using namespace std::chrono_literals;

TEST(CommandMailbox, OneRequestAtATimeEachWithItsOwnNumber) {
    CommandMailbox<std::uint16_t> box;
    std::uint32_t first = 0, second = 0;
    ASSERT_TRUE(box.post(1, 3, 0xBEEF, &first));
    EXPECT_FALSE(box.post(2, 4, 1, &second)) << "a full request half refuses";
    CommandRequest<std::uint16_t> r;
    ASSERT_TRUE(box.take(r));
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(r.point, 3);
    EXPECT_EQ(r.value, 0xBEEF);
    EXPECT_EQ(r.seq, first);
    // Taking the request empties the half, so a second take finds nothing and the next post is
    // accepted.
    EXPECT_FALSE(box.take(r));
    ASSERT_TRUE(box.post(2, 4, 1, &second));
    EXPECT_NE(second, first);
    // The half now holds the second request, so withdrawing by the first number must leave it in
    // place.
    EXPECT_FALSE(box.withdraw(first)) << "only the request still waiting under that number";
    EXPECT_TRUE(box.withdraw(second));
    EXPECT_FALSE(box.request_full());
}

TEST(CommandMailbox, DecoderTakesOnlyTheAnswerToItsOwnSelect) {
    CommandMailbox<std::uint8_t> box;
    std::uint32_t late = 0, mine = 0;
    box.post(1, 0, 1, &late);
    CommandRequest<std::uint8_t> r;
    box.take(r);
    box.post(1, 1, 1, &mine);
    box.answer(late, 1);  // an answer whose decoder gave up
    std::uint8_t code = 0xFF;
    // The result half holds the answer numbered for the first request. The wait compares numbers,
    // drops that answer and runs out its 30 ms, since no other answer comes.
    EXPECT_FALSE(box.wait_answer(mine, 30ms, code));
    EXPECT_FALSE(box.result_full()) << "the stale answer is discarded";
    std::thread answerer([&] {
        std::this_thread::sleep_for(20ms);
        box.answer(mine, 0);
    });
    // Keep this check non-fatal: a return before the join below would destroy a running thread,
    // which terminates the program.
    EXPECT_TRUE(box.wait_answer(mine, 5s, code));
    EXPECT_EQ(code, 0);
    answerer.join();
}

TEST(CommandMailbox, ExportedResultHalfIsOneDeep) {
    CommandMailbox<float> box;
    EXPECT_TRUE(box.set_result(1));
    EXPECT_FALSE(box.set_result(0));
    std::uint8_t code = 9;
    EXPECT_TRUE(box.get_result(code));
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(box.get_result(code));
}

TEST(CommandBatch, FilledWholeOnlyWhileFreeAndAtMost32) {
    CommandBatch batch;
    CommandBatch::Entry entries[33]{};
    for (int i = 0; i < 33; ++i)
        entries[i] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i * 2)};
    // One entry over the limit refuses the whole array: nothing is cut to 32, and the batch is not
    // marked complete.
    EXPECT_FALSE(batch.fill(2, entries, 33));
    EXPECT_FALSE(batch.complete());
    ASSERT_TRUE(batch.fill(2, entries, 32));
    EXPECT_FALSE(batch.fill(2, entries + 1, 2)) << "a complete batch takes nothing";
    EXPECT_FALSE(batch.set_entry(2, 0, 99, 99));
    int count = 0;
    ASSERT_TRUE(batch.get_count(count));
    EXPECT_EQ(count, 32);
    std::uint8_t mode;
    std::uint16_t point, value;
    ASSERT_TRUE(batch.get_entry(31, mode, point, value));
    EXPECT_EQ(point, 31);
    // Each value is twice its index, so the last entry reads 31 * 2 = 62.
    EXPECT_EQ(value, 62);
    EXPECT_FALSE(batch.get_entry(32, mode, point, value));
    batch.release();
    EXPECT_FALSE(batch.get_count(count));
    // Once released, the batch takes single entries again, at indexes 0 to 31 only.
    EXPECT_TRUE(batch.set_entry(1, 5, 7, 8));
    EXPECT_FALSE(batch.set_entry(1, 32, 7, 8));
}

TEST(CommandSelection, LatestSelectDecidesAtAnyClockReading) {
    // The middle reading lies 256 below 2^32, so the deadlines cross the point where a 32-bit
    // count would wrap; the last is far beyond it.
    for (std::int64_t start : {std::int64_t{0}, std::int64_t{0xFFFFFF00}, std::int64_t{1} << 52}) {
        CommandSelection sel;
        EXPECT_FALSE(sel.selected(start));
        sel.select(start, 1000);
        EXPECT_TRUE(sel.selected(start + 999));
        // The deadline moves from start + 1000 to start + 1500. At 1200 only the second select
        // still holds, and at exactly 1500 the selection is over.
        sel.select(start + 500, 1000);
        EXPECT_TRUE(sel.selected(start + 1200)) << "an earlier deadline never ends a later selection";
        EXPECT_FALSE(sel.selected(start + 1500));
        sel.select_untimed();
        EXPECT_TRUE(sel.selected(start + 100000));
        sel.end();
        EXPECT_FALSE(sel.selected(start));
    }
}

class MailboxAccessTest : public CommandTest {};

TEST_F(MailboxAccessTest, ExportedAccessorsFollowTheFullFlags) {
    // With serving off, the command thread leaves the requests alone and the getters below can
    // find them.
    s().serve_commands(false);
    EXPECT_TRUE(s().C_SE_NC_SetYK(2, 5, 2.5f));
    EXPECT_FALSE(s().C_SE_NC_SetYK(2, 6, 3.5f));
    unsigned char mode = 0;
    unsigned short point = 0;
    float value = 0;
    EXPECT_TRUE(s().C_SE_NC_GetYK(&mode, &point, &value));
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(point, 5);
    EXPECT_EQ(value, 2.5f);
    EXPECT_FALSE(s().C_SE_NC_GetYK(&mode, &point, &value));
    unsigned char code = 0;
    EXPECT_FALSE(s().C_BO_NA_GetYKrt(&code));
    EXPECT_TRUE(s().C_BO_NA_SetYKrt(3));
    EXPECT_FALSE(s().C_BO_NA_SetYKrt(4));
    EXPECT_TRUE(s().C_BO_NA_GetYKrt(&code));
    EXPECT_EQ(code, 3);
    // Entries, then the complete mark, then the command thread executes and releases.
    EXPECT_TRUE(s().C_SE_ND_SetYK(2, 0, 4, 40));
    // A single entry was set without the complete mark, so no count is available yet.
    int count = -1;
    EXPECT_FALSE(s().C_SE_ND_GetCounts(&count));
    // The restart's reset empties the request halves only.
    EXPECT_TRUE(s().C_SC_SetYK(1, 1, 1));
    EXPECT_TRUE(s().C_SC_SetYKrt(1));
    s().ClearAll();
    EXPECT_FALSE(s().C_SC_GetYK(&mode, &point, &code));
    EXPECT_TRUE(s().C_SC_GetYKrt(&code));
}

TEST_F(MailboxAccessTest, CommandThreadServesOnlyWhileTheStationServesAndIsNotHalted) {
    s().serve_commands(false);
    EXPECT_TRUE(s().C_DC_SetYK(2, 9, 1));
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(s().calls().empty());
    s().serve_commands(true);
    // Wait for the first call before halting; otherwise the halt could hold back the first command
    // as well.
    ASSERT_TRUE(s().wait_calls(1));
    s().set_halted(true);
    std::this_thread::sleep_for(30ms);  // the pass that served the first ends
    EXPECT_TRUE(s().C_RC_SetYK(2, 1, 2));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(s().calls().size(), 1u);
    s().set_halted(false);
    ASSERT_TRUE(s().wait_calls(2));
    EXPECT_EQ(s().calls(), (std::vector<HostCall>{{"DC_operate", 9, 1}, {"RC_operate", 1, 2}}));
    EXPECT_NE(s().callback_thread(), std::this_thread::get_id());
}

// The command thread sleeps until something is posted: an idle station's
// command thread does not wake at all, and a post is served at once.
TEST_F(MailboxAccessTest, CommandThreadWakesForAPostAndOtherwiseSleeps) {
    // Atomic because the command thread writes it and the test thread reads it.
    std::atomic<int> tid{0};
    s().on_operate = [&](const HostCall&) { tid = testsupport::current_thread_id(); };
    EXPECT_TRUE(s().C_SE_NA_SetYK(2, 1, 10));
    ASSERT_TRUE(s().wait_calls(1));
    const long before = testsupport::thread_switches(tid);
    // A negative count would make the difference taken below meaningless.
    ASSERT_GE(before, 0);
    // Polling every 20 ms the thread would switch about 50 times here.
    std::this_thread::sleep_for(1s);
    EXPECT_LE(testsupport::thread_switches(tid) - before, 5);
    EXPECT_TRUE(s().C_SE_NB_SetYK(2, 2, 20));
    ASSERT_TRUE(s().wait_calls(2));
    // Serving again after a halt needs no post either.
    s().set_halted(true);
    EXPECT_TRUE(s().C_SE_NC_SetYK(2, 3, 3.5f));
    s().set_halted(false);
    ASSERT_TRUE(s().wait_calls(3));
    EXPECT_EQ(s().calls(),
              (std::vector<HostCall>{{"SE_NA_operate", 1, 10}, {"SE_NB_operate", 2, 20}, {"SE_NC_operate", 3, 3.5}}));
}

TEST_F(MailboxAccessTest, SelectAnswerOfASetPointIsPostedWithoutTheHost) {
    EXPECT_TRUE(s().C_SE_NB_SetYK(1, 0, 7));
    unsigned char code = 0;
    const auto until = std::chrono::steady_clock::now() + 5s;
    // The answer comes from the command thread, so poll for it. Should the deadline pass, the code
    // keeps its initial 0 and the check below fails.
    while (!s().C_SE_NB_GetYKrt(&code) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(s().calls().empty());
}

}  // namespace
