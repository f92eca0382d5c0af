// Integrated totals: the running counter readings the host writes, the
// frozen copy with its time, the counter interrogation (type 101) that
// freezes or asks for them, and the frames of types 16 and 37 that carry them.

#include <cstdio>
#include <cstring>
#include <mutex>

#include "CounterCodec.h"
#include "PointTableImpl.h"
#include "TimeTag.h"

// Counter values pass from Data through a freeze into FreezeData, and frames read only the frozen
// copy, so a host write shows up on the link after the next freeze. A counter interrogation runs
// in stages: decodeC_CI_NA_1 queues the confirmation and settles the group, encodeC_CI_NA_1 builds
// that confirmation and, for a read, starts the pass, frame() sends the counters a frame at a
// time, and encodeC_CIterm_NA_1 closes it. ReqcallPtr and ReqcallFlag carry the progress of the
// pass between these calls. Readings and freeze time are guarded by the family's data mutex, while
// the quality octets are atomics used without it.
inline namespace IEC_ASDU_NAMESPACE {

namespace {

// Slot 12 holds the confirmation or refusal; slot 18 holds the data pass and the saved request
// that its termination answers.
constexpr unsigned char kConfirmSlot = 12;
constexpr unsigned char kDataSlot = 18;

}  // namespace

// Resets the first n entries, n being the configured count; anything beyond it keeps its content.
// A pass in progress is forgotten too.
void CDataASDU::CounterTable::clear(CDataASDU& st) {
    const int n = FamilyAccess::count<IT_Traits>(st);
    {
        std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<IT_Traits>(st));
        for (int i = 0; i < n; ++i) {
            Data[i] = 0;
            FreezeData[i] = 0;
        }
        FreezeTime = Timestru{};
    }
    for (int i = 0; i < n; ++i) Quality[i].store(0, std::memory_order_relaxed);
    ReqcallPtr = 0;
    ReqcallFlag = 0;
}

// A null pointer or an index outside the table is ignored without a report, and the frozen copy
// stays as it was.
void CDataASDU::IT_NA_SetData(int i, std::uint32_t* v) {
    if (v == nullptr || !valid_point_index(kFamilyIT, i))
        return;
    std::lock_guard<std::recursive_mutex> lock(data_mutex_[IT_Traits::kMutex]);
    IT_NA_.Data[i] = *v;
}

std::uint32_t CDataASDU::IT_NA_GetData(int i) {
    if (!valid_point_index(kFamilyIT, i))
        return 0;
    std::lock_guard<std::recursive_mutex> lock(data_mutex_[IT_Traits::kMutex]);
    return IT_NA_.Data[i];
}

std::uint32_t CDataASDU::IT_NA_GetFreezeData(int i) {
    if (!valid_point_index(kFamilyIT, i))
        return 0;
    std::lock_guard<std::recursive_mutex> lock(data_mutex_[IT_Traits::kMutex]);
    return IT_NA_.FreezeData[i];
}

