// Compile-only: every member of the station clock and the event queues that
// hosts and the rest of the station reach by name is there under that name,
// with the record and payload types.

#include <tuple>
#include <type_traits>

#include "CDataASDU.h"

namespace {

// Taking a member's address makes the compiler look up its name in CDataASDU, so removing,
// renaming or hiding one breaks the build here; nothing is called at run time. An overload added
// to a listed name breaks it too, because make_tuple cannot choose between overloads. Parameter
// and return types are not pinned, since the tuple deduces whatever they are. After the three
// clock members come ten blocks of sixteen names in the same order. The last name in each block
// has another prefix: the ME_TA block ends with ME_TD_GetEventFrame, ME_TB with ME_TE and ME_TC
// with ME_TF.
constexpr auto kEventMemberFunctions = std::make_tuple(
    &CDataASDU::GetLocalDataTime, &CDataASDU::ClockOffsetSec, &CDataASDU::ClockOffsetMs,
    // SP_TA
    &CDataASDU::SP_TA_SetDataIndex, &CDataASDU::SP_TA_SetData, &CDataASDU::SP_TA_SetCOT,
    &CDataASDU::SP_TA_SetTimeTag, &CDataASDU::SP_TA_SetQuality, &CDataASDU::SP_TA_AddOneRecorder,
    &CDataASDU::SP_TA_GetFirstRecorder, &CDataASDU::SP_TA_RemoveOneRecorder, &CDataASDU::SP_TA_IsEmpty,
    &CDataASDU::SP_TA_GetCounts, &CDataASDU::SP_TA_ScanEventSpontFlag, &CDataASDU::SP_TA_ResetDataflag,
    &CDataASDU::SP_TA_dispStore, &CDataASDU::SP_TA_GetdispPtr, &CDataASDU::SP_TA_GetEventFrame,
    &CDataASDU::SP_TB_GetEventFrame,
    // DP_TA
    &CDataASDU::DP_TA_SetDataIndex, &CDataASDU::DP_TA_SetData, &CDataASDU::DP_TA_SetCOT,
    &CDataASDU::DP_TA_SetTimeTag, &CDataASDU::DP_TA_SetQuality, &CDataASDU::DP_TA_AddOneRecorder,
    &CDataASDU::DP_TA_GetFirstRecorder, &CDataASDU::DP_TA_RemoveOneRecorder, &CDataASDU::DP_TA_IsEmpty,
    &CDataASDU::DP_TA_GetCounts, &CDataASDU::DP_TA_ScanEventSpontFlag, &CDataASDU::DP_TA_ResetDataflag,
    &CDataASDU::DP_TA_dispStore, &CDataASDU::DP_TA_GetdispPtr, &CDataASDU::DP_TA_GetEventFrame,
    &CDataASDU::DP_TB_GetEventFrame,
    // ST_TA
    &CDataASDU::ST_TA_SetDataIndex, &CDataASDU::ST_TA_SetData, &CDataASDU::ST_TA_SetCOT,
    &CDataASDU::ST_TA_SetTimeTag, &CDataASDU::ST_TA_SetQuality, &CDataASDU::ST_TA_AddOneRecorder,
    &CDataASDU::ST_TA_GetFirstRecorder, &CDataASDU::ST_TA_RemoveOneRecorder, &CDataASDU::ST_TA_IsEmpty,
    &CDataASDU::ST_TA_GetCounts, &CDataASDU::ST_TA_ScanEventSpontFlag, &CDataASDU::ST_TA_ResetDataflag,
    &CDataASDU::ST_TA_dispStore, &CDataASDU::ST_TA_GetdispPtr, &CDataASDU::ST_TA_GetEventFrame,
    &CDataASDU::ST_TB_GetEventFrame,
    // BO_TA
    &CDataASDU::BO_TA_SetDataIndex, &CDataASDU::BO_TA_SetData, &CDataASDU::BO_TA_SetCOT,
    &CDataASDU::BO_TA_SetTimeTag, &CDataASDU::BO_TA_SetQuality, &CDataASDU::BO_TA_AddOneRecorder,
    &CDataASDU::BO_TA_GetFirstRecorder, &CDataASDU::BO_TA_RemoveOneRecorder, &CDataASDU::BO_TA_IsEmpty,
    &CDataASDU::BO_TA_GetCounts, &CDataASDU::BO_TA_ScanEventSpontFlag, &CDataASDU::BO_TA_ResetDataflag,
    &CDataASDU::BO_TA_dispStore, &CDataASDU::BO_TA_GetdispPtr, &CDataASDU::BO_TA_GetEventFrame,
    &CDataASDU::BO_TB_GetEventFrame,
    // ME_TA
    &CDataASDU::ME_TA_SetDataIndex, &CDataASDU::ME_TA_SetData, &CDataASDU::ME_TA_SetCOT,
    &CDataASDU::ME_TA_SetTimeTag, &CDataASDU::ME_TA_SetQuality, &CDataASDU::ME_TA_AddOneRecorder,
    &CDataASDU::ME_TA_GetFirstRecorder, &CDataASDU::ME_TA_RemoveOneRecorder, &CDataASDU::ME_TA_IsEmpty,
    &CDataASDU::ME_TA_GetCounts, &CDataASDU::ME_TA_ScanEventSpontFlag, &CDataASDU::ME_TA_ResetDataflag,
    &CDataASDU::ME_TA_dispStore, &CDataASDU::ME_TA_GetdispPtr, &CDataASDU::ME_TA_GetEventFrame,
    &CDataASDU::ME_TD_GetEventFrame,
    // ME_TB
    &CDataASDU::ME_TB_SetDataIndex, &CDataASDU::ME_TB_SetData, &CDataASDU::ME_TB_SetCOT,
    &CDataASDU::ME_TB_SetTimeTag, &CDataASDU::ME_TB_SetQuality, &CDataASDU::ME_TB_AddOneRecorder,
    &CDataASDU::ME_TB_GetFirstRecorder, &CDataASDU::ME_TB_RemoveOneRecorder, &CDataASDU::ME_TB_IsEmpty,
    &CDataASDU::ME_TB_GetCounts, &CDataASDU::ME_TB_ScanEventSpontFlag, &CDataASDU::ME_TB_ResetDataflag,
    &CDataASDU::ME_TB_dispStore, &CDataASDU::ME_TB_GetdispPtr, &CDataASDU::ME_TB_GetEventFrame,
    &CDataASDU::ME_TE_GetEventFrame,
    // ME_TC
    &CDataASDU::ME_TC_SetDataIndex, &CDataASDU::ME_TC_SetData, &CDataASDU::ME_TC_SetCOT,
    &CDataASDU::ME_TC_SetTimeTag, &CDataASDU::ME_TC_SetQuality, &CDataASDU::ME_TC_AddOneRecorder,
    &CDataASDU::ME_TC_GetFirstRecorder, &CDataASDU::ME_TC_RemoveOneRecorder, &CDataASDU::ME_TC_IsEmpty,
    &CDataASDU::ME_TC_GetCounts, &CDataASDU::ME_TC_ScanEventSpontFlag, &CDataASDU::ME_TC_ResetDataflag,
    &CDataASDU::ME_TC_dispStore, &CDataASDU::ME_TC_GetdispPtr, &CDataASDU::ME_TC_GetEventFrame,
    &CDataASDU::ME_TF_GetEventFrame,
    // EP_TA
    &CDataASDU::EP_TA_SetDataIndex, &CDataASDU::EP_TA_SetData, &CDataASDU::EP_TA_SetCOT,
    &CDataASDU::EP_TA_SetTimeTag, &CDataASDU::EP_TA_SetQuality, &CDataASDU::EP_TA_AddOneRecorder,
    &CDataASDU::EP_TA_GetFirstRecorder, &CDataASDU::EP_TA_RemoveOneRecorder, &CDataASDU::EP_TA_IsEmpty,
    &CDataASDU::EP_TA_GetCounts, &CDataASDU::EP_TA_ScanEventSpontFlag, &CDataASDU::EP_TA_ResetDataflag,
    &CDataASDU::EP_TA_dispStore, &CDataASDU::EP_TA_GetdispPtr, &CDataASDU::EP_TA_GetEventFrame,
    &CDataASDU::EP_TD_GetEventFrame,
    // EP_TB
    &CDataASDU::EP_TB_SetDataIndex, &CDataASDU::EP_TB_SetData, &CDataASDU::EP_TB_SetCOT,
    &CDataASDU::EP_TB_SetTimeTag, &CDataASDU::EP_TB_SetQuality, &CDataASDU::EP_TB_AddOneRecorder,
    &CDataASDU::EP_TB_GetFirstRecorder, &CDataASDU::EP_TB_RemoveOneRecorder, &CDataASDU::EP_TB_IsEmpty,
    &CDataASDU::EP_TB_GetCounts, &CDataASDU::EP_TB_ScanEventSpontFlag, &CDataASDU::EP_TB_ResetDataflag,
    &CDataASDU::EP_TB_dispStore, &CDataASDU::EP_TB_GetdispPtr, &CDataASDU::EP_TB_GetEventFrame,
    &CDataASDU::EP_TE_GetEventFrame,
    // EP_TC
    &CDataASDU::EP_TC_SetDataIndex, &CDataASDU::EP_TC_SetData, &CDataASDU::EP_TC_SetCOT,
    &CDataASDU::EP_TC_SetTimeTag, &CDataASDU::EP_TC_SetQuality, &CDataASDU::EP_TC_AddOneRecorder,
    &CDataASDU::EP_TC_GetFirstRecorder, &CDataASDU::EP_TC_RemoveOneRecorder, &CDataASDU::EP_TC_IsEmpty,
    &CDataASDU::EP_TC_GetCounts, &CDataASDU::EP_TC_ScanEventSpontFlag, &CDataASDU::EP_TC_ResetDataflag,
    &CDataASDU::EP_TC_dispStore, &CDataASDU::EP_TC_GetdispPtr, &CDataASDU::EP_TC_GetEventFrame,
    &CDataASDU::EP_TF_GetEventFrame);
// Three clock members and ten queues of sixteen make 163. An entry lost from the list above would
// otherwise go unnoticed, as the rest would still compile. A new queue needs its sixteen names and
// a higher factor here.
static_assert(std::tuple_size_v<decltype(kEventMemberFunctions)> == 3 + 10 * 16);

// The records share one layout; the protection records carry their payloads.
static_assert(std::is_same_v<decltype(CDataASDU::SP_TA_Seqstru::value), std::uint8_t>);
// is_same_v wants the exact type, so a change to another integer of the same width fails as well.
static_assert(std::is_same_v<decltype(CDataASDU::DP_TA_Seqstru::value), std::uint8_t>);
// Plain char is a type of its own, distinct from both signed char and unsigned char. Its sign
// depends on the platform, so code that compares the stored octet should convert it to unsigned
// char first.
static_assert(std::is_same_v<decltype(CDataASDU::ST_TA_Seqstru::value), char>);
// All 32 bits are payload, and unsigned keeps shifts that split the value into octets free of sign
// extension.
static_assert(std::is_same_v<decltype(CDataASDU::BO_TA_Seqstru::value), std::uint32_t>);
// Holds the raw 16-bit pattern, so 0x8000 is stored as it stands and not as a negative number.
static_assert(std::is_same_v<decltype(CDataASDU::ME_TA_Seqstru::value), std::uint16_t>);
// Same type as in ME_TA, so the value field alone does not tell the two records apart; the queue
// they belong to does.
static_assert(std::is_same_v<decltype(CDataASDU::ME_TB_Seqstru::value), std::uint16_t>);
// A real float and not its bit pattern: hosts hand over 1.0f, and turning it into octets is left
// to the frame.
static_assert(std::is_same_v<decltype(CDataASDU::ME_TC_Seqstru::value), float>);
// The protection payloads are structures declared outside CDataASDU, so hosts can name them
// without the class. Each of the three queues has its own, and one cannot stand in for another.
static_assert(std::is_same_v<decltype(CDataASDU::EP_TA_Seqstru::value), EPTAdataStru>);
static_assert(std::is_same_v<decltype(CDataASDU::EP_TB_Seqstru::value), EPTBdataStru>);
static_assert(std::is_same_v<decltype(CDataASDU::EP_TC_Seqstru::value), EPTCdataStru>);
// Only this record's time field is checked.
static_assert(std::is_same_v<decltype(CDataASDU::SP_TA_Seqstru::time), Timestru>);
// Seven 16-bit fields without padding, fourteen octets in all. Hosts fill it by position, year
// first and milliseconds last, so an added or widened field would shift or break their
// initialisers. The size alone does not reveal two fields that changed places.
static_assert(sizeof(Timestru) == 7 * sizeof(std::uint16_t));

}  // namespace
