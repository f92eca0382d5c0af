// Host calls the station cannot serve on the spot: a listening port that
// another program holds.

#include <cerrno>
#include <cstdlib>
#include <string>

#include "OutstaNetTestSupport.h"
#include "platform/Socket.h"
#include "platform/Sys.h"

using namespace outstanet_test;

namespace {

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The station retries the port every second; the host hears why once, and
// the trace says it once, not every second. Once the port is free the
// station listens within the housekeeping period.
TEST(OutstaNetPort, APortHeldElsewhereIsNotedOnceAndServedOnceFree) {
    ::setenv("IEC_TRACE", "1", 1);  // read once per process: ctest runs each case alone
    int error = 0;
    const iecplat::SocketHandle holder = iecplat::tcp_listen("127.0.0.1", 0, 1, &error);
    ASSERT_NE(holder, iecplat::kInvalidSocket) << error;
    const unsigned short port = iecplat::bound_port(holder);
    auto station = std::make_unique<TestStation>();
    station->Init_SockServerport(port);
    testing::internal::CaptureStderr();
    station->slave_start();
    // Three failed passes, a second apart, are over once the fourth begins.
    EXPECT_TRUE(wait_for([&] { return station->sock_hook_calls >= 4; }, 10000));
    const std::string reason = "port " + std::to_string(port) + ": " + iecplat::socket_error_text(EADDRINUSE);
    const std::vector<std::string> notes = station->Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(reason), std::string::npos) << notes[0];
    EXPECT_EQ(station->ListeningPort(), 0);

    iecplat::close_socket(holder);
    EXPECT_EQ(station->WaitListening(5000), port);
    station.reset();
    const std::string trace = testing::internal::GetCapturedStderr();
    if (iecplat::trace_enabled()) {
        EXPECT_EQ(occurrences(trace, "sock is INVALID_SOCKET and initsock"), 1) << trace;
        EXPECT_EQ(occurrences(trace, reason), 1) << trace;
    }
}

}  // namespace
