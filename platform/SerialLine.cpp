/*
 * Drives a serial port through a non-blocking descriptor, with poll() doing the waiting. The waits
 * also watch an eventfd, so that another thread can end them: an atomic flag records the
 * interruption, the eventfd wakes the poll, and clear_interrupt() resets both. Opening first
 * closes the previous port, then locks the new one before configuring it, and a failed open leaves
 * the object closed.
 */
#include "platform/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace iecplat {

namespace {

// Relies on the table rising: the last entry not above the request wins, so 14400 gives 9600, and
// anything below 50 gives 50.
speed_t speed_for(long baud) {
    struct Entry {
        long baud;
        speed_t code;
    };
    static constexpr Entry kSpeeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    // The nearest standard rate not above the one asked for.
    speed_t best = B50;
    for (const auto& e : kSpeeds)
        if (e.baud <= baud)
            best = e.code;
    return best;
}

void apply_settings(int fd, const LineSettings& s) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw has set CS8, so the size bits must be cleared before a smaller size is or-ed in;
    // old parity and stop bits would mix with the new ones in the same way.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (s.data_bits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    switch (s.parity) {
    case 1: tio.c_cflag |= PARENB; break;
    case 2: tio.c_cflag |= PARENB | PARODD; break;
    // CMSPAR makes the parity bit constant: 1 (mark) together with PARODD, 0 (space) without it.
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (s.stop_bits != 0)  // termios has no one and a half: two is the nearest
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 the system's read returns at once with what is there; the timing is done with
    // poll() instead.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t sp = speed_for(s.baud);
    ::cfsetispeed(&tio, sp);
    ::cfsetospeed(&tio, sp);
    // Results ignored: a device may refuse a setting it does not have.
    (void)::tcsetattr(fd, TCSANOW, &tio);
    (void)::tcflush(fd, TCIOFLUSH);
}

long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - since)
                                 .count());
}

}  // namespace

std::string serial_device_path(const std::string& port_name) {
    if (port_name.find('/') != std::string::npos)
        return port_name;
    // COM3 becomes /dev/ttyS2. A tail that is not a number of 1 or more, as in COM0 or COM3x,
    // falls through to the plain /dev name.
    if (port_name.size() > 3 && (port_name.compare(0, 3, "COM") == 0 || port_name.compare(0, 3, "com") == 0)) {
        char* end = nullptr;
        const long n = std::strtol(port_name.c_str() + 3, &end, 10);
        if (end && *end == '\0' && n >= 1)
            return "/dev/ttyS" + std::to_string(n - 1);
    }
    return "/dev/" + port_name;
}

SerialLine::SerialLine() { wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

SerialLine::~SerialLine() {
    close();
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

bool SerialLine::open(const std::string& device_path, const LineSettings& settings) {
    close();
    // O_NONBLOCK keeps the open from waiting for a carrier; O_NOCTTY keeps the port from becoming
    // the program's controlling terminal.
    const int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A port belongs to one user at a time. TIOCEXCL keeps others out but root
    // passes it, so an advisory lock backs it up (also within one process).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    (void)::ioctl(fd, TIOCEXCL);
    apply_settings(fd, settings);
    fd_ = fd;
    return true;
}

// Unsent output is thrown away first, since closing a terminal can otherwise wait for it to drain.
// On a closed line this does nothing.
void SerialLine::close() {
    if (fd_ < 0)
        return;
    (void)::tcflush(fd_, TCIOFLUSH);
    int dtr = TIOCM_DTR;
    (void)::ioctl(fd_, TIOCMBIC, &dtr);
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also releases the flock
    fd_ = -1;
}

void SerialLine::discard_input() {
    if (fd_ >= 0)
        (void)::tcflush(fd_, TCIFLUSH);
}

void SerialLine::interrupt() {
    // The flag goes first, so a thread woken by the eventfd finds it set.
    interrupted_ = true;
    const std::uint64_t one = 1;
    if (wake_fd_ >= 0)
        (void)!::write(wake_fd_, &one, sizeof one);
}

void SerialLine::clear_interrupt() {
    interrupted_ = false;
    std::uint64_t v;
    if (wake_fd_ >= 0)
        while (::read(wake_fd_, &v, sizeof v) > 0) {
        }
}

void SerialLine::pause(unsigned ms) {
    if (interrupted_)
        return;
    pollfd p{wake_fd_, POLLIN, 0};
    (void)::poll(&p, 1, static_cast<int>(ms));
}

int SerialLine::wait_readable(int timeout_ms) {
    if (interrupted_)
        return -1;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int r;
    do {
        r = ::poll(p, 2, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0 || interrupted_)
        return -1;
    if (r == 0)
        return 0;
    // Tested before the error bits, so that octets which came in before a hang-up are still read.
    if (p[0].revents & POLLIN)
        return 1;
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))
        return -1;
    return 0;
}

int SerialLine::read(std::uint8_t* buf, int n, unsigned interval_ms, unsigned total_ms) {
    if (fd_ < 0 || n <= 0)
        return fd_ < 0 ? -1 : 0;
    int got = 0;
    const auto start = std::chrono::steady_clock::now();
    while (got < n) {
        int timeout;
        if (got == 0) {
            // total_ms limits only the wait for the first octet. With total_ms 1000 and
            // interval_ms 50, the first wait lasts up to 1000 ms and each later one gets a fresh
            // 50 ms, so a steady stream may run past one second.
            const long left = static_cast<long>(total_ms) - elapsed_ms(start);
            if (left <= 0)
                break;
            timeout = static_cast<int>(left);
        } else {
            timeout = static_cast<int>(interval_ms);
        }
        const int w = wait_readable(timeout);
        // After a device error the octets already read are returned; after an interruption they
        // are given up and the result is -1.
        if (w < 0)
            return got > 0 && !interrupted_ ? got : -1;
        if (w == 0)
            break;
        const ssize_t r = ::read(fd_, buf + got, static_cast<size_t>(n - got));
        if (r > 0) {
            got += static_cast<int>(r);
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            return got > 0 ? got : -1;
        }
    }
    return got;
}

int SerialLine::write(const std::uint8_t* buf, int n) {
    if (fd_ < 0)
        return -1;
    int rts = TIOCM_RTS;
    const bool has_rts = ::ioctl(fd_, TIOCMBIS, &rts) == 0;  // a pseudo-terminal has no RTS
    int sent = 0;
    while (sent < n) {
        if (interrupted_)
            break;
        const ssize_t r = ::write(fd_, buf + sent, static_cast<size_t>(n - sent));
        if (r > 0) {
            sent += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno == EAGAIN) {
            pollfd p[2] = {{fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
            // Running out the one second does not end the write: the loop goes round, looks at
            // interrupted_ and tries again.
            if (::poll(p, 2, 1000) < 0 && errno != EINTR)
                break;
            continue;
        }
        break;
    }
    // RTS must stay up until the last octet has left the port, so the output is drained before the
    // signal drops.
    if (has_rts) {
        (void)::tcdrain(fd_);
        (void)::ioctl(fd_, TIOCMBIC, &rts);
    }
    // A write cut short returns the count sent so far, even after an interruption; -1 means that
    // nothing went out.
    return sent == n ? sent : (sent > 0 ? sent : -1);
}

}  // namespace iecplat
