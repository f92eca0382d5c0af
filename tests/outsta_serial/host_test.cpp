// The host members that both outstations share: set-up, values with their
// time-tagged events, quality, deadbands, bounds and the callbacks' defaults.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostProbe.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// 2026-03-05 14:07:59.999 UTC; as CP24Time2a: ms 59999, minute 7.
constexpr std::int64_t kFixedSeconds = 1772719679;
// 59 s and 999 ms make 59 * 1000 + 999 = 59999 = 0xEA5F, sent low octet first as 5F EA; the third
// octet is the minute, 7.
const Bytes kCp24 = {0x5F, 0xEA, 0x07};

// Gives each test its own host object with start-up already run, no station thread and a clock
// that stands still, so time tags can be compared octet by octet.
class HostTest : public testsupport::TempDirTest {
protected:
    // The clock has to be in place before a test sets a value with a time, because the tag comes
    // from the station clock at that moment. The UTC zone keeps the expected hour and minute the
    // same on any computer.
    void SetUp() override {
        TempDirTest::SetUp();
        hosttest::set_time_zone("UTC0");
        // The clock function returns this shared variable, which outlives a test. It is set again
        // here so that no test depends on what an earlier one left in it.
        hosttest::fixed_now = {kFixedSeconds, 999};
        host_ = std::make_unique<HostProbe>();
        host_->set_wall_clock(&hosttest::fixed_clock);
        // The tables as a start leaves them (no files): object addresses given,
        // end of initialisation reported.
        host_->InitRtdb();
    }
    // Valid only once SetUp has created the host; the fixture keeps ownership.
    HostProbe& h() { return *host_; }

    // Runs one frame builder on a zeroed buffer and returns just the octets it reports as written.
    // A result of zero or less becomes an empty vector, which the draining loop further down takes
    // as the end of the queue.
    static Bytes frame(const std::function<int(HostProbe&, unsigned char*)>& build, HostProbe& h) {
        unsigned char buf[256] = {};
        const int n = build(h, buf);
        return Bytes(buf, buf + (n > 0 ? n : 0));
    }

private:
    std::unique_ptr<HostProbe> host_;
};

// Only the pointer's presence matters to the setters: it asks for an event. Minute and
// milliseconds are zero here, so a tag built from this time would read 00 00 00 and not match the
// expected one.
SYSTEMTIME some_time() {
    SYSTEMTIME t{};
    t.wYear = 1999;  // never read: the station clock stamps the event
    return t;
}

// One family with time-tagged events: the host's members, the queue they
// feed and the element a record of point 5 gives once the test value and
// IV are set.
struct TimedCase {
    const char* name;
    // The test value is nonzero for every family, so that storing it can be told from the 0 held
    // since start-up.
    std::function<void(HostProbe&, int index, SYSTEMTIME*)> set_value;   // the test value
    std::function<void(HostProbe&, int index, SYSTEMTIME*)> set_stored;  // the value held already (0)
    std::function<void(HostProbe&, int index)> set_iv;
    std::function<int(HostProbe&)> queued;
    std::function<int(HostProbe&, unsigned char*)> cp24_frame;
    std::function<bool(HostProbe&)> spontaneous;
    // Widened to double so that one comparison with 0 serves the integer families and the float
    // one alike.
    std::function<double(HostProbe&, int index)> value_of;
    unsigned char type;
    std::uint32_t first;  // first object address of the family
    // Value and quality octets only; the object address goes before them and the time tag after
    // them, both added by one_event.
    Bytes element;
};

// Single and double points carry value and quality in one octet: 1 with IV (0x80) gives 0x81, and
// 2 gives 0x82. The other families add a quality octet after the value, which goes low octet
// first: 0x1234 becomes 34 12 80, and 1.5f, 0x3FC00000 as a float, becomes 00 00 C0 3F 80.
const TimedCase kTimedCases[] = {
    {"SP",
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_SP_SetData(i, 1, t); },
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_SP_SetData(i, 0, t); },
     [](HostProbe& h, int i) { h.slave_SP_SetQuality(i, 1, 0, 0, 0); },
     [](HostProbe& h) { return h.SP_TA_GetCounts(); },
     [](HostProbe& h, unsigned char* b) { return h.SP_TA_GetEventFrame(b); },
     [](HostProbe& h) { return h.SP_NA_ScanEventSpontFlag(); },
     [](HostProbe& h, int i) { return double(h.SP_NA_viewdata(i)); },
     2,
     0x0001,
     {0x81}},
    {"DP",
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_DP_SetData(i, 2, t); },
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_DP_SetData(i, 0, t); },
     [](HostProbe& h, int i) { h.slave_DP_SetQuality(i, 1, 0, 0, 0); },
     [](HostProbe& h) { return h.DP_TA_GetCounts(); },
     [](HostProbe& h, unsigned char* b) { return h.DP_TA_GetEventFrame(b); },
     [](HostProbe& h) { return h.DP_NA_ScanEventSpontFlag(); },
     [](HostProbe& h, int i) { return double(h.DP_NA_viewdata(i)); },
     4,
     0x0401,
     {0x82}},
    {"ST",
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_ST_SetData(i, 5, t); },
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_ST_SetData(i, 0, t); },
     [](HostProbe& h, int i) { h.slave_ST_SetQuality(i, 1, 0, 0, 0, 0); },
     [](HostProbe& h) { return h.ST_TA_GetCounts(); },
     [](HostProbe& h, unsigned char* b) { return h.ST_TA_GetEventFrame(b); },
     [](HostProbe& h) { return h.ST_NA_ScanEventSpontFlag(); },
     [](HostProbe& h, int i) { return double(h.ST_NA_viewdata(i)); },
     6,
     0x6601,
     {0x05, 0x80}},
    {"BO",
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_BO_SetData(i, 0x11223344, t); },
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_BO_SetData(i, 0, t); },
     [](HostProbe& h, int i) { h.slave_BO_SetQuality(i, 1, 0, 0, 0, 0); },
     [](HostProbe& h) { return h.BO_TA_GetCounts(); },
     [](HostProbe& h, unsigned char* b) { return h.BO_TA_GetEventFrame(b); },
     [](HostProbe& h) { return h.BO_NA_ScanEventSpontFlag(); },
     [](HostProbe& h, int i) { return double(h.BO_NA_viewdata(i)); },
     8,
     0x0601,
     {0x44, 0x33, 0x22, 0x11, 0x80}},
    {"ME_NA",
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_ME_NA_SetData(i, 0x1234, t); },
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_ME_NA_SetData(i, 0, t); },
     [](HostProbe& h, int i) { h.slave_ME_NA_SetQuality(i, 1, 0, 0, 0, 0); },
     [](HostProbe& h) { return h.ME_TA_GetCounts(); },
     [](HostProbe& h, unsigned char* b) { return h.ME_TA_GetEventFrame(b); },
     [](HostProbe& h) { return h.ME_NA_ScanEventSpontFlag(); },
     [](HostProbe& h, int i) { return double(h.ME_NA_viewdata(i)); },
     10,
     0x4001,
     {0x34, 0x12, 0x80}},
    {"ME_NB",
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_ME_NB_SetData(i, 0x1234, t); },
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_ME_NB_SetData(i, 0, t); },
     [](HostProbe& h, int i) { h.slave_ME_NB_SetQuality(i, 1, 0, 0, 0, 0); },
     [](HostProbe& h) { return h.ME_TB_GetCounts(); },
     [](HostProbe& h, unsigned char* b) { return h.ME_TB_GetEventFrame(b); },
     [](HostProbe& h) { return h.ME_NB_ScanEventSpontFlag(); },
     [](HostProbe& h, int i) { return double(h.ME_NB_viewdata(i)); },
     12,
     0x4401,
     {0x34, 0x12, 0x80}},
    {"ME_NC",
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_ME_NC_SetData(i, 1.5f, t); },
     [](HostProbe& h, int i, SYSTEMTIME* t) { h.slave_ME_NC_SetData(i, 0.0f, t); },
     [](HostProbe& h, int i) { h.slave_ME_NC_SetQuality(i, 1, 0, 0, 0, 0); },
     [](HostProbe& h) { return h.ME_TC_GetCounts(); },
     [](HostProbe& h, unsigned char* b) { return h.ME_TC_GetEventFrame(b); },
     [](HostProbe& h) { return h.ME_NC_ScanEventSpontFlag(); },
     [](HostProbe& h, int i) { return double(h.ME_NC_viewdata(i)); },
     14,
     0x4801,
     {0x00, 0x00, 0xC0, 0x3F, 0x80}},
};

