#pragma once

// The change judge of the measured values: whether an update is stored, and
// whether it is reported spontaneously, from the point's deadband and limits.
// Pure: no lock, no state; the families call it inside their data mutex.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace measured {

enum class Verdict : std::uint8_t {
    kRefuse,  // not stored, nothing flagged
    kStore,   // stored silently (before the end of initialisation)
    kReport,  // stored and flagged for spontaneous transmission
};

// Deadband (kind 1), low limit (kind 3) and high limit (kind 4) of a point.
template <class Value>
struct Limits {
    Value threshold;
    Value low;
    Value high;
};

// 16-bit words (NVA, SVA) are two's complement whatever type holds them, and
// their difference is formed in int so that it never overflows.
inline Verdict judge_word(bool end_of_init, std::uint16_t stored, std::uint16_t incoming,
                          const Limits<std::uint16_t>& p) {
    if (!end_of_init)
        return Verdict::kStore;
    const int s = static_cast<std::int16_t>(stored);
    const int n = static_cast<std::int16_t>(incoming);
    const int magnitude = std::abs(s);
    if (std::abs(s - n) > static_cast<std::int16_t>(p.threshold))
        return Verdict::kReport;
    // The limits test the stored value, the last accepted one.
    if (magnitude > static_cast<std::int16_t>(p.high))
        return Verdict::kReport;
    if (magnitude < static_cast<std::int16_t>(p.low))
        return Verdict::kReport;
    return Verdict::kRefuse;
}

// Floats are compared in double precision. NaN would make every comparison
// false and freeze the point for good, so: a NaN on either side is a change
// whenever the bit patterns differ, a NaN deadband counts as 0, and a NaN
// limit never fires (its comparison stays false).
inline Verdict judge_float(bool end_of_init, float stored, float incoming, const Limits<float>& p) {
    if (!end_of_init)
        return Verdict::kStore;
    if (std::isnan(stored) || std::isnan(incoming)) {
        std::uint32_t a, b;
        std::memcpy(&a, &stored, sizeof a);
        std::memcpy(&b, &incoming, sizeof b);
        if (a != b)
            return Verdict::kReport;
    }
    const double s = stored;
    const double threshold = std::isnan(p.threshold) ? 0.0 : static_cast<double>(p.threshold);
    const double magnitude = std::fabs(s);
    if (std::fabs(s - static_cast<double>(incoming)) > threshold)
        return Verdict::kReport;
    if (magnitude > static_cast<double>(p.high))
        return Verdict::kReport;
    if (magnitude < static_cast<double>(p.low))
        return Verdict::kReport;
    return Verdict::kRefuse;
}

inline Verdict judge(bool end_of_init, std::uint16_t stored, std::uint16_t incoming,
                     const Limits<std::uint16_t>& p) {
    return judge_word(end_of_init, stored, incoming, p);
}
inline Verdict judge(bool end_of_init, float stored, float incoming, const Limits<float>& p) {
    return judge_float(end_of_init, stored, incoming, p);
}

}  // namespace measured
