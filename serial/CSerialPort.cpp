#include "serial/CSerialPort.h"

#include "platform/Sys.h"
#include "serial/SerialPortCore.h"

inline namespace outsta_serial {

CSerialPort::CSerialPort()
    : m_BaseDir(iecplat::current_dir()), m_port(std::make_unique<iecserial::SerialPortCore>("COM99")) {}

CSerialPort::~CSerialPort() = default;

void CSerialPort::On_init_Serial_process() {}

std::string CSerialPort::StationFolder() {
    const std::string folder = iecplat::station_folder(m_BaseDir, m_StaNo);
    iecplat::make_folder(folder);
    return folder;
}

void CSerialPort::readSerialConfig() {
    std::lock_guard<std::recursive_mutex> lock(m_FolderMutex);
    if (std::FILE* f = iecplat::open_config(StationFolder(), "SerialConfig.txt")) {
        m_port->read_config(f);
        std::fclose(f);
    }
}

bool CSerialPort::InitComm() {
    m_port->line.clear_interrupt();
    readSerialConfig();
    On_init_Serial_process();
    SetCommParam(m_port->port_name.c_str(), m_port->baud, 8, false, 1, false, 0, 0);
    SetTimeParam(static_cast<unsigned>(m_port->t1), static_cast<unsigned>(m_port->t2));
    return Open();
}

bool CSerialPort::Open() {
    if (m_port->open())
        return true;
    iecplat::trace("\n[%d]Can NOT open %s", m_StaNo, m_port->active_name.c_str());
    return false;
}

namespace {
void trace_reopen(bool opened) { iecplat::trace("\n ###################OpenSerial=%d", opened ? 1 : 0); }
}  // namespace

#include "serial/CSerialPortShared.inc"

}  // namespace outsta_serial
