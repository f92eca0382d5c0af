// Event queues of the point types and the time-tagged frames built from them.

#include "EventQueue.h"

// Stages, queues and frames time-tagged events for seven point types, one queue and one mutex per
// type. A host fills the queue's single staging record through the setters and then appends a copy
// of it, which also goes to a history kept apart from the queue. The frame methods take records
// from the head and turn them into one ASDU, with a CP24 or a CP56 time tag. Reading the head
// overwrites the staging record, so producers and frame building share that state. The closing
// methods dispatch by type identification and clear all queues, including the three protection
// queues.
inline namespace IEC_ASDU_NAMESPACE {

namespace {

using namespace event_queue;

// Each row ties a queue to its mutex, its CP24 type, its CP56 type and the point family that turns
// a record's index into an object address. The mutex must be the one the queue's setters pass to
// data_mutex, or a frame could be built while another thread changes the staging record. For
// single points the same records leave as type 2 or as type 30.
constexpr Kind kEventSP_TA{CDataASDU::kMutexSP_TA, 2, 30, CDataASDU::kFamilySP};
constexpr Kind kEventDP_TA{CDataASDU::kMutexDP_TA, 4, 31, CDataASDU::kFamilyDP};
constexpr Kind kEventST_TA{CDataASDU::kMutexST_TA, 6, 32, CDataASDU::kFamilyST};
constexpr Kind kEventBO_TA{CDataASDU::kMutexBO_TA, 8, 33, CDataASDU::kFamilyBO};
constexpr Kind kEventME_TA{CDataASDU::kMutexME_TA, 10, 34, CDataASDU::kFamilyME_NA};
constexpr Kind kEventME_TB{CDataASDU::kMutexME_TB, 12, 35, CDataASDU::kFamilyME_NB};
constexpr Kind kEventME_TC{CDataASDU::kMutexME_TC, 14, 36, CDataASDU::kFamilyME_NC};

}  // namespace

// The index is stored unchecked and compared with the point count only when a frame is built. With
// 40 points configured, 39 is the last index that is sent; a record with index 40 is queued but
// later dropped without an object.
void CDataASDU::SP_TA_SetDataIndex(unsigned short index) {
    stage_index(SP_TA_, data_mutex(kMutexSP_TA), index);
}
// Staging a value also sets the cause to 0, so SP_TA_SetCOT has to come after this call for each
// record. A null pointer changes neither value nor cause.
void CDataASDU::SP_TA_SetData(unsigned char* value) {
    stage_value_at(SP_TA_, data_mutex(kMutexSP_TA), value);
}
// The cause decides how records are grouped, since one ASDU carries a single cause. Queued causes
// 3, 3, 20, 3 give three frames, holding two, one and one objects, because only neighbouring
// records are joined and the queue order is kept.
void CDataASDU::SP_TA_SetCOT(unsigned char cause) {
    stage_cause(SP_TA_, data_mutex(kMutexSP_TA), cause);
}
// On null the earlier time stays staged, and the next record added would carry it.
void CDataASDU::SP_TA_SetTimeTag(Timestru* time) {
    stage_time_at(SP_TA_, data_mutex(kMutexSP_TA), time);
}
// Replaces the whole quality octet, so flags from an earlier call do not survive. With iv 1, sb 1
// and the others 0xFF the result is 0x80 | 0x20 = 0xA0. The octet is ORed with the value in the
// frame, so a fifth flag of 1 would make an off point read as on.
void CDataASDU::SP_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(SP_TA_, data_mutex(kMutexSP_TA), quality_octet(iv, nt, sb, bl, ov));
}
// False means the queue was full and the event will not be sent, though the history has it. The
// staging record is not reset afterwards: index, time and quality carry over to the next record
// unless they are set again.
bool CDataASDU::SP_TA_AddOneRecorder() {
    return add_one(SP_TA_, data_mutex(kMutexSP_TA));
}
// Copies the head into the staging record and leaves it queued, so anything staged but not yet
// added is lost. On an empty queue it returns false and the staging record is unchanged.
bool CDataASDU::SP_TA_GetFirstRecorder() {
    return get_first(SP_TA_, data_mutex(kMutexSP_TA));
}
// Drops the head without looking at the staging record. This call and SP_TA_GetFirstRecorder lock
// separately, so the pair works on the same record only while no other thread takes from the queue
// in between.
bool CDataASDU::SP_TA_RemoveOneRecorder() {
    return remove_one(SP_TA_, data_mutex(kMutexSP_TA));
}
bool CDataASDU::SP_TA_IsEmpty() {
    return queued(SP_TA_, data_mutex(kMutexSP_TA)) == 0;
}
int CDataASDU::SP_TA_GetCounts() {
    return queued(SP_TA_, data_mutex(kMutexSP_TA));
}
// There is no stored flag to keep in step: the answer is computed from the queue length at the
// moment of the call.
bool CDataASDU::SP_TA_ScanEventSpontFlag() {
    return queued(SP_TA_, data_mutex(kMutexSP_TA)) > 0;
}
// Discards the waiting events themselves, not just a flag. The history is cleared separately, by
// clear_events_and_clock.
void CDataASDU::SP_TA_ResetDataflag() {
    empty(SP_TA_, data_mutex(kMutexSP_TA));
}
// Writes the given record to the history only; it is not queued and will not appear in a frame.
// Null is ignored.
void CDataASDU::SP_TA_dispStore(SP_TA_Seqstru* record) {
    disp_store_at(SP_TA_, data_mutex(kMutexSP_TA), record);
}
// Returns the number of records in the history, not a pointer or a queue length.
int CDataASDU::SP_TA_GetdispPtr() {
    return disp_count(SP_TA_, data_mutex(kMutexSP_TA));
}
// Returns the ASDU length, or 0 for a null buffer, an empty queue or a queue holding only records
// of points no longer configured. One call may leave records behind, so a caller repeats it until
// it returns 0.
int CDataASDU::SP_TA_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, SP_TA_, kEventSP_TA, false);
}
// Drains the same queue as SP_TA_GetEventFrame, so an event sent by one is gone for the other. The
// longer tag leaves room for fewer objects: with 3-octet addresses an object takes 3 + 1 + 7 = 11
// octets instead of 7.
int CDataASDU::SP_TB_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, SP_TA_, kEventSP_TA, true);
}

