// The host's members shared by both outstations: one generic body per kind of
// member, each published member a one-line call of it with its family.

#include "COutstaHost.h"

#include <mutex>

#include "EventQueue.h"
#include "FamilyTables.h"

// Set-up calls record the header field sizes, point counts, address ranges, groups and enabled
// types; value calls then feed the tables and event queues that messages are sent from. A value
// goes into its family's table first and, when the caller passes a time, is also composed as a
// spontaneous event in that family's queue. Protection events skip the tables and go straight to a
// queue, addressed from their range. The point count decides which indexes the group and event
// code accepts, so a family is created before its groups are set or its events raised. Composing a
// queue record is a multi-step job on one shared staging record, done under that queue's mutex.
inline namespace IEC_ASDU_NAMESPACE {

namespace {

// Cause of transmission 3 means spontaneous in IEC 60870-5-101 and -104. Both event bodies below
// stamp it on each record they queue, which tells the receiver that the data was sent because of a
// change and not as an answer to a request.
constexpr unsigned char kCauseSpontaneous = 3;
using family_tables::event_type;
using family_tables::time_tagged_type;

// Protection-event records carry the object address in a 16-bit field.
constexpr std::int64_t kLargestEventAddress = 0xFFFF;

}  // namespace

COutstaHost::COutstaHost() = default;
COutstaHost::~COutstaHost() = default;

// --- header settings -----------------------------------------------------------

void COutstaHost::Init_CauseOfTransfer_Size(int size) {
    // One or two octets are accepted. Another size, such as 0 or 3, is dropped without a report
    // and the earlier setting stays, so a caller cannot learn from this call that its value was
    // refused.
    if (size >= 1 && size <= 2)
        cause_size_ = size;
}

void COutstaHost::Init_InfoBodyAddr_Size(int size) {
    // Object addresses may take up to three octets, one more than the other two size settings
    // allow. A refused size leaves the earlier one in force.
    if (size >= 1 && size <= 3)
        addr_size_ = size;
}

void COutstaHost::Init_ASDU_Common_addr_size(int size) {
    if (size >= 1 && size <= 2)
        common_addr_size_ = size;
}

void COutstaHost::Init_ASDU_Common_addr(unsigned short address) {
    // The address is stored whole, without a check against the common address size: the two
    // settings are independent here and can be made in either order.
    common_addr_ = address;
}

void COutstaHost::Init_Backgroundperiod(int seconds) {
    // Unlike the size settings, the period is stored as given, zero and negative values included.
    back_period_ = seconds;
}

// --- point set-up ------------------------------------------------------------------

template <class Traits>
void COutstaHost::create_points(int count, std::uint32_t first, std::uint32_t last, unsigned char format) {
    // The three settings are applied independently: a refused count does not stop the range or the
    // format from changing. With count 10, range 100 to 109 and format 7, the family gets ten
    // points, that range and a flag of 1; with count 2000 it keeps its old count but still takes
    // the new range and flag.
    set_point_count(Traits::kFamily, count);  // 0 to 1024, otherwise the previous count stays
    set_range(Traits::kRange, first, last);
    // The flag array is indexed by the type number of the family's time-tagged form, not by
    // family. A family without such a type has 0 here, and the branch is then not compiled in, so
    // its format argument has no effect.
    if constexpr (time_tagged_type(Traits::kType) != 0)
        CP56flag[time_tagged_type(Traits::kType)] = format != 0 ? 1 : 0;
}

// Switches a family's types on or off together, so the plain type and its event type cannot drift
// apart through the published enable calls. An event type of 0 means the family has none, and only
// the plain type is switched.
template <class Traits>
void COutstaHost::enable_family(bool on) {
    // The untimed type first, so a new list serves it before its events.
    set_Tag_enable(Traits::kType, on);
    if constexpr (event_type(Traits::kType) != 0)
        set_Tag_enable(event_type(Traits::kType), on);
}

void COutstaHost::set_range(AddrRangeId range, std::uint32_t first, std::uint32_t last) {
    // Both ends are replaced together, in the order given, with no check that first is not above
    // last. The first address is the base to which protection_event adds its index.
    addr_range_[range] = AddrRange{first, last};
}

void COutstaHost::set_group(PointFamily family, int index, unsigned char group) {
    // An index outside the family's point count is ignored silently, so a group set before the
    // create call has raised the count is lost and has to be set again.
    if (valid_point_index(family, index))
        point_defs(family)[index].group = group;
}

void COutstaHost::set_measured_group(PointFamily family, int index, unsigned char group,
                                     unsigned char attribute, float factor) {
    // The index is checked before the reference is formed, so a bad index touches no entry and a
    // good one gets group, attribute and factor together.
    if (!valid_point_index(family, index))
        return;
    PointDefStru& def = point_defs(family)[index];
    def.group = group;
    def.attribute = attribute;
    def.factor = factor;
}

void COutstaHost::init_SP_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format) {
    create_points<SP_Traits>(count, first, last, format);
}
void COutstaHost::init_SP_setgroup(int index, unsigned char group) {
    set_group(kFamilySP, index, group);
}
void COutstaHost::init_SP_enable(bool on) {
    enable_family<SP_Traits>(on);
}

