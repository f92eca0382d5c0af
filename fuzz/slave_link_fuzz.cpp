// Reads from the line through the serial outstation's secondary link machine
// into the application layer's serial entry: frames of every function code
// for this station, another one or all of them, good or spoilt, shared
// between reads or cut by one, raw noise, silences, link resets and restarts,
// what the controlling station sends during a pause, and an application that
// answers within the hand-over or later. Requests whose kind still has an
// answer waiting are held by the application, up to its limit, and kept
// across link resets; while the hold is full, and while the station starts,
// the link refuses user data to confirm, so none that it acknowledged is
// dropped or meets an application not yet set up, and every frame it builds
// while the station starts carries DFC. Every input
// starts from a fresh station, so a saved input reproduces alone. Checked on
// every input: each frame written is a single character or a whole frame of
// this station's address sent as a secondary, nothing the station did not
// receive for itself is answered and nothing twice, every answer of the
// application fits the link, a calming pause starts with an empty input, and
// the machine comes back to a read within a bounded number of steps. The
// frame count as a primary sees it: an ACK to user data means that it reached
// the application, a repetition of the last request taken (same FCB, no busy
// refusal since) gets the same answer, octet for octet, and reaches the
// application no more, and only SEND/CONFIRM and the requests for data count
// frames; and an answer the application built goes out before it builds the
// next, link resets or not.
//
// Input: octet 0 the link-address size, the header widths and the time-tag
// format; then operations of one octet each, some followed by arguments:
//   op & 7 = 0  octets as they arrive: a length octet, then that many (0: a
//               read that returns nothing)
//            1  a fixed frame: its control field
//            2  a variable frame: its control field, the ASDU length, the ASDU
//            3  the last read is cut in two: the cut position
//            4  the application does its work (bit 3: and stays busy)
//            5  the application answers within the hand-over or not (bit 3),
//               and the station's start is under way or has ended (bit 4)
//            6  the timer thread raises the background scan, or (bit 3) the
//               host changes a value: bits 4-6 as FuzzStation::change
//               takes them
//            7  the station reads what has arrived (bit 3: after its link was
//               stopped and started again)
// For frames, bits 3-4 choose the address (own, broadcast, another station),
// bit 5 spoils the checksum and bit 6 puts the frame in the previous read.
// Bit 7 of any operation delays it to the next pause of the link (where 7
// does nothing: the station is in the middle of a step).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "COutstaHost.h"
#include "FuzzStation.h"
#include "serial/SlaveLink.h"
#include "serialcore/Ft12.h"

namespace {

using iecserial::SlaveLink;
using Bytes = std::vector<std::uint8_t>;

void check(bool ok) {
    if (!ok)
        std::abort();
}

// The application layer as the link's application thread runs it.
class FuzzStation : public StartedForFuzzing<COutstaHost> {
public:
    void configure(std::uint8_t config, int link_address_size) {
        cause_size_ = 1 + (config >> 1 & 1);
        addr_size_ = 1 + (config >> 2 & 3) % 3;
        common_addr_size_ = 1 + (config >> 4 & 1);
        CP56flag[16] = config >> 5 & 1;
        link_capacity = ft12::max_asdu_length(link_address_size);
    }

    // One request code as the link's application thread hands it over; true,
    // with the answer, when the application answered a poll.
    bool serve(int code, const std::uint8_t* request, int length, Answer& answer) {
        // Acknowledged user data always finds room in the hold.
        if (code == kReqSendConfirm)
            check(!held_requests_.full());
        if (code == kReqSendConfirm || code == kReqSendNoReply)
            feed(request, length);
        answers.clear();
        OnApplayer(code);
        check(answers.size() <= 1);
        const bool answered = !answers.empty();
        if (answered) {
            answer = answers.back();
            check(static_cast<int>(answer.asdu.size()) <= link_capacity);
        }
        answers.clear();
        return answered;
    }

    bool hold_full() const { return m_HoldFullflag.load() != 0; }
    // A stop of the station drops the held requests.
    void stop() { held_requests_.clear(); }

    void background() {
        SP_NA_BackFlag = 1;
        ME_NA_BackFlag = 1;
        serv_SetPriorityBit(20);
    }

