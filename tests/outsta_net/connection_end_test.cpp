// Nothing a controlling station asked for outlives its connection: requests
// still waiting when the connection ends are neither decoded nor carried out
// afterwards, and the answers owed to them go with it; the next controlling
// station gets answers to its own requests only.

#include <condition_variable>
#include <mutex>

#include "OutstaNetTestSupport.h"

using namespace outstanet_test;

namespace {

Bytes bitstring(std::uint8_t n) {
    return asdu(51, 6, 0x6381u + n, {n, 0x00, 0x00, 0x00});
}

// Holds the command thread in a callback until released.
class Gate {
public:
    void hold() {
        std::unique_lock<std::mutex> lock(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    }
    bool wait_entered() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return entered_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool open_ = false;
};

class ConnectionEndTest : public OutstaNetTest {
protected:
    void TearDown() override {
        gate.open();
        OutstaNetTest::TearDown();
    }
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const CommandCall& c : station->Calls()) out.push_back(c.what + " " + std::to_string(c.point));
        return out;
    }
    Gate gate;
};

// Eight commands of one type in one write; the first is being carried out,
// the second waits for the command thread, the others in the link, when
// the connection drops. Only the first is carried out; the next
// controlling station gets no confirmation of any of them, and its own
// command is confirmed and carried out next.
TEST_F(ConnectionEndTest, CommandsWaitingAtACloseAreNeitherCarriedOutNorConfirmedToTheNextStation) {
    ASSERT_NO_FATAL_FAILURE(Start(station_with_commands));
    ASSERT_NO_FATAL_FAILURE(Open());
    station->on_bo_operate = [this] {
        if (station->Calls().empty())
            gate.hold();
    };
    std::vector<Bytes> eight;
    for (std::uint8_t i = 0; i < 8; ++i) eight.push_back(bitstring(i));
    peer.SendTogether(eight);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(bitstring(0), 7)));
    ASSERT_TRUE(gate.wait_entered());
    // The second is decoded once the first is taken, and waits in its mailbox.
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(bitstring(1), 7)));
    EXPECT_TRUE(peer.NoAsduFor(300));

    peer.close();
    ASSERT_TRUE(wait_for([&] { return !station->Connected(); }, 5000));
    gate.open();
    ASSERT_TRUE(Reconnect());
    const Bytes own = bitstring(9);
    peer.Send(own);
    // The command thread takes what its mailbox holds first: the new
    // command's call proves that nothing of the closed connection was left.
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(own, 7)));
    ASSERT_TRUE(wait_for([&] { return station->Calls().size() >= 2; }, 5000));
    EXPECT_EQ(calls(), (std::vector<std::string>{"BO operate 0", "BO operate 9"}));
    EXPECT_TRUE(peer.NoAsduFor(300));
}

// A station interrogation and three reads arrive while the station's send
// table is full (k = 1, its end of initialisation unacknowledged): the
// interrogation and the first read are decoded (w = 1: each is acknowledged
// as it is taken), the other reads wait behind it. After the close the next
// controlling station gets the end of initialisation again, as the send
// table held it, and nothing else until it asks: then the answers to its
// own interrogation.
TEST_F(ConnectionEndTest, AReadAndAnInterrogationHeldAtACloseAreNotAnsweredToTheNextStation) {
    station->k = 1;
    station->w = 1;
    ASSERT_NO_FATAL_FAILURE(Start(station_with_commands));
    ASSERT_TRUE(peer.connect(port));
    ASSERT_TRUE(wait_for([&] { return station->Connected(); }, 5000));
    peer.StartDt();
    peer.auto_ack = false;
    const std::string end_of_init = "46 01 04 01 00 00 00";
    ASSERT_EQ(peer.NextHex(), end_of_init);

    const Bytes interrogation = asdu(100, 6, 0, {0x14});
    peer.vr = 0;  // the requests do not acknowledge the end of initialisation
    peer.SendTogether({interrogation, asdu(102, 5, 1), asdu(102, 5, 2), asdu(102, 5, 3)});
    EXPECT_TRUE(wait_for(
        [&] {
            EXPECT_TRUE(peer.NoAsduFor(20)) << "an answer with the send table full";
            return peer.last_nr == 2;
        },
        5000))
        << "the interrogation and the first read were not taken";
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_EQ(peer.last_nr, 2u) << "a read taken while the one before still waits for its answer";

    peer.close();
    ASSERT_TRUE(wait_for([&] { return !station->Connected(); }, 5000));
    ASSERT_TRUE(Reconnect());
    EXPECT_EQ(peer.NextHex(), end_of_init);
    EXPECT_TRUE(peer.NoAsduFor(600)) << "an answer to a request of the closed connection";

    peer.Send(interrogation);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(interrogation, 7)));
    EXPECT_EQ(peer.NextHex(), "01 83 14 01 01 00 00 00 00");
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(interrogation, 10)));
    EXPECT_TRUE(peer.NoAsduFor(300));
}

// A selection authorises an execute of its type within the select time;
// one made on a closed connection authorises none on the next.
TEST_F(ConnectionEndTest, ASelectionEndsWithItsConnection) {
    ASSERT_NO_FATAL_FAILURE(Start(station_with_commands));
    ASSERT_NO_FATAL_FAILURE(Open());
    const Bytes select = asdu(45, 6, 0x6002, {0x81});
    peer.Send(select);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(select, 7)));
    peer.close();
    ASSERT_TRUE(wait_for([&] { return !station->Connected(); }, 5000));
    ASSERT_TRUE(Reconnect());
    const Bytes execute = asdu(45, 6, 0x6002, {0x01});
    peer.Send(execute);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(execute, 0x47)));
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_EQ(calls(), (std::vector<std::string>{"SC select 1"}));
}

}  // namespace
