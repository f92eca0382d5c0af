#pragma once

// Counter interrogation (type 101) and integrated totals (types 16 and 37) on
// the wire. Pure: no lock, no clock, no state.

#include <cstdint>

#include "AsduCodec.h"

namespace counters {

constexpr std::uint8_t kCounterInterrogation = 101;
constexpr std::uint8_t kTotalsCp24 = 16;
constexpr std::uint8_t kTotalsCp56 = 37;
constexpr std::uint8_t kCounterCauseBase = 37;  // 37 + counter group

// QCC: RQT in bits 0-5, FRZ in bits 6-7.
enum Freeze : std::uint8_t { kRead = 0, kFreeze = 1, kFreezeReset = 2, kReset = 3 };
constexpr std::uint8_t frz(std::uint8_t qcc) {
    return static_cast<std::uint8_t>(qcc >> 6);
}
constexpr std::uint8_t rqt(std::uint8_t qcc) {
    return qcc & 0x3f;
}

// RQT 1 to 4 asks for that counter group, 5 for every counter (group 0); any
// other request keeps the group of the previous one.
constexpr std::uint8_t next_group(std::uint8_t qcc, std::uint8_t current) {
    const std::uint8_t r = rqt(qcc);
    if (r >= 1 && r <= 4)
        return r;
    if (r == 5)
        return 0;
    return current;
}

enum class RequestResult : std::uint8_t {
    kDrop,        // shorter than header, object address and QCC: no answer
    kRefuse,      // answered with answer_cause (45, 46, 47)
    kActivate,    // cause 6
    kDeactivate,  // cause 8
};

struct CounterRequest {
    RequestResult result = RequestResult::kDrop;
    std::uint8_t answer_cause = 0;
    std::uint8_t error_kind = 0;  // remark kind of a refusal: 1 cause, 2 common address, 4 object address
    asdu_codec::AsduHeader header;
    std::uint32_t address = 0;
    std::uint8_t qcc = 0;
};

// Checks the cause (P/N and test bits ignored), the common address (the
// broadcast address counts as ours) and the object address, in that order.
inline CounterRequest decode_request(const unsigned char* asdu, int length,
                                     const asdu_codec::HeaderSizes& sizes, std::uint16_t own_common) {
    CounterRequest r;
    asdu_codec::AsduReader in(asdu, length, sizes);
    r.header = in.header();
    r.address = in.address();
    r.qcc = in.u8();
    if (!in.ok())
        return r;
    const std::uint16_t broadcast = sizes.common == 2 ? 0xFFFF : 0xFF;
    const std::uint16_t common = r.header.common == broadcast ? own_common : r.header.common;
    r.result = RequestResult::kRefuse;
    const std::uint8_t cause = r.header.cause & 0x3f;
    if (cause != 6 && cause != 8) {
        r.answer_cause = 45;
        r.error_kind = 1;
    } else if (common != own_common) {
        r.answer_cause = 46;
        r.error_kind = 2;
    } else if (r.address != 0) {
        r.answer_cause = 47;
        r.error_kind = 4;
    } else {
        r.result = cause == 6 ? RequestResult::kActivate : RequestResult::kDeactivate;
        r.answer_cause = cause == 6 ? 7 : 9;
    }
    return r;
}

// Confirmation and termination: [101, VSQ 1, cause, our common address,
// object address 0, QCC]. Returns the octets written.
inline int encode_answer(std::uint8_t cause, std::uint8_t qcc, const asdu_codec::HeaderSizes& sizes,
                         std::uint16_t common, unsigned char* out, int limit) {
    asdu_codec::AsduWriter w(out, limit, sizes);
    w.header(kCounterInterrogation, cause, common);
    w.set_vsq(1);
    w.address(0);
    w.u8(qcc);
    return w.ok() ? w.size() : 0;
}

// QCC of a kept request; 0 when the copy is too short to hold it.
inline std::uint8_t request_qcc(const unsigned char* request, int length,
                                const asdu_codec::HeaderSizes& sizes) {
    asdu_codec::AsduReader in(request, length, sizes);
    in.header();
    in.address();
    const std::uint8_t qcc = in.u8();
    return in.ok() ? qcc : 0;
}

// Octets of one counter object: address, reading, status and time tag.
constexpr int object_octets(const asdu_codec::HeaderSizes& sizes, int time_octets) {
    return sizes.address + 4 + 1 + time_octets;
}

// The status octet carries IV, CA and CY of the counter and, in its low five
// bits, the object's position within this ASDU.
inline void write_object(asdu_codec::AsduWriter& out, std::uint32_t address, std::uint32_t reading,
                         std::uint8_t quality, int position, const unsigned char* time_tag, int time_octets) {
    out.address(address);
    out.u32(reading);
    out.u8(static_cast<std::uint8_t>((quality & 0xE0) | (position & 0x1F)));
    out.bytes(time_tag, time_octets);
}

}  // namespace counters