void COutstaHost::init_DP_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format) {
    create_points<DP_Traits>(count, first, last, format);
}
void COutstaHost::init_DP_setgroup(int index, unsigned char group) {
    set_group(kFamilyDP, index, group);
}
void COutstaHost::init_DP_enable(bool on) {
    enable_family<DP_Traits>(on);
}

void COutstaHost::init_ST_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format) {
    create_points<ST_Traits>(count, first, last, format);
}
void COutstaHost::init_ST_setgroup(int index, unsigned char group) {
    set_group(kFamilyST, index, group);
}
void COutstaHost::init_ST_enable(bool on) {
    enable_family<ST_Traits>(on);
}

void COutstaHost::init_BO_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format) {
    create_points<BO_Traits>(count, first, last, format);
}
void COutstaHost::init_BO_setgroup(int index, unsigned char group) {
    set_group(kFamilyBO, index, group);
}
void COutstaHost::init_BO_enable(bool on) {
    enable_family<BO_Traits>(on);
}

void COutstaHost::init_PS_create(int count, std::uint32_t first, std::uint32_t last) {
    // This family offers no format argument, so the shared body gets a fixed 0. No caller can
    // choose the other time format through this call.
    create_points<PS_Traits>(count, first, last, 0);
}
void COutstaHost::init_PS_setgroup(int index, unsigned char group) {
    set_group(kFamilyPS, index, group);
}
void COutstaHost::init_PS_enable(bool on) {
    enable_family<PS_Traits>(on);
}

void COutstaHost::init_ME_NA_create(int count, std::uint32_t first, std::uint32_t last,
                                    unsigned char format) {
    create_points<ME_NA_Traits>(count, first, last, format);
}
void COutstaHost::init_ME_NA_setgroup(int index, unsigned char group, unsigned char attribute, float factor) {
    set_measured_group(kFamilyME_NA, index, group, attribute, factor);
}
void COutstaHost::init_ME_NA_enable(bool on) {
    enable_family<ME_NA_Traits>(on);
}

void COutstaHost::init_ME_NB_create(int count, std::uint32_t first, std::uint32_t last,
                                    unsigned char format) {
    create_points<ME_NB_Traits>(count, first, last, format);
}
void COutstaHost::init_ME_NB_setgroup(int index, unsigned char group, unsigned char attribute, float factor) {
    set_measured_group(kFamilyME_NB, index, group, attribute, factor);
}
void COutstaHost::init_ME_NB_enable(bool on) {
    enable_family<ME_NB_Traits>(on);
}

void COutstaHost::init_ME_NC_create(int count, std::uint32_t first, std::uint32_t last,
                                    unsigned char format) {
    create_points<ME_NC_Traits>(count, first, last, format);
}
void COutstaHost::init_ME_NC_setgroup(int index, unsigned char group, unsigned char attribute, float factor) {
    set_measured_group(kFamilyME_NC, index, group, attribute, factor);
}
void COutstaHost::init_ME_NC_enable(bool on) {
    enable_family<ME_NC_Traits>(on);
}