// The ASDU of one event of point 5 with the default header (cause 1,
// common address 1, object address 2 octets).
Bytes one_event(const TimedCase& c) {
    // Object address is first address plus index: for ST 0x6601 + 5 = 0x6606, sent as 06 66.
    const std::uint32_t ioa = c.first + 5;
    // After the type come one object, cause 3 (spontaneous) and common address 1, then the object
    // address with its low octet first.
    Bytes b = {
        c.type, 0x01, 0x03, 0x01, static_cast<unsigned char>(ioa), static_cast<unsigned char>(ioa >> 8)};
    b.insert(b.end(), c.element.begin(), c.element.end());
    b.insert(b.end(), kCp24.begin(), kCp24.end());
    return b;
}

// One host runs through the whole table without a reset in between. That works because the
// families have separate queues and each row empties its own before it ends.
TEST_F(HostTest, SetDataWithTimeQueuesOneEventStampedByTheStationClock) {
    for (const TimedCase& c : kTimedCases) {
        SCOPED_TRACE(c.name);
        SYSTEMTIME t = some_time();
        // The quality goes first because the event takes the quality held when the value is set.
        // It queues nothing itself: the count checked below is 1, not 2.
        c.set_iv(h(), 5);
        c.set_value(h(), 5, &t);
        EXPECT_EQ(c.queued(h()), 1);
        EXPECT_EQ(frame(c.cp24_frame, h()), one_event(c));
        // Building the frame took the event out of the queue.
        EXPECT_EQ(c.queued(h()), 0);
        EXPECT_NE(c.value_of(h(), 5), 0.0);  // the value is stored as well
    }
}

// The station clock, not the computer's: a clock synchronisation's offset
// is in the time tag.
TEST_F(HostTest, EventTimeTagsIncludeTheClockSynchronisationOffset) {
    // An offset of 60 s moves the fixed 14:07:59.999 to 14:08:59.999. The milliseconds octets stay
    // 5F EA and only the minute goes from 7 to 8.
    h().set_clock_offset(60, 0);
    SYSTEMTIME t = some_time();
    h().slave_SP_SetData(2, 1, &t);
    const Bytes f = frame([](HostProbe& s, unsigned char* p) { return s.SP_TA_GetEventFrame(p); }, h());
    const Bytes tag = {0x5F, 0xEA, 0x08};  // 14:08:59.999
    // Six octets of header and object address, one of value with quality and three of time tag.
    // The size must hold before the last three octets are taken from the end.
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(Bytes(f.end() - 3, f.end()), tag);
}

// A null time means store only: the value changes and is flagged for spontaneous sending, but the
// event queue stays empty.
TEST_F(HostTest, SetDataWithoutTimeStoresTheValueAndQueuesNothing) {
    for (const TimedCase& c : kTimedCases) {
        SCOPED_TRACE(c.name);
        c.set_value(h(), 5, nullptr);
        EXPECT_EQ(c.queued(h()), 0);
        EXPECT_NE(c.value_of(h(), 5), 0.0);
        EXPECT_TRUE(c.spontaneous(h()));  // only the change detection ran
    }
}

// Event queue and change detection work independently. A value given with a time is queued without
// comparing it to the old one, while the spontaneous flag needs a real change.
TEST_F(HostTest, AnUnchangedValueWithTimeQueuesAnEventButNoSpontaneousChange) {
    for (const TimedCase& c : kTimedCases) {
        SCOPED_TRACE(c.name);
        SYSTEMTIME t = some_time();
        // Writes 0 over the 0 the point has held since start-up, so change detection finds no
        // difference.
        c.set_stored(h(), 5, &t);
        EXPECT_EQ(c.queued(h()), 1);
        EXPECT_FALSE(c.spontaneous(h()));
    }
}

