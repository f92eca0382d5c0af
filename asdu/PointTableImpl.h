#pragma once

// The operations of a point family, written once for every family: change
// test, quality, the spontaneous ring pass (SQ = 0), the interrogation and
// background table passes (SQ = 1), scans and resets. Included by the source
// file of each family, which instantiates PointTable for its traits. Not part
// of any public header.
//
// Frame rules: each builder writes at most one ASDU through the bounded
// writer, at most 127 objects, never longer than the largest ASDU length;
// an object that does not fit closes the frame and stays where it is, unread,
// to open the next one. Builders take no lock of their own (each accessor
// takes what it needs) and report their remark after every lock is released.

#include <cstdio>
#include <cstring>
#include <mutex>

#include "AsduCodec.h"
#include "CDataASDU.h"

inline namespace IEC_ASDU_NAMESPACE {

// The station's side of a family, gathered in one place so the table passes
// read as the rules do.
struct FamilyAccess {
    template <class Traits>
    static int count(const CDataASDU& st) {
        const int n = st.point_count_[Traits::kFamily];
        return n > CDataASDU::kMaxPoints ? CDataASDU::kMaxPoints : n;
    }
    template <class Traits>
    static std::recursive_mutex& data_mutex(CDataASDU& st) {
        return st.data_mutex_[Traits::kMutex];
    }
    static std::recursive_mutex& qual_mutex(CDataASDU& st) { return st.qual_mutex_; }
    static bool end_of_init(const CDataASDU& st) {
        return st.end_of_init_.load(std::memory_order_relaxed) != 0;
    }
    static asdu_codec::HeaderSizes sizes(const CDataASDU& st) {
        return asdu_codec::HeaderSizes{st.cause_size_, st.addr_size_, st.common_addr_size_};
    }
    static std::uint16_t common(const CDataASDU& st) { return st.common_addr_; }
    static int limit(const CDataASDU& st) { return st.asdu_limit(); }
};

namespace point_table_detail {

constexpr std::uint8_t kCauseCyclic = 1;
constexpr std::uint8_t kCauseBackground = 2;
constexpr std::uint8_t kCauseSpontaneous = 3;
constexpr std::uint8_t kCauseInterrogated = 20;

// Remark text of a spontaneous frame: a blank and each item text, for as long
// as the text is shorter than 470 characters (items are at most 31).
class RemarkText {
public:
    template <class... Args>
    void add(const char* fmt, Args... args) {
        if (len_ >= 470)
            return;
        text_[len_++] = ' ';
        const int n =
            std::snprintf(text_ + len_, sizeof text_ - static_cast<std::size_t>(len_), fmt, args...);
        if (n > 0)
            len_ += n;
        if (len_ >= static_cast<int>(sizeof text_))
            len_ = static_cast<int>(sizeof text_) - 1;
    }
    char* c_str() { return text_; }

private:
    char text_[512] = "";
    int len_ = 0;
};

// A cursor from an earlier, larger count starts again at 0.
inline std::int32_t cursor_in(std::int32_t cursor, int count) {
    return cursor >= 0 && cursor < count ? cursor : 0;
}

// A table pass with SQ = 0 for tables whose objects are not one element of
// a point (parameters: four objects per entry; counters: with their time
// tag), one frame per call: each entry that qualifies adds per_entry objects
// of `octets` octets in all, written by emit(k, objects so far), whole or not
// at all. An entry that does not fit, or would take the frame beyond 127
// objects, closes the frame and stays under the cursor; one too large for an
// empty frame is passed over, so it never holds the pass. Returns the objects
// taken; the cursor is 0 once the pass has reached the end of the table.
template <class Qualifies, class Emit>
int object_table_pass(asdu_codec::AsduWriter& w, int n, std::int32_t& cursor, Qualifies qualifies, int octets,
                      int per_entry, Emit emit) {
    int objects = 0;
    cursor = cursor_in(cursor, n);
    for (int steps = 0; steps < n; ++steps) {
        const int k = cursor;
        if (qualifies(k)) {
            const bool room = objects + per_entry <= asdu_codec::kMaxObjects && w.fits(octets);
            if (!room && objects > 0)
                break;
            if (room) {
                emit(k, objects);
                objects += per_entry;
            }
        }
        cursor = (k + 1) % n;
        if (cursor == 0 || objects == asdu_codec::kMaxObjects)
            break;
    }
    return objects;
}

}  // namespace point_table_detail

// --- values ---------------------------------------------------------------

template <class Traits>
void CDataASDU::PointTable<Traits>::SetData(CDataASDU& st, int i, Value v) {
    if (i < 0 || i >= FamilyAccess::count<Traits>(st))
        return;
    v = Traits::stored(v);
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
    if (judgeDatachangeflag(st, i, v)) {
        this->OldData[i] = this->Data[i];
        this->Data[i] = v;
    }
}

template <class Traits>
bool CDataASDU::PointTable<Traits>::judgeDatachangeflag(CDataASDU& st, int i, Value v) {
    if (i < 0 || i >= FamilyAccess::count<Traits>(st))
        return false;
    v = Traits::stored(v);
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
    // Values written during start-up reach the controlling station only
    // through interrogation, background scan or a read.
    if (!FamilyAccess::end_of_init(st))
        return true;
    if constexpr (!Traits::kWithdrawsChange)
        return Traits::judge(st, *this, i, v);
    if (v == this->Data[i])
        return false;
    if (this->Dataflag[i].load(std::memory_order_relaxed) == 0) {
        this->Reported[i] = this->Data[i];
        this->Dataflag[i].store(1, std::memory_order_relaxed);
        return true;
    }
    if (v == this->Reported[i])
        this->Dataflag[i].store(0, std::memory_order_relaxed);
    return true;
}

template <class Traits>
typename Traits::Value CDataASDU::PointTable<Traits>::GetData(CDataASDU& st, int i) {
    if (i < 0 || i >= FamilyAccess::count<Traits>(st))
        return Value{};
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
    this->Dataflag[i].store(0, std::memory_order_relaxed);
    return Traits::stored(this->Data[i]);
}

template <class Traits>
typename Traits::Value CDataASDU::PointTable<Traits>::viewdata(CDataASDU& st, int i) {
    if (i < 0 || i >= FamilyAccess::count<Traits>(st))
        return Value{};
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
    return Traits::stored(this->Data[i]);
}

template <class Traits>
typename Traits::Value CDataASDU::PointTable<Traits>::GetOldData(CDataASDU& st, int i) {
    if (i < 0 || i >= FamilyAccess::count<Traits>(st))
        return Value{};
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
    return this->OldData[i];
}

// --- qualities -------------------------------------------------------------

template <class Traits>
void CDataASDU::PointTable<Traits>::SetQuality(CDataASDU& st, int i, std::uint8_t iv, std::uint8_t nt,
                                               std::uint8_t sb, std::uint8_t bl, std::uint8_t ov) {
    if (i < 0 || i >= FamilyAccess::count<Traits>(st))
        return;
    // Every call sets the whole byte; a flag given as 0xFF stays clear.
    unsigned q = 0;
    const std::uint8_t flags[] = {iv, nt, sb, bl, ov};
    const int shifts[] = {7, 6, 5, 4, 0};
    for (int k = 0; k < 5; ++k)
        if (flags[k] != 0xFF)
            q |= static_cast<unsigned>(flags[k]) << shifts[k];
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::qual_mutex(st));
    this->OldQuality[i] = this->Quality[i];
    this->Quality[i] = static_cast<std::uint8_t>(q);
    if (this->Quality[i] != this->OldQuality[i])
        this->Qualflag[i].store(1, std::memory_order_relaxed);
}

