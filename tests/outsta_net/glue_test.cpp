// The glue between the APCI link and the application: every write, read and
// note reaches the host callbacks as the octets on the wire and UTF-8 texts,
// and the base application entry drops what arrives so the peer is never
// held back.

#include <mutex>
#include <string>
#include <vector>

#include "net/CIEC104ASDU.h"
#include "tests/net/NetTestSupport.h"

using namespace nettest;

namespace {

// Records what the link hands to its host callbacks, so that a test can compare it with what a
// plain socket client sent and read. The fixture starts one instance on loopback and connects the
// client before each test. Callbacks may run on the link's threads while the test reads, so one
// mutex guards all three lists.
class Glue : public CIEC104ASDU {
public:
    using CIEC104ASDU::LinkMutex;
    using CIEC104ASDU::SetLinkpara;
    using CIEC104ASDU::SetLinkTickMs;

    Glue() {
        SetBindAddress("127.0.0.1");
        // Port 0 lets the system pick a free port, which WaitListening then reports.
        SetServerPort(0);
    }
    ~Glue() override {
        // The link, its timer and the interface are ended here, while the overrides and the lists
        // they write to still exist.
        CloseLink();
        Stop_LinkTimer();
        Stop_RemoteInterface();
    }
    void Start() {
        Start_RemoteInterface();
        Start_LinkTimer();
    }
    unsigned short WaitListening() {
        unsigned short p = 0;
        // The predicate stores the port as it polls, so a timeout returns 0, which SetUp rejects.
        wait_for([&] { return (p = ListeningPort()) != 0; }, 5000);
        return p;
    }
    bool Connected() const { return CIEC104ASDU::Connected(); }

    void On_RecvMsg(unsigned char* octets, int length) override { record(rx_, octets, length); }
    void On_SendMsg(unsigned char* octets, int length) override { record(tx_, octets, length); }
    void On_ErrorMsg(char* text) override {
        std::lock_guard<std::mutex> lock(m_);
        notes_.emplace_back(text);
    }

    std::string rx() { return joined(rx_); }
    std::string tx() { return joined(tx_); }
    std::vector<std::string> notes() {
        std::lock_guard<std::mutex> lock(m_);
        return notes_;
    }

private:
    void record(std::vector<Bytes>& to, unsigned char* octets, int length) {
        std::lock_guard<std::mutex> lock(m_);
        to.emplace_back(octets, octets + length);
    }
    // Takes the list by reference and locks before reading it. Frames are separated by one space,
    // as octets are, so frame borders don't show in the result.
    std::string joined(const std::vector<Bytes>& from) {
        std::lock_guard<std::mutex> lock(m_);
        std::string all;
        for (const Bytes& b : from) all += (all.empty() ? "" : " ") + to_hex(b);
        return all;
    }

    std::mutex m_;
    std::vector<Bytes> rx_, tx_;
    std::vector<std::string> notes_;
};

class GlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tick and the link parameters are set before Start, so the threads begin with them.
        glue.SetLinkTickMs(10);
        glue.SetLinkpara(30, 150, 150, 150, 12, 8);
        glue.Start();
        port = glue.WaitListening();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(client.connect(port));
        // The client's connect can succeed before the link has taken the connection over, so the
        // tests wait for the link's own view.
        ASSERT_TRUE(wait_for([&] { return glue.Connected(); }, 5000));
    }

    Glue glue;
    Client client;
    unsigned short port = 0;
};

TEST_F(GlueTest, ReadsWritesAndNotesReachTheHost) {
    client.send_hex("68 04 07 00 00 00");
    ASSERT_EQ(to_hex(client.read(6)), "68 04 0B 00 00 00");
    // The client may hold the answer before the host side has recorded everything, hence the wait
    // for both notes before the lists are compared.
    ASSERT_TRUE(wait_for([&] { return glue.notes().size() >= 2; }, 5000));
    EXPECT_EQ(glue.rx(), "68 04 07 00 00 00");
    EXPECT_EQ(glue.tx(), "68 04 0B 00 00 00");
    EXPECT_EQ(glue.notes()[0], "建立连接成功!  ");
    EXPECT_EQ(glue.notes()[1], "收到Ustart进行...");
}

TEST_F(GlueTest, BaseApplicationDropsWhatArrivesAndTheLinkKeepsAcknowledging) {
    client.send_hex("68 04 07 00 00 00");
    ASSERT_EQ(to_hex(client.read(6)), "68 04 0B 00 00 00");
    // Three receive queues' worth: were nothing taken, the link would hold the
    // frames after the twelfth back unacknowledged.
    for (unsigned ns = 0; ns < 36; ++ns) client.send(i_frame(ns, 0, hex("64 01 06 00 01 00 00 00 00 14")));
    // One S-frame is due per eight I-frames: N(R) 8 acknowledges numbers 0 to 7, and 32 is the
    // last full group. The remaining four frames are too few for another, so none is read here.
    for (unsigned nr = 8; nr <= 32; nr += 8) EXPECT_EQ(to_hex(client.read_apdu()), to_hex(s_frame(nr)));
}

TEST_F(GlueTest, ACloseFromThisSideIsNotedOnTheClosingThread) {
    glue.ApplayerControltoLink(1);
    EXPECT_TRUE(client.closed_within(5000));
    // Read without a wait, because the note is written on the thread that made the call. It is the
    // last entry, as connecting has already left a note.
    EXPECT_EQ(glue.notes().back(), "子站主动发出关闭连接!");
}

}  // namespace
