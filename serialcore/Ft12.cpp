/*
 * Encodes and decodes FT1.2 frames in buffers the caller supplies, keeping no state between calls.
 * On receipt, detect_head first moves a frame start to the front, then check_frame validates it
 * and returns its fields. That order matters: check_frame looks only at the front and leaves
 * comparing the two length octets to detect_head. The builders write the same layout through the
 * shared checksum and address helpers.
 */
#include "serialcore/Ft12.h"

#include <cstring>

namespace ft12 {

std::uint8_t checksum(const std::uint8_t* data, int len) {
    std::uint8_t sum = 0;
    for (int i = 0; i < len; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum;
}

void detect_head(std::uint8_t* buf, int& len, int address_size) {
    const int m = address_size + 3;  // offset of a fixed frame's end octet
    // Too few octets for even a fixed frame of address_size + 4, so they are dropped.
    if (len <= m) {
        len = 0;
        return;
    }
    // Stopping at len - m keeps buf[i + m] inside the data. With a 1-octet address m is 4: two
    // noise octets before a 5-octet fixed frame give len 7, the match comes at i = 2 and len
    // becomes 5.
    for (int i = 0; i < len - m; ++i) {
        const bool variable_start =
            buf[i] == kVariableStart && buf[i + 3] == kVariableStart && buf[i + 1] == buf[i + 2];
        const bool fixed_start = buf[i] == kFixedStart && buf[i + m] == kEnd;
        if (variable_start || fixed_start) {
            if (i > 0)
                std::memmove(buf, buf + i, static_cast<size_t>(len - i));
            len -= i;
            return;
        }
    }
    len = 0;
}

std::uint16_t get_address(const std::uint8_t* p, int address_size) {
    if (address_size == 1)
        return p[0];
    if (address_size == 2)
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    return 0;
}

int set_address(std::uint8_t* p, std::uint16_t address, int address_size) {
    if (address_size == 1) {
        p[0] = static_cast<std::uint8_t>(address);
    } else if (address_size == 2) {
        p[0] = static_cast<std::uint8_t>(address & 0xFF);
        p[1] = static_cast<std::uint8_t>(address >> 8);
    } else {
        return 0;
    }
    return address_size;
}

Frame check_frame(const std::uint8_t* buf, int len, int address_size) {
    Frame f;
    const int n = address_size;
    if (len <= 0 || !valid_address_size(n))
        return f;
    if (buf[0] == kFixedStart) {
        if (len < n + 4)
            return f;
        // From here a failed check reports Bad; the return above leaves NoFrame.
        f.check = Check::Bad;
        if (buf[2 + n] != checksum(buf + 1, n + 1) || buf[3 + n] != kEnd)
            return f;
        f.variable = false;
        f.control = buf[1];
        f.address = get_address(buf + 2, n);
        f.length = n + 4;
        f.check = Check::Good;
        return f;
    }
    if (buf[0] == kVariableStart) {
        if (len < 4)
            return f;
        f.check = Check::Bad;
        const int L = buf[1];
        // L is bounded before it serves as an index, so the end octet at 5 + L lies within the len
        // octets read.
        if (L > kMaxL || L < 1 + n || 6 + L > len)
            return f;
        if (buf[5 + L] != kEnd || buf[4 + L] != checksum(buf + 4, L))
            return f;
        f.variable = true;
        f.control = buf[4];
        f.address = get_address(buf + 5, n);
        // Points into buf, so it holds only until those octets are moved or overwritten.
        f.asdu = buf + 5 + n;
        f.asdu_length = L - 1 - n;
        f.length = L + 6;
        f.check = Check::Good;
        return f;
    }
    return f;
}

int build_fixed(std::uint8_t* out, int out_size, std::uint8_t control, std::uint16_t address,
                int address_size) {
    const int n = address_size;
    if (!valid_address_size(n) || out_size < n + 4)
        return 0;
    out[0] = kFixedStart;
    out[1] = control;
    set_address(out + 2, address, n);
    out[2 + n] = checksum(out + 1, n + 1);
    out[3 + n] = kEnd;
    return n + 4;
}

int build_variable(std::uint8_t* out, int out_size, std::uint8_t control, std::uint16_t address,
                   int address_size, const std::uint8_t* asdu, int asdu_length) {
    const int n = address_size;
    if (!valid_address_size(n) || asdu_length < 0 || asdu_length > max_asdu_length(n))
        return 0;
    // L counts control, address and ASDU: a 10-octet ASDU with a 2-octet address gives L = 13 and
    // a 19-octet frame.
    const int L = 1 + n + asdu_length;
    if (out_size < L + 6)
        return 0;
    out[0] = kVariableStart;
    out[1] = static_cast<std::uint8_t>(L);
    out[2] = static_cast<std::uint8_t>(L);
    out[3] = kVariableStart;
    out[4] = control;
    set_address(out + 5, address, n);
    if (asdu_length > 0)
        std::memcpy(out + 5 + n, asdu, static_cast<size_t>(asdu_length));
    out[4 + L] = checksum(out + 4, L);
    out[5 + L] = kEnd;
    return L + 6;
}

}  // namespace ft12
