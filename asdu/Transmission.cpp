// Transmission scheduling: the walks over the served types that build the
// data answers of slots 15 to 20, the scans that tell whether data of a kind
// wait, and the end-of-initialisation message.
//
// Every walk is the same loop; what differs between the kinds is what the
// loop asks of each listed type (its scan, its builder, its pass cursor) and
// where it stops. Both are tables below.

#include "AsduCodec.h"
#include "CDataASDU.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {

constexpr unsigned char kSlotEndOfInit = 1;
constexpr unsigned char kSlotSpecial = 15;
constexpr unsigned char kSlotEvent = 16;
constexpr unsigned char kSlotReqcall = 17;
constexpr unsigned char kSlotCounter = 18;
constexpr unsigned char kSlotCycle = 19;
constexpr unsigned char kSlotBack = 20;

constexpr unsigned char kCauseCyclic = 1;
constexpr unsigned char kCauseBackground = 2;
constexpr unsigned char kCauseSpontaneous = 3;
constexpr unsigned char kCauseInitialised = 4;
constexpr unsigned char kCauseActTerm = 10;
constexpr unsigned char kCauseReturnRemote = 11;
constexpr unsigned char kCauseInterrogated = 20;
constexpr unsigned char kCauseCounterBase = 37;

constexpr unsigned char kTypeEndOfInit = 70;  // M_EI_NA_1
constexpr unsigned char kTypeInterrogation = 100;
constexpr unsigned char kTypeCounterInterrogation = 101;
constexpr unsigned char kTypeTotals = 15;
constexpr unsigned char kTypeTotalsCp56 = 16;  // CP56flag entry of the counters

// Where a walk stops when no family builds a frame.
enum class WalkEnd {
    kRing,         // back at its start: every listed type had its turn
    kWrapsToZero,  // at the end of the list: a pass never walks past it
};
struct WalkRule {
    bool ring_scan;   // the scan goes round the whole list (else start to end)
    bool scan_first;  // a type builds only when its scan is true (no pass cursor)
    WalkEnd end;
};
// Indexed by CDataASDU::WalkId.
constexpr WalkRule kWalkRules[CDataASDU::kWalkCount] = {
    {true, true, WalkEnd::kRing},           // special
    {true, true, WalkEnd::kRing},           // event
    {true, false, WalkEnd::kRing},          // cyclic
    {false, false, WalkEnd::kWrapsToZero},  // background
    {false, false, WalkEnd::kWrapsToZero},  // interrogation
    {false, false, WalkEnd::kWrapsToZero},  // counter interrogation
};

// Calls f(table) for the point family (types 1, 3, 5, 7, 9, 11, 13, 20, 21)
// whose type is listed as type; false when no such family.
template <class F>
bool with_point_table(CDataASDU& st, unsigned char type, F&& f) {
    bool found = false;
    CDataASDU::for_each_family([&](auto traits) {
        using T = decltype(traits);
        if constexpr (T::kPointState) {
            if (!found && T::kType == type) {
                found = true;
                f(T::table(st));
            }
        }
    });
    return found;
}

// The same for the parameter families (types 110, 111, 112).
template <class F>
bool with_parameter_table(CDataASDU& st, unsigned char type, F&& f) {
    bool found = false;
    CDataASDU::for_each_family([&](auto traits) {
        using T = decltype(traits);
        if constexpr (std::is_base_of_v<CDataASDU::ParameterTraits, T>) {
            if (!found && T::kType == type) {
                found = true;
                f(T::table(st));
            }
        }
    });
    return found;
}

// The CP24 types of the event queues (the CP56 builder is chosen by CP56flag).
bool is_event_queue_type(unsigned char type) {
    switch (type) {
        case 2:
        case 4:
        case 6:
        case 8:
        case 10:
        case 12:
        case 14:
        case 17:
        case 18:
        case 19:
            return true;
        default:
            return false;
    }
}

bool position_ok(int pos) {
    return pos >= 0 && pos < CDataASDU::kTagListSize;
}

}  // namespace

// --- what each kind asks of a listed type ------------------------------------

bool CDataASDU::walk_takes(WalkId kind, unsigned char type, unsigned char group) {
    switch (kind) {
        case kWalkSpecial:
            return type == 1 || type == 3 || type == 5 || type == 20;
        case kWalkEvent:
            return with_point_table(*this, type, [](auto&) {}) || is_event_queue_type(type);
        case kWalkCycle:
        case kWalkBack:
            return with_point_table(*this, type, [](auto&) {});
        case kWalkReqcall:
            // One rule for the walk and its scan: the parameters only in a
            // group interrogation of 1 to 16, so no parameter point of
            // another group keeps the interrogation open without data.
            return with_point_table(*this, type, [](auto&) {}) ||
                   (parameters_interrogated(group) && with_parameter_table(*this, type, [](auto&) {}));
        case kWalkCounter:
            return type == kTypeTotals;
        default:
            return false;
    }
}

