#pragma once

// Command mailboxes and selection state of the application layer.
//
// A command crosses from the thread that decodes requests to the station's
// command thread through a one-deep mailbox per command type: a request half
// that the decoder fills and the command thread empties, and a result half
// that carries the host's answer to a select back. Every select posted gets a
// number; the command thread answers with it and the decoder takes only the
// answer to its own select, so a late answer never decides a later select.
//
// Each mailbox has a lock of its own. It is a leaf lock: it is held only
// for the few stores of one operation, never while a host callback runs and
// never while another lock is taken.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "CDataASDUBase.h"

inline namespace IEC_ASDU_NAMESPACE {

// One request as the command thread takes it.
template <class Value>
struct CommandRequest {
    std::uint8_t mode = 0;  // 1 select, 2 execute
    std::uint16_t point = 0;
    Value value{};
    std::uint32_t seq = 0;  // number of the post, never 0
};

template <class Value>
class CommandMailbox {
public:
    using Request = CommandRequest<Value>;

    // --- request half
    // False, and nothing stored, while the half holds a request; else stores
    // it and gives its number in *seq.
    bool post(std::uint8_t mode, std::uint16_t point, Value value, std::uint32_t* seq = nullptr) {
        std::lock_guard<std::mutex> lock(m_);
        if (request_full_)
            return false;
        if (++next_seq_ == 0)
            next_seq_ = 1;
        request_ = Request{mode, point, value, next_seq_};
        request_full_ = true;
        if (seq)
            *seq = next_seq_;
        return true;
    }
    bool take(Request& out) {
        std::lock_guard<std::mutex> lock(m_);
        if (!request_full_)
            return false;
        out = request_;
        request_full_ = false;
        return true;
    }
    // Drops the request numbered seq if the command thread has not taken it,
    // so a select given up by its decoder never reaches the host.
    bool withdraw(std::uint32_t seq) {
        std::lock_guard<std::mutex> lock(m_);
        if (!request_full_ || request_.seq != seq)
            return false;
        request_full_ = false;
        return true;
    }
    void clear_request() {
        std::lock_guard<std::mutex> lock(m_);
        request_full_ = false;
    }
    bool request_full() const {
        std::lock_guard<std::mutex> lock(m_);
        return request_full_;
    }
    // The request numbered seq still waits for the command thread.
    bool holds(std::uint32_t seq) const {
        std::lock_guard<std::mutex> lock(m_);
        return request_full_ && request_.seq == seq;
    }

    // --- result half, as the exported accessors see it: one answer, stored
    // only while the half is empty, taken whatever its number.
    bool set_result(std::uint8_t code) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (result_full_)
                return false;
            store_result(0, code);
        }
        answered_.notify_all();
        return true;
    }
    bool get_result(std::uint8_t& code) {
        std::lock_guard<std::mutex> lock(m_);
        if (!result_full_)
            return false;
        code = result_;
        result_full_ = false;
        return true;
    }
    // The command thread's answer to select seq. It replaces an answer still
    // in the half: that one belongs to a select whose decoder has given up.
    void answer(std::uint32_t seq, std::uint8_t code) {
        {
            std::lock_guard<std::mutex> lock(m_);
            store_result(seq, code);
        }
        answered_.notify_all();
    }
    // Waits up to `wait` for the answer to select seq and takes it; answers
    // to other selects met meanwhile are discarded.
    bool wait_answer(std::uint32_t seq, std::chrono::milliseconds wait, std::uint8_t& code) {
        std::unique_lock<std::mutex> lock(m_);
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (result_full_) {
                result_full_ = false;
                if (result_seq_ == seq) {
                    code = result_;
                    return true;
                }
            }
            if (answered_.wait_until(lock, until) == std::cv_status::timeout && !result_full_)
                return false;
        }
    }
    void clear_result() {
        std::lock_guard<std::mutex> lock(m_);
        result_full_ = false;
    }
    bool result_full() const {
        std::lock_guard<std::mutex> lock(m_);
        return result_full_;
    }

private:
    void store_result(std::uint32_t seq, std::uint8_t code) {
        result_ = code;
        result_seq_ = seq;
        result_full_ = true;
    }

    mutable std::mutex m_;
    std::condition_variable answered_;
    Request request_{};
    bool request_full_ = false;
    std::uint32_t next_seq_ = 0;
    std::uint8_t result_ = 0;
    std::uint32_t result_seq_ = 0;
    bool result_full_ = false;
};

// A command posted for the command thread: its type and the number of its
// post (0 for the multiple set-point batch, which has none).
struct PostedCommand {
    std::uint8_t type = 0;
    std::uint32_t seq = 0;
};

