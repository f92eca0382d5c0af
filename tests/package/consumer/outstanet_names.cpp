/*
 * Compiles a network outstation host that walks its families in a loop and lets a switch turn each
 * constant into the matching init call. As case labels the constants have to be distinct
 * compile-time values, and the class has to find them beside inherited members with similar names,
 * such as SP_TA_GetCounts.
 */
#include <COutstaNet.h>

#include "HostFamilies.h"

// A network outstation host that names its families with its own constants
// and switches on them (compiled only).
class NamesHost : public COutstaNet {
public:
    void On_init_ASDU_process() override {
        HOST_FAMILIES_ARE_OWN()
        for (HostFamily f :
             {SP_NA, ST_NA, BO_NA, PS_NA, ME_NA, ME_NB, ME_NC, ME_ND, IT_NA, EP_TA, EP_TB, EP_TC})
            declare(f, served_[f]);
    }
    void On_C_SE_NA_operate(unsigned short point, unsigned short value) override {
        slave_ME_NA_SetData(point, value, nullptr);
        ++operated_[C_SE_NA];
    }
    // The station's own members keep their names beside the host's constants.
    int waiting_events() { return SP_TA_GetCounts() + EP_TB_GetCounts() + ME_TC_GetCounts(); }
    std::uint32_t first_counter() { return IT_NA_GetFreezeData(0) + SP_NA_GetData(0); }

private:
    // The counted ranges after SP_NA start one above a round base, so base + count is the
    // inclusive last address: 5 points of ME_NA occupy 0x4001 to 0x4005. A count of 0 puts the
    // last address one below the first.
    void declare(HostFamily f, int count) {
        switch (f) {
            case SP_NA:
                init_SP_create(count, 1, count, 1);
                init_SP_enable(count > 0);
                break;
            case ST_NA:
                init_ST_create(count, 0x6601, 0x6600 + count, 1);
                break;
            case BO_NA:
                init_BO_create(count, 0x0601, 0x0600 + count, 1);
                break;
            case PS_NA:
                init_PS_create(count, 0x0501, 0x0500 + count);
                break;
            case ME_NA:
                init_ME_NA_create(count, 0x4001, 0x4000 + count, 1);
                break;
            case ME_NB:
                init_ME_NB_create(count, 0x4401, 0x4400 + count, 1);
                break;
            case ME_NC:
                init_ME_NC_create(count, 0x4801, 0x4800 + count, 1);
                break;
            case ME_ND:
                init_ME_ND_create(count, 0x4C01, 0x4C00 + count);
                break;
            case IT_NA:
                init_IT_NA_create(count, 0x6401, 0x6400 + count, 1);
                break;
            // The three EP ranges are fixed and ignore count, so they are declared even when it is
            // 0: 512 addresses here, then 256 for each of the next two.
            case EP_TA:
                init_EP_TA_create(0x1001, 0x1200, 1);
                break;
            case EP_TB:
                init_EP_TB_create(0x1201, 0x1300, 1);
                break;
            case EP_TC:
                init_EP_TC_create(0x1301, 0x1400, 1);
                break;
            default:
                break;
        }
    }

    int served_[kHostFamilies]{};
    int operated_[kHostFamilies]{};
};
