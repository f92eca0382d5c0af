// The application layer's entry from the serial link: one request code per
// call on the link's application thread, the request fetched and decoded or
// the poll answered from the most urgent pending service slot. It relies on
// the link's request codes, LinkToApplayer, ApplayerToLink and busy flag
// only, so the stand-in link of the tests runs this same code.

#include <cstdio>
#include <cstring>

#include "CDataASDU.h"
#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

void CDataASDU::OnApplayer(int code) {
    // The link wakes this thread again only once the busy flag is clear, so
    // it is cleared last, whatever the code and however the request ends;
    // the state of the hold goes just before it, so the link never
    // acknowledges a request the hold has no room for.
    struct BusyClear {
        CDataASDU& station;
        ~BusyClear() {
            station.m_HoldFullflag = station.held_requests_.full() ? 1 : 0;
            station.m_Busyflag = 0;
        }
    } busy_clear{*this};

    if (start_under_way()) {
        serve_while_starting(code);
        return;
    }
    // A stop clears the end-of-initialisation flag before it ends the link's
    // threads: the scans wait for the next start.
    const bool initialised = end_of_init_.load() != 0;
    if (initialised && station_running())
        scan_pending_data();
    switch (code) {
        case kReqSendNoReply:
            RxNoreply();
            break;
        case kReqSendConfirm:
            ParseApp();
            break;
        case kReqClass1:
        case kReqClass2:
            TxResponse(code);
            // The poll took an answer: a request that waited for it is
            // decoded, and its own answer goes to a later poll.
            decode_held_requests();
            break;
        case kReqResetLink:
            // The controlling station starts over: the answers it was owed
            // go. An answer already handed to the link holds what it took
            // from the queues and goes out at the next poll. The held
            // requests were acknowledged: they are decoded now, in the order
            // they came, and answered in the new link session.
            ResetDataflag();
            decode_held_requests();
            break;
        default:
            break;
    }
}

// The start-up prepares the tables and runs the host's hook on its own
// thread while the link already serves the controlling station: nothing of
// them is touched until the start has ended, so every request decoded sees
// what the hook set. The link refuses user data to confirm meanwhile; user
// data without reply, which nothing acknowledges, is dropped with a remark,
// a poll gets "no data", and a reset of the link finds nothing of its link
// session decoded to drop.
void CDataASDU::serve_while_starting(int code) {
    switch (code) {
        case kReqSendNoReply:
        case kReqSendConfirm: {
            unsigned char request[kAsduBufSize];
            const int n = LinkToApplayer(request, kAsduBufSize, nullptr);
            if (n <= 0)
                break;
            iecplat::trace("\n[%d]request dropped: the station still starts", StationNo());
            printDroppedRemark(request[0], "初始化未结束");
            break;
        }
        case kReqClass1:
        case kReqClass2:
            DumptoLinker(tx_buf_, 0, false);
            break;
        default:
            break;
    }
}

// Decoded and acted on like a request to confirm; its confirmation waits in
// its slot for the next poll.
void CDataASDU::RxNoreply() {
    ParseApp();
}

// The link acknowledges every request at once. A request whose kind still
// has an answer waiting for its poll would overwrite it: it waits here, and
// every later request behind it, so the answers leave in the order asked.
void CDataASDU::ParseApp() {
    unsigned char request[kAsduBufSize];
    const int n = LinkToApplayer(request, kAsduBufSize, nullptr);
    const int length = n < 0 ? 0 : (n > kAsduBufSize ? kAsduBufSize : n);
    if (length == 0)
        return;
    // The link refuses user data to confirm while the hold is full: only
    // user data without reply, which nothing acknowledges, can be dropped.
    if (!held_requests_.push(request, length)) {
        iecplat::trace("\n[%d]request dropped: %d requests wait for their answers", StationNo(),
                       HeldRequests::kCapacity);
        char why[64];
        std::snprintf(why, sizeof why, "待应答请求已满%d条", HeldRequests::kCapacity);
        printDroppedRemark(request[0], why);
    }
    decode_held_requests();
}

void CDataASDU::decode_held_requests() {
    while (!held_requests_.empty()) {
        int length = 0;
        unsigned char* oldest = held_requests_.front(&length);
        if (answer_still_waiting(oldest, length))
            return;
        std::memcpy(rx_buf_, oldest, static_cast<std::size_t>(length));
        rx_len_ = length;
        held_requests_.pop();
        dispatch_received();
    }
}

bool CDataASDU::HeldRequests::push(const unsigned char* asdu, int length) {
    if (count_ == kCapacity || length <= 0 || length > kAsduBufSize)
        return false;
    Entry& e = entries_[(head_ + count_) % kCapacity];
    std::memcpy(e.asdu, asdu, static_cast<std::size_t>(length));
    e.length = length;
    ++count_;
    return true;
}

unsigned char* CDataASDU::HeldRequests::front(int* length) {
    Entry& e = entries_[head_];
    *length = e.length;
    return e.asdu;
}

void CDataASDU::HeldRequests::pop() {
    if (count_ == 0)
        return;
    head_ = (head_ + 1) % kCapacity;
    --count_;
}

void CDataASDU::TxResponse(int code) {
    const unsigned char top = serv_GetTopPriority();
    if (answer_of_halted_command(top)) {
        // Not a word of a command the stop under way halts: "no data" until
        // the stop has ended the link.
        tx_len_ = 0;
    } else if (serv_isConfirm(top)) {
        // A confirmation answers a poll of either class.
        tx_len_ = TxConfirm(tx_buf_, top);
    } else if (top == 0xFF) {
        tx_len_ = 0;  // the link answers "no data"
    } else if (code == kReqClass1) {
        tx_len_ = Tx_class1data(tx_buf_, top);
    } else if (code == kReqClass2) {
        const unsigned char class2 = serv_Does_Have_Class2();
        tx_len_ = class2 == 0 ? Tx_class1data(tx_buf_, top) : Tx_class2data(tx_buf_, class2);
    } else {
        return;
    }
    // Taken after the answer is built: what is still pending.
    DumptoLinker(tx_buf_, tx_len_, serv_GetACDflag() != 0);
}

int CDataASDU::Tx_class2data(unsigned char* out, unsigned char slot) {
    switch (slot) {
        case 19:
            return TxCycle(out);
        case 20:
            return TxBack(out);
        default:
            return 0;
    }
}

void CDataASDU::DumptoLinker(unsigned char* asdu, int length, bool acd) {
    ApplayerToLink(asdu, length, 1, acd ? 1 : 0);
}

}  // namespace IEC_ASDU_NAMESPACE
