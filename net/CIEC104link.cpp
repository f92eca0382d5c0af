#include "net/CIEC104link.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "net/Apci.h"
#include "platform/Event.h"
#include "platform/Sys.h"
#include "platform/Thread.h"

namespace iecnet {

constexpr int kTableSize = 32;
constexpr int kEntrySize = 252;
constexpr int kBufferSize = 4096;
constexpr int kMaxK = 16;  // k full-size I-frames must fit one write of the transmit buffer
constexpr int kLinkAsduSize = 249;
constexpr int kConnectionId = 1;
constexpr int kReadSizeMax = 1024;  // one read of the connection
constexpr int kTicksPerCheck = 10;
constexpr int kTicksPerStep = 3;

struct SendEntry {
    int age = 0;  // seconds since sent
    bool sent = false;
    SeqNo ack;    // V(S) after sending: N(S) + 1
    std::uint8_t asdu[kEntrySize] = {};
    int length = 0;
};

struct RecvEntry {
    std::uint8_t asdu[kEntrySize] = {};
    int length = 0;
};

struct LinkState {
    char note[257] = {};
    bool connected = false;
    bool started = false;  // data transfer

    std::atomic<int> k{12}, w{8}, t0{30}, t1{15}, t2{10}, t3{20};
    std::atomic<int> tick_ms{100};

    int idle = 0;
    int rx_icount = 0;  // accepted I-frames not yet acknowledged
    bool seq_error = false;
    int ack_age = 0;
    bool ack_owed = false;
    SeqNo vr, vs;
    int test_age = 0;
    bool test_pending = false;
    int tick = 0;

    SendEntry send[kTableSize];
    int send_count = 0;
    RecvEntry recv[kTableSize];
    int recv_count = 0;

    std::uint8_t assembly[kBufferSize] = {};
    int assembly_fill = 0;
    bool reading_paused = false;
    std::uint8_t tx[kBufferSize] = {};
    int tx_len = 0;
    std::uint8_t last_read[kBufferSize] = {};
    int last_read_len = 0;

    iecplat::StopSignal timer_stop;
    iecplat::Thread timer;
};

}  // namespace iecnet

using iecnet::SeqNo;

inline namespace outsta_net {

CIEC104link::CIEC104link() : m_BaseDir(iecplat::current_dir()), m_st(std::make_unique<iecnet::LinkState>()) {}

CIEC104link::~CIEC104link() {
    // Last resort: the station stops its threads before its own parts go.
    Stop_LinkTimer();
    Stop_RemoteInterface();
}

void CIEC104link::On_init_Link_process() {}
void CIEC104link::OnTxRemark() {}
void CIEC104link::OnRxRemark() {}
void CIEC104link::OnNoteRemark() {}
void CIEC104link::OnApplayer(int) {}

std::string CIEC104link::StationFolder() {
    const std::string folder = iecplat::station_folder(m_BaseDir, m_StaNo);
    iecplat::make_folder(folder);
    return folder;
}

// --- settings ---------------------------------------------------------------

void CIEC104link::SetLinkpara(int t0, int t1, int t2, int t3, int k, int w) {
    m_st->t0 = t0;
    m_st->t1 = t1;
    m_st->t2 = t2;
    m_st->t3 = t3;
    m_st->k = std::clamp(k, 1, iecnet::kMaxK);
    m_st->w = std::max(w, 1);
}
int CIEC104link::LinkT0() const { return m_st->t0; }
int CIEC104link::LinkT1() const { return m_st->t1; }
int CIEC104link::LinkT2() const { return m_st->t2; }
int CIEC104link::LinkT3() const { return m_st->t3; }
int CIEC104link::LinkK() const { return m_st->k; }
int CIEC104link::LinkW() const { return m_st->w; }
void CIEC104link::SetLinkTickMs(int ms) { m_st->tick_ms = std::max(ms, 1); }

bool CIEC104link::DataTransferStarted() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->started;
}

bool CIEC104link::Connected() const {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->connected;
}

// --- timer thread -----------------------------------------------------------

void CIEC104link::Start_LinkTimer() {
    if (m_st->timer.running())
        return;
    m_st->timer_stop.clear();
    m_st->timer.start([this] { Ontimer_thread(this); });
}

void CIEC104link::Stop_LinkTimer() {
    m_st->timer_stop.request();
    m_st->timer.join();
}

