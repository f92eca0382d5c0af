// The station commands besides interrogation: read, clock synchronisation,
// test, reset process and delay acquisition, each a request decoder and the
// encoder of its confirmation.

#include <cstdio>

#include "AsduCodec.h"
#include "CDataASDU.h"
#include "TimeTag.h"
#include "platform/Sys.h"

// Handles five station commands in two steps. A decoder parses the request, drops it if it is too
// short, lets request_refused judge it, acts on it, and then stores the answer's type and cause in
// the command's service slot and marks the slot pending. The matching encoder later builds the
// answer from the cause and request passed to it. Clock synchronisation and delay acquisition also
// hand over state through members: SyncRecvTime for the old clock, DelayRecvCP16 and DelayRecvTime
// for the delay answer, and TransDelay, which a delay report sets and the next clock
// synchronisation uses.
inline namespace IEC_ASDU_NAMESPACE {

namespace {

using asdu_codec::AsduReader;
using asdu_codec::AsduWriter;
using asdu_codec::HeaderSizes;

constexpr unsigned char kTypeRead = 102;
constexpr unsigned char kTypeClock = 103;
// The test command of this library: C_TS_NA_1 (104) with a test pattern on
// the serial path, C_TS_TA_1 (107) with a test sequence counter and a
// CP56Time2a time tag on the network path.
constexpr unsigned char kTypeTest = CDataASDUVariant::kTestCommandType;
constexpr unsigned char kTypeReset = 105;
constexpr unsigned char kTypeDelay = 106;

// Slot numbers double as priorities: serv_GetTopPriority returns the lowest pending one, so a
// waiting clock confirmation comes before those of delay, read, test and reset.
constexpr unsigned char kSlotClock = 5;
constexpr unsigned char kSlotDelay = 6;
constexpr unsigned char kSlotRead = 7;
constexpr unsigned char kSlotTest = 8;
constexpr unsigned char kSlotReset = 9;

constexpr unsigned char kCauseSpont = 3;
constexpr unsigned char kCauseRequest = 5;
constexpr unsigned char kCauseActivation = 6;
constexpr unsigned char kCauseActCon = 7;
// Combined with the cause by OR: a negative activation confirmation is 7 | 0x40 = 0x47.
constexpr unsigned char kNegative = 0x40;
constexpr unsigned char kTestBit = 0x80;

constexpr int kTestPatternSize = 2;
constexpr int kTestCounterSize = 2;
constexpr int kCp56Size = 7;
// Fields a test request must carry after its object address.
constexpr int kTestFieldsSize = CDataASDUVariant::kNetworkPath ? kTestCounterSize + kCp56Size : kTestPatternSize;
constexpr unsigned char kQrpGeneral = 1;
constexpr unsigned char kQrpEvents = 2;

// Families a read answers, in the order their ranges are searched.
constexpr CDataASDU::PointFamily kReadOrder[] = {
    CDataASDU::kFamilySP,    CDataASDU::kFamilyST,    CDataASDU::kFamilyDP,
    CDataASDU::kFamilyBO,    CDataASDU::kFamilyPS,    CDataASDU::kFamilyME_NB,
    CDataASDU::kFamilyME_NC, CDataASDU::kFamilyME_ND, CDataASDU::kFamilyME_NA,
};

// Evaluated at compile time, so visit_read_point never instantiates its visitor for a family
// outside kReadOrder. Such a family's table therefore needs no ReadElement that fits the visitor.
constexpr bool readable(CDataASDU::PointFamily f) {
    for (CDataASDU::PointFamily r : kReadOrder)
        if (r == f)
            return true;
    return false;
}

}  // namespace

// Finds the point at an object address and calls visit with its family's traits and its index in
// the table; returns whether it did. The outer loop fixes the search order, and the inner
// for_each_family only turns the wanted family into its traits. A family whose range does not hold
// the address, or whose type is not listed, is passed over and the next one is tried.
template <class Visit>
bool CDataASDU::visit_read_point(std::uint32_t ioa, Visit&& visit) {
    for (PointFamily wanted : kReadOrder) {
        int found = -1;  // -1 not this family, 0 refused, 1 visited
        for_each_family([&](auto traits) {
            using T = decltype(traits);
            if constexpr (readable(T::kFamily)) {
                if (T::kFamily != wanted || found >= 0)
                    return;
                const AddrRange range = addr_range_[T::kRange];
                if (ioa < range.first || ioa > range.last || !IsTaginlist(T::kType))
                    return;
                // A point beyond the family's count has no table entry to read.
                const std::uint32_t i = ioa - range.first;
                // With a range starting at 100 and a count of 3, address 102 is index 2 and is
                // visited, while 103 is index 3 and is refused.
                if (i >= point_count_[T::kFamily]) {
                    found = 0;
                    return;
                }
                visit(traits, static_cast<int>(i));
                found = 1;
            }
        });
        // A refusal ends the search as well: a later family whose range also holds the address is
        // not tried.
        if (found >= 0)
            return found == 1;
    }
    return false;
}

// --- read ----------------------------------------------------------------------

void CDataASDU::decodeC_RD_NA_1(unsigned char, unsigned char* asdu, int len) {
    AsduReader in(asdu, len, HeaderSizes{cause_size_, addr_size_, common_addr_size_});
    const asdu_codec::AsduHeader h = in.header();
    const std::uint32_t ioa = in.address();
    // One check after all the reads covers them together. A request too short for its fields is
    // dropped here without touching a slot.
    if (!in.ok())
        return;
    // The empty visitor makes this a pure existence test; the value itself is read only when the
    // answer is built.
    const bool known = visit_read_point(ioa, [](auto, int) {});
    const RequestRule rule{kSlotRead, false, kCauseRequest, 0};
    // The other commands pass ioa == 0 in place of known, because they address the station and not
    // a point.
    if (request_refused(rule, h.type, h.cause, h.common, known, ioa, asdu, len))
        return;
    // Type and cause go in before the pending bit, so a slot seen pending already carries both.
    // The other decoders keep the same order.
    serv_SetNextTypeTag(kSlotRead, h.type);
    serv_SetNextCOT(kSlotRead, kCauseRequest);
    serv_SetPriorityBit(kSlotRead);
    printAsduDnRemark(kTypeRead, nullptr, 0, 0, 0);
}

// Cause 5 answers with the point's own type and its value at this moment, not at reception. Any
// other cause sends the read command back with the address it asked for. Returns the length of the
// answer, or 0 when none could be built.
int CDataASDU::encodeC_RD_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out) {
    const HeaderSizes sizes{cause_size_, addr_size_, common_addr_size_};
    AsduReader in(request, len, sizes);
    in.header();
    const std::uint32_t ioa = in.address();
    if (!in.ok())
        return 0;
    AsduWriter w(out, kAsduBufSize, sizes);
    if (cot == kCauseRequest) {
        unsigned char type = 0;
        // The point is looked up again because only its address was kept. If the lookup no longer
        // finds it, nothing is sent.
        const bool read = visit_read_point(ioa, [&](auto traits, int i) {
            using T = decltype(traits);
            type = T::kType;
            w.header(T::kType, kCauseRequest, common_addr_);
            // One information object, with its own address. The other answers here use the same
            // value.
            w.set_vsq(0x01);
            w.address(ioa);
            unsigned char element[16];
            const int n = T::table(*this).ReadElement(*this, i, element);
            w.bytes(element, n);
        });
        if (!read || !w.ok())
            return 0;
        printAsduUpRemark(type, nullptr, kCauseRequest, common_addr_, 0, 0);
        return w.size();
    }
    w.header(kTypeRead, cot, common_addr_);
    w.set_vsq(0x01);
    w.address(ioa);
    return w.ok() ? w.size() : 0;
}

