/*
 * Keeps two sets of port settings and drives the serial line with one of them: read_config fills
 * the configured set, while open uses the active set from set_comm_param. A changed active name or
 * baud rate therefore takes effect at the next open, whereas each read passes the current active
 * timeouts. Both read and write turn a line error into 0.
 */
#include "serialcore/SerialPortCore.h"

#include "platform/ConfigReader.h"

namespace iecserial {

void SerialPortCore::read_config(std::FILE* f) {
    iecplat::ConfigReader in(f);
    std::string name;
    int value = 0;
    if (!in.read_string(name))
        return;
    port_name = name;
    if (!in.read_int(value))
        return;
    set_baud(value);
    if (!in.read_int(value))
        return;
    set_t1(value);
    if (in.read_int(value))
        set_t2(value);
}

void SerialPortCore::set_comm_param(const char* name, long baud_rate, int bits, bool f1, int par, bool f2,
                                    int stop, int l) {
    active_name = name ? name : "";
    if (baud_rate > 0)
        active_baud = baud_rate;
    data_bits = bits;
    flag1 = f1;
    parity = par;
    flag2 = f2;
    stop_bits = stop;
    last = l;
}

void SerialPortCore::set_time_param(unsigned interval, unsigned total) {
    read_interval = interval;
    read_total = total;
}

bool SerialPortCore::open() {
    iecplat::LineSettings s;
    s.baud = active_baud;
    s.data_bits = data_bits;
    s.parity = parity;
    s.stop_bits = stop_bits;
    open_flag = line.open(iecplat::serial_device_path(active_name), s);
    return open_flag;
}

void SerialPortCore::close() {
    open_flag = false;
    line.close();
}

int SerialPortCore::read(unsigned char* buf, int n) {
    const int r = line.read(buf, n, read_interval, read_total);
    if (r >= 0)
        return r;
    // The wait keeps a caller that reads in a loop from spinning on a failed port; an interrupted
    // line skips it so that stopping is not delayed.
    if (!line.interrupted())
        wait_out_total();
    return 0;
}

int SerialPortCore::write(const unsigned char* buf, int n) {
    if (!open_flag)
        return 0;
    const int r = line.write(buf, n);
    return r < 0 ? 0 : r;
}

}  // namespace iecserial
