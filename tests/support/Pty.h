#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A pseudo-terminal pair: the station opens slave_path() as its serial port,
// the test speaks through the master side.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master_fd() const { return master_; }

    void write(const std::vector<std::uint8_t>& bytes);
    // Collects what arrives until `count` octets came or `timeout_ms` passed.
    std::vector<std::uint8_t> read(std::size_t count, int timeout_ms);
    // Collects everything that arrives within `quiet_ms` of silence.
    std::vector<std::uint8_t> read_until_quiet(int quiet_ms, int limit_ms);
    void close_master();

private:
    int master_ = -1;
    int slave_keepalive_ = -1;  // keeps the slave side alive between opens
    std::string slave_path_;
};

std::vector<std::uint8_t> hex(const std::string& text);  // "10 49 01 4A 16"
std::string to_hex(const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport
