// The primary link state machine driven without threads or port: the control
// fields it asks for and how it judges each reply.
#include <gtest/gtest.h>

#include "master/PrimaryMachine.h"

using namespace iecmaster;

namespace {

// A machine brought to the link-available state as after a good start-up.
PrimaryMachine available_machine() {
    // The two exchanges have to come in this order: the status answer 0x0B moves the machine to
    // ExResetLink, and the single character then acknowledges the reset and moves it to
    // SlaveLinkAvail. The first frame planned afterwards carries FCB 1, which the tests below
    // count on: 0x7B for a poll, 0x73 for SEND/CONFIRM.
    PrimaryMachine m;
    m.start();
    m.link_reset();
    m.wait_for_req();
    m.prepare_status_request();
    m.frame_built();
    m.good_reply(0x0B);
    m.on_reply(false);
    m.prepare_reset();
    m.frame_built();
    m.single_char_reply();
    m.on_reply(false);
    return m;
}

}  // namespace

TEST(PrimaryMachine, StartUpRequestsStatusThenResetWithClearFrameCountBits) {
    PrimaryMachine m;
    m.start();
    m.link_reset();
    EXPECT_EQ(m.state(), LinkState::WaitForReq);
    m.wait_for_req();
    m.prepare_status_request();
    // 0x49 is PRM (0x40) plus function 9, request status of link; FCB (0x20) and FCV (0x10) are
    // both clear. The reset below is PRM plus function 0, hence 0x40.
    EXPECT_EQ(m.control(), 0x49);
    m.frame_built();
    m.good_reply(0x0B);
    Verdict v = m.on_reply(false);
    EXPECT_TRUE(v.status_known && v.running);
    EXPECT_EQ(m.state(), LinkState::ExResetLink);
    m.prepare_reset();
    EXPECT_EQ(m.control(), 0x40);
    m.frame_built();
    m.single_char_reply();  // 0xE5 acknowledges the reset
    v = m.on_reply(false);
    EXPECT_EQ(v.note, Note::SlaveReset);
    EXPECT_EQ(m.state(), LinkState::SlaveLinkAvail);
}

TEST(PrimaryMachine, BusyOrUnexpectedStatusAnswersAskAgainUntilTheLimit) {
    PrimaryMachine m;
    m.start();
    m.link_reset();
    m.wait_for_req();
    for (std::uint8_t reply :
         {std::uint8_t{0x1B}, std::uint8_t{0x0F}, std::uint8_t{0x00}}) {  // DFC set, 15, ACK
        // The request is prepared anew for each exchange, yet the count of failed exchanges runs
        // on; if preparing cleared it, the limit below would never be reached.
        m.prepare_status_request();
        m.frame_built();
        m.good_reply(reply);
        EXPECT_EQ(m.on_reply(false).note, Note::None);
        EXPECT_EQ(m.state(), LinkState::ExReqLink);
    }
    m.prepare_status_request();
    m.frame_built();
    m.good_reply(0x0B);  // fourth exchange: past the limit of 3 even when good
    const Verdict v = m.on_reply(false);
    EXPECT_EQ(v.note, Note::ErrorStatus);
    // status_known with running false reports the link as down. A verdict that leaves status_known
    // false would carry no news of the link's status.
    EXPECT_TRUE(v.status_known);
    EXPECT_FALSE(v.running);
    EXPECT_EQ(m.state(), LinkState::WaitForReq);
}

