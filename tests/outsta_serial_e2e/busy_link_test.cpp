// What the serial outstation's link acknowledged and answered, end to end,
// against a primary that loses answers and meets a slow application: a
// request refused as busy and sent again, a poll repeated after a status
// request, link resets while an answer is being built or while acknowledged
// requests wait, and more requests sent without a poll than the station
// keeps.
#include <gtest/gtest.h>

#include <map>

#include "outsta_serial_e2e/Fixture.h"

namespace e2e {
namespace {

constexpr std::uint8_t kBitstringEvent = 33;  // C_BO with CP56Time2a: the value opens the element

class BusyLink : public SerialOutstation {
protected:
    // Time-tagged events of bitstring values first, first + 1, ... spread
    // over the four points.
    void write_events(std::uint32_t first, int count) {
        SYSTEMTIME now{};
        for (int k = 0; k < count; ++k)
            host_->slave_BO_SetData(k % 4, first + static_cast<std::uint32_t>(k), &now);
    }
    // Counts the events an answer carries, by value.
    void count_events(const Bytes& asdu) {
        const AsduView v = parse(asdu);
        if (v.type != kBitstringEvent)
            return;
        EXPECT_TRUE(v.ok) << to_hex(asdu);
        for (const InfoObject& o : v.objects)
            ++events_[o.element[0] | o.element[1] << 8 | o.element[2] << 16 |
                      static_cast<std::uint32_t>(o.element[3]) << 24];
    }
    void expect_each_event_once(std::uint32_t first, int count) {
        std::map<std::uint32_t, int> once;
        for (int k = 0; k < count; ++k) once[first + static_cast<std::uint32_t>(k)] = 1;
        EXPECT_EQ(events_, once);
    }
    // A poll handed to the application while it is held: refused with DFC.
    void expect_busy_poll() {
        const LinkReply r = primary_.poll_once(1);
        EXPECT_TRUE(r.busy() && r.function() == 9) << to_hex(r.raw);
    }
    // Lets the held application finish, and waits until it has.
    void let_application_finish() {
        host_->hold_answers(false);
        ASSERT_TRUE(eventually([&] { return !host_->link_busy(); }, 5000));
    }
    // A normalised set-point to point 1 with the value given.
    static Bytes set_point(int value) {
        return request(48, 6, ioa::C_SE_NA + 1,
                       {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), 0x00});
    }
    static CommandCall carried_out(int value) { return {"SE_NA_operate", 1, double(value)}; }
    // Polls class 1 until the set-point's confirmation comes, within a bound.
    void expect_confirmation(const Bytes& sent) {
        const std::vector<Bytes> got = answers_until(is(48, 7), 40);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(to_hex(got.back()), to_hex(with_cause(sent, 7)));
    }

    std::map<std::uint32_t, int> events_;
};

// A set-point sent while the application builds the answer to a poll is
// refused (NACK with DFC); the controlling station sends the same frame, same
// FCB, once the station is free, and it is carried out. Its repetition, as
// after an acknowledgement lost on the line, gets the same acknowledgement
// and is not carried out twice.
TEST_F(BusyLink, ASetPointRefusedAsBusyIsCarriedOutOnceWhenSentAgain) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    std::vector<CommandCall> carried_out;
    for (std::uint8_t value = 1; value <= 3; ++value) {
        SCOPED_TRACE(testing::Message() << "set-point " << int(value));
        write_events(0x100 * value, 1);
        host_->hold_answers(true);
        ASSERT_NO_FATAL_FAILURE(expect_busy_poll());
        const Bytes set_point = request(48, 6, ioa::C_SE_NA + 1, {value, 0x00, 0x00});
        const LinkReply refused = primary_.send_confirm_once(set_point);
        EXPECT_TRUE(refused.busy() && refused.function() == 1) << to_hex(refused.raw);
        ASSERT_NO_FATAL_FAILURE(let_application_finish());

        const LinkReply taken = primary_.repeat_last();
        EXPECT_TRUE(taken.ack()) << to_hex(taken.raw);
        const LinkReply again = primary_.repeat_last();
        EXPECT_EQ(to_hex(again.raw), to_hex(taken.raw));

        int confirmations = 0;
        for (const Bytes& a : drain_class1()) confirmations += a == with_cause(set_point, 7);
        EXPECT_EQ(confirmations, 1);
        carried_out.push_back({"SE_NA_operate", 1, double(value)});
    }
    // The command thread carries commands out in order: a set-point sent now
    // comes after anything passed on twice before it.
    const Bytes last = request(48, 6, ioa::C_SE_NA + 1, {9, 0x00, 0x00});
    ASSERT_NO_FATAL_FAILURE(send(last));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(last, 7)));
    carried_out.push_back({"SE_NA_operate", 1, 9});
    ASSERT_TRUE(host_->wait_calls(carried_out.size()));
    EXPECT_EQ(host_->calls(), carried_out);
}

