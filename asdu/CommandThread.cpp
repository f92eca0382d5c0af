// Command mailboxes and the command thread of the application layer.

#include <thread>

#include "CDataASDU.h"
#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {

template <class Value>
bool get_request(CommandMailbox<Value>& box, unsigned char* mode, unsigned short* point, Value* value) {
    CommandRequest<Value> r;
    if (!box.take(r))
        return false;
    *mode = r.mode;
    *point = r.point;
    *value = r.value;
    return true;
}

template <class Result>
bool get_result(Result& box, unsigned char* code) {
    unsigned char c = 0;
    if (!box.get_result(c))
        return false;
    *code = c;
    return true;
}

}  // namespace

// --- mailbox accessors --------------------------------------------------------

#define IEC_MAILBOX_ACCESSORS(prefix, box, Value)                                              \
    bool CDataASDU::prefix##_SetYK(unsigned char mode, unsigned short point, Value value) {    \
        const bool posted = box.post(mode, point, value);                                      \
        if (posted)                                                                            \
            yk_wake_.set();                                                                    \
        return posted;                                                                         \
    }                                                                                          \
    bool CDataASDU::prefix##_GetYK(unsigned char* mode, unsigned short* point, Value* value) { \
        return get_request(box, mode, point, value);                                           \
    }                                                                                          \
    bool CDataASDU::prefix##_SetYKrt(unsigned char code) {                                     \
        return box.set_result(code);                                                           \
    }                                                                                          \
    bool CDataASDU::prefix##_GetYKrt(unsigned char* code) {                                    \
        return get_result(box, code);                                                          \
    }

IEC_MAILBOX_ACCESSORS(C_SC, yk_sc_, unsigned char)
IEC_MAILBOX_ACCESSORS(C_DC, yk_dc_, unsigned char)
IEC_MAILBOX_ACCESSORS(C_RC, yk_rc_, unsigned char)
IEC_MAILBOX_ACCESSORS(C_SE_NA, yk_se_na_, unsigned short)
IEC_MAILBOX_ACCESSORS(C_SE_NB, yk_se_nb_, unsigned short)
IEC_MAILBOX_ACCESSORS(C_SE_NC, yk_se_nc_, float)
IEC_MAILBOX_ACCESSORS(C_BO_NA, yk_bo_, std::uint32_t)

#undef IEC_MAILBOX_ACCESSORS

bool CDataASDU::C_SE_ND_SetYK(unsigned char mode, int i, unsigned short point, unsigned short value) {
    return yk_se_nd_.set_entry(mode, i, point, value);
}

bool CDataASDU::C_SE_ND_SetTerm() {
    yk_se_nd_.set_complete();
    yk_wake_.set();
    return true;
}

bool CDataASDU::C_SE_ND_GetCounts(int* count) {
    int n = 0;
    if (!yk_se_nd_.get_count(n))
        return false;
    *count = n;
    return true;
}

bool CDataASDU::C_SE_ND_GetYK(unsigned char* mode, int i, unsigned short* point, unsigned short* value) {
    std::uint8_t m = 0;
    std::uint16_t p = 0, v = 0;
    if (!yk_se_nd_.get_entry(i, m, p, v))
        return false;
    *mode = m;
    *point = p;
    *value = v;
    return true;
}

bool CDataASDU::C_SE_ND_GetTerm() {
    yk_se_nd_.release();
    return true;
}

bool CDataASDU::C_SE_ND_SetYKrt(unsigned char code) {
    return yk_se_nd_.set_result(code);
}

bool CDataASDU::C_SE_ND_GetYKrt(unsigned char* code) {
    return get_result(yk_se_nd_, code);
}

void CDataASDU::clear_command_requests() {
    yk_sc_.clear_request();
    yk_dc_.clear_request();
    yk_rc_.clear_request();
    yk_se_na_.clear_request();
    yk_se_nb_.clear_request();
    yk_se_nc_.clear_request();
    yk_bo_.clear_request();
}

// --- command thread ----------------------------------------------------------

void CDataASDU::YK_startthread(bool on) {
    if (!on) {
        yk_run_.store(false);
        yk_wake_.set();
        return;
    }
    if (on_command_thread()) {
        // Started again from one of its own callbacks: the loop goes on.
        yk_run_.store(true);
        return;
    }
    std::lock_guard<std::mutex> control(yk_control_mutex_);
    {
        std::lock_guard<std::mutex> life(yk_life_mutex_);
        yk_run_.store(true);
        // A thread that has not yet made its last test of the run flag sees
        // it set again and keeps serving: one command thread per station.
        if (yk_alive_)
            return;
        yk_alive_ = true;
    }
    // Joins one that has ended, then starts the new one.
    if (!yk_thread_.start([this] { YK_threadfunc(this); })) {
        std::lock_guard<std::mutex> life(yk_life_mutex_);
        yk_alive_ = false;
    }
}

bool CDataASDU::on_command_thread() const {
    return yk_thread_id_.load() == std::this_thread::get_id();
}

void CDataASDU::YK_stopthread() {
    yk_run_.store(false);
    yk_wake_.set();
    if (on_command_thread())
        return;  // the thread ends after this pass; its next start or the destructor joins it
    std::lock_guard<std::mutex> control(yk_control_mutex_);
    yk_thread_.join();
}

