// Writes leave on the link's write thread: a peer that stops reading holds up
// neither the host's calls nor the link's own time-outs.
#include <sys/socket.h>

#include <thread>

#include "NetTestSupport.h"

using namespace nettest;
using namespace std::chrono;

namespace {

const Bytes kAsdu = hex("01 01 03 00 01 00 01 00 00 01");

// Sends TESTFR acts without reading the answers until the client's own sends
// have been held up for stall_ms (the station reads no more), then runs
// while_stalled once. False when that never happens within 20 s.
bool flood_until_stalled(Client& c, long stall_ms, const std::function<void()>& while_stalled) {
    // A large send buffer fills the station's receive window quickly.
    const int big = 4 << 20;
    ::setsockopt(c.fd(), SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    Bytes burst;
    for (int i = 0; i < 100; ++i)
        for (auto b : hex("68 04 43 00 00 00")) burst.push_back(b);
    bool blocked = false;
    auto blocked_since = steady_clock::now();
    for (auto start = steady_clock::now(); ms_since(start) < 20000;) {
        if (::send(c.fd(), burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
            blocked = false;
            continue;
        }
        if (!blocked) {
            blocked = true;
            blocked_since = steady_clock::now();
        } else if (ms_since(blocked_since) > stall_ms) {
            while_stalled();
            return true;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

// Every host call answers at once while a write waits on the peer, and the
// unacknowledged I-frame still closes the link at t1 (its own note proves the
// check ran while the write was held up).
TEST_F(NetLinkTest, PeerThatStopsReadingHoldsUpNeitherHostCallsNorT1) {
    link->SetLinkpara(30, 30, 100, 100, 12, 8);  // t1: 3 s here
    Client c;
    ASSERT_TRUE(c.connect(port, 4096));
    ASSERT_TRUE(wait_for([&] { return link->Connected(); }, 5000));
    StartDt(c);
    link->Queue(kAsdu);
    const auto sent = steady_clock::now();
    ASSERT_EQ(to_hex(c.read_apdu()), to_hex(i_frame(0, 0, kAsdu)));

    long slowest = 0;
    ASSERT_TRUE(flood_until_stalled(c, 300, [&] {
        for (int i = 0; i < 5; ++i) {
            const auto t = steady_clock::now();
            unsigned char a[1] = {7};
            link->ApplayerToLink(a, 1);
            link->InAvailable();
            unsigned char buf[256];
            link->LinkToApplayer(buf, sizeof buf);
            link->Connected();
            slowest = std::max(slowest, ms_since(t));
        }
    }));
    EXPECT_LT(slowest, 1000);
    EXPECT_TRUE(wait_for([&] { return !link->Connected(); }, 10000));
    EXPECT_TRUE(link->HasNote("I frame[1] 没有被确认,超时关闭连接!"));
    // Closed by the t1 check, not by the write's own bound later on.
    EXPECT_LT(ms_since(sent), 30 * kSecond + 2000);
    EXPECT_TRUE(c.closed_within(5000));
}

// A close ends a write held up by the peer at once; what waited unwritten goes
// nowhere, and the next station's first octets are its own answers.
TEST_F(NetLinkTest, CloseUnderAHeldUpWriteLeavesTheNextStationServedAfresh) {
    link->SetLinkpara(30, 600, 100, 600, 12, 8);
    Client a;
    ASSERT_TRUE(a.connect(port, 4096));
    ASSERT_TRUE(wait_for([&] { return link->Connected(); }, 5000));
    ASSERT_TRUE(flood_until_stalled(a, 300, [] {}));
    link->ApplayerControltoLink(1);
    EXPECT_TRUE(link->HasNote("子站主动发出关闭连接!"));
    EXPECT_TRUE(a.closed_within(5000));
    ASSERT_NE(port = link->WaitListening(), 0);
    Client b;
    Connect(b);
    b.send_hex("68 04 07 00 00 00");
    EXPECT_EQ(to_hex(b.read(6)), "68 04 0B 00 00 00");
    EXPECT_TRUE(b.silent_for(200));
}

}  // namespace