void CDataASDU::DP_TA_SetDataIndex(unsigned short index) {
    stage_index(DP_TA_, data_mutex(kMutexDP_TA), index);
}
// The value is not masked to its two bits here, so it should be 0 to 3; higher bits would be
// merged into the quality flags when the frame is written.
void CDataASDU::DP_TA_SetData(unsigned char* value) {
    stage_value_at(DP_TA_, data_mutex(kMutexDP_TA), value);
}
void CDataASDU::DP_TA_SetCOT(unsigned char cause) {
    stage_cause(DP_TA_, data_mutex(kMutexDP_TA), cause);
}
void CDataASDU::DP_TA_SetTimeTag(Timestru* time) {
    stage_time_at(DP_TA_, data_mutex(kMutexDP_TA), time);
}
// Value and quality share one octet: value 2 with nt 1 is sent as 0x42. A fifth flag of 1 would
// turn value 2 into 3.
void CDataASDU::DP_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(DP_TA_, data_mutex(kMutexDP_TA), quality_octet(iv, nt, sb, bl, ov));
}
bool CDataASDU::DP_TA_AddOneRecorder() {
    return add_one(DP_TA_, data_mutex(kMutexDP_TA));
}
bool CDataASDU::DP_TA_GetFirstRecorder() {
    return get_first(DP_TA_, data_mutex(kMutexDP_TA));
}
bool CDataASDU::DP_TA_RemoveOneRecorder() {
    return remove_one(DP_TA_, data_mutex(kMutexDP_TA));
}
bool CDataASDU::DP_TA_IsEmpty() {
    return queued(DP_TA_, data_mutex(kMutexDP_TA)) == 0;
}
int CDataASDU::DP_TA_GetCounts() {
    return queued(DP_TA_, data_mutex(kMutexDP_TA));
}
bool CDataASDU::DP_TA_ScanEventSpontFlag() {
    return queued(DP_TA_, data_mutex(kMutexDP_TA)) > 0;
}
void CDataASDU::DP_TA_ResetDataflag() {
    empty(DP_TA_, data_mutex(kMutexDP_TA));
}
void CDataASDU::DP_TA_dispStore(DP_TA_Seqstru* record) {
    disp_store_at(DP_TA_, data_mutex(kMutexDP_TA), record);
}
int CDataASDU::DP_TA_GetdispPtr() {
    return disp_count(DP_TA_, data_mutex(kMutexDP_TA));
}
int CDataASDU::DP_TA_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, DP_TA_, kEventDP_TA, false);
}
int CDataASDU::DP_TB_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, DP_TA_, kEventDP_TA, true);
}