// --- clock synchronisation -------------------------------------------------------

void CDataASDU::decodeC_CS_NA_1(unsigned char, unsigned char* asdu, int len) {
    AsduReader in(asdu, len, HeaderSizes{cause_size_, addr_size_, common_addr_size_});
    const asdu_codec::AsduHeader h = in.header();
    const std::uint32_t ioa = in.address();
    unsigned char cp56[time_tag::kCp56Size];
    in.bytes(cp56, time_tag::kCp56Size);
    if (!in.ok())
        return;
    const RequestRule rule{kSlotClock, false, kCauseActivation, 0};
    // Must come before the clock is touched: a request refused here changes neither the offset nor
    // SyncRecvTime.
    if (request_refused(rule, h.type, h.cause, h.common, ioa == 0, ioa, asdu, len))
        return;

    auto remark_clock_command = [this](const iecplat::CalendarTime& time, int millisecond) {
        char text[96];
        std::snprintf(text, sizeof text, "对时命令,%d-%02d-%02d %02d:%02d:%02d.%03d", time.year, time.month,
                      time.day, time.hour, time.minute, time.second, millisecond);
        printAsduDnRemark(kTypeClock, text, 0, 0, 0);
    };
    // Read once and used for both the old station time and the new offset, so the two refer to the
    // same instant and the conversions in between add no error.
    const WallTime now = computer_clock();
    const Timestru r = time_tag::read_cp56(cp56);
    const iecplat::CalendarTime received{r.year, r.month, r.day, r.hour, r.minute, r.second};
    std::int64_t t = 0;
    // A time the computer cannot convert sets no clock: refused, its answer
    // echoing the request's time, the clock and the last synchronisation kept.
    const bool converted = calendar_seconds(r, &t);
    // The slot is armed in both cases. With 0x47 as its cause, encodeC_CS_NA_1 takes the branch
    // that echoes the request; only a plain 7 sends SyncRecvTime.
    serv_SetNextTypeTag(kSlotClock, h.type);
    serv_SetNextCOT(kSlotClock,
                    converted ? kCauseActCon : static_cast<unsigned char>(kCauseActCon | kNegative));
    serv_SetPriorityBit(kSlotClock);
    if (!converted) {
        remark_clock_command(received, r.millisecond);
        return;
    }

    // The old station clock at reception, less the delay, for the confirmation.
    const time_tag::ClockReading before =
        time_tag::add_offset(now.seconds, now.milliseconds, clock_offset_ms() - TransDelay);
    iecplat::CalendarTime c{};
    // Cleared first, so a time without a local calendar form is confirmed as zeros and not as the
    // time of an earlier synchronisation.
    SyncRecvTime = Timestru{};
    if (iecplat::local_calendar(before.seconds, &c)) {
        SyncRecvTime.year = static_cast<std::uint16_t>(c.year);
        SyncRecvTime.month = static_cast<std::uint16_t>(c.month);
        SyncRecvTime.day = static_cast<std::uint16_t>(c.day);
        SyncRecvTime.hour = static_cast<std::uint16_t>(c.hour);
        SyncRecvTime.minute = static_cast<std::uint16_t>(c.minute);
        SyncRecvTime.second = static_cast<std::uint16_t>(c.second);
        SyncRecvTime.millisecond = static_cast<std::uint16_t>(before.milliseconds);
    }

    // The offset is kept in 64 bits, so a year far from the computer's cannot
    // wrap it.
    const std::int64_t d = static_cast<std::int64_t>(r.millisecond) - now.milliseconds + TransDelay;
    // Must follow the computation of before, which still needs the old offset. Example:
    // 12:00:00.100 received at computer time 11:59:58.900 with a delay of 50 ms gives d = 100 -
    // 900 + 50 = -750 and 2 s, an offset of 1250 ms. The station clock then stands at
    // 12:00:00.150, the received time plus the delay.
    set_clock_offset((t - now.seconds) + d / 1000, static_cast<std::int32_t>(d % 1000));

    iecplat::CalendarTime n{};
    // Converting t back shows the date as the computer understood it, without the delay; the
    // received fields are the fallback.
    if (!iecplat::local_calendar(t, &n))
        n = received;
    remark_clock_command(n, r.millisecond);
}

