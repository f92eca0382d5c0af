// Protection event queues: records that carry their object address, the
// payload of each kind, and the CP24 or CP56 frame by the type's flag.

#include <gtest/gtest.h>

#include <vector>

#include "EventProbe.h"

namespace {

using Bytes = std::vector<unsigned char>;
using eventtest::EventTest;

// The fixed station clock in both time tags: 0xEA5F is 59999 ms within minute 7, sent low octet
// first. The seven-octet form starts with the same three octets and adds hour 14, day 5, month 3
// and year 26.
const Bytes kCp24 = {0x5F, 0xEA, 0x07};
const Bytes kCp56 = {0x5F, 0xEA, 0x07, 0x0E, 0x05, 0x03, 0x1A};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Flags {
    unsigned char iv = 0, nt = 0, sb = 0, bl = 0, ov = 0;
};

// The host side of a protection event: one hold of the queue's mutex, the
// type's start address plus the index as object address, cause 3, the
// station clock, the five flags as given.
class ProtectionEvents : public EventTest {
protected:
    void event_ta(int index, unsigned char state, unsigned short ms, Flags f = {}) {
        EventProbe& s = station();
        // Held until the record is added, so a thread that takes the same mutex cannot mix its
        // fields into this one.
        std::lock_guard<std::recursive_mutex> hold(s.data_mutex(CDataASDU::kMutexEP_TA));
        EPTAdataStru payload{state, ms};
        s.EP_TA_SetData(&payload);
        // Index 5 becomes 0x1001 + 5 = 0x1006 and leaves as 06 10. The sum is an int, hence the
        // cast, and the index is not compared with the end of the range.
        s.EP_TA_SetDataIndex(
            static_cast<unsigned short>(s.addr_range_[CDataASDU::kRangeEP_TA].first + index));
        s.EP_TA_SetCOT(3);
        Timestru t{};
        s.GetLocalDataTime(&t);
        s.EP_TA_SetTimeTag(&t);
        s.EP_TA_SetQuality(f.iv, f.nt, f.sb, f.bl, f.ov);
        s.EP_TA_AddOneRecorder();
    }
    void event_tb(int index, unsigned char start, unsigned short ms, Flags f = {}) {
        EventProbe& s = station();
        std::lock_guard<std::recursive_mutex> hold(s.data_mutex(CDataASDU::kMutexEP_TB));
        EPTBdataStru payload{start, ms};
        s.EP_TB_SetData(&payload);
        s.EP_TB_SetDataIndex(
            static_cast<unsigned short>(s.addr_range_[CDataASDU::kRangeEP_TB].first + index));
        s.EP_TB_SetCOT(3);
        Timestru t{};
        s.GetLocalDataTime(&t);
        s.EP_TB_SetTimeTag(&t);
        s.EP_TB_SetQuality(f.iv, f.nt, f.sb, f.bl, f.ov);
        s.EP_TB_AddOneRecorder();
    }
    void event_tc(int index, unsigned char circuit, unsigned short ms, Flags f = {}) {
        EventProbe& s = station();
        std::lock_guard<std::recursive_mutex> hold(s.data_mutex(CDataASDU::kMutexEP_TC));
        EPTCdataStru payload{circuit, ms};
        s.EP_TC_SetData(&payload);
        s.EP_TC_SetDataIndex(
            static_cast<unsigned short>(s.addr_range_[CDataASDU::kRangeEP_TC].first + index));
        s.EP_TC_SetCOT(3);
        Timestru t{};
        s.GetLocalDataTime(&t);
        s.EP_TC_SetTimeTag(&t);
        s.EP_TC_SetQuality(f.iv, f.nt, f.sb, f.bl, f.ov);
        s.EP_TC_AddOneRecorder();
    }
    // Returns the next frame, which also takes its records off the queue; a result of zero or less
    // gives an empty vector instead of a reversed range.
    Bytes build(unsigned char type) {
        unsigned char buf[256];
        const int n = station().time_tagged_frame(type, buf);
        return Bytes(buf, buf + (n > 0 ? n : 0));
    }
};

TEST_F(ProtectionEvents, EventOfProtectionEquipment) {
    event_ta(5, 0x02, 300);
    Flags iv;
    // Type 17 has no separate quality octet: the flag joins the state, 0x02 | 0x80 = 0x82. The
    // repeated address does not merge the two events, so one frame carries both.
    iv.iv = 1;
    event_ta(5, 0x02, 300, iv);
    const Bytes header = {17, 0x02, 0x03, 0x01};
    const Bytes expected =
        header + Bytes{0x06, 0x10, 0x02, 0x2C, 0x01} + kCp24 + Bytes{0x06, 0x10, 0x82, 0x2C, 0x01} + kCp24;
    EXPECT_EQ(build(17), expected);
    // The elapsed-time-invalid bit reaches the line only from the host's octet.
    event_ta(0, 0x0A, 0xFFFF);
    // Set after the event was queued, so the time tag is chosen when the frame is built; type 17
    // then leaves as 17 + 21 = 38.
    station().CP56flag[17] = 1;
    EXPECT_EQ(build(17), Bytes({38, 0x01, 0x03, 0x01, 0x01, 0x10, 0x0A, 0xFF, 0xFF}) + kCp56);
}

TEST_F(ProtectionEvents, PackedStartEvents) {
    Flags bl;
    bl.bl = 1;
    // Here the quality is an octet of its own after the start events: 03, then 10 for bl, then the
    // elapsed time 0x0102 as 02 01.
    event_tb(2, 0x03, 0x0102, bl);
    EXPECT_EQ(build(18), Bytes({18, 0x01, 0x03, 0x01, 0x03, 0x12, 0x03, 0x10, 0x02, 0x01}) + kCp24);
    event_tb(2, 0x03, 0x0102, bl);
    station().CP56flag[18] = 1;
    EXPECT_EQ(build(18), Bytes({39, 0x01, 0x03, 0x01, 0x03, 0x12, 0x03, 0x10, 0x02, 0x01}) + kCp56);
}

TEST_F(ProtectionEvents, PackedOutputCircuitInformationInTheWidestHeader) {
    // Cause and common address now take two octets and the object address three, so 0x1301 leaves
    // as 01 13 00. The five flags together make the quality octet 0xF1.
    station().widths(2, 3, 2, 0x1234);
    Flags all;
    all.iv = all.nt = all.sb = all.bl = all.ov = 1;
    event_tc(0, 0x0F, 0x1234, all);
    EXPECT_EQ(build(19),
              Bytes({19, 0x01, 0x03, 0x00, 0x34, 0x12, 0x01, 0x13, 0x00, 0x0F, 0xF1, 0x34, 0x12}) + kCp24);
    station().CP56flag[19] = 1;
    event_tc(1, 0x01, 0, all);
    EXPECT_EQ(build(19),
              Bytes({40, 0x01, 0x03, 0x00, 0x34, 0x12, 0x02, 0x13, 0x00, 0x01, 0xF1, 0x00, 0x00}) + kCp56);
}

TEST_F(ProtectionEvents, AddressIsNotAPointIndexSoNoRecordIsDroppedForIt) {
    // Every point family empty: the protection records still leave.
    for (int f = 0; f < CDataASDU::kFamilyCount; ++f)
        ASSERT_TRUE(station().set_point_count(static_cast<CDataASDU::PointFamily>(f), 0));
    event_ta(1000, 0x01, 1);
    event_tb(0, 0x01, 1);
    event_tc(0, 0x01, 1);
    for (unsigned char type : {17, 18, 19}) {
        // Header, object address, payload and CP24: 12 octets for type 17, whose state and quality
        // share an octet, and 13 for the other two.
        EXPECT_EQ(build(type).size(), 4u + 2u + (type == 17 ? 3u : 4u) + 3u) << int(type);
        EXPECT_FALSE(station().time_tagged_pending(type));
    }
}

TEST_F(ProtectionEvents, HundredRecordsPerQueueAndFrameLimits) {
    struct Case {
        unsigned char type;  // CP24 type
        bool cp56;
        int objects;
    };
    // The counts follow from 246 octets less a header of 4: type 17 needs 2 + 3 + 3 = 8 per
    // object, and 242 / 8 gives 30; type 18 needs 9, giving 26; with CP56 an object takes 13,
    // giving 18.
    for (const Case& c : {Case{17, false, 30}, Case{18, false, 26}, Case{18, true, 18}, Case{19, true, 18}}) {
        SCOPED_TRACE(int(c.type) + (c.cp56 ? 21 : 0));
        EventProbe& s = station();
        s.CP56flag[c.type] = c.cp56;
        for (int i = 0; i < 101; ++i) {
            if (c.type == 17)
                event_ta(i, 1, static_cast<unsigned short>(i));
            else if (c.type == 18)
                event_tb(i, 1, static_cast<unsigned short>(i));
            else
                event_tc(i, 1, static_cast<unsigned short>(i));
        }
        int total = 0;
        int first_frame = 0;
        unsigned char buf[256];
        while (int n = s.time_tagged_frame(c.type, buf)) {
            ASSERT_LE(n, 246);
            if (first_frame == 0)
                first_frame = buf[1];
            total += buf[1];
        }
        EXPECT_EQ(first_frame, c.objects);
        EXPECT_EQ(total, 100) << "the 101st record is dropped";
        // The station outlives the case and type 18 runs twice, so the next case must start from
        // reset queues.
        s.reset_event_queues();
    }
    EXPECT_EQ(station().EP_TA_GetdispPtr(), 50);
}

}  // namespace