void COutstaHost::init_ME_ND_create(int count, std::uint32_t first, std::uint32_t last) {
    // As with PS, the format is fixed at 0 because the published call has no parameter for it.
    create_points<ME_ND_Traits>(count, first, last, 0);
}
void COutstaHost::init_ME_ND_setgroup(int index, unsigned char group, unsigned char attribute, float factor) {
    set_measured_group(kFamilyME_ND, index, group, attribute, factor);
}
void COutstaHost::init_ME_ND_enable(bool on) {
    enable_family<ME_ND_Traits>(on);
}

void COutstaHost::init_IT_NA_create(int count, std::uint32_t first, std::uint32_t last,
                                    unsigned char format) {
    create_points<IT_Traits>(count, first, last, format);
}
void COutstaHost::init_IT_NA_setgroup(int index, unsigned char group) {
    set_group(kFamilyIT, index, group);
}
void COutstaHost::init_IT_NA_enable(bool on) {
    enable_family<IT_Traits>(on);
}

void COutstaHost::init_EP_TA_create(std::uint32_t first, std::uint32_t last, unsigned char format) {
    set_range(kRangeEP_TA, first, last);
    // Protection events have no point count and no table entry here, so create_points is not used
    // and the flag is set by type number directly: 17 here, 18 and 19 for the next two. A nonzero
    // format is reduced to 1.
    CP56flag[17] = format != 0 ? 1 : 0;
}
void COutstaHost::init_EP_TB_create(std::uint32_t first, std::uint32_t last, unsigned char format) {
    set_range(kRangeEP_TB, first, last);
    CP56flag[18] = format != 0 ? 1 : 0;
}
void COutstaHost::init_EP_TC_create(std::uint32_t first, std::uint32_t last, unsigned char format) {
    set_range(kRangeEP_TC, first, last);
    CP56flag[19] = format != 0 ? 1 : 0;
}

void COutstaHost::init_P_ME_NA_create(int count, std::uint32_t first, std::uint32_t last) {
    // Parameter entries form a family with a count of their own: creating ME_NA points does not
    // size this one. The deadband calls at the end of the file write into these families, so both
    // the measured family and its parameter family need setting up.
    create_points<P_ME_NA_Traits>(count, first, last, 0);
}
void COutstaHost::init_P_ME_NA_setgroup(int index, unsigned char group) {
    set_group(kFamilyP_ME_NA, index, group);
}
void COutstaHost::init_P_ME_NA_enable(bool on) {
    enable_family<P_ME_NA_Traits>(on);
}

void COutstaHost::init_P_ME_NB_create(int count, std::uint32_t first, std::uint32_t last) {
    create_points<P_ME_NB_Traits>(count, first, last, 0);
}
void COutstaHost::init_P_ME_NB_setgroup(int index, unsigned char group) {
    set_group(kFamilyP_ME_NB, index, group);
}
void COutstaHost::init_P_ME_NB_enable(bool on) {
    enable_family<P_ME_NB_Traits>(on);
}

void COutstaHost::init_P_ME_NC_create(int count, std::uint32_t first, std::uint32_t last) {
    create_points<P_ME_NC_Traits>(count, first, last, 0);
}
void COutstaHost::init_P_ME_NC_setgroup(int index, unsigned char group) {
    set_group(kFamilyP_ME_NC, index, group);
}
void COutstaHost::init_P_ME_NC_enable(bool on) {
    enable_family<P_ME_NC_Traits>(on);
}

