#pragma once

// Application layer of an outstation: point database, header settings,
// served types, configuration files, remarks and service slots.
//
// One body of code, built into each outstation library over that library's
// link class; CDataASDUBase.h of the library names the base and the few
// things that differ between the two.
//
// Threads: the settings, the served-type list and the configuration readers
// belong to the thread that builds or starts the station (the watchdog thread
// when it restarts it). Requests, answers and the remark printers run on the
// thread that serves the link, so the remark hooks are called there. Host
// threads only write values and qualities, under the data mutexes and the
// quality lock, which exist for the whole life of the object.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "CDataASDUBase.h"
#include "CommandMailbox.h"
#include "common/EventRecords.h"
#include "platform/Event.h"
#include "platform/Export.h"
#include "platform/Thread.h"

// The library that builds this class defines IEC_ASDU_BASE_<library> for
// itself and for every target linking it, and its CDataASDUBase.h checks for
// its own (so none defined stops there). A source file that sees two
// libraries would compile the class over whichever base comes first on its
// include path.
#if defined(IEC_ASDU_BASE_OUTSTASERIAL) + defined(IEC_ASDU_BASE_OUTSTANET) +                          \
        defined(IEC_ASDU_BASE_ASDU_OVER_FAKE_LINK) + defined(IEC_ASDU_BASE_ASDU_OVER_NET_LIKE_LINK) > \
    1
#error "CDataASDU.h: this source file is built with the flags of both outstation libraries (IEC_ASDU_BASE_OUTSTASERIAL and IEC_ASDU_BASE_OUTSTANET); use OutstaSerial and OutstaNet from source files of their own, each built with its own library's flags (a CMake target, or pkg-config --cflags, for each)"
#endif

