#pragma once

// Parameters of measured values (types 110, 111, 112) on the wire: the
// activation a controlling station sends, its confirmation, and the four
// objects of one entry in an interrogation answer. Pure: no lock, no state.

#include <cstdint>

#include "AsduCodec.h"

namespace measured {

// KPA of the qualifier of parameter of measured values (QPM).
enum ParamKind : std::uint8_t {
    kThreshold = 1,  // deadband of the change judge
    kSmoothing = 2,  // filter time constant: stored and reported, applied to nothing
    kLowLimit = 3,
    kHighLimit = 4,
};
constexpr std::uint8_t kKpaMask = 0x3f;

// Values of an entry that nobody has set.
template <class Value>
struct ParamDefaults;
template <>
struct ParamDefaults<std::uint16_t> {
    static constexpr std::uint16_t kThreshold = 0;
    static constexpr std::uint16_t kSmoothing = 0;
    static constexpr std::uint16_t kLowLimit = 0x8000;  // -32768
    static constexpr std::uint16_t kHighLimit = 0x7fff;
};
template <>
struct ParamDefaults<float> {
    static constexpr float kThreshold = 0.0f;
    static constexpr float kSmoothing = 0.0f;
    static constexpr float kLowLimit = -100000.0f;
    static constexpr float kHighLimit = 100000.0f;
};

// Octets of a value on the wire: NVA and SVA 2, IEEE 754 single 4.
template <class Value>
constexpr int value_octets() {
    return sizeof(Value) == 2 ? 2 : 4;
}

inline void write_value(asdu_codec::AsduWriter& out, std::uint16_t v) {
    out.u16(v);
}
inline void write_value(asdu_codec::AsduWriter& out, float v) {
    out.f32(v);
}
template <class Value>
Value read_value(asdu_codec::AsduReader& in) {
    if constexpr (sizeof(Value) == 2)
        return in.u16();
    else
        return in.f32();
}

// What the station knows when it judges an activation.
struct ParamTarget {
    bool listed = false;  // the type is in the served-type list
    std::uint16_t common = 0;
    std::uint32_t first = 0;  // the family's object-address range, inclusive
    std::uint32_t last = 0;
    int capacity = 0;  // entries of the tables
};

enum class ActivationResult : std::uint8_t {
    kDrop,    // shorter than its fields: nothing written, nothing answered
    kRefuse,  // answered with answer_cause, nothing written
    kAccept,  // kind and value apply to entry index; answered with cause 7
};

// Remark kinds of a refused request.
enum ErrorKind : std::uint8_t { kErrType = 0, kErrCause = 1, kErrCommon = 2, kErrAddress = 4 };

template <class Value>
struct ParamActivation {
    ActivationResult result = ActivationResult::kDrop;
    std::uint8_t answer_cause = 0;
    std::uint8_t error_kind = 0;
    asdu_codec::AsduHeader header;
    std::uint32_t address = 0;
    int index = 0;
    std::uint8_t qpm = 0;
    Value value{};
    std::uint8_t kind() const { return qpm & kKpaMask; }
};

// Checks in the order type, cause, common address, object address; the first
// failure decides the answer. Only the first information object is read. The
// test, P/N, LPC and POP bits are not looked at, and a broadcast common
// address is refused like any foreign one.
template <class Value>
ParamActivation<Value> decode_activation(const unsigned char* asdu, int length,
                                         const asdu_codec::HeaderSizes& sizes, const ParamTarget& t) {
    ParamActivation<Value> a;
    asdu_codec::AsduReader in(asdu, length, sizes);
    a.header = in.header();
    a.address = in.address();
    a.value = read_value<Value>(in);
    a.qpm = in.u8();
    if (!in.ok())
        return a;  // kDrop
    a.result = ActivationResult::kRefuse;
    if (!t.listed) {
        a.answer_cause = 44;
        a.error_kind = kErrType;
        return a;
    }
    if ((a.header.cause & 0x3f) != 6) {
        a.answer_cause = 45;
        a.error_kind = kErrCause;
        return a;
    }
    if (a.header.common != t.common) {
        a.answer_cause = 46;
        a.error_kind = kErrCommon;
        return a;
    }
    if (a.address < t.first || a.address > t.last ||
        static_cast<std::int64_t>(a.address) - t.first >= t.capacity) {
        a.answer_cause = 47;
        a.error_kind = kErrAddress;
        return a;
    }
    a.index = static_cast<int>(a.address - t.first);
    a.answer_cause = 7;
    a.result = ActivationResult::kAccept;
    return a;
}

// The confirmation mirrors the request: our type, VSQ 1, the cause given, our
// common address, the request's object address and every octet after it as
// received. A request copy too short for its header and address answers with
// address 0 and nothing after it. Returns the octets written.
inline int encode_confirmation(std::uint8_t type, std::uint8_t cause, const unsigned char* request,
                               int length, const asdu_codec::HeaderSizes& sizes, std::uint16_t common,
                               unsigned char* out, int limit) {
    asdu_codec::AsduReader in(request, length, sizes);
    in.header();
    std::uint32_t address = in.address();
    if (!in.ok())
        address = 0;
    asdu_codec::AsduWriter w(out, limit, sizes);
    w.header(type, cause, common);
    w.set_vsq(1);
    w.address(address);
    int rest = in.remaining();
    if (rest > w.limit() - w.size())
        rest = w.limit() - w.size();
    if (rest > 0)
        w.bytes(request + in.position(), rest);
    return w.ok() ? w.size() : 0;
}

// Octets of one entry in an interrogation answer: four objects of address,
// value and QPM.
template <class Value>
constexpr int entry_octets(const asdu_codec::HeaderSizes& sizes) {
    return 4 * (sizes.address + value_octets<Value>() + 1);
}

// One entry: threshold, smoothing, low limit, high limit, each under the
// entry's own address with its kind as QPM (LPC and POP 0).
template <class Value>
void write_entry(asdu_codec::AsduWriter& out, std::uint32_t address, const Value (&by_kind)[4]) {
    for (std::uint8_t kind = kThreshold; kind <= kHighLimit; ++kind) {
        out.address(address);
        write_value(out, by_kind[kind - 1]);
        out.u8(kind);
    }
}

}  // namespace measured
