// Station commands (interrogation, read, clock synchronisation, test, reset
// process and delay acquisition) as a controlling station may send them, with
// any header widths, into their decoders, then their confirmations as the
// answer path builds them from the request's copy: decoding never reads past
// the octets received, and an armed answer is always built whole within its
// buffer.
#include <cstdint>
#include <cstdlib>

#include "CDataASDU.h"
#include "FuzzStation.h"

namespace {

struct Request {
    unsigned char type;
    unsigned char slot;
};
constexpr Request kRequests[] = {{100, 11}, {102, 7}, {103, 5}, {CDataASDUVariant::kTestCommandType, 8},
                                 {105, 9},  {106, 6}, {106, 6}, {102, 7}};

class FuzzStation : private InRunFolder<CDataASDU>, public CDataASDU {
public:
    void run(const std::uint8_t* data, std::size_t size) {
        const std::uint8_t config = data[0];
        cause_size_ = 1 + (config & 1);
        addr_size_ = 1 + (config >> 1 & 3) % 3;
        common_addr_size_ = 1 + (config >> 3 & 1);
        const Request r = kRequests[config >> 4 & 7];
        // The top bit sends a delay acquisition down the path of a delay report (cause 3).
        const bool delay_report = (config & 0x80) && r.type == 106;
        serv_Init_Priority();

        unsigned char request[512];
        const int length = static_cast<int>(size - 1);
        for (int i = 0; i < length; ++i) request[i] = data[1 + i];
        if (length > 0)
            request[0] = r.type;  // the receive path picks the decoder by this octet
        if (delay_report) {
            decodeC_CD_NA_1(3, request, length);
        } else {
            serv_BackupData(r.slot, request, length);  // as the receive path does first
            decode(r.type, request, length);
        }

        if (serv_GetTopPriority() == r.slot) {
            unsigned char out[kAsduBufSize + 16];
            int copy_length = 0;
            unsigned char* copy = serv_RestoreData(r.slot, &copy_length);
            const int n =
                encode(serv_GetNextTypeTag(r.slot), serv_GetNextCOT(r.slot), copy, copy_length, out);
            if (n < 0 || n > kAsduBufSize)
                std::abort();
        }
    }

private:
    void decode(unsigned char type, unsigned char* asdu, int length) {
        switch (type) {
            case 100:
                decodeC_IC_NA_1(6, asdu, length);
                break;
            case 102:
                decodeC_RD_NA_1(5, asdu, length);
                break;
            case 103:
                decodeC_CS_NA_1(6, asdu, length);
                break;
            case CDataASDUVariant::kTestCommandType:
                decodeC_TS_NA_1(6, asdu, length);
                break;
            case 105:
                decodeC_RP_NA_1(6, asdu, length);
                break;
            default:
                decodeC_CD_NA_1(6, asdu, length);
                break;
        }
    }
    int encode(unsigned char type, unsigned char cause, unsigned char* request, int length,
               unsigned char* out) {
        switch (type) {
            case 100:
                return encodeC_IC_NA_1(cause, request, length, out);
            case 102:
                return encodeC_RD_NA_1(cause, request, length, out);
            case 103:
                return encodeC_CS_NA_1(cause, request, length, out);
            case CDataASDUVariant::kTestCommandType:
                return encodeC_TS_NA_1(cause, request, length, out);
            case 105:
                return encodeC_RP_NA_1(cause, request, length, out);
            case 106:
                return encodeC_CD_NA_1(cause, request, length, out);
            default:
                return 0;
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
