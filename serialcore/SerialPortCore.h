#pragma once

// What both serial stations' CSerialPort share: settings, the device, and the
// reads and writes with their timeouts. Internal to the libraries.

#include <cstdio>
#include <string>

#include "platform/SerialLine.h"

namespace iecserial {

class SerialPortCore {
public:
    explicit SerialPortCore(std::string default_port) : port_name(std::move(default_port)) {}

    // Configured settings: SerialConfig.txt, then the host.
    std::string port_name;
    int baud = 9600;
    int t1 = 50;    // inter-character timeout, ms
    int t2 = 1000;  // total read timeout, ms

    // Setters keep the previous value for what could never be right: a baud
    // rate of 0 or less (later divided by) and negative timeouts.
    void set_baud(int value) { if (value > 0) baud = value; }
    void set_t1(int value) { if (value >= 0) t1 = value; }
    void set_t2(int value) { if (value >= 0) t2 = value; }

    // Port name, baud rate, t1, t2; a token that cannot be read leaves its
    // setting and every later one unchanged.
    void read_config(std::FILE* f);

    // Active settings, from SetCommParam and SetTimeParam.
    std::string active_name = "1234";
    long active_baud = 9600;
    int data_bits = 8;
    bool flag1 = false;
    int parity = 1;
    bool flag2 = false;
    int stop_bits = 0;
    int last = 0;
    unsigned read_interval = 50;
    unsigned read_total = 500;
    bool open_flag = false;

    void set_comm_param(const char* name, long baud_rate, int bits, bool f1, int par, bool f2, int stop, int l);
    void set_time_param(unsigned interval, unsigned total);

    bool open();
    void close();
    // Returns when n octets arrived, after a gap longer than the interval
    // timeout, or after the total timeout with nothing. A hard error waits out
    // the total timeout (interruptibly) and returns 0.
    int read(unsigned char* buf, int n);
    int write(const unsigned char* buf, int n);
    // After a failed reopen: no busy loop while an adapter is unplugged.
    void wait_out_total() { line.pause(read_total); }

    // The port's Input: a stopping station reads nothing; a closed port is
    // opened again through open_again (the class's Open, which a host may
    // override) and that call reads nothing, waiting out the total timeout
    // when the open failed.
    template <class OpenAgain>
    int input(unsigned char* buf, int n, OpenAgain&& open_again) {
        if (line.interrupted())
            return 0;
        if (!open_flag) {
            if (!open_again())
                wait_out_total();
            return 0;
        }
        return read(buf, n);
    }

    iecplat::SerialLine line;
};

}  // namespace iecserial