inline namespace IEC_ASDU_NAMESPACE {

struct FamilyAccess;

class IEC_EXPORT CDataASDU : public CDataASDUBase {
    friend struct FamilyAccess;  // the families' generic passes

public:
    static constexpr int kMaxPoints = 1024;  // capacity of every point family
    static constexpr int kTagListSize = 32;
    static constexpr int kServSlots = 20;
    static constexpr int kRemarkSize = 1024;
    static constexpr int kAsduBufSize = 256;     // octets of an ASDU buffer between layers
    static constexpr int kDefaultMaxAsdu = 246;  // largest ASDU length set at every start
    // Smallest largest-ASDU length the frame builders work with: a 6-octet
    // header and one parameter entry of four 8-octet objects.
    static constexpr int kMinAsduLimit = 38;

    // Families that carry per-point descriptors, in the order of the point
    // counts. Not kSP, kME_NA, ...: a host may have constants of its own by
    // those names, and these would take their place, unnoticed, in the
    // member functions of its derived class.
    enum PointFamily : int {
        kFamilySP,
        kFamilyST,
        kFamilyDP,
        kFamilyPS,
        kFamilyBO,
        kFamilyME_NA,
        kFamilyME_NB,
        kFamilyME_NC,
        kFamilyME_ND,
        kFamilyIT,
        kFamilyP_ME_NA,
        kFamilyP_ME_NB,
        kFamilyP_ME_NC,
        kFamilyCount
    };
    // Information object address ranges, in their declaration order.
    enum AddrRangeId : int {
        kRangeSP,
        kRangeST,
        kRangeBO,
        kRangePS,
        kRangeDP,
        kRangeME_NA,
        kRangeME_NB,
        kRangeME_NC,
        kRangeME_ND,
        kRangeP_ME_NA,
        kRangeP_ME_NB,
        kRangeP_ME_NC,
        kRangeC_SC,
        kRangeC_DC,
        kRangeC_RC,
        kRangeC_SE_NA,
        kRangeC_SE_NB,
        kRangeC_SE_NC,
        kRangeC_BO,
        kRangeIT,
        kRangeEP_TA,
        kRangeEP_TB,
        kRangeEP_TC,
        kRangeCount
    };
    // The data mutexes, in their declaration order.
    enum DataMutexId : int {
        kMutexSP_NA,
        kMutexDP_NA,
        kMutexST_NA,
        kMutexST_TA,
        kMutexPS_NA,
        kMutexBO_NA,
        kMutexBO_TA,
        kMutexSP_TA,
        kMutexDP_TA,
        kMutexME_NA,
        kMutexME_ND,
        kMutexME_TA,
        kMutexME_TB,
        kMutexME_TC,
        kMutexME_NB,
        kMutexME_NC,
        kMutexEP_TA,
        kMutexEP_TB,
        kMutexEP_TC,
        kMutexP_ME_NA,
        kMutexP_ME_NB,
        kMutexP_ME_NC,
        kMutexIT_NA,
        kDataMutexCount
    };
    // Positions of the transmission walks in TagList.
    enum WalkId : int {
        kWalkSpecial,
        kWalkEvent,
        kWalkCycle,
        kWalkBack,
        kWalkReqcall,
        kWalkCounter,
        kWalkCount
    };

    // Per-point descriptor.
    struct PointDefStru {
        std::uint32_t address;    // information object address: first address + index
        std::uint16_t attribute;  // bit 0: sent cyclically (measured values)
        std::uint8_t group;       // interrogation group 1..16
        float factor;             // kept for the host, never sent
    };
    struct AddrRange {
        std::uint32_t first;
        std::uint32_t last;  // bounds the checks of received requests only
    };
    // One service slot; the slot number is its priority. The thread that
    // serves the link, the timer thread (slot 20) and the start (slots 1 and
    // 19) share the slots, so each field is an atomic octet; every access is
    // to one field.
    struct ServSlotStru {
        std::atomic<std::uint8_t> pending{0};
        std::atomic<std::uint8_t> next_type{0};   // type of the answer, 0 where the builder chooses
        std::atomic<std::uint8_t> next_cause{0};  // whole cause octet of the answer
    };

    // ---- point families -------------------------------------------------
    //
    // Every family with points is one PointTable<Traits>. The traits type
    // holds all that differs between the families: value type, type
    // identification, element codec, remark texts and rules, address range,
    // data mutex, default group and the family's place in the files; the
    // list Families below is the one order from which every per-family table
    // of the station is derived. The published members (SP_NA_Data,
    // SP_NA_GetEventFrame and their kin) are thin wrappers over the table:
    // data members are references into it, member functions forward to it.

    // What a line of an asduRTdata file sets for a family.
    enum class RtDataKind : std::uint8_t { kGroup, kGroupAttribFactor };

    // Cursors, values, qualities and pending flags of a family.
    template <class Value>
    struct PointState {
        std::int32_t EventPtr = 0;
        std::int32_t ReqcallPtr = 0;
        std::atomic<std::uint8_t> ReqcallFlag{0};
        std::int32_t CyclePtr = 0;
        std::atomic<std::uint8_t> CycleFlag{0};
        std::int32_t BackPtr = 0;
        std::atomic<std::uint8_t> BackFlag{0};  // raised by the timer thread
        Value Data[kMaxPoints]{};
        Value OldData[kMaxPoints]{};
        std::uint8_t Quality[kMaxPoints]{};
        std::uint8_t OldQuality[kMaxPoints]{};
        // Written by host threads under a lock, read by the scans without one.
        std::atomic<std::uint8_t> Dataflag[kMaxPoints]{};
        std::atomic<std::uint8_t> Qualflag[kMaxPoints]{};
        // The value held when the point's change flag was raised: the one the
        // controlling station last received. A change that comes back to it
        // is withdrawn; one that comes back only to the value before the last
        // write is not.
        Value Reported[kMaxPoints]{};
    };
    struct NoPointState {};

    // A value and quality read for transmission, as the element codecs take them.
    template <class Value>
    struct PointSample {
        Value value;
        Value old;  // the value before the last accepted change
        std::uint8_t quality;
    };

    // Descriptors and, for the families built on it, the whole state of one
    // family. The operations keep the published member names without the prefix;
    // they are defined in PointTableImpl.h and instantiated per family. Host
    // threads call the setters and GetQuality; everything else runs on the
    // thread that serves the link. An index outside 0..count-1 is ignored
    // (getters return 0); a count of 0 is an empty family.
    template <class Traits>
    struct PointTable
        : std::conditional_t<Traits::kPointState, PointState<typename Traits::Value>, NoPointState> {
        using TraitsType = Traits;
        using Value = typename Traits::Value;
        using Sample = PointSample<Value>;
        static constexpr PointFamily kFamily = Traits::kFamily;
        PointDefStru Def[kMaxPoints]{};

        void SetData(CDataASDU& st, int i, Value v);
        bool judgeDatachangeflag(CDataASDU& st, int i, Value v);
        Value GetData(CDataASDU& st, int i);
        Value viewdata(CDataASDU& st, int i);
        Value GetOldData(CDataASDU& st, int i);
        void SetQuality(CDataASDU& st, int i, std::uint8_t iv, std::uint8_t nt, std::uint8_t sb,
                        std::uint8_t bl, std::uint8_t ov);
        void GetQuality(CDataASDU& st, int i, std::uint8_t* iv, std::uint8_t* nt, std::uint8_t* sb,
                        std::uint8_t* bl, std::uint8_t* ov);
        std::uint8_t GetByteQuality(CDataASDU& st, int i);
        bool ScanQualityChange(CDataASDU& st);
        void ResetDataflag(CDataASDU& st);
        bool ScanEventSpontFlag(CDataASDU& st);
        int GetEventFrame(CDataASDU& st, unsigned char* buf);
        bool ScanReqcallFlag(CDataASDU& st, std::uint8_t group);
        int GetReqcallFrame(CDataASDU& st, unsigned char* buf, std::uint8_t group);
        bool ScanBackFlag(CDataASDU& st);
        int GetBackgroundFrame(CDataASDU& st, unsigned char* buf);
        bool ScanCycleFlag(CDataASDU& st);
        int GetCycleFrame(CDataASDU& st, unsigned char* buf);
        // Value, old value and quality of point i under one hold each of the
        // data mutex and the quality lock, settling its pending changes: the
        // read of a point for any frame or a read command.
        Sample take(CDataASDU& st, int i);
        // The element of point i into out (at least Traits::kElementSize
        // octets), read as take() does; its length, 0 for a bad index.
        int ReadElement(CDataASDU& st, int i, unsigned char* out);
        // Values, qualities, flags and cursors of the points below the count
        // to zero (the station's ClearAll).
        void clear(CDataASDU& st);
    };

    // Parameters of measured values, one table per value type: deadband
    // (kind 1), smoothing (2), low limit (3) and high limit (4) of the
    // measured point with the entry's index. The values are guarded by the
    // family's parameter mutex, taken inside a measured family's mutex and
    // never the other way round; cursor and start flag belong to the thread
    // that serves the link. Host threads call SetData and GetData.
    template <class Traits>
    struct ParameterTable {
        using TraitsType = Traits;
        using Value = typename Traits::Value;
        static constexpr PointFamily kFamily = Traits::kFamily;
        PointDefStru Def[kMaxPoints]{};
        std::int32_t ReqcallPtr = 0;
        std::uint8_t ReqcallFlag = 0;
        Value Threshold[kMaxPoints]{};
        Value HighLimit[kMaxPoints]{};
        Value LowLimit[kMaxPoints]{};
        Value Smoothing[kMaxPoints]{};

        void SetData(CDataASDU& st, int i, Value v);  // the deadband only
        Value GetData(CDataASDU& st, int i, std::uint8_t kind);
        int GetReqcallFrame(CDataASDU& st, unsigned char* buf, std::uint8_t group);
        bool ScanReqcallFlag(CDataASDU& st, std::uint8_t group);
        void ResetDataflag(CDataASDU& st);
        // Activation by the controlling station (slot 10) and its confirmation.
        void decode(CDataASDU& st, const unsigned char* asdu, int length);
        int encode(CDataASDU& st, std::uint8_t cause, const unsigned char* request, int length,
                   unsigned char* out);
        // Every entry to its defaults, cursor and start flag to 0.
        void clear(CDataASDU& st);
    };
    struct ParameterTraits {
        static constexpr bool kPointState = false;
        static constexpr bool kClearedByClearAll = false;
        static constexpr bool kResetByResetDataflag = false;
        static constexpr RtDataKind kRtData = RtDataKind::kGroup;
        static constexpr float kClearedFactor = 0.0f;
    };

    // Integrated totals: the running readings the host writes, the frozen
    // copy that is sent and the time of the freeze, guarded by the family's
    // mutex. The status octets are written by host threads and read by the
    // frames without a lock, each in one step. Cursor, start flag and group
    // belong to the thread that serves the link.
    struct CounterTable {
        PointDefStru Def[kMaxPoints]{};
        std::atomic<std::uint8_t> Quality[kMaxPoints]{};  // IV 0x80, CA 0x40, CY 0x20
        std::int32_t ReqcallPtr = 0;
        std::uint8_t ReqcallFlag = 0;
        std::uint8_t ReqcallGroup = 0;  // 0 for every counter, 1 to 4 for a group
        std::uint32_t Data[kMaxPoints]{};
        std::uint32_t FreezeData[kMaxPoints]{};
        Timestru FreezeTime{};

        // One frame of type 16 (CP24Time2a) or 37 (CP56Time2a).
        int frame(CDataASDU& st, unsigned char* out, std::uint8_t group, bool cp56);
        // Readings, frozen readings and status of the counters below the
        // count, the freeze time, cursor and start flag to 0.
        void clear(CDataASDU& st);
    };

    // What the digital families (and the packed single points) share. A
    // family with other rules (deadband, cyclic points, remarks of every
    // frame) says so in its own traits: the generic passes ask these.
    struct DigitalTraits {
        static constexpr bool kPointState = true;
        static constexpr bool kClearedByClearAll = true;
        static constexpr bool kResetByResetDataflag = true;
        static constexpr RtDataKind kRtData = RtDataKind::kGroup;
        static constexpr float kClearedFactor = 0.0f;
        // Change test: a write before the end of initialisation is stored
        // silently; an equal value is dropped; the first change raises the
        // flag; a change back to the value last reported withdraws it. A
        // family without this rule gives
        // static bool judge(CDataASDU&, PointTable<Traits>&, int i, Value v),
        // called under the family's data mutex.
        static constexpr bool kWithdrawsChange = true;
        template <class V>
        static V stored(V v) {
            return v;
        }
        // Points that take part in the spontaneous, interrogation and
        // background passes; the others only in the cyclic pass (SQ = 0,
        // cause 1), which a family runs only with kCyclic.
        static bool in_table_passes(const PointDefStru&) { return true; }
        static constexpr bool kCyclic = false;
        // Remarks: spontaneous frames report with their item texts (kItemText:
        // index, old and new value; nullptr for no text);
        // interrogation frames report without text, with group 0 unless
        // kReqcallRemarkGroup; background and cyclic frames as said.
        static constexpr bool kReqcallRemark = true;
        static constexpr bool kReqcallRemarkGroup = false;
        static constexpr bool kBackRemark = false;
        static constexpr bool kCycleRemark = false;
    };
    // Families that keep their state in a table of their own (the integrated
    // totals, CounterTable): descriptors only here.
    struct DescriptorTraits {
        static constexpr bool kPointState = false;
        static constexpr bool kClearedByClearAll = false;
        static constexpr bool kResetByResetDataflag = false;
        static constexpr RtDataKind kRtData = RtDataKind::kGroup;
        static constexpr float kClearedFactor = 0.0f;
    };
    // What the measured values share (types 9, 11, 13, 21): the change judge
    // with the deadband and limits of the point's parameter entry in place of
    // the digital change test; the cyclic attribute (bit 0), which sends a
    // point in cyclic frames only; a remark after every frame, with the group
    // of an interrogation; no item text.
    struct MeasuredTraits {
        static constexpr bool kPointState = true;
        static constexpr bool kClearedByClearAll = true;
        static constexpr bool kResetByResetDataflag = true;
        static constexpr RtDataKind kRtData = RtDataKind::kGroupAttribFactor;
        static constexpr float kClearedFactor = 1.0f;
        static constexpr bool kWithdrawsChange = false;
        // The change judge of point i with its deadband and limits, under the
        // family's data mutex; sets the change flag when it reports. True:
        // store the value. Defined in MeasuredFamilies.cpp.
        template <class Table, class V>
        static bool judge(CDataASDU& st, Table& table, int i, V v);
        template <class V>
        static V stored(V v) {
            return v;
        }
        static bool in_table_passes(const PointDefStru& d) { return (d.attribute & 1) == 0; }
        static constexpr bool kCyclic = true;
        static constexpr bool kReqcallRemark = true;
        static constexpr bool kReqcallRemarkGroup = true;
        static constexpr bool kBackRemark = true;
        static constexpr bool kCycleRemark = true;
        static constexpr const char* kItemText = nullptr;
    };
    // A 16-bit word little-endian, then the quality byte.
    struct WordElement {
        static constexpr int kElementSize = 3;
        static void element(unsigned char* out, const PointSample<unsigned short>& s) {
            out[0] = static_cast<unsigned char>(s.value);
            out[1] = static_cast<unsigned char>(s.value >> 8);
            out[2] = s.quality;
        }
    };

    // Per family: kFileOrder is the place in asDataTypedef.txt and
    // asDefaultGroup.txt; kFirst and kLast the built-in address range.
    struct SP_Traits : DigitalTraits {
        using Value = unsigned char;
        static constexpr PointFamily kFamily = kFamilySP;
        static constexpr AddrRangeId kRange = kRangeSP;
        static constexpr DataMutexId kMutex = kMutexSP_NA;
        static constexpr std::uint8_t kType = 1;  // M_SP_NA_1
        static constexpr std::uint32_t kFirst = 0x0001, kLast = 0x0400;
        static constexpr std::uint8_t kDefaultGroup = 1;
        static constexpr int kFileOrder = 0;
        static constexpr const char* kItemText = "SPYX[%d] %u-->%u ";
        static constexpr int kElementSize = 1;  // SIQ: the value ORed with the quality
        static void element(unsigned char* out, const PointSample<Value>& s) {
            out[0] = static_cast<unsigned char>(s.value | s.quality);
        }
        static PointTable<SP_Traits>& table(CDataASDU& st) { return st.SP_NA_; }
    };
    struct DP_Traits : DigitalTraits {
        using Value = unsigned char;
        static constexpr PointFamily kFamily = kFamilyDP;
        static constexpr AddrRangeId kRange = kRangeDP;
        static constexpr DataMutexId kMutex = kMutexDP_NA;
        static constexpr std::uint8_t kType = 3;  // M_DP_NA_1
        static constexpr std::uint32_t kFirst = 0x0401, kLast = 0x0500;
        static constexpr std::uint8_t kDefaultGroup = 2;
        static constexpr int kFileOrder = 1;
        static constexpr const char* kItemText = "DPYX[%d] %u-->%u ";
        static constexpr int kElementSize = 1;  // DIQ: the value ORed with the quality
        static void element(unsigned char* out, const PointSample<Value>& s) {
            out[0] = static_cast<unsigned char>(s.value | s.quality);
        }
        static PointTable<DP_Traits>& table(CDataASDU& st) { return st.DP_NA_; }
    };
    struct PS_Traits : DigitalTraits {
        using Value = unsigned short;
        static constexpr PointFamily kFamily = kFamilyPS;
        static constexpr AddrRangeId kRange = kRangePS;
        static constexpr DataMutexId kMutex = kMutexPS_NA;
        static constexpr std::uint8_t kType = 20;  // M_PS_NA_1
        static constexpr std::uint32_t kFirst = 0x0501, kLast = 0x0600;
        static constexpr std::uint8_t kDefaultGroup = 4;
        static constexpr int kFileOrder = 4;
        static constexpr bool kReqcallRemark = false;
        static constexpr const char* kItemText = "PSYX[%d] %04x-->%04x ";
        // SCD: status, change detection (old XOR status), both little-endian; QDS.
        static constexpr int kElementSize = 5;
        static void element(unsigned char* out, const PointSample<Value>& s) {
            const unsigned changed = static_cast<unsigned>(s.old ^ s.value);
            out[0] = static_cast<unsigned char>(s.value);
            out[1] = static_cast<unsigned char>(s.value >> 8);
            out[2] = static_cast<unsigned char>(changed);
            out[3] = static_cast<unsigned char>(changed >> 8);
            out[4] = s.quality;
        }
        static PointTable<PS_Traits>& table(CDataASDU& st) { return st.PS_NA_; }
    };
    struct ST_Traits : DigitalTraits {
        using Value = char;
        static constexpr PointFamily kFamily = kFamilyST;
        static constexpr AddrRangeId kRange = kRangeST;
        static constexpr DataMutexId kMutex = kMutexST_NA;
        static constexpr std::uint8_t kType = 5;  // M_ST_NA_1
        static constexpr std::uint32_t kFirst = 0x6601, kLast = 0x6700;
        static constexpr std::uint8_t kDefaultGroup = 15;
        static constexpr int kFileOrder = 2;
        static constexpr const char* kItemText = "STYX[%d] %u-->%u ";
        // Only the low 7 bits are kept: bit 7 of the VTI octet is the transient bit.
        static char stored(char v) { return static_cast<char>(v & 0x7f); }
        static constexpr int kElementSize = 2;  // VTI, QDS
        static void element(unsigned char* out, const PointSample<Value>& s) {
            out[0] = static_cast<unsigned char>(s.value & 0x7f);
            out[1] = s.quality;
        }
        static PointTable<ST_Traits>& table(CDataASDU& st) { return st.ST_NA_; }
    };
    struct BO_Traits : DigitalTraits {
        using Value = std::uint32_t;
        static constexpr PointFamily kFamily = kFamilyBO;
        static constexpr AddrRangeId kRange = kRangeBO;
        static constexpr DataMutexId kMutex = kMutexBO_NA;
        static constexpr std::uint8_t kType = 7;  // M_BO_NA_1
        static constexpr std::uint32_t kFirst = 0x0601, kLast = 0x0700;
        static constexpr std::uint8_t kDefaultGroup = 3;
        static constexpr int kFileOrder = 3;
        static constexpr bool kReqcallRemark = false;
        static constexpr const char* kItemText = "BOYX[%d] %08x-->%08x ";
        static constexpr int kElementSize = 5;  // BSI little-endian, QDS
        static void element(unsigned char* out, const PointSample<Value>& s) {
            for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(s.value >> (8 * k));
            out[4] = s.quality;
        }
        static PointTable<BO_Traits>& table(CDataASDU& st) { return st.BO_NA_; }
    };
    struct ME_ND_Traits : MeasuredTraits {
        using Value = unsigned short;
        static constexpr PointFamily kFamily = kFamilyME_ND;
        static constexpr AddrRangeId kRange = kRangeME_ND;
        static constexpr DataMutexId kMutex = kMutexME_ND;
        static constexpr std::uint8_t kType = 21;
        static constexpr std::uint32_t kFirst = 0x4C01, kLast = 0x4F00;
        static constexpr std::uint8_t kDefaultGroup = 12;
        static constexpr int kFileOrder = 8;
        static PointTable<ME_ND_Traits>& table(CDataASDU& st) { return st.ME_ND_; }
        // NVA little-endian; the family has no quality octet on the wire.
        static constexpr int kElementSize = 2;
        static void element(unsigned char* out, const PointSample<Value>& s) {
            out[0] = static_cast<unsigned char>(s.value);
            out[1] = static_cast<unsigned char>(s.value >> 8);
        }
        // The deadband and limits of point i are entry i of this table.
        static auto& parameters(CDataASDU& st) { return st.P_ME_NA_; }
    };
    struct ME_NA_Traits : MeasuredTraits, WordElement {
        using Value = unsigned short;
        static constexpr PointFamily kFamily = kFamilyME_NA;
        static constexpr AddrRangeId kRange = kRangeME_NA;
        static constexpr DataMutexId kMutex = kMutexME_NA;
        static constexpr std::uint8_t kType = 9;
        static constexpr std::uint32_t kFirst = 0x4001, kLast = 0x4400;
        static constexpr std::uint8_t kDefaultGroup = 9;
        static constexpr int kFileOrder = 5;
        static PointTable<ME_NA_Traits>& table(CDataASDU& st) { return st.ME_NA_; }
        // The deadband and limits of point i are entry i of this table.
        static auto& parameters(CDataASDU& st) { return st.P_ME_NA_; }
    };
    struct ME_NB_Traits : MeasuredTraits, WordElement {
        using Value = unsigned short;
        static constexpr PointFamily kFamily = kFamilyME_NB;
        static constexpr AddrRangeId kRange = kRangeME_NB;
        static constexpr DataMutexId kMutex = kMutexME_NB;
        static constexpr std::uint8_t kType = 11;
        static constexpr std::uint32_t kFirst = 0x4401, kLast = 0x4800;
        static constexpr std::uint8_t kDefaultGroup = 10;
        static constexpr int kFileOrder = 6;
        static PointTable<ME_NB_Traits>& table(CDataASDU& st) { return st.ME_NB_; }
        // The deadband and limits of point i are entry i of this table.
        static auto& parameters(CDataASDU& st) { return st.P_ME_NB_; }
    };
    struct ME_NC_Traits : MeasuredTraits {
        using Value = float;
        static constexpr PointFamily kFamily = kFamilyME_NC;
        static constexpr AddrRangeId kRange = kRangeME_NC;
        static constexpr DataMutexId kMutex = kMutexME_NC;
        static constexpr std::uint8_t kType = 13;
        static constexpr std::uint32_t kFirst = 0x4801, kLast = 0x4C00;
        static constexpr std::uint8_t kDefaultGroup = 11;
        static constexpr int kFileOrder = 7;
        static PointTable<ME_NC_Traits>& table(CDataASDU& st) { return st.ME_NC_; }
        // IEEE 754 single precision little-endian, then the quality byte.
        static constexpr int kElementSize = 5;
        static void element(unsigned char* out, const PointSample<Value>& s) {
            std::uint32_t bits;
            std::memcpy(&bits, &s.value, sizeof bits);
            for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(bits >> (8 * k));
            out[4] = s.quality;
        }
        // The deadband and limits of point i are entry i of this table.
        static auto& parameters(CDataASDU& st) { return st.P_ME_NC_; }
    };
    struct IT_Traits : DescriptorTraits {
        using Value = std::uint32_t;
        static constexpr PointFamily kFamily = kFamilyIT;
        static constexpr AddrRangeId kRange = kRangeIT;
        static constexpr DataMutexId kMutex = kMutexIT_NA;
        static constexpr std::uint8_t kType = 15;
        static constexpr std::uint32_t kFirst = 0x6401, kLast = 0x6600;
        static constexpr std::uint8_t kDefaultGroup = 13;
        static constexpr int kFileOrder = 9;
        static CounterTable& table(CDataASDU& st) { return st.IT_NA_; }
    };
    struct P_ME_NA_Traits : ParameterTraits {
        using Value = unsigned short;
        static constexpr PointFamily kFamily = kFamilyP_ME_NA;
        static constexpr AddrRangeId kRange = kRangeP_ME_NA;
        static constexpr DataMutexId kMutex = kMutexP_ME_NA;
        static constexpr std::uint8_t kType = 110;
        static constexpr std::uint32_t kFirst = 0x5001, kLast = 0x5400;
        static constexpr std::uint8_t kDefaultGroup = 14;
        static constexpr int kFileOrder = 10;
        static ParameterTable<P_ME_NA_Traits>& table(CDataASDU& st) { return st.P_ME_NA_; }
    };
    struct P_ME_NB_Traits : ParameterTraits {
        using Value = unsigned short;
        static constexpr PointFamily kFamily = kFamilyP_ME_NB;
        static constexpr AddrRangeId kRange = kRangeP_ME_NB;
        static constexpr DataMutexId kMutex = kMutexP_ME_NB;
        static constexpr std::uint8_t kType = 111;
        static constexpr std::uint32_t kFirst = 0x5401, kLast = 0x5800;
        static constexpr std::uint8_t kDefaultGroup = 14;
        static constexpr int kFileOrder = 11;
        static ParameterTable<P_ME_NB_Traits>& table(CDataASDU& st) { return st.P_ME_NB_; }
    };
    struct P_ME_NC_Traits : ParameterTraits {
        using Value = float;
        static constexpr PointFamily kFamily = kFamilyP_ME_NC;
        static constexpr AddrRangeId kRange = kRangeP_ME_NC;
        static constexpr DataMutexId kMutex = kMutexP_ME_NC;
        static constexpr std::uint8_t kType = 112;
        static constexpr std::uint32_t kFirst = 0x5801, kLast = 0x6000;
        static constexpr std::uint8_t kDefaultGroup = 14;
        static constexpr int kFileOrder = 12;
        static ParameterTable<P_ME_NC_Traits>& table(CDataASDU& st) { return st.P_ME_NC_; }
    };

    template <class... T>
    struct FamilyList {
        static constexpr int kSize = sizeof...(T);
    };
    // Every family with points, in the order of their point counts (PointFamily).
    using Families =
        FamilyList<SP_Traits, ST_Traits, DP_Traits, PS_Traits, BO_Traits, ME_NA_Traits, ME_NB_Traits,
                   ME_NC_Traits, ME_ND_Traits, IT_Traits, P_ME_NA_Traits, P_ME_NB_Traits, P_ME_NC_Traits>;
    // Calls f(Traits{}) for every family of the list, in its order.
    template <class F>
    static constexpr void for_each_family(F&& f) {
        [&]<class... T>(FamilyList<T...>) { (f(T{}), ...); }(Families{});
    }

    CDataASDU();
    ~CDataASDU() override;
    CDataASDU(const CDataASDU&) = delete;
    CDataASDU& operator=(const CDataASDU&) = delete;

    // Receive and transmit path entry of the link; each library has its own
    // (CDataASDUBase.cpp of the library folder).
    void OnApplayer(int code) override;
#ifdef IEC_ASDU_NET_PATH
    // A close of the link ends what its connection asked for: the answers
    // still owed in their slots (confirmations, terminations, read answers,
    // a station or counter interrogation under way), a command whose
    // confirmation has not gone to the link yet (unless the command thread
    // has taken it) and the selections. A command confirmed is carried out.
    // Spontaneous, event, cyclic and background data stay for the next
    // controlling station. With the link lock held. While the application
    // is not open to the link (see net_application_open) it has nothing of
    // the connection: the stop ended what the last one had, and nothing has
    // been decoded since.
    void LinkClosed() override;
#endif

    // Host hooks, called on the thread named in the header comment.
    virtual void On_init_ASDU_process();  // configure the station; called by every start
    virtual void OnAsduUpRemark();        // AsduUpRemark holds a new text
    virtual void OnAsduDnRemark();        // AsduDnRemark holds a new text
    virtual void OnMessageRemark();       // MessageRemark holds a new text
    // Command callbacks: point is the index within the command's range;
    // a select returns non-zero to accept.
    virtual unsigned char On_C_SC_select(unsigned short point, unsigned char value);
    virtual void On_C_SC_operate(unsigned short point, unsigned char value);
    virtual unsigned char On_C_DC_select(unsigned short point, unsigned char value);
    virtual void On_C_DC_operate(unsigned short point, unsigned char value);
    virtual unsigned char On_C_RC_select(unsigned short point, unsigned char value);
    virtual void On_C_RC_operate(unsigned short point, unsigned char value);
    virtual unsigned char On_C_BO_select(unsigned short point, std::uint32_t value);
    virtual void On_C_BO_operate(unsigned short point, std::uint32_t value);
    virtual void On_C_SE_NA_operate(unsigned short point, unsigned short value);
    virtual void On_C_SE_NB_operate(unsigned short point, unsigned short value);
    virtual void On_C_SE_NC_operate(unsigned short point, float value);
    virtual void On_C_SE_ND_operate(unsigned short point, unsigned short value);

    // --- ASDU header: each writer returns the octets written, each reader the
    // octets consumed (the configured size of the field).
    int Fill_TransferCause(unsigned char* out, unsigned char cause, unsigned char originator);
    int Get_TransferCause(unsigned char* in, unsigned char* cause, unsigned char* originator);
    int Fill_ASDU_Common_addr(unsigned char* out, unsigned short address);
    int Get_ASDU_Common_addr(unsigned char* in, unsigned short* address);  // broadcast reads as our own
    int Fill_InfoBodyAddr(unsigned char* out, std::uint32_t address);
    int Get_InfoBodyAddr(unsigned char* in, std::uint32_t* address);
    void Setlinkerbuffsize(int length);             // largest ASDU length, kept as given
    void Set_Tran_Info_Common_size(int, int, int);  // no effect
    bool IsTaginlist(unsigned char type);
    void set_Tag_enable(unsigned char type, bool on);

    // --- station object
    void ClearAll();
    void ConstDef();
    bool InitRtdb();
    bool InitConfig();
    void ResetDataflag();
    void SetBit_EndSubInit();

    // --- configuration files of the station folder
    void readDataTypedef();
    void readDataAddrdef();
    void readDefaultGroup();
    void readASDUconfig();
    void readASDUlistconfig();
    void readRTdataconfig(unsigned char type);

    // --- remarks (a null out is left alone)
    void TagToDescr(unsigned char type, char* out);
    void COTtoDescr(unsigned char cot, char* out);
    void printAsduUpRemark(unsigned char type, char* text, unsigned char cot, unsigned short ca,
                           unsigned char count, unsigned char group);
    void printAsduDnRemark(unsigned char type, char* text, unsigned char cot, unsigned short ca,
                           std::uint32_t ioa);
    void printErrAsduDnRemark(unsigned char type, unsigned char kind, unsigned char cot, unsigned short ca,
                              std::uint32_t ioa);

    // --- service slots (1 to 20; a number outside that range is ignored)
    void serv_Init_Priority();
    void serv_SetPriorityBit(unsigned char slot);
    void serv_ResetPriorityBit(unsigned char slot);
    void serv_SetNextTypeTag(unsigned char slot, unsigned char type);
    unsigned char serv_GetNextTypeTag(unsigned char slot);
    void serv_SetNextCOT(unsigned char slot, unsigned char cause);
    unsigned char serv_GetNextCOT(unsigned char slot);
    unsigned char serv_GetTopPriority();  // 0xFF when none is pending
    bool serv_isConfirm(unsigned char slot);
    unsigned char serv_GetACDflag();
    unsigned char serv_Does_Have_Class2();
    // At most 256 octets kept; a null asdu keeps the previous copy.
    void serv_BackupData(unsigned char slot, unsigned char* asdu, int length);
    unsigned char* serv_RestoreData(unsigned char slot, int* length);
    // The slot's answer taken or dropped: not pending, type and cause 0.
    void clear_slot(unsigned char slot);

    // --- digital point families and packed single points. Host threads call
    // the setters and X_GetQuality; everything else runs on the thread that
    // serves the link. An index outside 0..count-1 is ignored (getters return
    // 0), a count of 0 leaves the family empty. A null value or frame buffer
    // is refused here and in the families below: nothing is stored, a builder
    // returns 0 and takes nothing.
    // --- single points (M_SP_NA_1)
    void SP_NA_SetData(int i, unsigned char* v);
    bool SP_NA_judgeDatachangeflag(int i, unsigned char* v);
    unsigned char SP_NA_GetData(int i);
    unsigned char SP_NA_viewdata(int i);
    unsigned char SP_NA_GetOldData(int i);
    void SP_NA_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    void SP_NA_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, unsigned char* bl,
                          unsigned char* ov);
    unsigned char SP_NA_GetByteQuality(int i);
    bool SP_NA_ScanQualityChange();
    void SP_NA_ResetDataflag();
    bool SP_NA_ScanEventSpontFlag();
    int SP_NA_GetEventFrame(unsigned char* buf);
    bool SP_NA_ScanReqcallFlag(unsigned char group);
    int SP_NA_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool SP_NA_ScanBackFlag();
    int SP_NA_GetBackgroundFrame(unsigned char* buf);
    bool SP_NA_ScanCycleFlag();
    int SP_NA_GetCycleFrame(unsigned char* buf);
    bool SP_NA_ScanSpecialSpontFlag();
    int SP_NA_GetSpecialFrame(unsigned char* buf);

    // --- double points (M_DP_NA_1)
    void DP_NA_SetData(int i, unsigned char* v);
    bool DP_NA_judgeDatachangeflag(int i, unsigned char* v);
    unsigned char DP_NA_GetData(int i);
    unsigned char DP_NA_viewdata(int i);
    unsigned char DP_NA_GetOldData(int i);
    void DP_NA_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    void DP_NA_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, unsigned char* bl,
                          unsigned char* ov);
    unsigned char DP_NA_GetByteQuality(int i);
    bool DP_NA_ScanQualityChange();
    void DP_NA_ResetDataflag();
    bool DP_NA_ScanEventSpontFlag();
    int DP_NA_GetEventFrame(unsigned char* buf);
    bool DP_NA_ScanReqcallFlag(unsigned char group);
    int DP_NA_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool DP_NA_ScanBackFlag();
    int DP_NA_GetBackgroundFrame(unsigned char* buf);
    bool DP_NA_ScanCycleFlag();
    int DP_NA_GetCycleFrame(unsigned char* buf);
    bool DP_NA_ScanSpecialSpontFlag();
    int DP_NA_GetSpecialFrame(unsigned char* buf);

    // --- packed single points with status-change detection (M_PS_NA_1)
    void PS_NA_SetData(int i, unsigned short* v);
    bool PS_NA_judgeDatachangeflag(int i, unsigned short* v);
    unsigned short PS_NA_GetData(int i);
    unsigned short PS_NA_viewdata(int i);
    unsigned short PS_NA_GetOldData(int i);
    void PS_NA_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    void PS_NA_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, unsigned char* bl,
                          unsigned char* ov);
    unsigned char PS_NA_GetByteQuality(int i);
    bool PS_NA_ScanQualityChange();
    void PS_NA_ResetDataflag();
    bool PS_NA_ScanEventSpontFlag();
    int PS_NA_GetEventFrame(unsigned char* buf);
    bool PS_NA_ScanReqcallFlag(unsigned char group);
    int PS_NA_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool PS_NA_ScanBackFlag();
    int PS_NA_GetBackgroundFrame(unsigned char* buf);
    bool PS_NA_ScanCycleFlag();
    int PS_NA_GetCycleFrame(unsigned char* buf);
    bool PS_NA_ScanSpecialSpontFlag();
    int PS_NA_GetSpecialFrame(unsigned char* buf);

    // --- step positions (M_ST_NA_1)
    void ST_NA_SetData(int i, char* v);
    bool ST_NA_judgeDatachangeflag(int i, char* v);
    char ST_NA_GetData(int i);
    char ST_NA_viewdata(int i);
    char ST_NA_GetOldData(int i);
    void ST_NA_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    void ST_NA_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, unsigned char* bl,
                          unsigned char* ov);
    unsigned char ST_NA_GetByteQuality(int i);
    bool ST_NA_ScanQualityChange();
    void ST_NA_ResetDataflag();
    bool ST_NA_ScanEventSpontFlag();
    int ST_NA_GetEventFrame(unsigned char* buf);
    bool ST_NA_ScanReqcallFlag(unsigned char group);
    int ST_NA_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool ST_NA_ScanBackFlag();
    int ST_NA_GetBackgroundFrame(unsigned char* buf);
    bool ST_NA_ScanCycleFlag();
    int ST_NA_GetCycleFrame(unsigned char* buf);
    bool ST_NA_ScanSpecialSpontFlag();
    int ST_NA_GetSpecialFrame(unsigned char* buf);

    // --- bitstrings of 32 bits (M_BO_NA_1)
    void BO_NA_SetData(int i, std::uint32_t* v);
    bool BO_NA_judgeDatachangeflag(int i, std::uint32_t* v);
    std::uint32_t BO_NA_GetData(int i);
    std::uint32_t BO_NA_viewdata(int i);
    std::uint32_t BO_NA_GetOldData(int i);
    void BO_NA_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    void BO_NA_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, unsigned char* bl,
                          unsigned char* ov);
    unsigned char BO_NA_GetByteQuality(int i);
    bool BO_NA_ScanQualityChange();
    void BO_NA_ResetDataflag();
    bool BO_NA_ScanEventSpontFlag();
    int BO_NA_GetEventFrame(unsigned char* buf);
    bool BO_NA_ScanReqcallFlag(unsigned char group);
    int BO_NA_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool BO_NA_ScanBackFlag();
    int BO_NA_GetBackgroundFrame(unsigned char* buf);
    bool BO_NA_ScanCycleFlag();
    int BO_NA_GetCycleFrame(unsigned char* buf);

    // --- measured values (M_ME_NA_1, M_ME_NB_1, M_ME_NC_1, M_ME_ND_1). Host
    // threads call the setters and X_GetQuality; everything else runs on the
    // thread that serves the link. Values of the 16-bit families are two's
    // complement words, compared as signed numbers. An index outside
    // 0..count-1 is ignored (getters return 0).
    void ME_NA_SetData(int i, unsigned short* v);
    bool ME_NA_judgeDatachangeflag(int i, unsigned short* v);
    unsigned short ME_NA_GetData(int i);
    unsigned short ME_NA_viewdata(int i);
    unsigned short ME_NA_GetOldData(int i);
    void ME_NA_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    void ME_NA_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, unsigned char* bl,
                          unsigned char* ov);
    unsigned char ME_NA_GetByteQuality(int i);
    bool ME_NA_ScanQualityChange();
    void ME_NA_ResetDataflag();
    bool ME_NA_ScanEventSpontFlag();
    int ME_NA_GetEventFrame(unsigned char* buf);
    bool ME_NA_ScanReqcallFlag(unsigned char group);
    int ME_NA_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool ME_NA_ScanBackFlag();
    int ME_NA_GetBackgroundFrame(unsigned char* buf);
    bool ME_NA_ScanCycleFlag();
    int ME_NA_GetCycleFrame(unsigned char* buf);

    void ME_NB_SetData(int i, unsigned short* v);
    bool ME_NB_judgeDatachangeflag(int i, unsigned short* v);
    unsigned short ME_NB_GetData(int i);
    unsigned short ME_NB_viewdata(int i);
    unsigned short ME_NB_GetOldData(int i);
    void ME_NB_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    void ME_NB_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, unsigned char* bl,
                          unsigned char* ov);
    unsigned char ME_NB_GetByteQuality(int i);
    bool ME_NB_ScanQualityChange();
    void ME_NB_ResetDataflag();
    bool ME_NB_ScanEventSpontFlag();
    int ME_NB_GetEventFrame(unsigned char* buf);
    bool ME_NB_ScanReqcallFlag(unsigned char group);
    int ME_NB_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool ME_NB_ScanBackFlag();
    int ME_NB_GetBackgroundFrame(unsigned char* buf);
    bool ME_NB_ScanCycleFlag();
    int ME_NB_GetCycleFrame(unsigned char* buf);

    void ME_NC_SetData(int i, float* v);
    bool ME_NC_judgeDatachangeflag(int i, float* v);
    float ME_NC_GetData(int i);
    float ME_NC_viewdata(int i);
    float ME_NC_GetOldData(int i);
    void ME_NC_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    void ME_NC_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, unsigned char* bl,
                          unsigned char* ov);
    unsigned char ME_NC_GetByteQuality(int i);
    bool ME_NC_ScanQualityChange();
    void ME_NC_ResetDataflag();
    bool ME_NC_ScanEventSpontFlag();
    int ME_NC_GetEventFrame(unsigned char* buf);
    bool ME_NC_ScanReqcallFlag(unsigned char group);
    int ME_NC_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool ME_NC_ScanBackFlag();
    int ME_NC_GetBackgroundFrame(unsigned char* buf);
    bool ME_NC_ScanCycleFlag();
    int ME_NC_GetCycleFrame(unsigned char* buf);

    void ME_ND_SetData(int i, unsigned short* v);
    bool ME_ND_judgeDatachangeflag(int i, unsigned short* v);
    unsigned short ME_ND_GetData(int i);
    unsigned short ME_ND_viewdata(int i);
    unsigned short ME_ND_GetOldData(int i);
    void ME_ND_SetQuality(int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    void ME_ND_GetQuality(int i, unsigned char* iv, unsigned char* nt, unsigned char* sb, unsigned char* bl,
                          unsigned char* ov);
    unsigned char ME_ND_GetByteQuality(int i);
    bool ME_ND_ScanQualityChange();
    void ME_ND_ResetDataflag();
    bool ME_ND_ScanEventSpontFlag();
    int ME_ND_GetEventFrame(unsigned char* buf);
    bool ME_ND_ScanReqcallFlag(unsigned char group);
    int ME_ND_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool ME_ND_ScanBackFlag();
    int ME_ND_GetBackgroundFrame(unsigned char* buf);
    bool ME_ND_ScanCycleFlag();
    int ME_ND_GetCycleFrame(unsigned char* buf);

    // --- parameters of measured values (P_ME_NA_1, P_ME_NB_1, P_ME_NC_1):
    // entry i belongs to measured point i (P_ME_NA to ME_NA and ME_ND). Host
    // threads may call SetData and GetData for any entry 0..1023.
    void P_ME_NA_SetData(int i, unsigned short* v);             // the deadband
    unsigned short P_ME_NA_GetData(int i, unsigned char kind);  // 0 for a kind outside 1-4
    int P_ME_NA_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool P_ME_NA_ScanReqcallFlag(unsigned char group);
    void P_ME_NA_ResetDataflag();
    void P_ME_NB_SetData(int i, unsigned short* v);             // the deadband
    unsigned short P_ME_NB_GetData(int i, unsigned char kind);  // 0 for a kind outside 1-4
    int P_ME_NB_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool P_ME_NB_ScanReqcallFlag(unsigned char group);
    void P_ME_NB_ResetDataflag();
    void P_ME_NC_SetData(int i, float* v);             // the deadband
    float P_ME_NC_GetData(int i, unsigned char kind);  // 0 for a kind outside 1-4
    int P_ME_NC_GetReqcallFrame(unsigned char* buf, unsigned char group);
    bool P_ME_NC_ScanReqcallFlag(unsigned char group);
    void P_ME_NC_ResetDataflag();

    // --- integrated totals (type 15; sent as 16 or 37 on a counter
    // interrogation only). Host threads call IT_NA_SetData and
    // IT_NA_SetQuality; everything else runs on the thread that serves the
    // link. An index outside 0..count-1 is ignored (getters return 0).
    void IT_NA_SetData(int i, std::uint32_t* v);
    std::uint32_t IT_NA_GetData(int i);
    std::uint32_t IT_NA_GetFreezeData(int i);
    // Each flag: 0 clears its bit, 1 sets it, any other value leaves it.
    void IT_NA_SetQuality(int i, unsigned char iv, unsigned char ca, unsigned char cy);
    unsigned char IT_NA_GetByteQuality(int i);
    void IT_NA_Freeze();  // every counter, stamped with the station clock
    void IT_NA_ResetDataflag();
    bool IT_NA_ScanReqcallFlag(unsigned char group);
    int IT_TA_GetReqcallFrame(unsigned char* out, unsigned char group);  // type 16
    int IT_TB_GetReqcallFrame(unsigned char* out, unsigned char group);  // type 37
    int IT_NA_GetEventFrame(unsigned char* out);                         // always 0

protected:
    // Created for the life of the object, so a host setter or a stopping
    // thread never meets a closed lock; the init and close members only mark
    // the time between start and stop.
    void initdatamutex();
    void closedatamutex();
    void waitfordatamutex(std::recursive_mutex& mutex);
    void releasedatamutex(std::recursive_mutex& mutex);
    void initqualmutex();
    void closequalmutex();
    void waitforqualmutex();
    void releasequalmutex();
    std::recursive_mutex& data_mutex(DataMutexId id) { return data_mutex_[id]; }
    bool datamutex_open() const { return datamutex_open_.load(); }

    // Largest ASDU length for the frame builders: the setting, bounded by what
    // the link carries now and by the smallest frame the builders need.
    int asdu_limit() const;

    // Point set-up rules shared by the host's set-up members: a count from 0
    // (empty family) to 1024, anything else keeps the previous count.
    bool set_point_count(PointFamily family, int count);
    bool valid_point_index(PointFamily family, int index) const;
    PointDefStru* point_defs(PointFamily family);
    int point_count(PointFamily family) const { return point_count_[family]; }
    static AddrRangeId range_of(PointFamily family);

    // 1: end of initialisation reported; while 0 values are stored without
    // change detection. Read by the host's setters, so an atomic.
    std::atomic<std::uint8_t> end_of_init_{0};
    // 1 while the station is started and not halted: the timer thread runs
    // and the link's application entry scans for data only while it is set.
    // Written by the start, the stop and the reset-process command, read by
    // the link's threads.
    std::atomic<std::uint8_t> running_flag_{0};
    bool station_running() const { return running_flag_.load() != 0; }

public:
    // Texts for the host; each write replaces the whole text. Read them in the hooks.
    char MessageRemark[kRemarkSize]{};
    char AsduUpRemark[kRemarkSize]{};
    char AsduDnRemark[kRemarkSize]{};

protected:
    // Background scan period, s; read by the timer thread every tick.
    std::atomic<int> back_period_{0};

public:
    std::uint8_t CP56flag[256]{};

protected:
    // Host threads check their indexes against the counts while a watchdog
    // restart declares the points again, so each count is an atomic.
    std::atomic<std::uint16_t> point_count_[kFamilyCount]{};
    AddrRange addr_range_[kRangeCount]{};
    std::uint8_t default_group_[kFamilyCount]{};

    // Header settings.
    int cause_size_ = 0;        // 1 or 2
    int addr_size_ = 0;         // 1, 2 or 3
    int common_addr_size_ = 0;  // 1 or 2
    std::uint16_t common_addr_ = 0;
    int max_asdu_len_ = 0;  // as set; the builders use asdu_limit()

private:
    // Lock order: the link lock, then a queue or mailbox mutex, then a data
    // mutex, then the quality lock; a measured value's family mutex before its
    // parameter family's. No host hook is called while a data or queue lock
    // is held: builders gather what a remark needs, release, then report.
    // The host's members from any thread and a start's ClearAll meet under
    // these locks: ClearAll takes each table's and queue's own in turn, one
    // at a time, for its clearing, so a host's write lands before or after
    // it; a start holds none of them across a hook.
    std::recursive_mutex data_mutex_[kDataMutexCount];
    std::recursive_mutex qual_mutex_;
    std::atomic<bool> datamutex_open_{false};

protected:
    // Point families in their declaration order, each table followed by the
    // family's named members as it joins; event queues, integrated totals and
    // parameters take their places between them. Tables and queues carry a
    // trailing underscore: a host class derived from the station would
    // otherwise find them in place of its own constants named after the
    // families (an enum with SP_NA, ME_NA, SP_TA, ...) in its member
    // functions. The published members below keep the family names.
    PointTable<SP_Traits> SP_NA_;
    PointTable<DP_Traits> DP_NA_;
    PointTable<PS_Traits> PS_NA_;
    PointTable<ST_Traits> ST_NA_;
    PointTable<BO_Traits> BO_NA_;
    PointTable<ME_ND_Traits> ME_ND_;
    PointTable<ME_NA_Traits> ME_NA_;
    PointTable<ME_NB_Traits> ME_NB_;
    PointTable<ME_NC_Traits> ME_NC_;
    CounterTable IT_NA_;
    ParameterTable<P_ME_NA_Traits> P_ME_NA_;
    ParameterTable<P_ME_NB_Traits> P_ME_NB_;
    ParameterTable<P_ME_NC_Traits> P_ME_NC_;

public:
    // The families' published data, as references into their tables.
    std::int32_t& SP_NA_EventPtr = SP_NA_.EventPtr;
    std::int32_t& SP_NA_ReqcallPtr = SP_NA_.ReqcallPtr;
    std::atomic<std::uint8_t>& SP_NA_ReqcallFlag = SP_NA_.ReqcallFlag;
    std::int32_t& SP_NA_CyclePtr = SP_NA_.CyclePtr;
    std::atomic<std::uint8_t>& SP_NA_CycleFlag = SP_NA_.CycleFlag;
    std::int32_t& SP_NA_BackPtr = SP_NA_.BackPtr;
    std::atomic<std::uint8_t>& SP_NA_BackFlag = SP_NA_.BackFlag;
    unsigned char (&SP_NA_Data)[kMaxPoints] = SP_NA_.Data;
    unsigned char (&SP_NA_OldData)[kMaxPoints] = SP_NA_.OldData;
    unsigned char (&SP_NA_Quality)[kMaxPoints] = SP_NA_.Quality;
    unsigned char (&SP_NA_OldQuality)[kMaxPoints] = SP_NA_.OldQuality;
    std::atomic<std::uint8_t> (&SP_NA_Dataflag)[kMaxPoints] = SP_NA_.Dataflag;
    std::atomic<std::uint8_t> (&SP_NA_Qualflag)[kMaxPoints] = SP_NA_.Qualflag;

    std::int32_t& DP_NA_EventPtr = DP_NA_.EventPtr;
    std::int32_t& DP_NA_ReqcallPtr = DP_NA_.ReqcallPtr;
    std::atomic<std::uint8_t>& DP_NA_ReqcallFlag = DP_NA_.ReqcallFlag;
    std::int32_t& DP_NA_CyclePtr = DP_NA_.CyclePtr;
    std::atomic<std::uint8_t>& DP_NA_CycleFlag = DP_NA_.CycleFlag;
    std::int32_t& DP_NA_BackPtr = DP_NA_.BackPtr;
    std::atomic<std::uint8_t>& DP_NA_BackFlag = DP_NA_.BackFlag;
    unsigned char (&DP_NA_Data)[kMaxPoints] = DP_NA_.Data;
    unsigned char (&DP_NA_OldData)[kMaxPoints] = DP_NA_.OldData;
    unsigned char (&DP_NA_Quality)[kMaxPoints] = DP_NA_.Quality;
    unsigned char (&DP_NA_OldQuality)[kMaxPoints] = DP_NA_.OldQuality;
    std::atomic<std::uint8_t> (&DP_NA_Dataflag)[kMaxPoints] = DP_NA_.Dataflag;
    std::atomic<std::uint8_t> (&DP_NA_Qualflag)[kMaxPoints] = DP_NA_.Qualflag;

    std::int32_t& PS_NA_EventPtr = PS_NA_.EventPtr;
    std::int32_t& PS_NA_ReqcallPtr = PS_NA_.ReqcallPtr;
    std::atomic<std::uint8_t>& PS_NA_ReqcallFlag = PS_NA_.ReqcallFlag;
    std::int32_t& PS_NA_CyclePtr = PS_NA_.CyclePtr;
    std::atomic<std::uint8_t>& PS_NA_CycleFlag = PS_NA_.CycleFlag;
    std::int32_t& PS_NA_BackPtr = PS_NA_.BackPtr;
    std::atomic<std::uint8_t>& PS_NA_BackFlag = PS_NA_.BackFlag;
    unsigned short (&PS_NA_Data)[kMaxPoints] = PS_NA_.Data;
    unsigned short (&PS_NA_OldData)[kMaxPoints] = PS_NA_.OldData;
    unsigned char (&PS_NA_Quality)[kMaxPoints] = PS_NA_.Quality;
    unsigned char (&PS_NA_OldQuality)[kMaxPoints] = PS_NA_.OldQuality;
    std::atomic<std::uint8_t> (&PS_NA_Dataflag)[kMaxPoints] = PS_NA_.Dataflag;
    std::atomic<std::uint8_t> (&PS_NA_Qualflag)[kMaxPoints] = PS_NA_.Qualflag;

    std::int32_t& ST_NA_EventPtr = ST_NA_.EventPtr;
    std::int32_t& ST_NA_ReqcallPtr = ST_NA_.ReqcallPtr;
    std::atomic<std::uint8_t>& ST_NA_ReqcallFlag = ST_NA_.ReqcallFlag;
    std::int32_t& ST_NA_CyclePtr = ST_NA_.CyclePtr;
    std::atomic<std::uint8_t>& ST_NA_CycleFlag = ST_NA_.CycleFlag;
    std::int32_t& ST_NA_BackPtr = ST_NA_.BackPtr;
    std::atomic<std::uint8_t>& ST_NA_BackFlag = ST_NA_.BackFlag;
    char (&ST_NA_Data)[kMaxPoints] = ST_NA_.Data;
    char (&ST_NA_OldData)[kMaxPoints] = ST_NA_.OldData;
    unsigned char (&ST_NA_Quality)[kMaxPoints] = ST_NA_.Quality;
    unsigned char (&ST_NA_OldQuality)[kMaxPoints] = ST_NA_.OldQuality;
    std::atomic<std::uint8_t> (&ST_NA_Dataflag)[kMaxPoints] = ST_NA_.Dataflag;
    std::atomic<std::uint8_t> (&ST_NA_Qualflag)[kMaxPoints] = ST_NA_.Qualflag;

    std::int32_t& BO_NA_EventPtr = BO_NA_.EventPtr;
    std::int32_t& BO_NA_ReqcallPtr = BO_NA_.ReqcallPtr;
    std::atomic<std::uint8_t>& BO_NA_ReqcallFlag = BO_NA_.ReqcallFlag;
    std::int32_t& BO_NA_CyclePtr = BO_NA_.CyclePtr;
    std::atomic<std::uint8_t>& BO_NA_CycleFlag = BO_NA_.CycleFlag;
    std::int32_t& BO_NA_BackPtr = BO_NA_.BackPtr;
    std::atomic<std::uint8_t>& BO_NA_BackFlag = BO_NA_.BackFlag;
    std::uint32_t (&BO_NA_Data)[kMaxPoints] = BO_NA_.Data;
    std::uint32_t (&BO_NA_OldData)[kMaxPoints] = BO_NA_.OldData;
    unsigned char (&BO_NA_Quality)[kMaxPoints] = BO_NA_.Quality;
    unsigned char (&BO_NA_OldQuality)[kMaxPoints] = BO_NA_.OldQuality;
    std::atomic<std::uint8_t> (&BO_NA_Dataflag)[kMaxPoints] = BO_NA_.Dataflag;
    std::atomic<std::uint8_t> (&BO_NA_Qualflag)[kMaxPoints] = BO_NA_.Qualflag;

    std::int32_t& ME_ND_EventPtr = ME_ND_.EventPtr;
    std::int32_t& ME_ND_ReqcallPtr = ME_ND_.ReqcallPtr;
    std::int32_t& ME_ND_CyclePtr = ME_ND_.CyclePtr;
    std::int32_t& ME_ND_BackPtr = ME_ND_.BackPtr;
    std::atomic<std::uint8_t>& ME_ND_ReqcallFlag = ME_ND_.ReqcallFlag;
    std::atomic<std::uint8_t>& ME_ND_BackFlag = ME_ND_.BackFlag;
    unsigned short (&ME_ND_Data)[kMaxPoints] = ME_ND_.Data;
    unsigned short (&ME_ND_OldData)[kMaxPoints] = ME_ND_.OldData;
    unsigned char (&ME_ND_Quality)[kMaxPoints] = ME_ND_.Quality;
    unsigned char (&ME_ND_OldQuality)[kMaxPoints] = ME_ND_.OldQuality;
    std::atomic<std::uint8_t> (&ME_ND_Dataflag)[kMaxPoints] = ME_ND_.Dataflag;
    std::atomic<std::uint8_t> (&ME_ND_Qualflag)[kMaxPoints] = ME_ND_.Qualflag;

    std::int32_t& ME_NA_EventPtr = ME_NA_.EventPtr;
    std::int32_t& ME_NA_ReqcallPtr = ME_NA_.ReqcallPtr;
    std::int32_t& ME_NA_CyclePtr = ME_NA_.CyclePtr;
    std::int32_t& ME_NA_BackPtr = ME_NA_.BackPtr;
    std::atomic<std::uint8_t>& ME_NA_ReqcallFlag = ME_NA_.ReqcallFlag;
    std::atomic<std::uint8_t>& ME_NA_BackFlag = ME_NA_.BackFlag;
    unsigned short (&ME_NA_Data)[kMaxPoints] = ME_NA_.Data;
    unsigned short (&ME_NA_OldData)[kMaxPoints] = ME_NA_.OldData;
    unsigned char (&ME_NA_Quality)[kMaxPoints] = ME_NA_.Quality;
    unsigned char (&ME_NA_OldQuality)[kMaxPoints] = ME_NA_.OldQuality;
    std::atomic<std::uint8_t> (&ME_NA_Dataflag)[kMaxPoints] = ME_NA_.Dataflag;
    std::atomic<std::uint8_t> (&ME_NA_Qualflag)[kMaxPoints] = ME_NA_.Qualflag;

    std::int32_t& ME_NB_EventPtr = ME_NB_.EventPtr;
    std::int32_t& ME_NB_ReqcallPtr = ME_NB_.ReqcallPtr;
    std::int32_t& ME_NB_CyclePtr = ME_NB_.CyclePtr;
    std::int32_t& ME_NB_BackPtr = ME_NB_.BackPtr;
    std::atomic<std::uint8_t>& ME_NB_ReqcallFlag = ME_NB_.ReqcallFlag;
    std::atomic<std::uint8_t>& ME_NB_BackFlag = ME_NB_.BackFlag;
    unsigned short (&ME_NB_Data)[kMaxPoints] = ME_NB_.Data;
    unsigned short (&ME_NB_OldData)[kMaxPoints] = ME_NB_.OldData;
    unsigned char (&ME_NB_Quality)[kMaxPoints] = ME_NB_.Quality;
    unsigned char (&ME_NB_OldQuality)[kMaxPoints] = ME_NB_.OldQuality;
    std::atomic<std::uint8_t> (&ME_NB_Dataflag)[kMaxPoints] = ME_NB_.Dataflag;
    std::atomic<std::uint8_t> (&ME_NB_Qualflag)[kMaxPoints] = ME_NB_.Qualflag;

    std::int32_t& ME_NC_EventPtr = ME_NC_.EventPtr;
    std::int32_t& ME_NC_ReqcallPtr = ME_NC_.ReqcallPtr;
    std::int32_t& ME_NC_CyclePtr = ME_NC_.CyclePtr;
    std::int32_t& ME_NC_BackPtr = ME_NC_.BackPtr;
    std::atomic<std::uint8_t>& ME_NC_ReqcallFlag = ME_NC_.ReqcallFlag;
    std::atomic<std::uint8_t>& ME_NC_BackFlag = ME_NC_.BackFlag;
    float (&ME_NC_Data)[kMaxPoints] = ME_NC_.Data;
    float (&ME_NC_OldData)[kMaxPoints] = ME_NC_.OldData;
    unsigned char (&ME_NC_Quality)[kMaxPoints] = ME_NC_.Quality;
    unsigned char (&ME_NC_OldQuality)[kMaxPoints] = ME_NC_.OldQuality;
    std::atomic<std::uint8_t> (&ME_NC_Dataflag)[kMaxPoints] = ME_NC_.Dataflag;
    std::atomic<std::uint8_t> (&ME_NC_Qualflag)[kMaxPoints] = ME_NC_.Qualflag;

    std::int32_t& P_ME_NA_ReqcallPtr = P_ME_NA_.ReqcallPtr;
    std::uint8_t& P_ME_NA_ReqcallFlag = P_ME_NA_.ReqcallFlag;
    unsigned short (&P_ME_NA_Threshold)[kMaxPoints] = P_ME_NA_.Threshold;
    unsigned short (&P_ME_NA_HighLimit)[kMaxPoints] = P_ME_NA_.HighLimit;
    unsigned short (&P_ME_NA_LowLimit)[kMaxPoints] = P_ME_NA_.LowLimit;
    unsigned short (&P_ME_NA_Smoothing)[kMaxPoints] = P_ME_NA_.Smoothing;

    std::int32_t& P_ME_NB_ReqcallPtr = P_ME_NB_.ReqcallPtr;
    std::uint8_t& P_ME_NB_ReqcallFlag = P_ME_NB_.ReqcallFlag;
    unsigned short (&P_ME_NB_Threshold)[kMaxPoints] = P_ME_NB_.Threshold;
    unsigned short (&P_ME_NB_HighLimit)[kMaxPoints] = P_ME_NB_.HighLimit;
    unsigned short (&P_ME_NB_LowLimit)[kMaxPoints] = P_ME_NB_.LowLimit;
    unsigned short (&P_ME_NB_Smoothing)[kMaxPoints] = P_ME_NB_.Smoothing;

    std::int32_t& P_ME_NC_ReqcallPtr = P_ME_NC_.ReqcallPtr;
    std::uint8_t& P_ME_NC_ReqcallFlag = P_ME_NC_.ReqcallFlag;
    float (&P_ME_NC_Threshold)[kMaxPoints] = P_ME_NC_.Threshold;
    float (&P_ME_NC_HighLimit)[kMaxPoints] = P_ME_NC_.HighLimit;
    float (&P_ME_NC_LowLimit)[kMaxPoints] = P_ME_NC_.LowLimit;
    float (&P_ME_NC_Smoothing)[kMaxPoints] = P_ME_NC_.Smoothing;

    std::atomic<std::uint8_t> (&IT_NA_Quality)[kMaxPoints] = IT_NA_.Quality;
    std::int32_t& IT_NA_ReqcallPtr = IT_NA_.ReqcallPtr;
    std::uint8_t& IT_NA_ReqcallFlag = IT_NA_.ReqcallFlag;
    std::uint8_t& IT_NA_ReqcallGroup = IT_NA_.ReqcallGroup;
    std::uint32_t (&IT_NA_Data)[kMaxPoints] = IT_NA_.Data;
    std::uint32_t (&IT_NA_FreezeData)[kMaxPoints] = IT_NA_.FreezeData;
    Timestru& IT_NA_FreezeTime = IT_NA_.FreezeTime;

protected:
    // Requests of the controlling station and their answers, as the receive
    // path and the confirmations call them (mode and the unused arguments as
    // the dispatch passes them). A request shorter than its fields is dropped
    // before it is decoded: nothing changes, nothing is answered.
    void decodeP_ME_NA_1(unsigned char mode, unsigned char* asdu, int length);
    void decodeP_ME_NB_1(unsigned char mode, unsigned char* asdu, int length);
    void decodeP_ME_NC_1(unsigned char mode, unsigned char* asdu, int length);
    int encodeP_ME_NA_1(unsigned char cot, unsigned char* request, int length, unsigned char* out);
    int encodeP_ME_NB_1(unsigned char cot, unsigned char* request, int length, unsigned char* out);
    int encodeP_ME_NC_1(unsigned char cot, unsigned char* request, int length, unsigned char* out);
    void decodeC_CI_NA_1(unsigned char mode, unsigned char* asdu, int len);
    int encodeC_CI_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out);
    int encodeC_CIterm_NA_1(unsigned char* out);

    // Copies of the requests that pending answers mirror, one per slot.
    struct RequestCopy {
        unsigned char asdu[kAsduBufSize];
        int length;
    };
    RequestCopy serv_copy_[kServSlots]{};
    ServSlotStru serv_slot_[kServSlots];

