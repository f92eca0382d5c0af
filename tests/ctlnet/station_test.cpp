// The network controlling station against an outstation written in bytes on
// 127.0.0.1, each test on a port of its own. Timers in seconds through
// Init_Linkpara, kept short where a test waits for one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "CtlnetTestSupport.h"

using namespace ctlnettest;
using namespace std::chrono;

namespace {

// Drives the station through its public calls while a scripted peer answers and misbehaves on a
// real socket, so each test checks three views: octets on the wire, notes from the host callbacks,
// and the status getters. Settings go in before the start, the peer accepts, and data transfer is
// opened only where a test needs it. Callbacks run on the station's thread, so results are awaited
// with a bound instead of read at once. Command codes used here are 0 connect, 1 close, 2 STOPDT
// act and 3 STARTDT act.
const Bytes kGi = hex("64 01 06 00 01 00 00 00 00 14");

TEST_F(CtlnetStation, ConnectsAtStartButStartsDataTransferOnlyWhenAsked) {
    StartAndAccept();
    EXPECT_TRUE(station->WaitNote("connected to 127.0.0.1:"));
    EXPECT_TRUE(peer.silent_for(300)) << "no STARTDT act unless asked";
    EXPECT_FALSE(station->GetUstartStatus());

    StartDt();
    EXPECT_TRUE(station->WaitNote("data transfer started"));
    station->Send_ASDU_Ucommand(2);
    EXPECT_EQ(peer.read_apdu(), "68 04 13 00 00 00");
    EXPECT_TRUE(station->GetUstartStatus()) << "started until STOPDT con";
    peer.send_hex("68 04 23 00 00 00");
    EXPECT_TRUE(wait_for([&] { return !station->GetUstartStatus(); }));
    // STOPDT ends data transfer only; the TCP connection has to survive it.
    EXPECT_TRUE(station->GetSockConnectStatus());
    // The frame callbacks saw every octet of both directions.
    EXPECT_TRUE(wait_for([&] { return station->Received().size() == 12; }));
    // Two U-frames of six octets each way make the 12 octets awaited above. The act 07 is answered
    // by 0B, and 13 by 23.
    EXPECT_EQ(to_hex(station->Sent()), "68 04 07 00 00 00 68 04 13 00 00 00");
    EXPECT_EQ(to_hex(station->Received()), "68 04 0B 00 00 00 68 04 23 00 00 00");
}

TEST_F(CtlnetStation, AsduBeforeDataTransferIsRefusedWithANote) {
    StartAndAccept();
    station->Send_ASDU_Msg(const_cast<unsigned char*>(kGi.data()), static_cast<int>(kGi.size()));
    EXPECT_TRUE(station->WaitNote("ASDU refused: data transfer not started"));
    EXPECT_TRUE(peer.silent_for(200));
}

TEST_F(CtlnetStation, WindowOfKIsHeldAndReleasedBySFrames) {
    // The arguments are t1, t2, t3, k and w. Here k = 2 while t1 is long, so the held frames
    // cannot run into a timeout close.
    StartAndAccept(30, 20, 60, 2, 8);
    StartDt();
    for (std::uint8_t i = 1; i <= 4; ++i) {
        Bytes a = kGi;
        a.back() = i;
        station->Send_ASDU_Msg(a.data(), static_cast<int>(a.size()));  // the station keeps its own copy
        // Frames 3 and 4 are still waiting for the window here. Had the station stored only the
        // pointer, they would go out filled with EE.
        a.assign(a.size(), 0xEE);
    }
    // The length 0E is 14: four control octets plus the ten of the ASDU. N(S) sits one bit up in
    // the control field, so frame 1 shows 02 00 and frame 2 shows 04 00.
    EXPECT_EQ(peer.read_apdu(), "68 0E 00 00 00 00 64 01 06 00 01 00 00 00 00 01");
    EXPECT_EQ(peer.read_apdu(), "68 0E 02 00 00 00 64 01 06 00 01 00 00 00 00 02");
    EXPECT_TRUE(peer.silent_for(300)) << "k = 2 I-frames wait for acknowledgement";
    // N(R) = 1 confirms only frame 0. One frame stays in flight, so exactly one slot opens and the
    // fourth ASDU must keep waiting.
    peer.send(s_frame(1));
    EXPECT_EQ(peer.read_apdu(), "68 0E 04 00 00 00 64 01 06 00 01 00 00 00 00 03");
    EXPECT_TRUE(peer.silent_for(200));
    peer.send(s_frame(3));
    EXPECT_EQ(peer.read_apdu(), "68 0E 06 00 00 00 64 01 06 00 01 00 00 00 00 04");
}

TEST_F(CtlnetStation, AcknowledgesAfterWFramesAndAfterT2) {
    StartAndAccept(30, 1, 60, 12, 2);
    StartDt();
    // The second I-frame reaches w = 2. The S-frame then carries N(R) = 2, shifted one bit to 04
    // 00.
    peer.send(i_frame(0, 0, {0x0A}));
    peer.send(i_frame(1, 0, {0x0B}));
    // Well before t2 (1 s) could send it.
    EXPECT_EQ(peer.read_apdu(500), "68 04 01 00 04 00") << "S-frame after w = 2";
    // Taken before the send, so the measured time cannot come out shorter than the station's own
    // wait; the 900 ms bound leaves some slack below t2.
    const auto t = steady_clock::now();
    peer.send(i_frame(2, 0, {0x0C}));
    EXPECT_EQ(peer.read_apdu(3000), "68 04 01 00 06 00") << "S-frame after t2 = 1 s";
    EXPECT_GE(steady_clock::now() - t, milliseconds(900));
    ASSERT_TRUE(wait_for([&] { return station->Asdus().size() == 3; }));
    EXPECT_EQ(station->Asdus(), (std::vector<Bytes>{{0x0A}, {0x0B}, {0x0C}}));
}

TEST_F(CtlnetStation, TestFrameAfterT3IsAnsweredAndItsAbsenceClosesAfterT1) {
    // t1, t2 and t3 are all 1 s. StartDt is not called, so the idle test must also work on a
    // connection without data transfer.
    StartAndAccept(1, 1, 1, 12, 8);
    EXPECT_EQ(peer.read_apdu(3000), "68 04 43 00 00 00");
    peer.send_hex("68 04 83 00 00 00");
    // The outstation's own TESTFR act is confirmed.
    peer.send_hex("68 04 43 00 00 00");
    EXPECT_EQ(peer.read_apdu(), "68 04 83 00 00 00");
    // This second act goes unanswered on purpose. The con sent earlier settled only the first one,
    // so t1 runs out and the station closes.
    EXPECT_EQ(peer.read_apdu(3000), "68 04 43 00 00 00");
    EXPECT_TRUE(peer.closed_within(3000));
    EXPECT_TRUE(station->WaitNote("TESTFR act not confirmed within t1"));
    EXPECT_FALSE(station->GetSockConnectStatus());
}

TEST_F(CtlnetStation, UnconfirmedIFrameClosesAfterT1) {
    StartAndAccept(1, 1, 60, 12, 8);
    StartDt();
    station->Send_ASDU_Msg(const_cast<unsigned char*>(kGi.data()), static_cast<int>(kGi.size()));
    EXPECT_EQ(peer.read_apdu(), "68 0E 00 00 00 00 64 01 06 00 01 00 00 00 00 14");
    EXPECT_TRUE(peer.closed_within(3000));
    EXPECT_TRUE(station->WaitNote("I-frame N(S)=0 not acknowledged within t1"));
    EXPECT_FALSE(station->GetUstartStatus());
}

TEST_F(CtlnetStation, UnansweredStartdtClosesAfterT1) {
    StartAndAccept(1, 1, 60, 12, 8);
    // Sent directly because StartDt would also have the outstation confirm it.
    station->Send_ASDU_Ucommand(3);
    EXPECT_EQ(peer.read_apdu(), "68 04 07 00 00 00");
    EXPECT_TRUE(peer.closed_within(3000));
    EXPECT_TRUE(station->WaitNote("STARTDT act not confirmed within t1"));
}

// Each bad input closes the connection with a note; the next connection is
// made only on request (code 0) and starts afresh.
TEST_F(CtlnetStation, BadInputFromTheOutstationClosesWithANote) {
    struct Case {
        const char* name;
        // Whether data transfer is opened before the octets are sent; the I-frame case depends on
        // it being off.
        bool started;
        std::string octets;
        const char* note;
    };
    // Numbering is fresh for each case: N(S) = 1 skips 0, and N(R) = 3 confirms frames when none
    // was sent. C3 sets the TESTFR act bit 40 and con bit 80 together, which leaves C0 once the
    // two low format bits are masked off. The note texts differ, so a note from an earlier case
    // cannot satisfy a later one.
    const Case cases[] = {
        {"N(S) out of sequence", true, to_hex(i_frame(1, 0, {1})), "N(S)=1 where 0 was due"},
        {"N(R) never sent", true, to_hex(s_frame(3)), "N(R)=3 acknowledges frames never sent"},
        {"I-frame before STARTDT con", false, to_hex(i_frame(0, 0, {1})), "I-frame before STARTDT con"},
        {"start octet", true, "10 5B 01 5C 16", "start octet 0x10"},
        {"length below 4", true, "68 02 01 00", "APDU length 2"},
        {"two U functions", true, "68 04 C3 00 00 00", "function bits 0xC0"},
    };
    station->Init_Linkpara(5, 30, 20, 60, 12, 8);
    station->master_start();
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first connection comes from master_start; after a close the station waits for code
        // 0.
        if (!first)
            station->Send_ASDU_Ucommand(0);
        first = false;
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(wait_for([&] { return station->GetSockConnectStatus(); }));
        if (c.started)
            StartDt();
        // The TESTFR act rides in the same write. A station that went on parsing past the bad APDU
        // would answer it with 68 04 83.
        peer.send_hex(c.octets + " 68 04 43 00 00 00");
        EXPECT_TRUE(peer.closed_within(3000)) << "no TESTFR con for what came behind";
        EXPECT_TRUE(station->WaitNote(c.note));
        // The status must have dropped before the next round, or its wait for a connection could
        // be met by the old one.
        EXPECT_TRUE(wait_for([&] { return !station->GetSockConnectStatus(); }));
        EXPECT_FALSE(peer.connection_waiting(100)) << "no connection unless asked";
    }
    EXPECT_TRUE(station->Asdus().empty());
}

