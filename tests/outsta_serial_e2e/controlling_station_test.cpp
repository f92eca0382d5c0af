// The serial outstation against the project's controlling station, both
// libraries in one process, their ports joined by a relay: the controlling
// station polls by itself, from the access-demand bit.
#include <gtest/gtest.h>

#include <mutex>

#include "master/CCtlstaSerial.h"
#include "outsta_serial_e2e/Fixture.h"
#include "support/PtyRelay.h"

namespace e2e {
namespace {

// Runs the outstation against a real controlling station instead of a scripted one, so polling and
// link timing are the library's own. Controlling stores each ASDU handed to its receive callback,
// and the tests wait until a given one turns up in that store. The fixture joins the two
// pseudo-terminal lines by a relay, which must be in place before either station talks. Tests
// start the outstation first, then the controlling station, and wait for the end of initialisation
// before sending requests.
class Controlling : public ctlsta_serial::CCtlstaSerial {
public:
    // Closed here and not left to the base class: by the time the base destructor runs, the mutex
    // and the list that the receive callback uses are already gone.
    ~Controlling() override { master_close(); }
    void On_Recv_ASDU_Msg(unsigned char* asdu, int len) override {
        std::lock_guard<std::mutex> lock(m_);
        received_.emplace_back(asdu, asdu + len);
    }
    std::vector<Bytes> received() {
        // Returns a copy made under the lock, so callers can search it while further ASDUs arrive.
        std::lock_guard<std::mutex> lock(m_);
        return received_;
    }
    bool has(const Bytes& asdu) {
        // The lock is taken inside received(); holding it here as well would deadlock, as the
        // mutex is not recursive.
        const auto r = received();
        return std::find(r.begin(), r.end(), asdu) != r.end();
    }
    // Offers the ASDU until the link takes it.
    bool send(Bytes asdu) {
        // The ASDU is held by value so that its buffer stays valid and writable over repeated
        // attempts. True means the link took it, not that it was answered.
        return eventually([&] { return Send_ASDU_Msg(asdu.data(), static_cast<int>(asdu.size())); });
    }

private:
    std::mutex m_;
    std::vector<Bytes> received_;
};

class WithControllingStation : public SerialOutstation {
protected:
    void SetUp() override {
        SerialOutstation::SetUp();
        testing::internal::CaptureStdout();  // the controlling station's console lines
        relay_ = std::make_unique<testsupport::PtyRelay>(line_.master_fd(), master_line_.master_fd());
        write_file("SerialConfig.txt", master_line_.slave_path() + " 115200 20 300");
    }
    void TearDown() override {
        // Both stations go before the relay that joins them, and the relay before the lines whose
        // descriptors it uses. The capture ends last, so console lines printed while closing are
        // swallowed too.
        master_.reset();
        host_.reset();
        relay_.reset();
        testing::internal::GetCapturedStdout();
        SerialOutstation::TearDown();
    }
    testsupport::Pty master_line_;
    std::unique_ptr<testsupport::PtyRelay> relay_;
    std::unique_ptr<Controlling> master_ = std::make_unique<Controlling>();
};

TEST_F(WithControllingStation, StartUpInterrogationAndCommandThroughTheControllingStation) {
    constexpr int kPoints = 4;
    // Start without settling: the end of initialisation must stay queued for the controlling
    // station to fetch.
    ASSERT_NO_FATAL_FAILURE(start({.points = kPoints}));
    ASSERT_TRUE(master_->master_start());
    const Bytes end_of_init{70, 1, 4, 1, 0, 0, 0};
    ASSERT_TRUE(eventually([&] { return master_->has(end_of_init); }));

    const Bytes gi = request(100, 6, 0, {20});
    ASSERT_TRUE(master_->send(gi));
    // The termination closes the interrogation, so once it is in, the copy taken next holds all
    // the data.
    ASSERT_TRUE(eventually([&] { return master_->has(with_cause(gi, 10)); }));
    std::vector<Bytes> got = master_->received();
    ASSERT_EQ(got.front(), end_of_init);
    const auto confirmation = std::find(got.begin(), got.end(), with_cause(gi, 7));
    ASSERT_NE(confirmation, got.end());
    std::set<int> types;
    int objects = 0;
    // Runs from just after the confirmation to just before the last entry, the termination.
    // Anything in between with a cause other than 20 fails.
    for (auto it = confirmation + 1; it + 1 != got.end(); ++it) {
        const AsduView v = parse(*it);
        EXPECT_TRUE(v.ok);
        EXPECT_EQ(v.cause, 20);
        types.insert(v.type);
        objects += static_cast<int>(v.objects.size());
    }
    EXPECT_EQ(types, (std::set<int>{1, 3, 5, 7, 9, 11, 13, 20, 21}));
    // Objects are counted, not ASDUs, so the way they are packed does not matter: nine types of 4
    // points give 36.
    EXPECT_EQ(objects, 9 * kPoints);

    const Bytes select = request(46, 6, ioa::C_DC + 1, {0x81});
    const Bytes execute = request(46, 6, ioa::C_DC + 1, {0x01});
    ASSERT_TRUE(master_->send(select));
    // The execute is held back until the select is confirmed.
    ASSERT_TRUE(eventually([&] { return master_->has(with_cause(select, 7)); }));
    ASSERT_TRUE(master_->send(execute));
    ASSERT_TRUE(eventually([&] { return master_->has(with_cause(execute, 10)); }));
    ASSERT_TRUE(host_->wait_calls(2));
    EXPECT_EQ(host_->calls(), (std::vector<CommandCall>{{"DC_select", 1, 1}, {"DC_operate", 1, 1}}));
}

// The controlling station sends the next staged request as soon as the link
// has taken the one before, before it polls: two reads staged back to back
// are both answered, in order.
TEST_F(WithControllingStation, ReadsSentBackToBackAreEachAnswered) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_TRUE(master_->master_start());
    ASSERT_TRUE(eventually([&] { return master_->has(Bytes{70, 1, 4, 1, 0, 0, 0}); }));
    const Bytes answer_1{1, 1, 5, 1, 0x02, 0x00, sp_value(1)};
    const Bytes answer_2{1, 1, 5, 1, 0x03, 0x00, sp_value(2)};
    ASSERT_TRUE(master_->send(request(102, 5, ioa::SP + 1, {})));
    ASSERT_TRUE(master_->send(request(102, 5, ioa::SP + 2, {})));
    ASSERT_TRUE(eventually([&] { return master_->has(answer_1) && master_->has(answer_2); }))
        << "a read went unanswered";
    const std::vector<Bytes> got = master_->received();
    // Both answers are known to be present, so comparing the positions compares their order of
    // arrival.
    EXPECT_LT(std::find(got.begin(), got.end(), answer_1), std::find(got.begin(), got.end(), answer_2));
}

}  // namespace
}  // namespace e2e