public:
    unsigned char TagList[kTagListSize]{};

protected:
    int walk_pos_[kWalkCount]{};

private:
    // Supplied per library by CDataASDUBase.cpp: the largest ASDU the link
    // carries at this moment. The base itself offers the station folder
    // (StationFolder(), created when missing), the lock its readers share
    // (FolderMutex()) and the station number (StationNo()).
    int link_asdu_capacity() const;

    std::FILE* open_station_file(const char* name);
    void header_defaults();
    // End of the start-up: a family whose last object address does not fit
    // the object-address width leaves the served-type list, with a trace line
    // and the message remark (printUnservedRemark) on the starting thread.
    void refuse_unfit_families();
    void printUnservedRemark(unsigned char type, std::uint64_t last_address);

    // ==== station clock, event records and event queues ====
public:
    // Event records, one type per queue (common/EventRecords.h).
    using SP_TA_Seqstru = EventRecord<std::uint8_t>;   // value: SPI in bit 0
    using DP_TA_Seqstru = EventRecord<std::uint8_t>;   // value: DPI in bits 0-1
    using ST_TA_Seqstru = EventRecord<char>;           // value: the low seven bits of the step position
    using BO_TA_Seqstru = EventRecord<std::uint32_t>;  // value: bitstring
    using ME_TA_Seqstru = EventRecord<std::uint16_t>;  // value: normalised value's bits
    using ME_TB_Seqstru = EventRecord<std::uint16_t>;  // value: scaled value's bits
    using ME_TC_Seqstru = EventRecord<float>;
    using EP_TA_Seqstru = EventRecord<EPTAdataStru>;  // index: the object address
    using EP_TB_Seqstru = EventRecord<EPTBdataStru>;
    using EP_TC_Seqstru = EventRecord<EPTCdataStru>;

    // Records in the display history of every queue.
    static constexpr int kEventHistory = 50;

    // A first-in, first-out queue of event records, with the staging record in
    // which the setters compose the next one and the display history of the
    // last records offered to it. It has no lock of its own: the station's
    // members hold the queue's data mutex around every use.
    template <class Record, int N>
    struct EventQueue {
        static constexpr int kCapacity = N;

        Record staging{};  // composed by the setters, or the head fetched for a frame

        // Oldest first; a full queue keeps its records and drops the new one.
        bool push(const Record& r) {
            if (count_ >= N)
                return false;
            records_[(head_ + count_) % N] = r;
            ++count_;
            return true;
        }
        const Record* front() const { return count_ > 0 ? &records_[head_] : nullptr; }
        bool pop() {
            if (count_ == 0)
                return false;
            head_ = (head_ + 1) % N;
            --count_;
            return true;
        }
        int count() const { return count_; }
        void clear() { head_ = count_ = 0; }

        // The last kEventHistory records, the oldest dropped first.
        void remember(const Record& r) {
            history_[(history_first_ + history_count_) % kEventHistory] = r;
            if (history_count_ < kEventHistory)
                ++history_count_;
            else
                history_first_ = (history_first_ + 1) % kEventHistory;
        }
        int history_count() const { return history_count_; }
        // i = 0 is the oldest.
        const Record& history(int i) const { return history_[(history_first_ + i) % kEventHistory]; }
        void clear_history() { history_first_ = history_count_ = 0; }

    private:
        Record history_[kEventHistory]{};
        int history_first_ = 0;
        int history_count_ = 0;
        Record records_[N]{};
        int head_ = 0;
        int count_ = 0;
    };

    // Station clock: the computer's local time plus the offset that clock
    // synchronisation sets. Callable from any thread.
    void GetLocalDataTime(Timestru* out);
    // The offset as one unit is clock_offset_ms(); these two split it (ms keeps
    // the sign of the whole offset).
    std::int32_t ClockOffsetSec() const;
    std::int32_t ClockOffsetMs() const;

    // Staging setters: each holds the queue's mutex for its own duration. A
    // record is composed and queued under one hold of that mutex: take it with
    // waitfordatamutex before SetData and release it after AddOneRecorder. A
    // null value, time, record or frame buffer is refused.
    void SP_TA_SetDataIndex(unsigned short index);
    void SP_TA_SetData(unsigned char* value);  // sets the cause to 0
    void SP_TA_SetCOT(unsigned char cause);
    void SP_TA_SetTimeTag(Timestru* time);
    void SP_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    // Queue operations, each under the queue's mutex.
    bool SP_TA_AddOneRecorder();    // false: the queue is full and the record dropped
    bool SP_TA_GetFirstRecorder();  // head into the staging record
    bool SP_TA_RemoveOneRecorder();
    bool SP_TA_IsEmpty();
    int SP_TA_GetCounts();
    bool SP_TA_ScanEventSpontFlag();
    void SP_TA_ResetDataflag();  // empties the queue; the history stays
    void SP_TA_dispStore(SP_TA_Seqstru* record);
    int SP_TA_GetdispPtr();  // records in the display history
    // Time-tagged frames: one ASDU from the queue head, its length or 0.
    int SP_TA_GetEventFrame(unsigned char* buf);  // type 2, CP24Time2a
    int SP_TB_GetEventFrame(unsigned char* buf);  // type 30, CP56Time2a

    void DP_TA_SetDataIndex(unsigned short index);
    void DP_TA_SetData(unsigned char* value);
    void DP_TA_SetCOT(unsigned char cause);
    void DP_TA_SetTimeTag(Timestru* time);
    void DP_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    bool DP_TA_AddOneRecorder();
    bool DP_TA_GetFirstRecorder();
    bool DP_TA_RemoveOneRecorder();
    bool DP_TA_IsEmpty();
    int DP_TA_GetCounts();
    bool DP_TA_ScanEventSpontFlag();
    void DP_TA_ResetDataflag();
    void DP_TA_dispStore(DP_TA_Seqstru* record);
    int DP_TA_GetdispPtr();
    int DP_TA_GetEventFrame(unsigned char* buf);  // type 4
    int DP_TB_GetEventFrame(unsigned char* buf);  // type 31

    void ST_TA_SetDataIndex(unsigned short index);
    void ST_TA_SetData(char* value);
    void ST_TA_SetCOT(unsigned char cause);
    void ST_TA_SetTimeTag(Timestru* time);
    void ST_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    bool ST_TA_AddOneRecorder();
    bool ST_TA_GetFirstRecorder();
    bool ST_TA_RemoveOneRecorder();
    bool ST_TA_IsEmpty();
    int ST_TA_GetCounts();
    bool ST_TA_ScanEventSpontFlag();
    void ST_TA_ResetDataflag();
    void ST_TA_dispStore(ST_TA_Seqstru* record);
    int ST_TA_GetdispPtr();
    int ST_TA_GetEventFrame(unsigned char* buf);  // type 6
    int ST_TB_GetEventFrame(unsigned char* buf);  // type 32

    void BO_TA_SetDataIndex(unsigned short index);
    void BO_TA_SetData(std::uint32_t* value);
    void BO_TA_SetCOT(unsigned char cause);
    void BO_TA_SetTimeTag(Timestru* time);
    void BO_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    bool BO_TA_AddOneRecorder();
    bool BO_TA_GetFirstRecorder();
    bool BO_TA_RemoveOneRecorder();
    bool BO_TA_IsEmpty();
    int BO_TA_GetCounts();
    bool BO_TA_ScanEventSpontFlag();
    void BO_TA_ResetDataflag();
    void BO_TA_dispStore(BO_TA_Seqstru* record);
    int BO_TA_GetdispPtr();
    int BO_TA_GetEventFrame(unsigned char* buf);  // type 8
    int BO_TB_GetEventFrame(unsigned char* buf);  // type 33

    void ME_TA_SetDataIndex(unsigned short index);
    void ME_TA_SetData(unsigned short* value);
    void ME_TA_SetCOT(unsigned char cause);
    void ME_TA_SetTimeTag(Timestru* time);
    void ME_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    bool ME_TA_AddOneRecorder();
    bool ME_TA_GetFirstRecorder();
    bool ME_TA_RemoveOneRecorder();
    bool ME_TA_IsEmpty();
    int ME_TA_GetCounts();
    bool ME_TA_ScanEventSpontFlag();
    void ME_TA_ResetDataflag();
    void ME_TA_dispStore(ME_TA_Seqstru* record);
    int ME_TA_GetdispPtr();
    int ME_TA_GetEventFrame(unsigned char* buf);  // type 10
    int ME_TD_GetEventFrame(unsigned char* buf);  // type 34

    void ME_TB_SetDataIndex(unsigned short index);
    void ME_TB_SetData(unsigned short* value);
    void ME_TB_SetCOT(unsigned char cause);
    void ME_TB_SetTimeTag(Timestru* time);
    void ME_TB_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    bool ME_TB_AddOneRecorder();
    bool ME_TB_GetFirstRecorder();
    bool ME_TB_RemoveOneRecorder();
    bool ME_TB_IsEmpty();
    int ME_TB_GetCounts();
    bool ME_TB_ScanEventSpontFlag();
    void ME_TB_ResetDataflag();
    void ME_TB_dispStore(ME_TB_Seqstru* record);
    int ME_TB_GetdispPtr();
    int ME_TB_GetEventFrame(unsigned char* buf);  // type 12
    int ME_TE_GetEventFrame(unsigned char* buf);  // type 35

    void ME_TC_SetDataIndex(unsigned short index);
    void ME_TC_SetData(float* value);
    void ME_TC_SetCOT(unsigned char cause);
    void ME_TC_SetTimeTag(Timestru* time);
    void ME_TC_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    bool ME_TC_AddOneRecorder();
    bool ME_TC_GetFirstRecorder();
    bool ME_TC_RemoveOneRecorder();
    bool ME_TC_IsEmpty();
    int ME_TC_GetCounts();
    bool ME_TC_ScanEventSpontFlag();
    void ME_TC_ResetDataflag();
    void ME_TC_dispStore(ME_TC_Seqstru* record);
    int ME_TC_GetdispPtr();
    int ME_TC_GetEventFrame(unsigned char* buf);  // type 14
    int ME_TF_GetEventFrame(unsigned char* buf);  // type 36

    void EP_TA_SetDataIndex(unsigned short index);
    void EP_TA_SetData(EPTAdataStru* value);
    void EP_TA_SetCOT(unsigned char cause);
    void EP_TA_SetTimeTag(Timestru* time);
    void EP_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    bool EP_TA_AddOneRecorder();
    bool EP_TA_GetFirstRecorder();
    bool EP_TA_RemoveOneRecorder();
    bool EP_TA_IsEmpty();
    int EP_TA_GetCounts();
    bool EP_TA_ScanEventSpontFlag();
    void EP_TA_ResetDataflag();
    void EP_TA_dispStore(EP_TA_Seqstru* record);
    int EP_TA_GetdispPtr();
    int EP_TA_GetEventFrame(unsigned char* buf);  // type 17
    int EP_TD_GetEventFrame(unsigned char* buf);  // type 38

    void EP_TB_SetDataIndex(unsigned short index);
    void EP_TB_SetData(EPTBdataStru* value);
    void EP_TB_SetCOT(unsigned char cause);
    void EP_TB_SetTimeTag(Timestru* time);
    void EP_TB_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    bool EP_TB_AddOneRecorder();
    bool EP_TB_GetFirstRecorder();
    bool EP_TB_RemoveOneRecorder();
    bool EP_TB_IsEmpty();
    int EP_TB_GetCounts();
    bool EP_TB_ScanEventSpontFlag();
    void EP_TB_ResetDataflag();
    void EP_TB_dispStore(EP_TB_Seqstru* record);
    int EP_TB_GetdispPtr();
    int EP_TB_GetEventFrame(unsigned char* buf);  // type 18
    int EP_TE_GetEventFrame(unsigned char* buf);  // type 39

    void EP_TC_SetDataIndex(unsigned short index);
    void EP_TC_SetData(EPTCdataStru* value);
    void EP_TC_SetCOT(unsigned char cause);
    void EP_TC_SetTimeTag(Timestru* time);
    void EP_TC_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                          unsigned char ov);
    bool EP_TC_AddOneRecorder();
    bool EP_TC_GetFirstRecorder();
    bool EP_TC_RemoveOneRecorder();
    bool EP_TC_IsEmpty();
    int EP_TC_GetCounts();
    bool EP_TC_ScanEventSpontFlag();
    void EP_TC_ResetDataflag();
    void EP_TC_dispStore(EP_TC_Seqstru* record);
    int EP_TC_GetdispPtr();
    int EP_TC_GetEventFrame(unsigned char* buf);  // type 19
    int EP_TF_GetEventFrame(unsigned char* buf);  // type 40

