#include <CSerialPort.h>

// A host program builds against the installed headers and library alone.
class Port : public CSerialPort {};

int main() {
    Port p;
    return p.Output(nullptr, 0);  // a closed port writes nothing
}
