// Any ASDU of any length, with any header widths, through the serial
// outstation's receive path as the link hands it over (SEND/CONFIRM or
// SEND/NO REPLY), then polls of class 1 and 2 answered from the service
// slots: nothing is read or written outside a buffer, every answer fits the
// link's buffer, and every call returns. The station is started once, with
// every served type listed and a few points in every family; no thread runs.
//
// Input: octet 0 the header widths, the request code and whether the request
// comes twice (the second waiting for the first one's answer), octet 1 the
// polls that follow and whether background data are due, the rest the ASDU.
#include <cstdint>
#include <cstdlib>

#include "CDataASDU.h"
#include "FuzzStation.h"

namespace {

class FuzzStation : public StartedForFuzzing<CDataASDU> {
public:
    void run(const std::uint8_t* data, std::size_t size) {
        const std::uint8_t config = data[0];
        const std::uint8_t polls = data[1];
        cause_size_ = 1 + (config & 1);
        addr_size_ = 1 + (config >> 1 & 3) % 3;
        common_addr_size_ = 1 + (config >> 3 & 1);
        CP56flag[16] = config >> 5 & 1;
        // Nothing pending, nothing waiting from the last input: the held
        // requests go as a stop of the station drops them, the rest with a
        // reset of the link.
        held_requests_.clear();
        OnApplayer(kReqResetLink);
        if (polls & 0x80) {
            // As the timer thread raises the background scan.
            SP_NA_BackFlag = 1;
            ME_NA_BackFlag = 1;
            serv_SetPriorityBit(20);
        }

        feed(data + 2, static_cast<int>(size - 2));
        for (int n = config & 0x80 ? 2 : 1; n > 0; --n)
            OnApplayer(config & 0x10 ? kReqSendNoReply : kReqSendConfirm);
        answers.clear();
        // Enough polls for a whole interrogation of this station.
        const int count = polls & 0x3F;
        for (int k = 0; k < count; ++k) OnApplayer(k % 3 == 2 ? kReqClass2 : kReqClass1);
        for (const Answer& a : answers)
            if (a.asdu.size() > static_cast<std::size_t>(kAsduBufSize))
                std::abort();
        if (config & 0x40)
            OnApplayer(kReqResetLink);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 2 + 300)
        return 0;
    static FuzzStation* station = new FuzzStation;  // one station for the whole run
    station->run(data, size);
    return 0;
}
