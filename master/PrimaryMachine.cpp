#include "master/PrimaryMachine.h"

namespace iecmaster {

const char* note_text(Note note) {
    switch (note) {
        case Note::ErrorStatus:
            return "error status!";
        case Note::SlaveReset:
            return "slave !";
        case Note::NoResponse:
            return "slave no response!";
        case Note::NoCorrectResponse:
            return "slave no correct response!";
        case Note::NoData:
            return "no data!";
        case Note::DataRefused:
            return "data refuse to receive!";
        case Note::None:
            break;
    }
    return "";
}

void PrimaryMachine::start() {
    state_ = LinkState::LinkReset;
    counter_ = 0;
    fcb_ = 0;
    fcv_ = 1;
    acd_ = dfc_ = rx_bit7_ = rx_prm_ = rx_function_ = tx_function_ = error_ = 0;
}

std::uint8_t PrimaryMachine::control() const {
    return static_cast<std::uint8_t>(0x40 | (fcb_ << 5) | (fcv_ << 4) | (tx_function_ & 0x0F));
}

void PrimaryMachine::link_reset() {
    state_ = LinkState::WaitForReq;
}

void PrimaryMachine::wait_for_req() {
    counter_ = 0;
    state_ = LinkState::ExReqLink;
}

void PrimaryMachine::prepare_status_request() {
    tx_function_ = kFcRequestStatus;
    fcb_ = 0;
    fcv_ = 0;
}

void PrimaryMachine::prepare_reset() {
    tx_function_ = kFcResetLink;
    fcb_ = 0;
    fcv_ = 0;
}

Plan PrimaryMachine::plan(bool asdu_waiting, bool no_reply) {
    if (asdu_waiting && no_reply) {
        // A broadcast is never confirmed, so it neither counts nor toggles FCB.
        tx_function_ = kFcSendNoReply;
        fcv_ = 0;
        return Plan::Broadcast;
    }
    counter_ = 0;
    fcb_ ^= 1;  // a new request: the secondary must not take it for a repetition
    if (asdu_waiting) {
        tx_function_ = kFcSendConfirm;
        state_ = LinkState::SendCon;
        return Plan::SendConfirm;
    }
    // Access demand in the last reply: the secondary holds class 1 data.
    tx_function_ = acd_ ? kFcClass1 : kFcClass2;
    state_ = LinkState::ExReqRes;
    return Plan::Poll;
}

void PrimaryMachine::single_char_reply() {
    acd_ = 0;
    dfc_ = 0;
    error_ = 0;
    // 0xE5 stands for NACK "no data" after a data request, for ACK otherwise.
    rx_function_ = (tx_function_ == kFcClass1 || tx_function_ == kFcClass2) ? kFcNackNoData : kFcAck;
}

bool PrimaryMachine::good_reply(std::uint8_t control) {
    // A frame from a primary station is no reply: on a line with local echo
    // it is our own request heard back. It counts like a bad frame.
    if (control & 0x40) {
        error_ = 1;
        return false;
    }
    error_ = 0;
    rx_bit7_ = (control >> 7) & 1;
    rx_prm_ = (control >> 6) & 1;
    acd_ = (control >> 5) & 1;
    dfc_ = (control >> 4) & 1;
    rx_function_ = control & 0x0F;
    return true;
}

void PrimaryMachine::bad_reply() {
    error_ = 1;
}

Verdict PrimaryMachine::fail(Note note) {
    // The link is never given up: back to state 2, which asks for the status again.
    state_ = LinkState::WaitForReq;
    Verdict v;
    v.note = note;
    v.status_known = true;
    v.running = false;
    return v;
}

Verdict PrimaryMachine::on_reply(bool silent) {
    switch (state_) {
        case LinkState::ExReqLink:
            return on_status_reply(silent);
        case LinkState::ExResetLink:
            return on_reset_reply(silent);
        case LinkState::ExReqRes:
            return on_request_reply(silent);
        case LinkState::SendCon:
            return on_send_confirm_reply(silent);
        default:
            return {};
    }
}

Verdict PrimaryMachine::on_status_reply(bool silent) {
    ++counter_;
    if (silent || counter_ > retry_limit)
        return fail(Note::ErrorStatus);
    if (error_)
        return {};
    // A busy secondary (DFC) or any other answer: ask again.
    if (rx_function_ == kFcStatus && dfc_ == 0) {
        counter_ = 0;
        state_ = LinkState::ExResetLink;
        Verdict v;
        v.status_known = true;
        v.running = true;
        return v;
    }
    return {};
}

Verdict PrimaryMachine::on_reset_reply(bool silent) {
    ++counter_;
    if (silent || counter_ > retry_limit)
        return fail(Note::ErrorStatus);
    if (error_)
        return {};
    if (rx_function_ == kFcAck) {
        counter_ = 0;
        state_ = LinkState::SlaveLinkAvail;
        Verdict v;
        v.note = Note::SlaveReset;
        return v;
    }
    return {};
}

Verdict PrimaryMachine::on_request_reply(bool silent) {
    ++counter_;
    if (silent || error_) {
        // A repetition: the same frame with the same FCB goes out again.
        if (counter_ > retry_limit)
            return fail(silent ? Note::NoResponse : Note::NoCorrectResponse);
        return {};
    }
    Verdict v;
    switch (rx_function_) {
        case kFcUserData:
            v.deliver = true;
            break;
        case kFcNackNoData:
            v.note = Note::NoData;
            break;
        case kFcNotFunctioning:
        case kFcNotImplemented:
            v.note = Note::ErrorStatus;
            break;
        default:
            // An answer the request does not expect: repeat it, but only as
            // often as a missing one, or an outstation that answers every
            // poll wrongly would count as running for ever.
            if (counter_ > retry_limit)
                return fail(Note::NoCorrectResponse);
            return v;
    }
    state_ = LinkState::SlaveLinkAvail;
    return v;
}

Verdict PrimaryMachine::on_send_confirm_reply(bool silent) {
    ++counter_;
    if (silent || error_) {
        if (counter_ > retry_limit)
            return fail(Note::NoResponse);
        return {};
    }
    Verdict v;
    switch (rx_function_) {
        case kFcAck:
            break;
        case kFcNack:
        case kFcNotFunctioning:
        case kFcNotImplemented:
            v.note = Note::DataRefused;  // the ASDU is dropped, not offered again
            break;
        default:
            if (counter_ > retry_limit)
                return fail(Note::NoResponse);
            return v;
    }
    state_ = LinkState::SlaveLinkAvail;
    return v;
}

}  // namespace iecmaster
