// Event queues of the point types and their time-tagged frames.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "EventProbe.h"

namespace {

using Bytes = std::vector<unsigned char>;
using eventtest::EventTest;

// The tags expected from the station clock are literal octets, so the frame tests do not lean on
// the station's own encoder.
const Bytes kCp24 = {0x5F, 0xEA, 0x07};                          // 14:07:59.999
const Bytes kCp56 = {0x5F, 0xEA, 0x07, 0x0E, 0x05, 0x03, 0x1A};  // 2026-03-05

// Takes the left side by value and appends to that copy, so expected frames can be chained from
// parts without changing the parts.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Stages one single-point event the way the host side does: one hold of the
// queue's mutex from the first setter to AddOneRecorder, the station clock as
// time tag.
bool stage_sp(EventProbe& s, unsigned short index, unsigned char value, unsigned char iv = 0,
              unsigned char cause = 3) {
    // The mutex is recursive, so the holding thread may take it again inside the calls below.
    std::recursive_mutex& m = s.data_mutex(CDataASDU::kMutexSP_TA);
    s.waitfordatamutex(m);
    // The value goes in before the cause because SetData clears the cause; the other way round the
    // record would be queued with cause 0.
    s.SP_TA_SetData(&value);
    s.SP_TA_SetDataIndex(index);
    s.SP_TA_SetCOT(cause);
    Timestru t{};
    s.GetLocalDataTime(&t);
    s.SP_TA_SetTimeTag(&t);
    s.SP_TA_SetQuality(iv, 0, 0, 0, 0xFF);
    // False means that the queue was full and the record was not queued.
    const bool queued = s.SP_TA_AddOneRecorder();
    s.releasedatamutex(m);
    return queued;
}

// One queue of a point type: how the host stages a record of point `index`,
// and the element that record gives.
struct QueueCase {
    const char* name;
    // The short-tag type is also the key for CP56flag, time_tagged_pending and time_tagged_frame,
    // even when the long form is sent.
    unsigned char type24;
    unsigned char type56;
    CDataASDU::PointFamily family;
    // Selects the address range whose first address plus the point index gives the object address.
    CDataASDU::AddrRangeId range;
    std::function<void(EventProbe&, unsigned short)> stage;  // cause 3, station clock
    // The octets between object address and time tag: the value, then any separate quality octet.
    Bytes element;
};

// The member pointers of one queue, so that a single staging routine serves all value types. The
// members have different signatures, so two entries swapped in the initialiser do not compile.
template <class Value>
struct Setters {
    void (CDataASDU::*data)(Value*);
    void (CDataASDU::*index)(unsigned short);
    void (CDataASDU::*cot)(unsigned char);
    void (CDataASDU::*time)(Timestru*);
    void (CDataASDU::*quality)(unsigned char, unsigned char, unsigned char, unsigned char, unsigned char);
    bool (CDataASDU::*add)();
    CDataASDU::DataMutexId mutex;
};

// Value is deduced from both f and v, so the two must agree exactly: a bare -1 for the char queue
// would be an int and fail to compile, hence the casts in the table. The returned function holds
// copies of its arguments and can outlive this call.
template <class Value>
std::function<void(EventProbe&, unsigned short)> stager(Setters<Value> f, Value v, std::uint8_t iv,
                                                        std::uint8_t bl, std::uint8_t ov) {
    return [=](EventProbe& s, unsigned short index) {
        // The captured copy is const inside the lambda, while the setter wants a pointer to a
        // modifiable value.
        Value value = v;
        // Held until the record is queued, so no other holder of the mutex can touch the shared
        // staging record halfway.
        std::lock_guard<std::recursive_mutex> hold(s.data_mutex(f.mutex));
        (s.*f.data)(&value);
        (s.*f.index)(index);
        (s.*f.cot)(3);
        // The tag is the time of staging, not of sending.
        Timestru t{};
        s.GetLocalDataTime(&t);
        (s.*f.time)(&t);
        (s.*f.quality)(iv, 0, 0, bl, ov);
        (s.*f.add)();
    };
}

// Pastes the queue prefix into the member names and the mutex id; P must therefore be the bare
// prefix, such as SP_TA.
#define SETTERS(P, V)                                                                               \
    Setters<V> {                                                                                    \
        &CDataASDU::P##_SetData, &CDataASDU::P##_SetDataIndex, &CDataASDU::P##_SetCOT,              \
            &CDataASDU::P##_SetTimeTag, &CDataASDU::P##_SetQuality, &CDataASDU::P##_AddOneRecorder, \
            CDataASDU::kMutex##P                                                                    \
    }

// Other tests pick rows by position (1 is DP, 6 is ME_TC), so new rows belong at the end. Elements
// follow from the staged values: point value 1 with the 0x80 flag gives 0x81, double point 2 with
// the 0x10 flag gives 0x12, step -1 in seven bits gives 0x7F, and 1.0f (0x3F800000) goes out low
// octet first.
const std::vector<QueueCase>& queue_cases() {
    static const std::vector<QueueCase> cases = {
        {"SP",
         2,
         30,
         CDataASDU::kFamilySP,
         CDataASDU::kRangeSP,
         stager(SETTERS(SP_TA, unsigned char), static_cast<unsigned char>(1), 1, 0, 0xFF),
         {0x81}},
        {"DP",
         4,
         31,
         CDataASDU::kFamilyDP,
         CDataASDU::kRangeDP,
         stager(SETTERS(DP_TA, unsigned char), static_cast<unsigned char>(2), 0, 1, 0xFF),
         {0x12}},
        {"ST",
         6,
         32,
         CDataASDU::kFamilyST,
         CDataASDU::kRangeST,
         stager(SETTERS(ST_TA, char), static_cast<char>(-1), 0, 0, 0),
         {0x7F, 0x00}},
        {"BO",
         8,
         33,
         CDataASDU::kFamilyBO,
         CDataASDU::kRangeBO,
         stager(SETTERS(BO_TA, std::uint32_t), 1u, 0, 0, 0),
         {0x01, 0x00, 0x00, 0x00, 0x00}},
        {"ME_TA",
         10,
         34,
         CDataASDU::kFamilyME_NA,
         CDataASDU::kRangeME_NA,
         stager(SETTERS(ME_TA, unsigned short), static_cast<unsigned short>(0x8000), 0, 0, 0),
         {0x00, 0x80, 0x00}},
        {"ME_TB",
         12,
         35,
         CDataASDU::kFamilyME_NB,
         CDataASDU::kRangeME_NB,
         stager(SETTERS(ME_TB, unsigned short), static_cast<unsigned short>(0x1234), 0, 0, 1),
         {0x34, 0x12, 0x01}},
        {"ME_TC",
         14,
         36,
         CDataASDU::kFamilyME_NC,
         CDataASDU::kRangeME_NC,
         stager(SETTERS(ME_TC, float), 1.0f, 1, 0, 0),
         {0x00, 0x00, 0x80, 0x3F, 0x80}},
    };
    return cases;
}

// The n lowest octets of v, lowest first: le(0x1234, 2) is 34 12. n must not exceed 4, as a shift
// by 32 is undefined.
Bytes le(std::uint32_t v, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

using EventQueues = EventTest;

TEST_F(EventQueues, TimeTaggedFramesByteForByteInEveryQueueAndWidth) {
    struct Widths {
        int cause, address, common;
        std::uint16_t common_address;
    };
    // The narrow header and the widest one; with seven queues and two tags this makes 28 frames.
    const Widths widths[] = {{1, 2, 1, 1}, {2, 3, 2, 0x1234}};
    for (const QueueCase& c : queue_cases()) {
        for (const Widths& w : widths) {
            for (bool cp56 : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (cp56 ? " CP56 " : " CP24 ") + std::to_string(w.address));
                EventProbe& s = station();
                s.widths(w.cause, w.address, w.common, w.common_address);
                s.CP56flag[c.type24] = cp56 ? 1 : 0;
                // Points 3 and 7 are not neighbours, so each object must carry its own address.
                c.stage(s, 3);
                c.stage(s, 7);
                ASSERT_TRUE(s.time_tagged_pending(c.type24));
                unsigned char buf[256];
                const int n = s.time_tagged_frame(c.type24, buf);

                const std::uint32_t first = s.addr_range_[c.range].first;
                // Type, two objects, cause 3. With a two-octet cause the second octet is zero.
                Bytes expected = {cp56 ? c.type56 : c.type24, 0x02, 0x03};
                if (w.cause == 2)
                    expected.push_back(0x00);
                expected = expected + le(w.common_address, w.common);
                for (std::uint32_t index : {3u, 7u})
                    expected = expected + le(first + index, w.address) + c.element + (cp56 ? kCp56 : kCp24);
                EXPECT_EQ(Bytes(buf, buf + n), expected);
                // The frame took both records, which also leaves the queue empty for the next
                // round.
                EXPECT_FALSE(s.time_tagged_pending(c.type24));
                EXPECT_EQ(s.time_tagged_frame(c.type24, buf), 0) << "an empty queue builds nothing";
            }
        }
    }
}

TEST_F(EventQueues, RecordsLeaveInTheOrderTheyCame) {
    EventProbe& s = station();
    // The indexes are out of order on purpose: a queue sorted by point would fail.
    for (unsigned short i : {9, 2, 5}) ASSERT_TRUE(stage_sp(s, i, 1));
    EXPECT_EQ(s.SP_TA_GetCounts(), 3);
    for (unsigned short i : {9, 2, 5}) {
        // Copies the oldest record into the staging record and leaves it queued; only
        // RemoveOneRecorder takes it out. The setters write to that same staging record, so
        // reading would overwrite a half-composed event.
        ASSERT_TRUE(s.SP_TA_GetFirstRecorder());
        EXPECT_EQ(s.SP_TA_.staging.index, i);
        ASSERT_TRUE(s.SP_TA_RemoveOneRecorder());
    }
    EXPECT_TRUE(s.SP_TA_IsEmpty());
    EXPECT_FALSE(s.SP_TA_GetFirstRecorder());
    EXPECT_FALSE(s.SP_TA_RemoveOneRecorder());
}

TEST_F(EventQueues, FullQueueDropsTheNewestRecordButTheHistoryKeepsIt) {
    EventProbe& s = station();
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(stage_sp(s, static_cast<unsigned short>(i % 1000), 0));
    // Record 1025 is the only one staged with the 0x80 flag, which identifies it in the history
    // below.
    EXPECT_FALSE(stage_sp(s, 999, 1, 1));
    EXPECT_EQ(s.SP_TA_GetCounts(), 1024);
    ASSERT_TRUE(s.SP_TA_GetFirstRecorder());
    EXPECT_EQ(s.SP_TA_.staging.index, 0);
    EXPECT_EQ(s.SP_TA_GetdispPtr(), 50);
    EXPECT_EQ(s.SP_TA_.history(49).quality, 0x80) << "the dropped record is the newest in the history";

    // The other queues hold 100.
    const QueueCase& dp = queue_cases()[1];
    // Indexes 0 to 100 are one more than fits: 100 is refused by the queue but stands last in the
    // history.
    for (int i = 0; i < 101; ++i) dp.stage(s, static_cast<unsigned short>(i));
    EXPECT_EQ(s.DP_TA_GetCounts(), 100);
    EXPECT_EQ(s.DP_TA_.history(49).index, 100);
    ASSERT_TRUE(s.DP_TA_GetFirstRecorder());
    EXPECT_EQ(s.DP_TA_.staging.index, 0);
}

TEST_F(EventQueues, HistoryHoldsTheLastFiftyAndOutlivesAReset) {
    EventProbe& s = station();
    for (int i = 0; i < 60; ++i) stage_sp(s, static_cast<unsigned short>(i), 0);
    EXPECT_EQ(s.SP_TA_GetdispPtr(), 50);
    // Of records 0 to 59 the last fifty remain, oldest first, so position 0 holds 10 and position
    // 49 holds 59.
    EXPECT_EQ(s.SP_TA_.history(0).index, 10);
    EXPECT_EQ(s.SP_TA_.history(49).index, 59);

    // This reset empties the queue only; ClearAll below empties the history too.
    s.SP_TA_ResetDataflag();
    EXPECT_EQ(s.SP_TA_GetCounts(), 0);
    EXPECT_EQ(s.SP_TA_GetdispPtr(), 50);

    CDataASDU::SP_TA_Seqstru r{};
    r.index = 77;
    s.SP_TA_dispStore(&r);
    EXPECT_EQ(s.SP_TA_.history(49).index, 77);
    EXPECT_EQ(s.SP_TA_GetCounts(), 0) << "dispStore queues nothing";

    s.ClearAll();
    EXPECT_EQ(s.SP_TA_GetdispPtr(), 0);
}

TEST_F(EventQueues, ResetOfTheTenQueuesEmptiesThemAll) {
    EventProbe& s = station();
    for (const QueueCase& c : queue_cases()) c.stage(s, 1);
    stage_sp(s, 1, 1);
    s.reset_event_queues();
    for (const QueueCase& c : queue_cases()) EXPECT_FALSE(s.time_tagged_pending(c.type24)) << c.name;
    // The one record staged above is still in the history after the queues were reset.
    EXPECT_EQ(s.ME_TC_GetdispPtr(), 1);
}

TEST_F(EventQueues, StagingSettersComposeTheRecord) {
    EventProbe& s = station();
    unsigned char v = 1;
    s.SP_TA_SetCOT(3);
    s.SP_TA_SetData(&v);
    EXPECT_EQ(s.SP_TA_.staging.cause, 0) << "the value setter clears the cause";

    struct Q {
        unsigned char iv, nt, sb, bl, ov, want;
    };
    // The flags are bits 0x80, 0x40, 0x20, 0x10 and 0x01. Quality is built afresh on each call:
    // after 0x81, five times 0xFF gives 0, not the old value. Counter quality differs, as 0xFF
    // keeps the bit there.
    for (const Q& q : {Q{1, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}, Q{1, 0, 0, 0, 1, 0x81},
                       Q{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, Q{0, 1, 1, 1, 0, 0x70}}) {
        s.SP_TA_SetQuality(q.iv, q.nt, q.sb, q.bl, q.ov);
        EXPECT_EQ(s.SP_TA_.staging.quality, q.want);
    }

    char step = -1;
    s.ST_TA_SetData(&step);
    // Seven bits of two's complement hold the step position, and the top bit stays clear.
    EXPECT_EQ(static_cast<unsigned char>(s.ST_TA_.staging.value), 0x7F);

    Timestru t{2026, 3, 5, 14, 7, 59, 999};
    s.BO_TA_SetTimeTag(&t);
    EXPECT_EQ(s.BO_TA_.staging.time.millisecond, 999);
}

// The builder stops where the cause changes and does not look ahead for a match. Causes 3, 3, 5, 3
// thus give three frames, and the last event is not sent before the one with cause 5.
TEST_F(EventQueues, AFrameHoldsOneCauseOnly) {
    EventProbe& s = station();
    for (unsigned char cause : {3, 3, 5, 3}) stage_sp(s, 1, 1, 0, cause);
    std::vector<int> objects;
    std::vector<int> causes;
    unsigned char buf[256];
    // A length of 0 says that the queue is empty and ends the loop.
    while (int n = s.SP_TA_GetEventFrame(buf)) {
        ASSERT_GT(n, 4);
        objects.push_back(buf[1]);
        causes.push_back(buf[2]);
    }
    EXPECT_EQ(objects, (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(causes, (std::vector<int>{3, 5, 3}));
}

TEST_F(EventQueues, FrameStopsAtTheLargestAsduLength) {
    struct Case {
        int queue;  // position in queue_cases()
        bool cp56;
        int widest;  // 1: cause 2, address 3, common 2
        int objects;
        int length;
    };
    // Length is header plus objects times object size. A single point with CP24 takes 2 + 1 + 3 =
    // 6 octets: 4 + 40 * 6 = 244, and one more would make 250. The widest float takes 3 + 5 + 7 =
    // 15: 6 + 16 * 15 = 246, which still fits.
    const Case cases[] = {
        {0, false, 0, 40, 244}, {0, true, 0, 24, 244}, {2, true, 0, 22, 246},
        {3, true, 0, 17, 242},  {6, true, 1, 16, 246},
    };
    for (const Case& c : cases) {
        const QueueCase& q = queue_cases()[c.queue];
        SCOPED_TRACE(std::string(q.name) + (c.cp56 ? " CP56" : " CP24"));
        EventProbe& s = station();
        // Both branches set the widths, because the station keeps those of the previous case.
        if (c.widest)
            s.widths(2, 3, 2, 1);
        else
            s.widths(1, 2, 1, 1);
        s.CP56flag[q.type24] = c.cp56;
        // A hundred records fit even the smaller queues and are more than one frame holds.
        for (int i = 0; i < 100; ++i) q.stage(s, static_cast<unsigned short>(i));
        unsigned char buf[256];
        EXPECT_EQ(s.time_tagged_frame(q.type24, buf), c.length);
        EXPECT_EQ(buf[1], c.objects);
        // The next record waits for the next ASDU: it opens it.
        unsigned char next[256];
        ASSERT_GT(s.time_tagged_frame(q.type24, next), 0);
        const int header = c.widest ? 6 : 4;
        const int address = c.widest ? 3 : 2;
        const std::uint32_t first = s.addr_range_[q.range].first;
        // The record that did not fit must be the first of the next frame, neither lost nor
        // skipped.
        EXPECT_EQ(Bytes(next + header, next + header + address), le(first + c.objects, address));
        // Clears the leftover records, which would otherwise open the frames of a later case on
        // the same queue.
        s.reset_event_queues();
    }
}

TEST_F(EventQueues, RecordOfAPointNoLongerConfiguredIsDropped) {
    EventProbe& s = station();
    for (unsigned short i : {3, 12, 4}) stage_sp(s, i, 1);
    // The count shrinks after staging, so record 12 is now outside 0 to 9. It is skipped, yet 3
    // and 4 still share one frame, and the object count is 2.
    ASSERT_TRUE(s.set_point_count(CDataASDU::kFamilySP, 10));
    const Bytes expected =
        Bytes{0x02, 0x02, 0x03, 0x01} + Bytes{0x04, 0x00, 0x01} + kCp24 + Bytes{0x05, 0x00, 0x01} + kCp24;
    EXPECT_EQ(frame(&EventProbe::SP_TA_GetEventFrame), expected);
    EXPECT_TRUE(s.SP_TA_IsEmpty());

    // Nothing but stale records: no frame, no remark, and the queue is empty.
    s.hooks.clear();
    // With ten points, index 10 is the first outside the range.
    for (unsigned short i : {10, 11}) stage_sp(s, i, 1);
    EXPECT_TRUE(frame(&EventProbe::SP_TA_GetEventFrame).empty());
    EXPECT_TRUE(s.SP_TA_IsEmpty());
    EXPECT_TRUE(s.hooks.empty());

    // An empty family drops everything queued for it.
    stage_sp(s, 0, 1);
    ASSERT_TRUE(s.set_point_count(CDataASDU::kFamilySP, 0));
    EXPECT_TRUE(frame(&EventProbe::SP_TA_GetEventFrame).empty());
    EXPECT_TRUE(s.SP_TA_IsEmpty());
}

TEST_F(EventQueues, RemarkFollowsTheReleaseOfTheQueue) {
    EventProbe& s = station();
    stage_sp(s, 1, 1);
    stage_sp(s, 2, 1);
    int remarks = 0;
    bool queue_free = false;
    // Runs while the frame is being built, at the moment the station reports its remark.
    s.on_up_remark = [&] {
        ++remarks;
        // Another thread takes the queue's mutex: the builder holds it no more.
        std::thread other([&] {
            std::recursive_mutex& m = s.data_mutex(CDataASDU::kMutexSP_TA);
            // The try has to come from another thread, as the owner of a recursive mutex could
            // simply take it again. try_lock reports a held mutex instead of blocking, so a
            // failure shows as a false flag and not as a hang.
            queue_free = m.try_lock();
            if (queue_free)
                m.unlock();
        });
        // After the join the flag can be read without a race.
        other.join();
    };
    EXPECT_FALSE(frame(&EventProbe::SP_TB_GetEventFrame).empty());
    EXPECT_EQ(remarks, 1);
    EXPECT_TRUE(queue_free);
    EXPECT_NE(std::string(s.AsduUpRemark).find("2"), std::string::npos);
}

TEST_F(EventQueues, HostStagingAndFrameBuildingDoNotInterleave) {
    EventProbe& s = station();
    // Fewer than the 1024 records the queue holds, so nothing is dropped even if the builder falls
    // far behind.
    constexpr int kEvents = 1000;
    // Every field of record i follows from i, so a record composed of two
    // events' fields shows in its object.
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < kEvents; ++i)
            stage_sp(s, static_cast<unsigned short>(i), static_cast<unsigned char>(i & 1), (i & 2) ? 1 : 0);
        done = true;
    });
    int seen = 0;
    bool consistent = true;
    // If events go missing, the loop ends here and the count below fails, instead of running
    // forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen < kEvents && std::chrono::steady_clock::now() < deadline) {
        unsigned char buf[256];
        const int n = s.SP_TA_GetEventFrame(buf);
        for (int k = 0; k < buf[1] && n > 0; ++k) {
            // Objects are six octets after a four-octet header: two address, one value with
            // quality, three time.
            const unsigned char* o = buf + 4 + 6 * k;
            // The first single-point address is 1, so the index is the address less one.
            const int index = (o[0] | o[1] << 8) - 1;
            // Repeats the host's rule: bit 0 of the index is the value and bit 1 the 0x80 flag, so
            // index 3 gives 0x81.
            const int siq = (index & 1) | ((index & 2) ? 0x80 : 0);
            // Comparing the index with the running count also catches lost, repeated and reordered
            // events. Once false, the result stays false.
            consistent = consistent && index == seen && o[2] == siq;
            ++seen;
        }
        if (n == 0)
            std::this_thread::yield();
    }
    host.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, kEvents);
    EXPECT_TRUE(consistent);
}

}  // namespace
