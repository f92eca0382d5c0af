/*
 * Drives a real outstation over loopback from a peer that builds and reads its frames octet by
 * octet. The station's start-up hooks apply the link settings and the test's set-up, and its
 * callbacks append to lists under one mutex, from which tests take copies. The peer numbers its
 * own I-frames and reads one APDU at a time, and its waiting methods are loops over that single
 * read. The fixture joins the two: Start must come before Open, because it stores the set-up the
 * hooks run and learns the port the peer connects to.
 */
#include "OutstaNetTestSupport.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace outstanet_test {

// --- TestStation ----------------------------------------------------------------

TestStation::TestStation() {
    SetBindAddress("127.0.0.1");
    Init_SockServerport(0);  // a port of the system's choosing, kept once known
    SetLinkTickMs(kTickMs);
    // The command thread answers a select well within this on a loaded machine.
    set_select_answer_wait_ms(1000);
}

TestStation::~TestStation() {
    // Stopped here, while this class's callbacks still exist.
    slave_close();
    // The station has stopped by now, so a helper that was waiting for it can finish. Each must be
    // joined, since destroying a joinable std::thread ends the process.
    std::lock_guard<std::mutex> lock(helpers_m_);
    for (std::thread& t : helpers_) t.join();
}

void TestStation::ask_another_thread() {
    if (!hooks_ask_another_thread.load())
        return;
    // Shared with the helper, which may set it long after this function has given up and returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> answered = done->get_future();
    std::thread helper([this, done] {
        char copy[64];
        (void)Connected();
        (void)LinkT1();
        (void)GetLinkerTxRemark(copy, sizeof copy);
        // Host members that leave the wire as it is: the quality and the
        // deadband the point has, and a protection event a start drops.
        SYSTEMTIME t{};
        slave_SP_SetQuality(0, 0, 0, 0, 0);
        slave_ME_NA_setDeadband(0, slave_ME_NA_getDeadband(0));
        slave_EP_TA_SetData(0, 1, 0, &t, 0, 0, 0, 0, 0);
        done->set_value();
    });
    // Waits on the future and not on join: if the station blocks the helper until this hook
    // returns, a join here would never end.
    if (answered.wait_for(std::chrono::seconds(2)) == std::future_status::ready) {
        ++answered_in_hook;
        helper.join();
        return;
    }
    ++stuck_in_hook;
    std::lock_guard<std::mutex> lock(helpers_m_);
    helpers_.push_back(std::move(helper));
}

unsigned short TestStation::WaitListening(long timeout_ms) {
    unsigned short p = 0;
    // The lambda stores what it tests, so p keeps the last port seen and is still 0 after a
    // time-out. A port once learnt is never overwritten by 0.
    wait_for([&] { return (p = ListeningPort()) != 0; }, timeout_ms);
    if (p != 0)
        port_ = p;
    return p;
}

void TestStation::On_init_Sock_process() {
    ++sock_hook_calls;
    // Every later listening socket on the same port, so a peer can come back.
    if (port_.load() != 0)
        Init_SockServerport(port_.load());
}

void TestStation::On_init_Link_process() {
    ++link_hook_calls;
    ask_another_thread();
    // These are plain members read at the link's start-up, so a test changes them before it calls
    // Start.
    Init_Linkpara(30, t1, t2, t3, k, w);
}

void TestStation::On_init_ASDU_process() {
    // Raised before any waiting and lowered last, so a request decoded during the delay or the
    // set-up is counted.
    in_asdu_hook = true;
    ask_another_thread();
    if (const int ms = asdu_hook_ms.load(); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ++asdu_hook_calls;
    if (setup)
        setup(*this);
    in_asdu_hook = false;
}

void TestStation::OnAsduDnRemark() {
    if (in_asdu_hook.load())
        ++decoded_in_hook;
    // The callback is not guarded by m_; assign it while no request can arrive.
    if (on_down_remark)
        on_down_remark();
}

void TestStation::On_ErrorMsg(char* text) {
    std::lock_guard<std::mutex> lock(m_);
    notes_.emplace_back(text);
}

void TestStation::OnMessageRemark() {
    std::lock_guard<std::mutex> lock(m_);
    remarks_.emplace_back(MessageRemark);
}

// A double holds every 32-bit integer and every float exactly, so tests can compare any command's
// value without rounding.
void TestStation::call(const char* what, unsigned short point, double value) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back(CommandCall{what, point, value});
}

