// The platform's socket layer on loopback.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "platform/Socket.h"

using namespace std::chrono;
using namespace nettest;

namespace {

// One loopback connection with the listener it came from. The destructor body closes the station
// side and the listener first; client is destroyed after it, as members go once the body has run.
struct Pair {
    iecplat::SocketHandle listener = iecplat::kInvalidSocket;
    iecplat::SocketHandle server = iecplat::kInvalidSocket;
    Client client;
    ~Pair() {
        iecplat::close_socket(server);
        iecplat::close_socket(listener);
    }
};

// Waits until the thread tid sleeps in one of the given system calls, as
// /proc tells it: the proof that a call has started and blocks.
bool wait_blocked_in(const std::atomic<pid_t>& tid, std::initializer_list<long> calls, int limit_ms = 5000) {
    const auto start = steady_clock::now();
    while (ms_since(start) < limit_ms) {
        if (tid.load() != 0) {
            // The entry starts with the number of the call the thread sleeps in. For a thread on
            // the processor it holds the word "running", which does not parse as a number, so the
            // loop polls again.
            std::ifstream in("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
            long nr = -1;
            if (in >> nr)
                for (long c : calls)
                    if (nr == c)
                        return true;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return false;
}

void open_pair(Pair& p) {
    p.listener = iecplat::tcp_listen("127.0.0.1", 0, 1, nullptr);
    ASSERT_NE(p.listener, iecplat::kInvalidSocket);
    // The kernel completes the handshake from the listen queue, so connect returns before anyone
    // accepts and one thread can do both in turn.
    ASSERT_TRUE(p.client.connect(iecplat::bound_port(p.listener)));
    iecplat::PeerName peer;
    p.server = iecplat::tcp_accept(p.listener, &peer, nullptr);
    ASSERT_NE(p.server, iecplat::kInvalidSocket);
    EXPECT_EQ(peer.address, "127.0.0.1");
}

TEST(Socket, SendToAPeerThatStopsReadingFailsWithinItsTime) {
    Pair p;
    open_pair(p);
    std::vector<std::uint8_t> block(64 * 1024, 0x55);
    const auto start = steady_clock::now();
    int r = 0;
    // The peer never reads: sooner or later the window is full.
    while ((r = iecplat::socket_send(p.server, block.data(), static_cast<int>(block.size()), 200)) > 0)
        ASSERT_LT(ms_since(start), 60000);
    // The loop also ends on 0, so this check tells a timed-out send from any other end.
    EXPECT_EQ(r, -1);
}

TEST(Socket, ShutdownWakesABlockedSendAndRecvAtOnce) {
    Pair p;
    open_pair(p);
    std::vector<std::uint8_t> block(64 * 1024, 0x55);
    // Fill the window first, so the next send blocks.
    while (iecplat::socket_send(p.server, block.data(), static_cast<int>(block.size()), 100) > 0) {
    }
    // Plain variables are enough for the results, since they are read only after join. The thread
    // id is polled while the thread runs and must be atomic; 0 means not started yet.
    int send_result = 0;
    long send_ms = 0;
    std::atomic<pid_t> sender_tid{0};
    std::thread sender([&] {
        sender_tid = ::gettid();
        const auto t = steady_clock::now();
        send_result = iecplat::socket_send(p.server, block.data(), static_cast<int>(block.size()), 60000);
        send_ms = ms_since(t);
    });
    // A full window: the send waits for room.
    EXPECT_TRUE(wait_blocked_in(sender_tid, {SYS_poll, SYS_ppoll}));
    // Shut down, not closed: the descriptor stays valid while the other thread is still inside its
    // call, and ~Pair closes it after the join.
    iecplat::shutdown_socket(p.server);
    sender.join();
    EXPECT_EQ(send_result, -1);
    // The send's own limit is 60000 ms and would also give -1, so only the short time proves that
    // the shutdown woke it.
    EXPECT_LT(send_ms, 10000);

    // A fresh connection, because the first one is already shut down.
    Pair q;
    open_pair(q);
    // Starts at 1 so that the 0 expected below can only come from socket_recv, which reports the
    // shutdown as an end of stream.
    int recv_result = 1;
    std::atomic<pid_t> reader_tid{0};
    std::thread reader([&] {
        reader_tid = ::gettid();
        std::uint8_t buf[16];
        recv_result = iecplat::socket_recv(q.server, buf, sizeof buf);
    });
    EXPECT_TRUE(wait_blocked_in(reader_tid, {SYS_recvfrom}));
    iecplat::shutdown_socket(q.server);
    reader.join();
    EXPECT_EQ(recv_result, 0);
}

TEST(Socket, ShutdownWakesABlockedAccept) {
    const auto l = iecplat::tcp_listen("127.0.0.1", 0, 1, nullptr);
    ASSERT_NE(l, iecplat::kInvalidSocket);
    iecplat::SocketHandle s = 0;
    std::atomic<pid_t> tid{0};
    std::thread t([&] {
        tid = ::gettid();
        s = iecplat::tcp_accept(l, nullptr, nullptr);
    });
    EXPECT_TRUE(wait_blocked_in(tid, {SYS_accept4, SYS_accept}));
    iecplat::shutdown_socket(l);
    t.join();
    EXPECT_EQ(s, iecplat::kInvalidSocket);
    // Closed only after the join, so the descriptor number cannot be reused while the thread is
    // still in accept.
    iecplat::close_socket(l);
}

TEST(Socket, ListeningOnAPortInUseFails) {
    const auto a = iecplat::tcp_listen("127.0.0.1", 0, 1, nullptr);
    ASSERT_NE(a, iecplat::kInvalidSocket);
    int error = 0;
    // The first listener is still open and holds the port the system gave it, so the second bind
    // must fail and report why through error.
    EXPECT_EQ(iecplat::tcp_listen("127.0.0.1", iecplat::bound_port(a), 1, &error), iecplat::kInvalidSocket);
    EXPECT_NE(error, 0);
    iecplat::close_socket(a);
}

}  // namespace