template <class Traits>
void CDataASDU::PointTable<Traits>::GetQuality(CDataASDU& st, int i, std::uint8_t* iv, std::uint8_t* nt,
                                               std::uint8_t* sb, std::uint8_t* bl, std::uint8_t* ov) {
    std::uint8_t q = 0;
    if (i >= 0 && i < FamilyAccess::count<Traits>(st)) {
        std::lock_guard<std::recursive_mutex> lock(FamilyAccess::qual_mutex(st));
        q = this->Quality[i];
    }
    *iv = (q >> 7) & 1;
    *nt = (q >> 6) & 1;
    *sb = (q >> 5) & 1;
    *bl = (q >> 4) & 1;
    *ov = q & 1;
}

template <class Traits>
std::uint8_t CDataASDU::PointTable<Traits>::GetByteQuality(CDataASDU& st, int i) {
    if (i < 0 || i >= FamilyAccess::count<Traits>(st))
        return 0;
    std::lock_guard<std::recursive_mutex> lock(FamilyAccess::qual_mutex(st));
    this->Qualflag[i].store(0, std::memory_order_relaxed);
    return this->Quality[i];
}

template <class Traits>
bool CDataASDU::PointTable<Traits>::ScanQualityChange(CDataASDU& st) {
    const int n = FamilyAccess::count<Traits>(st);
    for (int i = 0; i < n; ++i)
        if (this->Qualflag[i].load(std::memory_order_relaxed))
            return true;
    return false;
}

