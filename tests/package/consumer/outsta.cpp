#include <CDataASDU.h>
#include <CSerialPort.h>

// A host program builds against the installed headers and library alone.
class Port : public CSerialPort {};

int main() {
    static_assert(sizeof(CDataASDU) > sizeof(CLink_unbalance_slave));
    Port p;
    return p.Output(nullptr, 0);  // a closed port writes nothing
}
