// Compile-only: every member of the point families that hosts and the rest
// of the station reach by name is there under that name. A member that goes
// missing, or changes its kind, fails the build of the tests.

#include <tuple>
#include <utility>

#include "CDataASDU.h"

namespace {

// Member functions, by pointer to member.
constexpr auto kFamilyMemberFunctions = std::make_tuple(
    // SP_NA
    &CDataASDU::SP_NA_SetData, &CDataASDU::SP_NA_judgeDatachangeflag, &CDataASDU::SP_NA_GetData,
    &CDataASDU::SP_NA_viewdata, &CDataASDU::SP_NA_GetOldData, &CDataASDU::SP_NA_SetQuality,
    &CDataASDU::SP_NA_GetQuality, &CDataASDU::SP_NA_GetByteQuality, &CDataASDU::SP_NA_ScanQualityChange,
    &CDataASDU::SP_NA_ResetDataflag, &CDataASDU::SP_NA_ScanEventSpontFlag, &CDataASDU::SP_NA_GetEventFrame,
    &CDataASDU::SP_NA_ScanReqcallFlag, &CDataASDU::SP_NA_GetReqcallFrame, &CDataASDU::SP_NA_ScanBackFlag,
    &CDataASDU::SP_NA_GetBackgroundFrame, &CDataASDU::SP_NA_ScanCycleFlag, &CDataASDU::SP_NA_GetCycleFrame,
    &CDataASDU::SP_NA_ScanSpecialSpontFlag, &CDataASDU::SP_NA_GetSpecialFrame,
    // DP_NA
    &CDataASDU::DP_NA_SetData, &CDataASDU::DP_NA_judgeDatachangeflag, &CDataASDU::DP_NA_GetData,
    &CDataASDU::DP_NA_viewdata, &CDataASDU::DP_NA_GetOldData, &CDataASDU::DP_NA_SetQuality,
    &CDataASDU::DP_NA_GetQuality, &CDataASDU::DP_NA_GetByteQuality, &CDataASDU::DP_NA_ScanQualityChange,
    &CDataASDU::DP_NA_ResetDataflag, &CDataASDU::DP_NA_ScanEventSpontFlag, &CDataASDU::DP_NA_GetEventFrame,
    &CDataASDU::DP_NA_ScanReqcallFlag, &CDataASDU::DP_NA_GetReqcallFrame, &CDataASDU::DP_NA_ScanBackFlag,
    &CDataASDU::DP_NA_GetBackgroundFrame, &CDataASDU::DP_NA_ScanCycleFlag, &CDataASDU::DP_NA_GetCycleFrame,
    &CDataASDU::DP_NA_ScanSpecialSpontFlag, &CDataASDU::DP_NA_GetSpecialFrame,
    // PS_NA
    &CDataASDU::PS_NA_SetData, &CDataASDU::PS_NA_judgeDatachangeflag, &CDataASDU::PS_NA_GetData,
    &CDataASDU::PS_NA_viewdata, &CDataASDU::PS_NA_GetOldData, &CDataASDU::PS_NA_SetQuality,
    &CDataASDU::PS_NA_GetQuality, &CDataASDU::PS_NA_GetByteQuality, &CDataASDU::PS_NA_ScanQualityChange,
    &CDataASDU::PS_NA_ResetDataflag, &CDataASDU::PS_NA_ScanEventSpontFlag, &CDataASDU::PS_NA_GetEventFrame,
    &CDataASDU::PS_NA_ScanReqcallFlag, &CDataASDU::PS_NA_GetReqcallFrame, &CDataASDU::PS_NA_ScanBackFlag,
    &CDataASDU::PS_NA_GetBackgroundFrame, &CDataASDU::PS_NA_ScanCycleFlag, &CDataASDU::PS_NA_GetCycleFrame,
    &CDataASDU::PS_NA_ScanSpecialSpontFlag, &CDataASDU::PS_NA_GetSpecialFrame,
    // ST_NA
    &CDataASDU::ST_NA_SetData, &CDataASDU::ST_NA_judgeDatachangeflag, &CDataASDU::ST_NA_GetData,
    &CDataASDU::ST_NA_viewdata, &CDataASDU::ST_NA_GetOldData, &CDataASDU::ST_NA_SetQuality,
    &CDataASDU::ST_NA_GetQuality, &CDataASDU::ST_NA_GetByteQuality, &CDataASDU::ST_NA_ScanQualityChange,
    &CDataASDU::ST_NA_ResetDataflag, &CDataASDU::ST_NA_ScanEventSpontFlag, &CDataASDU::ST_NA_GetEventFrame,
    &CDataASDU::ST_NA_ScanReqcallFlag, &CDataASDU::ST_NA_GetReqcallFrame, &CDataASDU::ST_NA_ScanBackFlag,
    &CDataASDU::ST_NA_GetBackgroundFrame, &CDataASDU::ST_NA_ScanCycleFlag, &CDataASDU::ST_NA_GetCycleFrame,
    &CDataASDU::ST_NA_ScanSpecialSpontFlag, &CDataASDU::ST_NA_GetSpecialFrame,
    // BO_NA
    &CDataASDU::BO_NA_SetData, &CDataASDU::BO_NA_judgeDatachangeflag, &CDataASDU::BO_NA_GetData,
    &CDataASDU::BO_NA_viewdata, &CDataASDU::BO_NA_GetOldData, &CDataASDU::BO_NA_SetQuality,
    &CDataASDU::BO_NA_GetQuality, &CDataASDU::BO_NA_GetByteQuality, &CDataASDU::BO_NA_ScanQualityChange,
    &CDataASDU::BO_NA_ResetDataflag, &CDataASDU::BO_NA_ScanEventSpontFlag, &CDataASDU::BO_NA_GetEventFrame,
    &CDataASDU::BO_NA_ScanReqcallFlag, &CDataASDU::BO_NA_GetReqcallFrame, &CDataASDU::BO_NA_ScanBackFlag,
    &CDataASDU::BO_NA_GetBackgroundFrame, &CDataASDU::BO_NA_ScanCycleFlag, &CDataASDU::BO_NA_GetCycleFrame);
// The sum is 98: eighteen names that each of the five families lists, plus the pair
// ScanSpecialSpontFlag and GetSpecialFrame, which SP, DP, PS and ST list and BO does not. A
// missing name already fails in the tuple above, because its address cannot be formed; an
// overloaded name fails too, since make_tuple cannot deduce which overload is meant. What this
// line adds is a check of the list itself: an entry dropped or pasted twice by mistake changes the
// size. When a family gains or loses a member function, change the list and this sum together.
static_assert(std::tuple_size_v<decltype(kFamilyMemberFunctions)> == 5 * 18 + 4 * 2);

// Data members are references into the families' tables, so their addresses
// are taken through an object, in an unevaluated operand.
using FamilyDataMembers = decltype([](CDataASDU& s) {
    // A pointer to member cannot be formed for a member of reference type, so the form used for
    // the functions above does not work here; &s.X gives the address of the table or cursor the
    // reference is bound to. The lambda is called inside decltype, so the compiler must check its
    // body to deduce the return type, yet it is never run and std::declval needs no real station.
    // A missing name fails to compile, and so does one that has become a member function, because
    // the address of a function bound to an object cannot be taken. Lambdas in an unevaluated
    // operand need C++20.
    return std::make_tuple(
        &s.SP_NA_EventPtr, &s.SP_NA_ReqcallPtr, &s.SP_NA_ReqcallFlag, &s.SP_NA_CyclePtr, &s.SP_NA_CycleFlag,
        &s.SP_NA_BackPtr, &s.SP_NA_BackFlag, &s.SP_NA_Data, &s.SP_NA_OldData, &s.SP_NA_Quality,
        &s.SP_NA_OldQuality, &s.SP_NA_Dataflag, &s.SP_NA_Qualflag, &s.DP_NA_EventPtr, &s.DP_NA_ReqcallPtr,
        &s.DP_NA_ReqcallFlag, &s.DP_NA_CyclePtr, &s.DP_NA_CycleFlag, &s.DP_NA_BackPtr, &s.DP_NA_BackFlag,
        &s.DP_NA_Data, &s.DP_NA_OldData, &s.DP_NA_Quality, &s.DP_NA_OldQuality, &s.DP_NA_Dataflag,
        &s.DP_NA_Qualflag, &s.PS_NA_EventPtr, &s.PS_NA_ReqcallPtr, &s.PS_NA_ReqcallFlag, &s.PS_NA_CyclePtr,
        &s.PS_NA_CycleFlag, &s.PS_NA_BackPtr, &s.PS_NA_BackFlag, &s.PS_NA_Data, &s.PS_NA_OldData,
        &s.PS_NA_Quality, &s.PS_NA_OldQuality, &s.PS_NA_Dataflag, &s.PS_NA_Qualflag, &s.ST_NA_EventPtr,
        &s.ST_NA_ReqcallPtr, &s.ST_NA_ReqcallFlag, &s.ST_NA_CyclePtr, &s.ST_NA_CycleFlag, &s.ST_NA_BackPtr,
        &s.ST_NA_BackFlag, &s.ST_NA_Data, &s.ST_NA_OldData, &s.ST_NA_Quality, &s.ST_NA_OldQuality,
        &s.ST_NA_Dataflag, &s.ST_NA_Qualflag, &s.BO_NA_EventPtr, &s.BO_NA_ReqcallPtr, &s.BO_NA_ReqcallFlag,
        &s.BO_NA_CyclePtr, &s.BO_NA_CycleFlag, &s.BO_NA_BackPtr, &s.BO_NA_BackFlag, &s.BO_NA_Data,
        &s.BO_NA_OldData, &s.BO_NA_Quality, &s.BO_NA_OldQuality, &s.BO_NA_Dataflag, &s.BO_NA_Qualflag);
}(std::declval<CDataASDU&>()));
// The sum is 65: each family lists its event cursor, a cursor and a flag for each of the
// interrogation, cyclic and background passes, the data and quality tables with their old values,
// and the two change flag tables, which makes thirteen. BO counts in full here, unlike in the sum
// for the functions, because the special frames have no data member in this list. Using the alias
// here also ties the check to the deduced tuple type, so an entry lost from the lambda shows as a
// wrong size.
static_assert(std::tuple_size_v<FamilyDataMembers> == 5 * 13);

}  // namespace
