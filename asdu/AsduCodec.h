#pragma once

// Bounded reading and writing of application data units with the station's
// header widths. Every frame builder writes through AsduWriter and every
// request decoder reads through AsduReader, so the length tests live here and
// nowhere else. Pure: no lock, no clock, no trace; not part of any public
// header.

#include <cstdint>
#include <cstring>

namespace asdu_codec {

// Widths of the variable header fields, in octets.
struct HeaderSizes {
    int cause = 1;    // 1 or 2 (the second octet is the originator address)
    int address = 2;  // information object address, 1 to 3
    int common = 1;   // common address, 1 or 2
};

// Octets of type, VSQ, cause and common address.
constexpr int header_length(const HeaderSizes& s) {
    return 2 + s.cause + s.common;
}

// Largest number of information objects (or SQ = 1 elements) in one ASDU.
constexpr int kMaxObjects = 127;
constexpr std::uint8_t kSqBit = 0x80;

// Writes one ASDU into a caller's buffer, never past `limit` octets (the
// largest ASDU length the frame may have). A write that does not fit writes
// nothing and makes the writer fail for good; fits() asks first.
class AsduWriter {
public:
    AsduWriter(unsigned char* buf, int limit, const HeaderSizes& sizes)
        : buf_(buf), limit_(limit < 0 ? 0 : limit), sizes_(sizes) {}

    // Type, a VSQ of 0 (set_vsq() fills it in once the objects are known),
    // cause with originator (when the cause has two octets) and common address.
    void header(std::uint8_t type, std::uint8_t cause, std::uint16_t common, std::uint8_t originator = 0) {
        u8(type);
        u8(0);
        u8(cause);
        if (sizes_.cause == 2)
            u8(originator);
        uint_le(common, sizes_.common);
    }
    void set_vsq(std::uint8_t vsq) {
        if (size_ >= 2)
            buf_[1] = vsq;
    }

    bool fits(int octets) const { return ok_ && octets >= 0 && size_ + octets <= limit_; }

    void u8(std::uint8_t v) { uint_le(v, 1); }
    void u16(std::uint16_t v) { uint_le(v, 2); }
    void u24(std::uint32_t v) { uint_le(v, 3); }
    void u32(std::uint32_t v) { uint_le(v, 4); }
    void f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void address(std::uint32_t ioa) { uint_le(ioa, sizes_.address); }
    void bytes(const unsigned char* p, int n) {
        if (!fits(n)) {
            ok_ = false;
            return;
        }
        if (n > 0)
            std::memcpy(buf_ + size_, p, static_cast<std::size_t>(n));
        size_ += n;
    }

    bool ok() const { return ok_; }
    int size() const { return size_; }
    int limit() const { return limit_; }
    const HeaderSizes& sizes() const { return sizes_; }
    unsigned char* data() { return buf_; }

private:
    void uint_le(std::uint32_t v, int n) {
        if (!fits(n)) {
            ok_ = false;
            return;
        }
        for (int i = 0; i < n; ++i) buf_[size_++] = static_cast<unsigned char>(v >> (8 * i));
    }

    unsigned char* buf_;
    int size_ = 0;
    int limit_;
    HeaderSizes sizes_;
    bool ok_ = true;
};

// The fixed header of a received ASDU, as it stands on the wire (a broadcast
// common address is left as it is; the station decides what it means).
struct AsduHeader {
    std::uint8_t type = 0;
    std::uint8_t vsq = 0;
    std::uint8_t cause = 0;       // the whole cause octet, P/N and T bits included
    std::uint8_t originator = 0;  // 0 when the cause has one octet
    std::uint16_t common = 0;
};

// Reads a received ASDU field by field, never past its length. A read beyond
// the end returns 0 and makes the reader fail for good, so a decoder may read
// all its fields and test ok() once before it changes anything.
class AsduReader {
public:
    AsduReader(const unsigned char* data, int length, const HeaderSizes& sizes)
        : data_(data), length_(data == nullptr || length < 0 ? 0 : length), sizes_(sizes) {}

    AsduHeader header() {
        AsduHeader h;
        h.type = u8();
        h.vsq = u8();
        h.cause = u8();
        if (sizes_.cause == 2)
            h.originator = u8();
        h.common = static_cast<std::uint16_t>(uint_le(sizes_.common));
        return h;
    }

    // True when at least n more octets are there; consumes nothing and does
    // not fail the reader.
    bool has(int n) const { return ok_ && n >= 0 && length_ - pos_ >= n; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(uint_le(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(uint_le(2)); }
    std::uint32_t u24() { return uint_le(3); }
    std::uint32_t u32() { return uint_le(4); }
    float f32() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::uint32_t address() { return uint_le(sizes_.address); }
    // Copies n octets; on a short read copies nothing.
    bool bytes(unsigned char* out, int n) {
        if (!has(n)) {
            ok_ = false;
            return false;
        }
        if (n > 0)
            std::memcpy(out, data_ + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        return true;
    }
    void skip(int n) {
        if (!has(n)) {
            ok_ = false;
            return;
        }
        pos_ += n;
    }

    bool ok() const { return ok_; }
    int position() const { return pos_; }
    int remaining() const { return ok_ ? length_ - pos_ : 0; }
    int length() const { return length_; }
    const HeaderSizes& sizes() const { return sizes_; }

private:
    std::uint32_t uint_le(int n) {
        if (!has(n)) {
            ok_ = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(data_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }

    const unsigned char* data_;
    int length_;
    int pos_ = 0;
    HeaderSizes sizes_;
    bool ok_ = true;
};

}  // namespace asdu_codec