    // As the host's thread: a single point or a measured value changes, with
    // an event when a time is given (bits of how: 0 time, 1 measured value,
    // 2 point index).
    void change(std::uint8_t how) {
        SYSTEMTIME t{};
        SYSTEMTIME* time = how & 1 ? &t : nullptr;
        const int index = how >> 2 & 1;
        flip_ = !flip_;
        if (how & 2)
            slave_ME_NA_SetData(index, flip_ ? 0x4000 : 0, time);
        else
            slave_SP_SetData(index, flip_ ? 1 : 0, time);
    }

private:
    bool flip_ = false;
};

class Line final : public iecserial::SlaveLinkIo {
public:
    explicit Line(FuzzStation& station)
        : station_(station),
          link_(iecserial::SlaveLinkShared{address_, address_size_, busy_, data_ready_, acd_, hold_full_,
                                           station.m_Startingflag},
                *this) {}

    void run(const std::uint8_t* data, std::size_t size) {
        data_ = data;
        size_ = size;
        pos_ = 1;
        const int n = 1 + (data[0] & 1);
        address_size_ = static_cast<unsigned char>(n);
        address_ = n == 1 ? 0x01 : 0x1234;
        station_.configure(data[0], n);
        restart();
        while (pos_ < size_) {
            const std::uint8_t op = data_[pos_++];
            if (op & 0x80)
                meanwhile_.push_back(pos_ - 1);
            skip_or_apply(op, !(op & 0x80));
        }
        const std::vector<std::size_t> later = std::move(meanwhile_);
        meanwhile_.clear();
        for (std::size_t at : later) apply_at(at);
        serve_line();
        // The application finishes what it was given.
        work(false);
        serve_line();
    }

    // --- SlaveLinkIo
    int read(std::uint8_t* buf, int max) override {
        discarded_ = false;
        if (quick_)
            work(false);
        if (port_.empty()) {
            idle_ = true;
            return 0;
        }
        Bytes chunk = std::move(port_.front());
        port_.pop_front();
        const int n = static_cast<int>(chunk.size()) < max ? static_cast<int>(chunk.size()) : max;
        if (n > 0)
            std::memcpy(buf, chunk.data(), static_cast<std::size_t>(n));
        if (n < static_cast<int>(chunk.size()))
            port_.emplace_front(chunk.begin() + n, chunk.end());  // the port keeps the rest
        return n;
    }
    bool running() override { return true; }
    bool pause(long ms) override {
        // A calming pause starts by emptying the input.
        check(ms != SlaveLink::kCalmingMs || discarded_);
        const std::vector<std::size_t> later = std::move(meanwhile_);
        meanwhile_.clear();
        for (std::size_t at : later) apply_at(at, true);
        if (quick_)
            work(false);
        return true;
    }
    void start_application(int code) override {
        // Nothing is taken to confirm while the station starts.
        check(code != CDataASDU::kReqSendConfirm || station_.m_Startingflag.load() == 0);
        code_ = code;
        unsigned char idle = 0;
        if (busy_.compare_exchange_strong(idle, 1)) {
            woken_ = true;
            handed_.push_back(code);
        }
    }
    void received(const std::uint8_t* frame, int len, std::uint8_t fc) override {
        check(len >= 1 && len <= ft12::kBufferSize);
        answerable_ = false;
        handed_.clear();
        if (fc == SlaveLink::kBadFrame)
            return;
        const int n = address_size_;
        const ft12::Frame f = ft12::check_frame(frame, len, n);
        check(f.check == ft12::Check::Good && f.length == len);
        check(f.address == address_ || f.address == ft12::broadcast_address(n));
        answerable_ = f.address == address_;
        request_ = Request{(f.control & ft12::kFcvDfc) != 0, (f.control & ft12::kFcbAcd) != 0, fc,
                           f.variable ? frame[1] - 1 - n : 0};
    }
    // While the station starts, every answer it builds says DFC = 1.
    void built(std::uint8_t, std::uint8_t, std::uint8_t dfc) override {
        check(dfc != 0 || station_.m_Startingflag.load() == 0);
    }
    void send(const std::uint8_t* frame, int len) override {
        // One answer to a request of this station, never two, none to another.
        check(answerable_);
        answerable_ = false;
        count_frame(Bytes(frame, frame + len));
        if (len == 1) {
            check(frame[0] == ft12::kSingleChar);
            return;
        }
        const int n = address_size_;
        const ft12::Frame f = ft12::check_frame(frame, len, n);
        check(f.check == ft12::Check::Good && f.length == len);
        check(f.address == address_ && (f.control & ft12::kPrm) == 0 && (f.control & 0x80) == 0);
        const int fc = f.control & ft12::kFunctionMask;
        check(f.variable == (fc == SlaveLink::kUserData));
        check(fc == 0 || fc == 1 || fc == 8 || fc == 9 || fc == 11 || fc == 15);
        if (f.variable && Bytes(frame + 5 + n, frame + len - 2) == built_)
            built_.clear();
    }
    void discard_input() override {
        discarded_ = true;
        port_.clear();
    }

private:
    // The frame count as the primary sees it in the answers: a request with
    // FCV = 1 is taken unless refused as busy (DFC with neither an ACK nor
    // data), only the request last taken can be repeated, and a reset that
    // is carried out leaves nothing to repeat.
    void count_frame(const Bytes& answer) {
        const Request& r = request_;
        const std::uint8_t control = answer.size() > 1 ? answer[answer[0] == ft12::kFixedStart ? 1 : 4] : 0;
        const int fc = control & ft12::kFunctionMask;
        const bool refusal = (control & ft12::kFcvDfc) && fc != SlaveLink::kAck && fc != SlaveLink::kUserData;
        if (r.fc == SlaveLink::kResetLink && !refusal) {
            repeatable_ = false;
            return;
        }
        const bool counted = r.fc == SlaveLink::kSendConfirm || r.fc == SlaveLink::kRequestClass1 ||
                             r.fc == SlaveLink::kRequestClass2;
        if (!r.fcv || !counted)
            return;
        if (repeatable_ && r.fcb == fcb_) {
            check(answer == kept_);
            check(handed_.empty());
            return;
        }
        if (r.fc == SlaveLink::kSendConfirm && r.asdu_length > 0)
            check((fc == SlaveLink::kAck) == (handed_ == std::vector<int>{CDataASDU::kReqSendConfirm}));
        repeatable_ = !refusal;
        if (!refusal) {
            fcb_ = r.fcb;
            kept_ = answer;
        }
    }

