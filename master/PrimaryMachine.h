#pragma once

// The primary station's link state machine of the unbalanced procedure,
// without threads or input and output: the link shell builds the frame the
// machine asks for, performs the exchange and hands the decoded reply back.
// Internal to CtlstaSerial.

#include <cstdint>

namespace iecmaster {

enum class LinkState : int {
    LinkReset = 1,       // STAM_LINKRESET
    WaitForReq = 2,      // STAM_WAITFORREQ
    ExReqLink = 3,       // STAM_EXREQLINK: request status of link
    ExResetLink = 4,     // STAM_EXRESETLINK: reset of remote link
    SlaveLinkAvail = 5,  // STAM_SLAVELINKAVAIL: choose the next request
    ExReqRes = 6,        // STAM_EXREQRES: class 1 or class 2 request
    SendCon = 7,         // STAM_SENDCON: SEND/CONFIRM
};

// Function codes, primary to secondary.
constexpr std::uint8_t kFcResetLink = 0;
constexpr std::uint8_t kFcSendConfirm = 3;
constexpr std::uint8_t kFcSendNoReply = 4;
constexpr std::uint8_t kFcRequestStatus = 9;
constexpr std::uint8_t kFcClass1 = 10;
constexpr std::uint8_t kFcClass2 = 11;
// Function codes, secondary to primary.
constexpr std::uint8_t kFcAck = 0;
constexpr std::uint8_t kFcNack = 1;
constexpr std::uint8_t kFcUserData = 8;
constexpr std::uint8_t kFcNackNoData = 9;
constexpr std::uint8_t kFcStatus = 11;
constexpr std::uint8_t kFcNotFunctioning = 14;
constexpr std::uint8_t kFcNotImplemented = 15;

// Console lines of the link, written as they stand without a line end.
enum class Note { None, ErrorStatus, SlaveReset, NoResponse, NoCorrectResponse, NoData, DataRefused };
const char* note_text(Note note);

// What state 5 decided to send.
enum class Plan {
    Broadcast,    // SEND/NO REPLY to the broadcast address; no reply is evaluated
    SendConfirm,  // SEND/CONFIRM of the send ASDU, then state 7
    Poll,         // request of class 1 or class 2 data, then state 6
};

// What the host and the console learn from one reply.
struct Verdict {
    Note note = Note::None;
    bool deliver = false;       // user data: pass the ASDU up
    bool status_known = false;  // the running status changes to `running`
    bool running = false;
};

class PrimaryMachine {
public:
    // Start of the link: state 1, FCB 0, FCV 1, the reply fields cleared.
    void start();

    LinkState state() const { return state_; }
    int retry_limit = 3;

    // Control field of the frame to build: bit 7 = 0, PRM = 1, FCB, FCV,
    // transmit function code.
    std::uint8_t control() const;
    std::uint8_t tx_function() const { return tx_function_; }
    bool broadcast() const { return tx_function_ == kFcSendNoReply; }
    // Every build leaves FCV set for the frames that follow.
    void frame_built() { fcv_ = 1; }

    // States 1 and 2, which use no line.
    void link_reset();
    void wait_for_req();
    // States 3 and 4: the request the state sends, with FCB = FCV = 0.
    void prepare_status_request();
    void prepare_reset();
    // State 5: what to send next. `asdu_waiting` tells whether a send ASDU is
    // present, `no_reply` whether it goes out as SEND/NO REPLY.
    Plan plan(bool asdu_waiting, bool no_reply);

    // Reply decoding (DecodeFrame): the single control character, a good
    // frame's control field, or a bad frame. good_reply is false for a frame
    // with PRM = 1, which counts as a bad frame.
    void single_char_reply();
    bool good_reply(std::uint8_t control);
    void bad_reply();

    // States 3, 4, 6 and 7: the outcome of the exchange. `silent` is a read of
    // no octets; otherwise the reply was decoded just before. Every exchange
    // that does not move the state on counts against the retry limit.
    Verdict on_reply(bool silent);

    std::uint8_t fcb() const { return fcb_; }
    std::uint8_t fcv() const { return fcv_; }
    std::uint8_t acd() const { return acd_; }
    std::uint8_t dfc() const { return dfc_; }
    std::uint8_t rx_function() const { return rx_function_; }
    bool error() const { return error_ != 0; }
    int counter() const { return counter_; }

private:
    Verdict on_status_reply(bool silent);
    Verdict on_reset_reply(bool silent);
    Verdict on_request_reply(bool silent);
    Verdict on_send_confirm_reply(bool silent);
    Verdict fail(Note note);

    LinkState state_ = LinkState::LinkReset;
    int counter_ = 0;
    std::uint8_t fcb_ = 0;
    std::uint8_t fcv_ = 1;
    std::uint8_t acd_ = 0;
    std::uint8_t dfc_ = 0;
    std::uint8_t rx_bit7_ = 0;
    std::uint8_t rx_prm_ = 0;
    std::uint8_t rx_function_ = 0;
    std::uint8_t tx_function_ = 0;
    std::uint8_t error_ = 0;
};

}  // namespace iecmaster