// A positive confirmation carries the station's time from before the synchronisation, taken from
// SyncRecvTime. The request is then needed only up to its object address, which is why no time
// field is demanded of it.
int CDataASDU::encodeC_CS_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out) {
    const HeaderSizes sizes{cause_size_, addr_size_, common_addr_size_};
    AsduReader in(request, len, sizes);
    in.header();
    in.address();
    if (!in.ok())
        return 0;
    AsduWriter w(out, kAsduBufSize, sizes);
    w.header(kTypeClock, cot, common_addr_);
    w.set_vsq(0x01);
    w.address(0);
    char text[96];
    if (cot == kCauseActCon) {
        unsigned char cp56[time_tag::kCp56Size];
        time_tag::write_cp56(SyncRecvTime, cp56);
        w.bytes(cp56, time_tag::kCp56Size);
        const Timestru& s = SyncRecvTime;
        std::snprintf(text, sizeof text, "对时回答,%d-%02d-%02d %02d:%02d:%02d.%03d", s.year, s.month, s.day,
                      s.hour, s.minute, s.second, s.millisecond);
    } else {
        // A refusal echoes what followed the object address.
        w.bytes(request + in.position(), in.remaining());
        std::snprintf(text, sizeof text, "对时有错误！ ");
    }
    if (!w.ok())
        return 0;
    printAsduUpRemark(kTypeClock, text, kCauseActCon, 0, 0, 0);
    return w.size();
}