TEST_F(CtlnetStation, PeerCloseIsNotedAndTheStationStaysDisconnected) {
    StartAndAccept();
    StartDt();
    peer.close_connection();
    EXPECT_TRUE(station->WaitNote("connection closed: closed by the outstation"));
    EXPECT_FALSE(station->GetSockConnectStatus());
    EXPECT_FALSE(station->GetUstartStatus());
    EXPECT_FALSE(peer.connection_waiting(500));
}

TEST_F(CtlnetStation, CodeZeroConnectsAgainAfterCodeOneClosed) {
    // k = 1 lets a single I-frame out and keeps the other two queued.
    StartAndAccept(30, 20, 60, 1, 8);
    StartDt();
    // One in flight, two waiting for the window: the close drops those two.
    for (int i = 0; i < 3; ++i)
        station->Send_ASDU_Msg(const_cast<unsigned char*>(kGi.data()), static_cast<int>(kGi.size()));
    // Seventeen characters are the first six octets in hex with their spaces: start, length and
    // control field.
    EXPECT_EQ(peer.read_apdu().substr(0, 17), "68 0E 00 00 00 00");
    station->Send_ASDU_Ucommand(1);
    EXPECT_TRUE(peer.closed_within(3000));
    EXPECT_TRUE(station->WaitNote("2 ASDUs not sent, dropped"));
    EXPECT_TRUE(station->HasNote("connection closed: closed on request (1 sent I-frames unconfirmed)"));
    EXPECT_FALSE(station->GetSockConnectStatus());
    EXPECT_FALSE(peer.connection_waiting(300));

    station->Send_ASDU_Ucommand(0);
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(wait_for([&] { return station->GetSockConnectStatus(); }));
    // Numbering starts afresh on the new connection.
    StartDt();
    station->Send_ASDU_Msg(const_cast<unsigned char*>(kGi.data()), static_cast<int>(kGi.size()));
    // Continued numbering would show 02 00 here, since one I-frame was sent before the close.
    EXPECT_EQ(peer.read_apdu().substr(0, 17), "68 0E 00 00 00 00");
}