TEST_F(HostTest, AFullQueueDropsTheEventButKeepsTheValue) {
    SYSTEMTIME t = some_time();
    // Fills the double-point queue to its limit of 100 with events of another point, so that the
    // next one finds no room.
    for (int k = 0; k < 100; ++k) h().slave_DP_SetData(0, 1, &t);
    ASSERT_EQ(h().DP_TA_GetCounts(), 100);
    h().slave_DP_SetData(7, 2, &t);
    EXPECT_EQ(h().DP_TA_GetCounts(), 100);
    // The value is stored whether or not its event found a place, so a later interrogation can
    // still report the present state.
    EXPECT_EQ(h().DP_NA_viewdata(7), 2);
}

// Host threads share the family's one staging record: a record is filled and
// queued as one step, so no record carries one caller's index with another's
// value.
TEST_F(HostTest, ConcurrentTimedSettersNeverMixTheirRecords) {
    // Two writers of 500 make 1000 events, which the single-point queue must hold without dropping
    // any, or the count after the joins would fall short.
    constexpr int kEach = 500;
    // Each thread has its own time structure, so the host is the only thing the two share.
    auto writer = [this](int index, unsigned char value) {
        SYSTEMTIME t = some_time();
        for (int k = 0; k < kEach; ++k) h().slave_SP_SetData(index, value, &t);
    };
    // Index and value are paired: point 1 always gets 1 and point 2 always gets 0. A record mixing
    // the two callers would show up as address 2 with value 0 or address 3 with value 1.
    std::thread a(writer, 1, 1);
    std::thread b(writer, 2, 0);
    a.join();
    b.join();
    // Checked after both joins, when no writer can still add events.
    ASSERT_EQ(h().SP_TA_GetCounts(), 2 * kEach);
    int seen = 0;
    // One frame cannot carry 1000 events in a 256-octet buffer, so frames are read until an empty
    // one says the queue is drained.
    for (Bytes f = frame([](HostProbe&s, unsigned char*p) { return s.SP_TA_GetEventFrame(p); }, h());
         !f.empty(); f = frame([](HostProbe&s, unsigned char*p) { return s.SP_TA_GetEventFrame(p); }, h())) {
        // The low seven bits hold the number of objects; the top bit marks a sequence of
        // consecutive addresses.
        const int objects = f[1] & 0x7F;
        // Four header octets, then six for each object: two of address, one of value with quality
        // and three of time tag. The check also keeps the pointer arithmetic below inside the
        // frame.
        ASSERT_EQ(f.size(), 4u + 6u * objects);
        for (int k = 0; k < objects; ++k) {
            const unsigned char* o = &f[4 + 6 * k];
            const int address = o[0] | (o[1] << 8);
            // Single points start at address 1, so points 1 and 2 are found at addresses 2 and 3.
            ASSERT_TRUE(address == 2 || address == 3) << address;
            EXPECT_EQ(o[2] & 1, address == 2 ? 1 : 0) << "record of point " << address - 1;
            ++seen;
        }
    }
    // Shows that no record was lost or sent twice between queue and frames.
    EXPECT_EQ(seen, 2 * kEach);
}

