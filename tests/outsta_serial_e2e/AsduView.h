/*
 * Cuts ASDU octets into a header and a list of objects, and builds requests the other way. parse()
 * asks element_size() for the element length of the type and uses it to step through what follows
 * the four header octets. The little-endian helpers and cat() make the element that request() puts
 * behind a header, and with_cause() turns such a request into the reply to compare with. No state
 * is shared apart from the constant length table.
 */
#pragma once

// Reading and writing ASDUs the way the controlling station sees them, with
// the default header sizes (cause 1 octet, common address 1, object address
// 2), independently of the outstation's own codec.

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace e2e {

using Bytes = std::vector<std::uint8_t>;

// Octets of one information element (without its object address) per type.
inline int element_size(std::uint8_t type) {
    // Built once, on the first call. Lengths include any time tag: type 1 is a single octet, type
    // 30 the same octet plus a seven-octet time, hence 8.
    static const std::map<int, int> sizes = {// monitor direction
                                             {1, 1},
                                             {2, 4},
                                             {3, 1},
                                             {4, 4},
                                             {5, 2},
                                             {6, 5},
                                             {7, 5},
                                             {8, 8},
                                             {9, 3},
                                             {10, 6},
                                             {11, 3},
                                             {12, 6},
                                             {13, 5},
                                             {14, 8},
                                             {15, 5},
                                             {16, 8},
                                             {17, 6},
                                             {18, 7},
                                             {19, 7},
                                             {20, 5},
                                             {21, 2},
                                             {30, 8},
                                             {31, 8},
                                             {32, 9},
                                             {33, 12},
                                             {34, 10},
                                             {35, 10},
                                             {36, 12},
                                             {37, 12},
                                             {38, 10},
                                             {39, 11},
                                             {40, 11},
                                             {70, 1},
                                             // control direction and their mirrors
                                             {45, 1},
                                             {46, 1},
                                             {47, 1},
                                             {48, 3},
                                             {49, 3},
                                             {50, 5},
                                             {51, 4},
                                             {100, 1},
                                             {101, 1},
                                             {103, 7},
                                             {104, 2},
                                             {105, 1},
                                             {106, 2},
                                             {110, 3},
                                             {111, 3},
                                             {112, 5}};
    const auto it = sizes.find(type);
    // -1 rather than 0, so that parse() can tell an unknown type from an element without octets.
    return it == sizes.end() ? -1 : it->second;
}

struct InfoObject {
    std::uint32_t ioa = 0;
    Bytes element;
};

struct AsduView {
    // Stays false on every early return of parse(), while objects cut before that point remain in
    // the list; check it before relying on them.
    bool ok = false;  // the objects fill the ASDU exactly
    std::uint8_t type = 0;
    bool sq = false;
    std::uint8_t cause = 0;
    std::uint8_t common = 0;
    std::vector<InfoObject> objects;
};

inline AsduView parse(const Bytes& a) {
    AsduView v;
    if (a.size() < 4)
        return v;
    v.type = a[0];
    v.sq = (a[1] & 0x80) != 0;
    const int n = a[1] & 0x7F;
    v.cause = a[2];
    v.common = a[3];
    const int size = element_size(v.type);
    // The header fields are already filled in, so type and cause can be read even when the type
    // has no known length.
    if (size < 0)
        return v;
    std::size_t at = 4;
    // Low octet first, and moves `at` past the address. It checks no bounds itself: the caller
    // must make sure two octets are left.
    const auto address = [&]() -> std::uint32_t {
        const std::uint32_t x = a[at] | (a[at + 1] << 8);
        at += 2;
        return x;
    };
    std::uint32_t ioa = 0;
    for (int i = 0; i < n; ++i) {
        // With SQ set only the first object carries an address and the others count up from it:
        // VSQ 0x83 and address 5 give 5, 6, 7. Otherwise each object has its own.
        if (!v.sq || i == 0) {
            if (at + 2 > a.size())
                return v;
            ioa = address();
        } else {
            ++ioa;
        }
        if (at + static_cast<std::size_t>(size) > a.size())
            return v;
        v.objects.push_back(
            {ioa, Bytes(a.begin() + static_cast<long>(at), a.begin() + static_cast<long>(at) + size)});
        at += static_cast<std::size_t>(size);
    }
    // Octets left over also fail. Two type 1 objects without SQ need 4 + 2 * (2 + 1) = 10 octets;
    // with 11, ok is false.
    v.ok = at == a.size();
    return v;
}

// A request of the controlling station: type, VSQ 1, cause, common address 1,
// object address, element.
inline Bytes request(std::uint8_t type, std::uint8_t cause, std::uint32_t ioa, const Bytes& element,
                     std::uint8_t common = 1) {
    Bytes r;
    r.reserve(6 + element.size());
    // Only the low 16 bits of the object address are sent: 0x1234 goes out as 34 12.
    for (std::uint8_t b : {type, std::uint8_t{1}, cause, common, static_cast<std::uint8_t>(ioa),
                           static_cast<std::uint8_t>(ioa >> 8)})
        r.push_back(b);
    for (std::uint8_t b : element) r.push_back(b);
    return r;
}

// The same ASDU with another cause: how the outstation mirrors a request.
inline Bytes with_cause(Bytes a, std::uint8_t cause) {
    // at() throws on an ASDU shorter than three octets. The parameter is a copy, so the caller's
    // request keeps its cause.
    a.at(2) = cause;
    return a;
}

inline Bytes le16(unsigned v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
inline Bytes le_float(float f) {
    std::uint32_t v;
    // Copies the bit pattern, where a conversion would keep only the whole number: 1.0f is
    // 0x3F800000 and gives 00 00 80 3F.
    std::memcpy(&v, &f, sizeof v);
    return le32(v);
}
inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace e2e
