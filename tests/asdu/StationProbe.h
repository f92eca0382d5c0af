/*
 * Plays requests through a station by direct calls. A request is stored under the slot that
 * slot_of gives and decoded; confirm then consumes that slot and encodes the answer from the
 * stored copy. Interrogation data comes from slot 17 instead, where interrogation_poll walks
 * TagList and posts the slot again after each step until the termination has been returned. Slots,
 * walk position and family cursors live in the station, so each call depends on those before it.
 */
#pragma once

// A station whose request decoders and answer encoders are called directly,
// the way the receive path and the confirmation builder call them: the request
// is kept under its answer's slot before its decoder runs, and an answer is
// built from the slot's cause and that copy.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AsduProbe.h"

using Bytes = std::vector<std::uint8_t>;

class StationProbe : public AsduProbe {
public:
    using CDataASDU::BO_NA_;
    using CDataASDU::decodeC_CD_NA_1;
    using CDataASDU::decodeC_CS_NA_1;
    using CDataASDU::decodeC_IC_NA_1;
    using CDataASDU::decodeC_RD_NA_1;
    using CDataASDU::decodeC_RP_NA_1;
    using CDataASDU::decodeC_TS_NA_1;
    using CDataASDU::clock_offset_ms;
    using CDataASDU::DelayRecvCP16;
    using CDataASDU::halted;
    using CDataASDU::set_calendar_conversion;
    using CDataASDU::set_wall_clock;
    using CDataASDU::TransDelay;
    using CDataASDU::WallTime;
    using CDataASDU::DP_NA_;
    using CDataASDU::encodeC_IC_NA_1;
    using CDataASDU::encodeC_ICterm_NA_1;
    using CDataASDU::ME_NA_;
    using CDataASDU::ME_NB_;
    using CDataASDU::ME_NC_;
    using CDataASDU::ME_ND_;
    using CDataASDU::P_ME_NA_;
    using CDataASDU::P_ME_NB_;
    using CDataASDU::P_ME_NC_;
    using CDataASDU::PS_NA_;
    using CDataASDU::ReqcallGroup;
    using CDataASDU::serv_copy_;
    using CDataASDU::serv_slot_;
    using CDataASDU::SP_NA_;
    using CDataASDU::ST_NA_;
    using CDataASDU::SyncRecvTime;

    // Answer slot of each request type.
    static unsigned char slot_of(unsigned char type) {
        // Types not listed, including the 0 that stands for an empty request, share slot 13:
        // receive stores them there but runs no decoder.
        switch (type) {
            case 100:
                return 11;
            case 102:
                return 7;
            case 103:
                return 5;
            case 104:
                return 8;
            case 105:
                return 9;
            case 106:
                return 6;
            default:
                return 13;
        }
    }

    void receive(Bytes request) {
        const unsigned char type = request.empty() ? 0 : request[0];
        unsigned char* p = request.data();
        const int n = static_cast<int>(request.size());
        // Has to precede the decoder, because confirm builds its answer from this copy and the
        // local request is gone by then.
        serv_BackupData(slot_of(type), p, n);
        switch (type) {
            case 100:
                decodeC_IC_NA_1(6, p, n);
                break;
            case 102:
                // A read carries cause 5 (request) in IEC 60870-5, not the 6 (activation) of its
                // neighbours.
                decodeC_RD_NA_1(5, p, n);
                break;
            case 103:
                decodeC_CS_NA_1(6, p, n);
                break;
            case 104:
                decodeC_TS_NA_1(6, p, n);
                break;
            case 105:
                decodeC_RP_NA_1(6, p, n);
                break;
            // The mask keeps the six cause bits and drops the two flag bits: 0x43 gives 3 and
            // takes that path, 0x46 gives 6. A request shorter than three octets has no cause
            // octet to read and goes as 6.
            case 106:
                // The cause decides the path, as the receive path sorts it.
                decodeC_CD_NA_1(n > 2 && (p[2] & 0x3F) == 3 ? 3 : 6, p, n);
                break;
            default:
                break;
        }
    }

    // The answer of a confirmation slot; empty when the slot is idle.
    Bytes confirm(unsigned char slot) {
        if (!pending(slot))
            return {};
        // The encoder is chosen by the type posted in the slot, not by the stored request; it has
        // to be read before it is zeroed below.
        const unsigned char type = serv_GetNextTypeTag(slot);
        const unsigned char cause = serv_GetNextCOT(slot);
        // Released before encoding, so a post made by the encoder survives.
        serv_ResetPriorityBit(slot);
        serv_SetNextTypeTag(slot, 0);
        serv_SetNextCOT(slot, 0);
        int length = 0;
        unsigned char* request = serv_RestoreData(slot, &length);
        unsigned char out[kAsduBufSize];
        int n = 0;
        switch (type) {
            case 100:
                n = encodeC_IC_NA_1(cause, request, length, out);
                break;
            case 102:
                n = encodeC_RD_NA_1(cause, request, length, out);
                break;
            case 103:
                n = encodeC_CS_NA_1(cause, request, length, out);
                break;
            case 104:
                n = encodeC_TS_NA_1(cause, request, length, out);
                break;
            case 105:
                n = encodeC_RP_NA_1(cause, request, length, out);
                break;
            case 106:
                n = encodeC_CD_NA_1(cause, request, length, out);
                break;
            default:
                break;
        }
        return Bytes(out, out + n);
    }

