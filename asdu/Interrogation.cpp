// Station and group interrogation (C_IC_NA_1): the request decoder, the
// confirmation that starts or ends the families' interrogation passes, and
// the activation termination; and the validation every request decoder of
// the station shares.

#include <cstdio>

#include "AsduCodec.h"
#include "CDataASDU.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {

using asdu_codec::AsduReader;
using asdu_codec::AsduWriter;
using asdu_codec::HeaderSizes;

constexpr unsigned char kType = 100;
constexpr unsigned char kSlotConfirm = 11;
constexpr unsigned char kSlotData = 17;
constexpr unsigned char kCauseActivation = 6;
constexpr unsigned char kCauseDeactivation = 8;
constexpr unsigned char kCauseActCon = 7;
constexpr unsigned char kCauseDeactCon = 9;
constexpr unsigned char kCauseActTerm = 10;
constexpr unsigned char kCauseInterrogated = 20;
constexpr unsigned char kNegative = 0x40;

constexpr unsigned char kUnknownType = 44;
constexpr unsigned char kUnknownCause = 45;
constexpr unsigned char kUnknownCommon = 46;
constexpr unsigned char kUnknownObject = 47;
// Kinds of the refusal remark.
constexpr unsigned char kRemarkType = 0;
constexpr unsigned char kRemarkCause = 1;
constexpr unsigned char kRemarkCommon = 2;
constexpr unsigned char kRemarkObject = 4;

// QOI 20 is the station interrogation, 21-36 the groups. From 64 on, QOI - 20
// would put the P/N or test bit into the cause of every interrogated frame.
constexpr unsigned char kQoiStation = 20;
constexpr unsigned char kQoiLimit = 64;

}  // namespace

// --- validation shared by the request decoders ---------------------------------

void CDataASDU::arm_answer(unsigned char slot, unsigned char type, unsigned char cause, unsigned char* asdu,
                           int length) {
    if (slot == 0)
        return;
    // A command keeps its own copy, and only when it arms its slot; the
    // others were kept by the receive path before the decoder ran. A
    // refusal there confirms no command: whatever the slot confirmed before
    // has gone to the link, and an end of the connection must not withdraw it.
    if (slot == 2) {
        awaiting_confirmation_ = {};
        serv_BackupData(slot, asdu, length);
    }
    serv_SetNextTypeTag(slot, type);
    serv_SetNextCOT(slot, cause);
    serv_SetPriorityBit(slot);
}

bool CDataASDU::request_refused(const RequestRule& rule, unsigned char type, unsigned char cause_octet,
                                std::uint16_t common, bool object_known, std::uint32_t ioa,
                                unsigned char* asdu, int length) {
    // The first failure decides, answered without P/N.
    const unsigned char cause = cause_octet & 0x3F;
    const bool cause_known = cause == rule.cause || (rule.other_cause != 0 && cause == rule.other_cause);
    if (rule.listed_type && !IsTaginlist(type)) {
        arm_answer(rule.slot, type, kUnknownType, asdu, length);
        printErrAsduDnRemark(type, kRemarkType, 0, 0, 0);
    } else if (!cause_known) {
        arm_answer(rule.slot, type, kUnknownCause, asdu, length);
        printErrAsduDnRemark(type, kRemarkCause, cause, 0, 0);
    } else if (!own_common_address(common)) {
        arm_answer(rule.slot, type, kUnknownCommon, asdu, length);
        printErrAsduDnRemark(type, kRemarkCommon, 0, common, 0);
    } else if (!object_known) {
        arm_answer(rule.slot, type, kUnknownObject, asdu, length);
        printErrAsduDnRemark(type, kRemarkObject, 0, 0, ioa);
    } else {
        return false;
    }
    return true;
}

// --- interrogation ---------------------------------------------------------------

void CDataASDU::mark_interrogation(bool on) {
    // Every family with an interrogation pass takes part, whenever it joins
    // the list; the integrated totals answer the counter interrogation only.
    for_each_family([&](auto traits) {
        using T = decltype(traits);
        if constexpr (T::kFamily != kFamilyIT) {
            auto& table = T::table(*this);
            if constexpr (requires {
                              table.ReqcallFlag;
                              table.ReqcallPtr;
                          }) {
                table.ReqcallFlag = on ? 1 : 0;
                table.ReqcallPtr = 0;
            }
        }
    });
    walk_pos_[kWalkReqcall] = 0;
}

