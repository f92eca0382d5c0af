#pragma once

// A secondary link over a pseudo-terminal pair, with the primary scripted by
// the test as hex octets and an application of the test's own that answers
// the way the application layer does: user data fetched with
// LinkToApplayer, one ApplayerToLink per poll, the busy flag cleared last.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/CLink_unbalance_slave.h"
#include "support/Pty.h"
#include "support/TempDir.h"

namespace linktest {

using testsupport::hex;
using testsupport::to_hex;
using Bytes = std::vector<std::uint8_t>;

struct Answer {
    Bytes asdu;
    unsigned char acd = 0;
};

class TestLink : public CLink_unbalance_slave {
public:
    using CLink_unbalance_slave::CloseLink;
    using CLink_unbalance_slave::GetSizeoflinkaddr;
    using CLink_unbalance_slave::InitLink;
    using CLink_unbalance_slave::m_Busyflag;
    using CLink_unbalance_slave::m_DataReadyflag;
    using CLink_unbalance_slave::m_LinkAddr;
    using CLink_unbalance_slave::m_LinkAddrSize;
    using CLink_unbalance_slave::m_LinkDnRemark;
    using CLink_unbalance_slave::m_LinkUpRemark;
    using CLink_unbalance_slave::SetLinkPauses;

    std::string port;
    int link_size = 0;                   // set in On_init_Link_process when non-zero
    int link_addr = -1;                  // likewise when not negative
    int t2 = 100;                        // total read timeout, ms
    std::atomic<bool> no_answer{false};  // polls get no ApplayerToLink at all

    ~TestLink() override { CloseLink(); }

    void On_init_Serial_process() override {
        SetPortName(port);
        SetT1(20);
        SetT2(t2);
    }
    void On_init_Link_process() override {
        if (link_size)
            m_LinkAddrSize = static_cast<unsigned char>(link_size);
        if (link_addr >= 0)
            m_LinkAddr = static_cast<unsigned short>(link_addr);
    }

    // --- the application ---------------------------------------------------
    // Polls are answered from this queue (an empty answer when it is empty).
    void queue_answer(Bytes asdu, unsigned char acd = 0) {
        std::lock_guard<std::mutex> lock(m_);
        answers_.push_back(Answer{std::move(asdu), acd});
    }
    // While held, OnApplayer waits before it answers (a slow application).
    void hold() {
        std::lock_guard<std::mutex> lock(m_);
        held_ = true;
    }
    // While held after, OnApplayer answers and then waits before it clears
    // the busy flag.
    void hold_after() {
        std::lock_guard<std::mutex> lock(m_);
        held_after_ = true;
    }
    // Lets a held OnApplayer answer; a hold_after still keeps it busy.
    void release_answer() {
        {
            std::lock_guard<std::mutex> lock(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_);
            held_ = false;
            held_after_ = false;
        }
        cv_.notify_all();
    }
    std::vector<int> codes() {
        std::lock_guard<std::mutex> lock(m_);
        return codes_;
    }
    std::vector<Bytes> requests() {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }
    // Waits until OnApplayer has handed over its answer (or taken its request).
    bool wait_answered(int timeout_ms = 3000) {
        std::unique_lock<std::mutex> lock(m_);
        const bool ok = cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return answered_; });
        answered_ = false;
        return ok;
    }
    // Waits until OnApplayer has been called n times in all.
    bool wait_calls(std::size_t n, int timeout_ms = 3000) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done_ >= n; });
    }
    // Waits until the host has been shown n received frames in all: the link
    // has read and decoded the last of them.
    bool wait_received(std::size_t n, int timeout_ms = 3000) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return rx_frames_.size() >= n; });
    }
    // Waits until the link thread is inside a port read.
    bool wait_reading(int timeout_ms = 3000) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return reading_; });
    }
    std::vector<Bytes> received_frames() {
        std::lock_guard<std::mutex> lock(m_);
        return rx_frames_;
    }
    std::vector<Bytes> sent_frames() {
        std::lock_guard<std::mutex> lock(m_);
        return tx_frames_;
    }
    std::vector<std::string> down_remarks() {
        std::lock_guard<std::mutex> lock(m_);
        return dn_remarks_;
    }
    std::vector<std::string> up_remarks() {
        std::lock_guard<std::mutex> lock(m_);
        return up_remarks_;
    }

    int Input(unsigned char* buf, int n) override {
        {
            std::lock_guard<std::mutex> lock(m_);
            reading_ = true;
        }
        cv_.notify_all();
        const int r = CLink_unbalance_slave::Input(buf, n);
        std::lock_guard<std::mutex> lock(m_);
        reading_ = false;
        return r;
    }
    void On_RecvMsg(unsigned char* frame, int len) override {
        {
            std::lock_guard<std::mutex> lock(m_);
            rx_frames_.emplace_back(frame, frame + len);
            dn_remarks_.emplace_back(m_LinkDnRemark);
        }
        cv_.notify_all();
    }
    void On_SendMsg(unsigned char* frame, int len) override {
        std::lock_guard<std::mutex> lock(m_);
        tx_frames_.emplace_back(frame, frame + len);
        up_remarks_.emplace_back(m_LinkUpRemark);
    }