protected:
    // Time-tagged frames of a served type: type is the CP24 type identification
    // of a queue (2, 4, 6, 8, 10, 12, 14, 17, 18 or 19); CP56flag of that type
    // picks the CP56Time2a builder. False and 0 for any other type.
    bool time_tagged_pending(unsigned char type);
    int time_tagged_frame(unsigned char type, unsigned char* buf);

    // Every queue and display history empty, clock offset and delay 0 (ClearAll).
    void clear_events_and_clock();
    // The ResetDataflag of all ten queues (reset process with qualifier 2).
    void reset_event_queues();

    // The computer's clock, seconds since 1970-01-01 00:00 UTC and ms 0-999.
    struct WallTime {
        std::int64_t seconds;
        std::int32_t milliseconds;
    };
    using WallClock = WallTime (*)();
    // Tests put a fixed clock in place of the computer's; set it before any
    // thread runs. nullptr restores the computer's clock.
    void set_wall_clock(WallClock clock) { wall_clock_ = clock; }
    WallTime computer_clock() const;
    // Local calendar time (year to second) to seconds since 1970-01-01 00:00
    // UTC; false when the computer's conversion cannot represent it.
    using CalendarConversion = bool (*)(const Timestru& local, std::int64_t* seconds);
    // Tests put a conversion of their own in place of the computer's, as
    // with the clock.
    void set_calendar_conversion(CalendarConversion conversion) { calendar_conversion_ = conversion; }
    bool calendar_seconds(const Timestru& local, std::int64_t* seconds) const;
    // The clock-synchronisation offset (ms) is one value, so no reader combines
    // the seconds of one synchronisation with the milliseconds of another.
    std::int64_t clock_offset_ms() const { return clock_offset_ms_.load(std::memory_order_relaxed); }
    void set_clock_offset(std::int64_t seconds, std::int32_t milliseconds);

    // Transmission delay (ms) from delay acquisition; clock synchronisation adds
    // it. Only the serving thread and ClearAll touch it.
    std::int32_t TransDelay = 0;

    // The event queues, named as the tables are (SP_TA_ ...). Each is guarded
    // by its data mutex (kMutexSP_TA ...).
    // Lock order: while holding a queue mutex a thread may take a family's data
    // mutex or the quality lock (the host reads the point's quality while it
    // stages), never the reverse; the builders make their remark after
    // releasing it. No thread holds two queue mutexes, except the start,
    // which takes the three protection queues' together (std::scoped_lock),
    // with no other lock held, to change the mark of their ranges below.
    EventQueue<SP_TA_Seqstru, 1024> SP_TA_;
    EventQueue<DP_TA_Seqstru, 100> DP_TA_;
    EventQueue<ST_TA_Seqstru, 100> ST_TA_;
    EventQueue<BO_TA_Seqstru, 100> BO_TA_;
    EventQueue<ME_TA_Seqstru, 100> ME_TA_;
    EventQueue<ME_TB_Seqstru, 100> ME_TB_;
    EventQueue<ME_TC_Seqstru, 100> ME_TC_;
    EventQueue<EP_TA_Seqstru, 100> EP_TA_;
    EventQueue<EP_TB_Seqstru, 100> EP_TB_;
    EventQueue<EP_TC_Seqstru, 100> EP_TC_;

    // A protection event takes its object address from its family's range
    // when it is set, so only a range the host has set up may give it one:
    // from the end of a start's set-up (On_init_ASDU_process returned, the
    // addresses given) to the beginning of the next one, which returns the
    // ranges to their defaults (ClearAll) and lets the hook set them again.
    // An event set meanwhile, or before the first start, is dropped. Changed
    // under the three protection queues' mutexes, read under the one of the
    // event's queue: the ranges are written only while it is clear.
    void set_protection_ranges_set_up(bool on);
    bool protection_ranges_set_up_ = false;