void CDataASDU::decodeC_IC_NA_1(unsigned char, unsigned char* asdu, int len) {
    AsduReader in(asdu, len, HeaderSizes{cause_size_, addr_size_, common_addr_size_});
    const asdu_codec::AsduHeader h = in.header();
    const std::uint32_t ioa = in.address();
    const unsigned char qoi = in.u8();
    if (!in.ok())
        return;

    const RequestRule rule{kSlotConfirm, false, kCauseActivation, kCauseDeactivation};
    if (request_refused(rule, h.type, h.cause, h.common, ioa == 0, ioa, asdu, len))
        return;

    const bool activation = (h.cause & 0x3F) == kCauseActivation;
    // A QOI below 20 leaves the group of the previous interrogation; one of
    // 64 or more is refused and leaves it too (a deactivation still ends what
    // runs).
    const bool usable = qoi < kQoiLimit;
    if (qoi >= kQoiStation && usable)
        ReqcallGroup = static_cast<std::uint8_t>(qoi - kQoiStation);
    const int group = usable ? ReqcallGroup : qoi - kQoiStation;
    const char* prefix = activation ? "" : "撤销  ";
    char text[64];
    if (group != 0)
        std::snprintf(text, sizeof text, "%s组号:%d", prefix, group);
    else
        std::snprintf(text, sizeof text, "%s总召", prefix);
    unsigned char answer = kCauseDeactCon;
    if (activation)
        answer = usable ? kCauseActCon : static_cast<unsigned char>(kCauseActCon | kNegative);
    serv_SetNextTypeTag(kSlotConfirm, h.type);
    serv_SetNextCOT(kSlotConfirm, answer);
    serv_SetPriorityBit(kSlotConfirm);
    printAsduDnRemark(h.type, text, 0, 0, 0);
}

void CDataASDU::end_interrogation_pass() {
    serv_ResetPriorityBit(kSlotData);
    mark_interrogation(false);
}

int CDataASDU::encodeC_IC_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out) {
    const HeaderSizes sizes{cause_size_, addr_size_, common_addr_size_};
    AsduReader in(request, len, sizes);
    in.header();
    in.address();
    const unsigned char qoi = in.u8();
    if (!in.ok())
        return 0;

    if (cot == kCauseDeactCon) {
        // Ends without termination.
        ReqcallGroup = 0;
        end_interrogation_pass();
    } else if (cot == kCauseActCon && qoi >= kQoiStation && qoi < kQoiLimit) {
        // A running interrogation starts again from the beginning.
        mark_interrogation(true);
        serv_BackupData(kSlotData, request, len);
        serv_SetNextTypeTag(kSlotData, kType);
        serv_SetNextCOT(kSlotData, static_cast<unsigned char>(kCauseInterrogated + ReqcallGroup));
        serv_SetPriorityBit(kSlotData);
    }

    AsduWriter w(out, kAsduBufSize, sizes);
    w.header(kType, cot, common_addr_);
    w.set_vsq(0x01);
    w.address(0);
    w.u8(qoi);
    return w.ok() ? w.size() : 0;
}

int CDataASDU::encodeC_ICterm_NA_1(unsigned char* out) {
    // The QOI of the request that started the pass, whatever came since.
    int length = 0;
    unsigned char* request = serv_RestoreData(kSlotData, &length);
    const HeaderSizes sizes{cause_size_, addr_size_, common_addr_size_};
    AsduReader in(request, length, sizes);
    in.header();
    in.address();
    const unsigned char qoi = in.u8();
    if (!in.ok())
        return 0;
    AsduWriter w(out, kAsduBufSize, sizes);
    w.header(kType, kCauseActTerm, common_addr_);
    w.set_vsq(0x01);
    w.address(0);
    w.u8(qoi);
    return w.ok() ? w.size() : 0;
}

}  // namespace IEC_ASDU_NAMESPACE