protected:
    void OnApplayer(int code) override {
        std::unique_lock<std::mutex> lock(m_);
        codes_.push_back(code);
        cv_.wait(lock, [&] { return !held_; });
        if (code == kReqSendConfirm || code == kReqSendNoReply) {
            unsigned char buf[256];
            const int n = LinkToApplayer(buf, 256, nullptr);
            requests_.emplace_back(buf, buf + n);
        } else if ((code == kReqClass1 || code == kReqClass2) && !no_answer) {
            Answer a;
            if (!answers_.empty()) {
                a = answers_.front();
                answers_.pop_front();
            }
            ApplayerToLink(a.asdu.data(), static_cast<int>(a.asdu.size()), 1, a.acd);
        }
        answered_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return !held_after_; });
        ++done_;
        m_Busyflag = 0;
        lock.unlock();
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    bool held_after_ = false;
    bool answered_ = false;
    bool reading_ = false;
    std::size_t done_ = 0;
    std::deque<Answer> answers_;
    std::vector<int> codes_;
    std::vector<Bytes> requests_;
    std::vector<Bytes> rx_frames_, tx_frames_;
    std::vector<std::string> dn_remarks_, up_remarks_;
};

// A variable frame: control field, link address octets and ASDU, each in hex.
inline std::string var_frame(const std::string& control, const std::string& address,
                             const std::string& asdu) {
    Bytes body = hex(control + " " + address + " " + asdu);
    std::uint8_t cs = 0;
    for (auto b : body) cs = static_cast<std::uint8_t>(cs + b);
    Bytes f{0x68, static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size()), 0x68};
    for (auto b : body)  // not insert(): g++ 12 warns falsely on it (-Warray-bounds)
        f.push_back(b);
    f.push_back(cs);
    f.push_back(0x16);
    return to_hex(f);
}

// A fixed frame: control field and link address octets in hex.
inline std::string fixed_frame(int control, const std::string& address) {
    Bytes f{0x10, static_cast<std::uint8_t>(control)};
    for (auto b : hex(address)) f.push_back(b);
    std::uint8_t cs = 0;
    for (std::size_t k = 1; k < f.size(); ++k) cs = static_cast<std::uint8_t>(cs + f[k]);
    f.push_back(cs);
    f.push_back(0x16);
    return to_hex(f);
}

// The hand-over pause of the tests: long enough that a quick application
// answers within it on a loaded machine.
constexpr long kTestHandoverMs = 300;
constexpr long kTestCalmingMs = 500;

class SlaveLinkTest : public testsupport::TempDirTest {
protected:
    testsupport::Pty pty;
    std::unique_ptr<TestLink> link;

    void SetUp() override {
        TempDirTest::SetUp();
        link = std::make_unique<TestLink>();
        link->port = pty.slave_path();
        link->SetLinkPauses(kTestHandoverMs, kTestCalmingMs);
    }
    void TearDown() override {
        link.reset();
        TempDirTest::TearDown();
    }

    void start() { ASSERT_TRUE(link->InitLink()); }

    // Sends a frame and returns what the station answers (empty for none).
    std::string exchange(const std::string& frame, int first_ms = 3000) {
        pty.write(hex(frame));
        return answer(first_ms);
    }
    // What the station writes next: waits first_ms for its first octet, then
    // takes the rest of the burst.
    std::string answer(int first_ms = 3000) {
        Bytes out = pty.read(1, first_ms);
        if (out.empty())
            return "";
        const Bytes rest = pty.read_until_quiet(60, 1000);
        out.insert(out.end(), rest.begin(), rest.end());
        return to_hex(out);
    }
    // For frames the station must not answer: waits well past its hand-over.
    std::string exchange_silent(const std::string& frame) { return exchange(frame, kTestHandoverMs + 500); }

    // Writes a frame and waits until the link has read and shown it.
    void write_seen(const std::string& frame) {
        const std::size_t seen = link->received_frames().size();
        pty.write(hex(frame));
        ASSERT_TRUE(link->wait_received(seen + 1)) << frame;
    }

    // Reset of remote link and its acknowledgement in the unreset state.
    void reset_link() { ASSERT_EQ(exchange("10 40 01 41 16"), "10 20 01 21 16"); }
};

}  // namespace linktest