void CIEC104link::Ontimer_thread(void* link) {
    auto* self = static_cast<CIEC104link*>(link);
    iecnet::LinkState& st = *self->m_st;
    do {
        std::lock_guard<std::recursive_mutex> lock(self->m_LinkLock);
        ++st.tick;
        if (st.tick % iecnet::kTicksPerCheck == 0)
            self->OnTimer();
        if (st.tick % iecnet::kTicksPerStep == 0) {
            self->OnApplayer(st.recv_count);
            // The application has fetched: decode what was held back for room.
            self->DecodeReceived();
            self->SendProcess();
        }
    } while (st.timer_stop.sleep_for(st.tick_ms));
}

void CIEC104link::OnTimer() {
    if (!m_st->connected)
        return;
    TimerIncrease();
    scan_closeTimeout();
    if (!m_st->connected)
        return;  // closed by a time-out: nothing more to send on this connection
    scan_timer_Sformat();
    scan_timer_U_test();
}

void CIEC104link::TimerIncrease() {
    iecnet::LinkState& st = *m_st;
    if (st.ack_owed)
        ++st.ack_age;
    if (st.test_pending)
        ++st.test_age;
    ++st.idle;
    for (int i = 0; i < st.send_count; ++i)
        if (st.send[i].sent)
            ++st.send[i].age;
}

void CIEC104link::scan_closeTimeout() {
    iecnet::LinkState& st = *m_st;
    bool fired = false;
    if (st.test_pending && st.test_age > st.t1) {
        Note("主站发出U_Test 超时关闭连接!");
        fired = true;
    }
    for (int i = 0; i < st.send_count; ++i) {
        if (st.send[i].sent && st.send[i].age > st.t1) {
            char text[96];
            std::snprintf(text, sizeof text, "I frame[%d] 没有被确认,超时关闭连接!", st.send[i].ack.value());
            Note(text);
            fired = true;
        }
    }
    if (fired)
        CloseLink();
}

void CIEC104link::scan_timer_Sformat() {
    if (m_st->ack_owed && m_st->ack_age > m_st->t2)
        Send_S_frame();
}

void CIEC104link::scan_timer_U_test() {
    if (m_st->idle > m_st->t3)
        Send_Utest_frame();
}

// --- transmit path ----------------------------------------------------------

void CIEC104link::SendProcess() {
    if (m_st->started)
        Send_I_frame();
}

void CIEC104link::Send_I_frame() {
    iecnet::LinkState& st = *m_st;
    iecnet::SendEntry* const end = st.send + st.send_count;
    if (std::all_of(st.send, end, [](const iecnet::SendEntry& e) { return e.sent; }))
        return;  // the last write stays in the transmit buffer for its remark copy
    st.tx_len = 0;
    for (int i = 0; i < st.send_count; ++i) {
        iecnet::SendEntry& e = st.send[i];
        if (e.sent)
            continue;
        if (REQ_encodeApplayer(e.asdu, e.length) == 0)
            break;
        e.ack = st.vs;
        e.sent = true;
        e.age = 0;
    }
    if (st.tx_len == 0)
        return;
    // Every I-frame carries V(R): it acknowledges as an S-frame would.
    st.ack_owed = false;
    st.ack_age = 0;
    st.rx_icount = 0;
    TxOneBigFrame(st.tx, st.tx_len);
}

int CIEC104link::REQ_encodeApplayer(unsigned char* asdu, int length) {
    iecnet::LinkState& st = *m_st;
    if (length < 0)
        return 0;
    iecnet::FrameWriter out(
        std::span<std::uint8_t>(st.tx + st.tx_len, static_cast<size_t>(iecnet::kBufferSize - st.tx_len)));
    if (!out.append_i_frame(st.vs, st.vr, std::span<const std::uint8_t>(asdu, static_cast<size_t>(length))))
        return 0;
    st.tx_len += static_cast<int>(out.size());
    st.vs = st.vs.next();
    return length + iecnet::kApciLength;
}

int CIEC104link::TxOneBigFrame(unsigned char* octets, int length) {
    iecnet::LinkState& st = *m_st;
    st.idle = 0;
    if (octets != st.tx) {
        std::memcpy(st.tx, octets, static_cast<size_t>(length));
        st.tx_len = length;
    }
    OnTxRemark();
    // Bounded by t1 (in seconds of the link's checks): a peer that stops
    // reading must not hold the link lock for ever.
    const long timeout_ms = std::max(st.t1.load(), 1) * static_cast<long>(iecnet::kTicksPerCheck) * st.tick_ms;
    const int r = SendToConnection(iecnet::kConnectionId, st.tx, st.tx_len, timeout_ms);
    if (r < 0)
        CloseLink();
    return r;
}

