#pragma once

// The host's side of an outstation, shared by both public classes
// (COutstaSerial and COutstaNet derive from it): header settings, the
// background period, the set-up of every point family, the value, quality
// and deadband members, and the defaults of the configuration hook and the
// command callbacks. One body of code over the application layer, built into
// each outstation library as CDataASDU is.
//
// Threads:
// - Settings and point set-up (Init_*, init_*) belong to On_init_ASDU_process,
//   which runs on the thread that starts the station (the host's in
//   slave_start, the watchdog's in a restart). Settings made elsewhere are
//   replaced by the defaults and files at the next start.
// - The hooks run with no lock of the station's data or link held: the
//   start holds only its own across them, which slave_start and
//   slave_close wait for.
// - Value, quality, deadband, counter and protection-event members (slave_*)
//   may be called from any host thread at any time, also while the station
//   runs and while it starts or restarts; each takes the locks of its
//   family, queue or parameter table itself, and so does a start where it
//   returns the tables to their defaults (ClearAll: every start of the
//   network outstation, the watchdog's restart of either). A value written
//   meanwhile is cleared with its table or kept; none waits for the start.
//   Written before the end of initialisation, inside the hook included, a
//   value is stored without change detection (a time given still queues
//   its time-tagged event).
// - A hook may wait for another host thread calling these members; not for
//   one calling the public class's slave_start or slave_close, which waits
//   for the start under way to end.
// - The command callbacks arrive on the command thread, one at a time, with
//   no lock of the station held.
// - The public class's slave_start and slave_close may be called from any
//   hook or callback: they are carried out once the callback has returned.
//
// Indexes are point indexes within a family (object address = the family's
// first address + index). Bounds: a count from 0 to 1024, an index from 0 to
// count - 1 (parameter entries: 0 to 1023), a cause size of 1 or 2, an object
// address size of 1 to 3, a common-address size of 1 or 2; a value outside
// its bounds is ignored and the previous setting stays.

#include <cstdint>

#include "CDataASDU.h"
#include "common/SystemTime.h"
#include "platform/Export.h"