template <class Traits>
typename CDataASDU::PointTable<Traits>::Sample CDataASDU::PointTable<Traits>::take(CDataASDU& st, int i) {
    Sample s{};
    if (i < 0 || i >= FamilyAccess::count<Traits>(st))
        return s;
    {
        // Value and old value under one hold: the change detection of a
        // packed point is never formed from a torn pair.
        std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
        this->Dataflag[i].store(0, std::memory_order_relaxed);
        s.value = Traits::stored(this->Data[i]);
        s.old = this->OldData[i];
    }
    s.quality = GetByteQuality(st, i);
    return s;
}

template <class Traits>
int CDataASDU::PointTable<Traits>::ReadElement(CDataASDU& st, int i, unsigned char* out) {
    if (i < 0 || i >= FamilyAccess::count<Traits>(st))
        return 0;
    Traits::element(out, take(st, i));
    return Traits::kElementSize;
}

// --- resets and scans ------------------------------------------------------

template <class Traits>
void CDataASDU::PointTable<Traits>::ResetDataflag(CDataASDU& st) {
    const int n = FamilyAccess::count<Traits>(st);
    for (int i = 0; i < n; ++i) {
        this->Dataflag[i].store(0, std::memory_order_relaxed);
        this->Qualflag[i].store(0, std::memory_order_relaxed);
    }
    this->EventPtr = 0;
    this->ReqcallPtr = 0;
    this->ReqcallFlag.store(0, std::memory_order_relaxed);
    this->CyclePtr = 0;
    this->CycleFlag.store(0, std::memory_order_relaxed);
    this->BackPtr = 0;
    this->BackFlag.store(0, std::memory_order_relaxed);
}

