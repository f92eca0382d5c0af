#include <CDataASDU.h>
#include <COutstaSerial.h>
#include <CSerialPort.h>

// A host program builds against the installed headers and library alone.
class Port : public CSerialPort {};

// The smallest serial outstation host: points declared in the hook, one
// command callback.
class Host : public COutstaSerial {
public:
    ~Host() override { slave_close(); }
    void On_init_ASDU_process() override {
        init_SP_create(8, 1, 8, 0);
        init_SP_enable(true);
    }
    unsigned char On_C_SC_select(unsigned short, unsigned char) override { return 1; }
};

int main() {
    static_assert(sizeof(CDataASDU) > sizeof(CLink_unbalance_slave));
    Port p;
    Host host;
    host.slave_SP_SetData(0, 1, nullptr);
    host.Init_SerialComm("COM2", 9600);
    return p.Output(nullptr, 0);  // a closed port writes nothing
}