void CDataASDU::ST_TA_SetDataIndex(unsigned short index) {
    stage_index(ST_TA_, data_mutex(kMutexST_TA), index);
}
// The char overload of stage_value is chosen here and clears bit 7, the transient flag. For
// example, -1 (0xFF) is staged as 0x7F, which is still -1 as a seven-bit signed number.
void CDataASDU::ST_TA_SetData(char* value) {
    stage_value_at(ST_TA_, data_mutex(kMutexST_TA), value);
}
void CDataASDU::ST_TA_SetCOT(unsigned char cause) {
    stage_cause(ST_TA_, data_mutex(kMutexST_TA), cause);
}
void CDataASDU::ST_TA_SetTimeTag(Timestru* time) {
    stage_time_at(ST_TA_, data_mutex(kMutexST_TA), time);
}
// Step positions send quality in an octet of its own, so the fifth flag cannot disturb the value:
// iv 1 and ov 1 give 0x81.
void CDataASDU::ST_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(ST_TA_, data_mutex(kMutexST_TA), quality_octet(iv, nt, sb, bl, ov));
}
bool CDataASDU::ST_TA_AddOneRecorder() {
    return add_one(ST_TA_, data_mutex(kMutexST_TA));
}
bool CDataASDU::ST_TA_GetFirstRecorder() {
    return get_first(ST_TA_, data_mutex(kMutexST_TA));
}
bool CDataASDU::ST_TA_RemoveOneRecorder() {
    return remove_one(ST_TA_, data_mutex(kMutexST_TA));
}
bool CDataASDU::ST_TA_IsEmpty() {
    return queued(ST_TA_, data_mutex(kMutexST_TA)) == 0;
}
int CDataASDU::ST_TA_GetCounts() {
    return queued(ST_TA_, data_mutex(kMutexST_TA));
}
bool CDataASDU::ST_TA_ScanEventSpontFlag() {
    return queued(ST_TA_, data_mutex(kMutexST_TA)) > 0;
}
void CDataASDU::ST_TA_ResetDataflag() {
    empty(ST_TA_, data_mutex(kMutexST_TA));
}
void CDataASDU::ST_TA_dispStore(ST_TA_Seqstru* record) {
    disp_store_at(ST_TA_, data_mutex(kMutexST_TA), record);
}
int CDataASDU::ST_TA_GetdispPtr() {
    return disp_count(ST_TA_, data_mutex(kMutexST_TA));
}
int CDataASDU::ST_TA_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, ST_TA_, kEventST_TA, false);
}
int CDataASDU::ST_TB_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, ST_TA_, kEventST_TA, true);
}

void CDataASDU::BO_TA_SetDataIndex(unsigned short index) {
    stage_index(BO_TA_, data_mutex(kMutexBO_TA), index);
}
// All 32 bits are kept as given; quality follows them in a separate octet.
void CDataASDU::BO_TA_SetData(std::uint32_t* value) {
    stage_value_at(BO_TA_, data_mutex(kMutexBO_TA), value);
}
void CDataASDU::BO_TA_SetCOT(unsigned char cause) {
    stage_cause(BO_TA_, data_mutex(kMutexBO_TA), cause);
}
void CDataASDU::BO_TA_SetTimeTag(Timestru* time) {
    stage_time_at(BO_TA_, data_mutex(kMutexBO_TA), time);
}
void CDataASDU::BO_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(BO_TA_, data_mutex(kMutexBO_TA), quality_octet(iv, nt, sb, bl, ov));
}
bool CDataASDU::BO_TA_AddOneRecorder() {
    return add_one(BO_TA_, data_mutex(kMutexBO_TA));
}
bool CDataASDU::BO_TA_GetFirstRecorder() {
    return get_first(BO_TA_, data_mutex(kMutexBO_TA));
}
bool CDataASDU::BO_TA_RemoveOneRecorder() {
    return remove_one(BO_TA_, data_mutex(kMutexBO_TA));
}
bool CDataASDU::BO_TA_IsEmpty() {
    return queued(BO_TA_, data_mutex(kMutexBO_TA)) == 0;
}
int CDataASDU::BO_TA_GetCounts() {
    return queued(BO_TA_, data_mutex(kMutexBO_TA));
}
bool CDataASDU::BO_TA_ScanEventSpontFlag() {
    return queued(BO_TA_, data_mutex(kMutexBO_TA)) > 0;
}
void CDataASDU::BO_TA_ResetDataflag() {
    empty(BO_TA_, data_mutex(kMutexBO_TA));
}
void CDataASDU::BO_TA_dispStore(BO_TA_Seqstru* record) {
    disp_store_at(BO_TA_, data_mutex(kMutexBO_TA), record);
}
int CDataASDU::BO_TA_GetdispPtr() {
    return disp_count(BO_TA_, data_mutex(kMutexBO_TA));
}
int CDataASDU::BO_TA_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, BO_TA_, kEventBO_TA, false);
}
// Four value octets, one of quality and seven of time make this, together with the short floating
// values, the largest object: 15 octets with a 3-octet address.
int CDataASDU::BO_TB_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, BO_TA_, kEventBO_TA, true);
}