TEST_F(CtlnetStation, ConnectRightAfterACloseMakesANewConnection) {
    StartAndAccept();
    station->Send_ASDU_Ucommand(1);
    // Asked without waiting for the close to finish, so the request must not be lost because the
    // old connection still seems to be up.
    station->Send_ASDU_Ucommand(0);
    EXPECT_TRUE(peer.closed_within(3000));
    ASSERT_TRUE(peer.accept());
    EXPECT_TRUE(wait_for([&] { return station->GetSockConnectStatus(); }));
}

TEST_F(CtlnetStation, ConnectToAPortNobodyListensOnFailsWithANote) {
    station->Init_SockServerIP("127.0.0.1", unused_port());
    station->master_start();
    EXPECT_TRUE(station->WaitNote("failed: "));
    EXPECT_FALSE(station->GetSockConnectStatus());
    // Asked again, it tries again.
    station->Send_ASDU_Ucommand(0);
    // Notes accumulate, and the first failure would satisfy a plain search. Counting two proves
    // that a second attempt was made.
    EXPECT_TRUE(wait_for([&] {
        int n = 0;
        for (const auto& note : station->Notes()) n += note.find("failed: ") != std::string::npos;
        return n == 2;
    }));
}

// Callbacks come one at a time, with no lock the host needs: the host may
// send and ask the status from inside them.
TEST_F(CtlnetStation, HostMaySendFromInsideTheReceivedAsduCallback) {
    // Set before the start, so the station's thread does not run while the hook is being assigned.
    station->on_asdu = [](TestStation& s, const Bytes& a) {
        Bytes answer = a;
        answer[2] = 7;  // activation confirmation
        EXPECT_TRUE(s.GetSockConnectStatus());
        EXPECT_TRUE(s.GetUstartStatus());
        s.Send_ASDU_Msg(answer.data(), static_cast<int>(answer.size()));
    };
    StartAndAccept();
    StartDt();
    peer.send(i_frame(0, 0, kGi));
    // The answer has N(S) = 0 and N(R) = 1, seen as 02 00, so it also acknowledges the I-frame
    // that triggered it. Only the cause octet changes, from 06 to 07.
    EXPECT_EQ(peer.read_apdu(), "68 0E 00 00 02 00 64 01 07 00 01 00 00 00 00 14");
    EXPECT_EQ(station->overlapping.load(), 0);
}

