/*
 * Lets a test step a command through the station: receive hands the octets to the decoder picked
 * by the first one, confirm takes the answer out of slot 2 and terminate takes the one in slot 14.
 * The host overrides funnel through select and operate into one list, guarded by m_ and announced
 * on cv_, so a test can wait for callbacks made on another thread. The fixture owns the station,
 * sets it up before starting its thread, and can park that thread inside an operate callback. A
 * parked thread has to be released before the station is destroyed, because the destructor ends
 * the thread.
 */
#pragma once

// A station over the stand-in link with its command thread running: the
// decoders and encoders are called as the receive path and the confirmation
// builder call them, and the host's command callbacks are recorded.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CDataASDU.h"
#include "support/TempDir.h"

using Bytes = std::vector<std::uint8_t>;

// One recorded callback. Octets, 32-bit bitstrings and floats all convert to double exactly, so
// the defaulted comparison is exact too: a float of 0.1 has to be expected as 0.1f, since the
// double 0.1 differs from it.
struct HostCall {
    std::string what;  // "SC_select", "SC_operate", ... "SE_ND_operate"
    unsigned point;
    double value;
    bool operator==(const HostCall&) const = default;
};

// Used in test failure messages. The stream's default six digits apply, so 1234567 prints as
// 1.23457e+06 and two unequal calls can look alike.
inline std::ostream& operator<<(std::ostream& os, const HostCall& c) {
    return os << c.what << "(" << c.point << ", " << c.value << ")";
}

class CommandProbe : public CDataASDU {
public:
    using CDataASDU::addr_range_;
    using CDataASDU::addr_size_;
    using CDataASDU::advance_command_clock_ms;
    using CDataASDU::answer_still_waiting;
    using CDataASDU::cause_size_;
    using CDataASDU::command_selected;
    using CDataASDU::common_addr_;
    using CDataASDU::common_addr_size_;
    using CDataASDU::decodeC_BO_NA_1;
    using CDataASDU::decodeC_DC_NA_1;
    using CDataASDU::decodeC_RC_NA_1;
    using CDataASDU::decodeC_SC_NA_1;
    using CDataASDU::decodeC_SE_NA_1;
    using CDataASDU::decodeC_SE_NB_1;
    using CDataASDU::decodeC_SE_NC_1;
    using CDataASDU::decodeC_SE_ND_1;
    using CDataASDU::encodeC_BO_NA_1;
    using CDataASDU::encodeC_DC_NA_1;
    using CDataASDU::encodeC_RC_NA_1;
    using CDataASDU::encodeC_SC_NA_1;
    using CDataASDU::encodeC_SE_NA_1;
    using CDataASDU::encodeC_SE_NB_1;
    using CDataASDU::encodeC_SE_NC_1;
    using CDataASDU::encodeC_SE_ND_1;
    using CDataASDU::serve_commands;
    using CDataASDU::set_halted;
    using CDataASDU::set_select_answer_wait_ms;
    using CDataASDU::set_select_timeout_ms;
    using CDataASDU::TxYKterm;

    CommandProbe() {
        // These are the types that receive and confirm switch over; keep the three lists in step.
        for (unsigned char type : {45, 46, 47, 48, 49, 50, 51, 136}) set_Tag_enable(type, true);
    }
    // The most-derived class ends the command thread before its callbacks go.
    ~CommandProbe() override { YK_stopthread(); }

    // Host answers; a select accepts unless told otherwise.
    std::function<unsigned char(const HostCall&)> on_select = [](const HostCall&) { return 1; };
    // May stay empty, as operate checks it. Neither hook is guarded by m_, so assign them while no
    // callback can be running.
    std::function<void(const HostCall&)> on_operate;