template <class Traits>
void CDataASDU::PointTable<Traits>::clear(CDataASDU& st) {
    const int n = FamilyAccess::count<Traits>(st);
    {
        std::lock_guard<std::recursive_mutex> lock(FamilyAccess::data_mutex<Traits>(st));
        for (int i = 0; i < n; ++i) {
            this->Data[i] = Value{};
            this->OldData[i] = Value{};
            this->Reported[i] = Value{};
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(FamilyAccess::qual_mutex(st));
        for (int i = 0; i < n; ++i) {
            this->Quality[i] = 0;
            this->OldQuality[i] = 0;
        }
    }
    ResetDataflag(st);
}

template <class Traits>
bool CDataASDU::PointTable<Traits>::ScanEventSpontFlag(CDataASDU& st) {
    const int n = FamilyAccess::count<Traits>(st);
    for (int i = 0; i < n; ++i)
        if ((this->Dataflag[i].load(std::memory_order_relaxed) ||
             this->Qualflag[i].load(std::memory_order_relaxed)) &&
            Traits::in_table_passes(Def[i]))
            return true;
    return false;
}

template <class Traits>
bool CDataASDU::PointTable<Traits>::ScanReqcallFlag(CDataASDU& st, std::uint8_t group) {
    if (group == 0)
        return this->ReqcallPtr > 0 || this->ReqcallFlag.load(std::memory_order_relaxed);
    // A group scan looks at the points still ahead of the pass; the start
    // flag plays no part and is cleared whatever the result.
    const int n = FamilyAccess::count<Traits>(st);
    bool found = false;
    for (int i = point_table_detail::cursor_in(this->ReqcallPtr, n); i < n && !found; ++i)
        found = Def[i].group == group && Traits::in_table_passes(Def[i]);
    this->ReqcallFlag.store(0, std::memory_order_relaxed);
    return found;
}

template <class Traits>
bool CDataASDU::PointTable<Traits>::ScanBackFlag(CDataASDU&) {
    return this->BackPtr > 0 || this->BackFlag.load(std::memory_order_relaxed);
}

// Cyclic data are due for as long as the family has a cyclic point; digital
// families have none.
template <class Traits>
bool CDataASDU::PointTable<Traits>::ScanCycleFlag(CDataASDU& st) {
    if constexpr (!Traits::kCyclic) {
        return false;
    } else {
        const int n = FamilyAccess::count<Traits>(st);
        for (int i = 0; i < n; ++i)
            if (!Traits::in_table_passes(Def[i]))
                return true;
        return false;
    }
}

// --- frames ----------------------------------------------------------------

// Spontaneous frame: a ring pass from EventPtr over the pending points, SQ = 0.
template <class Traits>
int CDataASDU::PointTable<Traits>::GetEventFrame(CDataASDU& st, unsigned char* buf) {
    using namespace point_table_detail;
    const int n = FamilyAccess::count<Traits>(st);
    if (n == 0)
        return 0;
    const std::uint16_t common = FamilyAccess::common(st);
    asdu_codec::AsduWriter w(buf, FamilyAccess::limit(st), FamilyAccess::sizes(st));
    w.header(Traits::kType, kCauseSpontaneous, common);
    const int object_size = w.sizes().address + Traits::kElementSize;
    RemarkText text;
    int objects = 0;
    this->EventPtr = cursor_in(this->EventPtr, n);
    for (int steps = 0; steps < n && objects < asdu_codec::kMaxObjects; ++steps) {
        const int k = this->EventPtr;
        if ((this->Dataflag[k].load(std::memory_order_relaxed) ||
             this->Qualflag[k].load(std::memory_order_relaxed)) &&
            Traits::in_table_passes(Def[k])) {
            if (!w.fits(object_size) && objects > 0)
                break;  // the point opens the next frame
            // An object too large for any frame is passed over, so it
            // never holds the ring.
            if (w.fits(object_size)) {
                const Sample s = take(st, k);
                unsigned char element[kAsduBufSize];
                Traits::element(element, s);
                w.address(Def[k].address);
                w.bytes(element, Traits::kElementSize);
                ++objects;
                if constexpr (Traits::kItemText != nullptr)
                    text.add(Traits::kItemText, k, static_cast<unsigned>(s.old),
                             static_cast<unsigned>(s.value));
            }
        }
        this->EventPtr = (k + 1) % n;
    }
    if (objects == 0)
        return 0;
    w.set_vsq(static_cast<std::uint8_t>(objects));
    st.printAsduUpRemark(Traits::kType, Traits::kItemText != nullptr ? text.c_str() : nullptr,
                         kCauseSpontaneous, common, static_cast<unsigned char>(objects), 0);
    return w.size();
}

namespace point_table_detail {

// A table pass from cursor to the end of the table over the points that
// qualify; one frame per call, SQ = 1 (one run of addresses, written once)
// unless sq0. Clears the start flag when the cursor wraps to 0. Returns the
// number of objects taken.
template <class Table, class Qualifies>
int table_pass(CDataASDU& st, Table& table, asdu_codec::AsduWriter& w, int n, std::int32_t& cursor,
               std::atomic<std::uint8_t>& flag, Qualifies qualifies, bool sq0 = false) {
    using Traits = typename Table::TraitsType;
    int objects = 0;
    std::uint32_t last = 0;
    cursor = cursor_in(cursor, n);
    for (int steps = 0; steps < n && objects < asdu_codec::kMaxObjects; ++steps) {
        const int k = cursor;
        if (qualifies(k)) {
            const std::uint32_t address = table.Def[k].address;
            if (!sq0 && objects > 0 && address != last + 1)
                break;  // an SQ = 1 frame holds one run of addresses
            const int need = (sq0 || objects == 0 ? w.sizes().address : 0) + Traits::kElementSize;
            if (!w.fits(need) && objects > 0)
                break;
            if (w.fits(need)) {
                unsigned char element[CDataASDU::kAsduBufSize];
                Traits::element(element, table.take(st, k));
                if (sq0 || objects == 0)
                    w.address(address);
                w.bytes(element, Traits::kElementSize);
                ++objects;
                last = address;
            }
        }
        cursor = (k + 1) % n;
        if (cursor == 0)
            break;  // end of the table
    }
    if (cursor == 0)
        flag.store(0, std::memory_order_relaxed);
    return objects;
}

}  // namespace point_table_detail

template <class Traits>
int CDataASDU::PointTable<Traits>::GetReqcallFrame(CDataASDU& st, unsigned char* buf, std::uint8_t group) {
    using namespace point_table_detail;
    const int n = FamilyAccess::count<Traits>(st);
    if (n == 0) {
        this->ReqcallPtr = 0;
        this->ReqcallFlag.store(0, std::memory_order_relaxed);
        return 0;
    }
    const std::uint16_t common = FamilyAccess::common(st);
    const auto cause = static_cast<std::uint8_t>(kCauseInterrogated + group);
    asdu_codec::AsduWriter w(buf, FamilyAccess::limit(st), FamilyAccess::sizes(st));
    w.header(Traits::kType, cause, common);
    const int objects = table_pass(st, *this, w, n, this->ReqcallPtr, this->ReqcallFlag, [&](int k) {
        return Traits::in_table_passes(Def[k]) && (group == 0 || Def[k].group == group);
    });
    if (objects == 0)
        return 0;
    w.set_vsq(static_cast<std::uint8_t>(asdu_codec::kSqBit | objects));
    if (Traits::kReqcallRemark)
        st.printAsduUpRemark(Traits::kType, nullptr, cause, common, static_cast<unsigned char>(objects),
                             Traits::kReqcallRemarkGroup ? group : 0);
    return w.size();
}

// Cyclic frame: a table pass over the cyclic points, SQ = 0, cause 1; its
// cursor starts again at 0 after the end of the table.
template <class Traits>
int CDataASDU::PointTable<Traits>::GetCycleFrame(CDataASDU& st, unsigned char* buf) {
    if constexpr (!Traits::kCyclic) {
        (void)st;
        (void)buf;
        return 0;
    } else {
        using namespace point_table_detail;
        const int n = FamilyAccess::count<Traits>(st);
        if (n == 0) {
            this->CyclePtr = 0;
            return 0;
        }
        const std::uint16_t common = FamilyAccess::common(st);
        asdu_codec::AsduWriter w(buf, FamilyAccess::limit(st), FamilyAccess::sizes(st));
        w.header(Traits::kType, kCauseCyclic, common);
        const int objects = table_pass(
            st, *this, w, n, this->CyclePtr, this->CycleFlag,
            [&](int k) { return !Traits::in_table_passes(Def[k]); }, true);
        if (objects == 0)
            return 0;
        w.set_vsq(static_cast<std::uint8_t>(objects));
        if (Traits::kCycleRemark)
            st.printAsduUpRemark(Traits::kType, nullptr, kCauseCyclic, common,
                                 static_cast<unsigned char>(objects), 0);
        return w.size();
    }
}

template <class Traits>
int CDataASDU::PointTable<Traits>::GetBackgroundFrame(CDataASDU& st, unsigned char* buf) {
    using namespace point_table_detail;
    const int n = FamilyAccess::count<Traits>(st);
    if (n == 0) {
        this->BackPtr = 0;
        this->BackFlag.store(0, std::memory_order_relaxed);
        return 0;
    }
    const std::uint16_t common = FamilyAccess::common(st);
    asdu_codec::AsduWriter w(buf, FamilyAccess::limit(st), FamilyAccess::sizes(st));
    w.header(Traits::kType, kCauseBackground, common);
    const int objects = table_pass(st, *this, w, n, this->BackPtr, this->BackFlag,
                                   [&](int k) { return Traits::in_table_passes(Def[k]); });
    if (objects == 0)
        return 0;
    w.set_vsq(static_cast<std::uint8_t>(asdu_codec::kSqBit | objects));
    if (Traits::kBackRemark)
        st.printAsduUpRemark(Traits::kType, nullptr, kCauseBackground, common,
                             static_cast<unsigned char>(objects), 0);
    return w.size();
}

}  // namespace IEC_ASDU_NAMESPACE