void COutstaHost::init_C_SC_create(std::uint32_t first, std::uint32_t last) {
    // Commands have an address range but no points, so there is no count or group to set. The
    // range and the enable are separate calls and neither implies the other.
    set_range(kRangeC_SC, first, last);
}
void COutstaHost::init_C_SC_enable(bool on) {
    // Command types have no event type to switch along with them, so their enables name the single
    // type number directly instead of going through enable_family.
    set_Tag_enable(45, on);
}
void COutstaHost::init_C_DC_create(std::uint32_t first, std::uint32_t last) {
    set_range(kRangeC_DC, first, last);
}
void COutstaHost::init_C_DC_enable(bool on) {
    set_Tag_enable(46, on);
}
void COutstaHost::init_C_RC_create(std::uint32_t first, std::uint32_t last) {
    set_range(kRangeC_RC, first, last);
}
void COutstaHost::init_C_RC_enable(bool on) {
    set_Tag_enable(47, on);
}
void COutstaHost::init_C_SE_NA_create(std::uint32_t first, std::uint32_t last) {
    set_range(kRangeC_SE_NA, first, last);
}
void COutstaHost::init_C_SE_NA_enable(bool on) {
    set_Tag_enable(48, on);
}
void COutstaHost::init_C_SE_NB_create(std::uint32_t first, std::uint32_t last) {
    set_range(kRangeC_SE_NB, first, last);
}
void COutstaHost::init_C_SE_NB_enable(bool on) {
    set_Tag_enable(49, on);
}
void COutstaHost::init_C_SE_NC_create(std::uint32_t first, std::uint32_t last) {
    set_range(kRangeC_SE_NC, first, last);
}
void COutstaHost::init_C_SE_NC_enable(bool on) {
    set_Tag_enable(50, on);
}
void COutstaHost::init_C_BO_create(std::uint32_t first, std::uint32_t last) {
    set_range(kRangeC_BO, first, last);
}
void COutstaHost::init_C_BO_enable(bool on) {
    set_Tag_enable(51, on);
}
void COutstaHost::init_C_SE_ND_create(std::uint32_t first, std::uint32_t last) {
    set_range(kRangeC_SE_NA, first, last);
}
void COutstaHost::init_C_SE_ND_enable(bool on) {
    set_Tag_enable(136, on);
}

// --- values ----------------------------------------------------------------------

template <class Traits, class Queue>
void COutstaHost::set_with_event(Queue& queue, DataMutexId queue_mutex, int index,
                                 typename Traits::Value value, const SYSTEMTIME* time) {
    // The table is written first and for every call, before the time and index are tested. A call
    // with a null time therefore still updates the stored value; it only queues no event.
    auto& table = Traits::table(*this);
    table.SetData(*this, index, value);
    // A point outside the count has no object address: its event could
    // never be sent.
    if (time == nullptr || !valid_point_index(Traits::kFamily, index))
        return;
    // Every caller of the family composes in the one staging record, so it is
    // filled and queued under one hold of the queue's mutex (the point's
    // quality lock is taken inside it, as the lock order allows).
    std::recursive_mutex& mutex = data_mutex(queue_mutex);
    // The mutex is recursive, so the queue helpers that receive it may lock it again on this
    // thread without blocking themselves. Releasing it between the steps would let another caller
    // overwrite half of the staged record, mixing two points' data in one event.
    std::lock_guard<std::recursive_mutex> hold(mutex);
    event_queue::stage_value(queue, mutex, value);
    // The record carries the point's index here, not its object address. The narrowing loses
    // nothing, since the index has passed the check against a count of at most 1024.
    event_queue::stage_index(queue, mutex, static_cast<unsigned short>(index));
    event_queue::stage_cause(queue, mutex, kCauseSpontaneous);
    Timestru now{};
    // The stamp is the local time read at this moment. The time argument is only tested for null
    // and acts as the request for an event.
    GetLocalDataTime(&now);
    event_queue::stage_time(queue, mutex, now);
    std::uint8_t iv, nt, sb, bl, ov;
    // The quality is read back from the table, so the event carries the flags last set through the
    // quality calls. Setting a point's quality before its value makes the event show the new
    // flags.
    table.GetQuality(*this, index, &iv, &nt, &sb, &bl, &ov);
    event_queue::stage_quality(queue, mutex, event_queue::quality_octet(iv, nt, sb, bl, ov));
    event_queue::add_one(queue, mutex);  // a full queue drops the record
}

