#pragma once

// A primary station of the unbalanced FT1.2 link, scripted by a test or a
// benchmark over the test side of a pseudo-terminal pair: it builds its frames
// itself (not with the project's codec) and reads each reply whole, within a
// bound. Busy answers (DFC set) are waited out by asking again, as a
// controlling station does.

#include <cstdint>
#include <vector>

#include "support/Pty.h"

namespace testsupport {

struct LinkReply {
    bool ok = false;      // a complete frame with a good checksum arrived
    bool single = false;  // the single character 0xE5
    std::uint8_t control = 0;
    std::vector<std::uint8_t> asdu;  // variable frames only
    std::vector<std::uint8_t> raw;

    int function() const { return single ? 0 : control & 0x0F; }
    bool acd() const { return (control & 0x20) != 0; }
    bool dfc() const { return (control & 0x10) != 0; }
    bool user_data() const { return ok && !single && function() == 8; }
    // ACK (0 or 0xE5): the secondary took the frame.
    bool ack() const { return ok && (single || function() == 0); }
    // NACK 9 without DFC (fixed, or 0xE5 standing for it): nothing to send.
    bool no_data() const { return ok && (single || (function() == 9 && !dfc())); }
    // A busy secondary's refusal: NACK 1 or 9 with DFC.
    bool busy() const { return ok && !single && dfc() && (function() == 1 || function() == 9); }
};

class SerialPrimary {
public:
    explicit SerialPrimary(Pty& line, std::uint16_t address = 1, int address_size = 1)
        : line_(line), address_(address), address_size_(address_size) {}

    // Reset of remote link (function code 0, FCV 0); the frame count bit
    // starts again.
    LinkReply reset_link();
    // Request status of link (9).
    LinkReply link_status();
    // SEND/CONFIRM (3). A refusal while the secondary is busy (NACK 1) is
    // sent again as a new frame, within the bound.
    LinkReply send_confirm(const std::vector<std::uint8_t>& asdu);
    // SEND/NO REPLY (4) to the broadcast link address; nothing is read.
    void send_no_reply(const std::vector<std::uint8_t>& asdu);
    // Request of class 1 or class 2 data (10 or 11). A busy NACK (9 with DFC)
    // is asked again as a new request, within the bound.
    LinkReply poll(int data_class);
    // The last request with FCV 1 again, the same FCB: a repetition.
    LinkReply repeat_last();
    // One SEND/CONFIRM or one poll with the next FCB, and the reply as it
    // comes, a busy refusal included.
    LinkReply send_confirm_once(const std::vector<std::uint8_t>& asdu);
    LinkReply poll_once(int data_class);

    // Bound of each reply read (3000 ms by default).
    void set_reply_timeout_ms(int ms) { reply_timeout_ms_ = ms; }

    // One reply read from the line: a complete frame, or !ok when none came
    // within timeout_ms or its checks fail.
    LinkReply read_reply(int timeout_ms);

private:
    LinkReply exchange(std::uint8_t function, bool fcv, const std::vector<std::uint8_t>* asdu);
    std::vector<std::uint8_t> build(std::uint8_t control, std::uint16_t address,
                                    const std::vector<std::uint8_t>* asdu) const;

    Pty& line_;
    std::uint16_t address_;
    int address_size_;
    bool fcb_ = false;
    int reply_timeout_ms_ = 3000;
    int busy_limit_ms_ = 10000;
    std::vector<std::uint8_t> last_frame_;  // the last request with FCV 1
};

}  // namespace testsupport