private:
    // One frame builder for every queue (EventQueue.h); Kind says what differs.
    template <class Queue, class Kind>
    int event_frame(unsigned char* buf, Queue& queue, const Kind& kind, bool cp56);

    WallClock wall_clock_ = nullptr;
    CalendarConversion calendar_conversion_ = nullptr;
    std::atomic<std::int64_t> clock_offset_ms_{0};

    // ==== station interrogation, read, clock synchronisation, test, reset and delay ====
    // Decoders of the station's requests and encoders of their answers. The
    // receive path keeps the request under the answer's slot, then calls the
    // decoder; the confirmation builder calls the encoder with the slot's cause
    // and that copy. All run on the thread that serves the link. A request
    // shorter than its type's fields is dropped unanswered.
protected:
    // Station and group interrogation (type 100), answered in slot 11; the
    // confirmation starts the interrogation of slot 17, the termination ends it.
    void decodeC_IC_NA_1(unsigned char mode, unsigned char* asdu, int len);
    int encodeC_IC_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out);
    int encodeC_ICterm_NA_1(unsigned char* out);

    // Group of the interrogation in progress: 0 station, 1-16 a group.
    std::uint8_t ReqcallGroup = 0;

    // What a request must carry to be served, in the order checked: a listed
    // type (commands and parameters only), an accepted cause (P/N and T bits
    // aside; a second one or 0), the station's common address, a known object.
    struct RequestRule {
        unsigned char slot;  // answer slot of a refusal; 0: remarked only
        bool listed_type;
        unsigned char cause;
        unsigned char other_cause;
    };
    // A refusal is answered in the rule's slot with cause 44 to 47 (without
    // P/N) and remarked; true when the request is refused.
    bool request_refused(const RequestRule& rule, unsigned char type, unsigned char cause_octet,
                         std::uint16_t common, bool object_known, std::uint32_t ioa, unsigned char* asdu,
                         int length);