    // Reads the arguments of the operation at pos_ - 1; applies it when asked.
    void skip_or_apply(std::uint8_t op, bool apply) {
        const std::size_t at = pos_ - 1;
        switch (op & 7) {
            case 0:
                pos_ += 1 + (pos_ < size_ ? data_[pos_] : 0);
                break;
            case 1:
            case 3:
                pos_ += 1;
                break;
            case 2:
                pos_ += 2 + (pos_ + 1 < size_ ? data_[pos_ + 1] : 0);
                break;
            default:
                break;
        }
        if (pos_ > size_)
            pos_ = size_;
        if (apply)
            apply_at(at);
    }

    std::uint8_t arg(std::size_t at) const { return at < size_ ? data_[at] : 0; }

    // Within a pause the link is in the middle of a step: it is neither
    // served nor restarted from there.
    void apply_at(std::size_t at, bool in_pause = false) {
        const std::uint8_t op = data_[at];
        switch (op & 7) {
            case 0: {
                const std::size_t len = arg(at + 1);
                const std::size_t from = at + 2 < size_ ? at + 2 : size_;
                const std::size_t to = from + len < size_ ? from + len : size_;
                port_.emplace_back(data_ + from, data_ + to);
                budget_ += 16 * (to - from + 1);
                break;
            }
            case 1:
            case 2:
                frame(op, at);
                break;
            case 3:
                if (!port_.empty() && port_.back().size() > 1) {
                    Bytes& last = port_.back();
                    const std::size_t cut = 1 + arg(at + 1) % (last.size() - 1);
                    Bytes rest(last.begin() + static_cast<long>(cut), last.end());
                    last.resize(cut);
                    port_.push_back(std::move(rest));
                    budget_ += 16;
                }
                break;
            case 4:
                work((op & 8) != 0);
                break;
            case 5:
                quick_ = (op & 8) != 0;
                station_.m_Startingflag.store((op & 0x10) ? 1 : 0);
                break;
            case 6:
                if (op & 8)
                    station_.change(op >> 4 & 7);
                else
                    station_.background();
                break;
            case 7:
                if (in_pause)
                    break;
                if (op & 8)
                    restart();
                serve_line();
                break;
        }
    }