    unsigned char On_C_SC_select(unsigned short p, unsigned char v) override {
        return select("SC_select", p, v);
    }
    void On_C_SC_operate(unsigned short p, unsigned char v) override { operate("SC_operate", p, v); }
    unsigned char On_C_DC_select(unsigned short p, unsigned char v) override {
        return select("DC_select", p, v);
    }
    void On_C_DC_operate(unsigned short p, unsigned char v) override { operate("DC_operate", p, v); }
    unsigned char On_C_RC_select(unsigned short p, unsigned char v) override {
        return select("RC_select", p, v);
    }
    void On_C_RC_operate(unsigned short p, unsigned char v) override { operate("RC_operate", p, v); }
    unsigned char On_C_BO_select(unsigned short p, std::uint32_t v) override {
        return select("BO_select", p, v);
    }
    void On_C_BO_operate(unsigned short p, std::uint32_t v) override { operate("BO_operate", p, v); }
    // The four set-point types have only an operate override here, so on_select has no say in them
    // and a select of one leaves no record.
    void On_C_SE_NA_operate(unsigned short p, unsigned short v) override { operate("SE_NA_operate", p, v); }
    void On_C_SE_NB_operate(unsigned short p, unsigned short v) override { operate("SE_NB_operate", p, v); }
    void On_C_SE_NC_operate(unsigned short p, float v) override { operate("SE_NC_operate", p, v); }
    void On_C_SE_ND_operate(unsigned short p, unsigned short v) override { operate("SE_ND_operate", p, v); }

    // Calls recorded so far.
    std::vector<HostCall> calls() {
        // Returns a copy made under the lock, so the caller can inspect it while the command
        // thread goes on recording.
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    // Waits (bounded) until n calls have been made.
    bool wait_calls(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(m_);
        // The predicate is tested before the first wait, so calls already made count. n is the
        // total since construction, as nothing empties the list: after two calls, wait for 3 to
        // see one more. False means the bound ran out.
        return cv_.wait_for(lock, bound, [&] { return calls_.size() >= n; });
    }
    // Thread of the latest recorded call; before the first one it is the default id, which matches
    // no running thread.
    std::thread::id callback_thread() {
        std::lock_guard<std::mutex> lock(m_);
        return callback_thread_;
    }

    // Decodes a request as the receive path does, by its type.
    void receive(Bytes request) {
        unsigned char* p = request.data();
        const int n = static_cast<int>(request.size());
        // An empty request becomes type 0 and reaches no decoder, so its pointer is not read.
        switch (request.empty() ? 0 : request[0]) {
            case 45:
                // The first argument is 6 for each type, whatever cause octet the request itself
                // carries.
                decodeC_SC_NA_1(6, p, n);
                break;
            case 46:
                decodeC_DC_NA_1(6, p, n);
                break;
            case 47:
                decodeC_RC_NA_1(6, p, n);
                break;
            case 48:
                decodeC_SE_NA_1(6, p, n);
                break;
            case 49:
                decodeC_SE_NB_1(6, p, n);
                break;
            case 50:
                decodeC_SE_NC_1(6, p, n);
                break;
            case 51:
                decodeC_BO_NA_1(6, p, n);
                break;
            case 136:
                decodeC_SE_ND_1(6, p, n);
                break;
            default:
                break;
        }
    }
    // The answer of slot 2, built as the confirmation builder builds it; empty when slot 2 is idle.
    Bytes confirm() {
        if (serv_slot_[1].pending == 0)
            return {};
        // Type and cause have to be read before the calls below zero them.
        const unsigned char type = serv_GetNextTypeTag(2);
        const unsigned char cause = serv_GetNextCOT(2);
        // The slot is released before the encoder runs, so anything posted to it during encoding
        // is not wiped afterwards.
        serv_ResetPriorityBit(2);
        serv_SetNextTypeTag(2, 0);
        serv_SetNextCOT(2, 0);
        int length = 0;
        unsigned char* request = serv_RestoreData(2, &length);
        unsigned char out[kAsduBufSize];
        // Stays 0 for a type without an encoder here. The result is then empty although the slot
        // was consumed, so check pending(2) first to tell this from an idle slot.
        int n = 0;
        switch (type) {
            case 45:
                n = encodeC_SC_NA_1(cause, request, length, out);
                break;
            case 46:
                n = encodeC_DC_NA_1(cause, request, length, out);
                break;
            case 47:
                n = encodeC_RC_NA_1(cause, request, length, out);
                break;
            case 48:
                n = encodeC_SE_NA_1(cause, request, length, out);
                break;
            case 49:
                n = encodeC_SE_NB_1(cause, request, length, out);
                break;
            case 50:
                n = encodeC_SE_NC_1(cause, request, length, out);
                break;
            case 51:
                n = encodeC_BO_NA_1(cause, request, length, out);
                break;
            case 136:
                n = encodeC_SE_ND_1(cause, request, length, out);
                break;
            default:
                break;
        }
        return Bytes(out, out + n);
    }
    // The termination of slot 14; empty when slot 14 is idle.
    Bytes terminate() {
        if (serv_slot_[13].pending == 0)
            return {};
        unsigned char out[kAsduBufSize];
        // Unlike confirm, nothing is reset here; the slot's state is left to TxYKterm.
        const int n = TxYKterm(out);
        return Bytes(out, out + n);
    }
    // Slots are numbered from 1 and the array from 0, so slot must be at least 1.
    bool pending(int slot) const { return serv_slot_[slot - 1].pending != 0; }
    std::string down_remark() const { return AsduDnRemark; }

private:
    unsigned char select(const char* what, unsigned short p, double v) {
        HostCall c{what, p, v};
        // The hook runs without m_ held, so it may itself call calls(). An emptied hook counts as
        // acceptance.
        const unsigned char answer = on_select ? on_select(c) : 1;
        record(c);
        return answer;
    }
    void operate(const char* what, unsigned short p, double v) {
        HostCall c{what, p, v};
        // Recording comes after the hook, so a call held inside on_operate is not yet in calls(),
        // and wait_calls returns only once its hook has finished.
        if (on_operate)
            on_operate(c);
        record(c);
    }
    void record(const HostCall& c) {
        {
            // The lock is dropped before the notification, so a woken waiter does not run straight
            // into it.
            std::lock_guard<std::mutex> lock(m_);
            calls_.push_back(c);
            callback_thread_ = std::this_thread::get_id();
        }
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<HostCall> calls_;
    std::thread::id callback_thread_;
};

// Each test in a fresh working directory, with a station whose command
// thread runs and serves.
class CommandTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fresh_station();
    }
    void fresh_station() {
        // The old station goes first. Assignment alone would build the new one while the old one
        // and its thread were still alive.
        station_.reset();
        station_ = std::make_unique<CommandProbe>();
        // Generous for a loaded machine; the late-host tests shorten it.
        station_->set_select_answer_wait_ms(2000);
        // Set before the thread starts, so its first pass already sees it.
        station_->serve_commands(true);
        station_->YK_startthread(true);
    }
    void TearDown() override {
        // Comes before the reset; otherwise the destructor could have to wait for a callback
        // parked for up to 10 s.
        release_command_thread();
        station_.reset();
        TempDirTest::TearDown();
    }
    CommandProbe& s() { return *station_; }