template <class Queue, class Payload>
void COutstaHost::protection_event(Queue& queue, DataMutexId queue_mutex, AddrRangeId range, int index,
                                   const Payload& payload, const SYSTEMTIME* time, unsigned char iv,
                                   unsigned char nt, unsigned char sb, unsigned char bl, unsigned char ov) {
    // There is no point count to check against, so only a negative index is refused here; the
    // upper limit comes from the address check below. A refused event is dropped without a report.
    if (time == nullptr || index < 0)
        return;
    std::recursive_mutex& mutex = data_mutex(queue_mutex);
    std::lock_guard<std::recursive_mutex> hold(mutex);
    // Until a start has set the ranges up, the address would be the built-in
    // one, not the host's.
    if (!protection_ranges_set_up_)
        return;
    // The record holds the object address in 16 bits: a larger address would
    // be sent as another object's.
    const std::int64_t address = static_cast<std::int64_t>(addr_range_[range].first) + index;
    // The sum is made in 64 bits so that a large first address cannot wrap round to a small one
    // and pass. With first 0xFFF0, index 15 gives 0xFFFF and is queued, while index 16 gives
    // 0x10000 and is dropped.
    if (address > kLargestEventAddress)
        return;
    event_queue::stage_value(queue, mutex, payload);
    // Unlike set_with_event, the index field gets the finished object address. A range changed
    // later therefore does not move events already queued.
    event_queue::stage_index(queue, mutex, static_cast<unsigned short>(address));
    event_queue::stage_cause(queue, mutex, kCauseSpontaneous);
    Timestru now{};
    GetLocalDataTime(&now);
    event_queue::stage_time(queue, mutex, now);
    // No table holds a quality for protection events, so the flags come from the caller with each
    // event.
    event_queue::stage_quality(queue, mutex, event_queue::quality_octet(iv, nt, sb, bl, ov));
    event_queue::add_one(queue, mutex);
}

void COutstaHost::slave_SP_SetData(int index, unsigned char value, SYSTEMTIME* time) {
    set_with_event<SP_Traits>(SP_TA_, kMutexSP_TA, index, value, time);
}
void COutstaHost::slave_DP_SetData(int index, unsigned char value, SYSTEMTIME* time) {
    set_with_event<DP_Traits>(DP_TA_, kMutexDP_TA, index, value, time);
}
void COutstaHost::slave_ST_SetData(int index, char value, SYSTEMTIME* time) {
    set_with_event<ST_Traits>(ST_TA_, kMutexST_TA, index, value, time);
}
void COutstaHost::slave_BO_SetData(int index, std::uint32_t value, SYSTEMTIME* time) {
    set_with_event<BO_Traits>(BO_TA_, kMutexBO_TA, index, value, time);
}
void COutstaHost::slave_ME_NA_SetData(int index, unsigned short value, SYSTEMTIME* time) {
    set_with_event<ME_NA_Traits>(ME_TA_, kMutexME_TA, index, value, time);
}
void COutstaHost::slave_ME_NB_SetData(int index, unsigned short value, SYSTEMTIME* time) {
    set_with_event<ME_NB_Traits>(ME_TB_, kMutexME_TB, index, value, time);
}
void COutstaHost::slave_ME_NC_SetData(int index, float value, SYSTEMTIME* time) {
    set_with_event<ME_NC_Traits>(ME_TC_, kMutexME_TC, index, value, time);
}
void COutstaHost::slave_PS_SetData(int index, unsigned short value) {
    // No time parameter means no event: the value only goes to the table. The pointer refers to
    // this call's own parameter, which is gone on return, so PS_NA_SetData must not keep it. The
    // same holds for the next two calls and the deadband setters.
    PS_NA_SetData(index, &value);
}
void COutstaHost::slave_ME_ND_SetData(int index, unsigned short value) {
    ME_ND_SetData(index, &value);
}
void COutstaHost::slave_IT_NA_SetData(int index, std::uint32_t value) {
    IT_NA_SetData(index, &value);
}