unsigned char TestStation::On_C_SC_select(unsigned short point, unsigned char value) {
    // Recorded directly and not through operate, so on_operate does not run for selects.
    call("SC select", point, value);
    return 1;
}
void TestStation::On_C_SC_operate(unsigned short point, unsigned char value) {
    operate("SC operate", point, value);
}
unsigned char TestStation::On_C_DC_select(unsigned short point, unsigned char value) {
    call("DC select", point, value);
    return 1;
}
void TestStation::On_C_DC_operate(unsigned short point, unsigned char value) {
    operate("DC operate", point, value);
}
unsigned char TestStation::On_C_RC_select(unsigned short point, unsigned char value) {
    call("RC select", point, value);
    return 1;
}
void TestStation::On_C_RC_operate(unsigned short point, unsigned char value) {
    operate("RC operate", point, value);
}
unsigned char TestStation::On_C_BO_select(unsigned short point, std::uint32_t value) {
    call("BO select", point, value);
    return 1;
}
void TestStation::On_C_BO_operate(unsigned short point, std::uint32_t value) {
    operate("BO operate", point, value);
}
void TestStation::On_C_SE_NA_operate(unsigned short point, unsigned short value) {
    operate("SE_NA operate", point, value);
}
void TestStation::On_C_SE_NB_operate(unsigned short point, unsigned short value) {
    operate("SE_NB operate", point, value);
}
void TestStation::On_C_SE_NC_operate(unsigned short point, float value) {
    operate("SE_NC operate", point, value);
}
void TestStation::On_C_SE_ND_operate(unsigned short point, unsigned short value) {
    operate("SE_ND operate", point, value);
}

void TestStation::operate(const char* what, unsigned short point, double value) {
    // Runs before m_ is taken. A test can therefore hold the command thread here and still read
    // Calls(), even from inside the callback, where the present command is not yet listed.
    if (on_operate)
        on_operate(what);
    call(what, point, value);
}

std::vector<CommandCall> TestStation::Calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
}

std::vector<std::string> TestStation::Notes() {
    std::lock_guard<std::mutex> lock(m_);
    return notes_;
}

std::vector<std::string> TestStation::Remarks() {
    std::lock_guard<std::mutex> lock(m_);
    return remarks_;
}

bool TestStation::HasNote(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    for (const std::string& n : notes_)
        if (n == text)
            return true;
    return false;
}

// --- Peer -------------------------------------------------------------------------

void Peer::StartDt() {
    c_.send_hex("68 04 07 00 00 00");
    // S- and U-frames still under way are skipped: their first control octet has its low bit set,
    // as in 0x43. An I-frame has it clear and fails the test. The count keeps a talkative station
    // from holding the loop for ever.
    for (int i = 0; i < 50; ++i) {
        const Bytes apdu = c_.read_apdu();
        ASSERT_GE(apdu.size(), 6u) << "no STARTDT con";
        if (apdu[2] == 0x0B)
            return;
        ASSERT_NE(apdu[2] & 0x01, 0) << "an I-frame before STARTDT con";
    }
    FAIL() << "no STARTDT con";
}

void Peer::Send(const Bytes& asdu) {
    // Every I-frame also carries vr and so acknowledges what was read. A test that wants to
    // withhold that sets vr back first. Numbers have 15 bits: 32767 is followed by 0.
    c_.send(nettest::i_frame(vs, vr, asdu));
    vs = (vs + 1) % 32768;
}

void Peer::SendTogether(const std::vector<Bytes>& asdus) {
    Bytes all;
    for (const Bytes& a : asdus) {
        const Bytes frame = nettest::i_frame(vs, vr, a);
        all.insert(all.end(), frame.begin(), frame.end());
        // Advanced for each frame, as each needs its own number; vr is the same in all, since
        // nothing is read in between.
        vs = (vs + 1) % 32768;
    }
    c_.send(all);
}

void Peer::Ack() {
    c_.send(nettest::s_frame(vr));
}

// False means no usable APDU: time-out, close or a wrong start octet. True with an empty asdu
// means a frame without one was handled, and the caller should read on.
bool Peer::ReadOne(long timeout_ms, Bytes* asdu) {
    const Bytes apdu = c_.read_apdu(timeout_ms);
    if (apdu.size() < 6 || apdu[0] != 0x68)
        return false;
    // The number fills 15 bits above a spare low bit, low octet first: 02 01 gives 0x0102, shifted
    // right to 129.
    const unsigned nr = (apdu[4] | apdu[5] << 8) >> 1;
    if ((apdu[2] & 0x01) == 0) {  // I-frame
        last_nr = nr;
        last_ns = (apdu[2] | apdu[3] << 8) >> 1;
        // Counted from the frames received, not taken from N(S). It moves before the
        // acknowledgement below, which therefore covers this frame.
        vr = (vr + 1) % 32768;
        asdu->assign(apdu.begin() + 6, apdu.end());
        if (auto_ack)
            Ack();
        return true;
    }
    // The two low bits 01 mark an S-frame and 11 a U-frame. U-frames carry no number, so last_nr
    // stays as it was.
    if ((apdu[2] & 0x03) == 0x01) {  // S-frame
        last_nr = nr;
        ++s_frames;
    } else if (apdu[2] == 0x43) {  // TESTFR act
        // Without this confirmation a station following the protocol would give up the connection
        // once its t1 had run out.
        c_.send_hex("68 04 83 00 00 00");
    }
    asdu->clear();
    return true;
}

