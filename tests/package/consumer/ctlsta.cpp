#include <CSerialPort.h>

class Port : public CSerialPort {};

int main() {
    Port p;
    return p.Output(nullptr, 0);
}