bool CDataASDU::walk_scan(WalkId kind, unsigned char type, unsigned char group) {
    if (type == 0 || !walk_takes(kind, type, group))
        return false;
    bool any = false;
    switch (kind) {
        case kWalkSpecial:
            if (type == 1)
                any = SP_NA_ScanSpecialSpontFlag();
            else if (type == 3)
                any = DP_NA_ScanSpecialSpontFlag();
            else if (type == 5)
                any = ST_NA_ScanSpecialSpontFlag();
            else
                any = PS_NA_ScanSpecialSpontFlag();
            break;
        case kWalkEvent:
            if (!with_point_table(*this, type, [&](auto& t) { any = t.ScanEventSpontFlag(*this); }))
                any = time_tagged_pending(type);
            break;
        case kWalkCycle:
            with_point_table(*this, type, [&](auto& t) { any = t.ScanCycleFlag(*this); });
            break;
        case kWalkBack:
            with_point_table(*this, type, [&](auto& t) { any = t.ScanBackFlag(*this); });
            break;
        case kWalkReqcall:
            if (!with_point_table(*this, type, [&](auto& t) { any = t.ScanReqcallFlag(*this, group); }))
                with_parameter_table(*this, type, [&](auto& t) { any = t.ScanReqcallFlag(*this, group); });
            break;
        case kWalkCounter:
            any = IT_NA_ScanReqcallFlag(group);
            break;
        default:
            break;
    }
    return any;
}

int CDataASDU::walk_build(WalkId kind, unsigned char type, unsigned char* out, unsigned char group,
                          bool* open) {
    *open = false;
    if (type == 0 || !walk_takes(kind, type, group))
        return 0;
    int n = 0;
    switch (kind) {
        case kWalkSpecial:
            if (type == 1)
                n = SP_NA_GetSpecialFrame(out);
            else if (type == 3)
                n = DP_NA_GetSpecialFrame(out);
            else if (type == 5)
                n = ST_NA_GetSpecialFrame(out);
            else
                n = PS_NA_GetSpecialFrame(out);
            break;
        case kWalkEvent:
            if (!with_point_table(*this, type, [&](auto& t) { n = t.GetEventFrame(*this, out); }))
                n = time_tagged_frame(type, out);
            break;
        case kWalkCycle:
            with_point_table(*this, type, [&](auto& t) {
                n = t.GetCycleFrame(*this, out);
                *open = t.CyclePtr != 0;
            });
            break;
        case kWalkBack:
            with_point_table(*this, type, [&](auto& t) {
                n = t.GetBackgroundFrame(*this, out);
                *open = t.BackPtr != 0;
            });
            break;
        case kWalkReqcall: {
            auto build = [&](auto& t) {
                n = t.GetReqcallFrame(*this, out, group);
                *open = t.ReqcallPtr != 0;
            };
            if (!with_point_table(*this, type, build))
                with_parameter_table(*this, type, build);
            break;
        }
        case kWalkCounter:
            n = CP56flag[kTypeTotalsCp56] ? IT_TB_GetReqcallFrame(out, group)
                                          : IT_TA_GetReqcallFrame(out, group);
            *open = IT_NA_.ReqcallPtr != 0;
            break;
        default:
            break;
    }
    return n;
}

// --- the walk and the scan, one loop for every kind ------------------------------

int CDataASDU::walk(WalkId kind, unsigned char* out, unsigned char group) {
    const WalkRule& rule = kWalkRules[kind];
    int& pos = walk_pos_[kind];
    if (!position_ok(pos))
        pos = 0;
    const int start = pos;
    // Each step that builds nothing moves on, so a call takes at most one
    // round of the list, even when a family leaves its pass open without a
    // frame.
    for (int step = 0; step < kTagListSize; ++step) {
        const unsigned char type = TagList[pos];
        bool open = false;
        int n = 0;
        if (!rule.scan_first || walk_scan(kind, type, group))
            n = walk_build(kind, type, out, group, &open);
        // A family whose pass continues keeps the position, so its frames go
        // out one after the other; the ring walks move on after every frame,
        // so families with pending data take turns.
        if (rule.scan_first || !open || n <= 0)
            pos = (pos + 1) % kTagListSize;
        if (n > 0)
            return n;
        if (rule.end == WalkEnd::kRing ? pos == start : pos == 0)
            break;
    }
    return 0;
}

bool CDataASDU::scan_walk(WalkId kind, unsigned char group) {
    const WalkRule& rule = kWalkRules[kind];
    const int from = position_ok(walk_pos_[kind]) ? walk_pos_[kind] : 0;
    const int to = rule.ring_scan ? from + kTagListSize : kTagListSize;
    bool any = false;
    for (int k = from; k < to; ++k) any = walk_scan(kind, TagList[k % kTagListSize], group) || any;
    return any;
}

bool CDataASDU::ScanSpecialSpontFlag() {
    return scan_walk(kWalkSpecial, 0);
}