Bytes Peer::NextAsdu(long timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // One deadline for the whole call: with 5000 ms allowed and an S-frame after 1200, the
        // next read gets 3800.
        const long left = timeout_ms - nettest::ms_since(start);
        if (left <= 0)
            return {};
        Bytes a;
        if (!ReadOne(left, &a))
            return {};
        if (!a.empty())
            return a;
    }
}

std::vector<Bytes> Peer::Asdus(int n, long timeout_ms) {
    std::vector<Bytes> out;
    while (static_cast<int>(out.size()) < n) {
        // The time-out applies to each ASDU anew, so n of them may take n times as long. On a
        // time-out the list comes back short.
        Bytes a = NextAsdu(timeout_ms);
        if (a.empty())
            break;
        out.push_back(std::move(a));
    }
    return out;
}

bool Peer::NoAsduFor(long ms) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const long left = ms - nettest::ms_since(start);
        if (left <= 0)
            return true;
        if (c_.silent_for(left))
            return true;
        Bytes a;
        // A connection closed meanwhile also counts as no ASDU. Frames read here are still
        // processed, so last_nr moves on and a test can poll it between short calls.
        if (!ReadOne(left, &a))
            return true;
        if (!a.empty())
            return false;
    }
}

// --- fixture ------------------------------------------------------------------------

void OutstaNetTest::SetUp() {
    station = std::make_unique<TestStation>();
}

void OutstaNetTest::TearDown() {
    // The starter thread uses station, so it must have ended before the reset below.
    JoinStart();
    peer.close();
    station.reset();
}

void OutstaNetTest::StartMeanwhile() {
    // Assigning over a thread not yet joined would end the process, so JoinStart comes before a
    // second call.
    starter_ = std::thread([this] { station->slave_start(); });
}

void OutstaNetTest::JoinStart() {
    // Makes repeated calls harmless: a test may join itself, and TearDown joins again.
    if (starter_.joinable())
        starter_.join();
}

void OutstaNetTest::Start(std::function<void(TestStation&)> setup) {
    // Stored before the start, because On_init_ASDU_process runs it during slave_start.
    station->setup = std::move(setup);
    station->slave_start();
    port = station->WaitListening();
    ASSERT_NE(port, 0);
}

void OutstaNetTest::Open() {
    ASSERT_TRUE(peer.connect(port));
    // The peer's connect can succeed before the station has accepted, so this waits for the
    // station's own view.
    ASSERT_TRUE(wait_for([&] { return station->Connected(); }, 5000));
    peer.StartDt();
    ASSERT_EQ(peer.NextHex(), "46 01 04 01 00 00 00");
}

bool OutstaNetTest::Reconnect() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A new connection numbers from 0 again. The handshake below avoids StartDt, whose
        // assertions would fail the test where another attempt is wanted. It reads exactly six
        // octets, leaving anything the station sends next to the caller.
        peer.Reset();
        if (station->WaitListening() != port || !peer.connect(port))
            continue;
        // The old listening socket may take this connection and drop it.
        if (peer.client().try_send(hex("68 04 07 00 00 00")) &&
            to_hex(peer.client().read(6, 1000)) == "68 04 0B 00 00 00")
            return true;
    }
    return false;
}

void declare_commands(TestStation& s) {
    // Callbacks get the offset from the first address of the range: 0x6002 arrives as point 1.
    s.init_C_SC_create(0x6001, 0x6100);
    s.init_C_SC_enable(true);
    s.init_C_DC_create(0x6101, 0x6180);
    s.init_C_DC_enable(true);
    s.init_C_RC_create(0x6181, 0x6200);
    s.init_C_RC_enable(true);
    s.init_C_SE_NA_create(0x6201, 0x6280);
    s.init_C_SE_NA_enable(true);
    s.init_C_SE_NB_create(0x6281, 0x6300);
    s.init_C_SE_NB_enable(true);
    s.init_C_SE_NC_create(0x6301, 0x6380);
    s.init_C_SE_NC_enable(true);
    s.init_C_BO_create(0x6381, 0x6400);
    s.init_C_BO_enable(true);
    s.init_C_SE_ND_enable(true);
}

void station_with_commands(TestStation& s) {
    s.init_SP_create(3, 0x0001, 0x03FF, 1);
    s.init_SP_enable(true);
    s.set_Tag_enable(102, true);
    declare_commands(s);
}

Bytes with_cause(Bytes a, std::uint8_t cause) {
    // The copy is changed, not the caller's ASDU, which needs at least three octets. The octet is
    // replaced whole, flags included: 0x47 is cause 7 with the negative bit 0x40.
    a[2] = cause;
    return a;
}

Bytes asdu(std::uint8_t type, std::uint8_t cause, std::uint32_t ioa, const Bytes& rest, std::uint8_t vsq) {
    // The object address goes low octet first and keeps 16 bits: 0x6382 becomes 82 63. vsq is
    // taken as given, not counted from rest.
    Bytes b{type, vsq, cause, 0x01, static_cast<std::uint8_t>(ioa), static_cast<std::uint8_t>(ioa >> 8)};
    for (std::uint8_t o : rest) b.push_back(o);
    return b;
}

}  // namespace outstanet_test
