#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace iecplat {

struct LineSettings {
    long baud = 9600;
    int data_bits = 8;
    int parity = 1;     // 0 none, 1 even, 2 odd, 3 mark, 4 space
    int stop_bits = 0;  // 0 one, 1 one and a half, 2 two
};

// "COMn" names the n-th serial port, /dev/ttyS(n-1); a name holding '/' is
// a device path as it stands; anything else is looked up under /dev.
std::string serial_device_path(const std::string& port_name);

// One serial device on termios, opened exclusively and in raw mode.
// One thread reads and writes; interrupt() may come from any thread.
class SerialLine {
public:
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens and configures the device. The configuration calls may fail on
    // devices that lack a setting (a pseudo-terminal has no parity): the port
    // opens all the same. False when the device is missing or already in use.
    bool open(const std::string& device_path, const LineSettings& settings);
    void close();
    bool is_open() const { return fd_ >= 0; }

    // Reads up to n octets. Waits total_ms for the first octet; once one has
    // arrived only a gap longer than interval_ms or n octets end the read.
    // Returns the count (0: nothing), or -1 on a hard error of the device.
    int read(std::uint8_t* buf, int n, unsigned interval_ms, unsigned total_ms);
    // Writes n octets with RTS raised where the device has it. Returns the count
    // written, or -1 on error or interruption.
    int write(const std::uint8_t* buf, int n);

    // Drops every octet received and not yet read.
    void discard_input();

    // Ends a read or write in progress at once, and every later one, until
    // clear_interrupt().
    void interrupt();
    void clear_interrupt();
    bool interrupted() const { return interrupted_.load(); }
    // Waits ms unless interrupted first.
    void pause(unsigned ms);

    int fd() const { return fd_; }

private:
    int wait_readable(int timeout_ms);  // 1 ready, 0 timeout, -1 error or interrupt

    int fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<bool> interrupted_{false};
};

}  // namespace iecplat
