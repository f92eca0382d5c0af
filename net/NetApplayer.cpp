// The application layer's entry from the APCI link: every 300 ms, on the
// link timer thread with the link lock held, the step that refreshes the
// service slots from the scans, queues answers while the send table has room
// and data transfer is started, and decodes the ASDUs that arrived. It uses
// only the link's DataTransferStarted, InAvailable, ApplayerToLink,
// PeekLinkToApplayer and LinkToApplayer, so the network-like stand-in of the
// tests runs this same code.

#include <cstdio>

#include "CDataASDU.h"
#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {
constexpr unsigned char kNoSlot = 0xFF;
constexpr unsigned char kSlotCommand = 2;
constexpr unsigned char kSlotCyclic = 19;
constexpr unsigned char kSlotBackground = 20;
}  // namespace

void CDataASDU::OnApplayer(int n) {
    // Before the first start and from a stop (or a restart's stop) to the
    // next start the application is closed: what the peer sent is dropped.
    // Start and stop change this mark under the link lock, which the caller
    // holds across the whole step.
    if (!datamutex_open()) {
        unsigned char dropped[kAsduBufSize];
        for (int i = 0; i < n; ++i) LinkToApplayer(dropped, kAsduBufSize);
        return;
    }
    // While a start is under way the requests stay in the link's queue and
    // nothing of the application is touched: the start is preparing it on
    // its own thread, the hook included. The requests are decoded once the
    // start has ended, not against a served-type list and settings still
    // being prepared.
    if (start_under_way())
        return;
    if (station_running()) {
        // The scans wait for the end of initialisation; until then only the
        // slots they own are cleared.
        if (end_of_init_.load() != 0) {
            scan_pending_data();
        } else {
            for (unsigned char slot : {3, 4, 15, 16}) serv_ResetPriorityBit(slot);
        }
    }
    if (DataTransferStarted()) {
        net_passed_over_ = 0;
        net_handover_failed_ = false;
        bool done = false;
        while (!done) TxResponse(&done);
    }
    ParseApp(n);
}

unsigned char CDataASDU::net_next_slot() const {
    auto waiting = [this](unsigned char slot) {
        return serv_slot_[slot - 1].pending != 0 && (net_passed_over_ & (1u << (slot - 1))) == 0;
    };
    for (unsigned char slot = 1; slot < kSlotCyclic; ++slot)
        if (waiting(slot))
            return slot;
    // Background before cyclic, as the serial path's class 2 choice has it:
    // cyclic data are pending again after every cyclic pass and would
    // otherwise keep background data from ever leaving.
    if (waiting(kSlotBackground))
        return kSlotBackground;
    if (waiting(kSlotCyclic))
        return kSlotCyclic;
    return kNoSlot;
}

void CDataASDU::TxResponse(bool* done) {
    const unsigned char top = net_next_slot();
    if (InAvailable() || net_handover_failed_) {
        *done = true;
        return;
    }
    if (answer_of_halted_command(top)) {
        // Not a word of a command the stop under way halts: the stop drops
        // the answer with the connection.
        net_passed_over_ |= 1u << (top - 1);
        *done = false;
        return;
    }
    if (serv_isConfirm(top)) {
        const PostedCommand command = top == kSlotCommand ? awaiting_confirmation_ : PostedCommand{};
        tx_len_ = TxConfirm(tx_buf_, top);
        DumptoLinker(tx_buf_, tx_len_, false);
        if (tx_len_ > 0 && !net_handover_failed_)
            command_confirmed(command);
        *done = false;
        return;
    }
    if (top == kNoSlot) {
        *done = true;
        return;
    }
    tx_len_ = Tx_class1data(tx_buf_, top);
    if (tx_len_ == 0) {
        // Nothing of this slot now: the step goes on with the next pending
        // slot, and asks this one again at the next step.
        net_passed_over_ |= 1u << (top - 1);
        *done = false;
        return;
    }
    DumptoLinker(tx_buf_, tx_len_, false);
    *done = false;
}

void CDataASDU::ParseApp(int n) {
    for (int i = 0; i < n; ++i) {
        // A request whose kind still has an answer to queue would overwrite
        // it: it stays in the link's receive queue, and everything behind it,
        // until a later step has queued that answer. The link acknowledges
        // an I-frame once its ASDU is taken, so a controlling station that
        // keeps its window waits meanwhile.
        unsigned char next[kAsduBufSize];
        const int waiting = PeekLinkToApplayer(next, kAsduBufSize);
        if (waiting > 0 && waiting <= link_asdu_capacity() && answer_still_waiting(next, waiting))
            break;
        // A fetch that yields nothing leaves nothing to decode: the buffer
        // still holds the previous request.
        const unsigned connection = net_connection_;
        const int len = LinkToApplayer(rx_buf_, kAsduBufSize);
        rx_len_ = len < 0 ? 0 : (len > kAsduBufSize ? kAsduBufSize : len);
        // Taking it acknowledges it, and a write that fails closes the link:
        // the request then belongs to a connection that has ended.
        if (net_connection_ != connection) {
            rx_len_ = 0;
            return;
        }
        if (rx_len_ == 0)
            continue;
        // The link carries an ASDU of up to 251 octets, but sends at most
        // link_asdu_capacity(): a confirmation mirrors its request, so the
        // request would be carried out and never answered, and a controlling
        // station that repeats it for want of an answer would have it carried
        // out twice. Dropped undecoded, as a request too short for its type.
        if (rx_len_ > link_asdu_capacity()) {
            drop_unanswerable(rx_buf_[0], rx_len_);
            rx_len_ = 0;
            continue;
        }
        dispatch_received();
    }
}

void CDataASDU::drop_unanswerable(unsigned char type, int length) {
    const int capacity = link_asdu_capacity();
    iecplat::trace("\nrequest dropped: %d octets, an answer carries at most %d", length, capacity);
    char why[64];
    std::snprintf(why, sizeof why, "请求长%d字节 超出%d字节", length, capacity);
    printDroppedRemark(type, why);
}

void CDataASDU::LinkClosed() {
    ++net_connection_;
    if (net_application_open())
        end_connection_duties();
}

void CDataASDU::end_connection_duties() {
    // A command whose confirmation never reached the link goes with it,
    // whether it still waits in slot 2 or a reset of process or the link
    // dropped it: the controlling station never learnt that it was accepted,
    // and may send it again. One confirmed has been promised and stays for
    // the command thread, whatever answer waits in slot 2 now.
    for (PostedCommand& command : unconfirmed_) {
        if (command.type != 0)
            withdraw_command(command);
        command = {};
    }
    awaiting_confirmation_ = {};
    // Answers to requests of the closed connection: command confirmations
    // and terminations, the station commands' confirmations, requests of
    // unknown types.
    for (unsigned char slot : {2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) clear_slot(slot);
    end_interrogation_pass();
    end_counter_interrogation_pass();
    // A selection authorises the next execute of its type: not one from
    // another connection.
    for (CommandSelection& selection : selection_) selection.end();
}

// Never called on this path: the APCI link has no send without reply.
void CDataASDU::RxNoreply() {}

void CDataASDU::DumptoLinker(unsigned char* asdu, int length, bool) {
    // Nothing to send: an answer that could not be built.
    if (length <= 0)
        return;
    // A refusal with room in the table (an ASDU the link does not carry) ends
    // the step, so a slot that keeps yielding it cannot hold the step.
    if (!ApplayerToLink(asdu, length))
        net_handover_failed_ = true;
}

}  // namespace IEC_ASDU_NAMESPACE
