#pragma once

// Serial port of the serial outstation: the bottom of its class line.
//
// Threads: the link thread alone reads and writes once the station runs; the
// station's start and stop open and close the port. The folder mutex is held
// by every reader of the station folder.

#include <memory>
#include <mutex>
#include <string>

#include "platform/Export.h"

namespace iecserial {
class SerialPortCore;
}

inline namespace outsta_serial {

class IEC_EXPORT CSerialPort {
public:
    CSerialPort();
    virtual void On_init_Serial_process();  // host hook, called by InitComm before the port opens
    virtual ~CSerialPort();
    virtual void Close();
    virtual int Input(unsigned char* buf, int n);           // octets read, 0 for none
    virtual int Output(unsigned char* const buf, int n);    // octets written
    virtual bool Open();

    void readSerialConfig();  // SerialConfig.txt of the station folder
    bool InitComm();          // config file, hook, 8E1, timeouts, Open
    bool CloseComm();
    void SetCommParam(const char* name, long baud, int dataBits, bool, int parity, bool, int stopBits, int);
    void SetTimeParam(unsigned int interval, unsigned int total);  // ms

    // Kept for hosts written against the overlapped port; with non-overlapped
    // input and output they are plain reads and writes.
    int Outputold(unsigned char* const buf, int n);
    int WaitInput(unsigned char* buf, int n);
    bool WaitInit();
    void WaitClose();

protected:
    // Configured settings (SerialConfig.txt, then the host in On_init_Serial_process).
    const std::string& PortName() const;
    void SetPortName(const std::string& name);  // "COMn" or a device path, of any length
    int Baud() const;
    void SetBaud(int baud);  // 0 or less keeps the previous rate
    int T1() const;
    void SetT1(int ms);      // below 0 keeps the previous value
    int T2() const;
    void SetT2(int ms);      // below 0 keeps the previous value
    bool IsOpen() const;

    // Ends a read in progress at once and makes later reads return 0 without
    // waiting, until the next InitComm. Called by a stopping station.
    void StopIO();
    // Drops every octet the port has received and not yet read.
    void DiscardInput();

    int StationNo() const { return m_StaNo; }
    const std::string& BaseDir() const { return m_BaseDir; }
    // <base directory>/staNN, created when missing.
    std::string StationFolder();
    std::recursive_mutex& FolderMutex() { return m_FolderMutex; }

private:
    int m_StaNo = 0;
    std::string m_BaseDir;
    std::recursive_mutex m_FolderMutex;
    std::unique_ptr<iecserial::SerialPortCore> m_port;
};

}  // namespace outsta_serial
