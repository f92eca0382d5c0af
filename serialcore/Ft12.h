#pragma once

// FT1.2 frame codec shared by the primary and the secondary link layers.
// Pure: bytes in, a value out; no input or output, no locks, no clock.

#include <cstdint>

namespace ft12 {

constexpr std::uint8_t kFixedStart = 0x10;
constexpr std::uint8_t kVariableStart = 0x68;
constexpr std::uint8_t kEnd = 0x16;
constexpr std::uint8_t kSingleChar = 0xE5;
constexpr int kBufferSize = 256;   // every frame is built in, and read into, 256 octets
constexpr int kMaxL = 250;         // so L is at most 250

// Control field bits.
constexpr std::uint8_t kPrm = 0x40;
constexpr std::uint8_t kFcbAcd = 0x20;  // FCB from the primary, ACD from the secondary
constexpr std::uint8_t kFcvDfc = 0x10;  // FCV from the primary, DFC from the secondary
constexpr std::uint8_t kFunctionMask = 0x0F;

constexpr bool valid_address_size(int n) { return n == 1 || n == 2; }
constexpr std::uint16_t broadcast_address(int n) { return n == 2 ? 0xFFFF : 0xFF; }
// The largest ASDU one variable frame carries with an n-octet link address.
constexpr int max_asdu_length(int n) { return kMaxL - 1 - n; }

// The 8-bit sum of len octets.
std::uint8_t checksum(const std::uint8_t* data, int len);

// Resynchronises a received buffer in place: len becomes the number of octets
// from the first frame start (moved to the front), or 0 when there is none.
void detect_head(std::uint8_t* buf, int& len, int address_size);

// The 1- or 2-octet little-endian address at p; 0 for any other size.
std::uint16_t get_address(const std::uint8_t* p, int address_size);
// Writes the address; returns the octets written (0 for an invalid size).
int set_address(std::uint8_t* p, std::uint16_t address, int address_size);

enum class Check {
    Good,     // a complete frame with a good checksum and end octet
    Bad,      // a frame start whose checks fail
    NoFrame,  // nothing that starts a frame
};

struct Frame {
    Check check = Check::NoFrame;
    bool variable = false;
    std::uint8_t control = 0;
    std::uint16_t address = 0;
    const std::uint8_t* asdu = nullptr;  // into the checked buffer; variable frames only
    int asdu_length = 0;
    int length = 0;  // octets the frame occupies from the front of the buffer
};

// Checks the frame at the front of buf (after detect_head). A variable frame
// with L above 250, too short to hold its control field and address, or
// ending beyond the octets read is bad.
Frame check_frame(const std::uint8_t* buf, int len, int address_size);

// Builders: they return the octets written, 0 when the frame does not fit in
// out_size octets or the address size is invalid. They never write past out_size.
int build_fixed(std::uint8_t* out, int out_size, std::uint8_t control, std::uint16_t address,
                int address_size);
int build_variable(std::uint8_t* out, int out_size, std::uint8_t control, std::uint16_t address,
                   int address_size, const std::uint8_t* asdu, int asdu_length);

}  // namespace ft12