// Protection events have no stored point value here; a call without a time leaves nothing behind
// in the queue.
TEST_F(HostTest, ProtectionEventsCarryTheirObjectAddressAndOnlyQueueWithATime) {
    // The last argument, 0, selects the three-octet time tag that the expected frame ends with.
    h().init_EP_TA_create(0x1001, 0x1200, 0);
    SYSTEMTIME t = some_time();
    h().slave_EP_TA_SetData(5, 0x02, 300, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(h().EP_TA_GetCounts(), 0);
    h().slave_EP_TA_SetData(5, 0x02, 300, &t, 0, 0, 0, 0, 0);
    unsigned char buf[256];
    const int n = h().EP_TA_GetEventFrame(buf);
    // Address 0x1001 + 5 = 0x1006 goes out as 06 10. The event octet 02 has no quality bits added,
    // and the duration 300 = 0x012C follows as 2C 01 before the tag.
    const Bytes expected = {17, 0x01, 0x03, 0x01, 0x06, 0x10, 0x02, 0x2C, 0x01, 0x5F, 0xEA, 0x07};
    EXPECT_EQ(Bytes(buf, buf + n), expected);

    // These two families use the ranges set at start-up: index 1 gives address 0x1202 and index 2
    // of the next gives 0x1303, as the expected frames show.
    h().slave_EP_TB_SetData(1, 0x21, 10, &t, 1, 0, 0, 0, 0);
    h().slave_EP_TC_SetData(2, 0x03, 20, &t, 0, 0, 0, 1, 0);
    EXPECT_EQ(h().EP_TB_GetCounts(), 1);
    EXPECT_EQ(h().EP_TC_GetCounts(), 1);
    const Bytes tb = frame([](HostProbe& s, unsigned char* p) { return s.EP_TB_GetEventFrame(p); }, h());
    // Here a quality octet of its own stands between the event octet 21 and the duration: the
    // first flag gives 0x80, and 10 goes out as 0A 00.
    const Bytes tb_expected = {18, 0x01, 0x03, 0x01, 0x02, 0x12, 0x21, 0x80, 0x0A, 0x00, 0x5F, 0xEA, 0x07};
    EXPECT_EQ(tb, tb_expected);
    const Bytes tc = frame([](HostProbe& s, unsigned char* p) { return s.EP_TC_GetEventFrame(p); }, h());
    // The fourth flag gives quality 0x10, and the duration 20 goes out as 14 00.
    const Bytes tc_expected = {19, 0x01, 0x03, 0x01, 0x03, 0x13, 0x03, 0x10, 0x14, 0x00, 0x5F, 0xEA, 0x07};
    EXPECT_EQ(tc, tc_expected);
}

// --- point set-up ---------------------------------------------------------------

struct CreateCase {
    const char* name;
    // One signature for every set-up member; a row drops the arguments its member does not take,
    // such as the count for commands and the format for parameters.
    std::function<void(HostProbe&, int count, std::uint32_t first, std::uint32_t last, unsigned char format)>
        create;
    int family;  // PointFamily, -1 for none
    CDataASDU::AddrRangeId range;
    // Indexed by type identification, so for single points it is entry 2, the time-tagged type,
    // not entry 1.
    int flag;  // CP56flag entry the format sets, 0 for none
};

// Rows without a family have no point count: protection events and commands are set up by address
// range alone.
const CreateCase kCreateCases[] = {
    {"SP", [](HostProbe& h, int n, auto f, auto l, auto t) { h.init_SP_create(n, f, l, t); },
     CDataASDU::kFamilySP, CDataASDU::kRangeSP, 2},
    {"DP", [](HostProbe& h, int n, auto f, auto l, auto t) { h.init_DP_create(n, f, l, t); },
     CDataASDU::kFamilyDP, CDataASDU::kRangeDP, 4},
    {"ST", [](HostProbe& h, int n, auto f, auto l, auto t) { h.init_ST_create(n, f, l, t); },
     CDataASDU::kFamilyST, CDataASDU::kRangeST, 6},
    {"BO", [](HostProbe& h, int n, auto f, auto l, auto t) { h.init_BO_create(n, f, l, t); },
     CDataASDU::kFamilyBO, CDataASDU::kRangeBO, 8},
    {"PS", [](HostProbe& h, int n, auto f, auto l, auto) { h.init_PS_create(n, f, l); }, CDataASDU::kFamilyPS,
     CDataASDU::kRangePS, 0},
    {"ME_NA", [](HostProbe& h, int n, auto f, auto l, auto t) { h.init_ME_NA_create(n, f, l, t); },
     CDataASDU::kFamilyME_NA, CDataASDU::kRangeME_NA, 10},
    {"ME_NB", [](HostProbe& h, int n, auto f, auto l, auto t) { h.init_ME_NB_create(n, f, l, t); },
     CDataASDU::kFamilyME_NB, CDataASDU::kRangeME_NB, 12},
    {"ME_NC", [](HostProbe& h, int n, auto f, auto l, auto t) { h.init_ME_NC_create(n, f, l, t); },
     CDataASDU::kFamilyME_NC, CDataASDU::kRangeME_NC, 14},
    {"ME_ND", [](HostProbe& h, int n, auto f, auto l, auto) { h.init_ME_ND_create(n, f, l); },
     CDataASDU::kFamilyME_ND, CDataASDU::kRangeME_ND, 0},
    {"IT_NA", [](HostProbe& h, int n, auto f, auto l, auto t) { h.init_IT_NA_create(n, f, l, t); },
     CDataASDU::kFamilyIT, CDataASDU::kRangeIT, 16},
    {"EP_TA", [](HostProbe& h, int, auto f, auto l, auto t) { h.init_EP_TA_create(f, l, t); }, -1,
     CDataASDU::kRangeEP_TA, 17},
    {"EP_TB", [](HostProbe& h, int, auto f, auto l, auto t) { h.init_EP_TB_create(f, l, t); }, -1,
     CDataASDU::kRangeEP_TB, 18},
    {"EP_TC", [](HostProbe& h, int, auto f, auto l, auto t) { h.init_EP_TC_create(f, l, t); }, -1,
     CDataASDU::kRangeEP_TC, 19},
    {"P_ME_NA", [](HostProbe& h, int n, auto f, auto l, auto) { h.init_P_ME_NA_create(n, f, l); },
     CDataASDU::kFamilyP_ME_NA, CDataASDU::kRangeP_ME_NA, 0},
    {"P_ME_NB", [](HostProbe& h, int n, auto f, auto l, auto) { h.init_P_ME_NB_create(n, f, l); },
     CDataASDU::kFamilyP_ME_NB, CDataASDU::kRangeP_ME_NB, 0},
    {"P_ME_NC", [](HostProbe& h, int n, auto f, auto l, auto) { h.init_P_ME_NC_create(n, f, l); },
     CDataASDU::kFamilyP_ME_NC, CDataASDU::kRangeP_ME_NC, 0},
    {"C_SC", [](HostProbe& h, int, auto f, auto l, auto) { h.init_C_SC_create(f, l); }, -1,
     CDataASDU::kRangeC_SC, 0},
    {"C_DC", [](HostProbe& h, int, auto f, auto l, auto) { h.init_C_DC_create(f, l); }, -1,
     CDataASDU::kRangeC_DC, 0},
    {"C_RC", [](HostProbe& h, int, auto f, auto l, auto) { h.init_C_RC_create(f, l); }, -1,
     CDataASDU::kRangeC_RC, 0},
    {"C_SE_NA", [](HostProbe& h, int, auto f, auto l, auto) { h.init_C_SE_NA_create(f, l); }, -1,
     CDataASDU::kRangeC_SE_NA, 0},
    {"C_SE_NB", [](HostProbe& h, int, auto f, auto l, auto) { h.init_C_SE_NB_create(f, l); }, -1,
     CDataASDU::kRangeC_SE_NB, 0},
    {"C_SE_NC", [](HostProbe& h, int, auto f, auto l, auto) { h.init_C_SE_NC_create(f, l); }, -1,
     CDataASDU::kRangeC_SE_NC, 0},
    {"C_BO", [](HostProbe& h, int, auto f, auto l, auto) { h.init_C_BO_create(f, l); }, -1,
     CDataASDU::kRangeC_BO, 0},
    // Multiple set-points share the range of type 48.
    {"C_SE_ND", [](HostProbe& h, int, auto f, auto l, auto) { h.init_C_SE_ND_create(f, l); }, -1,
     CDataASDU::kRangeC_SE_NA, 0},
};

// The rows share one host, and the last one overwrites the range of the 48 row. The order does no
// harm because a row is checked right after its own call.
TEST_F(HostTest, CreateStoresCountRangeAndTimeFormat) {
    for (const CreateCase& c : kCreateCases) {
        SCOPED_TRACE(c.name);
        // Seven points in a range of 255 addresses: count and range are stored as given, and
        // neither is worked out from the other.
        c.create(h(), 7, 0x2001, 0x20FF, 1);
        if (c.family >= 0) {
            EXPECT_EQ(h().point_count(static_cast<CDataASDU::PointFamily>(c.family)), 7);
        }
        EXPECT_EQ(h().addr_range_[c.range].first, 0x2001u);
        EXPECT_EQ(h().addr_range_[c.range].last, 0x20FFu);
        if (c.flag != 0) {
            EXPECT_EQ(h().CP56flag[c.flag], 1);
            // Creating again with format 0 must clear the flag, not just leave it. It also returns
            // the entry to 0 for the sweep over all types at the end.
            c.create(h(), 7, 0x2001, 0x20FF, 0);
            EXPECT_EQ(h().CP56flag[c.flag], 0);
        }
    }
    // No family's format touched another type's flag.
    for (int type = 0; type < 256; ++type) EXPECT_EQ(h().CP56flag[type], 0) << type;
}

// Types 48 and 136 have one range between them, so the later call wins and nothing of 0x6201 to
// 0x6280 remains. A host that serves both has to give them common addresses.
TEST_F(HostTest, CreateAfterCreateOfSetPointsReplacesTheSharedRange) {
    h().init_C_SE_NA_create(0x6201, 0x6280);
    h().init_C_SE_ND_create(0x7001, 0x7010);
    EXPECT_EQ(h().addr_range_[CDataASDU::kRangeC_SE_NA].first, 0x7001u);
    EXPECT_EQ(h().addr_range_[CDataASDU::kRangeC_SE_NA].last, 0x7010u);
}

struct EnableCase {
    const char* name;
    std::function<void(HostProbe&, bool)> enable;
    // In the order in which the station lists them, since the comparison covers order as well as
    // content.
    Bytes types;
};

// Families with time-tagged events list two types, the untimed one first. Counters list only 15
// here, although their time format is kept under entry 16.
const EnableCase kEnableCases[] = {
    {"SP", [](HostProbe& h, bool on) { h.init_SP_enable(on); }, {1, 2}},
    {"DP", [](HostProbe& h, bool on) { h.init_DP_enable(on); }, {3, 4}},
    {"ST", [](HostProbe& h, bool on) { h.init_ST_enable(on); }, {5, 6}},
    {"BO", [](HostProbe& h, bool on) { h.init_BO_enable(on); }, {7, 8}},
    {"PS", [](HostProbe& h, bool on) { h.init_PS_enable(on); }, {20}},
    {"ME_NA", [](HostProbe& h, bool on) { h.init_ME_NA_enable(on); }, {9, 10}},
    {"ME_NB", [](HostProbe& h, bool on) { h.init_ME_NB_enable(on); }, {11, 12}},
    {"ME_NC", [](HostProbe& h, bool on) { h.init_ME_NC_enable(on); }, {13, 14}},
    {"ME_ND", [](HostProbe& h, bool on) { h.init_ME_ND_enable(on); }, {21}},
    {"IT_NA", [](HostProbe& h, bool on) { h.init_IT_NA_enable(on); }, {15}},
    {"P_ME_NA", [](HostProbe& h, bool on) { h.init_P_ME_NA_enable(on); }, {110}},
    {"P_ME_NB", [](HostProbe& h, bool on) { h.init_P_ME_NB_enable(on); }, {111}},
    {"P_ME_NC", [](HostProbe& h, bool on) { h.init_P_ME_NC_enable(on); }, {112}},
    {"C_SC", [](HostProbe& h, bool on) { h.init_C_SC_enable(on); }, {45}},
    {"C_DC", [](HostProbe& h, bool on) { h.init_C_DC_enable(on); }, {46}},
    {"C_RC", [](HostProbe& h, bool on) { h.init_C_RC_enable(on); }, {47}},
    {"C_SE_NA", [](HostProbe& h, bool on) { h.init_C_SE_NA_enable(on); }, {48}},
    {"C_SE_NB", [](HostProbe& h, bool on) { h.init_C_SE_NB_enable(on); }, {49}},
    {"C_SE_NC", [](HostProbe& h, bool on) { h.init_C_SE_NC_enable(on); }, {50}},
    {"C_BO", [](HostProbe& h, bool on) { h.init_C_BO_enable(on); }, {51}},
    {"C_SE_ND", [](HostProbe& h, bool on) { h.init_C_SE_ND_enable(on); }, {136}},
};

// Collects the nonzero entries of the type list in their order. Zero marks a free entry, so gaps
// between types do not affect the comparison.
Bytes served(HostProbe& h) {
    Bytes list;
    for (unsigned char t : h.TagList)
        if (t != 0)
            list.push_back(t);
    return list;
}

TEST_F(HostTest, EnableListsTheFamilysTypesUntimedFirstAndDisableRemovesThem) {
    for (const EnableCase& c : kEnableCases) {
        SCOPED_TRACE(c.name);
        // The rows share one host, so each must start from an empty list; anything left by the row
        // before would make the results below meaningless.
        ASSERT_EQ(served(h()), Bytes{});
        c.enable(h(), true);
        EXPECT_EQ(served(h()), c.types);
        c.enable(h(), true);  // never listed twice
        EXPECT_EQ(served(h()), c.types);
        c.enable(h(), false);
        EXPECT_EQ(served(h()), Bytes{});
    }
}

// A host whose start-up hook the test gives, with the message remarks it is
// shown.
class HookedHost : public HostProbe {
public:
    // May stay empty, in which case start-up sets nothing up.
    std::function<void(HookedHost&)> hook;
    std::vector<std::string> messages;

    // Runs inside InitRtdb, so the hook has to be assigned before that call.
    void On_init_ASDU_process() override {
        if (hook)
            hook(*this);
    }
    // Makes a string of its own from the remark, so a later remark cannot change one already
    // collected.
    void OnMessageRemark() override { messages.emplace_back(MessageRemark); }
};

// Objects go out under first address plus index, cut to the object-address
// width: a served family whose last address does not fit would collide with
// the objects at the low addresses. The start-up, once the hook has set the
// width (before or after the points), stops serving it and says so.
TEST_F(HostTest, AFamilyWhoseLastAddressDoesNotFitTheWidthIsNotServed) {
    struct Case {
        const char* name;
        std::function<void(HookedHost&)> hook;
        Bytes served;
        // Compared in full and in order: the remark names the family, the address that did not fit
        // in hexadecimal, and the width in octets.
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"3 octets: single points from 0xFFFFFE",
         [](HookedHost& h) {
             // The last of 1024 points would be at 0xFFFFFE + 1023 = 0x10003FD, beyond three
             // octets, so types 1 and 2 go. The double points end at 0x10 + 15 = 0x1F and stay.
             h.Init_InfoBodyAddr_Size(3);
             h.init_SP_create(1024, 0xFFFFFE, 0xFFFFFF, 0);
             h.init_SP_enable(true);
             h.init_DP_create(16, 0x10, 0x1F, 0);
             h.init_DP_enable(true);
         },
         {3, 4},
         {"[0] 单点遥信 信息体地址10003fd 超出3字节地址范围  不服务!!"}},
        {"3 octets: the last point at 0xFFFFFF",
         [](HookedHost& h) {
             // The boundary itself: 0xFFFC00 + 1023 = 0xFFFFFF, the largest address three octets
             // can hold.
             h.Init_InfoBodyAddr_Size(3);
             h.init_SP_create(1024, 0xFFFC00, 0xFFFFFF, 1);
             h.init_SP_enable(true);
         },
         {1, 2},
         {}},
        {"2 octets, set after the points: normalised values past 0xFFFF",
         [](HookedHost& h) {
             // 0xFFC0 + 99 = 0x10023 fits the three octets set first but not the two set last, so
             // the width has to be judged after the whole hook has run. The counters end at 0xFFC0
             // + 63 = 0xFFFF and stay.
             h.Init_InfoBodyAddr_Size(3);
             h.init_ME_NA_create(100, 0xFFC0, 0xFFFF, 1);
             h.init_ME_NA_enable(true);
             h.init_IT_NA_create(64, 0xFFC0, 0xFFFF, 0);
             h.init_IT_NA_enable(true);
             h.Init_InfoBodyAddr_Size(2);
         },
         {15},
         {"[0] 归一化遥测 信息体地址10023 超出2字节地址范围  不服务!!"}},
        {"2 octets: the last point at 0xFFFF",
         [](HookedHost& h) {
             // The width is left at its default of two octets; 0xFFF0 + 15 = 0xFFFF is the last
             // address that fits.
             h.init_SP_create(16, 0xFFF0, 0xFFFF, 0);
             h.init_SP_enable(true);
         },
         {1, 2},
         {}},
        {"2 octets: counters, parameters and protection events",
         [](HookedHost& h) {
             // Count and first address decide, not the range's stated end: two points from 0xFFFF
             // reach 0x10000 although the range ends at 0xFFFF.
             h.init_IT_NA_create(2, 0xFFFF, 0xFFFF, 0);
             h.init_IT_NA_enable(true);
             h.init_P_ME_NC_create(1, 0x10000, 0x10000);
             h.init_P_ME_NC_enable(true);
             // Protection events have no count, so the last address of their range is what must
             // fit: 0x10000 is refused, while 0xFFFF in the next range is accepted.
             h.init_EP_TB_create(0xFF00, 0x10000, 0);
             h.set_Tag_enable(18, true);
             h.init_EP_TC_create(0xFF00, 0xFFFF, 0);
             h.set_Tag_enable(19, true);
         },
         {19},
         {"[0] 电度量 信息体地址10000 超出2字节地址范围  不服务!!",
          "[0] 浮点参数 信息体地址10000 超出2字节地址范围  不服务!!",
          "[0] 时标三相继电保护CP24 信息体地址10000 超出2字节地址范围  不服务!!"}},
        {"2 octets: a family not served is not remarked",
         [](HookedHost& h) { h.init_SP_create(16, 0x10000, 0x1000F, 0); },
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host for each case, because the remarks collected and the types listed would
        // otherwise add up.
        HookedHost host;
        host.hook = c.hook;
        host.InitRtdb();
        EXPECT_EQ(served(host), c.served);
        EXPECT_EQ(host.messages, c.messages);
    }
}

// Plain families take only a group; measured values also take an attribute and a factor. The
// factors 2.5 and 0.5 are exact in binary, so comparing them with equality is sound.
TEST_F(HostTest, SetgroupWritesTheDescriptorAndMeasuredPointsTheirAttributeAndFactor) {
    h().init_SP_setgroup(3, 7);
    h().init_P_ME_NB_setgroup(3, 16);
    h().init_IT_NA_setgroup(3, 2);
    h().init_ME_NC_setgroup(4, 8, 1, 2.5f);
    h().init_ME_ND_setgroup(4, 5, 1, 0.5f);
    EXPECT_EQ(h().point_defs(CDataASDU::kFamilySP)[3].group, 7);
    EXPECT_EQ(h().point_defs(CDataASDU::kFamilyP_ME_NB)[3].group, 16);
    EXPECT_EQ(h().point_defs(CDataASDU::kFamilyIT)[3].group, 2);
    const CDataASDU::PointDefStru& nc = h().point_defs(CDataASDU::kFamilyME_NC)[4];
    EXPECT_EQ(nc.group, 8);
    EXPECT_EQ(nc.attribute, 1);
    EXPECT_EQ(nc.factor, 2.5f);
    EXPECT_EQ(h().point_defs(CDataASDU::kFamilyME_ND)[4].factor, 0.5f);
    // Points the host does not name keep theirs.
    EXPECT_EQ(h().point_defs(CDataASDU::kFamilyME_NC)[3].attribute, 0);
}

// The values differ from the defaults of one-octet cause and common address and two-octet object
// address, so a setting that was ignored would be noticed.
TEST_F(HostTest, HeaderSettingsAndBackgroundPeriod) {
    h().Init_CauseOfTransfer_Size(2);
    h().Init_InfoBodyAddr_Size(3);
    h().Init_ASDU_Common_addr_size(2);
    h().Init_ASDU_Common_addr(0x1234);
    h().Init_Backgroundperiod(5);
    EXPECT_EQ(h().cause_size_, 2);
    EXPECT_EQ(h().addr_size_, 3);
    EXPECT_EQ(h().common_addr_size_, 2);
    EXPECT_EQ(h().common_addr_, 0x1234);
    EXPECT_EQ(h().back_period_, 5);
}

// --- bounds from the host: out of range is ignored --------------------------------

TEST_F(HostTest, HeaderSizesOutOfRangeKeepThePreviousSize) {
    struct Case {
        const char* name;
        std::function<void(HostProbe&, int)> set;
        std::function<int(HostProbe&)> get;
        // The smallest is 1 for all three fields, so only the upper limit differs.
        int largest;
    };
    const Case cases[] = {
        {"cause", [](HostProbe& h, int v) { h.Init_CauseOfTransfer_Size(v); },
         [](HostProbe& h) { return h.cause_size_; }, 2},
        {"object address", [](HostProbe& h, int v) { h.Init_InfoBodyAddr_Size(v); },
         [](HostProbe& h) { return h.addr_size_; }, 3},
        {"common address", [](HostProbe& h, int v) { h.Init_ASDU_Common_addr_size(v); },
         [](HostProbe& h) { return h.common_addr_size_; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts a known valid size in place, which the refused values below must leave standing.
        c.set(h(), 1);
        for (int bad : {0, -1, c.largest + 1, 255, INT_MIN, INT_MAX}) {
            c.set(h(), bad);
            EXPECT_EQ(c.get(h()), 1) << bad;
        }
        // The limit itself is accepted, which also shows that refused calls do not block later
        // ones.
        c.set(h(), c.largest);
        EXPECT_EQ(c.get(h()), c.largest);
    }
}

TEST_F(HostTest, CountsOutOfRangeKeepThePreviousCount) {
    for (const CreateCase& c : kCreateCases) {
        // Protection events and commands have no count to check.
        if (c.family < 0)
            continue;
        SCOPED_TRACE(c.name);
        const auto family = static_cast<CDataASDU::PointFamily>(c.family);
        c.create(h(), 10, 1, 10, 0);
        // Starts just outside the accepted range of 0 to 1024 on both sides and goes on to the
        // extremes of int.
        for (int bad : {-1, 1025, 65536 + 10, INT_MIN, INT_MAX}) {
            c.create(h(), bad, 1, 10, 0);
            EXPECT_EQ(h().point_count(family), 10) << bad;
        }
        // Zero is a valid count, an empty family, and is not treated as out of range.
        c.create(h(), 0, 1, 10, 0);
        EXPECT_EQ(h().point_count(family), 0);
        c.create(h(), 1024, 1, 10, 0);
        EXPECT_EQ(h().point_count(family), 1024);
    }
}

TEST_F(HostTest, IndexesOutsideTheCountAreIgnored) {
    h().init_SP_create(10, 1, 10, 0);
    h().init_ME_NA_create(10, 0x4001, 0x400A, 0);
    h().init_IT_NA_create(10, 0x6401, 0x640A, 0);
    // Copies the whole table, not just the ten points in use, so that a write between the count
    // and the end of the table is noticed too.
    std::vector<CDataASDU::PointDefStru> sp_before(
        h().point_defs(CDataASDU::kFamilySP), h().point_defs(CDataASDU::kFamilySP) + CDataASDU::kMaxPoints);
    SYSTEMTIME t = some_time();
    // With a count of 10 the valid indexes are 0 to 9. Index 10 is the first past the count, 1023
    // the last entry of the table and 1024 the first beyond it, so the count is the limit, not the
    // table size.
    for (int bad : {-1, 10, 1023, 1024, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(bad);
        h().init_SP_setgroup(bad, 9);
        h().init_ME_NA_setgroup(bad, 9, 1, 3.0f);
        h().slave_SP_SetData(bad, 1, &t);
        h().slave_ME_NA_SetData(bad, 7, &t);
        h().slave_SP_SetQuality(bad, 1, 1, 1, 1);
        h().slave_IT_NA_SetData(bad, 5);
        h().slave_IT_NA_SetQuality(bad, 1, 1, 1);
        EXPECT_EQ(h().SP_TA_GetCounts(), 0);
        EXPECT_EQ(h().ME_TA_GetCounts(), 0);
        // Reading outside the count gives 0, which a caller cannot tell from a point that really
        // holds 0.
        EXPECT_EQ(h().SP_NA_viewdata(bad), 0);
        EXPECT_EQ(h().IT_NA_GetData(bad), 0u);
    }
    for (int i = 0; i < CDataASDU::kMaxPoints; ++i) {
        EXPECT_EQ(h().point_defs(CDataASDU::kFamilySP)[i].group, sp_before[i].group) << i;
        EXPECT_EQ(h().point_defs(CDataASDU::kFamilyME_NA)[i].attribute, 0) << i;
    }
    // The last point inside the count is served.
    h().slave_SP_SetData(9, 1, &t);
    EXPECT_EQ(h().SP_TA_GetCounts(), 1);
}

TEST_F(HostTest, ProtectionEventsBeyondASixteenBitAddressAreIgnored) {
    // From 0xFFF0 only the indexes 0 to 0x0F stay within sixteen bits; cut to that width, index
    // 0x10 would come out as address 0.
    h().init_EP_TA_create(0xFFF0, 0xFFFF, 0);
    SYSTEMTIME t = some_time();
    h().slave_EP_TA_SetData(-1, 1, 0, &t, 0, 0, 0, 0, 0);
    h().slave_EP_TA_SetData(0x10, 1, 0, &t, 0, 0, 0, 0, 0);  // 0x10000
    h().slave_EP_TA_SetData(INT_MAX, 1, 0, &t, 0, 0, 0, 0, 0);
    EXPECT_EQ(h().EP_TA_GetCounts(), 0);
    h().slave_EP_TA_SetData(0x0F, 1, 0, &t, 0, 0, 0, 0, 0);  // 0xFFFF
    ASSERT_EQ(h().EP_TA_GetCounts(), 1);
    const Bytes f = frame([](HostProbe& s, unsigned char* p) { return s.EP_TA_GetEventFrame(p); }, h());
    // Guards the two address octets read next.
    ASSERT_GE(f.size(), 6u);
    EXPECT_EQ(f[4], 0xFF);
    EXPECT_EQ(f[5], 0xFF);
}

// --- quality ------------------------------------------------------------------------

TEST_F(HostTest, QualityOfSingleAndDoublePointsHasNoOverflowFlag) {
    // The flags have the weights 0x80, 0x40, 0x20 and 0x10 in argument order, so four set flags
    // give 0xF0. Families with a fifth argument put overflow in bit 0x01, as the step position's
    // 0x01 and the packed points' 0x40 + 0x01 = 0x41 show.
    h().slave_SP_SetQuality(0, 1, 1, 1, 1);
    h().slave_DP_SetQuality(0, 1, 0, 0, 1);
    h().slave_ST_SetQuality(0, 0, 0, 0, 0, 1);
    h().slave_PS_SetQuality(0, 0, 1, 0, 0, 1);
    // Counters take three flags with the weights 0x80, 0x40 and 0x20; the first and third give
    // 0xA0.
    h().slave_IT_NA_SetQuality(0, 1, 0, 1);
    EXPECT_EQ(h().SP_NA_GetByteQuality(0), 0xF0);
    EXPECT_EQ(h().DP_NA_GetByteQuality(0), 0x90);
    EXPECT_EQ(h().ST_NA_GetByteQuality(0), 0x01);
    EXPECT_EQ(h().PS_NA_GetByteQuality(0), 0x41);
    EXPECT_EQ(h().IT_NA_GetByteQuality(0), 0xA0);
}

// --- deadbands ----------------------------------------------------------------------

TEST_F(HostTest, DeadbandsReadAndWriteTheThresholdOfTheParameterEntry) {
    // A deadband has no storage of its own: it is the threshold of the parameter entry with the
    // same index, so a change through either is seen by the other.
    h().slave_ME_NA_setDeadband(3, 40);
    h().slave_ME_NB_setDeadband(3, 50);
    h().slave_ME_NC_setDeadband(3, 2.5f);
    EXPECT_EQ(h().P_ME_NA_.Threshold[3], 40);
    EXPECT_EQ(h().P_ME_NB_.Threshold[3], 50);
    EXPECT_EQ(h().P_ME_NC_.Threshold[3], 2.5f);
    EXPECT_EQ(h().slave_ME_NA_getDeadband(3), 40);
    EXPECT_EQ(h().slave_ME_NB_getDeadband(3), 50);
    EXPECT_EQ(h().slave_ME_NC_getDeadband(3), 2.5f);
    // The limits stay.
    EXPECT_EQ(h().P_ME_NA_.HighLimit[3], 0x7FFF);
    EXPECT_EQ(h().P_ME_NC_.LowLimit[3], -100000.0f);
}

TEST_F(HostTest, NormalisedValuesWithoutQualityShareTheDeadbandsOfNormalisedValues) {
    // Checked in both directions: a value set through one family is read through the other,
    // because they use the same threshold table.
    h().slave_ME_ND_setDeadband(6, 77);
    EXPECT_EQ(h().slave_ME_NA_getDeadband(6), 77);
    EXPECT_EQ(h().P_ME_NA_.Threshold[6], 77);
    h().slave_ME_NA_setDeadband(6, 12);
    EXPECT_EQ(h().slave_ME_ND_getDeadband(6), 12);
    EXPECT_EQ(h().slave_ME_NB_getDeadband(6), 0);  // another table
}

TEST_F(HostTest, DeadbandOfAnEntryOutsideTheTableIsIgnored) {
    // The table has 1024 entries, so 1024 is the first index past it. A refused write has no
    // effect, and reading such an index returns 0.
    for (int bad : {-1, 1024, INT_MAX}) {
        h().slave_ME_NA_setDeadband(bad, 9);
        h().slave_ME_NC_setDeadband(bad, 9.0f);
        EXPECT_EQ(h().slave_ME_NA_getDeadband(bad), 0);
        EXPECT_EQ(h().slave_ME_NC_getDeadband(bad), 0.0f);
    }
    // The last entry is still accepted.
    h().slave_ME_NA_setDeadband(1023, 9);
    EXPECT_EQ(h().slave_ME_NA_getDeadband(1023), 9);
}

// --- callbacks ------------------------------------------------------------------------

TEST_F(HostTest, DefaultCallbacksRefuseEverySelectAndDoNothing) {
    // Calling through the base class goes through virtual dispatch, so an override in a derived
    // host would be reached the same way.
    CDataASDU& station = h();  // called as the command thread calls them
    // Returning 0 refuses the selection, so a host has to override these members before a select
    // can succeed.
    EXPECT_EQ(station.On_C_SC_select(0, 1), 0);
    EXPECT_EQ(station.On_C_DC_select(1, 2), 0);
    EXPECT_EQ(station.On_C_RC_select(2, 1), 0);
    EXPECT_EQ(station.On_C_BO_select(3, 0xFFFFFFFFu), 0);
    // The operate callbacks return nothing; the defaults just have to accept a call without any
    // set-up by the host.
    station.On_C_SC_operate(0, 1);
    station.On_C_DC_operate(0, 1);
    station.On_C_RC_operate(0, 1);
    station.On_C_BO_operate(0, 1);
    station.On_C_SE_NA_operate(0, 1);
    station.On_C_SE_NB_operate(0, 1);
    station.On_C_SE_NC_operate(0, 1.0f);
    station.On_C_SE_ND_operate(0, 1);
    station.On_init_ASDU_process();
    EXPECT_EQ(served(h()), Bytes{});  // the default hook sets nothing up
}

}  // namespace
