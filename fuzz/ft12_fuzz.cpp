// Any read from the line: finding and checking a frame never reads outside
// the octets received, and a frame judged good is rebuilt octet for octet.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "serialcore/Ft12.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > ft12::kBufferSize + 1)
        return 0;
    const int address_size = (data[0] & 1) + 1;
    std::vector<std::uint8_t> buf(data + 1, data + size);
    int len = static_cast<int>(buf.size());
    ft12::detect_head(buf.data(), len, address_size);
    if (len < 0 || len > static_cast<int>(buf.size()))
        std::abort();
    const ft12::Frame f = ft12::check_frame(buf.data(), len, address_size);
    if (f.check != ft12::Check::Good)
        return 0;
    if (f.length > len)
        std::abort();
    std::uint8_t out[ft12::kBufferSize];
    const int n = f.variable ? ft12::build_variable(out, sizeof out, f.control, f.address, address_size, f.asdu,
                                                    f.asdu_length)
                             : ft12::build_fixed(out, sizeof out, f.control, f.address, address_size);
    if (n != f.length || std::memcmp(out, buf.data(), static_cast<std::size_t>(n)) != 0)
        std::abort();
    return 0;
}
