// Measured values without time tag (types 9, 11, 13 and 21): the change judge
// with the deadband and limits of each point's parameter entry
// (Parameters.cpp), the generic family operations instantiated for each
// family, and their published members.

#include "Judge.h"
#include "ParameterCodec.h"
#include "PointTableImpl.h"

inline namespace IEC_ASDU_NAMESPACE {

// Called under the family's data mutex after the end of initialisation; the
// parameter mutex is taken inside it, never the other way round.
template <class Table, class V>
bool CDataASDU::MeasuredTraits::judge(CDataASDU& st, Table& table, int i, V v) {
    using Traits = typename Table::TraitsType;
    auto& params = Traits::parameters(st);
    const measured::Limits<V> p{params.GetData(st, i, measured::kThreshold),
                                params.GetData(st, i, measured::kLowLimit),
                                params.GetData(st, i, measured::kHighLimit)};
    const measured::Verdict verdict = measured::judge(true, table.Data[i], v, p);
    if (verdict == measured::Verdict::kReport)
        table.Dataflag[i].store(1, std::memory_order_relaxed);
    return verdict != measured::Verdict::kRefuse;
}

template struct CDataASDU::PointTable<CDataASDU::ME_NA_Traits>;
template struct CDataASDU::PointTable<CDataASDU::ME_NB_Traits>;
template struct CDataASDU::PointTable<CDataASDU::ME_NC_Traits>;
template struct CDataASDU::PointTable<CDataASDU::ME_ND_Traits>;

IEC_POINT_FAMILY_MEMBERS(ME_NA, unsigned short)
IEC_POINT_FAMILY_MEMBERS(ME_NB, unsigned short)
IEC_POINT_FAMILY_MEMBERS(ME_NC, float)
IEC_POINT_FAMILY_MEMBERS(ME_ND, unsigned short)

}  // namespace IEC_ASDU_NAMESPACE
