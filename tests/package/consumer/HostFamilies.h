#pragma once

// Constants a host program names after the families and types it serves, at
// namespace scope, as hosts often have them. Its class derived from an
// outstation uses them in its member functions, where each must still name
// the host's own constant: the station's members of the same family take
// other names (SP_NA_Data, SP_TA_AddOneRecorder, ...).

#include <type_traits>

// clang-format off
#define HOST_FAMILY_NAMES(X)                                                                           \
    X(SP) X(DP) X(ST) X(BO) X(PS) X(ME) X(IT) X(EP)                                                    \
    X(SP_NA) X(DP_NA) X(ST_NA) X(BO_NA) X(PS_NA) X(ME_NA) X(ME_NB) X(ME_NC) X(ME_ND) X(IT_NA)          \
    X(P_ME_NA) X(P_ME_NB) X(P_ME_NC)                                                                   \
    X(SP_TA) X(SP_TB) X(DP_TA) X(DP_TB) X(ST_TA) X(ST_TB) X(BO_TA) X(BO_TB) X(ME_TA) X(ME_TB)          \
    X(ME_TC) X(ME_TD) X(ME_TE) X(ME_TF) X(IT_TA) X(IT_TB) X(EP_TA) X(EP_TB) X(EP_TC) X(EP_TD)          \
    X(EP_TE) X(EP_TF)                                                                                  \
    X(C_SC_NA) X(C_DC_NA) X(C_RC_NA) X(C_SE_NA) X(C_SE_NB) X(C_SE_NC) X(C_SE_ND) X(C_BO_NA)            \
    X(C_IC_NA) X(C_CI_NA) X(C_RD_NA) X(C_CS_NA) X(C_TS_NA) X(C_RP_NA) X(C_CD_NA) X(C_TS_TA) X(M_EI_NA) \
    X(kSP) X(kST) X(kDP) X(kPS) X(kBO) X(kME_NA) X(kME_NB) X(kME_NC) X(kME_ND) X(kIT)                  \
    X(kP_ME_NA) X(kP_ME_NB) X(kP_ME_NC)

enum HostFamily : int {
#define HOST_FAMILY_ENUMERATOR(name) name,
    HOST_FAMILY_NAMES(HOST_FAMILY_ENUMERATOR)
#undef HOST_FAMILY_ENUMERATOR
    kHostFamilies
};
// clang-format on

// Inside a member function of the host's class: every name above is the
// host's constant, not a member of the station that hides it.
#define HOST_FAMILY_IS_OWN(name)                                                                       \
    static_assert(std::is_same_v<decltype(name), HostFamily>, #name " names a member of the station");
#define HOST_FAMILIES_ARE_OWN() HOST_FAMILY_NAMES(HOST_FAMILY_IS_OWN)