    // Keeps the serving command thread inside a host callback (the operate
    // of a bitstring command, recorded once released), so a command posted
    // meanwhile stays in its mailbox.
    void hold_command_thread() {
        {
            // Clearing in_callback_ keeps an earlier hold from satisfying the wait at the end.
            std::lock_guard<std::mutex> lock(hold_m_);
            held_ = true;
            in_callback_ = false;
        }
        // The hook stays installed after release; with held_ false, later operates pass straight
        // through it.
        s().on_operate = [this](const HostCall&) {
            std::unique_lock<std::mutex> lock(hold_m_);
            in_callback_ = true;
            hold_cv_.notify_all();
            // Gives up the lock while waiting. The bound frees the thread even if a test forgets
            // to release it.
            hold_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
        };
        s().receive({51, 1, 6, 1, 0x81, 0x63, 0x00, 0x00, 0x00, 0x00});
        // Takes a pending answer out of slot 2, so a later confirm does not return this one.
        s().confirm();
        std::unique_lock<std::mutex> lock(hold_m_);
        // A failed ASSERT leaves only this helper, so the calling test carries on unless it checks
        // for fatal failures.
        ASSERT_TRUE(hold_cv_.wait_for(lock, std::chrono::seconds(5), [this] { return in_callback_; }));
    }
    void release_command_thread() {
        {
            std::lock_guard<std::mutex> lock(hold_m_);
            held_ = false;
        }
        hold_cv_.notify_all();
    }

    // Declared before the hold members and so destroyed after them; TearDown resets it explicitly
    // while the hook can still use them.
    std::unique_ptr<CommandProbe> station_;

private:
    // Guards both flags: held_ tells the callback to stay, in_callback_ tells the test it has
    // arrived.
    std::mutex hold_m_;
    std::condition_variable hold_cv_;
    bool held_ = false;
    bool in_callback_ = false;
};