void CIEC104link::SendFixed(const unsigned char* frame) {
    std::memcpy(m_st->tx, frame, iecnet::kApciLength);
    m_st->tx_len = iecnet::kApciLength;
    TxOneBigFrame(m_st->tx, m_st->tx_len);
}

void CIEC104link::Send_U_Startcon() { SendFixed(iecnet::u_frame(iecnet::UFunction::kStartDtCon).data()); }
void CIEC104link::Send_Utestcon_frame() { SendFixed(iecnet::u_frame(iecnet::UFunction::kTestFrCon).data()); }
void CIEC104link::Send_Ustopcon_frame() { SendFixed(iecnet::u_frame(iecnet::UFunction::kStopDtCon).data()); }

void CIEC104link::Send_Utest_frame() {
    m_st->test_pending = true;
    SendFixed(iecnet::u_frame(iecnet::UFunction::kTestFrAct).data());
}

void CIEC104link::Send_S_frame() {
    iecnet::LinkState& st = *m_st;
    st.ack_owed = false;
    st.ack_age = 0;
    st.rx_icount = 0;
    SendFixed(iecnet::s_frame(st.vr).data());
}

// --- receive path -----------------------------------------------------------

void CIEC104link::OnReceive(int) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    RxOneBigFrame(m_st->last_read, iecnet::kBufferSize);
    DecodeReceived();
}

int CIEC104link::RxOneBigFrame(unsigned char* dest, int size) {
    iecnet::LinkState& st = *m_st;
    const int n = ReadFromConnection(iecnet::kConnectionId, dest, size);
    if (n <= 0)
        return 0;
    if (dest != st.last_read)
        std::memcpy(st.last_read, dest, static_cast<size_t>(n));
    st.last_read_len = n;
    OnRxRemark();
    // The receive thread reads only while a whole read fits (see DecodeReceived).
    const int room = iecnet::kBufferSize - st.assembly_fill;
    const int take = std::min(n, room);
    std::memcpy(st.assembly + st.assembly_fill, st.last_read, static_cast<size_t>(take));
    st.assembly_fill += take;
    return n;
}

void CIEC104link::DecodeReceived() {
    iecnet::LinkState& st = *m_st;
    if (st.assembly_fill > 0)
        DecodeOneBigFrame(st.assembly, &st.assembly_fill);
    // Counted across reads: unacknowledged I-frames owe an S-frame within t2,
    // timed from the first of them.
    if (st.rx_icount > 0 && !st.ack_owed) {
        st.ack_owed = true;
        st.ack_age = 0;
    }
    // While I-frames wait here for room in the receive queue, the receive
    // thread must not read more than the assembly buffer holds: TCP keeps it.
    const bool pause = iecnet::kBufferSize - st.assembly_fill < iecnet::kReadSizeMax;
    if (pause != st.reading_paused) {
        st.reading_paused = pause;
        SetReadingPaused(iecnet::kConnectionId, pause);
    }
}

void CIEC104link::DecodeOneBigFrame(unsigned char* buffer, int* fill) {
    iecnet::LinkState& st = *m_st;
    const bool was_connected = st.connected;
    int pos = 0;
    while (pos < *fill) {
        if (was_connected && !st.connected) {
            pos = *fill;  // the link closed under this read: the rest belongs to no connection
            break;
        }
        const std::span<const std::uint8_t> rest(buffer + pos, static_cast<size_t>(*fill - pos));
        const int len = iecnet::complete_apdu_length(rest);
        if (len == 0)
            break;  // incomplete: the next read completes it
        // A full receive queue never costs an acknowledged ASDU: the I-frame and
        // everything behind it wait until the application has fetched.
        const bool carries_asdu = len > iecnet::kApciLength && rest[0] == iecnet::kStartOctet &&
                                  iecnet::classify(rest[2]) == iecnet::Format::I;
        if (carries_asdu && !st.seq_error && st.recv_count >= st.k)
            break;
        IND_decodeApplayer(buffer + pos, len);
        pos += len;
    }
    if (pos > 0) {
        std::memmove(buffer, buffer + pos, static_cast<size_t>(*fill - pos));
        *fill -= pos;
    }
}