// With 0xA0 stored, iv = 0, ca = 1 and cy = 2 give 0x60: 0x80 is cleared, 0x40 is set and 0x20
// stays.
void CDataASDU::IT_NA_SetQuality(int i, unsigned char iv, unsigned char ca, unsigned char cy) {
    if (!valid_point_index(kFamilyIT, i))
        return;
    // Each flag: 0 clears its bit, 1 sets it, anything else leaves it. The
    // octet changes in one step, so a frame never sees half an update.
    std::atomic<std::uint8_t>& q = IT_NA_.Quality[i];
    std::uint8_t old = q.load(std::memory_order_relaxed);
    std::uint8_t next;
    // When another thread changes the octet first, the exchange fails and reloads old, so next is
    // rebuilt from the fresh value and the other thread's bits are not lost.
    do {
        next = old;
        const struct {
            unsigned char flag;
            std::uint8_t bit;
        } flags[] = {{iv, 0x80}, {ca, 0x40}, {cy, 0x20}};
        for (const auto& f : flags) {
            if (f.flag == 0)
                next = static_cast<std::uint8_t>(next & ~f.bit);
            else if (f.flag == 1)
                next = static_cast<std::uint8_t>(next | f.bit);
        }
    } while (!q.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

unsigned char CDataASDU::IT_NA_GetByteQuality(int i) {
    if (!valid_point_index(kFamilyIT, i))
        return 0;
    return IT_NA_.Quality[i].load(std::memory_order_relaxed);
}

void CDataASDU::IT_NA_Freeze() {
    {
        std::lock_guard<std::recursive_mutex> lock(data_mutex_[IT_Traits::kMutex]);
        const int n = FamilyAccess::count<IT_Traits>(*this);
        // Copied in one piece under the mutex, so IT_NA_SetData cannot slip a newer reading in
        // among the frozen ones.
        std::memcpy(IT_NA_.FreezeData, IT_NA_.Data, sizeof IT_NA_.Data[0] * static_cast<std::size_t>(n));
    }
    Timestru now{};
    GetLocalDataTime(&now);
    std::lock_guard<std::recursive_mutex> lock(data_mutex_[IT_Traits::kMutex]);
    IT_NA_.FreezeTime = now;
}

void CDataASDU::IT_NA_ResetDataflag() {
    IT_NA_.ReqcallPtr = 0;
    IT_NA_.ReqcallFlag = 0;
}

// Group 0 asks whether a pass is pending: just marked (flag set) or partly sent (pointer above 0).
// Any other group asks whether a counter of that group remains from the pointer onwards, and this
// form also clears the flag.
bool CDataASDU::IT_NA_ScanReqcallFlag(unsigned char group) {
    if (group == 0)
        return IT_NA_.ReqcallPtr > 0 || IT_NA_.ReqcallFlag != 0;
    const int n = FamilyAccess::count<IT_Traits>(*this);
    bool found = false;
    for (int i = point_table_detail::cursor_in(IT_NA_.ReqcallPtr, n); i < n && !found; ++i)
        found = IT_NA_.Def[i].group == group;
    IT_NA_.ReqcallFlag = 0;
    return found;
}

int CDataASDU::IT_NA_GetEventFrame(unsigned char*) {
    return 0;  // counters travel only as the answer to a counter interrogation
}

int CDataASDU::IT_TA_GetReqcallFrame(unsigned char* out, unsigned char group) {
    return out ? IT_NA_.frame(*this, out, group, false) : 0;
}

int CDataASDU::IT_TB_GetReqcallFrame(unsigned char* out, unsigned char group) {
    return out ? IT_NA_.frame(*this, out, group, true) : 0;
}

// One counter per object, SQ = 0; the status octet holds the object's
// position within this ASDU; every object carries the freeze time.
int CDataASDU::CounterTable::frame(CDataASDU& st, unsigned char* out, std::uint8_t group, bool cp56) {
    const int n = FamilyAccess::count<IT_Traits>(st);
    // Without counters the pass is closed here; otherwise a scan for group 0 would go on reporting
    // it as pending.
    if (n == 0) {
        ReqcallPtr = 0;
        ReqcallFlag = 0;
        return 0;
    }
    const std::uint8_t type = cp56 ? counters::kTotalsCp56 : counters::kTotalsCp24;
    // The same sum as encodeC_CI_NA_1 sets for the data slot; group 0 leaves the plain base cause.
    const auto cause = static_cast<std::uint8_t>(counters::kCounterCauseBase + group);
    const std::uint16_t common = FamilyAccess::common(st);
    unsigned char time[time_tag::kCp56Size];
    {
        // The time is encoded once, before the objects, so a freeze that arrives while the frame
        // is being filled cannot give its objects different times.
        std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<IT_Traits>(st));
        if (cp56)
            time_tag::write_cp56(FreezeTime, time);
        else
            time_tag::write_cp24(FreezeTime, time);
    }
    const int time_octets = cp56 ? time_tag::kCp56Size : time_tag::kCp24Size;
    asdu_codec::AsduWriter w(out, FamilyAccess::limit(st), FamilyAccess::sizes(st));
    w.header(type, cause, common);
    // Group 0 takes every counter, group 2 only those whose Def entry says 2. Each value is
    // fetched under its own short lock.
    const int objects = point_table_detail::object_table_pass(
        w, n, ReqcallPtr, [&](int k) { return group == 0 || Def[k].group == group; },
        counters::object_octets(w.sizes(), time_octets), 1,
        [&](int k, int position) {
            counters::write_object(w, Def[k].address, st.IT_NA_GetFreezeData(k),
                                   Quality[k].load(std::memory_order_relaxed), position, time, time_octets);
        });
    // A pointer back at 0 means nothing is left to continue, so the flag goes as well and a scan
    // for group 0 turns false.
    if (ReqcallPtr == 0)
        ReqcallFlag = 0;
    // The header is already in the buffer, but a length of 0 tells the caller that there is no
    // frame.
    if (objects == 0)
        return 0;
    // The object count is known only after the pass, so it is filled in last.
    w.set_vsq(static_cast<std::uint8_t>(objects));
    st.printAsduUpRemark(type, nullptr, cause, common, static_cast<unsigned char>(objects), group);
    return w.size();
}

void CDataASDU::decodeC_CI_NA_1(unsigned char, unsigned char* asdu, int len) {
    const counters::CounterRequest r =
        counters::decode_request(asdu, len, FamilyAccess::sizes(*this), common_addr_);
    if (r.result == counters::RequestResult::kDrop)
        return;  // shorter than its fields: no state changes, no answer
    // Armed before the result is examined, so refusals and deactivations are answered as well,
    // each with the cause the decoder chose.
    serv_SetNextTypeTag(kConfirmSlot, counters::kCounterInterrogation);
    serv_SetNextCOT(kConfirmSlot, r.answer_cause);
    serv_SetPriorityBit(kConfirmSlot);
    const unsigned char type = counters::kCounterInterrogation;
    switch (r.result) {
        case counters::RequestResult::kRefuse:
            // The mask removes the test and P/N bits: 0x46 is reported as cause 6.
            if (r.error_kind == 1)
                printErrAsduDnRemark(type, 1, r.header.cause & 0x3f, 0, 0);
            else if (r.error_kind == 2)
                printErrAsduDnRemark(type, 2, 0, r.header.common, 0);
            else
                printErrAsduDnRemark(type, 4, 0, 0, r.address);
            return;
        // Only the remark is made here; the running pass ends when encodeC_CI_NA_1 builds the
        // answer with cause 9.
        case counters::RequestResult::kDeactivate: {
            char text[] = "撤销 电度";
            printAsduDnRemark(type, text, 0, 0, 0);
            return;
        }
        default:
            break;
    }
    // Must be settled before the confirmation is encoded, because encodeC_CI_NA_1 derives the
    // cause of the data slot from it.
    IT_NA_.ReqcallGroup = counters::next_group(r.qcc, IT_NA_.ReqcallGroup);
    char text[32] = "";
    switch (counters::frz(r.qcc)) {
        case counters::kRead:
            if (IT_NA_.ReqcallGroup != 0)
                std::snprintf(text, sizeof text, "组号:%d", IT_NA_.ReqcallGroup);
            else
                std::snprintf(text, sizeof text, "总召");
            break;
        case counters::kFreeze:
            // Every counter, whatever the group asked for.
            IT_NA_Freeze();
            std::snprintf(text, sizeof text, "冻结");
            break;
        default:
            break;  // freeze with reset and reset: confirmed, nothing changes
    }
    printAsduDnRemark(type, text, 0, 0, 0);
}

// Drops the data slot's request to send and rewinds the pass; the frozen values and ReqcallGroup
// stay.
void CDataASDU::end_counter_interrogation_pass() {
    serv_ResetPriorityBit(kDataSlot);
    IT_NA_.ReqcallFlag = 0;
    IT_NA_.ReqcallPtr = 0;
    walk_pos_[kWalkCounter] = 0;
}

int CDataASDU::encodeC_CI_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out) {
    const asdu_codec::HeaderSizes sizes = FamilyAccess::sizes(*this);
    const std::uint8_t qcc = counters::request_qcc(request, len, sizes);
    // Cause 9 confirms a deactivation, 7 an activation. The whole octet is compared, so a negative
    // 0x47 neither starts nor ends a pass.
    if (cot == 9) {
        end_counter_interrogation_pass();
    } else if (cot == 7 && counters::frz(qcc) == counters::kRead) {
        // A read that arrives during a pass starts it again from the first counter.
        IT_NA_.ReqcallFlag = 1;
        IT_NA_.ReqcallPtr = 0;
        walk_pos_[kWalkCounter] = 0;
        // Kept so that the termination can repeat this request's QCC once the pass is over.
        serv_BackupData(kDataSlot, request, len);
        serv_SetNextTypeTag(kDataSlot, counters::kCounterInterrogation);
        serv_SetNextCOT(kDataSlot,
                        static_cast<unsigned char>(counters::kCounterCauseBase + IT_NA_.ReqcallGroup));
        serv_SetPriorityBit(kDataSlot);
    }
    return counters::encode_answer(cot, qcc, sizes, common_addr_, out, kAsduBufSize);
}

// Answers with cause 10 from the request saved in the data slot, not from whatever the
// confirmation slot handled since.
int CDataASDU::encodeC_CIterm_NA_1(unsigned char* out) {
    int len = 0;
    const unsigned char* request = serv_RestoreData(kDataSlot, &len);
    const std::uint8_t qcc = counters::request_qcc(request, len, FamilyAccess::sizes(*this));
    return counters::encode_answer(10, qcc, FamilyAccess::sizes(*this), common_addr_, out, kAsduBufSize);
}

}  // namespace IEC_ASDU_NAMESPACE
