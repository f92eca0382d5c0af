// The TCP server: one controlling station at a time, the listening socket's
// life, reconnects, and the station's start and stop of its threads.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "NetTestSupport.h"

// A sanitizer build, as gcc (__SANITIZE_*__) and clang (__has_feature) tell it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IEC_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define IEC_TEST_SANITIZED 1
#endif
#endif
#ifndef IEC_TEST_SANITIZED
#define IEC_TEST_SANITIZED 0
#endif

using namespace std::chrono;
using namespace nettest;

namespace {

const Bytes kAsdu = hex("01 01 03 00 01 00 01 00 00 01");

TEST_F(NetLinkTest, AcceptedPeerIsNamedByItsAddress) {
    Client c;
    Connect(c);
    EXPECT_EQ(link->PeerAddress(), "127.0.0.1");
    EXPECT_EQ(link->ConnectionCount(), 1);
}

// Mend: the connection count mirrors the slot, also when the listening socket
// is re-created while a station is served.
TEST_F(NetLinkTest, SecondStationIsNotLetInWhileOneIsServed) {
    link->SetServerPort(port);  // re-created sockets keep the port
    Client a;
    Connect(a);
    Client b;
    ASSERT_TRUE(b.connect(port));  // waits in the backlog
    b.send_hex("68 04 43 00 00 00");
    EXPECT_TRUE(b.silent_for(300));

    const int hooks = link->sock_hook_calls;
    link->Close();  // the listening socket alone
    ASSERT_TRUE(wait_for([&] { return link->sock_hook_calls > hooks && link->IsListening(); }, 5000));
    Client c;
    ASSERT_TRUE(c.connect(port));
    c.send_hex("68 04 43 00 00 00");
    EXPECT_TRUE(c.silent_for(500));
    EXPECT_EQ(link->ConnectionCount(), 1);
    a.send_hex("68 04 43 00 00 00");
    EXPECT_EQ(to_hex(a.read(6)), "68 04 83 00 00 00");
}

TEST_F(NetLinkTest, PeerCloseResendsUnacknowledgedEntriesToTheNextStation) {
    Client a;
    Connect(a);
    StartDt(a);
    link->Queue(kAsdu);
    EXPECT_EQ(to_hex(a.read_apdu()), to_hex(i_frame(0, 0, kAsdu)));
    a.send(i_frame(0, 0, kAsdu));  // V(R) becomes 1 before the close; ours stays unacknowledged
    a.close();
    ASSERT_TRUE(wait_for([&] { return link->HasNote("子站主动关闭连接!"); }, 5000));
    EXPECT_FALSE(link->DataTransferStarted());
    EXPECT_EQ(link->ConnectionCount(), 0);

    ASSERT_NE(port = link->WaitListening(), 0);
    Client b;
    Connect(b);
    EXPECT_TRUE(b.silent_for(200));  // nothing before STARTDT act
    StartDt(b);
    EXPECT_EQ(to_hex(b.read_apdu()), to_hex(i_frame(0, 0, kAsdu)));
}

// The receive thread reads six times, 100 ms apart and a pause after each,
// before it takes the peer's close for the end of the connection.
TEST_F(NetLinkTest, PeerCloseIsReportedAfterSixEmptyReads) {
    Client a;
    Connect(a);
    const auto closed = steady_clock::now();
    a.close();
    ASSERT_TRUE(wait_for([&] { return link->HasNote("子站主动关闭连接!"); }, 5000));
    EXPECT_GE(ms_since(closed), 580);
}

TEST_F(NetLinkTest, OutstationCloseDropsTheConnectionAndListensAgain) {
    Client a;
    Connect(a);
    const int hooks = link->sock_hook_calls;
    EXPECT_TRUE(link->ApplayerControltoLink(1));
    EXPECT_TRUE(link->HasNote("子站主动发出关闭连接!"));
    EXPECT_TRUE(a.closed_within(5000));
    EXPECT_FALSE(link->IsListening());
    ASSERT_NE(port = link->WaitListening(), 0);
    EXPECT_EQ(link->sock_hook_calls, hooks + 1);
    Client b;
    Connect(b);
    b.send_hex("68 04 43 00 00 00");
    EXPECT_EQ(to_hex(b.read(6)), "68 04 83 00 00 00");
}

// Mend: the link part of an accept is done before the receive thread starts,
// so the first segment of a new station is never lost.
TEST_F(NetLinkTest, FirstSegmentOfANewConnectionIsDecoded) {
    for (int round = 0; round < 3; ++round) {
        Client c;
        ASSERT_TRUE(c.connect(port));
        Bytes first = hex("68 04 07 00 00 00");
        const Bytes f = i_frame(0, 0, kAsdu);
        first.insert(first.end(), f.begin(), f.end());
        c.send(first);
        EXPECT_EQ(to_hex(c.read(6)), "68 04 0B 00 00 00") << round;
        ASSERT_TRUE(wait_for([&] { return link->Received().size() == static_cast<size_t>(round + 1); }, 5000));
        c.close();
        ASSERT_TRUE(wait_for([&] { return !link->Connected(); }, 5000));
        ASSERT_NE(port = link->WaitListening(), 0);
    }
}

// A close from this side that meets an accept wins: the link is not left
// connected to a connection that is gone (it would skip the next station's
// set-up and send to nobody until t3 and t1 ran out).
TEST_F(NetLinkTest, CloseDuringAnAcceptLeavesTheLinkIdle) {
    link->close_on_accept = true;
    Client a;
    ASSERT_TRUE(a.connect(port));
    ASSERT_TRUE(wait_for([&] { return link->accepts == 1; }, 5000));
    link->close_on_accept = false;
    EXPECT_TRUE(a.closed_within(5000));
    EXPECT_FALSE(link->Connected());
    EXPECT_FALSE(link->HasNote("建立连接成功!  "));

    ASSERT_NE(port = link->WaitListening(), 0);
    Client b;
    Connect(b);
    EXPECT_TRUE(link->HasNote("建立连接成功!  "));
    b.send_hex("68 04 43 00 00 00");
    EXPECT_EQ(to_hex(b.read(6)), "68 04 83 00 00 00");
}

// Mend: a failing accept waits before it tries again.
TEST_F(NetLinkTest, FailingAcceptDoesNotSpin) {
#if IEC_TEST_SANITIZED
    // The sanitizers' runtime needs descriptors of its own, and the thread
    // sanitizer counts the hog's dup() of the client socket as a race.
    GTEST_SKIP() << "not under a sanitizer";
#endif
    Client a;
    Connect(a);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    // Use up every descriptor, so the accept of the waiting connection fails.
    // Keeps taking every descriptor that becomes free (the released
    // connection's among them), so the accept never finds one.
    std::vector<int> hog;
    std::atomic<bool> hogging{true};
    std::atomic<bool> go{false};
    auto grab = [&] {
        for (int fd; (fd = ::dup(client)) >= 0;)
            hog.push_back(fd);
    };
    // The thread exists before the descriptors run out (sanitizers need some
    // to start one).
    std::mutex hog_lock;
    std::thread hogger([&] {
        while (hogging) {
            if (go) {
                std::lock_guard<std::mutex> lock(hog_lock);
                grab();
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(client + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    {
        std::lock_guard<std::mutex> lock(hog_lock);
        grab();
    }
    go = true;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // The slot empties while the listening socket stays: the accept thread
    // takes up accepting again, and fails.
    link->deleteface(0);
    const bool failing = wait_for([&] { return link->AcceptFailures() > 0; }, 5000);
    const int before = link->AcceptFailures();
    std::this_thread::sleep_for(milliseconds(1000));
    const int failures = link->AcceptFailures() - before;
    hogging = false;
    hogger.join();
    for (int fd : hog)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(failing);
    EXPECT_LE(failures, 15);  // about one every 100 ms
    // Once descriptors are free again the waiting station is accepted.
    EXPECT_TRUE(wait_for([&] { return link->Connected() && link->ConnectionCount() == 1; }, 5000));
    ::close(client);
}

// Floods TESTFR acts without reading the answers until done() holds, checked
// whenever the client's own sends have been held up for stall_ms (the link no
// longer reads: its answer waits in a send). A stall under a busy machine
// alone only pauses the flood, and it goes on. False when done() never held.
bool flood_without_reading(Client& c, long stall_ms, const std::function<bool()>& done) {
    Bytes burst;
    for (int i = 0; i < 100; ++i)
        for (auto b : hex("68 04 43 00 00 00"))
            burst.push_back(b);
    auto blocked_since = steady_clock::now();
    bool blocked = false;
    for (auto start = steady_clock::now(); ms_since(start) < 30000;) {
        const ssize_t r = ::send(c.fd(), burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            blocked = false;
            continue;
        }
        if (!blocked) {
            blocked = true;
            blocked_since = steady_clock::now();
        } else if (ms_since(blocked_since) > stall_ms && done()) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

// Mend: sends are bounded by t1; a peer that stops reading is dropped.
TEST_F(NetLinkTest, PeerThatStopsReadingIsDroppedAfterT1) {
    link->SetLinkpara(30, 3, 100, 100, 12, 8);
    Client c;
    ASSERT_TRUE(c.connect(port, 4096));
    ASSERT_TRUE(wait_for([&] { return link->Connected(); }, 5000));
    EXPECT_TRUE(flood_without_reading(c, 100, [&] { return !link->Connected(); }));
    EXPECT_FALSE(link->HasNote("子站主动关闭连接!"));  // the outstation closed, not the peer
}

// Mend: a stop does not wait for a send blocked on a peer that stopped reading.
TEST_F(NetLinkTest, StopDoesNotWaitForABlockedSend) {
    link->SetLinkpara(30, 600, 100, 600, 12, 8);  // a minute of link time
    Client c;
    ASSERT_TRUE(c.connect(port, 4096));
    ASSERT_TRUE(wait_for([&] { return link->Connected(); }, 5000));
    ASSERT_TRUE(flood_without_reading(c, 500, [] { return true; }));
    const auto start = steady_clock::now();
    link->Stop();
    EXPECT_LT(ms_since(start), 5000);
    EXPECT_FALSE(link->IsListening());
}

// Mend: the threads run from the station's start to its stop, not from
// construction to destruction.
TEST(NetStationThreads, ListenOnlyBetweenStartAndStop) {
    TestLink link;
    link.SetLinkTickMs(10);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_FALSE(link.IsListening());
    EXPECT_EQ(link.sock_hook_calls, 0);

    link.Start();
    unsigned short port = link.WaitListening();
    ASSERT_NE(port, 0);
    link.SetServerPort(port);
    {
        Client c;
        ASSERT_TRUE(c.connect(port));
        c.send_hex("68 04 43 00 00 00");
        EXPECT_EQ(to_hex(c.read(6)), "68 04 83 00 00 00");
        link.Stop();
        EXPECT_TRUE(c.closed_within(5000));
    }
    std::this_thread::sleep_for(milliseconds(1500));  // longer than a housekeeping pass
    EXPECT_FALSE(link.IsListening());
    Client refused;
    EXPECT_FALSE(refused.connect(port));

    // A second start serves again, with fresh numbering.
    link.InitLink();
    link.Start();
    ASSERT_NE(port = link.WaitListening(), 0);
    Client c;
    ASSERT_TRUE(c.connect(port));
    c.send_hex("68 04 07 00 00 00");
    EXPECT_EQ(to_hex(c.read(6)), "68 04 0B 00 00 00");
    link.Queue(kAsdu);
    EXPECT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(0, 0, kAsdu)));
}

TEST(NetStationThreads, PortInUseIsRetriedUntilFree) {
    Client dummy;
    TestLink holder;
    holder.Start();
    const unsigned short port = holder.WaitListening();
    ASSERT_NE(port, 0);
    TestLink link;
    link.SetServerPort(port);
    link.Start();
    // Tried at start and again by the housekeeping thread, and failed both times.
    EXPECT_TRUE(wait_for([&] { return link.sock_hook_calls >= 2; }, 5000));
    EXPECT_FALSE(link.IsListening());
    holder.Stop();
    EXPECT_EQ(link.WaitListening(5000), port);
}

}  // namespace
