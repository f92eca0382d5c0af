// The host starts its serial outstation again, with slave_start on the
// started station or with slave_close and then slave_start, while commands
// wait in their mailboxes behind a set-point whose operate callback takes
// seconds. The stop halts them: none is carried out, and after the restart
// no positive confirmation or termination of theirs comes. The answers owed
// for a command already carried out still follow the end of initialisation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "outsta_serial_e2e/Fixture.h"

namespace e2e {
namespace {

constexpr int kSlowSetPointMs = 1500;

struct RestartCase {
    const char* name;
    bool close_first;  // slave_close, then slave_start; else slave_start alone
};
const RestartCase kRestarts[] = {{"StartedAgain", false}, {"ClosedAndStarted", true}};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class HostRestart : public SerialOutstation, public testing::WithParamInterface<RestartCase> {
protected:
    // The host's restart, then the new link session: reset, and the station
    // announces itself first.
    void restart() {
        if (GetParam().close_first)
            host_->slave_close();
        ASSERT_TRUE(host_->slave_start());
        ASSERT_TRUE(eventually([&] { return primary_.reset_link().ok; }, 5000));
        EXPECT_EQ(to_hex(answer()), "46 01 04 01 00 00 00");
    }
    // A single command selected, then a set-point whose operate holds the
    // command thread for seconds: what follows waits in its mailbox.
    void hold_the_command_thread() {
        host_->set_point_ms = kSlowSetPointMs;
        ASSERT_NO_FATAL_FAILURE(send(select_));
        EXPECT_EQ(to_hex(answer()), to_hex(with_cause(select_, 7)));
        const Bytes held = request(48, 6, ioa::C_SE_NA, {0x01, 0x00, 0x00});
        ASSERT_NO_FATAL_FAILURE(send(held));
        EXPECT_EQ(to_hex(answer()), to_hex(with_cause(held, 7)));
        ASSERT_TRUE(host_->wait_calls(seen_ + 2));
    }
    // The host's calls since the last look.
    std::vector<CommandCall> new_calls() {
        const std::vector<CommandCall> all = host_->calls();
        std::vector<CommandCall> out(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return out;
    }

    const Bytes select_ = request(45, 6, ioa::C_SC + 1, {0x81});
    const Bytes execute_ = request(45, 6, ioa::C_SC + 1, {0x01});
    const Bytes set_point_ = request(48, 6, ioa::C_SE_NA + 2, {0x02, 0x00, 0x00});
    std::size_t seen_ = 0;
};

TEST_P(HostRestart, CommandsHaltedInTheirMailboxesGetNoPositiveAnswerAfterIt) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    struct Waiting {
        const char* name;
        bool execute_first;  // the single command's confirmation sent, its termination waits
    };
    for (const Waiting w : {Waiting{"the single command's confirmation waits", false},
                            Waiting{"the single command's termination waits", true}}) {
        SCOPED_TRACE(w.name);
        ASSERT_NO_FATAL_FAILURE(hold_the_command_thread());
        if (w.execute_first) {
            ASSERT_NO_FATAL_FAILURE(send(execute_));
            const LinkReply confirmation = primary_.poll(1);
            EXPECT_EQ(to_hex(confirmation.asdu), to_hex(with_cause(execute_, 7)));
            EXPECT_TRUE(confirmation.acd()) << "the termination waits";
            ASSERT_NO_FATAL_FAILURE(send(set_point_));
        } else {
            ASSERT_NO_FATAL_FAILURE(send(set_point_));
            EXPECT_EQ(to_hex(answer()), to_hex(with_cause(set_point_, 7)));
            ASSERT_NO_FATAL_FAILURE(send(execute_));
        }
        // Both wait in their mailboxes, one answer still owed.
        EXPECT_EQ(host_->calls().size(), seen_ + 2);
        ASSERT_NO_FATAL_FAILURE(restart());
        std::string after;
        for (const Bytes& a : drain_class1()) after += to_hex(a) + "; ";
        EXPECT_EQ(after, "") << "answered after the end of initialisation";
        EXPECT_TRUE(primary_.poll(2).no_data());
        // The set-point under way when the host called is carried out, the
        // two behind it never.
        EXPECT_EQ(new_calls(), (std::vector<CommandCall>{{"SC_select", 1, 1}, {"SE_NA_operate", 0, 1}}));
    }
    // The station serves commands as before.
    host_->set_point_ms = 0;
    ASSERT_NO_FATAL_FAILURE(send(set_point_));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(set_point_, 7)));
    ASSERT_TRUE(host_->wait_calls(seen_ + 1));
    EXPECT_EQ(new_calls(), (std::vector<CommandCall>{{"SE_NA_operate", 2, 2}}));
}

// A controlling station that keeps polling while the host's stop waits for
// the slow operate callback: the confirmation owed for the set-point behind
// it is not sent then either.
TEST_P(HostRestart, APollDuringTheStopGetsNoAnswerOfAHaltedCommand) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_NO_FATAL_FAILURE(hold_the_command_thread());
    ASSERT_NO_FATAL_FAILURE(send(set_point_));
    std::atomic<bool> started{false};
    std::thread host([&] {
        if (GetParam().close_first)
            host_->slave_close();
        started = host_->slave_start();
    });
    // The stop has begun: it waits for the operate callback, and the link
    // still answers.
    EXPECT_TRUE(eventually([&] { return !host_->commands_served(); }, 5000));
    const LinkReply during = primary_.poll(1);
    EXPECT_TRUE(during.no_data()) << to_hex(during.raw);
    host.join();
    ASSERT_TRUE(started.load());
    ASSERT_TRUE(eventually([&] { return primary_.reset_link().ok; }, 5000));
    EXPECT_EQ(to_hex(answer()), "46 01 04 01 00 00 00");
    EXPECT_TRUE(primary_.poll(1).no_data());
    EXPECT_EQ(new_calls(), (std::vector<CommandCall>{{"SC_select", 1, 1}, {"SE_NA_operate", 0, 1}}));
}

TEST_P(HostRestart, TheConfirmationOfACommandCarriedOutFollowsTheEndOfInitialisation) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_NO_FATAL_FAILURE(send(set_point_));
    ASSERT_TRUE(host_->wait_calls(1));
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(set_point_, 7)));
    EXPECT_TRUE(primary_.poll(1).no_data());
    EXPECT_EQ(new_calls(), (std::vector<CommandCall>{{"SE_NA_operate", 2, 2}}));
}

INSTANTIATE_TEST_SUITE_P(Restarts, HostRestart, testing::ValuesIn(kRestarts),
                         [](const testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
