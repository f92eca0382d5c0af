// Parameter activations (types 110 to 112) and counter interrogations
// (type 101) as a controlling station may send them: decoding never reads
// past the octets received, an accepted activation names an entry of the
// tables, and every answer mirrors what it must.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "asdu/CounterCodec.h"
#include "asdu/ParameterCodec.h"

namespace {

using asdu_codec::HeaderSizes;

constexpr int kBuffer = 256;

template <class Value>
void activation(const unsigned char* asdu, int length, const HeaderSizes& sizes, bool listed) {
    const measured::ParamTarget target{listed, 1, 0x5001, 0x6000, 1024};
    const auto a = measured::decode_activation<Value>(asdu, length, sizes, target);
    if (a.result == measured::ActivationResult::kDrop)
        return;
    if (a.result == measured::ActivationResult::kAccept && (a.index < 0 || a.index >= 1024))
        std::abort();
    unsigned char out[kBuffer];
    const int n = measured::encode_confirmation(110, a.answer_cause, asdu, length, sizes, 1, out, kBuffer);
    // Same widths both ways: the confirmation is as long as the request, and
    // everything after the header comes back unchanged.
    const int header = asdu_codec::header_length(sizes);
    if (n != length || std::memcmp(out + header, asdu + header, static_cast<std::size_t>(n - header)) != 0)
        std::abort();
}

void counter_request(const unsigned char* asdu, int length, const HeaderSizes& sizes) {
    const auto r = counters::decode_request(asdu, length, sizes, 1);
    if (r.result == counters::RequestResult::kDrop)
        return;
    unsigned char out[kBuffer];
    const int n = counters::encode_answer(r.answer_cause, r.qcc, sizes, 1, out, kBuffer);
    if (n != asdu_codec::header_length(sizes) + sizes.address + 1 || out[n - 1] != r.qcc)
        std::abort();
}

}  // namespace

// Octet 0 chooses the header widths, the decoder and whether the type is
// served; the rest is the ASDU.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kBuffer + 1)
        return 0;
    const std::uint8_t sel = data[0];
    const HeaderSizes sizes{(sel & 1) + 1, (sel >> 1) % 3 + 1, ((sel >> 3) & 1) + 1};
    const unsigned char* asdu = data + 1;
    const int length = static_cast<int>(size) - 1;
    switch ((sel >> 4) % 3) {
        case 0:
            activation<std::uint16_t>(asdu, length, sizes, (sel & 0x40) == 0);
            break;
        case 1:
            activation<float>(asdu, length, sizes, (sel & 0x40) == 0);
            break;
        default:
            counter_request(asdu, length, sizes);
            break;
    }
    return 0;
}