// --- test ----------------------------------------------------------------------

void CDataASDU::decodeC_TS_NA_1(unsigned char, unsigned char* asdu, int len) {
    AsduReader in(asdu, len, HeaderSizes{cause_size_, addr_size_, common_addr_size_});
    const asdu_codec::AsduHeader h = in.header();
    const std::uint32_t ioa = in.address();
    // Only the presence of the fields is checked, 9 octets on the network path and 2 on the serial
    // one. Their content is left for the encoder to copy from the request.
    in.skip(kTestFieldsSize);
    if (!in.ok())
        return;
    const RequestRule rule{kSlotTest, false, kCauseActivation, 0};
    if (request_refused(rule, h.type, h.cause, h.common, ioa == 0, ioa, asdu, len))
        return;
    serv_SetNextTypeTag(kSlotTest, h.type);
    // Stored without the test bit; the encoder takes that from the request's own cause.
    serv_SetNextCOT(kSlotTest, kCauseActCon);
    serv_SetPriorityBit(kSlotTest);
    printAsduDnRemark(kTypeTest, nullptr, 0, 0, 0);
}

int CDataASDU::encodeC_TS_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out) {
    const HeaderSizes sizes{cause_size_, addr_size_, common_addr_size_};
    AsduReader in(request, len, sizes);
    const asdu_codec::AsduHeader h = in.header();
    in.address();
    if (!in.ok())
        return 0;
    // The serial form mirrors the two pattern octets; the network form
    // mirrors everything behind the object address (the counter and the time
    // tag of a well-formed request).
    const int fields = CDataASDUVariant::kNetworkPath ? in.remaining() : kTestPatternSize;
    // Large enough for the tail of any request of up to kAsduBufSize octets.
    unsigned char rest[kAsduBufSize];
    if (!in.bytes(rest, fields))
        return 0;
    AsduWriter w(out, kAsduBufSize, sizes);
    // The test bit of the request is carried into the answer: a request cause of 0x86 answered
    // with 7 goes out as 0x87.
    w.header(kTypeTest, static_cast<unsigned char>(cot | (h.cause & kTestBit)), common_addr_);
    w.set_vsq(0x01);
    w.address(0);
    w.bytes(rest, fields);
    return w.ok() ? w.size() : 0;
}

// --- reset process ---------------------------------------------------------------

void CDataASDU::decodeC_RP_NA_1(unsigned char, unsigned char* asdu, int len) {
    AsduReader in(asdu, len, HeaderSizes{cause_size_, addr_size_, common_addr_size_});
    const asdu_codec::AsduHeader h = in.header();
    const std::uint32_t ioa = in.address();
    const unsigned char qrp = in.u8();
    if (!in.ok())
        return;
    const RequestRule rule{kSlotReset, false, kCauseActivation, 0};
    // Must stand before the qualifier is acted on, or a refused request could still halt the
    // station or clear its events.
    if (request_refused(rule, h.type, h.cause, h.common, ioa == 0, ioa, asdu, len))
        return;
    char text[32] = "";
    if (qrp == kQrpGeneral) {
        // Commands stop here and the timer thread ends, so the watchdog
        // restarts the whole station; polls are still answered until then.
        set_halted(true);
        running_flag_.store(0);
        std::snprintf(text, sizeof text, "总复位");
    } else if (qrp == kQrpEvents) {
        // This qualifier leaves the station running: it neither halts commands nor clears
        // running_flag_.
        ResetDataflag();
        reset_event_queues();
        IT_NA_ResetDataflag();
        std::snprintf(text, sizeof text, "时标复位");
    }
    // Armed after the reset calls, so they cannot run after the confirmation has become pending.
    serv_SetNextTypeTag(kSlotReset, h.type);
    serv_SetNextCOT(kSlotReset, kCauseActCon);
    serv_SetPriorityBit(kSlotReset);
    printAsduDnRemark(kTypeReset, text, 0, 0, 0);
}