TEST(PrimaryMachine, PollsToggleFcbAndAccessDemandAsksForClass1) {
    PrimaryMachine m = available_machine();
    EXPECT_EQ(m.plan(false, false), Plan::Poll);
    // 0x7B is PRM 0x40, FCB 0x20, FCV 0x10 and function 11, the class 2 request. The next poll
    // drops only the FCB, which gives 0x5B.
    EXPECT_EQ(m.control(), 0x7B);
    m.frame_built();
    m.single_char_reply();
    // In reply to a poll the single character stands for "no data", so the machine reports the
    // function code of that answer although no control field was received.
    EXPECT_EQ(m.rx_function(), kFcNackNoData);
    EXPECT_EQ(m.on_reply(false).note, Note::NoData);
    EXPECT_EQ(m.plan(false, false), Plan::Poll);
    EXPECT_EQ(m.control(), 0x5B);
    m.frame_built();
    m.good_reply(0x28);  // user data with ACD
    EXPECT_TRUE(m.on_reply(false).deliver);
    EXPECT_EQ(m.plan(false, false), Plan::Poll);
    // 0x28 is ACD (0x20) plus function 8, so the next poll asks for class 1 with function 10 in
    // place of 11. The FCB toggles across both classes alike: 0x7B, 0x5B, 0x7A, 0x5B.
    EXPECT_EQ(m.control(), 0x7A);
    m.frame_built();
    m.single_char_reply();  // clears ACD
    m.on_reply(false);
    m.plan(false, false);
    EXPECT_EQ(m.control(), 0x5B);
}

TEST(PrimaryMachine, RetriesEndAfterTheLimitWithTheTextOfTheLastFailure) {
    struct Case {
        bool send_confirm;
        bool silent;
        Note note;
    };
    // A poll tells silence from a damaged reply in its final note, while SEND/CONFIRM ends with
    // NoResponse for both.
    const Case cases[] = {
        {false, true, Note::NoResponse},
        {false, false, Note::NoCorrectResponse},
        {true, true, Note::NoResponse},
        {true, false, Note::NoResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "send_confirm=" << c.send_confirm << " silent=" << c.silent);
        PrimaryMachine m = available_machine();
        m.plan(c.send_confirm, false);
        // Taken once after plan(), because a repetition must go out with the same control field: a
        // changed FCB would make the outstation take it for a new frame instead of repeating its
        // last answer.
        const std::uint8_t control = m.control();
        m.frame_built();
        // Three failures in a row leave the exchange open for a repetition; the fourth, after the
        // loop, gives the link up and returns the machine to WaitForReq.
        for (int i = 0; i < 3; ++i) {
            if (!c.silent)
                m.bad_reply();
            EXPECT_EQ(m.on_reply(c.silent).note, Note::None);
            EXPECT_EQ(m.control(), control);  // a repetition: same FCB
        }
        if (!c.silent)
            m.bad_reply();
        const Verdict v = m.on_reply(c.silent);
        EXPECT_EQ(v.note, c.note);
        EXPECT_TRUE(v.status_known);
        EXPECT_FALSE(v.running);
        EXPECT_EQ(m.state(), LinkState::WaitForReq);
    }
}

