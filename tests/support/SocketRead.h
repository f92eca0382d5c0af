#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// Reads up to n octets from a connected socket, giving up after timeout_ms or
// when the peer closes: what arrived in time, possibly fewer than n.
std::vector<std::uint8_t> read_socket(int fd, std::size_t n, long timeout_ms);

}  // namespace testsupport
