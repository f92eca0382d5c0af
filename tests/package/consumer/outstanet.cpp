#include <COutstaNet.h>

// A host of the network outstation, built against the installed package.
class Host : public COutstaNet {
public:
    void On_init_Link_process() override { Init_Linkpara(30, 15, 10, 20, 12, 8); }
    void On_init_ASDU_process() override {
        init_SP_create(8, 1, 8, 1);
        init_SP_enable(true);
    }
};

int main() {
    Host host;
    host.slave_SP_SetData(0, 1, nullptr);
    return 0;
}