void CDataASDU::ME_TA_SetDataIndex(unsigned short index) {
    stage_index(ME_TA_, data_mutex(kMutexME_TA), index);
}
// Takes the raw 16-bit pattern, with no scaling here. As a normalized value, 0x4000 stands for
// 0.5.
void CDataASDU::ME_TA_SetData(unsigned short* value) {
    stage_value_at(ME_TA_, data_mutex(kMutexME_TA), value);
}
void CDataASDU::ME_TA_SetCOT(unsigned char cause) {
    stage_cause(ME_TA_, data_mutex(kMutexME_TA), cause);
}
void CDataASDU::ME_TA_SetTimeTag(Timestru* time) {
    stage_time_at(ME_TA_, data_mutex(kMutexME_TA), time);
}
void CDataASDU::ME_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(ME_TA_, data_mutex(kMutexME_TA), quality_octet(iv, nt, sb, bl, ov));
}
bool CDataASDU::ME_TA_AddOneRecorder() {
    return add_one(ME_TA_, data_mutex(kMutexME_TA));
}
bool CDataASDU::ME_TA_GetFirstRecorder() {
    return get_first(ME_TA_, data_mutex(kMutexME_TA));
}
bool CDataASDU::ME_TA_RemoveOneRecorder() {
    return remove_one(ME_TA_, data_mutex(kMutexME_TA));
}
bool CDataASDU::ME_TA_IsEmpty() {
    return queued(ME_TA_, data_mutex(kMutexME_TA)) == 0;
}
int CDataASDU::ME_TA_GetCounts() {
    return queued(ME_TA_, data_mutex(kMutexME_TA));
}
bool CDataASDU::ME_TA_ScanEventSpontFlag() {
    return queued(ME_TA_, data_mutex(kMutexME_TA)) > 0;
}
void CDataASDU::ME_TA_ResetDataflag() {
    empty(ME_TA_, data_mutex(kMutexME_TA));
}
void CDataASDU::ME_TA_dispStore(ME_TA_Seqstru* record) {
    disp_store_at(ME_TA_, data_mutex(kMutexME_TA), record);
}
int CDataASDU::ME_TA_GetdispPtr() {
    return disp_count(ME_TA_, data_mutex(kMutexME_TA));
}
int CDataASDU::ME_TA_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, ME_TA_, kEventME_TA, false);
}
// The CP56 partner of ME_TA is named ME_TD, not ME_TB, which is a separate queue with its own
// mutex.
int CDataASDU::ME_TD_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, ME_TA_, kEventME_TA, true);
}