private:
    void arm_answer(unsigned char slot, unsigned char type, unsigned char cause, unsigned char* asdu,
                    int length);
    // Start flags and cursors of every interrogated family: set to begin a
    // pass (on) or cleared to end one.
    void mark_interrogation(bool on);
    // Ends the station or group interrogation under way (slot 17) and the
    // counter interrogation (slot 18), without a termination.
    void end_interrogation_pass();
    void end_counter_interrogation_pass();

    // Read (slot 7), clock synchronisation (5), test (8), reset process (9)
    // and delay acquisition (6).
protected:
    void decodeC_RD_NA_1(unsigned char mode, unsigned char* asdu, int len);
    void decodeC_CS_NA_1(unsigned char mode, unsigned char* asdu, int len);
    void decodeC_TS_NA_1(unsigned char mode, unsigned char* asdu, int len);
    void decodeC_RP_NA_1(unsigned char mode, unsigned char* asdu, int len);
    void decodeC_CD_NA_1(unsigned char mode, unsigned char* asdu, int len);
    int encodeC_RD_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out);
    int encodeC_CS_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out);
    int encodeC_TS_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out);
    int encodeC_RP_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out);
    int encodeC_CD_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out);

    // Station clock at the last accepted clock synchronisation, before it,
    // less the transmission delay.
    Timestru SyncRecvTime{};
    // The computer's clock at the last accepted delay-acquisition activation.
    struct DelayTimeStru {
        std::int64_t seconds;
        std::uint16_t milliseconds;
        std::int16_t timezone;  // not used
        std::int16_t dstflag;   // not used
    };
    DelayTimeStru DelayRecvTime{};
    std::int32_t DelayRecvCP16 = 0;

