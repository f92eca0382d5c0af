/*
 * Runs the link to one outstation as a loop on its own thread: a state machine picks the step,
 * this code builds the frame, has it exchanged, decodes the reply and lets the machine choose the
 * next state. A staged ASDU moves from the host's buffer to the send buffer and then into the
 * transmit frame; a received one goes into a guarded buffer before the owner is called. The
 * owner's scan thread does the port work, and two events keep both threads in step. InitLink must
 * come before any exchange, and CloseLink before a started link is deleted.
 */
#include "master/CLink_unbalance_master.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "master/CUnBalServer.h"
#include "master/PrimaryMachine.h"
#include "platform/ConfigReader.h"
#include "platform/Sys.h"
#include "serialcore/Ft12.h"
#include "serialcore/LinkRemarks.h"

inline namespace ctlsta_serial {

namespace {

void console(iecmaster::Note note) {
    if (note == iecmaster::Note::None)
        return;
    std::fputs(iecmaster::note_text(note), stdout);
    // The notes carry no line end, so without the flush a line-buffered console could hold them
    // back.
    std::fflush(stdout);
}

}  // namespace

CLink_unbalance_master::CLink_unbalance_master() : machine_(std::make_unique<iecmaster::PrimaryMachine>()) {}

// Defined here, where PrimaryMachine is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
CLink_unbalance_master::~CLink_unbalance_master() = default;

// Everything the link thread reads is set before the thread starts. running_ in particular must
// already be true, or State_process would leave its loop at once. The configuration is read after
// base_dir_ is known and overwrites the address values the owner copied in.
bool CLink_unbalance_master::InitLink() {
    send_len_ = 0;
    tx_request_ = 0;
    sent_event_.reset();
    reply_event_.reset();
    base_dir_ = iecplat::current_dir();
    readlinkconfig();
    running_ = true;
    machine_->retry_limit = retry_limit_;
    machine_->start();
    staged_flag_ = 0;
    thread_.start([this] { link_thread(this); });
    return true;
}

bool CLink_unbalance_master::CloseLink() {
    running_ = false;
    // A link thread waiting in an exchange wakes, sees the flag and leaves.
    sent_event_.set();
    // Both events are needed: the thread may be waiting in TxOneFrame for the first or in
    // RxOneFrame for the second.
    reply_event_.set();
    thread_.join();
    return true;
}

void CLink_unbalance_master::ApplayerToLink(unsigned char* asdu, int len, unsigned char flag) {
    len = std::clamp(len, 0, kBufferSize);
    if (len > 0)
        std::memcpy(staged_asdu_, asdu, static_cast<size_t>(len));
    staged_len_ = len;
    staged_no_reply_ = flag;
    // Set after the copy: it hands the buffer over to the link thread.
    staged_flag_.store(1, std::memory_order_release);
}

// The stored ASDU is not consumed, so a second call returns the same octets until the next one
// arrives. An ASDU longer than max is cut to max.
int CLink_unbalance_master::LinkToApplayer(unsigned char* buf, int max) {
    std::lock_guard<std::mutex> lock(rx_asdu_mutex_);
    const int n = std::min(rx_asdu_len_, max);
    if (n <= 0 || !buf)
        return 0;
    std::memcpy(buf, rx_asdu_, static_cast<size_t>(n));
    return n;
}

// The acquire load pairs with the release store in ApplayerToLink, so length, flag and octets are
// complete once the flag is seen. The flag stays set here; EncodeFrameServ clears it.
void CLink_unbalance_master::GetInputData() {
    if (staged_flag_.load(std::memory_order_acquire) == 0)
        return;
    std::memcpy(send_asdu_, staged_asdu_, static_cast<size_t>(staged_len_));
    send_len_ = staged_len_;
    send_no_reply_ = staged_no_reply_;
}

// The file holds two integers in order, size then address: 2 and 300 give a two-octet address of
// 300. A refused size keeps the owner's value, and the address is still read.
void CLink_unbalance_master::readlinkconfig() {
    const std::string folder = iecplat::station_folder(base_dir_, index_);
    std::FILE* f = iecplat::open_config(folder, "UnbalinkConfig.txt");
    if (!f)
        return;
    iecplat::ConfigReader in(f);
    int size = 0;
    int addr = 0;
    // Only 1 or 2 octets are a link address; anything else would build no frame.
    if (in.read_int(size) && ft12::valid_address_size(size))
        addr_size_ = static_cast<unsigned char>(size);
    if (in.read_int(addr))
        link_addr_ = static_cast<unsigned short>(addr);
    std::fclose(f);
}

// Down means received and up means sent, in this method and the three after it.
void CLink_unbalance_master::printLinkDnMsg(unsigned char* frame, int len) {
    recv_copy_len_ = ft12::copy_frame(recv_copy_, kBufferSize, frame, len);
}

void CLink_unbalance_master::printLinkUpMsg(unsigned char* frame, int len) {
    sent_copy_len_ = ft12::copy_frame(sent_copy_, kBufferSize, frame, len);
}

void CLink_unbalance_master::printLinkDnRemark(unsigned char fc) {
    std::snprintf(dn_remark_, sizeof dn_remark_, "%s", ft12::down_remark(fc));
    OnLinkDnRemark();
}

void CLink_unbalance_master::printLinkUpRemark(unsigned char fc, unsigned char acd, unsigned char dfc) {
    ft12::format_up_remark(up_remark_, sizeof up_remark_, fc, acd, dfc);
}

void CLink_unbalance_master::OnApplyer(int link_index) {
    if (owner_)
        owner_->OnApplayer(link_index);
}

void CLink_unbalance_master::OnLinkDnRemark() {}
void CLink_unbalance_master::OnLinkUpRemark() {}

// --- state machine -----------------------------------------------------------

void CLink_unbalance_master::link_thread(void* param) {
    auto* link = static_cast<CLink_unbalance_master*>(param);
    // Marks this thread as the station's own, so that a start from a callback is refused and a
    // stop from one does not wait for itself.
    if (link->owner_)
        link->owner_->enter_station_thread();
    link->State_process();
}

void CLink_unbalance_master::State_process() {
    using iecmaster::LinkState;
    while (running()) {
        switch (machine_->state()) {
            case LinkState::LinkReset:
                STAM_LINKRESET_moveto();
                break;
            case LinkState::WaitForReq:
                STAM_WAITFORREQ_moveto();
                break;
            case LinkState::ExReqLink:
                STAM_EXREQLINK_moveto();
                break;
            case LinkState::ExResetLink:
                STAM_EXRESETLINK_moveto();
                break;
            case LinkState::SlaveLinkAvail:
                STAM_SLAVELINKAVAIL_moveto();
                break;
            case LinkState::ExReqRes:
                STAM_EXREQRES_moveto();
                break;
            case LinkState::SendCon:
                STAM_SENDCON_moveto();
                break;
        }
    }
}

void CLink_unbalance_master::fetch_staged() {
    // An ASDU already taken but not yet built into a frame must not be fetched again, hence the
    // test for an empty send buffer.
    if (send_len_ == 0 && staged_flag_.load(std::memory_order_acquire))
        GetInputData();
}

void CLink_unbalance_master::STAM_LINKRESET_moveto() {
    machine_->link_reset();
}

void CLink_unbalance_master::STAM_WAITFORREQ_moveto() {
    fetch_staged();
    machine_->wait_for_req();
}

void CLink_unbalance_master::STAM_EXREQLINK_moveto() {
    machine_->prepare_status_request();
    tx_len_ = EncodeFrame(tx_frame_);
    machine_->frame_built();
    exchange();
}

void CLink_unbalance_master::STAM_EXRESETLINK_moveto() {
    machine_->prepare_reset();
    tx_len_ = EncodeFrame(tx_frame_);
    machine_->frame_built();
    exchange();
}

// Plans one step. Confirmed sends and polls are just built here; the state entered next transmits
// them through exchange, so a retry repeats tx_frame_ without building it again. A broadcast is
// completed here because it has no reply to evaluate.
void CLink_unbalance_master::STAM_SLAVELINKAVAIL_moveto() {
    fetch_staged();
    switch (machine_->plan(send_len_ > 0, send_no_reply_ == 1)) {
        case iecmaster::Plan::Broadcast:
            tx_len_ = EncodeFrameServ(tx_frame_, send_asdu_, send_len_);
            machine_->frame_built();
            send_len_ = 0;
            TxOneFrame(tx_frame_, tx_len_);
            // Nobody answers a broadcast: the read that followed is not evaluated.
            if (running())
                reply_event_.wait();
            break;
        case iecmaster::Plan::SendConfirm:
            tx_len_ = EncodeFrameServ(tx_frame_, send_asdu_, send_len_);
            machine_->frame_built();
            send_len_ = 0;
            break;
        case iecmaster::Plan::Poll:
            tx_len_ = EncodeFrame(tx_frame_);
            machine_->frame_built();
            break;
    }
}

void CLink_unbalance_master::STAM_EXREQRES_moveto() {
    exchange();
}

void CLink_unbalance_master::STAM_SENDCON_moveto() {
    exchange();
}

// One exchange of the transmit frame (resent unchanged on a retry) and the
// evaluation of its reply.
void CLink_unbalance_master::exchange() {
    TxOneFrame(tx_frame_, tx_len_);
    if (!running())
        return;
    const int n = RxOneFrame(rx_frame_, kBufferSize);
    // A stopping link leaves a reply that was still being read undecoded.
    if (!running())
        return;
    rx_count_ = n;
    if (n > 0)
        DecodeFrame(rx_frame_, n);
    // DecodeFrame has already told the machine what kind of reply came; this call turns that, or
    // the silence of n == 0, into a verdict.
    const iecmaster::Verdict v = machine_->on_reply(n == 0);
    if (v.status_known)
        running_status_ = v.running;
    console(v.note);
    if (v.deliver)
        DecodeFrameServ(rx_frame_, rx_count_);
}

int CLink_unbalance_master::TxOneFrame(unsigned char*, int len) {
    // The scan thread writes the transmit-frame buffer itself.
    if (len > 0 && owner_) {
        // The request is set before the scan thread is woken. The other way round it could wake,
        // find nothing to do and wait again, leaving this thread blocked.
        tx_request_ = 1;
        owner_->scan_event_.set();
        sent_event_.wait();
    }
    return len;
}

int CLink_unbalance_master::RxOneFrame(unsigned char* buf, int max) {
    reply_event_.wait();
    if (!running() || !owner_)
        return 0;
    // No lock is needed: the scan thread filled its buffer before signalling and reads again only
    // after another request.
    return owner_->GetInput(buf, max);
}

int CLink_unbalance_master::DecodeFrameServ(unsigned char* frame, int len) {
    if (len < 2)
        return 0;
    // The length octet counts control, address and ASDU; four start octets and the control octet
    // precede the address. With a one-octet address and a length of 12, the ASDU has 11 - 1 = 10
    // octets from offset 6, so at least 16 must have been received.
    const int n = frame[1] - 1 - addr_size_;
    const int offset = 5 + addr_size_;
    if (n <= 0 || offset + n > len)
        return 0;
    {
        // LinkToApplayer may copy it on any thread.
        std::lock_guard<std::mutex> lock(rx_asdu_mutex_);
        std::memcpy(rx_asdu_, frame + offset, static_cast<size_t>(n));
        rx_asdu_len_ = n;
    }
    // Called after the lock is released: the owner's handler calls LinkToApplayer, which takes the
    // same mutex and would otherwise deadlock.
    if (running())
        OnApplyer(index_);
    return n;
}

// --- codec -------------------------------------------------------------------

unsigned char CLink_unbalance_master::verify(unsigned char* data, int len) {
    return ft12::checksum(data, len);
}

void CLink_unbalance_master::DetectHead(unsigned char* buf, int& len) {
    ft12::detect_head(buf, len, addr_size_);
}

void CLink_unbalance_master::DecodeFrame(unsigned char* buf, int len) {
    // The single control character is tested before resynchronising: it is
    // shorter than any frame.
    if (len >= 1 && buf[0] == ft12::kSingleChar) {
        machine_->single_char_reply();
        return;
    }
    DetectHead(buf, len);
    // Resynchronising can shorten the data, and DecodeFrameServ later checks its bounds against
    // this count.
    rx_count_ = len;
    const ft12::Frame f = ft12::check_frame(buf, len, addr_size_);
    // An intact frame from another address is treated like a damaged one.
    const bool ours = f.address == link_addr_ || f.address == ft12::broadcast_address(addr_size_);
    if (f.check != ft12::Check::Good || !ours) {
        machine_->bad_reply();
        return;
    }
    if (!machine_->good_reply(f.control))
        return;
    printLinkDnMsg(buf, f.length);
    printLinkDnRemark(machine_->rx_function());
}

// The control octet comes from the machine, so its prepare or plan call must come first.
int CLink_unbalance_master::make_shortframe(unsigned char* out, unsigned char) {
    const int n = ft12::build_fixed(out, kBufferSize, machine_->control(), link_addr_, addr_size_);
    printLinkUpRemark(machine_->tx_function(), machine_->acd(), machine_->dfc());
    return n;
}

int CLink_unbalance_master::make_longframe(unsigned char* out, unsigned char* asdu, int len) {
    unsigned char addr[2] = {};
    SetlinkAddr(addr, machine_->broadcast() ? 0xFFFF : link_addr_);
    const int n =
        ft12::build_variable(out, kBufferSize, machine_->control(), GetlinkAddr(addr), addr_size_, asdu, len);
    printLinkUpRemark(machine_->tx_function(), machine_->acd(), machine_->dfc());
    return n;
}

int CLink_unbalance_master::EncodeFrame(unsigned char* out) {
    return make_shortframe(out, 1);
}

int CLink_unbalance_master::EncodeFrameServ(unsigned char* out, unsigned char* asdu, int len) {
    const int n = len > 0 ? make_longframe(out, asdu, len) : 0;
    // Reopens staging for the host once the frame holds the ASDU. If the flag stayed set,
    // fetch_staged would pick up the same ASDU again after send_len_ returns to 0.
    staged_flag_.store(0, std::memory_order_release);
    return n;
}

unsigned short CLink_unbalance_master::GetlinkAddr(unsigned char* p) {
    return ft12::get_address(p, addr_size_);
}

int CLink_unbalance_master::SetlinkAddr(unsigned char* p, unsigned short addr) {
    // 0xFFFF stands for broadcast whatever the address size and is replaced by the broadcast
    // address of the configured size.
    if (addr == 0xFFFF)
        addr = ft12::broadcast_address(addr_size_);
    return ft12::set_address(p, addr, addr_size_);
}

int CLink_unbalance_master::GetSizeoflinkaddr() {
    return addr_size_;
}

}  // namespace ctlsta_serial
