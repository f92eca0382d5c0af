/*
 * Drives the network link from both ends over loopback: a plain blocking socket plays the
 * controlling station, while a link subclass records what its callbacks deliver. The fixture
 * starts the link on a port chosen by the system, waits until it listens, and only then can a
 * client connect and start data transfer. Test code and link callbacks run on different threads,
 * so they meet in queues guarded by one mutex and in atomic flags and counters. Tests therefore
 * wait for a condition instead of expecting a result at once.
 */
#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/SocketRead.h"
#include "support/ThreadSwitches.h"

using namespace std::chrono;

namespace nettest {

long ms_since(steady_clock::time_point t) {
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now() - t).count());
}

bool wait_for(const std::function<bool()>& cond, long timeout_ms) {
    const auto start = steady_clock::now();
    // The condition is tested before the clock, so it is evaluated at least once even with a
    // time-out of 0.
    while (!cond()) {
        if (ms_since(start) > timeout_ms)
            return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

Client::~Client() { close(); }

bool Client::connect(unsigned short port, int buffer_size) {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting because TCP agrees on its window scaling in the handshake.
    if (buffer_size > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without this, Nagle's algorithm could hold back a small frame until earlier octets are
    // acknowledged, which would upset the timing tests.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

void Client::send(const Bytes& octets) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test process. A failed ASSERT leaves only this function, not the calling
    // test.
    ASSERT_EQ(::send(fd_, octets.data(), octets.size(), MSG_NOSIGNAL), static_cast<ssize_t>(octets.size()));
}

bool Client::try_send(const Bytes& octets) {
    return ::send(fd_, octets.data(), octets.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(octets.size());
}

Bytes Client::read(std::size_t n, long timeout_ms) {
    return testsupport::read_socket(fd_, n, timeout_ms);
}

Bytes Client::read_apdu(long timeout_ms) {
    Bytes head = read(2, timeout_ms);
    if (head.size() < 2)
        return head;
    // The second octet counts what follows it: 68 04 means four more octets, six in all. Each of
    // the two reads has the full time-out to itself.
    Bytes rest = read(head[1], timeout_ms);
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

bool Client::silent_for(long ms) {
    pollfd p{fd_, POLLIN, 0};
    // A close by the peer also makes the socket readable, so it counts as not silent.
    return ::poll(&p, 1, static_cast<int>(ms)) == 0;
}

bool Client::closed_within(long timeout_ms) {
    const auto start = steady_clock::now();
    for (;;) {
        const long left = timeout_ms - ms_since(start);
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        std::uint8_t buf[4096];
        // Pending octets have to be drained first, as the end of the connection shows only behind
        // them: 0 is an orderly close, a negative result a reset.
        const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r <= 0)
            return true;
    }
}

void Client::close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the descriptor as gone, so that a second close, from connect() or the destructor,
    // cannot hit a number the system has since given to another file.
    fd_ = -1;
}

Bytes i_frame(unsigned ns, unsigned nr, const Bytes& asdu) {
    // The length covers the four control octets and the ASDU. Each 15-bit number is split into its
    // low seven bits, shifted past the format bit, and its high eight: ns = 200 gives 0x90 0x01.
    Bytes f = {0x68, static_cast<std::uint8_t>(asdu.size() + 4), static_cast<std::uint8_t>((ns << 1) & 0xFF),
               static_cast<std::uint8_t>(ns >> 7), static_cast<std::uint8_t>((nr << 1) & 0xFF),
               static_cast<std::uint8_t>(nr >> 7)};
    // One octet at a time: g++ 12 at -O2 takes a range insert behind the
    // six-octet head for a write out of bounds.
    f.reserve(f.size() + asdu.size());
    for (std::uint8_t o : asdu)
        f.push_back(o);
    return f;
}

Bytes s_frame(unsigned nr) {
    return {0x68, 0x04, 0x01, 0x00, static_cast<std::uint8_t>((nr << 1) & 0xFF), static_cast<std::uint8_t>(nr >> 7)};
}

// --- TestLink ---------------------------------------------------------------

TestLink::TestLink() { SetBindAddress("127.0.0.1"); SetServerPort(0); }

// Stopped here and not left to the base class, because the link's threads call the overrides
// below, which use members that are gone once this destructor ends.
TestLink::~TestLink() { Stop(); }

void TestLink::Start() {
    Start_RemoteInterface();
    Start_LinkTimer();
}

void TestLink::Stop() {
    CloseLink();
    Stop_LinkTimer();
    Stop_RemoteInterface();
}

unsigned short TestLink::WaitListening(long timeout_ms) {
    unsigned short p = 0;
    // The server is bound to port 0, so the real number is known only once it listens.
    wait_for([&] { return (p = ListeningPort()) != 0; }, timeout_ms);
    return p;
}

void TestLink::Accept_process() {
    if (close_on_accept)
        CloseLink();
    CIEC104link::Accept_process();
    // Counted after the base class has finished, so a test that waits for this counter finds the
    // accept fully handled.
    ++accepts;
}

void TestLink::OnApplayer(int n) {
    last_n = n;
    timer_tid = testsupport::current_thread_id();
    ++steps;
    std::lock_guard<std::mutex> lock(m_);
    while (!outbox_.empty() && !InAvailable()) {
        Bytes& a = outbox_.front();
        // An ASDU leaves the queue only after the link took it; a refused one stays in front and
        // is tried again at the next step, which keeps the order.
        if (!ApplayerToLink(a.data(), static_cast<int>(a.size())))
            break;
        outbox_.pop_front();
    }
    // With fetch off, received ASDUs stay waiting in the link while queued ones are still sent.
    if (!fetch)
        return;
    for (int i = 0; i < n; ++i) {
        unsigned char buf[256];
        const int len = LinkToApplayer(buf, sizeof buf);
        if (len > 0)
            received_.emplace_back(buf, buf + len);
    }
}

void TestLink::OnNoteRemark() {
    char text[300];
    GetLinkerNoteRemark(text, sizeof text);
    std::lock_guard<std::mutex> lock(m_);
    notes_.emplace_back(text);
}

void TestLink::OnTxRemark() {
    // The flag is taken and cleared in one step, so a single request closes the link once and
    // later writes pass.
    if (close_on_write.exchange(false))
        CloseLink();
}

void TestLink::Queue(const Bytes& asdu) {
    std::lock_guard<std::mutex> lock(m_);
    outbox_.push_back(asdu);
}

std::vector<Bytes> TestLink::Received() {
    std::lock_guard<std::mutex> lock(m_);
    return received_;
}

std::vector<std::string> TestLink::Notes() {
    std::lock_guard<std::mutex> lock(m_);
    return notes_;
}

bool TestLink::HasNote(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& n : notes_)
        if (n == text)
            return true;
    return false;
}

// --- fixture ----------------------------------------------------------------

void NetLinkTest::SetUp() {
    link = std::make_unique<TestLink>();
    // Tick and time-outs are set before Start(), so the timer thread runs with them from its first
    // step.
    link->SetLinkTickMs(kTickMs);
    // Time-outs far beyond each test's length, unless a test sets its own.
    link->SetLinkpara(30, 150, 150, 150, 12, 8);
    link->Start();
    port = link->WaitListening();
    ASSERT_NE(port, 0);
}

void NetLinkTest::TearDown() { link.reset(); }

void NetLinkTest::Connect(Client& c) {
    ASSERT_TRUE(c.connect(port));
    // connect() can succeed as soon as the kernel completes the handshake, before the link has
    // accepted, so the link's own view is awaited too.
    ASSERT_TRUE(wait_for([&] { return link->Connected(); }, 5000));
}

void NetLinkTest::StartDt(Client& c) {
    c.send_hex("68 04 07 00 00 00");
    // STARTDT act (07) is answered by STARTDT con (0B). Reading it here also removes it from the
    // stream, so the test's next read begins with the frame after it.
    ASSERT_EQ(to_hex(c.read(6)), "68 04 0B 00 00 00");
}

}  // namespace nettest