private:
    // The readable point at an object address: the first served family whose
    // range holds it, with the point's index; false if none holds a point there.
    template <class Visit>
    bool visit_read_point(std::uint32_t ioa, Visit&& visit);

#ifdef IEC_ASDU_NET_PATH
    // ==== network application step ====
    // What one step of the APCI link (OnApplayer every 300 ms, on the link
    // timer thread with the link lock held) keeps between its TxResponse
    // calls: the slots that yielded nothing in this step are passed over
    // until the next one, and a hand-over the link refused ends the step;
    // a close of the link met while taking a request drops that request.
private:
    unsigned char net_next_slot() const;  // 0xFF when none is left for this step
    std::uint32_t net_passed_over_ = 0;   // bit n - 1: slot n
    bool net_handover_failed_ = false;
    unsigned net_connection_ = 0;  // counts the closes of the link (LinkClosed)
    // What the application keeps for the controlling station ends with its
    // connection (LinkClosed), or with the application (its stop).
    void end_connection_duties();
    // A request longer than an answer may be: dropped with a trace line and
    // its remarks.
    void drop_unanswerable(unsigned char type, int length);
#endif


    // ==== receive and response path, transmission scheduling ====
    // The link's entry (OnApplayer) fetches each request once into the
    // receive buffer, dispatches it to its decoder and answers polls from the
    // most urgent pending service slot; the transmission walks build one ASDU
    // per call from the families of the served types. Everything here runs on
    // the thread that serves the link, one request or poll at a time; only
    // the service slots and the families' start flags are shared with other
    // threads, and those are atomics.
protected:
#ifdef IEC_ASDU_NET_PATH
    void ParseApp(int n);         // the n ASDUs waiting in the link's receive queue
    void TxResponse(bool* done);  // one ASDU per call; *done when nothing more goes now
    void RxNoreply();             // never called on this path
#else
    void ParseApp();  // the one ASDU the link holds
    void RxNoreply();
    void TxResponse(int code);  // one answer to a poll of class 1 (101) or class 2 (102)
    int Tx_class2data(unsigned char* out, unsigned char slot);

    // Requests the link has acknowledged that wait, in arrival order, for an
    // earlier answer of their kind to be polled (answer_still_waiting). Used
    // on the link's application thread only, and by the stop once that thread
    // has ended.
    class HeldRequests {
    public:
        static constexpr int kCapacity = 32;
        // False, nothing kept, when kCapacity requests wait already.
        bool push(const unsigned char* asdu, int length);
        bool empty() const { return count_ == 0; }
        bool full() const { return count_ == kCapacity; }
        // The oldest: its octets and length.
        unsigned char* front(int* length);
        void pop();
        void clear() { head_ = count_ = 0; }

    private:
        struct Entry {
            unsigned char asdu[kAsduBufSize];
            int length;
        };
        Entry entries_[kCapacity]{};
        int head_ = 0;
        int count_ = 0;
    };
    // Decodes the held requests, oldest first, until one must wait.
    void decode_held_requests();
    // A request code handed over while the station starts.
    void serve_while_starting(int code);
    HeldRequests held_requests_;
#endif
    // The down and message remarks of a request dropped undecoded:
    // "<type> <why>  丢弃!!", the message remark after the station number.
    void printDroppedRemark(unsigned char type, const char* why);
    // Decode the ASDU in the receive buffer: the delay value of a controlling
    // station (type 106, cause 3) without answer, every other request with
    // its answer queued in its slot.
    void RxNoConfirm();
    void RxConfirm();
    // Sorts the ASDU in the receive buffer to RxNoConfirm or RxConfirm.
    void dispatch_received();
    // Whether decoding the request now would overwrite an answer of its kind
    // that has not left yet: its slot is pending, a command's termination
    // waits, or the command thread has still to take the last command of its
    // type. Such a request waits, with every request behind it.
    bool answer_still_waiting(unsigned char* asdu, int length);
    // Clears slots 3, 4, 15 and 16 and raises 15, 16, 20 and 19 as the scans
    // find data: the step before every request of a running station.
    void scan_pending_data();
    // The answer of a confirmation slot (2, 5 to 13) into out; its length.
    int TxConfirm(unsigned char* out, unsigned char slot);
    // Data of a class 1 slot (1, 14 to 18; 19 and 20 too on the network
    // path) into out; 0 when there is nothing to send.
    int Tx_class1data(unsigned char* out, unsigned char slot);
    // Hands an answer (0 octets: nothing to send) to the link.
    void DumptoLinker(unsigned char* asdu, int length, bool acd);
    // The mirror of a request of a type the station does not serve.
    int encodeC_res_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out);

    // Transmission members, one per slot; each builds at most one ASDU into
    // out (256 octets), returns its length (0: nothing) and re-arms its slot
    // while data of its kind remain.
    int TxSpecial(unsigned char* out);                           // slot 15
    int TxEvent(unsigned char* out);                             // slot 16
    int TxReqCall(unsigned char* out, unsigned char group);      // slot 17
    int TxReqPulseAccount(unsigned char* out);                   // slot 18
    int TxCycle(unsigned char* out);                             // slot 19
    int TxBack(unsigned char* out);                              // slot 20
    int TxSubEnd(unsigned char* out);                            // slot 1
    int encodeSubEnd(unsigned char unused, unsigned char* out);  // end of initialisation
    // Whether any served family has data of a kind (no early stop: a
    // family's scan may settle its own flags).
    bool ScanSpecialSpontFlag();
    bool ScanEventSpontFlag();
    bool ScanCycleFlag();
    bool ScanBackFlag();
    bool ScanReqcallFlag(unsigned char group);
    bool ScanITReqcallFlag(unsigned char group);

    // Receive buffer: the ASDU fetched from the link; send buffer: the answer.
    unsigned char rx_buf_[kAsduBufSize]{};
    int rx_len_ = 0;
    unsigned char tx_buf_[kAsduBufSize]{};
    int tx_len_ = 0;

private:
    // One walk over TagList from its position (walk_pos_[kind]): the same
    // loop for every kind, what it asks of each listed type given by the
    // kind's table. Each call takes at most kTagListSize steps.
    int walk(WalkId kind, unsigned char* out, unsigned char group);
    bool scan_walk(WalkId kind, unsigned char group);
    // Parameters of measured values answer group interrogations (1 to 16) only.
    static bool parameters_interrogated(unsigned char group) { return group >= 1 && group <= 16; }
    // The served type's part in a walk of this kind: whether it has data of
    // the kind (scan) and its next frame (build; *open: its pass continues).
    // False and 0 for a type without that part.
    bool walk_scan(WalkId kind, unsigned char type, unsigned char group);
    int walk_build(WalkId kind, unsigned char type, unsigned char* out, unsigned char group, bool* open);
    bool walk_takes(WalkId kind, unsigned char type, unsigned char group);
    // A row of the receive path's table: a served request type with its
    // answer slot, decoder, encoder and fixed fields (ReceivePath.cpp).
    struct RequestRoute;
    static const RequestRoute* route_of(unsigned char type);
    // Whether a request holds every fixed field of its type (the header
    // alone for a type the station does not serve).
    bool request_complete(const unsigned char* asdu, int length) const;


    // ==== start-up, timer and watchdog threads, stop ====
    // The public classes start a station with start_station (slave_start) and
    // stop it with stop_station (slave_close, and the most-derived class's
    // destructor). Threads of a started station besides the link's: the timer
    // thread (background period; clears the watchdog count every tick), the
    // watchdog thread (restarts the whole station, link included, once the
    // count passes CDataASDUVariant::kWatchdogLimit) and the command thread.
    //
    // The lifecycle lock serialises start, stop and restart (InitASDU,
    // CloseASDU, ResetProcess, start_station, stop_station); each of them
    // joins the threads it ends, except the calling thread itself. Lock
    // order: the lifecycle lock, then the link lock, then the command
    // thread's control lock, then the locks of the data. A stop or start
    // called from a station thread (a command callback, a hook of a restart
    // on the watchdog thread, a link callback) never waits for itself: a
    // thread that a stop under way will join gives its call up instead of
    // waiting for the lifecycle lock. The network link's threads call the
    // host with the link lock held and must not start or stop the station
    // themselves.
    //
    // The public classes' slave_start and slave_close go through host_call:
    // called from any callback of the station they are handed over to the
    // hand-over thread, which carries them out once the callback has
    // returned. Lock order: the host-call turn, then the lifecycle lock; the
    // hand-over lock is a leaf.
public:
    // Starts the link, prepares the tables, calls the hooks and starts the
    // threads; false when the link does not start (nothing else then runs)
    // or when a stop was asked meanwhile.
    bool InitASDU();
    // Stops the application and the link; the timer and watchdog threads end
    // at their next tick. Always true.
    bool CloseASDU();
    // Stop, clear, start: the watchdog's restart. Gives up, leaving the
    // station stopped, when a stop is asked meanwhile.
    void ResetProcess();

protected:
    // slave_start: the whole start (a started station is stopped first);
    // false when the link does not start.
    bool start_station();
    // slave_close: command, timer and watchdog threads ended and joined, then
    // CloseASDU. Once it returns no thread of the station runs but the
    // calling one.
    void stop_station();

    // Whether a start or stop under way may be waiting for the calling
    // thread: one of the station's own (command, timer or watchdog thread),
    // or the thread inside a start or stop (a hook).
    bool on_station_thread() const {
        return station_thread() || life_owner_.load() == std::this_thread::get_id();
    }

    // slave_start and slave_close of the public classes. From a callback of
    // this station (on one of its own threads, or on the thread inside one
    // of its starts or stops) the call cannot be carried out there: the stop
    // would wait for the calling thread, or for a lock held around the
    // callback. It is handed over to the station's hand-over thread, which
    // carries it out once the callback has returned, after the calls handed
    // over before it (one handed over earlier that has not begun is
    // replaced: the later call decides); the result is then empty at once.
    // From a host thread it first waits until every call handed over before
    // has been carried out, then carries call out and gives its result. One
    // call is carried out at a time, on whichever thread.
    std::optional<bool> host_call(const char* name, std::function<bool()> call);
    // Drops the calls handed over that have not begun, refuses later ones and
    // waits for the one under way: the most-derived class's destructor, before
    // the station's parts go. Then carries call out (its stop).
    void end_host_calls(const std::function<bool()>& call);

    // Test seam: the tick of the timer and watchdog threads (1000 ms); set
    // before the start.
    void set_lifecycle_tick_ms(long ms) { tick_ms_.store(ms < 1 ? 1 : ms); }
    // Threads of each kind whose body is running (for the tests).
    int timer_threads() const { return timer_live_.load(); }
    int watchdog_threads() const { return wdg_live_.load(); }
    // One pass of each thread's loop: the timer's background count and sign
    // of life; the watchdog's count, true when the restart is due.
    void timer_tick();
    bool watchdog_tick();

    std::atomic<std::uint8_t> wdg_run_{0};     // keeps the watchdog thread looping
    std::atomic<std::int32_t> wdg_count_{0};   // ticks since the timer thread's last sign of life
    std::atomic<std::int32_t> back_count_{0};  // timer passes since the last background cycle

    // A start under way, from its first step until its last, when the hook
    // has returned, initialisation has ended and the command thread serves:
    // meanwhile no request is decoded against tables and settings that the
    // start is still preparing. The serial link sees the mark as
    // m_Startingflag, refuses user data to confirm and says DFC = 1 in every
    // answer; the network link's threads leave the application alone, and
    // what arrives waits in the link's queue. On the network path the mark
    // changes under the link lock.
    void set_start_under_way(bool on);
    bool start_under_way() const;
#ifdef IEC_ASDU_NET_PATH
    std::atomic<bool> net_starting_{false};
    // Whether the network link's threads (the application step, LinkClosed)
    // may touch the application: from the end of a start to the beginning of
    // the next stop. Both marks change under the link lock, which those
    // threads hold throughout, so a step or close under way ends before a
    // start or stop goes on, and what a start prepares reaches them only once
    // it has ended. The hooks run without the link lock: the link keeps
    // answering meanwhile.
    bool net_application_open() const { return datamutex_open() && !start_under_way(); }
#endif

private:
    static void Timer_thread(void* station);
    static void wdg_thread(void* station);
    void Clear_Watchdog();

    class LifeLock;
    // Under the lifecycle lock.
    bool start_application(unsigned stop_gen);
    void close_application();
    // Timer and watchdog threads (and the command thread when asked) ended
    // and joined, except the calling thread.
    void end_station_threads(bool commands);
    void stop_locked();
    // The link lock on the network path (the application step and
    // LinkClosed run under it), nothing on the serial path.
    std::unique_lock<std::recursive_mutex> application_gate();
    bool station_thread() const;
    bool link_thread() const;
    bool stop_asked(unsigned since) const { return stop_gen_.load() != since; }
    // Whether the calling thread runs a callback of this station (see host_call).
    bool in_station_callback() const;
    bool carry_out(const std::function<bool()>& call);
    void host_call_thread();
    void finish_host_calls();

    // Lock order: the host-call turn, then the lifecycle lock, then the link
    // lock (network path), which a start or stop holds only for a moment, to
    // open or close the application to the link's threads; never across a
    // hook, a restart's pause or a join.
    std::recursive_timed_mutex life_mutex_;  // the lifecycle lock
    std::atomic<std::thread::id> life_owner_{};
    int life_depth_ = 0;     // under life_mutex_
    bool app_open_ = false;  // InitASDU's link step done and no CloseASDU since; under life_mutex_
    bool started_ = false;   // start_station or a restart succeeded; under life_mutex_
    std::atomic<unsigned> stop_gen_{0};        // counts stop requests
    std::atomic<bool> stop_under_way_{false};  // the lock holder is ending the station's threads
    iecplat::Event pause_wake_;                // cuts a restart's pause short
    iecplat::Event tick_wake_{true, false};    // set while the station stops: the ticks end at once
    std::atomic<long> tick_ms_{1000};
    std::atomic<int> timer_live_{0};
    std::atomic<int> wdg_live_{0};
    iecplat::Thread timer_thread_;
    // The watchdog that runs the restart starts its successor in the other
    // slot and ends; the next start, restart or stop joins it.
    iecplat::Thread wdg_threads_[2];
    int wdg_current_ = 0;  // under life_mutex_

    // Host calls handed over from callbacks (host_call).
    struct HostCalls {
        std::mutex turn;  // held while a host call is carried out, on whichever thread
        std::mutex lock;  // guards the rest
        std::condition_variable idle;
        std::function<bool()> next;  // the call to carry out next
        bool busy = false;           // the hand-over thread is carrying calls out
        bool ended = false;          // the station is going: nothing more is carried out
        // Declared last: joined before the rest goes.
        iecplat::Thread thread;
        ~HostCalls() {
            std::lock_guard<std::mutex> hold(lock);
            ended = true;
            next = nullptr;
        }
    } host_calls_;

    // ==== command mailboxes, command thread and commands ====
    // The decoders post each command into its type's mailbox and the command
    // thread hands it to the host's callbacks, which run with no lock of the
    // station held. Lock order: a mailbox lock and the command thread's life
    // lock are leaves; the control lock of the start and stop is taken first.