TEST_F(CtlnetStation, MasterCloseFromACallbackDoesNotWaitForItself) {
    std::atomic<bool> returned{false};
    // This runs on the station's own thread, where joining that thread would never end. The flag
    // is set only if master_close returns.
    station->on_asdu = [&](TestStation& s, const Bytes&) {
        s.master_close();
        returned = true;
    };
    StartAndAccept();
    StartDt();
    peer.send(i_frame(0, 0, {1}));
    EXPECT_TRUE(wait_for([&] { return returned.load(); }));
    EXPECT_TRUE(peer.closed_within(3000));
    EXPECT_FALSE(station->GetSockConnectStatus());
    // A new start joins what the stop left ending, and runs again.
    station->master_start();
    EXPECT_TRUE(peer.accept());
    EXPECT_TRUE(wait_for([&] { return station->GetSockConnectStatus(); }));
}

// A host that keeps nothing its callbacks touch may delete a running station.
class BareStation : public ctlsta_net::CCtlstaNet {
public:
    void On_ErrorMsg(char*) override { ++notes; }
    // Static, so the count outlives the deleted object and the callback touches no member of it.
    static std::atomic<int> notes;
};
std::atomic<int> BareStation::notes{0};

TEST_F(CtlnetStation, DestructorStopsARunningStation) {
    // BareStation adds no destructor code of its own, so the stop has to come from the base class.
    std::unique_ptr<ctlsta_net::CCtlstaNet> bare = std::make_unique<BareStation>();
    bare->Init_SockServerIP("127.0.0.1", peer.port());
    bare->master_start();
    ASSERT_TRUE(peer.accept());
    // Once the connect is told, the station's thread waits: the deletion
    // does not meet a callback in progress.
    ASSERT_TRUE(wait_for([&] { return BareStation::notes.load() == 1; }));
    bare.reset();
    EXPECT_TRUE(peer.closed_within(3000));
}

TEST_F(CtlnetStation, MasterCloseIsSafeTwiceAndWithoutAStart) {
    // Nothing has been started yet, so there is no thread or connection to end.
    station->master_close();
    station->master_close();
    StartAndAccept();
    station->master_close();
    station->master_close();
    EXPECT_TRUE(peer.closed_within(3000));
    EXPECT_TRUE(station->HasNote("connection closed: station stopped"));
}

// A listener whose queue is full lets no further connection through, so a
// connect to it waits.
class FullListener {
public:
    FullListener() : listener_(0) {
        for (int& fd : fds_) {
            // Non-blocking, because a connect that finds the queue full would otherwise hang the
            // constructor. For the same reason the connect results are not looked at.
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(listener_.port());
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
    }
    ~FullListener() {
        // The sockets stay open for the whole life of the object, since they are what keeps the
        // queue occupied.
        for (int fd : fds_) ::close(fd);
    }
    unsigned short port() const { return listener_.port(); }

private:
    // Declared ahead of the sockets because the constructor needs its port to connect them.
    ScriptedOutstation listener_;
    int fds_[4];
};

TEST_F(CtlnetStation, ConnectIsBoundedByT0AndAStopCutsItShort) {
    FullListener full;
    station->Init_SockServerIP("127.0.0.1", full.port());
    // The first argument is t0, here 1 s; the refused queue gives no answer, so only this timer
    // can end the attempt.
    station->Init_Linkpara(1, 15, 10, 20, 12, 8);
    const auto t = steady_clock::now();
    station->master_start();
    EXPECT_TRUE(station->WaitNote("failed: Connection timed out", 4000));
    EXPECT_GE(steady_clock::now() - t, milliseconds(900));

    // With t0 at 30 s, a close that returns within 2 s cannot have waited for the connect to time
    // out.
    station->Init_Linkpara(30, 15, 10, 20, 12, 8);
    station->Send_ASDU_Ucommand(0);
    const auto t2 = steady_clock::now();
    station->master_close();
    EXPECT_LT(steady_clock::now() - t2, seconds(2));
    EXPECT_FALSE(station->GetSockConnectStatus());
}

}  // namespace