bool CDataASDU::ScanEventSpontFlag() {
    return scan_walk(kWalkEvent, 0);
}

bool CDataASDU::ScanCycleFlag() {
    return scan_walk(kWalkCycle, 0);
}

bool CDataASDU::ScanBackFlag() {
    return scan_walk(kWalkBack, 0);
}

bool CDataASDU::ScanReqcallFlag(unsigned char group) {
    return scan_walk(kWalkReqcall, group);
}

bool CDataASDU::ScanITReqcallFlag(unsigned char group) {
    return scan_walk(kWalkCounter, group);
}

// --- the transmission members ----------------------------------------------------

int CDataASDU::TxSpecial(unsigned char* out) {
    const int n = walk(kWalkSpecial, out, 0);
    serv_ResetPriorityBit(kSlotSpecial);
    if (ScanSpecialSpontFlag()) {
        serv_SetNextTypeTag(kSlotSpecial, 0);
        serv_SetNextCOT(kSlotSpecial, kCauseReturnRemote);
        serv_SetPriorityBit(kSlotSpecial);
    }
    return n;
}

int CDataASDU::TxEvent(unsigned char* out) {
    const int n = walk(kWalkEvent, out, 0);
    serv_ResetPriorityBit(kSlotEvent);
    if (ScanEventSpontFlag()) {
        serv_SetNextTypeTag(kSlotEvent, 0);
        serv_SetNextCOT(kSlotEvent, kCauseSpontaneous);
        serv_SetPriorityBit(kSlotEvent);
    }
    return n;
}

int CDataASDU::TxCycle(unsigned char* out) {
    const int n = walk(kWalkCycle, out, 0);
    serv_ResetPriorityBit(kSlotCycle);
    // A walk back at the first type begins a new cyclic pass, with or
    // without cyclic points.
    if (walk_pos_[kWalkCycle] == 0)
        serv_SetPriorityBit(kSlotCycle);
    if (ScanCycleFlag()) {
        serv_SetNextTypeTag(kSlotCycle, 0);
        serv_SetNextCOT(kSlotCycle, kCauseCyclic);
        serv_SetPriorityBit(kSlotCycle);
    }
    return n;
}

int CDataASDU::TxBack(unsigned char* out) {
    const int n = walk(kWalkBack, out, 0);
    serv_ResetPriorityBit(kSlotBack);
    if (ScanBackFlag()) {
        serv_SetNextTypeTag(kSlotBack, 0);
        serv_SetNextCOT(kSlotBack, kCauseBackground);
        serv_SetPriorityBit(kSlotBack);
    }
    return n;
}

int CDataASDU::TxReqCall(unsigned char* out, unsigned char group) {
    serv_ResetPriorityBit(kSlotReqcall);
    // The termination ends the interrogation; the slot stays clear.
    if (serv_GetNextCOT(kSlotReqcall) == kCauseActTerm)
        return encodeC_ICterm_NA_1(out);
    const int n = walk(kWalkReqcall, out, group);
    serv_SetNextTypeTag(kSlotReqcall, kTypeInterrogation);
    serv_SetNextCOT(kSlotReqcall, ScanReqcallFlag(group)
                                      ? static_cast<unsigned char>(kCauseInterrogated + group)
                                      : kCauseActTerm);
    serv_SetPriorityBit(kSlotReqcall);
    return n;
}

int CDataASDU::TxReqPulseAccount(unsigned char* out) {
    serv_ResetPriorityBit(kSlotCounter);
    if (serv_GetNextCOT(kSlotCounter) == kCauseActTerm)
        return encodeC_CIterm_NA_1(out);
    const unsigned char group = IT_NA_.ReqcallGroup;
    const int n = walk(kWalkCounter, out, group);
    serv_SetNextTypeTag(kSlotCounter, kTypeCounterInterrogation);
    serv_SetNextCOT(kSlotCounter, ScanITReqcallFlag(group)
                                      ? static_cast<unsigned char>(kCauseCounterBase + group)
                                      : kCauseActTerm);
    serv_SetPriorityBit(kSlotCounter);
    return n;
}

int CDataASDU::TxSubEnd(unsigned char* out) {
    const int n = encodeSubEnd(3, out);
    serv_ResetPriorityBit(kSlotEndOfInit);
    return n;
}

int CDataASDU::encodeSubEnd(unsigned char, unsigned char* out) {
    asdu_codec::AsduWriter w(out, kAsduBufSize,
                             asdu_codec::HeaderSizes{cause_size_, addr_size_, common_addr_size_});
    w.header(kTypeEndOfInit, kCauseInitialised, common_addr_);
    w.set_vsq(0x01);
    w.address(0);
    w.u8(0);  // COI: local power switch on
    if (!w.ok())
        return 0;
    printAsduUpRemark(kTypeEndOfInit, nullptr, kCauseInitialised, common_addr_, 1, 0);
    return w.size();
}

}  // namespace IEC_ASDU_NAMESPACE