    void frame(std::uint8_t op, std::size_t at) {
        const int n = address_size_;
        const std::uint8_t control = arg(at + 1);
        std::uint16_t to = address_;
        switch (op >> 3 & 3) {
            case 1:
                to = ft12::broadcast_address(n);
                break;
            case 2:
                to = static_cast<std::uint16_t>(address_ + 1);
                break;
            default:
                break;
        }
        std::uint8_t out[ft12::kBufferSize + 8];
        int len = 0;
        if ((op & 7) == 1) {
            len = ft12::build_fixed(out, sizeof out, control, to, n);
        } else {
            // Any length the L octet can state, so also frames that are too long.
            std::size_t asdu_len = arg(at + 2);
            const std::size_t from = at + 3 < size_ ? at + 3 : size_;
            if (from + asdu_len > size_)
                asdu_len = size_ - from;
            const int max = 255 - 1 - n;
            if (static_cast<int>(asdu_len) > max)
                asdu_len = static_cast<std::size_t>(max);
            out[0] = ft12::kVariableStart;
            out[1] = out[2] = static_cast<std::uint8_t>(asdu_len + 1 + n);
            out[3] = ft12::kVariableStart;
            out[4] = control;
            ft12::set_address(out + 5, to, n);
            if (asdu_len > 0)
                std::memcpy(out + 5 + n, data_ + from, asdu_len);
            const int body = static_cast<int>(asdu_len) + 1 + n;
            out[4 + body] = ft12::checksum(out + 4, body);
            out[5 + body] = ft12::kEnd;
            len = body + 6;
        }
        if (len <= 0)
            return;
        budget_ += 16 * (static_cast<std::size_t>(len) + 1);
        if (op & 0x20)
            out[len - 2] = static_cast<std::uint8_t>(out[len - 2] + 1);  // spoilt on the line
        if ((op & 0x40) && !port_.empty())
            port_.back().insert(port_.back().end(), out, out + len);
        else
            port_.emplace_back(out, out + len);
    }

    // The station reads until nothing more has arrived: a few steps for each
    // read and each octet at most.
    void serve_line() {
        budget_ += 64;
        idle_ = false;
        while (!idle_) {
            check(budget_ > 0);
            --budget_;
            link_.step();
            const int s = static_cast<int>(link_.state());
            check(s >= 1 && s <= 10);
        }
        budget_ = 0;
    }

    // The application thread: serves the code it was woken for, then clears
    // the busy flag unless it stays busy.
    void work(bool stay_busy) {
        if (woken_) {
            woken_ = false;
            std::uint8_t request[ft12::kBufferSize];
            const int length = link_.copy_request(request, static_cast<int>(sizeof request));
            FuzzStation::Answer answer;
            if (station_.serve(code_, request, length, answer)) {
                // The answer before it, with what it took from the queues, has gone out.
                check(built_.empty());
                built_ = answer.asdu;
                link_.store_answer(answer.asdu.data(), static_cast<int>(answer.asdu.size()), answer.acd);
            }
            hold_full_.store(station_.hold_full() ? 1 : 0);
        }
        if (!stay_busy)
            busy_.store(0);
    }

    // As a stop and start of the link: unreset, flags cleared, and the
    // application drops what waited for answers.
    void restart() {
        port_.clear();
        budget_ = 0;
        link_.reset();
        busy_ = 0;
        data_ready_ = 0;
        acd_ = 0;
        hold_full_ = 0;
        station_.m_Startingflag.store(0);
        woken_ = false;
        quick_ = true;
        answerable_ = false;
        repeatable_ = false;
        built_.clear();
        station_.stop();
        FuzzStation::Answer none;
        station_.serve(CDataASDU::kReqResetLink, nullptr, 0, none);
    }

    FuzzStation& station_;
    std::atomic<unsigned short> address_{1};
    std::atomic<unsigned char> address_size_{1};
    std::atomic<unsigned char> busy_{0};
    std::atomic<unsigned char> data_ready_{0};
    std::atomic<unsigned char> acd_{0};
    std::atomic<unsigned char> hold_full_{0};
    SlaveLink link_;

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    std::deque<Bytes> port_;              // reads that have arrived
    std::vector<std::size_t> meanwhile_;  // operations for the next pause
    bool idle_ = false;
    bool discarded_ = false;
    bool answerable_ = false;
    bool quick_ = true;
    bool woken_ = false;
    int code_ = 0;
    std::size_t budget_ = 0;  // steps left before the machine must have read all that arrived

    // The last request received for this station.
    struct Request {
        bool fcv = false;
        bool fcb = false;
        std::uint8_t fc = SlaveLink::kBadFrame;
        int asdu_length = 0;
    } request_;
    std::vector<int> handed_;  // codes the application was woken for since it came
    bool repeatable_ = false;
    bool fcb_ = false;
    Bytes kept_;   // the answer to the request last taken
    Bytes built_;  // the application's answer with data, not yet sent
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    // Nothing carries over from the inputs before.
    const auto station = std::make_unique<FuzzStation>();
    const auto line = std::make_unique<Line>(*station);
    line->run(data, size);
    return 0;
}
