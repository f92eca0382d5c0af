#include "serial/SlaveLink.h"

#include <cstring>

namespace iecserial {

namespace {

constexpr std::uint8_t kControlBit7 = 0x80;

// Octets a checked frame occupies at the front of buf, also when its checks
// failed; 0 when its end cannot be told (the rest of the read is dropped).
int frame_extent(const std::uint8_t* buf, int len, int n, const ft12::Frame& f) {
    if (f.check == ft12::Check::Good)
        return f.length;
    if (buf[0] == ft12::kFixedStart)
        return n + 4 <= len ? n + 4 : 0;
    const int L = buf[1];
    return L <= ft12::kMaxL && L + 6 <= len ? L + 6 : 0;
}

}  // namespace

void SlaveLink::reset() {
    state_ = State::SlaveUnreset;
    rx_bit7_ = rx_prm_ = fcb_ = repeatable_ = new_frame_ = fcv_ = rx_fcb_ = dfc_ = tx_dfc_ = error_ = 0;
    rx_fc_ = kBadFrame;
    tx_fc_ = 0;
    rx_len_ = consumed_ = rx_frame_len_ = 0;
    tx_len_ = kept_len_ = 0;
}

void SlaveLink::store_answer(const std::uint8_t* asdu, int len, std::uint8_t acd) {
    // An answer no frame can carry would be built beyond the frame buffer:
    // it goes out as "no data" instead.
    if (len < 0 || len > ft12::max_asdu_length(GetSizeoflinkaddr()) || (len > 0 && asdu == nullptr))
        len = 0;
    if (len > 0)
        std::memcpy(tx_asdu_, asdu, static_cast<size_t>(len));
    tx_asdu_len_ = len;
    shared_.acd.store(acd);
    shared_.data_ready.store(1);
}

int SlaveLink::copy_request(std::uint8_t* buf, int max) const {
    if (buf == nullptr || max <= 0)
        return 0;
    const int n = rx_asdu_len_ < max ? rx_asdu_len_ : max;
    if (n > 0)
        std::memcpy(buf, rx_asdu_, static_cast<size_t>(n));
    return n;
}

// --- receiving -------------------------------------------------------------

bool SlaveLink::carried_frame_complete(int len) {
    // Resynchronise a copy: the carried octets are only judged complete when
    // the first frame start in them has all its octets.
    std::uint8_t copy[ft12::kBufferSize];
    std::memcpy(copy, rx_buf_, static_cast<size_t>(len));
    DetectHead(copy, len);
    if (len == 0)
        return false;
    if (copy[0] == ft12::kFixedStart)
        return true;  // a fixed start is only found with its end octet
    const int L = copy[1];
    return L > ft12::kMaxL || L + 6 <= len;
}

SlaveLink::Rx SlaveLink::receive() {
    // Keep what followed the previous frame of the same read.
    int len = rx_len_ - consumed_;
    if (len > 0 && consumed_ > 0)
        std::memmove(rx_buf_, rx_buf_ + consumed_, static_cast<size_t>(len));
    if (len < 0)
        len = 0;
    rx_len_ = len;
    consumed_ = 0;
    if (len == 0 || !carried_frame_complete(len)) {
        const int got = io_.read(rx_buf_ + len, ft12::kBufferSize - len);
        if (got <= 0) {
            // Silence after a cut frame: the partial frame is dropped as the
            // read it came in would have been.
            rx_len_ = 0;
            return Rx::Nothing;
        }
        len += got;
        rx_len_ = len;
    }
    if (!io_.running()) {
        rx_len_ = 0;
        return Rx::Nothing;
    }
    return DecodeFrame(rx_buf_, len);
}

SlaveLink::Rx SlaveLink::DecodeFrame(unsigned char* buf, int len) {
    const int n = GetSizeoflinkaddr();
    DetectHead(buf, len);
    rx_len_ = len;
    consumed_ = len;  // unless the frame's end is known below
    if (len == 0)
        return Rx::Nothing;
    const ft12::Frame f = ft12::check_frame(buf, len, n);
    if (f.check == ft12::Check::NoFrame)
        return Rx::Nothing;
    if (const int extent = frame_extent(buf, len, n, f); extent > 0)
        consumed_ = extent;
    error_ = 0;
    if (f.check == ft12::Check::Bad) {
        error_ = 1;
        rx_fc_ = kBadFrame;
        io_.received(buf, consumed_, rx_fc_);
        return Rx::Bad;
    }
    const std::uint8_t fc = f.control & ft12::kFunctionMask;
    const bool own = f.address == shared_.address.load();
    const bool broadcast = !own && f.address == ft12::broadcast_address(n);
    // A frame of a secondary (PRM = 0), such as the station's own echo on a
    // two-wire line, is not a request.
    const bool from_primary = (f.control & ft12::kPrm) != 0;
    // User data comes only in a variable frame; a fixed frame has no room for it.
    const bool misframed = !f.variable && (fc == kSendConfirm || fc == kSendNoReply);
    if (!(own || broadcast) || !from_primary || misframed)
        return Rx::Nothing;
    if (broadcast && fc != kSendNoReply) {
        // Every station of a multidrop line would answer at once: only user
        // data without reply is taken from the broadcast address. The host
        // still sees the frame; nothing else changes, not even the FCB.
        io_.received(buf, f.length, fc);
        return Rx::Nothing;
    }

    // The stored FCB changes only once the state has taken the frame.
    fcv_ = (f.control & ft12::kFcvDfc) ? 1 : 0;
    rx_fcb_ = (f.control & ft12::kFcbAcd) ? 1 : 0;
    new_frame_ = fcv_ && repeatable_ && rx_fcb_ == fcb_ ? 0 : 1;
    rx_bit7_ = (f.control & kControlBit7) ? 1 : 0;
    rx_prm_ = 1;
    rx_fc_ = fc;
    rx_frame_len_ = f.length;
    io_.received(buf, f.length, rx_fc_);
    return Rx::Good;
}

// What came with the bad frame, and what the port holds as the pause begins,
// is the rest of the noise or a request the primary will have given up on by
// the pause's end: served one by one, each piece of noise would cost another
// pause and each stale request an answer the primary no longer expects. What
// arrives during the pause is read after it: a primary whose reply time-out is
// shorter than the pause repeats its request then, and is answered.
void SlaveLink::discard_input() {
    rx_len_ = consumed_ = 0;
    io_.discard_input();
}

int SlaveLink::IND_decodeApplayer(unsigned char* frame, int len) {
    const int n = GetSizeoflinkaddr();
    if (len < 2)
        return 0;
    const int k = frame[1] - 1 - n;
    // Only a checked frame comes here; the bound keeps the copy inside it.
    if (k <= 0 || 5 + n + k > len)
        return 0;
    std::memcpy(rx_asdu_, frame + 5 + n, static_cast<size_t>(k));
    return k;
}

// --- codec -----------------------------------------------------------------

unsigned char SlaveLink::verify(unsigned char* data, int len) {
    return ft12::checksum(data, len);
}

void SlaveLink::DetectHead(unsigned char* buf, int& len) {
    ft12::detect_head(buf, len, GetSizeoflinkaddr());
}

unsigned short SlaveLink::GetlinkAddr(unsigned char* p) {
    return ft12::get_address(p, GetSizeoflinkaddr());
}

int SlaveLink::SetlinkAddr(unsigned char* p, unsigned short addr) {
    return ft12::set_address(p, addr, GetSizeoflinkaddr());
}

// --- answering -------------------------------------------------------------

std::uint8_t SlaveLink::frame_dfc() {
    // Read once per frame: the application may change the hold or end its
    // start meanwhile. While either refuses user data to confirm, every
    // answer says so, and a primary that honours DFC does not send it.
    tx_dfc_ = dfc_ || hold_full() || starting() ? 1 : 0;
    return tx_dfc_;
}

std::uint8_t SlaveLink::control(std::uint8_t acd, std::uint8_t dfc) const {
    return static_cast<std::uint8_t>((acd ? ft12::kFcbAcd : 0) | (dfc ? ft12::kFcvDfc : 0) |
                                     (tx_fc_ & ft12::kFunctionMask));
}

int SlaveLink::make_shortframe(unsigned char* out, unsigned char force) {
    const std::uint8_t acd = shared_.acd.load();
    const std::uint8_t dfc = frame_dfc();
    if (acd || dfc || force) {
        const int len = ft12::build_fixed(out, ft12::kBufferSize, control(acd, dfc), shared_.address.load(),
                                          GetSizeoflinkaddr());
        if (len > 0)
            io_.built(tx_fc_, acd, dfc);
        return len;
    }
    out[0] = ft12::kSingleChar;
    return 1;
}

int SlaveLink::make_longframe(unsigned char* out) {
    const std::uint8_t acd = shared_.acd.load();
    const std::uint8_t dfc = frame_dfc();
    const int len = ft12::build_variable(out, ft12::kBufferSize, control(acd, dfc), shared_.address.load(),
                                         GetSizeoflinkaddr(), tx_asdu_, tx_asdu_len_);
    if (len > 0)
        io_.built(tx_fc_, acd, dfc);
    return len;
}

int SlaveLink::EncodeFrame(unsigned char* out) {
    switch (tx_fc_) {
        case kAck:
        case kNackNoData:
            return make_shortframe(out, 0);
        case kUserData:
            return make_longframe(out);
        default:
            return make_shortframe(out, 1);
    }
}

int SlaveLink::REQ_encodeApplayer(unsigned char*, int len) {
    // The variable frame takes its ASDU from the transmit ASDU.
    tx_fc_ = len != 0 ? kUserData : kNackNoData;
    tx_len_ = EncodeFrame(tx_buf_);
    shared_.data_ready.store(0);
    return tx_len_;
}

void SlaveLink::answer(std::uint8_t fc, std::uint8_t dfc) {
    tx_fc_ = fc;
    dfc_ = dfc;
    tx_len_ = EncodeFrame(tx_buf_);
    dfc_ = 0;
    send_answer();
}

// The application's answer when one is ready, else "no data": a poll never
// gets a previous answer again as new data.
void SlaveLink::answer_with_data(std::uint8_t dfc) {
    const bool ready = shared_.data_ready.load() != 0;
    dfc_ = dfc;
    REQ_encodeApplayer(tx_asdu_, ready ? tx_asdu_len_ : 0);
    dfc_ = 0;
    send_answer();
}

bool SlaveLink::counted(std::uint8_t fc) {
    return fc == kSendConfirm || fc == kRequestClass1 || fc == kRequestClass2;
}

void SlaveLink::send_answer() {
    if (tx_len_ >= 1)
        io_.send(tx_buf_, tx_len_);
    // A status request or reset sent with FCV = 1 is still no counted frame:
    // kept, its answer would go to the next poll with that FCB.
    if (!fcv_ || !counted(rx_fc_))
        return;
    // DFC without an ACK or data is a refusal: the request was not taken.
    if (tx_dfc_ && tx_fc_ != kAck && tx_fc_ != kUserData) {
        repeatable_ = 0;
        return;
    }
    fcb_ = rx_fcb_;
    repeatable_ = 1;
    std::memcpy(kept_, tx_buf_, static_cast<size_t>(tx_len_));
    kept_len_ = tx_len_;
}

void SlaveLink::answer_busy() {
    switch (rx_fc_) {
        case kResetLink:
        case kSendConfirm:
            answer(kNackBusy, 1);
            break;
        case kSendNoReply:
            break;  // user data without reply is dropped while busy
        case kRequestStatus:
            answer(kStatusOfLink, 1);
            break;
        case kRequestClass1:
        case kRequestClass2:
            if (shared_.data_ready.load())
                answer_with_data(1);
            else
                answer(kNackNoData, 1);
            break;
        default:
            answer(kNotImplemented, 1);
            break;
    }
}

bool SlaveLink::repetition() const {
    return !new_frame_ && counted(rx_fc_);
}

void SlaveLink::repeat_answer() {
    if (kept_len_ >= 1)
        io_.send(kept_, kept_len_);
}

// --- states ----------------------------------------------------------------

void SlaveLink::State_process() {
    while (io_.running()) step();
}

void SlaveLink::step() {
    switch (state_) {
        case State::SlaveUnreset:
            STA_SLAVE_UNRESET_moveto();
            break;
        case State::ResetExec:
            STA_RESET_EXEC_moveto();
            break;
        case State::LinkLayerAvail:
            STA_LINKLAYER_AVAIL_moveto();
            break;
        case State::LinkCalmingSupervisory:
            STA_LINK_CALMING_SUPERVISORY_moveto();
            break;
        case State::EvalSendNoReply:
            STA_EVAL_SENDNOREPLY_moveto();
            break;
        case State::EvalSendConfirm:
            STA_EVAL_SENDCONFIRM_moveto();
            break;
        case State::EvalReqResponse:
            STA_EVAL_REQRESPONSE_moveto();
            break;
        case State::WaitResponse:
            STA_WAIT_RESPONSE_moveto();
            break;
        case State::SlaveBusy:
            STA_SLAVE_BUSY_moveto();
            break;
        case State::BusyCalmingSupervisory:
            STA_BUSY_CALMING_SUPERVISORY_moveto();
            break;
    }
}

void SlaveLink::STA_SLAVE_UNRESET_moveto() {
    if (receive() != Rx::Good)
        return;  // bad frames are ignored until the first reset
    if (rx_fc_ == kResetLink) {
        // The first reset is acknowledged with ACD = 1, so always as a fixed frame.
        shared_.data_ready.store(0);
        shared_.acd.store(1);
        answer(kAck);
        shared_.acd.store(0);
        state_ = State::ResetExec;
    } else if (rx_fc_ == kRequestStatus) {
        answer(kStatusOfLink);
    }
}

void SlaveLink::STA_RESET_EXEC_moveto() {
    fcb_ = 0;
    repeatable_ = 0;
    new_frame_ = 0;
    state_ = State::LinkLayerAvail;
}

void SlaveLink::STA_LINKLAYER_AVAIL_moveto() {
    serve_available(receive());
}

void SlaveLink::STA_LINK_CALMING_SUPERVISORY_moveto() {
    discard_input();
    if (!io_.pause(calming_ms_))
        return;
    state_ = State::LinkLayerAvail;
}

void SlaveLink::serve_available(Rx rx) {
    if (rx == Rx::Nothing)
        return;
    if (rx == Rx::Bad) {
        state_ = State::LinkCalmingSupervisory;
        return;
    }
    switch (rx_fc_) {
        case kResetLink:
            if (busy()) {
                answer_busy();
                state_ = State::SlaveBusy;
                return;
            }
            // An answer built before the reset holds what the application
            // took from its queues: it stays ready for the next request for
            // data. What is only pending the application drops (code 200).
            io_.start_application(200);
            answer(kAck);
            state_ = State::ResetExec;
            break;
        case kSendConfirm:
            state_ = State::EvalSendConfirm;
            break;
        case kSendNoReply:
            state_ = State::EvalSendNoReply;
            break;
        case kRequestStatus:
            answer(kStatusOfLink);
            break;
        case kRequestClass1:
        case kRequestClass2:
            state_ = State::EvalReqResponse;
            break;
        default:
            answer(kNotImplemented);
            break;
    }
}

void SlaveLink::STA_EVAL_SENDNOREPLY_moveto() {
    if (busy()) {
        state_ = State::SlaveBusy;  // dropped, as in the busy state
        return;
    }
    rx_asdu_len_ = IND_decodeApplayer(rx_buf_, rx_frame_len_);
    // An empty ASDU is nothing to decode: the application would take its
    // previous request again.
    if (rx_asdu_len_ == 0) {
        state_ = State::LinkLayerAvail;
        return;
    }
    io_.start_application(5);
    if (!io_.pause(handover_ms_))
        return;
    state_ = busy() ? State::SlaveBusy : State::LinkLayerAvail;
}

void SlaveLink::STA_EVAL_SENDCONFIRM_moveto() {
    if (!new_frame_) {
        // Repeated SEND/CONFIRM: acknowledged again, the ASDU is not passed twice.
        repeat_answer();
        state_ = State::LinkLayerAvail;
        return;
    }
    if (busy()) {
        answer_busy();
        state_ = State::SlaveBusy;
        return;
    }
    // The application is idle, so its hold stays as it is: a request it
    // could not keep is refused as busy rather than acknowledged and lost.
    // So is one that arrives while the station starts: the primary sends it
    // again, as new, and it is decoded once the start has ended.
    if (hold_full() || starting()) {
        answer(kNackBusy, 1);
        state_ = State::LinkLayerAvail;
        return;
    }
    rx_asdu_len_ = IND_decodeApplayer(rx_buf_, rx_frame_len_);
    if (rx_asdu_len_ == 0) {
        answer(kAck);
        state_ = State::LinkLayerAvail;
        return;
    }
    io_.start_application(6);
    if (!io_.pause(handover_ms_))
        return;
    if (busy()) {
        answer(kAck, 1);
        state_ = State::SlaveBusy;
    } else {
        answer(kAck);
        state_ = State::LinkLayerAvail;
    }
}

void SlaveLink::STA_EVAL_REQRESPONSE_moveto() {
    if (!new_frame_) {
        // Repeated poll: its answer again, octet for octet.
        repeat_answer();
        state_ = State::LinkLayerAvail;
        return;
    }
    if (busy()) {
        answer_busy();
        state_ = State::SlaveBusy;
        return;
    }
    if (shared_.data_ready.load()) {
        answer_with_data();
        state_ = State::LinkLayerAvail;
        return;
    }
    io_.start_application(rx_fc_ == kRequestClass1 ? 101 : 102);
    if (!io_.pause(handover_ms_))
        return;
    state_ = State::WaitResponse;
}

void SlaveLink::STA_WAIT_RESPONSE_moveto() {
    const bool ready = shared_.data_ready.load() != 0;
    if (busy()) {
        // Without data a refusal: the answer the application builds goes
        // out at the next request for data, whatever its FCB.
        if (ready)
            answer_with_data();
        else
            answer(kNackNoData, 1);
        state_ = State::SlaveBusy;
    } else {
        answer_with_data();
        state_ = State::LinkLayerAvail;
    }
}

void SlaveLink::STA_SLAVE_BUSY_moveto() {
    if (!busy()) {
        state_ = State::LinkLayerAvail;
        return;
    }
    const Rx rx = receive();
    if (rx == Rx::Nothing)
        return;
    // The application may have finished during the read: the first request
    // after that is served as in the available state.
    if (!busy()) {
        state_ = State::LinkLayerAvail;
        serve_available(rx);
        return;
    }
    if (rx == Rx::Bad) {
        state_ = State::BusyCalmingSupervisory;
        return;
    }
    // An answer lost on the line: its repetition gets it again, not a refusal
    // that would have the primary send the request anew.
    if (repetition())
        repeat_answer();
    else
        answer_busy();
}

void SlaveLink::STA_BUSY_CALMING_SUPERVISORY_moveto() {
    discard_input();
    if (!io_.pause(calming_ms_))
        return;
    state_ = State::SlaveBusy;
}

}  // namespace iecserial