int CDataASDU::encodeC_RP_NA_1(unsigned char cot, unsigned char* request, int len, unsigned char* out) {
    const HeaderSizes sizes{cause_size_, addr_size_, common_addr_size_};
    AsduReader in(request, len, sizes);
    in.header();
    in.address();
    // The slot keeps only type and cause, so the qualifier to be mirrored has to come from the
    // request.
    const unsigned char qrp = in.u8();
    if (!in.ok())
        return 0;
    AsduWriter w(out, kAsduBufSize, sizes);
    w.header(kTypeReset, cot, common_addr_);
    w.set_vsq(0x01);
    w.address(0);
    w.u8(qrp);
    return w.ok() ? w.size() : 0;
}

// --- delay acquisition -------------------------------------------------------------

void CDataASDU::decodeC_CD_NA_1(unsigned char mode, unsigned char* asdu, int len) {
    AsduReader in(asdu, len, HeaderSizes{cause_size_, addr_size_, common_addr_size_});
    const asdu_codec::AsduHeader h = in.header();
    const std::uint32_t ioa = in.address();
    const std::uint16_t cp16 = in.u16();
    if (!in.ok())
        return;
    // The mode tells an activation, which is answered, from a delay report, which only sets
    // TransDelay. Any other mode is ignored without an answer.
    if (mode == kCauseActivation) {
        const RequestRule rule{kSlotDelay, false, kCauseActivation, 0};
        if (request_refused(rule, h.type, h.cause, h.common, ioa == 0, ioa, asdu, len))
            return;
        DelayRecvCP16 = cp16;
        // The plain computer clock, without the station's offset, here and in the encoder. A clock
        // synchronisation between the two therefore does not distort the time spent.
        const WallTime now = computer_clock();
        DelayRecvTime.seconds = now.seconds;
        DelayRecvTime.milliseconds = static_cast<std::uint16_t>(now.milliseconds);
        serv_SetNextTypeTag(kSlotDelay, h.type);
        serv_SetNextCOT(kSlotDelay, kCauseActCon);
        serv_SetPriorityBit(kSlotDelay);
        printAsduDnRemark(kTypeDelay, nullptr, kCauseActivation, 0, 0);
    } else if (mode == kCauseSpont) {
        // A delay report is never answered, refused or not.
        const RequestRule rule{0, false, kCauseSpont, 0};
        if (request_refused(rule, h.type, h.cause, h.common, ioa == 0, ioa, asdu, len))
            return;
        // Takes effect at the next clock synchronisation; the offset already in use is not
        // changed.
        TransDelay = cp16;
        printAsduDnRemark(kTypeDelay, nullptr, kCauseSpont, 0, 0);
    }
}

// Works only from DelayRecvCP16 and DelayRecvTime, so decodeC_CD_NA_1 must have accepted an
// activation first. The request passed in is not read.
int CDataASDU::encodeC_CD_NA_1(unsigned char cot, unsigned char*, int, unsigned char* out) {
    // The activation's own CP16 plus the time it spent here. A computer's
    // clock set back meanwhile counts as no time spent, so the answer stays
    // a CP16Time2a of 0 to 59 999 ms.
    const WallTime now = computer_clock();
    std::int64_t spent =
        (now.seconds * 1000 + now.milliseconds) - (DelayRecvTime.seconds * 1000 + DelayRecvTime.milliseconds);
    if (spent < 0)
        spent = 0;
    // Wraps at one minute: 59 900 received and 250 ms spent make 60 150, sent as 150.
    const auto cp16 = static_cast<std::uint16_t>((spent + DelayRecvCP16) % 60000);
    AsduWriter w(out, kAsduBufSize, HeaderSizes{cause_size_, addr_size_, common_addr_size_});
    w.header(kTypeDelay, cot, common_addr_);
    w.set_vsq(0x01);
    w.address(0);
    w.u16(cp16);
    return w.ok() ? w.size() : 0;
}

}  // namespace IEC_ASDU_NAMESPACE
