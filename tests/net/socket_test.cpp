// The platform's socket layer on loopback.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "platform/Socket.h"

using namespace std::chrono;
using namespace nettest;

namespace {

struct Pair {
    iecplat::SocketHandle listener = iecplat::kInvalidSocket;
    iecplat::SocketHandle server = iecplat::kInvalidSocket;
    Client client;
    ~Pair() {
        iecplat::close_socket(server);
        iecplat::close_socket(listener);
    }
};

void open_pair(Pair& p) {
    p.listener = iecplat::tcp_listen("127.0.0.1", 0, 1, nullptr);
    ASSERT_NE(p.listener, iecplat::kInvalidSocket);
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
    EXPECT_EQ(r, -1);
}

TEST(Socket, ShutdownWakesABlockedSendAndRecvAtOnce) {
    Pair p;
    open_pair(p);
    std::vector<std::uint8_t> block(64 * 1024, 0x55);
    // Fill the window first, so the next send blocks.
    while (iecplat::socket_send(p.server, block.data(), static_cast<int>(block.size()), 100) > 0) {
    }
    int send_result = 0;
    long send_ms = 0;
    std::thread sender([&] {
        const auto t = steady_clock::now();
        send_result = iecplat::socket_send(p.server, block.data(), static_cast<int>(block.size()), 60000);
        send_ms = ms_since(t);
    });
    std::this_thread::sleep_for(milliseconds(200));
    iecplat::shutdown_socket(p.server);
    sender.join();
    EXPECT_EQ(send_result, -1);
    EXPECT_LT(send_ms, 10000);

    Pair q;
    open_pair(q);
    int recv_result = 1;
    std::thread reader([&] {
        std::uint8_t buf[16];
        recv_result = iecplat::socket_recv(q.server, buf, sizeof buf);
    });
    std::this_thread::sleep_for(milliseconds(100));
    iecplat::shutdown_socket(q.server);
    reader.join();
    EXPECT_EQ(recv_result, 0);
}

TEST(Socket, ShutdownWakesABlockedAccept) {
    const auto l = iecplat::tcp_listen("127.0.0.1", 0, 1, nullptr);
    ASSERT_NE(l, iecplat::kInvalidSocket);
    iecplat::SocketHandle s = 0;
    std::thread t([&] { s = iecplat::tcp_accept(l, nullptr, nullptr); });
    std::this_thread::sleep_for(milliseconds(100));
    iecplat::shutdown_socket(l);
    t.join();
    EXPECT_EQ(s, iecplat::kInvalidSocket);
    iecplat::close_socket(l);
}

TEST(Socket, ListeningOnAPortInUseFails) {
    const auto a = iecplat::tcp_listen("127.0.0.1", 0, 1, nullptr);
    ASSERT_NE(a, iecplat::kInvalidSocket);
    int error = 0;
    EXPECT_EQ(iecplat::tcp_listen("127.0.0.1", iecplat::bound_port(a), 1, &error), iecplat::kInvalidSocket);
    EXPECT_NE(error, 0);
    iecplat::close_socket(a);
}

}  // namespace
