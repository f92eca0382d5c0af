// Single points, double points, step positions and bitstrings without time
// tag: the generic family operations instantiated for each, and their
// published members.

#include "PointTableImpl.h"

inline namespace IEC_ASDU_NAMESPACE {

template struct CDataASDU::PointTable<CDataASDU::SP_Traits>;
template struct CDataASDU::PointTable<CDataASDU::DP_Traits>;
template struct CDataASDU::PointTable<CDataASDU::ST_Traits>;
template struct CDataASDU::PointTable<CDataASDU::BO_Traits>;

IEC_POINT_FAMILY_MEMBERS(SP_NA, unsigned char)
IEC_POINT_FAMILY_SPECIAL_MEMBERS(SP_NA)
IEC_POINT_FAMILY_MEMBERS(DP_NA, unsigned char)
IEC_POINT_FAMILY_SPECIAL_MEMBERS(DP_NA)
IEC_POINT_FAMILY_MEMBERS(ST_NA, char)
IEC_POINT_FAMILY_SPECIAL_MEMBERS(ST_NA)
// Bitstrings have no special-frame members.
IEC_POINT_FAMILY_MEMBERS(BO_NA, std::uint32_t)

}  // namespace IEC_ASDU_NAMESPACE
