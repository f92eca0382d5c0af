#pragma once

// The serial outstation of a host of the test's own on one side of a
// pseudo-terminal pair, a primary station scripted as octets on the other.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "outsta_serial_e2e/AsduView.h"
#include "outsta_serial_e2e/OutstaHost.h"
#include "support/Pty.h"
#include "support/SerialPrimary.h"
#include "support/TempDir.h"

namespace e2e {

using testsupport::LinkReply;
using testsupport::to_hex;

class SerialOutstation : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A sanitizer runtime starts a helper thread of its own with the
        // process's first thread: let it start before the count is taken.
        // The kernel still lists a joined thread for a moment: the count
        // waits until this one has gone, or it counts one too many.
        pid_t tid = 0;
        std::thread([&] { tid = gettid(); }).join();
        const std::string task = "/proc/self/task/" + std::to_string(tid);
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(task); }, 5000));
        threads_before_ = thread_count();
    }
    void TearDown() override {
        host_.reset();
        TempDirTest::TearDown();
    }

    void start(HostSetup setup = {}) {
        host_ = std::make_unique<OutstaHost>(line_.slave_path(), setup);
        ASSERT_TRUE(host_->slave_start());
    }
    // Started, link reset and the end of initialisation taken: from here on
    // every answer is one the test asked for.
    void start_and_settle(HostSetup setup = {}) {
        ASSERT_NO_FATAL_FAILURE(start(setup));
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    void settle() {
        ASSERT_TRUE(primary_.reset_link().ok);
        const LinkReply r = primary_.poll(1);
        ASSERT_TRUE(r.user_data()) << to_hex(r.raw);
        ASSERT_EQ(to_hex(r.asdu), "46 01 04 01 00 00 00");
    }

    // SEND/CONFIRM of one request, acknowledged.
    void send(const Bytes& asdu) {
        const LinkReply r = primary_.send_confirm(asdu);
        ASSERT_TRUE(r.ack()) << to_hex(r.raw);
    }
    // The ASDU of the next answer of the class; empty when the answer carries none.
    Bytes answer(int data_class = 1) {
        const LinkReply r = primary_.poll(data_class);
        EXPECT_TRUE(r.ok) << "no answer to a class " << data_class << " poll";
        return r.asdu;
    }
    // Class 1 answers up to and including the first for which last() holds
    // (at most limit polls).
    std::vector<Bytes> answers_until(const std::function<bool(const Bytes&)>& last, int limit = 400) {
        std::vector<Bytes> out;
        for (int i = 0; i < limit; ++i) {
            const LinkReply r = primary_.poll(1);
            if (!r.ok) {
                ADD_FAILURE() << "no answer to a class 1 poll";
                return out;
            }
            if (r.asdu.empty())
                continue;
            out.push_back(r.asdu);
            if (last(r.asdu))
                return out;
        }
        ADD_FAILURE() << "the awaited answer did not come in " << limit << " polls";
        return out;
    }
    // Class 1 answers until one carries no data.
    std::vector<Bytes> drain_class1(int limit = 400) {
        std::vector<Bytes> out;
        for (int i = 0; i < limit; ++i) {
            const LinkReply r = primary_.poll(1);
            if (!r.user_data())
                return out;
            out.push_back(r.asdu);
        }
        ADD_FAILURE() << "class 1 data did not end in " << limit << " polls";
        return out;
    }

    // The watchdog's restart, as a reset process with qualifier 1 asks for
    // it: the confirmation goes out, the timer thread stops giving signs of
    // life, and the watchdog restarts the whole station, link included, from
    // its hooks.
    void restart_after_general_reset(int restart_limit_ms) {
        const int running = thread_count();
        const Bytes reset = request(105, 6, 0, {1});
        ASSERT_NO_FATAL_FAILURE(send(reset));
        EXPECT_EQ(to_hex(answer()), to_hex(with_cause(reset, 7)));

        ASSERT_TRUE(eventually([&] { return host_->asdu_hooks == 2; }, restart_limit_ms)) << "no restart";
        EXPECT_EQ(host_->serial_hooks, 2);
        EXPECT_EQ(host_->link_hooks, 2);
        // The link starts over unreset: reset it, then the station announces itself.
        ASSERT_TRUE(eventually([&] { return primary_.reset_link().ok; }, 5000));
        const LinkReply end = primary_.poll(1);
        ASSERT_TRUE(end.user_data()) << to_hex(end.raw);
        EXPECT_EQ(to_hex(end.asdu), "46 01 04 01 00 00 00");
        // One timer, one watchdog, one command thread again: as many as before.
        EXPECT_TRUE(eventually([&] { return thread_count() == running; }, 3000))
            << thread_count() << " threads, " << running << " before";
    }

    static std::function<bool(const Bytes&)> is(std::uint8_t type, std::uint8_t cause) {
        return [=](const Bytes& a) { return a.size() > 2 && a[0] == type && a[2] == cause; };
    }

    testsupport::Pty line_;
    testsupport::SerialPrimary primary_{line_};
    std::unique_ptr<OutstaHost> host_;
    int threads_before_ = 0;
};

}  // namespace e2e
