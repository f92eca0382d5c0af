#pragma once

// Loopback helpers of the network outstation's tests: a controlling station
// written in bytes, and a link with an application of the test's own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/CIEC104link.h"
#include "support/Pty.h"

namespace nettest {

using Bytes = std::vector<std::uint8_t>;
using testsupport::hex;
using testsupport::to_hex;

long ms_since(std::chrono::steady_clock::time_point t);

// Polls cond every 10 ms for up to timeout_ms.
bool wait_for(const std::function<bool()>& cond, long timeout_ms);

// A controlling station on 127.0.0.1.
class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // buffer_size > 0 shrinks the socket's buffers before connecting.
    bool connect(unsigned short port, int buffer_size = 0);
    void send(const Bytes& octets);
    void send_hex(const std::string& text) { send(hex(text)); }
    // For a peer that may already be gone: false when not all was sent.
    bool try_send(const Bytes& octets);
    // Exactly n octets within timeout_ms (fewer when the connection ends or time runs out).
    Bytes read(std::size_t n, long timeout_ms = 5000);
    // One APDU (start octet, length and the rest).
    Bytes read_apdu(long timeout_ms = 5000);
    // True when nothing arrives within ms.
    bool silent_for(long ms);
    // True when the peer closes (or resets) within timeout_ms; octets that
    // arrive before are dropped.
    bool closed_within(long timeout_ms);
    // A connection the server has not taken: the first read waits and then
    // sees the close, or nothing at all.
    void close();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// I-frame with the given numbers and ASDU.
Bytes i_frame(unsigned ns, unsigned nr, const Bytes& asdu);
Bytes s_frame(unsigned nr);

// The link with an application step of the test's own.
class TestLink : public CIEC104link {
public:
    using CIEC104link::AcceptFailures;
    using CIEC104link::Connected;
    using CIEC104link::ConnectionCount;
    using CIEC104link::DataTransferStarted;
    using CIEC104link::IsListening;
    using CIEC104link::LinkK;
    using CIEC104link::LinkMutex;
    using CIEC104link::LinkW;
    using CIEC104link::ListeningPort;
    using CIEC104link::PeerAddress;
    using CIEC104link::PeerHostName;
    using CIEC104link::SetBindAddress;
    using CIEC104link::SetLinkpara;
    using CIEC104link::SetLinkTickCount;
    using CIEC104link::SetLinkTickMs;
    using CIEC104link::SetServerPort;
    using CIEC104link::Start_LinkTimer;
    using CIEC104link::Start_RemoteInterface;
    using CIEC104link::Stop_LinkTimer;
    using CIEC104link::Stop_RemoteInterface;

    TestLink();
    ~TestLink() override;

    void Start();  // the server and the link timer
    void Stop();
    // Waits until listening; the port, 0 on time-out.
    unsigned short WaitListening(long timeout_ms = 5000);

    void Accept_process() override;
    void OnApplayer(int n) override;
    void OnNoteRemark() override;
    void OnTxRemark() override;
    void On_init_Sock_process() override { ++sock_hook_calls; }
    void On_init_Link_process() override { ++link_hook_calls; }

    // Queued to the link at the next application step, while it has room.
    void Queue(const Bytes& asdu);
    std::vector<Bytes> Received();
    std::vector<std::string> Notes();
    bool HasNote(const std::string& text);

    std::atomic<bool> fetch{true};  // the application fetches what waits
    std::atomic<int> sock_hook_calls{0};
    std::atomic<int> link_hook_calls{0};
    std::atomic<int> last_n{0};
    std::atomic<int> steps{0};      // OnApplayer calls
    std::atomic<int> timer_tid{0};  // the link timer thread's id, once it has made a step
    // The station closes the link right when a connection is accepted, as a
    // stop coming in at that moment would.
    std::atomic<bool> close_on_accept{false};
    std::atomic<int> accepts{0};  // Accept_process calls ended
    // The next write closes the link, as a failed write does.
    std::atomic<bool> close_on_write{false};

private:
    std::mutex m_;
    std::deque<Bytes> outbox_;
    std::vector<Bytes> received_;
    std::vector<std::string> notes_;
};

// Each test: its own link on its own port, fast timer tick.
class NetLinkTest : public ::testing::Test {
protected:
    // 10 ms tick: a "second" of the link's checks is 100 ms.
    static constexpr int kTickMs = 10;
    static constexpr long kSecond = 10 * kTickMs;

    void SetUp() override;
    void TearDown() override;
    // Connects a client; asserts the accept happened.
    void Connect(Client& c);
    void StartDt(Client& c);

    std::unique_ptr<TestLink> link;
    unsigned short port = 0;
};

}  // namespace nettest