void CDataASDU::ME_TB_SetDataIndex(unsigned short index) {
    stage_index(ME_TB_, data_mutex(kMutexME_TB), index);
}
// Signed scaled values are passed as their two's complement pattern, so -100 is 0xFF9C. The
// element has the same layout as in ME_TA; the type identification and the family used for the
// address tell them apart.
void CDataASDU::ME_TB_SetData(unsigned short* value) {
    stage_value_at(ME_TB_, data_mutex(kMutexME_TB), value);
}
void CDataASDU::ME_TB_SetCOT(unsigned char cause) {
    stage_cause(ME_TB_, data_mutex(kMutexME_TB), cause);
}
void CDataASDU::ME_TB_SetTimeTag(Timestru* time) {
    stage_time_at(ME_TB_, data_mutex(kMutexME_TB), time);
}
void CDataASDU::ME_TB_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(ME_TB_, data_mutex(kMutexME_TB), quality_octet(iv, nt, sb, bl, ov));
}
bool CDataASDU::ME_TB_AddOneRecorder() {
    return add_one(ME_TB_, data_mutex(kMutexME_TB));
}
bool CDataASDU::ME_TB_GetFirstRecorder() {
    return get_first(ME_TB_, data_mutex(kMutexME_TB));
}
bool CDataASDU::ME_TB_RemoveOneRecorder() {
    return remove_one(ME_TB_, data_mutex(kMutexME_TB));
}
bool CDataASDU::ME_TB_IsEmpty() {
    return queued(ME_TB_, data_mutex(kMutexME_TB)) == 0;
}
int CDataASDU::ME_TB_GetCounts() {
    return queued(ME_TB_, data_mutex(kMutexME_TB));
}
bool CDataASDU::ME_TB_ScanEventSpontFlag() {
    return queued(ME_TB_, data_mutex(kMutexME_TB)) > 0;
}
void CDataASDU::ME_TB_ResetDataflag() {
    empty(ME_TB_, data_mutex(kMutexME_TB));
}
void CDataASDU::ME_TB_dispStore(ME_TB_Seqstru* record) {
    disp_store_at(ME_TB_, data_mutex(kMutexME_TB), record);
}
int CDataASDU::ME_TB_GetdispPtr() {
    return disp_count(ME_TB_, data_mutex(kMutexME_TB));
}
int CDataASDU::ME_TB_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, ME_TB_, kEventME_TB, false);
}
int CDataASDU::ME_TE_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, ME_TB_, kEventME_TB, true);
}

void CDataASDU::ME_TC_SetDataIndex(unsigned short index) {
    stage_index(ME_TC_, data_mutex(kMutexME_TC), index);
}
// The float is staged without a range check, and as elsewhere the cause returns to 0.
void CDataASDU::ME_TC_SetData(float* value) {
    stage_value_at(ME_TC_, data_mutex(kMutexME_TC), value);
}
void CDataASDU::ME_TC_SetCOT(unsigned char cause) {
    stage_cause(ME_TC_, data_mutex(kMutexME_TC), cause);
}
void CDataASDU::ME_TC_SetTimeTag(Timestru* time) {
    stage_time_at(ME_TC_, data_mutex(kMutexME_TC), time);
}
void CDataASDU::ME_TC_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(ME_TC_, data_mutex(kMutexME_TC), quality_octet(iv, nt, sb, bl, ov));
}
bool CDataASDU::ME_TC_AddOneRecorder() {
    return add_one(ME_TC_, data_mutex(kMutexME_TC));
}
bool CDataASDU::ME_TC_GetFirstRecorder() {
    return get_first(ME_TC_, data_mutex(kMutexME_TC));
}
bool CDataASDU::ME_TC_RemoveOneRecorder() {
    return remove_one(ME_TC_, data_mutex(kMutexME_TC));
}
bool CDataASDU::ME_TC_IsEmpty() {
    return queued(ME_TC_, data_mutex(kMutexME_TC)) == 0;
}
int CDataASDU::ME_TC_GetCounts() {
    return queued(ME_TC_, data_mutex(kMutexME_TC));
}
bool CDataASDU::ME_TC_ScanEventSpontFlag() {
    return queued(ME_TC_, data_mutex(kMutexME_TC)) > 0;
}
void CDataASDU::ME_TC_ResetDataflag() {
    empty(ME_TC_, data_mutex(kMutexME_TC));
}
void CDataASDU::ME_TC_dispStore(ME_TC_Seqstru* record) {
    disp_store_at(ME_TC_, data_mutex(kMutexME_TC), record);
}
int CDataASDU::ME_TC_GetdispPtr() {
    return disp_count(ME_TC_, data_mutex(kMutexME_TC));
}
int CDataASDU::ME_TC_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, ME_TC_, kEventME_TC, false);
}
int CDataASDU::ME_TF_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, ME_TC_, kEventME_TC, true);
}

// --- all queues

