#pragma once

// Loopback helpers of the network controlling station's tests: an outstation
// written in bytes, and a host of the station that records its callbacks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ctlnet/CCtlstaNet.h"
#include "support/Pty.h"

namespace ctlnettest {

using Bytes = std::vector<std::uint8_t>;
using testsupport::hex;
using testsupport::to_hex;

// Polls cond every 5 ms for up to timeout_ms.
bool wait_for(const std::function<bool()>& cond, long timeout_ms = 5000);

Bytes i_frame(unsigned ns, unsigned nr, const Bytes& asdu);
Bytes s_frame(unsigned nr);

// An outstation on 127.0.0.1, on a port of its own.
class ScriptedOutstation {
public:
    explicit ScriptedOutstation(int backlog = 1);
    ~ScriptedOutstation();
    ScriptedOutstation(const ScriptedOutstation&) = delete;
    ScriptedOutstation& operator=(const ScriptedOutstation&) = delete;

    unsigned short port() const { return port_; }
    // Takes the next connection within timeout_ms (dropping the one before).
    bool accept(long timeout_ms = 5000);
    // True when a connection waits to be taken within ms.
    bool connection_waiting(long ms);
    void send(const Bytes& octets);
    void send_hex(const std::string& text) { send(hex(text)); }
    // Exactly n octets within timeout_ms (fewer when the connection ends or time runs out).
    Bytes read(std::size_t n, long timeout_ms = 5000);
    // One APDU, as hex.
    std::string read_apdu(long timeout_ms = 5000);
    bool silent_for(long ms);
    // True when the station closes the connection within timeout_ms; what
    // arrives before is dropped.
    bool closed_within(long timeout_ms);
    void close_connection();
    void close_listener();

private:
    int listen_fd_ = -1;
    int fd_ = -1;
    unsigned short port_ = 0;
};

// A port on 127.0.0.1 where nobody listens.
unsigned short unused_port();

// The station with callbacks the test can read and steer.
class TestStation : public ctlsta_net::CCtlstaNet {
public:
    // A host stops the station before its own members go.
    ~TestStation() override { master_close(); }

    void On_Recv_ASDU_Msg(unsigned char* asdu, int len) override;
    void On_SendMsg(unsigned char* octets, int len) override;
    void On_RecvMsg(unsigned char* octets, int len) override;
    void On_ErrorMsg(char* text) override;

    std::vector<Bytes> Asdus();
    std::vector<std::string> Notes();
    bool HasNote(const std::string& part);
    bool WaitNote(const std::string& part, long timeout_ms = 5000);
    Bytes Sent();      // every octet handed to On_SendMsg, in order
    Bytes Received();  // every octet handed to On_RecvMsg, in order

    // Called from On_Recv_ASDU_Msg, on the station's thread, without the test's lock.
    std::function<void(TestStation&, const Bytes&)> on_asdu;
    // True while a callback runs on a thread other than the one before.
    std::atomic<int> overlapping{0};

private:
    void enter();
    void leave();

    std::mutex m_;
    std::vector<Bytes> asdus_;
    std::vector<std::string> notes_;
    Bytes sent_, received_;
    std::atomic<int> inside_{0};
};

// Each test: an outstation of its own and a station pointed at it.
class CtlnetStation : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Short timers for the tests that need them, then start and accept.
    void StartAndAccept(int t1 = 30, int t2 = 20, int t3 = 60, int k = 12, int w = 8);
    void StartDt();

    ScriptedOutstation peer;
    std::unique_ptr<TestStation> station;
};

}  // namespace ctlnettest
