// Start-up, stop and restart of the serial outstation end to end: the end of
// initialisation, a port that does not open, stop and start again, and the
// watchdog's restart after a reset process with qualifier 1.
#include <gtest/gtest.h>

#include "outsta_serial_e2e/Fixture.h"

namespace e2e {
namespace {

TEST_F(SerialOutstation, StartAnnouncesTheEndOfInitialisationOnce) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(host_->serial_hooks, 1);
    EXPECT_EQ(host_->link_hooks, 1);
    EXPECT_EQ(host_->asdu_hooks, 1);

    // A reset in the link's first state is acknowledged with ACD set.
    EXPECT_EQ(to_hex(primary_.reset_link().raw), "10 20 01 21 16");
    // Class 2 finds the cyclic slot pending and answers empty, ACD telling
    // that class 1 data wait.
    const LinkReply class2 = primary_.poll(2);
    EXPECT_TRUE(class2.ok && !class2.user_data()) << to_hex(class2.raw);
    EXPECT_TRUE(class2.acd());
    const LinkReply end = primary_.poll(1);
    ASSERT_TRUE(end.user_data()) << to_hex(end.raw);
    EXPECT_EQ(to_hex(end.asdu), "46 01 04 01 00 00 00");
    EXPECT_FALSE(end.acd());
    EXPECT_TRUE(primary_.poll(1).no_data()) << "announced once";
}

TEST_F(SerialOutstation, StartOnAPortThatDoesNotOpenFailsAndStartsNothing) {
    host_ = std::make_unique<OutstaHost>("/nonexistent/tty-e2e", HostSetup{});
    EXPECT_FALSE(host_->slave_start());
    EXPECT_EQ(thread_count(), threads_before_) << "no thread of the station runs";
    EXPECT_EQ(host_->serial_hooks, 1);
    EXPECT_EQ(host_->link_hooks, 0);
    EXPECT_EQ(host_->asdu_hooks, 0);
    host_->slave_close();  // harmless after a failed start

    // The host may try again on another port.
    host_->set_port(line_.slave_path());
    ASSERT_TRUE(host_->slave_start());
    ASSERT_NO_FATAL_FAILURE(settle());
}

TEST_F(SerialOutstation, StopEndsEveryThreadAndAStartAgainServesAFreshStation) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const int running = thread_count();
    EXPECT_GT(running, threads_before_);
    const Bytes gi = request(100, 6, 0, {20});
    ASSERT_NO_FATAL_FAILURE(send(gi));  // left unanswered by the stop

    host_->slave_close();
    EXPECT_EQ(thread_count(), threads_before_);
    const LinkReply silent = primary_.read_reply(300);
    host_->slave_close();  // a second stop does nothing

    ASSERT_TRUE(host_->slave_start());
    EXPECT_EQ(host_->asdu_hooks, 2);
    EXPECT_EQ(thread_count(), running);
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(send(gi));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(gi, 7)));
    EXPECT_EQ(to_hex(answers_until(is(100, 10)).back()), to_hex(with_cause(gi, 10)));
    EXPECT_FALSE(silent.ok) << "a stopped station answers nothing";
}

TEST_F(SerialOutstation, GeneralResetRestartsTheStationThroughTheWatchdog) {
    // Ticks of 50 ms: the watchdog acts after about half a second.
    ASSERT_NO_FATAL_FAILURE(start_and_settle({.tick_ms = 50}));
    ASSERT_NO_FATAL_FAILURE(restart_after_general_reset(10000));
    // Commands are served again after the restart.
    const Bytes setpoint = request(48, 6, ioa::C_SE_NA, {0x05, 0x00, 0x00});
    ASSERT_NO_FATAL_FAILURE(send(setpoint));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(setpoint, 7)));
    ASSERT_TRUE(host_->wait_calls(1));
    EXPECT_EQ(host_->calls(), (std::vector<CommandCall>{{"SE_NA_operate", 0, 5}}));
}

TEST_F(SerialOutstation, StopFromACommandCallbackEndsTheStationWithoutWaitingForItself) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    host_->close_in_operate = true;
    const Bytes setpoint = request(48, 6, ioa::C_SE_NA + 2, {0x07, 0x00, 0x00});
    primary_.set_reply_timeout_ms(500);
    primary_.send_confirm(setpoint);  // the stop may come before the acknowledgement
    ASSERT_TRUE(host_->wait_calls(1)) << "the callback did not return from the stop";
    EXPECT_TRUE(eventually([&] { return thread_count() == threads_before_; }, 5000))
        << thread_count() << " threads, " << threads_before_ << " before the start";
    EXPECT_FALSE(primary_.link_status().ok) << "a stopped station answers nothing";
    host_.reset();  // joins what is left
}

}  // namespace
}  // namespace e2e
