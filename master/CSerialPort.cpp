#include "master/CSerialPort.h"

#include <cstdio>

#include "serial/SerialPortCore.h"

inline namespace ctlsta_serial {

CSerialPort::CSerialPort() : m_port(std::make_unique<iecserial::SerialPortCore>("COM1")) {}

CSerialPort::~CSerialPort() = default;

// The controlling station reads its port settings from the current directory
// itself, at each start: a file there overrides what the host set.
void CSerialPort::readSerialConfig() {
    if (std::FILE* f = std::fopen("SerialConfig.txt", "r+")) {
        m_port->read_config(f);
        std::fclose(f);
    }
}

bool CSerialPort::InitComm() {
    m_port->line.clear_interrupt();
    readSerialConfig();
    SetCommParam(m_port->port_name.c_str(), m_port->baud, 8, false, 1, false, 0, 0);
    SetTimeParam(static_cast<unsigned>(m_port->t1), static_cast<unsigned>(m_port->t2));
    return Open();
}

bool CSerialPort::Open() { return m_port->open(); }

namespace {
void trace_reopen(bool) {}
}  // namespace

#include "serial/CSerialPortShared.inc"

}  // namespace ctlsta_serial
