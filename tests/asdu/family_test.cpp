// The digital point families and the packed single points, driven on a
// station object with no thread running: change detection, qualities, the
// spontaneous, interrogation and background frames byte for byte, and the
// limits of a frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AsduProbe.h"

namespace {

using F = CDataASDU::PointFamily;

// Upper-case octets with one blank between them and none at the ends, so a frame compares directly
// with a literal. Four characters hold the longest piece: blank, two digits and the terminating
// zero. A length of 0 gives an empty string.
std::string hex(const unsigned char* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// One family seen through its published members, values widened to 32 bits.
struct Family {
    const char* name;
    F id;
    std::function<void(AsduProbe&, int, std::uint32_t)> set;
    std::function<std::uint32_t(AsduProbe&, int)> view;
    std::function<std::uint32_t(AsduProbe&, int)> old;
    std::function<bool(AsduProbe&, int)> pending;
    // The flags come in the order iv, nt, sb, bl, ov, which land in bits 0x80, 0x40, 0x20, 0x10
    // and 0x01 of the quality octet.
    std::function<void(AsduProbe&, int, unsigned char, unsigned char, unsigned char, unsigned char,
                       unsigned char)>
        quality;
    std::function<int(AsduProbe&, unsigned char*)> event;
    std::function<int(AsduProbe&, unsigned char*, unsigned char)> reqcall;
    std::function<int(AsduProbe&, unsigned char*)> back;
    std::function<bool(AsduProbe&)> scan_event;
};

// P is the member prefix, V the type of the family's value and ID its enumerator. The lambdas fill
// the fields of Family by position, so their order must follow the struct: view and old, or event
// and back, share a signature and would swap without a compile error. Going through
// make_unsigned_t keeps a negative char from being sign-extended to 32 bits.
#define FAMILY(P, V, ID)                                                                                  \
    Family {                                                                                              \
#P, F::ID, [](AsduProbe& s, int i, std::uint32_t v) { V x = static_cast<V>(v); s.P##_SetData(i, &x); }, \
            [](AsduProbe& s, int i) { return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<V>>( \
                                          s.P##_viewdata(i))); },                                             \
            [](AsduProbe& s, int i) { return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<V>>( \
                                          s.P##_GetOldData(i))); },                                           \
            [](AsduProbe& s, int i) { return s.P##_Dataflag[i] != 0; },                                      \
            [](AsduProbe& s, int i, unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,  \
               unsigned char ov) { s.P##_SetQuality(i, iv, nt, sb, bl, ov); },                               \
            [](AsduProbe& s, unsigned char* b) { return s.P##_GetEventFrame(b); },                           \
            [](AsduProbe& s, unsigned char* b, unsigned char g) { return s.P##_GetReqcallFrame(b, g); },     \
            [](AsduProbe& s, unsigned char* b) { return s.P##_GetBackgroundFrame(b); },                      \
            [](AsduProbe& s) { return s.P##_ScanEventSpontFlag(); }, \
    }

const Family kSP = FAMILY(SP_NA, unsigned char, kFamilySP);
const Family kDP = FAMILY(DP_NA, unsigned char, kFamilyDP);
const Family kST = FAMILY(ST_NA, char, kFamilyST);
const Family kBO = FAMILY(BO_NA, std::uint32_t, kFamilyBO);
const Family kPS = FAMILY(PS_NA, unsigned short, kFamilyPS);
// Copies of the five objects above. They must stay defined before this array, since objects in one
// source file are initialised in the order of their definition.
const Family kAll[] = {kSP, kDP, kST, kBO, kPS};

class FamilyTest : public AsduTest {
protected:
    // A started station: end of initialisation reported, largest ASDU 246.
    AsduProbe& started() {
        // InitRtdb leaves its own entries in the hook list; they are cleared so that a test sees
        // just the hooks its own calls cause.
        auto& s = station();
        s.InitRtdb();
        s.hooks.clear();
        return s;
    }
    void widest(AsduProbe& s) {
        // The header grows from 4 to 6 octets and each object address from 2 to 3. The two octets
        // of the common address differ, so a frame shows that the low one goes first: 01 02.
        s.cause_size_ = 2;
        s.addr_size_ = 3;
        s.common_addr_size_ = 2;
        s.common_addr_ = 0x0201;
    }
    unsigned char buf[256] = {};
};

// --- change detection ------------------------------------------------------

struct Write {
    std::uint32_t value;
    bool before_end_of_init = false;
};
struct ChangeCase {
    const Family* family;
    const char* what;
    // These values become what the controlling station holds, which is the reference a later
    // withdrawal is judged against.
    std::vector<std::uint32_t> sent_first;  // written and sent before the sequence
    std::vector<Write> writes;
    std::uint32_t data, old;
    bool pending;
};

TEST_F(FamilyTest, ChangeDetectionAndWithdrawal) {
    // A withdrawal is a return to the value last reported, not to OldData. With 5 reported, the
    // writes 6, 7, 6 end pending although 6 was held before, while 6, 7, 5 end with nothing to
    // send. OldData follows each real change even so, and is 7 in both cases. A write of an equal
    // value leaves it alone.
    const ChangeCase cases[] = {
        {&kSP, "first change is pending", {}, {{1}}, 1, 0, true},
        {&kSP, "x y x leaves nothing pending", {}, {{1}, {0}}, 0, 1, false},
        {&kDP, "x y x leaves nothing pending", {1}, {{2}, {1}}, 1, 2, false},
        {&kDP, "x y z leaves one change, OldData y", {1}, {{2}, {3}}, 3, 2, true},
        {&kSP, "an equal value is dropped while pending", {}, {{1}, {1}}, 1, 0, true},
        {&kBO, "an equal value changes nothing", {0x12345678}, {{0x12345678}}, 0x12345678, 0, false},
        {&kBO, "four octets compared", {0x12345678}, {{0x12345679}}, 0x12345679, 0x12345678, true},
        {&kPS, "x y x on a word", {0x0001}, {{0x0003}, {0x0001}}, 0x0001, 0x0003, false},
        // The controlling station holds 5: 6, 7, 6 must still be reported.
        {&kST,
         "back to the value before the last write is not a withdrawal",
         {5},
         {{6}, {7}, {6}},
         6,
         7,
         true},
        {&kST, "back to the value last reported is", {5}, {{6}, {7}, {5}}, 5, 7, false},
        {&kDP, "a change after a withdrawal is pending again", {1}, {{2}, {1}, {3}}, 3, 1, true},
        {&kST, "only the low 7 bits are kept", {}, {{0xFF}}, 0x7F, 0, true},
        {&kST, "-1 twice is one change", {}, {{0xFF}, {0x7F}}, 0x7F, 0, true},
        {&kSP, "stored silently before the end of initialisation", {}, {{1, true}}, 1, 0, false},
        {&kPS, "stored silently before the end of initialisation", {}, {{7, true}, {9, true}}, 9, 7, false},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.family->name) + ": " + c.what);
        auto& s = started();
        const Family& f = *c.family;
        // Each value is sent before the next is written; the loop runs until the event frame comes
        // back empty, so no flag is left over when the sequence under test begins.
        for (std::uint32_t v : c.sent_first) {
            f.set(s, 3, v);
            while (f.event(s, buf) > 0) {
            }
        }
        for (const Write& w : c.writes) {
            s.end_of_init_ = w.before_end_of_init ? 0 : 1;
            f.set(s, 3, w.value);
        }
        // A case may end with a write made before the end of initialisation, so the flag is set
        // again before the results are read.
        s.end_of_init_ = 1;
        EXPECT_EQ(f.view(s, 3), c.data);
        EXPECT_EQ(f.old(s, 3), c.old);
        EXPECT_EQ(f.pending(s, 3), c.pending);
        // Point 3 is the one point written, so the scan of the whole family must agree with that
        // point's flag.
        EXPECT_EQ(f.scan_event(s), c.pending);
        // Start the next case afresh.
        s.ClearAll();
    }
}

TEST_F(FamilyTest, IndexesOutsideTheCountAreIgnored) {
    auto& s = started();
    // Valid indexes are now 0 to 9. The writes below try one under the range, the first one past
    // the count, and one far beyond it.
    s.set_point_count(F::kFamilySP, 10);
    unsigned char v = 1;
    s.SP_NA_SetData(-1, &v);
    s.SP_NA_SetData(10, &v);
    s.SP_NA_SetData(5000, &v);
    s.SP_NA_SetQuality(10, 1, 1, 1, 1, 0xFF);
    EXPECT_FALSE(s.SP_NA_ScanEventSpontFlag());
    EXPECT_FALSE(s.SP_NA_ScanQualityChange());
    // Read straight from the table, since the accessors check the index themselves and would hide
    // a stray write.
    EXPECT_EQ(s.SP_NA_Data[10], 0);
    EXPECT_EQ(s.SP_NA_GetData(-1), 0);
    EXPECT_EQ(s.SP_NA_GetByteQuality(1024), 0);
    // Filled with 9 so that the zeros expected below prove the call wrote all five outputs for a
    // bad index.
    unsigned char q[5] = {9, 9, 9, 9, 9};
    s.SP_NA_GetQuality(-3, &q[0], &q[1], &q[2], &q[3], &q[4]);
    EXPECT_EQ(hex(q, 5), "00 00 00 00 00");
}

// --- qualities ---------------------------------------------------------------

TEST_F(FamilyTest, QualityWritesSetTheWholeByteAndFlagChanges) {
    auto& s = station();  // not started: quality changes are flagged anyway
    s.SP_NA_SetQuality(0, 0, 0, 1, 1, 0xFF);
    // sb gives 0x20 and bl gives 0x10. The 0xFF passed for ov adds no bit.
    EXPECT_EQ(s.SP_NA_Quality[0], 0x30);
    EXPECT_EQ(s.SP_NA_GetByteQuality(0), 0x30);
    // GetByteQuality on the line before has cleared the change flag; reading the Quality table
    // directly does not.
    EXPECT_EQ(s.SP_NA_Qualflag[0], 0);
    s.SP_NA_SetQuality(0, 1, 0xFF, 0xFF, 0xFF, 0xFF);
    EXPECT_EQ(s.SP_NA_Quality[0], 0x80) << "unnamed flags end up clear";
    EXPECT_EQ(s.SP_NA_OldQuality[0], 0x30);
    EXPECT_TRUE(s.SP_NA_ScanQualityChange());
    // A quality change alone is enough to make the point due for a spontaneous frame.
    EXPECT_TRUE(s.SP_NA_ScanEventSpontFlag());
    // Called for its side effect: it clears the flag left by the last change, which would
    // otherwise hide the result of the next write.
    s.SP_NA_GetByteQuality(0);
    s.SP_NA_SetQuality(0, 1, 0xFF, 0xFF, 0xFF, 0xFF);
    EXPECT_FALSE(s.SP_NA_ScanQualityChange()) << "the same byte again is no change";

    s.PS_NA_SetQuality(2, 0, 0, 0, 0, 1);
    EXPECT_EQ(s.PS_NA_Quality[2], 0x01);
    EXPECT_EQ(s.PS_NA_viewdata(2), 0) << "OV is a bit of the QDS octet, not of the status";
    unsigned char iv, nt, sb, bl, ov;
    s.BO_NA_SetQuality(1, 1, 1, 0, 1, 1);
    s.BO_NA_GetQuality(1, &iv, &nt, &sb, &bl, &ov);
    EXPECT_EQ((std::vector<int>{iv, nt, sb, bl, ov}), (std::vector<int>{1, 1, 0, 1, 1}));
    EXPECT_EQ(s.BO_NA_Qualflag[1], 1) << "GetQuality clears nothing";
}

// --- frames byte for byte ------------------------------------------------------

struct FrameCase {
    const Family* family;
    // For PS this also fixes the change detection: 0 to 0x0003 gives 03 00 after the status word.
    std::uint32_t value;   // written to point 0 after a first value of 0 ...
    std::uint8_t quality;  // ... with this quality byte (iv, nt, sb, bl, ov bits)
    const char* spont_default;
    const char* spont_widest;
    const char* reqcall_default;  // station interrogation of a family of one point
};

TEST_F(FamilyTest, FramesByteForByteWithDefaultAndWidestHeaders) {
    // Reading the BO default frame: type 07, one object, cause 03, common address 01, object
    // address 01 06 for 0x0601, the value low octet first as 78 56 34 12, then quality 00. SP and
    // DP carry value and quality in one octet, so 1 with 0x90 goes out as 91. The interrogation
    // frames have 81 in place of 01, the top bit marking a sequence, and cause 14 hex.
    const FrameCase cases[] = {
        {&kSP, 1, 0x90, "01 01 03 01 01 00 91", "01 01 03 00 01 02 01 00 00 91", "01 81 14 01 01 00 91"},
        {&kDP, 2, 0x00, "03 01 03 01 01 04 02", "03 01 03 00 01 02 01 04 00 02", "03 81 14 01 01 04 02"},
        {&kST, 0xFF, 0x01, "05 01 03 01 01 66 7F 01", "05 01 03 00 01 02 01 66 00 7F 01",
         "05 81 14 01 01 66 7F 01"},
        {&kBO, 0x12345678, 0x00, "07 01 03 01 01 06 78 56 34 12 00",
         "07 01 03 00 01 02 01 06 00 78 56 34 12 00", "07 81 14 01 01 06 78 56 34 12 00"},
        {&kPS, 0x0003, 0x10, "14 01 03 01 01 05 03 00 03 00 10", "14 01 03 00 01 02 01 05 00 03 00 03 00 10",
         "14 81 14 01 01 05 03 00 03 00 10"},
    };
    for (const FrameCase& c : cases) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::string(c.family->name) + (wide ? " widest" : " default"));
            auto& s = started();
            s.set_point_count(c.family->id, 1);
            if (wide)
                widest(s);
            c.family->set(s, 0, c.value);
            // Splits the octet into the five arguments: 0x90 gives iv 1, nt 0, sb 0, bl 1, ov 0.
            // Bits 1 to 3 have no argument and are not passed on.
            c.family->quality(s, 0, c.quality >> 7 & 1, c.quality >> 6 & 1, c.quality >> 5 & 1,
                              c.quality >> 4 & 1, c.quality & 1);
            const int n = c.family->event(s, buf);
            EXPECT_EQ(hex(buf, n), wide ? c.spont_widest : c.spont_default);
            // The value and the quality were both changed, yet one object reports the two
            // together.
            EXPECT_EQ(c.family->event(s, buf), 0) << "the object settled its point";
            if (!wide) {
                const int m = c.family->reqcall(s, buf, 0);
                EXPECT_EQ(hex(buf, m), c.reqcall_default);
            }
            // The next family's default run expects the narrow header again, so nothing of the
            // wide run may remain.
            s.ClearAll();
        }
    }
}

// SQ = 1 with the widest header: one 3-octet address after the originator
// and the 2-octet common address, then the elements.
TEST_F(FamilyTest, InterrogationAndBackgroundFramesWithTheWidestHeader) {
    auto& s = started();
    widest(s);
    s.set_point_count(F::kFamilyDP, 2);
    unsigned char v1 = 1, v2 = 2;
    s.DP_NA_SetData(0, &v1);
    s.DP_NA_SetData(1, &v2);
    EXPECT_EQ(hex(buf, s.DP_NA_GetReqcallFrame(buf, 0)), "03 82 14 00 01 02 01 04 00 01 02");
    s.DP_NA_BackFlag = 1;
    EXPECT_EQ(hex(buf, s.DP_NA_GetBackgroundFrame(buf)), "03 82 02 00 01 02 01 04 00 01 02");
    EXPECT_FALSE(s.DP_NA_ScanBackFlag());
}

TEST_F(FamilyTest, SpontaneousSinglePointsAsTheExampleAndTheirRemark) {
    auto& s = started();
    unsigned char one = 1, zero = 0;
    // Point 5 gets its 1 silently during start-up, so that the later 0 is a real change from 1 to
    // 0 and not an equal value that is dropped.
    s.end_of_init_ = 0;
    s.SP_NA_SetData(5, &one);
    s.end_of_init_ = 1;
    s.SP_NA_SetData(0, &one);
    s.SP_NA_SetData(5, &zero);
    const int n = s.SP_NA_GetEventFrame(buf);
    // Two objects, each with its own address: 01 00 with value 01, then 06 00 with value 00.
    // Addresses here start at 1, while the remark counts points from 0.
    EXPECT_EQ(hex(buf, n), "01 02 03 01 01 00 01 06 00 00");
    EXPECT_EQ(s.hooks, (std::vector<std::string>{"up", "msg"}));
    EXPECT_NE(std::string(s.AsduUpRemark).find(" SPYX[0] 0-->1  SPYX[5] 1-->0 "), std::string::npos)
        << s.AsduUpRemark;
    EXPECT_EQ(s.SP_NA_GetEventFrame(buf), 0);
}

TEST_F(FamilyTest, StationInterrogationOfThreePointsCompletesThePass) {
    auto& s = started();
    s.set_point_count(F::kFamilySP, 3);
    s.end_of_init_ = 0;
    unsigned char one = 1;
    s.SP_NA_SetData(0, &one);
    s.SP_NA_SetData(2, &one);
    s.end_of_init_ = 1;
    EXPECT_FALSE(s.SP_NA_ScanEventSpontFlag()) << "values of the start-up are not spontaneous";
    // Starts a station interrogation by hand: the flag asks for a pass and the cursor says where
    // it begins.
    s.SP_NA_ReqcallFlag = 1;
    s.SP_NA_ReqcallPtr = 0;
    EXPECT_TRUE(s.SP_NA_ScanReqcallFlag(0));
    const int n = s.SP_NA_GetReqcallFrame(buf, 0);
    EXPECT_EQ(hex(buf, n), "01 83 14 01 01 00 01 00 01");
    // A finished pass leaves both cursor and flag at 0. Were the flag still set, the scan would
    // start the same pass over again.
    EXPECT_EQ(s.SP_NA_ReqcallPtr, 0);
    EXPECT_EQ(s.SP_NA_ReqcallFlag, 0);
    EXPECT_FALSE(s.SP_NA_ScanReqcallFlag(0));
    EXPECT_EQ(s.hooks, (std::vector<std::string>{"up", "msg"}));
}

TEST_F(FamilyTest, InterrogationAndBackgroundSettlePendingChanges) {
    for (bool background : {false, true}) {
        auto& s = started();
        s.set_point_count(F::kFamilyDP, 4);
        unsigned char v = 2;
        // Point 1 is pending through its value and point 3 through its quality, so both kinds of
        // change must be settled by the one frame.
        s.DP_NA_SetData(1, &v);
        s.DP_NA_SetQuality(3, 1, 0, 0, 0, 0xFF);
        ASSERT_TRUE(s.DP_NA_ScanEventSpontFlag());
        const int n = background ? s.DP_NA_GetBackgroundFrame(buf) : s.DP_NA_GetReqcallFrame(buf, 0);
        EXPECT_EQ(hex(buf, n),
                  background ? "03 84 02 01 01 04 00 02 00 80" : "03 84 14 01 01 04 00 02 00 80");
        EXPECT_FALSE(s.DP_NA_ScanEventSpontFlag());
        EXPECT_EQ(s.DP_NA_GetEventFrame(buf), 0);
        // Background frames report no remark; interrogation frames of this family do.
        EXPECT_EQ(s.hooks.size(), background ? 0u : 1u);
        s.ClearAll();
    }
}

TEST_F(FamilyTest, GroupInterrogationClosesAFrameAtEveryGapAndGroupScansLookAhead) {
    auto& s = started();
    s.set_point_count(F::kFamilySP, 20);
    // Points 0 to 4 and 10 to 14 are in group 2, the others in group 3. A sequence frame names
    // just its first address, so the elements must be consecutive and a gap has to end the frame.
    for (int i = 0; i < 20; ++i) s.point_defs(F::kFamilySP)[i].group = (i / 5) % 2 == 0 ? 2 : 3;
    s.SP_NA_ReqcallFlag = 1;
    EXPECT_TRUE(s.SP_NA_ScanReqcallFlag(2));
    EXPECT_EQ(s.SP_NA_ReqcallFlag, 0) << "a group scan clears the start flag";
    EXPECT_EQ(hex(buf, s.SP_NA_GetReqcallFrame(buf, 2)), "01 85 16 01 01 00 00 00 00 00 00");
    EXPECT_EQ(s.SP_NA_ReqcallPtr, 10) << "the point after the gap opens the next frame";
    // Cause 16 hex is 22, which is 20 plus the group number. Address 0B is point 10. No point of
    // group 2 follows point 14, so this frame ends the pass.
    EXPECT_EQ(hex(buf, s.SP_NA_GetReqcallFrame(buf, 2)), "01 85 16 01 0B 00 00 00 00 00 00");
    EXPECT_EQ(s.SP_NA_ReqcallPtr, 0) << "the pass is complete";
}

TEST_F(FamilyTest, ThousandPointsInterrogatedIn127ElementFrames) {
    auto& s = started();
    s.SP_NA_ReqcallFlag = 1;
    for (int call = 1; call <= 8; ++call) {
        const int n = s.SP_NA_GetReqcallFrame(buf, 0);
        // 4 octets of header, 2 of address and 127 of elements. The 7-bit element count is the
        // limit here, not the 246 octets.
        ASSERT_EQ(n, 133) << call;
        EXPECT_EQ(buf[1], 0x80 | 127);
        EXPECT_EQ(s.SP_NA_ReqcallPtr, 127 * call);
        EXPECT_TRUE(s.SP_NA_ScanReqcallFlag(0));
    }
    // The default table has 1024 points; eight full frames carry 1016 and leave 8.
    EXPECT_EQ(s.SP_NA_GetReqcallFrame(buf, 0), 6 + 8);
    EXPECT_EQ(buf[1], 0x80 | 8);
    EXPECT_EQ(s.SP_NA_ReqcallPtr, 0);
    EXPECT_FALSE(s.SP_NA_ScanReqcallFlag(0));
}

// With the default widths and 246 octets: spontaneous objects and
// interrogation elements per frame, family by family.
TEST_F(FamilyTest, FitLimitsPerFamily) {
    // With 246 octets, 242 remain after the header for spontaneous objects and 240 after header
    // and address for a sequence. A BO object takes 2 + 4 + 1 = 7 octets, so 34 fit; as an element
    // it takes 5, so 48 fit. ST gives 242 / 4 = 60 and 240 / 2 = 120. SP and DP would fit 240
    // elements but stop at 127.
    struct Limit {
        const Family* family;
        int spontaneous, interrogation;
    } limits[] = {{&kSP, 80, 127}, {&kDP, 80, 127}, {&kST, 60, 120}, {&kBO, 34, 48}, {&kPS, 34, 48}};
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.family->name);
        auto& s = started();
        for (int i = 0; i < 100; ++i) l.family->set(s, i, 1);
        int n = l.family->event(s, buf);
        EXPECT_EQ(buf[1], l.spontaneous);
        EXPECT_LE(n, 246);
        EXPECT_TRUE(l.family->pending(s, l.spontaneous))
            << "the first object that did not fit keeps its flag";
        n = l.family->event(s, buf);
        // What is left of the 100 changes, or another full frame: 20 for SP, but 34 for BO, which
        // still has 66 waiting.
        EXPECT_EQ(buf[1], std::min(100 - l.spontaneous, l.spontaneous));
        EXPECT_EQ(buf[4] | buf[5] << 8, s.point_defs(l.family->id)[l.spontaneous].address)
            << "and opens the next frame";
        n = l.family->reqcall(s, buf, 0);
        EXPECT_EQ(buf[1], 0x80 | l.interrogation);
        EXPECT_LE(n, 246);
        s.ClearAll();
    }
}

TEST_F(FamilyTest, BackgroundPassRunsTheWholeTableAndClearsItsFlag) {
    auto& s = started();
    s.set_point_count(F::kFamilyBO, 50);
    s.BO_NA_BackFlag = 1;
    EXPECT_TRUE(s.BO_NA_ScanBackFlag());
    // 6 octets in front of 48 elements of 5 octets fill the frame exactly, which leaves two points
    // for the second one.
    EXPECT_EQ(s.BO_NA_GetBackgroundFrame(buf), 246);
    EXPECT_EQ(s.BO_NA_BackPtr, 48);
    EXPECT_TRUE(s.BO_NA_ScanBackFlag());
    EXPECT_EQ(s.BO_NA_GetBackgroundFrame(buf), 6 + 2 * 5);
    // The second frame opens at point 48, whose address is 0x0601 + 48 = 0x0631, sent as 31 06.
    EXPECT_EQ(hex(buf, 6), "07 82 02 01 31 06");
    EXPECT_EQ(s.BO_NA_BackPtr, 0);
    EXPECT_EQ(s.BO_NA_BackFlag, 0);
    EXPECT_FALSE(s.BO_NA_ScanBackFlag());
    EXPECT_TRUE(s.hooks.empty());
}

TEST_F(FamilyTest, EmptyFamiliesAndShrunkCountsNeverLoop) {
    for (const Family& f : kAll) {
        SCOPED_TRACE(f.name);
        auto& s = started();
        // Leaves a change pending at a point that the count of 0 then puts out of reach; the scan
        // must not report it, or a caller would wait for a frame that does not come.
        f.set(s, 700, 1);
        s.set_point_count(f.id, 0);
        EXPECT_FALSE(f.scan_event(s));
        EXPECT_EQ(f.event(s, buf), 0);
        EXPECT_EQ(f.reqcall(s, buf, 0), 0);
        EXPECT_EQ(f.back(s, buf), 0);
        // A cursor left beyond a smaller count starts again at 0.
        s.set_point_count(f.id, 10);
        // Family has no access to the cursors, so all five are set whichever family is being
        // tried.
        s.SP_NA_EventPtr = 900;
        s.DP_NA_EventPtr = 900;
        s.ST_NA_EventPtr = 900;
        s.BO_NA_EventPtr = 900;
        s.PS_NA_EventPtr = 900;
        // The last point within the new count: it is found if the search from the stale cursor
        // wraps round to 0 and covers the whole range.
        f.set(s, 9, 1);
        EXPECT_GT(f.event(s, buf), 0);
        EXPECT_EQ(f.back(s, buf) > 0, true);
        s.ClearAll();
    }
}

TEST_F(FamilyTest, ResetDropsPendingChangesOfServedFamiliesOnly) {
    auto& s = started();
    s.set_Tag_enable(1, true);
    unsigned char v = 1;
    s.SP_NA_SetData(0, &v);
    s.DP_NA_SetData(0, &v);
    s.SP_NA_ReqcallFlag = 1;
    // A cursor away from 0 stands for a background pass broken off halfway, which the reset has to
    // end as well.
    s.SP_NA_BackPtr = 7;
    s.ResetDataflag();
    EXPECT_FALSE(s.SP_NA_ScanEventSpontFlag());
    EXPECT_FALSE(s.SP_NA_ScanReqcallFlag(0));
    EXPECT_FALSE(s.SP_NA_ScanBackFlag());
    EXPECT_EQ(s.SP_NA_viewdata(0), 1) << "values stay";
    EXPECT_TRUE(s.DP_NA_ScanEventSpontFlag()) << "type 3 is not served";
}

TEST_F(FamilyTest, SpecialAndCyclicMembersNeverAnswer) {
    auto& s = started();
    unsigned char v = 1;
    // A change is pending, so the empty answers below are not just due to an idle station.
    s.SP_NA_SetData(0, &v);
    EXPECT_FALSE(s.SP_NA_ScanSpecialSpontFlag());
    EXPECT_EQ(s.SP_NA_GetSpecialFrame(buf), 0);
    EXPECT_FALSE(s.PS_NA_ScanCycleFlag());
    EXPECT_EQ(s.ST_NA_GetCycleFrame(buf), 0);
    EXPECT_EQ(s.ST_NA_CyclePtr, 0);
}

// --- packed single points --------------------------------------------------------

TEST_F(FamilyTest, PackedPointKeepsItsChangeDetectionUntilTheNextChange) {
    auto& s = started();
    unsigned short w = 0x0001;
    s.end_of_init_ = 0;
    s.PS_NA_SetData(0, &w);
    s.end_of_init_ = 1;
    w = 0x0003;
    s.PS_NA_SetData(0, &w);
    // Status 03 00, then change detection 02 00: 0x0001 to 0x0003 changes bit 1 alone.
    EXPECT_EQ(hex(buf, s.PS_NA_GetEventFrame(buf)), "14 01 03 01 01 05 03 00 02 00 00");
    EXPECT_NE(std::string(s.AsduUpRemark).find("PSYX[0] 0001-->0003 "), std::string::npos) << s.AsduUpRemark;
    s.hooks.clear();
    s.set_point_count(F::kFamilyPS, 1);
    s.PS_NA_ReqcallFlag = 1;
    // The change detection is still 02 00: it comes from the word and its old value, and sending
    // does not reset it.
    EXPECT_EQ(hex(buf, s.PS_NA_GetReqcallFrame(buf, 0)), "14 81 14 01 01 05 03 00 02 00 00");
    EXPECT_TRUE(s.hooks.empty()) << "packed interrogation frames report no remark";
    s.PS_NA_SetData(0, &w);  // the same word: nothing changes
    EXPECT_EQ(s.PS_NA_GetOldData(0), 0x0001);
}

// The status word and its change detection are read as one pair: with
// every write inverting all 16 states, a frame always shows them all changed.
TEST_F(FamilyTest, PackedStatusAndChangeDetectionAreNeverTorn) {
    auto& s = started();
    s.set_point_count(F::kFamilyPS, 1);
    unsigned short w = 0x00FF;
    // The two writes leave 0x00FF as the old word and 0xFF00 as the current one, so the first
    // frame already shows all 16 states changed.
    s.PS_NA_SetData(0, &w);
    w = 0xFF00;
    s.PS_NA_SetData(0, &w);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        // Starts at the value the station holds, so the first write is its inverse. Each write
        // then differs from the one before in all 16 bits, and none is dropped as equal.
        unsigned short v = 0xFF00;
        while (!stop.load()) {
            v = static_cast<unsigned short>(~v);
            s.PS_NA_SetData(0, &v);
        }
    });
    int torn = 0;
    for (int k = 0; k < 20000; ++k) {
        s.PS_NA_BackFlag = 1;
        ASSERT_EQ(s.PS_NA_GetBackgroundFrame(buf), 11);
        // Octets 8 and 9 hold the change detection, after 4 of header, 2 of address and 2 of
        // status. A status word paired with an old word from another write could give 0 here.
        if ((buf[8] | buf[9] << 8) != 0xFFFF)
            ++torn;
    }
    // Must come before the join, since the host thread loops until it sees the flag.
    stop = true;
    host.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