    // Slot 17 answered as the interrogation transmission answers it: the
    // served types walked in order with their interrogation builders, one
    // frame per call, then the termination.
    Bytes interrogation_poll() {
        if (!pending(17))
            return {};
        // Released up front and raised again only at the end, so the termination branch leaves the
        // slot idle.
        serv_ResetPriorityBit(17);
        unsigned char out[kAsduBufSize];
        // Cause 10 was posted by an earlier step that found nothing more to send.
        if (serv_GetNextCOT(17) == 10)
            return Bytes(out, out + encodeC_ICterm_NA_1(out));
        const unsigned char group = ReqcallGroup;
        // A reference into the station, so the next call resumes at the same type.
        int& pos = walk_pos_[kWalkReqcall];
        int n = 0;
        // Ends with the first frame built, or empty-handed when the position wraps to 0.
        do {
            const Family* f = family(TagList[pos]);
            if (f)
                n = f->frame(*this, out, group);
            // A non-zero cursor means the family still has points to send, so the position stays.
            // Types without a family are stepped over.
            if (!f || f->cursor(*this) == 0)
                pos = (pos + 1) % kTagListSize;
        } while (n == 0 && pos != 0);
        bool more = false;
        // Looks from the current position to the end, or over the whole list after a wrap. Calling
        // scan before testing more makes it run for every family left, where the reverse order
        // would stop at the first hit.
        for (int k = pos; k < kTagListSize; ++k)
            if (const Family* f = family(TagList[k]))
                more = f->scan(*this, group) || more;
        serv_SetNextTypeTag(17, 100);
        // The next cause is 20 plus the group while data remains, so 20 for group 0 and 23 for
        // group 3; otherwise it is 10. Type and cause are set before the slot is raised.
        serv_SetNextCOT(17, more ? static_cast<unsigned char>(20 + group) : 10);
        serv_SetPriorityBit(17);
        // Can be empty with the slot still pending, when the walk found no data and the
        // termination is due next; loop on pending(17), not on the frame.
        return Bytes(out, out + n);
    }

    bool pending(int slot) const { return serv_slot_[slot - 1].pending != 0; }
    unsigned char next_cause(int slot) const { return serv_slot_[slot - 1].next_cause; }
    std::string down_remark() const { return AsduDnRemark; }

    // The interrogation start flags and cursors of the digital families.
    struct Family {
        unsigned char type;
        std::function<int(StationProbe&, unsigned char*, unsigned char)> frame;
        // Zero means no frame sequence is part-way through; the walk relies on this to move on.
        std::function<int(StationProbe&)> cursor;
        std::function<bool(StationProbe&, unsigned char)> scan;
        std::function<int(StationProbe&)> flag;
    };
    static const Family* family(unsigned char type) {
        // Built once and shared: the functions take the station as an argument, and the returned
        // pointers stay valid. The macro pastes the prefix, so SP_NA yields SP_NA_GetReqcallFrame.
        static const Family kFamilies[] = {
#define IEC_PROBE_FAMILY(T, P)                                                                             \
    Family {                                                                                               \
        T, [](StationProbe& s, unsigned char* b, unsigned char g) { return s.P##_GetReqcallFrame(b, g); }, \
            [](StationProbe& s) { return static_cast<int>(s.P##_ReqcallPtr); },                            \
            [](StationProbe& s, unsigned char g) { return s.P##_ScanReqcallFlag(g); },                     \
            [](StationProbe& s) { return static_cast<int>(s.P##_ReqcallFlag.load()); }                     \
    }
            IEC_PROBE_FAMILY(1, SP_NA), IEC_PROBE_FAMILY(3, DP_NA),  IEC_PROBE_FAMILY(5, ST_NA),
            IEC_PROBE_FAMILY(7, BO_NA), IEC_PROBE_FAMILY(20, PS_NA),
#undef IEC_PROBE_FAMILY
        };
        // The test against 0 keeps an empty list entry from matching.
        for (const Family& f : kFamilies)
            if (f.type == type && type != 0)
                return &f;
        // Null tells the walk to skip the type.
        return nullptr;
    }
};