// The multiple set-point batch: while it is complete it waits for (or is
// being executed by) the command thread and takes no entry.
class CommandBatch {
public:
    static constexpr int kCapacity = 32;
    struct Entry {
        std::uint16_t point;
        std::uint16_t value;
    };

    // Tests and fills the whole batch in one step: false, and nothing
    // stored, while a batch is complete or when count is outside 0..32.
    bool fill(std::uint8_t mode, const Entry* entries, int count) {
        std::lock_guard<std::mutex> lock(m_);
        if (complete_ || count < 0 || count > kCapacity)
            return false;
        mode_ = mode;
        for (int i = 0; i < count; ++i) entries_[i] = entries[i];
        count_ = count;
        complete_ = true;
        return true;
    }

    // Entry-wise access of the exported interface; i outside 0..31 is refused.
    bool set_entry(std::uint8_t mode, int i, std::uint16_t point, std::uint16_t value) {
        std::lock_guard<std::mutex> lock(m_);
        if (complete_ || i < 0 || i >= kCapacity)
            return false;
        mode_ = mode;
        entries_[i] = Entry{point, value};
        return true;
    }
    void set_complete() {
        std::lock_guard<std::mutex> lock(m_);
        complete_ = true;
    }
    // The command thread's first step with a complete batch: from here on
    // it is being carried out.
    bool get_count(int& count) {
        std::lock_guard<std::mutex> lock(m_);
        if (!complete_)
            return false;
        count = count_;
        taken_ = true;
        return true;
    }
    bool get_entry(int i, std::uint8_t& mode, std::uint16_t& point, std::uint16_t& value) const {
        std::lock_guard<std::mutex> lock(m_);
        if (!complete_ || i < 0 || i >= kCapacity)
            return false;
        mode = mode_;
        point = entries_[i].point;
        value = entries_[i].value;
        return true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_);
        complete_ = false;
        taken_ = false;
    }
    // Empties a complete batch that the command thread has not begun to
    // carry out; one under way is left to finish.
    void drop_untaken() {
        std::lock_guard<std::mutex> lock(m_);
        if (!taken_)
            complete_ = false;
    }
    bool complete() const {
        std::lock_guard<std::mutex> lock(m_);
        return complete_;
    }
    // Complete, and the command thread has not begun to carry it out.
    bool untaken() const {
        std::lock_guard<std::mutex> lock(m_);
        return complete_ && !taken_;
    }

    bool set_result(std::uint8_t code) {
        std::lock_guard<std::mutex> lock(m_);
        if (result_full_)
            return false;
        result_ = code;
        result_full_ = true;
        return true;
    }
    bool get_result(std::uint8_t& code) {
        std::lock_guard<std::mutex> lock(m_);
        if (!result_full_)
            return false;
        code = result_;
        result_full_ = false;
        return true;
    }

private:
    mutable std::mutex m_;
    int count_ = 0;
    bool complete_ = false;
    bool taken_ = false;  // complete and being carried out
    std::uint8_t mode_ = 0;
    Entry entries_[kCapacity]{};
    std::uint8_t result_ = 0;
    bool result_full_ = false;
};

// Selection of one command type: selected from an accepted select until its
// deadline, which every accepted select moves. Times are milliseconds of the
// caller's steady 64-bit clock, which never wraps: however long a selection
// is left without a question, it stays ended once its deadline has come. One
// deadline per type serves any number of selects, and an earlier select can
// never end a later one.
class CommandSelection {
public:
    void select(std::int64_t now, std::uint32_t length_ms) {
        std::lock_guard<std::mutex> lock(m_);
        selected_ = true;
        timed_ = true;
        deadline_ = now + length_ms;
    }
    // Selected with no deadline (the bitstring command's flag, which no timer ends).
    void select_untimed() {
        std::lock_guard<std::mutex> lock(m_);
        selected_ = true;
        timed_ = false;
    }
    void end() {
        std::lock_guard<std::mutex> lock(m_);
        selected_ = false;
        timed_ = false;
    }
    // Ends the selection when its deadline has come.
    void expire(std::int64_t now) {
        std::lock_guard<std::mutex> lock(m_);
        expire_locked(now);
    }
    bool selected(std::int64_t now) {
        std::lock_guard<std::mutex> lock(m_);
        expire_locked(now);
        return selected_;
    }

private:
    void expire_locked(std::int64_t now) {
        if (timed_ && now >= deadline_) {
            selected_ = false;
            timed_ = false;
        }
    }

    std::mutex m_;
    bool selected_ = false;
    bool timed_ = false;
    std::int64_t deadline_ = 0;
};

}  // namespace IEC_ASDU_NAMESPACE
