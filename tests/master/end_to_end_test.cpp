// The controlling station against the project's own secondary link, both
// libraries in this one process, joined by two pseudo-terminal pairs and a
// relay: reset, polls and an ASDU each way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "master/CCtlstaSerial.h"
#include "serial/CLink_unbalance_slave.h"
#include "support/Pty.h"
#include "support/PtyRelay.h"
#include "support/TempDir.h"

using testsupport::to_hex;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono;

namespace {

// Two classes named CSerialPort, one per library, told apart by their inline
// namespaces.
static_assert(!std::is_same_v<outsta_serial::CSerialPort, ctlsta_serial::CSerialPort>);

// Waits (generously) until pred holds.
template <class Pred>
bool eventually(Pred pred, milliseconds limit = milliseconds(10000)) {
    const auto end = steady_clock::now() + limit;
    while (!pred()) {
        if (steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// An outstation application of the test's own: it keeps the ASDUs it
// receives and answers each poll from a queue.
class Outstation : public outsta_serial::CLink_unbalance_slave {
public:
    using CLink_unbalance_slave::CloseLink;
    using CLink_unbalance_slave::InitLink;
    using CSerialPort::PortName;

    explicit Outstation(std::string port) : port_(std::move(port)) {}
    ~Outstation() override { CloseLink(); }

    void On_init_Serial_process() override {
        SetPortName(port_);
        SetT1(20);
        SetT2(200);
    }

    void queue(Bytes asdu) {
        std::lock_guard<std::mutex> lock(m_);
        answers_.push_back(std::move(asdu));
    }
    std::vector<Bytes> received() {
        std::lock_guard<std::mutex> lock(m_);
        return received_;
    }
    std::vector<int> codes() {
        std::lock_guard<std::mutex> lock(m_);
        return codes_;
    }

protected:
    void OnApplayer(int code) override {
        {
            std::lock_guard<std::mutex> lock(m_);
            codes_.push_back(code);
            if (code == kReqSendConfirm || code == kReqSendNoReply) {
                unsigned char buf[256];
                const int n = LinkToApplayer(buf, sizeof buf, nullptr);
                received_.emplace_back(buf, buf + n);
            } else if (code == kReqClass1 || code == kReqClass2) {
                if (answers_.empty()) {
                    ApplayerToLink(nullptr, 0, 0, 0);
                } else {
                    Bytes a = std::move(answers_.front());
                    answers_.pop_front();
                    ApplayerToLink(a.data(), int(a.size()), 0, 0);
                }
            }
        }
        m_Busyflag = 0;  // the very last step, whatever the code
    }

private:
    std::string port_;
    std::mutex m_;
    std::deque<Bytes> answers_;
    std::vector<Bytes> received_;
    std::vector<int> codes_;
};

class Master : public ctlsta_serial::CCtlstaSerial {
public:
    using CSerialPort::PortName;
    ~Master() override { master_close(); }
    void On_Recv_ASDU_Msg(unsigned char* asdu, int len) override {
        std::lock_guard<std::mutex> lock(m_);
        received_.emplace_back(asdu, asdu + len);
    }
    std::vector<Bytes> received() {
        std::lock_guard<std::mutex> lock(m_);
        return received_;
    }

private:
    std::mutex m_;
    std::vector<Bytes> received_;
};

class EndToEnd : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        relay_ =
            std::make_unique<testsupport::PtyRelay>(master_side_.master_fd(), outstation_side_.master_fd());
        outstation_ = std::make_unique<Outstation>(outstation_side_.slave_path());
        master_ = std::make_unique<Master>();
        master_->Init_SerialComm(master_side_.slave_path().c_str(), 115200);
        master_->Init_Reqtimes(3, 0);  // total read timeout 300 ms
    }
    void TearDown() override {
        master_.reset();
        outstation_.reset();
        relay_.reset();
        captured_stdout();
        TempDirTest::TearDown();
    }

    void capture_stdout() {
        testing::internal::CaptureStdout();
        capturing_ = true;
    }
    std::string captured_stdout() {
        if (!capturing_)
            return {};
        capturing_ = false;
        return testing::internal::GetCapturedStdout();
    }
    bool capturing_ = false;

    testsupport::Pty master_side_;
    testsupport::Pty outstation_side_;
    std::unique_ptr<testsupport::PtyRelay> relay_;
    std::unique_ptr<Outstation> outstation_;
    std::unique_ptr<Master> master_;
};

}  // namespace

TEST_F(EndToEnd, BothLibrariesLiveInOneProcessEachWithItsOwnPort) {
    // Each library's constructor ran, not the other's: their defaults differ.
    Outstation out("unused");
    Master master;
    EXPECT_EQ(out.PortName(), "COM99");
    EXPECT_EQ(master.PortName(), "COM1");
}

TEST_F(EndToEnd, ResetPollsAndOneAsduEachWay) {
    ASSERT_TRUE(outstation_->InitLink());
    capture_stdout();
    ASSERT_TRUE(master_->master_start());

    ASSERT_TRUE(eventually([&] { return master_->Get_slave_running_status(); }));
    // The link was reset ("slave !" below); class 2 polls follow.
    ASSERT_TRUE(eventually([&] {
        const auto c = outstation_->codes();
        return std::count(c.begin(), c.end(), CLink_unbalance_slave::kReqClass2) >= 2;
    }));

    // Outstation to controlling station: an answer to a poll.
    const Bytes up = {1, 1, 3, 1, 5, 0, 1};  // single point, spontaneous
    outstation_->queue(up);
    ASSERT_TRUE(eventually([&] { return !master_->received().empty(); }));

    // Controlling station to outstation: a station interrogation.
    Bytes down = {100, 1, 6, 1, 0, 0, 20};
    ASSERT_TRUE(eventually([&] { return master_->Send_ASDU_Msg(down.data(), int(down.size())); }));
    ASSERT_TRUE(eventually([&] { return !outstation_->received().empty(); }));

    // Some more polls, then each ASDU arrived exactly once.
    const auto polls = outstation_->codes().size();
    ASSERT_TRUE(eventually([&] { return outstation_->codes().size() >= polls + 3; }));
    master_->master_close();
    outstation_->CloseLink();
    const std::string console = captured_stdout();

    ASSERT_EQ(master_->received().size(), 1u);
    EXPECT_EQ(to_hex(master_->received()[0]), to_hex(up));
    ASSERT_EQ(outstation_->received().size(), 1u);
    EXPECT_EQ(to_hex(outstation_->received()[0]), to_hex(down));
    EXPECT_TRUE(master_->Get_slave_running_status() == false);  // no link after the stop
    EXPECT_EQ(console.rfind("slave !", 0), 0u) << console;
    EXPECT_EQ(console.find("error"), std::string::npos) << console;
    EXPECT_EQ(console.find("response"), std::string::npos) << console;
}
