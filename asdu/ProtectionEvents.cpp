// Protection event queues: their records hold the object address itself.

#include "EventQueue.h"

// Thin entry points over three event queues, EP_TA_, EP_TB_ and EP_TC_, whose work is done by the
// shared event_queue helpers. Setters stage the fields of a record inside the queue object, and
// the add call then queues it; the frame methods build a message from the queue into the caller's
// buffer. Staged fields and queued records are shared state, so the helpers receive the mutex
// belonging to that queue. EP_TD, EP_TE and EP_TF have no storage of their own and read the
// EP_TA_, EP_TB_ and EP_TC_ queues.
inline namespace IEC_ASDU_NAMESPACE {

namespace {

using namespace event_queue;

// The mutex index sits in the Kind because event_frame is not handed a mutex as the other helpers
// are. It must be the index the queue's other methods use, or frame building and queueing would
// not exclude each other. The two numbers are the queue's type identifications, 17 for EP_TA and
// 38 for EP_TD.
constexpr Kind kEventEP_TA{CDataASDU::kMutexEP_TA, 17, 38, Kind::kNoFamily};
constexpr Kind kEventEP_TB{CDataASDU::kMutexEP_TB, 18, 39, Kind::kNoFamily};
constexpr Kind kEventEP_TC{CDataASDU::kMutexEP_TC, 19, 40, Kind::kNoFamily};

}  // namespace

// Staging one record takes several calls, each passing the mutex separately, so the calls up to
// EP_TA_AddOneRecorder belong together.
void CDataASDU::EP_TA_SetDataIndex(unsigned short index) {
    stage_index(EP_TA_, data_mutex(kMutexEP_TA), index);
}
void CDataASDU::EP_TA_SetData(EPTAdataStru* value) {
    stage_value_at(EP_TA_, data_mutex(kMutexEP_TA), value);
}
void CDataASDU::EP_TA_SetCOT(unsigned char cause) {
    stage_cause(EP_TA_, data_mutex(kMutexEP_TA), cause);
}
void CDataASDU::EP_TA_SetTimeTag(Timestru* time) {
    stage_time_at(EP_TA_, data_mutex(kMutexEP_TA), time);
}
// The five flags are folded into one octet before stage_quality is entered. All are unsigned char,
// so swapped arguments would compile without a warning.
void CDataASDU::EP_TA_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(EP_TA_, data_mutex(kMutexEP_TA), quality_octet(iv, nt, sb, bl, ov));
}
bool CDataASDU::EP_TA_AddOneRecorder() {
    return add_one(EP_TA_, data_mutex(kMutexEP_TA));
}
bool CDataASDU::EP_TA_GetFirstRecorder() {
    return get_first(EP_TA_, data_mutex(kMutexEP_TA));
}
bool CDataASDU::EP_TA_RemoveOneRecorder() {
    return remove_one(EP_TA_, data_mutex(kMutexEP_TA));
}
// The answer holds only for the moment of the count; another thread may queue a record before the
// caller acts on it.
bool CDataASDU::EP_TA_IsEmpty() {
    return queued(EP_TA_, data_mutex(kMutexEP_TA)) == 0;
}
int CDataASDU::EP_TA_GetCounts() {
    return queued(EP_TA_, data_mutex(kMutexEP_TA));
}
// Derived from the count, with no flag stored: with 2 records queued this is true, EP_TA_IsEmpty
// is false and EP_TA_GetCounts gives 2.
bool CDataASDU::EP_TA_ScanEventSpontFlag() {
    return queued(EP_TA_, data_mutex(kMutexEP_TA)) > 0;
}
// Despite the name, this empties the queue itself.
void CDataASDU::EP_TA_ResetDataflag() {
    empty(EP_TA_, data_mutex(kMutexEP_TA));
}
void CDataASDU::EP_TA_dispStore(EP_TA_Seqstru* record) {
    disp_store_at(EP_TA_, data_mutex(kMutexEP_TA), record);
}
// Reads disp_count, not queued, so it does not replace EP_TA_GetCounts as the number of waiting
// events.
int CDataASDU::EP_TA_GetdispPtr() {
    return disp_count(EP_TA_, data_mutex(kMutexEP_TA));
}
int CDataASDU::EP_TA_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, EP_TA_, kEventEP_TA, false);
}
// Same queue and Kind as EP_TA_GetEventFrame; only the last argument differs, and it selects type
// 38 instead of 17.
int CDataASDU::EP_TD_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, EP_TA_, kEventEP_TA, true);
}

