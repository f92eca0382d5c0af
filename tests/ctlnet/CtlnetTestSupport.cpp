/*
 * Drives the station under test from both ends over loopback TCP: a scripted peer listens, accepts
 * and exchanges raw octets, and a station subclass records what its callbacks hand over. Callbacks
 * append to vectors under m_, and the getters return copies taken under the same lock, so a test
 * can poll them with wait_for while the station is still running. The fixture's steps build on
 * each other: SetUp points the station at the peer's port, StartAndAccept brings the connection
 * up, and StartDt then exchanges STARTDT over it. TearDown closes the station before destroying
 * it.
 */
#include "CtlnetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/SocketRead.h"

using namespace std::chrono;

namespace ctlnettest {

namespace {
long ms_since(steady_clock::time_point t) {
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now() - t).count());
}
}  // namespace

bool wait_for(const std::function<bool()>& cond, long timeout_ms) {
    const auto start = steady_clock::now();
    // cond runs at least once, even with a time-out of 0. The limit is checked only after a failed
    // try, so a slow cond or the last sleep can overrun it a little.
    while (!cond()) {
        if (ms_since(start) > timeout_ms)
            return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

Bytes i_frame(unsigned ns, unsigned nr, const Bytes& asdu) {
    // The length octet counts the four control octets plus the ASDU: 10 octets give 14 (0x0E).
    // Sequence numbers are shifted left by one, low octet first, which keeps bit 0 clear as the
    // I-format mark: ns = 200 becomes 0x90 0x01.
    Bytes f = {0x68,
               static_cast<std::uint8_t>(asdu.size() + 4),
               static_cast<std::uint8_t>((ns << 1) & 0xFF),
               static_cast<std::uint8_t>(ns >> 7),
               static_cast<std::uint8_t>((nr << 1) & 0xFF),
               static_cast<std::uint8_t>(nr >> 7)};
    for (std::uint8_t o : asdu) f.push_back(o);
    return f;
}

Bytes s_frame(unsigned nr) {
    return {0x68,
            0x04,
            0x01,
            0x00,
            static_cast<std::uint8_t>((nr << 1) & 0xFF),
            static_cast<std::uint8_t>(nr >> 7)};
}

// --- ScriptedOutstation -----------------------------------------------------

ScriptedOutstation::ScriptedOutstation(int backlog) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // sin_port stays 0, so the kernel picks a free port. getsockname reads it back into addr, and
    // port_ is set only when all three calls succeed; otherwise it stays 0, which SetUp checks.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
        ::listen(listen_fd_, backlog) == 0)
        port_ = ntohs(addr.sin_port);
}

ScriptedOutstation::~ScriptedOutstation() {
    close_connection();
    close_listener();
}

bool ScriptedOutstation::connection_waiting(long ms) {
    // A listening socket polls readable once a connection is queued; this leaves the connection
    // there for accept.
    pollfd p{listen_fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(ms)) > 0;
}

bool ScriptedOutstation::accept(long timeout_ms) {
    // Dropped before the wait, so a call that times out leaves no connection at all, not the old
    // one.
    close_connection();
    if (!connection_waiting(timeout_ms))
        return false;
    fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd_ >= 0;
}

void ScriptedOutstation::send(const Bytes& octets) {
    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a
    // SIGPIPE that ends the whole test process.
    ASSERT_EQ(::send(fd_, octets.data(), octets.size(), MSG_NOSIGNAL), static_cast<ssize_t>(octets.size()));
}

Bytes ScriptedOutstation::read(std::size_t n, long timeout_ms) {
    return testsupport::read_socket(fd_, n, timeout_ms);
}

std::string ScriptedOutstation::read_apdu(long timeout_ms) {
    // Start octet and length come first, because the length tells how much to read next. Each read
    // has its own time-out, so the call can take twice timeout_ms; an APDU cut short is returned
    // as far as it came.
    Bytes head = read(2, timeout_ms);
    if (head.size() == 2) {
        const Bytes rest = read(head[1], timeout_ms);
        head.insert(head.end(), rest.begin(), rest.end());
    }
    return to_hex(head);
}

bool ScriptedOutstation::silent_for(long ms) {
    pollfd p{fd_, POLLIN, 0};
    // A close by the station also makes the socket readable, so it counts as an end of silence.
    return ::poll(&p, 1, static_cast<int>(ms)) == 0;
}