void CIEC104link::IND_decodeApplayer(unsigned char* apdu, int length) {
    iecnet::LinkState& st = *m_st;
    st.idle = 0;
    if (length < iecnet::kApciLength || apdu[0] != iecnet::kStartOctet)
        return;
    switch (iecnet::classify(apdu[2])) {
    case iecnet::Format::I: {
        if (st.seq_error) {
            st.rx_icount = 0;
            return;
        }
        bool sequence_error = false;
        Recv_I_frame(apdu, &sequence_error);
        if (sequence_error) {
            Send_S_frame();
            return;  // not an accepted I-frame: it does not count towards w
        }
        if (++st.rx_icount % st.w == 0)
            Send_S_frame();
        break;
    }
    case iecnet::Format::S:
        Recv_S_format(apdu);
        break;
    case iecnet::Format::U: {
        // Every function bit set is acted on, in this order.
        const std::uint8_t f = apdu[2];
        if (f & iecnet::kUTestCon)
            Recv_Utestcon_frame();
        if (f & iecnet::kUTestAct)
            Recv_Utest_frame();
        if (f & iecnet::kUStartAct)
            Recv_Ustart_frame();
        if (f & iecnet::kUStopAct)
            Recv_Ustop_frame();
        break;
    }
    }
}

void CIEC104link::Recv_Utestcon_frame() {
    m_st->test_pending = false;
    m_st->test_age = 0;
}

void CIEC104link::Recv_Utest_frame() { Send_Utestcon_frame(); }

void CIEC104link::Recv_Ustart_frame() {
    m_st->started = true;
    Note("收到Ustart进行...");
    Send_U_Startcon();
}

// Answered at once, also while sent I-frames still wait for acknowledgement.
void CIEC104link::Recv_Ustop_frame() {
    m_st->started = false;
    Send_Ustopcon_frame();
}

void CIEC104link::Recv_I_frame(unsigned char* apdu, bool* sequence_error) {
    iecnet::LinkState& st = *m_st;
    const SeqNo ns = SeqNo::from_wire(apdu[2], apdu[3]);
    const SeqNo nr = SeqNo::from_wire(apdu[4], apdu[5]);
    if (!(ns == st.vr)) {
        st.seq_error = true;
        *sequence_error = true;
        Note("子站发出I frame 序号不连续!");
        return;
    }
    Acknowledge(nr.value());
    st.vr = st.vr.next();
    const int asdu_len = apdu[1] - (iecnet::kApciLength - 2);
    // An empty I-frame is acknowledged but gives the application nothing.
    if (asdu_len <= 0)
        return;
    if (st.recv_count < st.k && st.recv_count < iecnet::kTableSize) {
        iecnet::RecvEntry& e = st.recv[st.recv_count++];
        std::memcpy(e.asdu, apdu + iecnet::kApciLength, static_cast<size_t>(asdu_len));
        e.length = asdu_len;
    }
}

void CIEC104link::Recv_S_format(unsigned char* apdu) { Acknowledge(SeqNo::from_wire(apdu[4], apdu[5]).value()); }

void CIEC104link::Acknowledge(unsigned nr_value) {
    iecnet::LinkState& st = *m_st;
    const SeqNo nr(nr_value);
    const unsigned k = static_cast<unsigned>(st.k.load());
    int last = -1;
    for (int i = 0; i < st.send_count; ++i)
        if (st.send[i].sent && iecnet::acknowledges(nr, st.send[i].ack, k))
            last = i;
    if (last < 0)
        return;
    const int removed = last + 1;
    std::move(st.send + removed, st.send + st.send_count, st.send);
    st.send_count -= removed;
}

// --- connection events ------------------------------------------------------

void CIEC104link::Accept_process() {
    {
        // The link is ready before the connection's receive thread can deliver
        // anything.
        std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
        iecnet::LinkState& st = *m_st;
        // A close from this side since the accept has released the connection
        // already: the link stays idle for the next one.
        if (!HoldsConnection())
            return;
        if (!st.connected) {
            Note("建立连接成功!  ");
            st.assembly_fill = 0;
            st.reading_paused = false;
            st.connected = true;
            st.rx_icount = 0;
            st.seq_error = false;
            st.idle = 0;
            st.ack_owed = false;
            st.ack_age = 0;
            st.test_pending = false;
            st.test_age = 0;
            // Entries of an earlier connection go out again after STARTDT act.
            for (int i = 0; i < st.send_count; ++i) {
                st.send[i].sent = false;
                st.send[i].age = 0;
                st.send[i].ack = SeqNo();
            }
        }
        CDBserver::Accept_process();
    }
}

