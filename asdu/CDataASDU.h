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
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "CDataASDUBase.h"
#include "platform/Export.h"

inline namespace IEC_ASDU_NAMESPACE {

class IEC_EXPORT CDataASDU : public CDataASDUBase {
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

    // Families that carry per-point descriptors, in the order of the point counts.
    enum PointFamily : int {
        kSP,
        kST,
        kDP,
        kPS,
        kBO,
        kME_NA,
        kME_NB,
        kME_NC,
        kME_ND,
        kIT,
        kP_ME_NA,
        kP_ME_NB,
        kP_ME_NC,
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
    // One service slot; the slot number is its priority.
    struct ServSlotStru {
        std::uint8_t pending;
        std::uint8_t next_type;   // type of the answer, 0 where the builder chooses
        std::uint8_t next_cause;  // whole cause octet of the answer
    };

    // Descriptors of one point family; Traits names the family (and, as the
    // families grow, their value type and rules). The family's own members
    // (SP_NA_EventPtr ... SP_NA_Qualflag and their kin in every family) are
    // members of this class under those names, declared right after the
    // family's table: cursor block, then the value arrays.
    template <class Traits>
    struct PointTable {
        static constexpr PointFamily kFamily = Traits::kFamily;
        PointDefStru Def[kMaxPoints]{};
    };
    struct SP_Traits {
        static constexpr PointFamily kFamily = kSP;
    };
    struct DP_Traits {
        static constexpr PointFamily kFamily = kDP;
    };
    struct PS_Traits {
        static constexpr PointFamily kFamily = kPS;
    };
    struct ST_Traits {
        static constexpr PointFamily kFamily = kST;
    };
    struct BO_Traits {
        static constexpr PointFamily kFamily = kBO;
    };
    struct ME_ND_Traits {
        static constexpr PointFamily kFamily = kME_ND;
    };
    struct ME_NA_Traits {
        static constexpr PointFamily kFamily = kME_NA;
    };
    struct ME_NB_Traits {
        static constexpr PointFamily kFamily = kME_NB;
    };
    struct ME_NC_Traits {
        static constexpr PointFamily kFamily = kME_NC;
    };
    struct IT_Traits {
        static constexpr PointFamily kFamily = kIT;
    };
    struct P_ME_NA_Traits {
        static constexpr PointFamily kFamily = kP_ME_NA;
    };
    struct P_ME_NB_Traits {
        static constexpr PointFamily kFamily = kP_ME_NB;
    };
    struct P_ME_NC_Traits {
        static constexpr PointFamily kFamily = kP_ME_NC;
    };

    CDataASDU();
    ~CDataASDU() override;
    CDataASDU(const CDataASDU&) = delete;
    CDataASDU& operator=(const CDataASDU&) = delete;

    // Receive and transmit path entry of the link; each library has its own
    // (CDataASDUBase.cpp of the library folder).
    void OnApplayer(int code) override;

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

    // --- remarks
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
    void serv_BackupData(unsigned char slot, unsigned char* asdu, int length);  // at most 256 octets kept
    unsigned char* serv_RestoreData(unsigned char slot, int* length);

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

    // 1: end of initialisation reported; while 0 values are stored without change detection.
    std::uint8_t end_of_init_ = 0;

public:
    // Texts for the host; each write replaces the whole text. Read them in the hooks.
    char MessageRemark[kRemarkSize]{};
    char AsduUpRemark[kRemarkSize]{};
    char AsduDnRemark[kRemarkSize]{};

protected:
    int back_period_ = 0;  // background scan period, s

public:
    std::uint8_t CP56flag[256]{};

protected:
    std::uint16_t point_count_[kFamilyCount]{};
    AddrRange addr_range_[kRangeCount]{};
    std::uint8_t default_group_[kFamilyCount]{};

    // Header settings.
    int cause_size_ = 0;        // 1 or 2
    int addr_size_ = 0;         // 1, 2 or 3
    int common_addr_size_ = 0;  // 1 or 2
    std::uint16_t common_addr_ = 0;
    int max_asdu_len_ = 0;  // as set; the builders use asdu_limit()

private:
    std::recursive_mutex data_mutex_[kDataMutexCount];
    std::recursive_mutex qual_mutex_;
    std::atomic<bool> datamutex_open_{false};

protected:
    // Point families in their declaration order, each table followed by the
    // family's named members as it joins; event queues, integrated totals and
    // parameters take their places between them.
    PointTable<SP_Traits> SP_NA;
    PointTable<DP_Traits> DP_NA;
    PointTable<PS_Traits> PS_NA;
    PointTable<ST_Traits> ST_NA;
    PointTable<BO_Traits> BO_NA;
    PointTable<ME_ND_Traits> ME_ND;
    PointTable<ME_NA_Traits> ME_NA;
    PointTable<ME_NB_Traits> ME_NB;
    PointTable<ME_NC_Traits> ME_NC;
    PointTable<IT_Traits> IT_NA;
    PointTable<P_ME_NA_Traits> P_ME_NA;
    PointTable<P_ME_NB_Traits> P_ME_NB;
    PointTable<P_ME_NC_Traits> P_ME_NC;

    // Copies of the requests that pending answers mirror, one per slot.
    struct RequestCopy {
        unsigned char asdu[kAsduBufSize];
        int length;
    };
    RequestCopy serv_copy_[kServSlots]{};
    ServSlotStru serv_slot_[kServSlots]{};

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

    // ==== station clock, event records and event queues ====

    // ==== command mailboxes, command thread and commands ====
};

}  // namespace IEC_ASDU_NAMESPACE
