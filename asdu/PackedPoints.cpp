// Packed single points with status-change detection (M_PS_NA_1): the digital
// family operations over 16-bit words, with the SCD element of PS_Traits.

#include "PointTableImpl.h"

inline namespace IEC_ASDU_NAMESPACE {

template struct CDataASDU::PointTable<CDataASDU::PS_Traits>;

IEC_POINT_FAMILY_MEMBERS(PS_NA, unsigned short)
IEC_POINT_FAMILY_SPECIAL_MEMBERS(PS_NA)

}  // namespace IEC_ASDU_NAMESPACE