// From here on EP_TB_ must stay paired with kMutexEP_TB: a mutex of another queue would compile
// but leave this one unguarded.
void CDataASDU::EP_TB_SetDataIndex(unsigned short index) {
    stage_index(EP_TB_, data_mutex(kMutexEP_TB), index);
}
void CDataASDU::EP_TB_SetData(EPTBdataStru* value) {
    stage_value_at(EP_TB_, data_mutex(kMutexEP_TB), value);
}
void CDataASDU::EP_TB_SetCOT(unsigned char cause) {
    stage_cause(EP_TB_, data_mutex(kMutexEP_TB), cause);
}
void CDataASDU::EP_TB_SetTimeTag(Timestru* time) {
    stage_time_at(EP_TB_, data_mutex(kMutexEP_TB), time);
}
void CDataASDU::EP_TB_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(EP_TB_, data_mutex(kMutexEP_TB), quality_octet(iv, nt, sb, bl, ov));
}
bool CDataASDU::EP_TB_AddOneRecorder() {
    return add_one(EP_TB_, data_mutex(kMutexEP_TB));
}
bool CDataASDU::EP_TB_GetFirstRecorder() {
    return get_first(EP_TB_, data_mutex(kMutexEP_TB));
}
bool CDataASDU::EP_TB_RemoveOneRecorder() {
    return remove_one(EP_TB_, data_mutex(kMutexEP_TB));
}
bool CDataASDU::EP_TB_IsEmpty() {
    return queued(EP_TB_, data_mutex(kMutexEP_TB)) == 0;
}
int CDataASDU::EP_TB_GetCounts() {
    return queued(EP_TB_, data_mutex(kMutexEP_TB));
}
bool CDataASDU::EP_TB_ScanEventSpontFlag() {
    return queued(EP_TB_, data_mutex(kMutexEP_TB)) > 0;
}
void CDataASDU::EP_TB_ResetDataflag() {
    empty(EP_TB_, data_mutex(kMutexEP_TB));
}
void CDataASDU::EP_TB_dispStore(EP_TB_Seqstru* record) {
    disp_store_at(EP_TB_, data_mutex(kMutexEP_TB), record);
}
int CDataASDU::EP_TB_GetdispPtr() {
    return disp_count(EP_TB_, data_mutex(kMutexEP_TB));
}
int CDataASDU::EP_TB_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, EP_TB_, kEventEP_TB, false);
}
// Draws on the events staged through the EP_TB setters; there is no separate EP_TE queue to fill.
int CDataASDU::EP_TE_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, EP_TB_, kEventEP_TB, true);
}

void CDataASDU::EP_TC_SetDataIndex(unsigned short index) {
    stage_index(EP_TC_, data_mutex(kMutexEP_TC), index);
}
void CDataASDU::EP_TC_SetData(EPTCdataStru* value) {
    stage_value_at(EP_TC_, data_mutex(kMutexEP_TC), value);
}
void CDataASDU::EP_TC_SetCOT(unsigned char cause) {
    stage_cause(EP_TC_, data_mutex(kMutexEP_TC), cause);
}
void CDataASDU::EP_TC_SetTimeTag(Timestru* time) {
    stage_time_at(EP_TC_, data_mutex(kMutexEP_TC), time);
}
void CDataASDU::EP_TC_SetQuality(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                 unsigned char ov) {
    stage_quality(EP_TC_, data_mutex(kMutexEP_TC), quality_octet(iv, nt, sb, bl, ov));
}
bool CDataASDU::EP_TC_AddOneRecorder() {
    return add_one(EP_TC_, data_mutex(kMutexEP_TC));
}
bool CDataASDU::EP_TC_GetFirstRecorder() {
    return get_first(EP_TC_, data_mutex(kMutexEP_TC));
}
bool CDataASDU::EP_TC_RemoveOneRecorder() {
    return remove_one(EP_TC_, data_mutex(kMutexEP_TC));
}
bool CDataASDU::EP_TC_IsEmpty() {
    return queued(EP_TC_, data_mutex(kMutexEP_TC)) == 0;
}
int CDataASDU::EP_TC_GetCounts() {
    return queued(EP_TC_, data_mutex(kMutexEP_TC));
}
bool CDataASDU::EP_TC_ScanEventSpontFlag() {
    return queued(EP_TC_, data_mutex(kMutexEP_TC)) > 0;
}
void CDataASDU::EP_TC_ResetDataflag() {
    empty(EP_TC_, data_mutex(kMutexEP_TC));
}
void CDataASDU::EP_TC_dispStore(EP_TC_Seqstru* record) {
    disp_store_at(EP_TC_, data_mutex(kMutexEP_TC), record);
}
int CDataASDU::EP_TC_GetdispPtr() {
    return disp_count(EP_TC_, data_mutex(kMutexEP_TC));
}
int CDataASDU::EP_TC_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, EP_TC_, kEventEP_TC, false);
}
// Passes true for type 40 where EP_TC_GetEventFrame passes false for 19, both over the EP_TC_
// queue.
int CDataASDU::EP_TF_GetEventFrame(unsigned char* buf) {
    return event_frame(buf, EP_TC_, kEventEP_TC, true);
}

}  // namespace IEC_ASDU_NAMESPACE
