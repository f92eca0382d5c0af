#pragma once

// A station whose receive path and transmission walks the tests drive as the
// link does: requests fed into the stand-in link, answers read from it.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AsduProbe.h"

using Bytes = std::vector<std::uint8_t>;
using F = CDataASDU::PointFamily;

class PathProbe : public AsduProbe {
public:
    using CDataASDU::dispatch_received;
    using CDataASDU::end_of_init_;
#ifndef IEC_ASDU_NET_PATH
    using CDataASDU::HeldRequests;
#endif
    using CDataASDU::IT_NA_;
    using CDataASDU::m_Busyflag;
    using CDataASDU::ME_NA_;
    using CDataASDU::P_ME_NA_;
    using CDataASDU::ReqcallGroup;
    using CDataASDU::running_flag_;
    using CDataASDU::rx_buf_;
    using CDataASDU::rx_len_;
    using CDataASDU::RxConfirm;
    using CDataASDU::scan_pending_data;
    using CDataASDU::serv_copy_;
    using CDataASDU::serv_slot_;
    using CDataASDU::SP_NA_;
    using CDataASDU::TransDelay;
    using CDataASDU::Tx_class1data;
    using CDataASDU::TxBack;
    using CDataASDU::TxConfirm;
    using CDataASDU::TxCycle;
    using CDataASDU::TxEvent;
    using CDataASDU::TxReqCall;
    using CDataASDU::TxReqPulseAccount;
    using CDataASDU::TxSpecial;
    using CDataASDU::TxSubEnd;

    bool pending(int slot) const { return serv_slot_[slot - 1].pending != 0; }
    int next_cause_of(int slot) const { return serv_slot_[slot - 1].next_cause; }

    // A request as the link's fetch leaves it in the receive buffer, then
    // dispatched.
    void receive(const Bytes& asdu) {
        rx_len_ = static_cast<int>(asdu.size());
        std::copy(asdu.begin(), asdu.end(), rx_buf_);
        dispatch_received();
    }
    // What the slot's member builds; empty for nothing.
    Bytes answer_slot(unsigned char slot) {
        unsigned char out[kAsduBufSize];
        const int n = serv_isConfirm(slot) ? TxConfirm(out, slot) : Tx_class1data(out, slot);
        return Bytes(out, out + (n > 0 ? n : 0));
    }
    // The answers of the most urgent slot, as a poll of either class takes
    // them on the network path, until nothing is pending or max answers.
    std::vector<Bytes> drain(int max = 64) {
        std::vector<Bytes> frames;
        for (int k = 0; k < max; ++k) {
            const unsigned char top = serv_GetTopPriority();
            if (top == 0xFF)
                break;
            frames.push_back(answer_slot(top));
        }
        return frames;
    }
};

// A station started by the test: types listed, point counts, then InitRtdb
// (end of initialisation pending in slot 1) and the running flag.
class PathTest : public testsupport::TempDirTest {
protected:
    struct Setup {
        std::vector<unsigned char> types;
        std::vector<std::pair<F, int>> counts;  // every other family empty
        std::function<void(PathProbe&)> more = nullptr;
    };
    PathProbe& start(const Setup& setup) {
        station_ = std::make_unique<PathProbe>();
        station_->on_init = [setup](AsduProbe& a) {
            for (int f = 0; f < F::kFamilyCount; ++f) a.set_point_count(static_cast<F>(f), 0);
            for (const auto& [family, count] : setup.counts) a.set_point_count(family, count);
            for (unsigned char t : setup.types) a.set_Tag_enable(t, true);
            if (setup.more)
                setup.more(static_cast<PathProbe&>(a));
        };
        station_->InitRtdb();
        station_->running_flag_ = 1;
        return *station_;
    }
    PathProbe& s() { return *station_; }

    std::unique_ptr<PathProbe> station_;
};

// Type, cause and VSQ of a frame with the default header.
inline int type_of(const Bytes& b) {
    return b.empty() ? -1 : b[0];
}
inline int cause_of(const Bytes& b) {
    return b.size() < 3 ? -1 : b[2];
}