inline namespace IEC_ASDU_NAMESPACE {

class IEC_EXPORT COutstaHost : public CDataASDU {
public:
    COutstaHost();
    ~COutstaHost() override;

    // --- header settings and background period
    void Init_CauseOfTransfer_Size(int size);   // 1 or 2 octets
    void Init_InfoBodyAddr_Size(int size);      // 1, 2 or 3 octets
    void Init_ASDU_Common_addr_size(int size);  // 1 or 2 octets
    void Init_ASDU_Common_addr(unsigned short address);
    void Init_Backgroundperiod(int seconds);  // interval of the background scan

    // --- point set-up. create: count, object-address range and, where the
    // family has time-tagged events, their time format (0: CP24Time2a,
    // otherwise CP56Time2a). setgroup: interrogation group of one point (and
    // for measured values the attribute, bit 0 = cyclic, and the factor).
    // enable: lists the family's types as served, or removes them.
    void init_SP_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_SP_setgroup(int index, unsigned char group);
    void init_SP_enable(bool on);  // types 1 and 2
    void init_DP_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_DP_setgroup(int index, unsigned char group);
    void init_DP_enable(bool on);  // types 3 and 4
    void init_ST_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_ST_setgroup(int index, unsigned char group);
    void init_ST_enable(bool on);  // types 5 and 6
    void init_BO_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_BO_setgroup(int index, unsigned char group);
    void init_BO_enable(bool on);  // types 7 and 8
    void init_PS_create(int count, std::uint32_t first, std::uint32_t last);
    void init_PS_setgroup(int index, unsigned char group);
    void init_PS_enable(bool on);  // type 20
    void init_ME_NA_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_ME_NA_setgroup(int index, unsigned char group, unsigned char attribute, float factor);
    void init_ME_NA_enable(bool on);  // types 9 and 10
    void init_ME_NB_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_ME_NB_setgroup(int index, unsigned char group, unsigned char attribute, float factor);
    void init_ME_NB_enable(bool on);  // types 11 and 12
    void init_ME_NC_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_ME_NC_setgroup(int index, unsigned char group, unsigned char attribute, float factor);
    void init_ME_NC_enable(bool on);  // types 13 and 14
    void init_ME_ND_create(int count, std::uint32_t first, std::uint32_t last);
    void init_ME_ND_setgroup(int index, unsigned char group, unsigned char attribute, float factor);
    void init_ME_ND_enable(bool on);  // type 21
    void init_IT_NA_create(int count, std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_IT_NA_setgroup(int index, unsigned char group);
    void init_IT_NA_enable(bool on);  // type 15 (answered as 16 or 37)
    // Protection events have no count and no enable member: only
    // asdulistconfig.txt lists types 17 to 19.
    void init_EP_TA_create(std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_EP_TB_create(std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_EP_TC_create(std::uint32_t first, std::uint32_t last, unsigned char format);
    void init_P_ME_NA_create(int count, std::uint32_t first, std::uint32_t last);
    void init_P_ME_NA_setgroup(int index, unsigned char group);
    void init_P_ME_NA_enable(bool on);  // type 110
    void init_P_ME_NB_create(int count, std::uint32_t first, std::uint32_t last);
    void init_P_ME_NB_setgroup(int index, unsigned char group);
    void init_P_ME_NB_enable(bool on);  // type 111
    void init_P_ME_NC_create(int count, std::uint32_t first, std::uint32_t last);
    void init_P_ME_NC_setgroup(int index, unsigned char group);
    void init_P_ME_NC_enable(bool on);  // type 112
    // Command ranges: the point a command callback receives is its index in
    // the range.
    void init_C_SC_create(std::uint32_t first, std::uint32_t last);
    void init_C_SC_enable(bool on);  // type 45
    void init_C_DC_create(std::uint32_t first, std::uint32_t last);
    void init_C_DC_enable(bool on);  // type 46
    void init_C_RC_create(std::uint32_t first, std::uint32_t last);
    void init_C_RC_enable(bool on);  // type 47
    void init_C_SE_NA_create(std::uint32_t first, std::uint32_t last);
    void init_C_SE_NA_enable(bool on);  // type 48
    void init_C_SE_NB_create(std::uint32_t first, std::uint32_t last);
    void init_C_SE_NB_enable(bool on);  // type 49
    void init_C_SE_NC_create(std::uint32_t first, std::uint32_t last);
    void init_C_SE_NC_enable(bool on);  // type 50
    void init_C_BO_create(std::uint32_t first, std::uint32_t last);
    void init_C_BO_enable(bool on);  // type 51
    // Multiple set-points share the range of C_SE_NA: this writes that range.
    void init_C_SE_ND_create(std::uint32_t first, std::uint32_t last);
    void init_C_SE_ND_enable(bool on);  // type 136

    // --- values. With a time (its contents are not read), one time-tagged
    // event is also queued, stamped with the station clock and carrying the
    // point's present quality, whatever the change detection decided; a full
    // queue drops it (the value is stored all the same).
    void slave_SP_SetData(int index, unsigned char value, SYSTEMTIME* time);
    void slave_DP_SetData(int index, unsigned char value, SYSTEMTIME* time);
    void slave_ST_SetData(int index, char value, SYSTEMTIME* time);
    void slave_BO_SetData(int index, std::uint32_t value, SYSTEMTIME* time);
    void slave_ME_NA_SetData(int index, unsigned short value, SYSTEMTIME* time);
    void slave_ME_NB_SetData(int index, unsigned short value, SYSTEMTIME* time);
    void slave_ME_NC_SetData(int index, float value, SYSTEMTIME* time);
    void slave_PS_SetData(int index, unsigned short value);
    void slave_ME_ND_SetData(int index, unsigned short value);
    void slave_IT_NA_SetData(int index, std::uint32_t value);
    // Protection events: queued only with a time; the object address is the
    // family's first address + index and must stay below 65536 (a larger
    // one, or a negative index, is ignored). The address is taken when the
    // event is set, so an event set before a start has set the ranges up
    // (before the first start, and at every start until
    // On_init_ASDU_process has returned) is dropped: it would carry the
    // built-in range's address, not the host's. Flags: IV, NT, SB, BL and
    // the fifth quality flag, 0 or 1 each.
    void slave_EP_TA_SetData(int index, unsigned char event, unsigned short elapsed_ms, SYSTEMTIME* time,
                             unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                             unsigned char ov);
    void slave_EP_TB_SetData(int index, unsigned char event, unsigned short elapsed_ms, SYSTEMTIME* time,
                             unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                             unsigned char ov);
    void slave_EP_TC_SetData(int index, unsigned char event, unsigned short elapsed_ms, SYSTEMTIME* time,
                             unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                             unsigned char ov);

    // --- quality: each flag 0 or 1, handed to the family unchanged (the
    // families say how each value sets, clears or leaves its bit).
    void slave_SP_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                             unsigned char bl);
    void slave_DP_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                             unsigned char bl);
    void slave_ST_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                             unsigned char bl, unsigned char ov);
    void slave_BO_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                             unsigned char bl, unsigned char ov);
    void slave_PS_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                             unsigned char bl, unsigned char ov);
    void slave_ME_NA_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                unsigned char bl, unsigned char ov);
    void slave_ME_NB_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                unsigned char bl, unsigned char ov);
    void slave_ME_NC_SetQuality(int index, unsigned char iv, unsigned char nt, unsigned char sb,
                                unsigned char bl, unsigned char ov);
    void slave_IT_NA_SetQuality(int index, unsigned char iv, unsigned char ca, unsigned char cy);

    // --- deadbands: the threshold of the point's parameter entry (index 0 to
    // 1023). ME_ND's change detection uses the entries of ME_NA, so its
    // members read and write the same thresholds as ME_NA's.
    void slave_ME_NA_setDeadband(int index, unsigned short deadband);
    unsigned short slave_ME_NA_getDeadband(int index);
    void slave_ME_NB_setDeadband(int index, unsigned short deadband);
    unsigned short slave_ME_NB_getDeadband(int index);
    void slave_ME_NC_setDeadband(int index, float deadband);
    float slave_ME_NC_getDeadband(int index);
    void slave_ME_ND_setDeadband(int index, unsigned short deadband);
    unsigned short slave_ME_ND_getDeadband(int index);

    // The hook and the command callbacks keep the application layer's
    // defaults: the hook does nothing, every select is refused (0), every
    // operate does nothing.

private:
    // One body per kind of member, driven by the family's traits.
    template <class Traits>
    void create_points(int count, std::uint32_t first, std::uint32_t last, unsigned char format);
    template <class Traits>
    void enable_family(bool on);
    void set_group(PointFamily family, int index, unsigned char group);
    void set_measured_group(PointFamily family, int index, unsigned char group, unsigned char attribute,
                            float factor);
    void set_range(AddrRangeId range, std::uint32_t first, std::uint32_t last);
    template <class Traits, class Queue>
    void set_with_event(Queue& queue, DataMutexId queue_mutex, int index, typename Traits::Value value,
                        const SYSTEMTIME* time);
    template <class Queue, class Payload>
    void protection_event(Queue& queue, DataMutexId queue_mutex, AddrRangeId range, int index,
                          const Payload& payload, const SYSTEMTIME* time, unsigned char iv, unsigned char nt,
                          unsigned char sb, unsigned char bl, unsigned char ov);
};

}  // namespace IEC_ASDU_NAMESPACE
