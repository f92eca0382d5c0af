/*
 * Compiles a serial outstation host whose set-up hook takes the count, address range and format of
 * its families from arrays indexed by HostFamily constants. The class also calls inherited members
 * whose names begin like those constants, such as SP_TA_GetCounts, so both sets of names have to
 * resolve within one class scope for the build to pass.
 */
#include <COutstaSerial.h>

#include "HostFamilies.h"

// A serial outstation host that keeps its set-up per family in tables indexed
// by its own constants (compiled only).
class NamesHost : public COutstaSerial {
public:
    void On_init_ASDU_process() override {
        HOST_FAMILIES_ARE_OWN()
        init_SP_create(count_[SP_NA], first_[SP_NA], last(SP_NA), format_[SP_TA]);
        init_DP_create(count_[DP_NA], first_[DP_NA], last(DP_NA), format_[DP_TA]);
        init_ME_NA_create(count_[ME_NA], first_[ME_NA], last(ME_NA), format_[ME_TA]);
        init_ME_NB_create(count_[ME_NB], first_[ME_NB], last(ME_NB), format_[ME_TB]);
        init_ME_NC_create(count_[ME_NC], first_[ME_NC], last(ME_NC), format_[ME_TC]);
        init_ME_ND_create(count_[ME_ND], first_[ME_ND], last(ME_ND));
        init_IT_NA_create(count_[IT_NA], first_[IT_NA], last(IT_NA), format_[IT_TA]);
        init_P_ME_NA_create(count_[P_ME_NA], first_[P_ME_NA], last(P_ME_NA));
        init_EP_TA_create(first_[EP_TA], last(EP_TA), format_[EP_TA]);
        init_C_SC_create(first_[C_SC_NA], last(C_SC_NA));
    }
    void On_C_SC_operate(unsigned short point, unsigned char value) override {
        slave_SP_SetData(point, value, nullptr);
        ++operated_[C_SC_NA];
    }
    // The station's own members keep their names beside the host's constants.
    int waiting_events() { return SP_TA_GetCounts() + EP_TA_GetCounts() + ME_TA_GetCounts(); }
    unsigned short first_measured() { return ME_NA_GetData(0) + P_ME_NA_GetData(0, 1); }

private:
    // Gives the inclusive last address: first 100 and count 8 give 107. The sum is unsigned, so
    // first 0 with count 0 wraps to 4294967295.
    std::uint32_t last(HostFamily f) const { return first_[f] + count_[f] - 1; }

    int count_[kHostFamilies]{};
    std::uint32_t first_[kHostFamilies]{};
    unsigned char format_[kHostFamilies]{};
    int operated_[kHostFamilies]{};
};