// A reply that moves no state on is a failed exchange like silence: a line
// that echoes each request (PRM = 1), or an outstation that answers with a
// code the state does not expect, ends in a failure after the retry limit
// instead of keeping the link "running" for ever.
TEST(PrimaryMachine, RepliesThatMoveNothingCountAgainstTheRetryLimit) {
    enum class At { Status, Reset, Poll, SendConfirm };
    struct Case {
        const char* name;
        At at;
        std::uint8_t reply;
        Note note;
    };
    // Several replies carry a function code that would fit if PRM were ignored: 0x4B is 0x40 plus
    // 11, status of link, and 0x40 has function 0, ACK. They must fail on the PRM bit alone. The
    // replies with PRM clear fail because their code does not answer the request sent.
    const Case cases[] = {
        {"echoed status request", At::Status, 0x49, Note::ErrorStatus},
        {"request frame taken for status", At::Status, 0x4B, Note::ErrorStatus},
        {"echoed reset taken for ACK", At::Reset, 0x40, Note::ErrorStatus},
        {"echoed class 2 poll", At::Poll, 0x7B, Note::NoCorrectResponse},
        {"status of link to a poll", At::Poll, 0x0B, Note::NoCorrectResponse},
        {"ACK to a poll", At::Poll, 0x00, Note::NoCorrectResponse},
        {"echoed SEND/CONFIRM", At::SendConfirm, 0x73, Note::NoResponse},
        {"NACK no data to SEND/CONFIRM", At::SendConfirm, 0x09, Note::NoResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimaryMachine m;
        // The state in which the machine must remain while the failed exchanges are still within
        // the limit.
        LinkState stays = LinkState::ExReqLink;
        if (c.at == At::Status || c.at == At::Reset) {
            m.start();
            m.link_reset();
            m.wait_for_req();
            if (c.at == At::Reset) {
                // This good status exchange must not use up the retry limit of the reset: the loop
                // below still expects three tolerated failures in ExResetLink before the fourth
                // ends it.
                m.prepare_status_request();
                m.frame_built();
                m.good_reply(0x0B);
                m.on_reply(false);
                stays = LinkState::ExResetLink;
            }
        } else {
            m = available_machine();
            m.plan(c.at == At::SendConfirm, false);
            stays = c.at == At::Poll ? LinkState::ExReqRes : LinkState::SendCon;
        }
        for (int i = 0; i < 3; ++i) {
            m.frame_built();
            m.good_reply(c.reply);
            const Verdict v = m.on_reply(false);
            EXPECT_EQ(v.note, Note::None) << "exchange " << i;
            EXPECT_FALSE(v.deliver);
            EXPECT_EQ(m.state(), stays);
        }
        m.good_reply(c.reply);
        // The fourth useless reply passes the limit. The note depends on the request: ErrorStatus
        // during start-up, NoCorrectResponse for a poll, NoResponse for SEND/CONFIRM.
        const Verdict v = m.on_reply(false);
        EXPECT_EQ(v.note, c.note);
        EXPECT_TRUE(v.status_known);
        EXPECT_FALSE(v.running);
        EXPECT_EQ(m.state(), LinkState::WaitForReq);
    }
}

TEST(PrimaryMachine, SendConfirmAnswers) {
    struct Case {
        std::uint8_t reply;  // 0xE5 for the single character
        Note note;
        LinkState next;
    };
    // A refusal (1, 14 or 15) still completes the exchange: the data is reported as refused, but
    // the link stays available and is not started up again. Only replies that do not answer
    // SEND/CONFIRM keep the machine in SendCon.
    const Case cases[] = {
        {0xE5, Note::None, LinkState::SlaveLinkAvail},
        {0x00, Note::None, LinkState::SlaveLinkAvail},
        {0x01, Note::DataRefused, LinkState::SlaveLinkAvail},
        {0x0E, Note::DataRefused, LinkState::SlaveLinkAvail},
        {0x0F, Note::DataRefused, LinkState::SlaveLinkAvail},
        {0x09, Note::None, LinkState::SendCon},   // unexpected: sent again
        {0x53, Note::None, LinkState::SendCon},   // PRM = 1: our own frame heard back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reply " << int(c.reply));
        PrimaryMachine m = available_machine();
        EXPECT_EQ(m.plan(true, false), Plan::SendConfirm);
        EXPECT_EQ(m.control(), 0x73);
        m.frame_built();
        // 0xE5 is only a marker in the table. Passed to good_reply() it would be read as a control
        // field, and one with the PRM bit (0x40) set.
        if (c.reply == 0xE5)
            m.single_char_reply();
        else
            m.good_reply(c.reply);
        EXPECT_EQ(m.on_reply(false).note, c.note);
        EXPECT_EQ(m.state(), c.next);
    }
}

TEST(PrimaryMachine, BroadcastLeavesFcbAndStateAndSetsFcvAfterwards) {
    PrimaryMachine m = available_machine();
    m.plan(false, false);  // FCB 1
    m.frame_built();
    m.single_char_reply();
    m.on_reply(false);
    EXPECT_EQ(m.plan(true, true), Plan::Broadcast);
    EXPECT_TRUE(m.broadcast());
    // 0x64 is PRM 0x40, function 4 and the FCB 0x20 left over from the poll; FCV is clear, so the
    // FCB does not count in this frame.
    EXPECT_EQ(m.control(), 0x64);
    m.frame_built();
    // No reply is fed in, since nobody answers a broadcast: the machine has to be ready for the
    // next plan() as soon as the frame is built.
    EXPECT_EQ(m.state(), LinkState::SlaveLinkAvail);
    EXPECT_EQ(m.plan(false, false), Plan::Poll);
    // The FCB goes from 1 in the last poll to 0 here, as if the broadcast had not been sent. Had
    // the broadcast toggled it, this would be 0x7B.
    EXPECT_EQ(m.control(), 0x5B);
}