bool ScriptedOutstation::closed_within(long timeout_ms) {
    const auto start = steady_clock::now();
    for (;;) {
        // Recomputed in each pass, so data that keeps arriving can't stretch the limit.
        const long left = timeout_ms - ms_since(start);
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        std::uint8_t buf[4096];
        // 0 is an orderly close, a negative result an error such as a reset; both count as closed.
        if (::recv(fd_, buf, sizeof buf, 0) <= 0)
            return true;
    }
}

void ScriptedOutstation::close_connection() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void ScriptedOutstation::close_listener() {
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    listen_fd_ = -1;
}

unsigned short unused_port() {
    ScriptedOutstation s;
    return s.port();  // closed again when s goes: nobody listens there any more
}

// --- TestStation ------------------------------------------------------------

// Every callback asks the status: a library lock held around a callback
// would hang here.
void TestStation::enter() {
    // fetch_add returns the count before this call: anything but 0 means another callback has
    // entered and not yet left.
    if (inside_.fetch_add(1) != 0)
        ++overlapping;
    GetSockConnectStatus();
    GetUstartStatus();
}

void TestStation::leave() {
    inside_.fetch_sub(1);
}

void TestStation::On_Recv_ASDU_Msg(unsigned char* asdu, int len) {
    enter();
    const Bytes a(asdu, asdu + len);
    {
        std::lock_guard<std::mutex> lock(m_);
        asdus_.push_back(a);
    }
    // Runs after m_ is released, so on_asdu can call getters such as Asdus(), which take the same
    // non-recursive mutex. It still runs between enter and leave, so it counts as part of the
    // callback.
    if (on_asdu)
        on_asdu(*this, a);
    leave();
}

void TestStation::On_SendMsg(unsigned char* octets, int len) {
    enter();
    {
        std::lock_guard<std::mutex> lock(m_);
        sent_.insert(sent_.end(), octets, octets + len);
    }
    leave();
}

void TestStation::On_RecvMsg(unsigned char* octets, int len) {
    enter();
    {
        std::lock_guard<std::mutex> lock(m_);
        received_.insert(received_.end(), octets, octets + len);
    }
    leave();
}

void TestStation::On_ErrorMsg(char* text) {
    enter();
    {
        std::lock_guard<std::mutex> lock(m_);
        notes_.emplace_back(text);
    }
    leave();
}

std::vector<Bytes> TestStation::Asdus() {
    std::lock_guard<std::mutex> lock(m_);
    return asdus_;
}

std::vector<std::string> TestStation::Notes() {
    std::lock_guard<std::mutex> lock(m_);
    return notes_;
}

bool TestStation::HasNote(const std::string& part) {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& n : notes_)
        if (n.find(part) != std::string::npos)
            return true;
    return false;
}

bool TestStation::WaitNote(const std::string& part, long timeout_ms) {
    return wait_for([&] { return HasNote(part); }, timeout_ms);
}

Bytes TestStation::Sent() {
    std::lock_guard<std::mutex> lock(m_);
    return sent_;
}

Bytes TestStation::Received() {
    std::lock_guard<std::mutex> lock(m_);
    return received_;
}

// --- fixture ----------------------------------------------------------------

void CtlnetStation::SetUp() {
    ASSERT_NE(peer.port(), 0);
    station = std::make_unique<TestStation>();
    station->Init_SockServerIP("127.0.0.1", peer.port());
}

void CtlnetStation::TearDown() {
    // station is still null when SetUp stopped at its port check.
    if (station)
        station->master_close();
    station.reset();
}

void CtlnetStation::StartAndAccept(int t1, int t2, int t3, int k, int w) {
    station->Init_Linkpara(5, t1, t2, t3, k, w);
    station->master_start();
    ASSERT_TRUE(peer.accept());
    // The peer can accept before the station has noted its own connect, so the test waits for the
    // status too.
    ASSERT_TRUE(wait_for([&] { return station->GetSockConnectStatus(); }));
}

void CtlnetStation::StartDt() {
    station->Send_ASDU_Ucommand(3);
    // Takes the STARTDT act off the stream, so the next read in a test begins with what follows
    // it.
    ASSERT_EQ(peer.read_apdu(), "68 04 07 00 00 00");
    peer.send_hex("68 04 0B 00 00 00");
    ASSERT_TRUE(wait_for([&] { return station->GetUstartStatus(); }));
}

}  // namespace ctlnettest
