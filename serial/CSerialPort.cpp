/*
 * Forwards a station's serial port calls to one SerialPortCore and adds the start-up sequence
 * around it. InitComm collects the settings from the station's file and then the host hook, hands
 * them to the core and opens the port; reads and writes then go straight to the core. StopIO
 * leaves an interrupt set that InitComm clears, so a restart has to go through InitComm, not Open
 * alone.
 */
#include "serial/CSerialPort.h"

#include "platform/Sys.h"
#include "serialcore/SerialPortCore.h"

inline namespace outsta_serial {

// The base directory is taken once, here: a later change of the working directory does not move
// the station folder.
CSerialPort::CSerialPort()
    : m_BaseDir(iecplat::current_dir()), m_port(std::make_unique<iecserial::SerialPortCore>("COM99")) {}

// Defined here because unique_ptr needs the complete SerialPortCore to delete it, and the header
// only declares that class.
CSerialPort::~CSerialPort() = default;

void CSerialPort::On_init_Serial_process() {}

std::string CSerialPort::StationFolder() {
    const std::string folder = iecplat::station_folder(m_BaseDir, m_StaNo);
    iecplat::make_folder(folder);
    return folder;
}

void CSerialPort::readSerialConfig() {
    // Recursive, so a thread already holding FolderMutex can call this without deadlock.
    std::lock_guard<std::recursive_mutex> lock(m_FolderMutex);
    if (std::FILE* f = iecplat::open_config(StationFolder(), "SerialConfig.txt")) {
        m_port->read_config(f);
        std::fclose(f);
    }
}

bool CSerialPort::InitComm() {
    m_port->line.clear_interrupt();
    readSerialConfig();
    // Runs after the file is read, so the host's settings win, and before the two calls below,
    // which pass the result on.
    On_init_Serial_process();
    SetCommParam(m_port->port_name.c_str(), m_port->baud, 8, false, 1, false, 0, 0);
    // The casts need values of 0 or more: -1 would become 4294967295 ms.
    SetTimeParam(static_cast<unsigned>(m_port->t1), static_cast<unsigned>(m_port->t2));
    return Open();
}

bool CSerialPort::Open() {
    if (m_port->open())
        return true;
    iecplat::trace("\n[%d]Can NOT open %s", m_StaNo, m_port->active_name.c_str());
    return false;
}

int CSerialPort::Input(unsigned char* buf, int n) {
    // The core receives the opening step as a callback, so an overridden Open also serves there.
    return m_port->input(buf, n, [this] {
        const bool opened = Open();
        iecplat::trace("\n ###################OpenSerial=%d", opened ? 1 : 0);
        return opened;
    });
}

bool CSerialPort::CloseComm() {
    Close();
    return true;
}

void CSerialPort::SetCommParam(const char* name, long baud, int dataBits, bool f1, int parity, bool f2,
                               int stopBits, int last) {
    m_port->set_comm_param(name, baud, dataBits, f1, parity, f2, stopBits, last);
}

void CSerialPort::SetTimeParam(unsigned int interval, unsigned int total) { m_port->set_time_param(interval, total); }

int CSerialPort::Output(unsigned char* const buf, int n) { return m_port->write(buf, n); }
void CSerialPort::Close() { m_port->close(); }
int CSerialPort::Outputold(unsigned char* const buf, int n) { return Output(buf, n); }
int CSerialPort::WaitInput(unsigned char* buf, int n) { return Input(buf, n); }
bool CSerialPort::WaitInit() { return true; }
void CSerialPort::WaitClose() {}

const std::string& CSerialPort::PortName() const { return m_port->port_name; }
void CSerialPort::SetPortName(const std::string& name) { m_port->port_name = name; }
int CSerialPort::Baud() const { return m_port->baud; }
void CSerialPort::SetBaud(int baud) { m_port->set_baud(baud); }
int CSerialPort::T1() const { return m_port->t1; }
void CSerialPort::SetT1(int ms) { m_port->set_t1(ms); }
int CSerialPort::T2() const { return m_port->t2; }
void CSerialPort::SetT2(int ms) { m_port->set_t2(ms); }
bool CSerialPort::IsOpen() const { return m_port->open_flag; }
void CSerialPort::StopIO() { m_port->line.interrupt(); }
void CSerialPort::DiscardInput() { m_port->line.discard_input(); }

}  // namespace outsta_serial
