#pragma once

// Serial port of the serial controlling station: the bottom of its class line.
//
// Threads: the scan thread alone reads and writes once the station runs; the
// station's start and stop open and close the port.

#include <memory>
#include <string>

#include "platform/Export.h"

namespace iecserial {
class SerialPortCore;
}

inline namespace ctlsta_serial {

class IEC_EXPORT CSerialPort {
public:
    CSerialPort();
    virtual ~CSerialPort();
    virtual void Close();
    virtual int Input(unsigned char* buf, int n);           // octets read, 0 for none
    virtual int Output(unsigned char* const buf, int n);    // octets written
    virtual bool Open();

    void readSerialConfig();  // SerialConfig.txt of the current directory
    bool InitComm();          // config file, 8E1, timeouts, Open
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
    // Configured settings (the host's setters, then SerialConfig.txt at start).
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

private:
    std::unique_ptr<iecserial::SerialPortCore> m_port;
};

}  // namespace ctlsta_serial
