// Compile-only: every member of the measured values, their parameters and
// the integrated totals that hosts and the rest of the station reach by name is there under that
// name. A member that goes missing, or changes its kind, fails the build.

#include <tuple>
#include <utility>

#include "MeasuredProbe.h"

namespace {

// Each entry forms a pointer to member, so the compiler must find the name, have access to it and
// be able to pick one function without a target type; a second overload of a listed name would
// make the entry ambiguous. Parameter and return types are deduced and not compared with anything,
// so the list pins names rather than signatures. The decode and encode entries are looked up
// through MeasuredProbe, which makes them depend on what that class makes accessible.
constexpr auto kMeasuredMemberFunctions = std::make_tuple(
    &CDataASDU::ME_NA_SetData, &CDataASDU::ME_NA_judgeDatachangeflag, &CDataASDU::ME_NA_GetData,
    &CDataASDU::ME_NA_viewdata, &CDataASDU::ME_NA_GetOldData, &CDataASDU::ME_NA_SetQuality,
    &CDataASDU::ME_NA_GetQuality, &CDataASDU::ME_NA_GetByteQuality, &CDataASDU::ME_NA_ScanQualityChange,
    &CDataASDU::ME_NA_ResetDataflag, &CDataASDU::ME_NA_ScanEventSpontFlag, &CDataASDU::ME_NA_GetEventFrame,
    &CDataASDU::ME_NA_ScanReqcallFlag, &CDataASDU::ME_NA_GetReqcallFrame, &CDataASDU::ME_NA_ScanBackFlag,
    &CDataASDU::ME_NA_GetBackgroundFrame, &CDataASDU::ME_NA_ScanCycleFlag, &CDataASDU::ME_NA_GetCycleFrame,
    &CDataASDU::ME_NB_SetData, &CDataASDU::ME_NB_judgeDatachangeflag, &CDataASDU::ME_NB_GetData,
    &CDataASDU::ME_NB_viewdata, &CDataASDU::ME_NB_GetOldData, &CDataASDU::ME_NB_SetQuality,
    &CDataASDU::ME_NB_GetQuality, &CDataASDU::ME_NB_GetByteQuality, &CDataASDU::ME_NB_ScanQualityChange,
    &CDataASDU::ME_NB_ResetDataflag, &CDataASDU::ME_NB_ScanEventSpontFlag, &CDataASDU::ME_NB_GetEventFrame,
    &CDataASDU::ME_NB_ScanReqcallFlag, &CDataASDU::ME_NB_GetReqcallFrame, &CDataASDU::ME_NB_ScanBackFlag,
    &CDataASDU::ME_NB_GetBackgroundFrame, &CDataASDU::ME_NB_ScanCycleFlag, &CDataASDU::ME_NB_GetCycleFrame,
    &CDataASDU::ME_NC_SetData, &CDataASDU::ME_NC_judgeDatachangeflag, &CDataASDU::ME_NC_GetData,
    &CDataASDU::ME_NC_viewdata, &CDataASDU::ME_NC_GetOldData, &CDataASDU::ME_NC_SetQuality,
    &CDataASDU::ME_NC_GetQuality, &CDataASDU::ME_NC_GetByteQuality, &CDataASDU::ME_NC_ScanQualityChange,
    &CDataASDU::ME_NC_ResetDataflag, &CDataASDU::ME_NC_ScanEventSpontFlag, &CDataASDU::ME_NC_GetEventFrame,
    &CDataASDU::ME_NC_ScanReqcallFlag, &CDataASDU::ME_NC_GetReqcallFrame, &CDataASDU::ME_NC_ScanBackFlag,
    &CDataASDU::ME_NC_GetBackgroundFrame, &CDataASDU::ME_NC_ScanCycleFlag, &CDataASDU::ME_NC_GetCycleFrame,
    &CDataASDU::ME_ND_SetData, &CDataASDU::ME_ND_judgeDatachangeflag, &CDataASDU::ME_ND_GetData,
    &CDataASDU::ME_ND_viewdata, &CDataASDU::ME_ND_GetOldData, &CDataASDU::ME_ND_SetQuality,
    &CDataASDU::ME_ND_GetQuality, &CDataASDU::ME_ND_GetByteQuality, &CDataASDU::ME_ND_ScanQualityChange,
    &CDataASDU::ME_ND_ResetDataflag, &CDataASDU::ME_ND_ScanEventSpontFlag, &CDataASDU::ME_ND_GetEventFrame,
    &CDataASDU::ME_ND_ScanReqcallFlag, &CDataASDU::ME_ND_GetReqcallFrame, &CDataASDU::ME_ND_ScanBackFlag,
    &CDataASDU::ME_ND_GetBackgroundFrame, &CDataASDU::ME_ND_ScanCycleFlag, &CDataASDU::ME_ND_GetCycleFrame,
    &CDataASDU::P_ME_NA_SetData, &CDataASDU::P_ME_NA_GetData, &CDataASDU::P_ME_NA_GetReqcallFrame,
    &CDataASDU::P_ME_NA_ScanReqcallFlag, &CDataASDU::P_ME_NA_ResetDataflag, &CDataASDU::P_ME_NB_SetData,
    &CDataASDU::P_ME_NB_GetData, &CDataASDU::P_ME_NB_GetReqcallFrame, &CDataASDU::P_ME_NB_ScanReqcallFlag,
    &CDataASDU::P_ME_NB_ResetDataflag, &CDataASDU::P_ME_NC_SetData, &CDataASDU::P_ME_NC_GetData,
    &CDataASDU::P_ME_NC_GetReqcallFrame, &CDataASDU::P_ME_NC_ScanReqcallFlag,
    &CDataASDU::P_ME_NC_ResetDataflag,
    // Requests and their answers, reached by the receive path.
    &MeasuredProbe::decodeP_ME_NA_1, &MeasuredProbe::decodeP_ME_NB_1, &MeasuredProbe::decodeP_ME_NC_1,
    &MeasuredProbe::encodeP_ME_NA_1, &MeasuredProbe::encodeP_ME_NB_1, &MeasuredProbe::encodeP_ME_NC_1,
    &MeasuredProbe::decodeC_CI_NA_1, &MeasuredProbe::encodeC_CI_NA_1, &MeasuredProbe::encodeC_CIterm_NA_1,
    // Integrated totals
    &CDataASDU::IT_NA_SetData, &CDataASDU::IT_NA_GetData, &CDataASDU::IT_NA_GetFreezeData,
    &CDataASDU::IT_NA_SetQuality, &CDataASDU::IT_NA_GetByteQuality, &CDataASDU::IT_NA_Freeze,
    &CDataASDU::IT_NA_ResetDataflag, &CDataASDU::IT_NA_ScanReqcallFlag, &CDataASDU::IT_TA_GetReqcallFrame,
    &CDataASDU::IT_TB_GetReqcallFrame, &CDataASDU::IT_NA_GetEventFrame);
// Guards the list itself, since an entry deleted from it would otherwise go unnoticed. The terms
// follow the order above: 4 measured families with 18 functions, 3 parameter families with 5, 6
// parameter decoders and encoders, 3 for the C_CI request, and 11 for the integrated totals, 107
// together. Adding an entry means raising the term of its group.
static_assert(std::tuple_size_v<decltype(kMeasuredMemberFunctions)> == 4 * 18 + 3 * 5 + 6 + 3 + 11);

// Data members are references into the tables, so their addresses are taken
// through an object, in an unevaluated operand.
using MeasuredDataMembers = decltype([](CDataASDU& s) {
    // C++ has no pointer to a member of reference type, so the form used for the functions above
    // would not compile here; &s.X gives the address of the object the reference is bound to. The
    // return type is deduced, which forces the compiler to check every name in the body although
    // the lambda is never called. Turning one of these members into a function also breaks the
    // build, because the address of a member function cannot be taken through an object.
    return std::make_tuple(
        &s.ME_NA_EventPtr, &s.ME_NA_ReqcallPtr, &s.ME_NA_CyclePtr, &s.ME_NA_BackPtr, &s.ME_NA_ReqcallFlag,
        &s.ME_NA_BackFlag, &s.ME_NA_Data, &s.ME_NA_OldData, &s.ME_NA_Quality, &s.ME_NA_OldQuality,
        &s.ME_NA_Dataflag, &s.ME_NA_Qualflag, &s.ME_NB_EventPtr, &s.ME_NB_ReqcallPtr, &s.ME_NB_CyclePtr,
        &s.ME_NB_BackPtr, &s.ME_NB_ReqcallFlag, &s.ME_NB_BackFlag, &s.ME_NB_Data, &s.ME_NB_OldData,
        &s.ME_NB_Quality, &s.ME_NB_OldQuality, &s.ME_NB_Dataflag, &s.ME_NB_Qualflag, &s.ME_NC_EventPtr,
        &s.ME_NC_ReqcallPtr, &s.ME_NC_CyclePtr, &s.ME_NC_BackPtr, &s.ME_NC_ReqcallFlag, &s.ME_NC_BackFlag,
        &s.ME_NC_Data, &s.ME_NC_OldData, &s.ME_NC_Quality, &s.ME_NC_OldQuality, &s.ME_NC_Dataflag,
        &s.ME_NC_Qualflag, &s.ME_ND_EventPtr, &s.ME_ND_ReqcallPtr, &s.ME_ND_CyclePtr, &s.ME_ND_BackPtr,
        &s.ME_ND_ReqcallFlag, &s.ME_ND_BackFlag, &s.ME_ND_Data, &s.ME_ND_OldData, &s.ME_ND_Quality,
        &s.ME_ND_OldQuality, &s.ME_ND_Dataflag, &s.ME_ND_Qualflag, &s.P_ME_NA_ReqcallPtr,
        &s.P_ME_NA_ReqcallFlag, &s.P_ME_NA_Threshold, &s.P_ME_NA_HighLimit, &s.P_ME_NA_LowLimit,
        &s.P_ME_NA_Smoothing, &s.P_ME_NB_ReqcallPtr, &s.P_ME_NB_ReqcallFlag, &s.P_ME_NB_Threshold,
        &s.P_ME_NB_HighLimit, &s.P_ME_NB_LowLimit, &s.P_ME_NB_Smoothing, &s.P_ME_NC_ReqcallPtr,
        &s.P_ME_NC_ReqcallFlag, &s.P_ME_NC_Threshold, &s.P_ME_NC_HighLimit, &s.P_ME_NC_LowLimit,
        &s.P_ME_NC_Smoothing, &s.IT_NA_Quality, &s.IT_NA_ReqcallPtr, &s.IT_NA_ReqcallFlag,
        &s.IT_NA_ReqcallGroup, &s.IT_NA_Data, &s.IT_NA_FreezeData, &s.IT_NA_FreezeTime);
}(std::declval<CDataASDU&>()));
// std::declval supplies the station only as a type, so no object is built and no table is touched;
// just the number of pointer types in the tuple is counted. That is 4 measured families with 12
// members, 3 parameter families with 6, and 7 for the integrated totals, 73 in all. A member added
// to the list needs its term raised here too.
static_assert(std::tuple_size_v<MeasuredDataMembers> == 4 * 12 + 3 * 6 + 7);

}  // namespace
