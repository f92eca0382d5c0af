// Command requests (types 45 to 51 and 136) as a controlling station may send
// them, with any header widths, into the station's command decoders, then
// their confirmation and termination as the answer path builds them:
// decoding never reads past the octets received, and an armed answer is
// always built whole within its buffer.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "CDataASDU.h"
#include "FuzzStation.h"

namespace {

constexpr unsigned char kTypes[] = {45, 46, 47, 48, 49, 50, 51, 136};

class FuzzStation : private InRunFolder<CDataASDU>, public CDataASDU {
public:
    FuzzStation() {
        set_select_answer_wait_ms(0);  // no command thread runs: a select is never answered
    }

    void run(const std::uint8_t* data, std::size_t size) {
        const std::uint8_t config = data[0];
        cause_size_ = 1 + (config & 1);
        addr_size_ = 1 + (config >> 1 & 3) % 3;
        common_addr_size_ = 1 + (config >> 3 & 1);
        const unsigned char type = kTypes[config >> 4 & 7];
        for (unsigned char t : kTypes) set_Tag_enable(t, true);
        if (config & 0x80)
            set_Tag_enable(type, false);
        serv_Init_Priority();
        clear_command_requests();
        C_SE_ND_GetTerm();

        unsigned char request[512];
        const int length = static_cast<int>(size - 1);
        for (int i = 0; i < length; ++i) request[i] = data[1 + i];
        if (length > 0)
            request[0] = type;  // the receive path picks the decoder by this octet
        decode(type, request, length);

        unsigned char out[kAsduBufSize + 16];
        const bool armed = serv_GetTopPriority() == 2;
        if (armed) {
            int copy_length = 0;
            unsigned char* copy = serv_RestoreData(2, &copy_length);
            const int n = encode(serv_GetNextTypeTag(2), serv_GetNextCOT(2), copy, copy_length, out);
            if (n <= 0 || n > kAsduBufSize)
                std::abort();
        }
        if (serv_GetACDflag()) {
            const int n = TxYKterm(out);
            if (n <= 0 || n > kAsduBufSize)
                std::abort();
        }
    }

private:
    void decode(unsigned char type, unsigned char* asdu, int length) {
        switch (type) {
            case 45:
                decodeC_SC_NA_1(6, asdu, length);
                break;
            case 46:
                decodeC_DC_NA_1(6, asdu, length);
                break;
            case 47:
                decodeC_RC_NA_1(6, asdu, length);
                break;
            case 48:
                decodeC_SE_NA_1(6, asdu, length);
                break;
            case 49:
                decodeC_SE_NB_1(6, asdu, length);
                break;
            case 50:
                decodeC_SE_NC_1(6, asdu, length);
                break;
            case 51:
                decodeC_BO_NA_1(6, asdu, length);
                break;
            default:
                decodeC_SE_ND_1(6, asdu, length);
                break;
        }
    }
    int encode(unsigned char type, unsigned char cause, unsigned char* request, int length,
               unsigned char* out) {
        switch (type) {
            case 45:
                return encodeC_SC_NA_1(cause, request, length, out);
            case 46:
                return encodeC_DC_NA_1(cause, request, length, out);
            case 47:
                return encodeC_RC_NA_1(cause, request, length, out);
            case 48:
                return encodeC_SE_NA_1(cause, request, length, out);
            case 49:
                return encodeC_SE_NB_1(cause, request, length, out);
            case 50:
                return encodeC_SE_NC_1(cause, request, length, out);
            case 51:
                return encodeC_BO_NA_1(cause, request, length, out);
            // A refusal of an unlisted type carries the request's type, whatever the decoder.
            default:
                return encodeC_SE_ND_1(cause, request, length, out);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 + 300)
        return 0;
    static FuzzStation* station = new FuzzStation;  // one station for the whole run
    station->run(data, size);
    return 0;
}