void CDataASDU::YK_threadfunc(void* station) {
    static_cast<CDataASDU*>(station)->YK_func();
}

bool CDataASDU::yk_keep_running() {
    std::lock_guard<std::mutex> life(yk_life_mutex_);
    if (yk_run_.load())
        return true;
    yk_alive_ = false;
    return false;
}

// The thread sleeps until it has something to do: every post, the station's
// serving again after a stop or halt and the end of the thread wake it. A
// selection needs no wake at its deadline, since whoever asks whether a type
// is selected ends an expired selection first.
void CDataASDU::YK_func() {
    yk_live_.fetch_add(1);
    yk_thread_id_.store(std::this_thread::get_id());
    while (yk_keep_running()) {
        SC_timeout_threadfunc(this);
        DC_timeout_threadfunc(this);
        RC_timeout_threadfunc(this);
        BO_timeout_threadfunc(this);
        // Tested before each executor, so a halt or a stop of the station
        // holds back what is posted after it, also within a pass.
        using Executor = void (CDataASDU::*)();
        for (Executor serve : {&CDataASDU::SC_exfunc, &CDataASDU::DC_exfunc, &CDataASDU::RC_exfunc,
                               &CDataASDU::BO_exfunc, &CDataASDU::SE_NA_exfunc, &CDataASDU::SE_NB_exfunc,
                               &CDataASDU::SE_NC_exfunc, &CDataASDU::SE_ND_exfunc}) {
            if (yk_serving_.load() && !yk_halted_.load())
                (this->*serve)();
        }
        yk_wake_.wait();
    }
    yk_thread_id_.store(std::thread::id());
    yk_live_.fetch_sub(1);
}

// --- executors ---------------------------------------------------------------

template <class Value, class Select, class Operate>
void CDataASDU::serve_selectable(YKslotStru<Value>& box, Select select, Operate operate) {
    CommandRequest<Value> r;
    if (!box.take(r))
        return;
    if (r.mode == 1) {
        // Asked once per select; the answer carries the select's number.
        const unsigned char code = (this->*select)(r.point, r.value);
        box.answer(r.seq, code);
    } else if (r.mode == 2) {
        (this->*operate)(r.point, r.value);
    }
}

template <class Value, class Operate>
void CDataASDU::serve_set_point(YKslotStru<Value>& box, Operate operate) {
    CommandRequest<Value> r;
    if (!box.take(r))
        return;
    if (r.mode == 1)
        box.set_result(1);  // a set-point select never reaches the host, nor waits
    else if (r.mode == 2)
        (this->*operate)(r.point, r.value);
}

void CDataASDU::SC_exfunc() {
    serve_selectable(yk_sc_, &CDataASDU::On_C_SC_select, &CDataASDU::On_C_SC_operate);
}

void CDataASDU::DC_exfunc() {
    serve_selectable(yk_dc_, &CDataASDU::On_C_DC_select, &CDataASDU::On_C_DC_operate);
}

void CDataASDU::RC_exfunc() {
    serve_selectable(yk_rc_, &CDataASDU::On_C_RC_select, &CDataASDU::On_C_RC_operate);
}

void CDataASDU::BO_exfunc() {
    serve_selectable(yk_bo_, &CDataASDU::On_C_BO_select, &CDataASDU::On_C_BO_operate);
}

void CDataASDU::SE_NA_exfunc() {
    serve_set_point(yk_se_na_, &CDataASDU::On_C_SE_NA_operate);
}

void CDataASDU::SE_NB_exfunc() {
    serve_set_point(yk_se_nb_, &CDataASDU::On_C_SE_NB_operate);
}

void CDataASDU::SE_NC_exfunc() {
    serve_set_point(yk_se_nc_, &CDataASDU::On_C_SE_NC_operate);
}

void CDataASDU::SE_ND_exfunc() {
    int count = 0;
    if (!C_SE_ND_GetCounts(&count))
        return;
    // The batch stays complete while its entries are executed, so no new
    // request mixes with it; the mode byte is not acted on.
    for (int i = 0; i < count; ++i) {
        unsigned char mode = 0;
        unsigned short point = 0, value = 0;
        if (C_SE_ND_GetYK(&mode, i, &point, &value))
            On_C_SE_ND_operate(point, value);
    }
    C_SE_ND_GetTerm();
}

// --- select timers -----------------------------------------------------------

void CDataASDU::SC_timeout_threadfunc(void* station) {
    auto* st = static_cast<CDataASDU*>(station);
    st->selection_[kSelSC].expire(st->command_clock_ms());
}

void CDataASDU::DC_timeout_threadfunc(void* station) {
    auto* st = static_cast<CDataASDU*>(station);
    st->selection_[kSelDC].expire(st->command_clock_ms());
}

void CDataASDU::RC_timeout_threadfunc(void* station) {
    auto* st = static_cast<CDataASDU*>(station);
    st->selection_[kSelRC].expire(st->command_clock_ms());
}

void CDataASDU::BO_timeout_threadfunc(void* station) {
    auto* st = static_cast<CDataASDU*>(station);
    st->selection_[kSelBO].expire(st->command_clock_ms());
}

}  // namespace IEC_ASDU_NAMESPACE
