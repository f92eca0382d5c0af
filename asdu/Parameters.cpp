// Parameters of measured values (types 110, 111, 112): the tables the change
// judge of the measured families reads, their activation by the controlling
// station with its confirmation, and their answer to a group interrogation.
// Written once for the three value types.

#include <cstdio>
#include <mutex>

#include "ParameterCodec.h"
#include "PointTableImpl.h"

// Keeps four parameter values per measured point in parallel arrays and moves them between the
// station's callers and the wire. An activation goes through decode, which checks it, queues the
// type and cause of the answer and then stores the value; encode later builds that answer from the
// request octets alone. Interrogation runs over several calls: ScanReqcallFlag tells whether
// entries are still due, and each GetReqcallFrame call sends one frame and leaves ReqcallPtr at
// the entry that opens the next. Values are read and written under the family's data mutex.
inline namespace IEC_ASDU_NAMESPACE {

namespace {

constexpr unsigned char kConfirmSlot = 10;

// A two-octet value prints as its raw unsigned number, so the default low limit 0x8000 appears as
// 32768 and not as -32768.
template <class Value>
void format_value(char* out, std::size_t size, Value v) {
    if constexpr (sizeof(Value) == 2)
        std::snprintf(out, size, " setval=%d", static_cast<int>(v));  // as an unsigned number
    else
        std::snprintf(out, size, " setval=%f", static_cast<double>(v));
}

}  // namespace

template <class Traits>
void CDataASDU::ParameterTable<Traits>::clear(CDataASDU& st) {
    using D = measured::ParamDefaults<Value>;
    // Every entry, not only those below the count: the judge of a measured
    // point reads the entry of its own index whatever this family's count.
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
    for (int i = 0; i < kMaxPoints; ++i) {
        Threshold[i] = D::kThreshold;
        Smoothing[i] = D::kSmoothing;
        LowLimit[i] = D::kLowLimit;
        HighLimit[i] = D::kHighLimit;
    }
    // An interrogation pass that was under way is dropped with the old values; the next one begins
    // at entry 0.
    ReqcallPtr = 0;
    ReqcallFlag = 0;
}

// Writes the threshold only; smoothing and limits are set by decode and clear. An index outside
// the table is ignored, while one at or beyond the family's count is still stored.
template <class Traits>
void CDataASDU::ParameterTable<Traits>::SetData(CDataASDU& st, int i, Value v) {
    if (i < 0 || i >= kMaxPoints)
        return;
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
    Threshold[i] = v;
}

// The measured judge calls this while holding its own family's mutex, so nothing here may take a
// measured family's mutex. A bad index or an unknown kind yields zero, which a caller cannot tell
// from a stored zero.
template <class Traits>
typename Traits::Value CDataASDU::ParameterTable<Traits>::GetData(CDataASDU& st, int i, std::uint8_t kind) {
    if (i < 0 || i >= kMaxPoints)
        return Value{};
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
    switch (kind) {
        case measured::kThreshold:
            return Threshold[i];
        case measured::kSmoothing:
            return Smoothing[i];
        case measured::kLowLimit:
            return LowLimit[i];
        case measured::kHighLimit:
            return HighLimit[i];
        default:
            return Value{};
    }
}

// Rewinds the interrogation only; unlike clear, it leaves the parameter values as they are.
template <class Traits>
void CDataASDU::ParameterTable<Traits>::ResetDataflag(CDataASDU&) {
    ReqcallPtr = 0;
    ReqcallFlag = 0;
}

template <class Traits>
bool CDataASDU::ParameterTable<Traits>::ScanReqcallFlag(CDataASDU& st, std::uint8_t group) {
    if (group == 0)
        return ReqcallPtr > 0 || ReqcallFlag != 0;
    const int n = FamilyAccess::count<Traits>(st);
    bool found = false;
    // Only entries from the cursor onwards count: with the cursor at 3 and the group's sole entry
    // at index 1, the answer is false. With no entries the loop does not run and the answer is
    // false too.
    for (int i = point_table_detail::cursor_in(ReqcallPtr, n); i < n && !found; ++i)
        found = Def[i].group == group;
    ReqcallFlag = 0;
    return found;
}

// Four objects per entry, taken together or not at all, SQ = 0.
template <class Traits>
int CDataASDU::ParameterTable<Traits>::GetReqcallFrame(CDataASDU& st, unsigned char* buf,
                                                       std::uint8_t group) {
    const int n = FamilyAccess::count<Traits>(st);
    // Clearing both here keeps a scan for group 0 from reporting work that an empty family can
    // never deliver.
    if (n == 0) {
        ReqcallPtr = 0;
        ReqcallFlag = 0;
        return 0;
    }
    const std::uint16_t common = FamilyAccess::common(st);
    // Group 0 is the station interrogation with cause 20; group 3, for example, answers with cause
    // 23.
    const auto cause = static_cast<std::uint8_t>(20 + group);
    asdu_codec::AsduWriter w(buf, FamilyAccess::limit(st), FamilyAccess::sizes(st));
    w.header(Traits::kType, cause, common);
    // With 3 address octets and a 2-octet value, one entry needs 4 * (3 + 2 + 1) = 24 octets. The
    // limit of 127 objects would allow 31 such entries (124 objects), but the frame length may
    // close the frame earlier.
    const int objects = point_table_detail::object_table_pass(
        w, n, ReqcallPtr, [&](int k) { return group == 0 || Def[k].group == group; },
        measured::entry_octets<Value>(w.sizes()), 4,
        [&](int k, int) {
            // The order must follow the kind numbers, because write_entry takes the value of a
            // kind from position kind - 1.
            const Value by_kind[4] = {
                GetData(st, k, measured::kThreshold), GetData(st, k, measured::kSmoothing),
                GetData(st, k, measured::kLowLimit), GetData(st, k, measured::kHighLimit)};
            measured::write_entry(w, Def[k].address, by_kind);
        });
    // The pass never stops at entry 0, since an entry too large for an empty frame is skipped, so
    // a zero cursor here means the end of the table was reached. The flag is cleared even if the
    // last call took nothing.
    if (ReqcallPtr == 0)
        ReqcallFlag = 0;
    if (objects == 0)
        return 0;
    // Counts objects, not entries: 10 entries give 40.
    w.set_vsq(static_cast<std::uint8_t>(objects));
    st.printAsduUpRemark(Traits::kType, nullptr, cause, common, static_cast<unsigned char>(objects), group);
    return w.size();
}

template <class Traits>
void CDataASDU::ParameterTable<Traits>::decode(CDataASDU& st, const unsigned char* asdu, int length) {
    const AddrRange range = st.addr_range_[Traits::kRange];
    const measured::ParamTarget target{st.IsTaginlist(Traits::kType), FamilyAccess::common(st), range.first,
                                       range.last, kMaxPoints};
    // The index is the address less the start of the range, so address 0x5003 in a range from
    // 0x5001 selects entry 2. The bound is the table capacity, not the family's count.
    const auto a = measured::decode_activation<Value>(asdu, length, FamilyAccess::sizes(st), target);
    if (a.result == measured::ActivationResult::kDrop)
        return;  // shorter than its fields: nothing written, nothing answered
    // Queued before the result is examined, so a refusal (causes 44 to 47) is answered in the same
    // way as an acceptance (cause 7).
    st.serv_SetNextTypeTag(kConfirmSlot, Traits::kType);
    st.serv_SetNextCOT(kConfirmSlot, a.answer_cause);
    st.serv_SetPriorityBit(kConfirmSlot);
    if (a.result == measured::ActivationResult::kRefuse) {
        switch (a.error_kind) {
            case measured::kErrCause:
                st.printErrAsduDnRemark(Traits::kType, a.error_kind, a.header.cause & 0x3f, 0, 0);
                break;
            case measured::kErrCommon:
                st.printErrAsduDnRemark(Traits::kType, a.error_kind, 0, a.header.common, 0);
                break;
            case measured::kErrAddress:
                st.printErrAsduDnRemark(Traits::kType, a.error_kind, 0, 0, a.address);
                break;
            default:
                st.printErrAsduDnRemark(Traits::kType, a.error_kind, 0, 0, 0);
                break;
        }
        return;
    }
    {
        // A kind outside 1 to 4 writes nothing and is still confirmed.
        std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
        // The kind excludes the two top bits of the QPM: 0x41 is stored as kind 1, a threshold.
        switch (a.kind()) {
            case measured::kThreshold:
                Threshold[a.index] = a.value;
                break;
            case measured::kSmoothing:
                Smoothing[a.index] = a.value;
                break;
            case measured::kLowLimit:
                LowLimit[a.index] = a.value;
                break;
            case measured::kHighLimit:
                HighLimit[a.index] = a.value;
                break;
            default:
                break;
        }
    }
    // The lock has been released by now, so printing never holds up the judge. The longest float,
    // about 47 characters after the 8 of the label, still fits in value.
    char point[48];
    char value[64];
    char text[128];
    std::snprintf(point, sizeof point, " 设串点号:%d", a.index);
    format_value(value, sizeof value, a.value);
    std::snprintf(text, sizeof text, "%s %s", point, value);
    st.printAsduDnRemark(Traits::kType, text, 0, 0, 0);
}

// Reads nothing from the tables: the value and QPM sent back are those of the request, even if it
// was refused. The caller must supply kAsduBufSize octets at out.
template <class Traits>
int CDataASDU::ParameterTable<Traits>::encode(CDataASDU& st, std::uint8_t cause, const unsigned char* request,
                                              int length, unsigned char* out) {
    return measured::encode_confirmation(Traits::kType, cause, request, length, FamilyAccess::sizes(st),
                                         FamilyAccess::common(st), out, kAsduBufSize);
}

// The template bodies are visible in this source file only, so these instantiations provide the
// code that other source files link to.
template struct CDataASDU::ParameterTable<CDataASDU::P_ME_NA_Traits>;
template struct CDataASDU::ParameterTable<CDataASDU::P_ME_NB_Traits>;
template struct CDataASDU::ParameterTable<CDataASDU::P_ME_NC_Traits>;

// The published members of a parameter family with prefix P over its table P_;
// a null value or buffer is refused.
#define IEC_PARAMETER_FAMILY_MEMBERS(P, V)                                              \
    void CDataASDU::P##_SetData(int i, V* v) {                                          \
        if (v)                                                                          \
            P##_.SetData(*this, i, *v);                                                 \
    }                                                                                   \
    V CDataASDU::P##_GetData(int i, unsigned char kind) {                               \
        return P##_.GetData(*this, i, kind);                                            \
    }                                                                                   \
    int CDataASDU::P##_GetReqcallFrame(unsigned char* buf, unsigned char group) {       \
        return buf ? P##_.GetReqcallFrame(*this, buf, group) : 0;                       \
    }                                                                                   \
    bool CDataASDU::P##_ScanReqcallFlag(unsigned char group) {                          \
        return P##_.ScanReqcallFlag(*this, group);                                      \
    }                                                                                   \
    void CDataASDU::P##_ResetDataflag() {                                               \
        P##_.ResetDataflag(*this);                                                      \
    }                                                                                   \
    void CDataASDU::decode##P##_1(unsigned char, unsigned char* asdu, int length) {     \
        P##_.decode(*this, asdu, length);                                               \
    }                                                                                   \
    int CDataASDU::encode##P##_1(unsigned char cot, unsigned char* request, int length, \
                                 unsigned char* out) {                                  \
        return P##_.encode(*this, cot, request, length, out);                           \
    }

// V has to match the value type of the family's traits. The first argument of the decode member is
// ignored, because the type comes from the traits.
IEC_PARAMETER_FAMILY_MEMBERS(P_ME_NA, unsigned short)
IEC_PARAMETER_FAMILY_MEMBERS(P_ME_NB, unsigned short)
IEC_PARAMETER_FAMILY_MEMBERS(P_ME_NC, float)

}  // namespace IEC_ASDU_NAMESPACE