bool CDataASDU::time_tagged_pending(unsigned char type) {
    // Only the CP24 type numbers are recognised, whatever tag format will be sent: asking for 30
    // returns false even when single point events wait. True does not promise a frame, because the
    // records may all belong to points no longer configured.
    switch (type) {
        case 2:
            return SP_TA_ScanEventSpontFlag();
        case 4:
            return DP_TA_ScanEventSpontFlag();
        case 6:
            return ST_TA_ScanEventSpontFlag();
        case 8:
            return BO_TA_ScanEventSpontFlag();
        case 10:
            return ME_TA_ScanEventSpontFlag();
        case 12:
            return ME_TB_ScanEventSpontFlag();
        case 14:
            return ME_TC_ScanEventSpontFlag();
        case 17:
            return EP_TA_ScanEventSpontFlag();
        case 18:
            return EP_TB_ScanEventSpontFlag();
        case 19:
            return EP_TC_ScanEventSpontFlag();
        default:
            return false;
    }
}

int CDataASDU::time_tagged_frame(unsigned char type, unsigned char* buf) {
    // The format flag is looked up under the CP24 type. For type 10, a zero entry produces type 10
    // and a nonzero one type 34, both from the ME_TA queue.
    const bool cp56 = CP56flag[type] != 0;
    switch (type) {
        case 2:
            return cp56 ? SP_TB_GetEventFrame(buf) : SP_TA_GetEventFrame(buf);
        case 4:
            return cp56 ? DP_TB_GetEventFrame(buf) : DP_TA_GetEventFrame(buf);
        case 6:
            return cp56 ? ST_TB_GetEventFrame(buf) : ST_TA_GetEventFrame(buf);
        case 8:
            return cp56 ? BO_TB_GetEventFrame(buf) : BO_TA_GetEventFrame(buf);
        case 10:
            return cp56 ? ME_TD_GetEventFrame(buf) : ME_TA_GetEventFrame(buf);
        case 12:
            return cp56 ? ME_TE_GetEventFrame(buf) : ME_TB_GetEventFrame(buf);
        case 14:
            return cp56 ? ME_TF_GetEventFrame(buf) : ME_TC_GetEventFrame(buf);
        case 17:
            return cp56 ? EP_TD_GetEventFrame(buf) : EP_TA_GetEventFrame(buf);
        case 18:
            return cp56 ? EP_TE_GetEventFrame(buf) : EP_TB_GetEventFrame(buf);
        case 19:
            return cp56 ? EP_TF_GetEventFrame(buf) : EP_TC_GetEventFrame(buf);
        default:
            return 0;
    }
}

// Each queue is emptied under its own lock, one after another, so an event added by another thread
// during the call can remain in a queue already passed. Histories, clock offset and delays are
// left alone.
void CDataASDU::reset_event_queues() {
    SP_TA_ResetDataflag();
    DP_TA_ResetDataflag();
    ST_TA_ResetDataflag();
    BO_TA_ResetDataflag();
    ME_TA_ResetDataflag();
    ME_TB_ResetDataflag();
    ME_TC_ResetDataflag();
    EP_TA_ResetDataflag();
    EP_TB_ResetDataflag();
    EP_TC_ResetDataflag();
}

// Goes further than reset_event_queues: each queue and its history are cleared under one hold of
// the mutex, so no record can be added between the two steps.
void CDataASDU::clear_events_and_clock() {
    clear_all(SP_TA_, data_mutex(kMutexSP_TA));
    clear_all(DP_TA_, data_mutex(kMutexDP_TA));
    clear_all(ST_TA_, data_mutex(kMutexST_TA));
    clear_all(BO_TA_, data_mutex(kMutexBO_TA));
    clear_all(ME_TA_, data_mutex(kMutexME_TA));
    clear_all(ME_TB_, data_mutex(kMutexME_TB));
    clear_all(ME_TC_, data_mutex(kMutexME_TC));
    clear_all(EP_TA_, data_mutex(kMutexEP_TA));
    clear_all(EP_TB_, data_mutex(kMutexEP_TB));
    clear_all(EP_TC_, data_mutex(kMutexEP_TC));
    // The clock correction and both delay values return to zero together with the events, so none
    // of them carries over into what is queued next.
    set_clock_offset(0, 0);
    TransDelay = 0;
    DelayRecvCP16 = 0;
}

}  // namespace IEC_ASDU_NAMESPACE