// The published members of a family with prefix P (SP_NA, ...) over its table
// P_ (SP_NA_, ...): one-line forwarders. A null value or buffer is refused:
// nothing is stored, built or consumed.
#define IEC_POINT_FAMILY_MEMBERS(P, V)                                                             \
    void CDataASDU::P##_SetData(int i, V* v) {                                                     \
        if (v)                                                                                     \
            P##_.SetData(*this, i, *v);                                                            \
    }                                                                                              \
    bool CDataASDU::P##_judgeDatachangeflag(int i, V* v) {                                         \
        return v && P##_.judgeDatachangeflag(*this, i, *v);                                        \
    }                                                                                              \
    V CDataASDU::P##_GetData(int i) {                                                              \
        return P##_.GetData(*this, i);                                                             \
    }                                                                                              \
    V CDataASDU::P##_viewdata(int i) {                                                             \
        return P##_.viewdata(*this, i);                                                            \
    }                                                                                              \
    V CDataASDU::P##_GetOldData(int i) {                                                           \
        return P##_.GetOldData(*this, i);                                                          \
    }                                                                                              \
    void CDataASDU::P##_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb,    \
                                   unsigned char bl, unsigned char ov) {                           \
        P##_.SetQuality(*this, i, iv, nt, sb, bl, ov);                                             \
    }                                                                                              \
    void CDataASDU::P##_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, \
                                   unsigned char* bl, unsigned char* ov) {                         \
        P##_.GetQuality(*this, i, iv, nt, sb, bl, ov);                                             \
    }                                                                                              \
    unsigned char CDataASDU::P##_GetByteQuality(int i) {                                           \
        return P##_.GetByteQuality(*this, i);                                                      \
    }                                                                                              \
    bool CDataASDU::P##_ScanQualityChange() {                                                      \
        return P##_.ScanQualityChange(*this);                                                      \
    }                                                                                              \
    void CDataASDU::P##_ResetDataflag() {                                                          \
        P##_.ResetDataflag(*this);                                                                 \
    }                                                                                              \
    bool CDataASDU::P##_ScanEventSpontFlag() {                                                     \
        return P##_.ScanEventSpontFlag(*this);                                                     \
    }                                                                                              \
    int CDataASDU::P##_GetEventFrame(unsigned char* buf) {                                         \
        return buf ? P##_.GetEventFrame(*this, buf) : 0;                                           \
    }                                                                                              \
    bool CDataASDU::P##_ScanReqcallFlag(unsigned char group) {                                     \
        return P##_.ScanReqcallFlag(*this, group);                                                 \
    }                                                                                              \
    int CDataASDU::P##_GetReqcallFrame(unsigned char* buf, unsigned char group) {                  \
        return buf ? P##_.GetReqcallFrame(*this, buf, group) : 0;                                  \
    }                                                                                              \
    bool CDataASDU::P##_ScanBackFlag() {                                                           \
        return P##_.ScanBackFlag(*this);                                                           \
    }                                                                                              \
    int CDataASDU::P##_GetBackgroundFrame(unsigned char* buf) {                                    \
        return buf ? P##_.GetBackgroundFrame(*this, buf) : 0;                                      \
    }                                                                                              \
    bool CDataASDU::P##_ScanCycleFlag() {                                                          \
        return P##_.ScanCycleFlag(*this);                                                          \
    }                                                                                              \
    int CDataASDU::P##_GetCycleFrame(unsigned char* buf) {                                         \
        return buf ? P##_.GetCycleFrame(*this, buf) : 0;                                           \
    }

// No operation of the station marks a point for transmission with a special
// cause, so these always answer nothing.
#define IEC_POINT_FAMILY_SPECIAL_MEMBERS(P)              \
    bool CDataASDU::P##_ScanSpecialSpontFlag() {         \
        return false;                                    \
    }                                                    \
    int CDataASDU::P##_GetSpecialFrame(unsigned char*) { \
        return 0;                                        \
    }
