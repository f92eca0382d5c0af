/*
 * Opens a pseudo-terminal pair in raw mode and moves octets through its master side. Both read
 * methods wait with poll before each read and return whatever has arrived when time runs out or
 * the line fails, so callers check the size; the constructor and write throw instead. The hex
 * helpers turn spaced hex text into octets and back.
 */
#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace testsupport {

Pty::Pty() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // Raw mode switches off echo, line buffering and newline translation. Without it, binary
    // octets such as 0x0D could be altered, and written ones could come back to the master as
    // echo.
    termios tio{};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
    slave_path_ = name;
    // Without an open slave fd, closing the station's port would hang up the pair.
    slave_keepalive_ = ::open(name, O_RDWR | O_NOCTTY);
    ::close(slave);
}

Pty::~Pty() {
    close_master();
    if (slave_keepalive_ >= 0)
        ::close(slave_keepalive_);
}

void Pty::close_master() {
    if (master_ >= 0)
        ::close(master_);
    // The destructor calls this again, so -1 keeps a descriptor already closed by a test from
    // being closed twice.
    master_ = -1;
}

void Pty::write(const std::vector<std::uint8_t>& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        // The terminal may take only part of the buffer, so the loop goes on from the first unsent
        // octet.
        const ssize_t r = ::write(master_, bytes.data() + off, bytes.size() - off);
        if (r <= 0)
            throw std::runtime_error("pty write failed");
        off += static_cast<std::size_t>(r);
    }
}

std::vector<std::uint8_t> Pty::read(std::size_t count, int timeout_ms) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Whole milliseconds are counted, so a timeout of 0 returns nothing even when octets are
        // waiting.
        if (left <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        std::uint8_t buf[512];
        // Never takes more than was asked for: later octets stay queued for the next call, which
        // lets a frame be read piece by piece.
        const ssize_t r = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

std::vector<std::uint8_t> Pty::read_until_quiet(int quiet_ms, int limit_ms) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    // The limit is tested only between polls, so the call can overrun it by up to quiet_ms: with
    // 50 and 200, a poll begun at 199 ms may end near 249 ms.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, quiet_ms) <= 0)
            break;
        std::uint8_t buf[512];
        const ssize_t r = ::read(master_, buf, sizeof buf);
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    std::string tok;
    // A token that does not start as a hex number makes std::stoul throw.
    while (in >> tok)
        out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
    return out;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        if (i)
            s += ' ';
        s += b;
    }
    return s;
}

}  // namespace testsupport