public:
    template <class Value>
    using YKslotStru = CommandMailbox<Value>;

    // Mailbox accessors of the exported interface. SetYK stores a request
    // only while the request half is empty, GetYK takes it; SetYKrt stores a
    // result only while the result half is empty, GetYKrt takes it.
    bool C_SC_SetYK(unsigned char mode, unsigned short point, unsigned char value);
    bool C_SC_GetYK(unsigned char* mode, unsigned short* point, unsigned char* value);
    bool C_SC_SetYKrt(unsigned char code);
    bool C_SC_GetYKrt(unsigned char* code);
    bool C_DC_SetYK(unsigned char mode, unsigned short point, unsigned char value);
    bool C_DC_GetYK(unsigned char* mode, unsigned short* point, unsigned char* value);
    bool C_DC_SetYKrt(unsigned char code);
    bool C_DC_GetYKrt(unsigned char* code);
    bool C_RC_SetYK(unsigned char mode, unsigned short point, unsigned char value);
    bool C_RC_GetYK(unsigned char* mode, unsigned short* point, unsigned char* value);
    bool C_RC_SetYKrt(unsigned char code);
    bool C_RC_GetYKrt(unsigned char* code);
    bool C_SE_NA_SetYK(unsigned char mode, unsigned short point, unsigned short value);
    bool C_SE_NA_GetYK(unsigned char* mode, unsigned short* point, unsigned short* value);
    bool C_SE_NA_SetYKrt(unsigned char code);
    bool C_SE_NA_GetYKrt(unsigned char* code);
    bool C_SE_NB_SetYK(unsigned char mode, unsigned short point, unsigned short value);
    bool C_SE_NB_GetYK(unsigned char* mode, unsigned short* point, unsigned short* value);
    bool C_SE_NB_SetYKrt(unsigned char code);
    bool C_SE_NB_GetYKrt(unsigned char* code);
    bool C_SE_NC_SetYK(unsigned char mode, unsigned short point, float value);
    bool C_SE_NC_GetYK(unsigned char* mode, unsigned short* point, float* value);
    bool C_SE_NC_SetYKrt(unsigned char code);
    bool C_SE_NC_GetYKrt(unsigned char* code);
    bool C_BO_NA_SetYK(unsigned char mode, unsigned short point, std::uint32_t value);
    bool C_BO_NA_GetYK(unsigned char* mode, unsigned short* point, std::uint32_t* value);
    bool C_BO_NA_SetYKrt(unsigned char code);
    bool C_BO_NA_GetYKrt(unsigned char* code);
    // The multiple set-point batch (32 entries, i from 0 to 31).
    bool C_SE_ND_SetYK(unsigned char mode, int i, unsigned short point, unsigned short value);
    bool C_SE_ND_SetTerm();
    bool C_SE_ND_GetCounts(int* count);
    bool C_SE_ND_GetYK(unsigned char* mode, int i, unsigned short* point, unsigned short* value);
    bool C_SE_ND_GetTerm();
    bool C_SE_ND_SetYKrt(unsigned char code);
    bool C_SE_ND_GetYKrt(unsigned char* code);

    // Command thread: one per station, kept across restarts. true starts it
    // (or keeps the one running), false clears its run flag without waiting.
    void YK_startthread(bool on);
    // Ends the command thread and waits for it, unless called on the command
    // thread itself (a host callback stopping the station), which never
    // waits for itself. A callback under way is never cut short.
    void YK_stopthread();
    static void YK_threadfunc(void* station);
    void YK_func();
    // Executors, each serving at most one request of its mailbox per call.
    void SC_exfunc();
    void DC_exfunc();
    void RC_exfunc();
    void BO_exfunc();
    void SE_NA_exfunc();
    void SE_NB_exfunc();
    void SE_NC_exfunc();
    void SE_ND_exfunc();

protected:
    // Decoders of received commands (the receive path calls them after the
    // type lookup) and encoders of their answers. A decoder keeps the request
    // copy of slot 2 itself, and only when it arms slot 2.
    void decodeC_SC_NA_1(unsigned char code, unsigned char* asdu, int length);
    void decodeC_DC_NA_1(unsigned char code, unsigned char* asdu, int length);
    void decodeC_RC_NA_1(unsigned char code, unsigned char* asdu, int length);
    void decodeC_SE_NA_1(unsigned char code, unsigned char* asdu, int length);
    void decodeC_SE_NB_1(unsigned char code, unsigned char* asdu, int length);
    void decodeC_SE_NC_1(unsigned char code, unsigned char* asdu, int length);
    void decodeC_SE_ND_1(unsigned char code, unsigned char* asdu, int length);
    void decodeC_BO_NA_1(unsigned char code, unsigned char* asdu, int length);
    // Each builds the answer with the given cause into out (256 octets) from
    // the request copy and returns its length, 0 when the copy is too short.
    int encodeC_SC_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out);
    int encodeC_DC_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out);
    int encodeC_RC_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out);
    int encodeC_SE_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out);
    int encodeC_SE_NB_1(unsigned char cause, unsigned char* request, int length, unsigned char* out);
    int encodeC_SE_NC_1(unsigned char cause, unsigned char* request, int length, unsigned char* out);
    int encodeC_SE_ND_1(unsigned char cause, unsigned char* request, int length, unsigned char* out);
    int encodeC_BO_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out);
    // Activation termination from the request copy of slot 14.
    int TxYKterm(unsigned char* out);
    // Select timers: each ends its type's selection once the deadline of the
    // latest accepted select has passed. The command thread runs them every
    // pass; no thread is started per select.
    static void SC_timeout_threadfunc(void* station);
    static void DC_timeout_threadfunc(void* station);
    static void RC_timeout_threadfunc(void* station);
    static void BO_timeout_threadfunc(void* station);

    // The start-up serves the mailboxes once the station and its watchdog
    // run, and stops serving them when it stops the station. Serving again
    // wakes the command thread for what was posted meanwhile.
    void serve_commands(bool on) {
        yk_serving_.store(on);
        if (on)
            yk_wake_.set();
    }
    // Halted after a reset-process command until the restart: the mailboxes
    // are not served and every execute is refused.
    void set_halted(bool on) {
        yk_halted_.store(on);
        if (!on)
            yk_wake_.set();
    }
    bool halted() const { return yk_halted_.load(); }
    // Command threads whose body is running (for the tests).
    int command_threads() const { return yk_live_.load(); }
    // Whether a command type is selected now (45, 46, 47 or 51).
    bool command_selected(unsigned char type);
    // A running command thread serves the mailboxes: the station is started,
    // not halted, and nothing (Init_SerialComm) has ended the thread.
    bool commands_served() const { return yk_serving_.load() && yk_run_.load() && !yk_halted_.load(); }
    // The command thread has yet to take the last command of this type
    // posted while it serves; false for other types.
    bool command_waiting(unsigned char type) const;
    // Empties the request halves of the seven single mailboxes (the restart's
    // reset); the result halves and the batch stay.
    void clear_command_requests();
    // Empties every request half, the batch included (one the command thread
    // is carrying out finishes): what was posted while nobody served the
    // mailboxes is stale once they are served again.
    void drop_unserved_commands();
    // Withdraws the command if the command thread has not taken it yet; one
    // taken is carried out.
    void withdraw_command(const PostedCommand& command);
    // The command's positive confirmation is with the link: it is carried
    // out whatever becomes of the connection.
    void command_confirmed(const PostedCommand& command);
    // The command thread has not taken the command yet.
    bool command_untaken(const PostedCommand& command) const;
    // After a stop has ended the command thread: the commands still in
    // their mailboxes are never carried out, so the confirmation and the
    // termination still owed for one of them are dropped, not sent after
    // the next start. Answers of commands carried out stay.
    void drop_answers_of_halted_commands();
    // While a stop is under way (it may wait seconds for a command callback
    // to return, and the link still serves meanwhile): the answer of the slot
    // (2 or 14) belongs to a command still in its mailbox, which the stop
    // halts, so it is not sent. The stop then drops it (the serial
    // outstation keeps it if the command thread took the command after all).
    bool answer_of_halted_command(unsigned char slot) const;
    const PostedCommand* owner_of_answer(unsigned char slot) const;

    // Test seams: the select timer (20 s) and the decoder's wait for the
    // host's answer to a select (20 ms).
    void set_select_timeout_ms(std::uint32_t ms) { select_timeout_ms_.store(ms); }
    void set_select_answer_wait_ms(std::uint32_t ms) { select_answer_wait_ms_.store(ms); }
    // Test seam: moves the clock of the select times on by ms, as if that
    // much time had passed.
    void advance_command_clock_ms(std::int64_t ms) { command_clock_offset_ms_.fetch_add(ms); }

private:
    enum SelectableId : int { kSelSC, kSelDC, kSelRC, kSelBO, kSelCount };
    void decode_select_before_operate(SelectableId id, unsigned char* asdu, int length);
    template <class Value>
    void decode_set_point(AddrRangeId range, YKslotStru<Value>& box, unsigned char* asdu, int length);
    int encode_select_before_operate(unsigned char type, unsigned char cause, unsigned char* request,
                                     int length, unsigned char* out);
    int encode_mirror(unsigned char type, unsigned char cause, bool own_vsq, unsigned char* request,
                      int length, unsigned char* out);
    // Arms slot 2 with the answer and keeps the request copy it mirrors;
    // posted is the command that answer confirms, if one was posted.
    void arm_command_answer(unsigned char type, unsigned char cause, unsigned char* asdu, int length,
                            PostedCommand posted = {});
    // The single mailbox of a command type (45 to 51): f(mailbox), false for
    // another type.
    template <class Self, class F>
    static bool with_mailbox(Self& self, unsigned char type, F&& f);
    bool own_common_address(std::uint16_t received) const;
    // Validates type, cause, common address and object address (when a range
    // is given); a refusal is answered and remarked here.
    bool refused(unsigned char type, unsigned char cause_octet, bool deactivation_served,
                 std::uint16_t common, const AddrRange* range, std::uint32_t ioa, unsigned char* asdu,
                 int length);
    // Posts a select and waits for its own answer; 0 when refused or unanswered.
    unsigned char select_on_command_thread(YKslotStru<unsigned char>& box, unsigned short point,
                                           unsigned char value);
    template <class Value, class Select, class Operate>
    void serve_selectable(YKslotStru<Value>& box, Select select, Operate operate);
    template <class Value, class Operate>
    void serve_set_point(YKslotStru<Value>& box, Operate operate);
    bool yk_keep_running();
    bool on_command_thread() const;
    // The clock of the select times: steady milliseconds, 64 bits.
    std::int64_t command_clock_ms() const;

    YKslotStru<unsigned char> yk_sc_;
    YKslotStru<unsigned char> yk_dc_;
    YKslotStru<unsigned char> yk_rc_;
    YKslotStru<unsigned short> yk_se_na_;
    YKslotStru<unsigned short> yk_se_nb_;
    YKslotStru<float> yk_se_nc_;
    CommandBatch yk_se_nd_;
    YKslotStru<std::uint32_t> yk_bo_;
    // The command whose own positive confirmation waits in slot 2, and only
    // while it waits there: set by arm_command_answer, cleared when the
    // confirmation is built for the link (TxConfirm) and when any other
    // answer takes the slot, a refusal included (arm_answer).
    PostedCommand awaiting_confirmation_{};
    // The command whose activation termination waits in slot 14: set when
    // the confirmation of slot 2 arms it (termination_armed_ tells TxConfirm
    // that its encoder did), cleared when the termination is built. Written
    // and read on the thread that serves the link, and by a stop once that
    // thread has ended.
    PostedCommand awaiting_termination_{};
    bool termination_armed_ = false;
    // Per command kind (45 to 51, then 136), the last command posted whose
    // positive confirmation has not been handed to the link: it waits in
    // slot 2, or a reset of process or a refusal of the link dropped it.
    // Once the confirmation is with the link the controlling station may
    // count on the command; until then the end of its connection withdraws
    // it (LinkClosed on the network path, where the hand-over clears the
    // mark). A later post of the kind replaces the mark, so a stale one never
    // names a command posted after it. Written and read on the thread that
    // serves the link.
    static constexpr int kCommandKinds = 8;
    static int command_kind(unsigned char type);
    PostedCommand unconfirmed_[kCommandKinds]{};
    CommandSelection selection_[kSelCount];  // C_SC, C_DC, C_RC, C_BO

    std::atomic<std::int64_t> command_clock_offset_ms_{0};  // moved by the tests only
    std::atomic<std::uint32_t> select_timeout_ms_{20000};
    std::atomic<std::uint32_t> select_answer_wait_ms_{20};
    std::atomic<bool> yk_serving_{false};
    std::atomic<bool> yk_halted_{false};
    std::atomic<bool> yk_run_{false};
    std::atomic<int> yk_live_{0};
    bool yk_alive_ = false;  // under yk_life_mutex_: the thread has not passed its last test
    std::mutex yk_life_mutex_;
    std::mutex yk_control_mutex_;  // start and stop from outside the command thread
    iecplat::Event yk_wake_;       // set by every post and by serving again: the thread sleeps until then
    iecplat::Thread yk_thread_;
    std::atomic<std::thread::id> yk_thread_id_{};  // the running command thread's, for the stop from within
    // Declared last, so it is destroyed first: the thread ends before the
    // mailboxes it serves. The most-derived class stops it earlier, before
    // its callbacks go away.
    struct YkStopper {
        CDataASDU* station;
        ~YkStopper() { station->YK_stopthread(); }
    } yk_stopper_{this};
};

}  // namespace IEC_ASDU_NAMESPACE