void COutstaHost::slave_EP_TA_SetData(int index, unsigned char event, unsigned short elapsed_ms,
                                      SYSTEMTIME* time, unsigned char iv, unsigned char nt, unsigned char sb,
                                      unsigned char bl, unsigned char ov) {
    // The event octet and elapsed time travel together as one payload, whose type matches the
    // queue. Queue, mutex and range must name the same family: a mismatched mutex would leave the
    // staging record unprotected against the family's other callers.
    protection_event(EP_TA_, kMutexEP_TA, kRangeEP_TA, index, EPTAdataStru{event, elapsed_ms}, time, iv, nt,
                     sb, bl, ov);
}
void COutstaHost::slave_EP_TB_SetData(int index, unsigned char event, unsigned short elapsed_ms,
                                      SYSTEMTIME* time, unsigned char iv, unsigned char nt, unsigned char sb,
                                      unsigned char bl, unsigned char ov) {
    protection_event(EP_TB_, kMutexEP_TB, kRangeEP_TB, index, EPTBdataStru{event, elapsed_ms}, time, iv, nt,
                     sb, bl, ov);
}
void COutstaHost::slave_EP_TC_SetData(int index, unsigned char event, unsigned short elapsed_ms,
                                      SYSTEMTIME* time, unsigned char iv, unsigned char nt, unsigned char sb,
                                      unsigned char bl, unsigned char ov) {
    protection_event(EP_TC_, kMutexEP_TC, kRangeEP_TC, index, EPTCdataStru{event, elapsed_ms}, time, iv, nt,
                     sb, bl, ov);
}

// --- quality -----------------------------------------------------------------------

// Single and double points have no overflow bit: 0xFF leaves the flag out.
void COutstaHost::slave_SP_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                      unsigned char bl) {
    SP_NA_SetQuality(index, iv, nt, sb, bl, 0xFF);
}
void COutstaHost::slave_DP_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                      unsigned char bl) {
    DP_NA_SetQuality(index, iv, nt, sb, bl, 0xFF);
}
void COutstaHost::slave_ST_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                      unsigned char bl, unsigned char ov) {
    ST_NA_SetQuality(index, iv, nt, sb, bl, ov);
}
void COutstaHost::slave_BO_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                      unsigned char bl, unsigned char ov) {
    BO_NA_SetQuality(index, iv, nt, sb, bl, ov);
}
void COutstaHost::slave_PS_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                      unsigned char bl, unsigned char ov) {
    PS_NA_SetQuality(index, iv, nt, sb, bl, ov);
}
void COutstaHost::slave_ME_NA_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                         unsigned char bl, unsigned char ov) {
    ME_NA_SetQuality(index, iv, nt, sb, bl, ov);
}
void COutstaHost::slave_ME_NB_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                         unsigned char bl, unsigned char ov) {
    ME_NB_SetQuality(index, iv, nt, sb, bl, ov);
}
void COutstaHost::slave_ME_NC_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                         unsigned char bl, unsigned char ov) {
    ME_NC_SetQuality(index, iv, nt, sb, bl, ov);
}
void COutstaHost::slave_IT_NA_SetQuality(int index, unsigned char iv, unsigned char ca, unsigned char cy) {
    // Counters carry their own set of flags: iv is shared with the other families, while ca and cy
    // take the place of nt, sb, bl and ov.
    IT_NA_SetQuality(index, iv, ca, cy);
}

// --- deadbands: the threshold (parameter kind 1) of the point's entry ------------------

void COutstaHost::slave_ME_NA_setDeadband(int index, unsigned short deadband) {
    P_ME_NA_SetData(index, &deadband);
}
unsigned short COutstaHost::slave_ME_NA_getDeadband(int index) {
    return P_ME_NA_GetData(index, 1);
}
void COutstaHost::slave_ME_NB_setDeadband(int index, unsigned short deadband) {
    P_ME_NB_SetData(index, &deadband);
}
unsigned short COutstaHost::slave_ME_NB_getDeadband(int index) {
    return P_ME_NB_GetData(index, 1);
}
void COutstaHost::slave_ME_NC_setDeadband(int index, float deadband) {
    P_ME_NC_SetData(index, &deadband);
}
float COutstaHost::slave_ME_NC_getDeadband(int index) {
    return P_ME_NC_GetData(index, 1);
}
void COutstaHost::slave_ME_ND_setDeadband(int index, unsigned short deadband) {
    // ME_ND has no parameter family of its own and uses the P_ME_NA entries, as ME_NA does. The
    // two share a deadband at equal indexes: setting 50 for ME_ND point 3 also makes
    // slave_ME_NA_getDeadband(3) read that entry.
    P_ME_NA_SetData(index, &deadband);
}
unsigned short COutstaHost::slave_ME_ND_getDeadband(int index) {
    return P_ME_NA_GetData(index, 1);
}

}  // namespace IEC_ASDU_NAMESPACE