// The controlling station takes each answer to a poll for lost on the line,
// asks for the link's status and repeats its poll with the same FCB: the
// repetition gets the answer, octet for octet, and so every event arrives
// once although only the repetitions are counted.
TEST_F(BusyLink, APollRepeatedAfterAStatusRequestGetsTheAnswerItRepeats) {
    constexpr int kEvents = 60;
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    write_events(0x1000, kEvents);
    for (int i = 0; i < 100; ++i) {
        const LinkReply lost = primary_.poll(1);
        ASSERT_TRUE(lost.ok);
        if (!lost.user_data())
            break;
        const LinkReply status = primary_.link_status();
        EXPECT_TRUE(status.ok && !status.single && status.function() == 11) << to_hex(status.raw);
        const LinkReply again = primary_.repeat_last();
        EXPECT_EQ(to_hex(again.raw), to_hex(lost.raw));
        if (again.user_data())
            count_events(again.asdu);
    }
    expect_each_event_once(0x1000, kEvents);
}

// The application is slow, so a poll gets a busy answer; by the time the
// controlling station resets the link the application has built its answer,
// events taken from their queue. That answer goes out at the first poll after
// the reset, so no event is lost across the resets, and none comes twice.
TEST_F(BusyLink, AnAnswerBuiltBeforeALinkResetGoesOutAtTheNextPoll) {
    constexpr int kEvents = 60;
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    write_events(0x2000, kEvents);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "reset " << round);
        host_->hold_answers(true);
        if (round > 0) {
            const LinkReply kept = primary_.poll_once(1);
            ASSERT_TRUE(kept.user_data()) << "the answer built before the reset: " << to_hex(kept.raw);
            count_events(kept.asdu);
        }
        ASSERT_NO_FATAL_FAILURE(expect_busy_poll());
        ASSERT_NO_FATAL_FAILURE(let_application_finish());
        const LinkReply reset = primary_.reset_link();
        ASSERT_TRUE(reset.ack()) << to_hex(reset.raw);
        ASSERT_TRUE(eventually([&] { return !host_->link_busy(); }, 5000)) << "the reset handed over";
    }
    for (const Bytes& a : drain_class1()) count_events(a);
    expect_each_event_once(0x2000, kEvents);
}

// Two set-points sent back to back are both acknowledged; the second waits in
// the station behind the first one's confirmation. A reset of the link then
// drops that confirmation, not the second set-point: both are carried out
// once, and the second one is confirmed in the new link session.
TEST_F(BusyLink, SetPointsAcknowledgedBeforeALinkResetAreEachCarriedOutOnce) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    std::vector<CommandCall> expected;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "reset " << round);
        const Bytes first = set_point(1000 + 2 * round);
        const Bytes second = set_point(1001 + 2 * round);
        ASSERT_NO_FATAL_FAILURE(send(first));
        ASSERT_NO_FATAL_FAILURE(send(second));
        ASSERT_TRUE(eventually([&] { return !host_->link_busy(); }, 5000));
        const LinkReply reset = primary_.reset_link();
        ASSERT_TRUE(reset.ack()) << to_hex(reset.raw);
        ASSERT_NO_FATAL_FAILURE(expect_confirmation(second));
        expected.push_back(carried_out(1000 + 2 * round));
        expected.push_back(carried_out(1001 + 2 * round));
    }
    ASSERT_TRUE(host_->wait_calls(expected.size()));
    EXPECT_EQ(host_->calls(), expected);
}

// A controlling station sends 40 set-points without polling in between. The
// station keeps what it acknowledges: once it holds as many requests as it
// can, it refuses the next as busy (NACK, DFC = 1) and sets DFC in its
// answers. Every set-point acknowledged is carried out once; those refused
// are sent again once the confirmations have been polled, and are carried out
// once, after the others.
TEST_F(BusyLink, SetPointsBeyondWhatTheStationKeepsAreRefusedAndCarriedOutOnceSentAgain) {
    constexpr int kSent = 40;
    constexpr int kKept = 33;  // one decoded, 32 waiting for its confirmation to be polled
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    std::vector<CommandCall> expected;
    std::vector<int> refused;
    for (int value = 1; value <= kSent; ++value) {
        // Sent to an idle station, so a refusal is the station's limit, not
        // its application still at work.
        ASSERT_TRUE(eventually([&] { return !host_->link_busy(); }, 5000));
        const LinkReply r = primary_.send_confirm_once(set_point(value));
        if (r.ack()) {
            expected.push_back(carried_out(value));
        } else {
            EXPECT_TRUE(r.busy() && r.function() == 1) << to_hex(r.raw);
            refused.push_back(value);
        }
    }
    ASSERT_EQ(refused.size(), std::size_t(kSent - kKept));
    EXPECT_EQ(refused.front(), kKept + 1);
    ASSERT_TRUE(eventually([&] { return !host_->link_busy(); }, 5000));
    const LinkReply full = primary_.link_status();
    EXPECT_TRUE(full.ok && full.dfc()) << "DFC while full: " << to_hex(full.raw);

    // The confirmations of what was acknowledged, in order.
    for (const CommandCall& c : expected) ASSERT_NO_FATAL_FAILURE(expect_confirmation(set_point(int(c.value))));
    const LinkReply room = primary_.link_status();
    EXPECT_TRUE(room.ok && !room.dfc()) << to_hex(room.raw);
    for (int value : refused) {
        ASSERT_NO_FATAL_FAILURE(send(set_point(value)));
        ASSERT_NO_FATAL_FAILURE(expect_confirmation(set_point(value)));
        expected.push_back(carried_out(value));
    }
    ASSERT_TRUE(host_->wait_calls(expected.size()));
    EXPECT_EQ(host_->calls(), expected);
}

}  // namespace
}  // namespace e2e