void CIEC104link::OnClose(int) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    iecnet::LinkState& st = *m_st;
    for (int i = 0; i < st.send_count; ++i)
        st.send[i].sent = false;
    CloseLink();
    Note("子站主动关闭连接!");
}

bool CIEC104link::InitLink() {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    iecnet::LinkState& st = *m_st;
    // Nothing of an earlier start leaves before this start's end of initialisation.
    st.send_count = 0;
    st.recv_count = 0;
    // A live connection keeps its numbering and data-transfer state, which
    // its controlling station shares.
    if (!HoldsConnection()) {
        st.vr = SeqNo();
        st.vs = SeqNo();
        st.started = false;
        st.connected = false;
    }
    On_init_Link_process();
    return true;
}

bool CIEC104link::CloseLink() {
    // First, without the link lock: a send blocked on this connection (held
    // by another thread with the lock) fails at once.
    ShutdownConnections();
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    iecnet::LinkState& st = *m_st;
    st.vr = SeqNo();
    st.vs = SeqNo();
    st.started = false;
    st.connected = false;
    for (int n = CloseConnections(); n > 0; --n)
        iecplat::trace("\n CloseLink_termprocess");
    Close();
    return true;
}

// --- application interface --------------------------------------------------

bool CIEC104link::ApplayerToLink(unsigned char* asdu, int length) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    iecnet::LinkState& st = *m_st;
    if (asdu == nullptr || length <= 0 || length > iecnet::kLinkAsduSize)
        return false;
    if (st.send_count >= st.k || st.send_count >= iecnet::kTableSize)
        return false;
    iecnet::SendEntry& e = st.send[st.send_count++];
    e.age = 0;
    e.sent = false;
    e.ack = SeqNo();
    std::memcpy(e.asdu, asdu, static_cast<size_t>(length));
    e.length = length;
    return true;
}

bool CIEC104link::InAvailable() {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return m_st->send_count >= m_st->k;
}

int CIEC104link::LinkToApplayer(unsigned char* dest, int size) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    iecnet::LinkState& st = *m_st;
    if (st.recv_count == 0 || dest == nullptr || size < st.recv[0].length)
        return 0;
    const int len = st.recv[0].length;
    std::memcpy(dest, st.recv[0].asdu, static_cast<size_t>(len));
    std::move(st.recv + 1, st.recv + st.recv_count, st.recv);
    --st.recv_count;
    return len;
}

bool CIEC104link::ApplayerControltoLink(unsigned char code) {
    if (code == 1) {
        CloseLink();
        std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
        Note("子站主动发出关闭连接!");
    }
    return true;
}

int CIEC104link::GetSizeofInput_buffer(int* size, int* count) {
    if (size)
        *size = iecnet::kLinkAsduSize;
    if (count)
        *count = m_st->k;
    return 0;
}

int CIEC104link::GetSizeofOutput_buffer(int* size, int* count) { return GetSizeofInput_buffer(size, count); }

namespace {
int copy_out(char* dest, int size, const void* src, int n) {
    if (dest == nullptr || size <= 0 || n <= 0)
        return 0;
    n = std::min(n, size);
    std::memcpy(dest, src, static_cast<size_t>(n));
    return n;
}
}  // namespace

int CIEC104link::GetLinkerTxRemark(char* dest, int size) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return copy_out(dest, size, m_st->tx, m_st->tx_len);
}

int CIEC104link::GetLinkerRxRemark(char* dest, int size) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    return copy_out(dest, size, m_st->last_read, m_st->last_read_len);
}

int CIEC104link::GetLinkerNoteRemark(char* dest, int size) {
    std::lock_guard<std::recursive_mutex> lock(m_LinkLock);
    if (dest == nullptr || size <= 0)
        return 0;
    const int len = std::min(static_cast<int>(std::strlen(m_st->note)), size - 1);
    std::memcpy(dest, m_st->note, static_cast<size_t>(len));
    dest[len] = '\0';
    return len;
}

void CIEC104link::DecodeFrame(unsigned char*, int) {}

int CIEC104link::EncodeFrame(unsigned char*) { return 1; }

void CIEC104link::Note(const char* text) {
    std::snprintf(m_st->note, sizeof m_st->note, "%s", text);
    OnNoteRemark();
}

}  // namespace outsta_net
