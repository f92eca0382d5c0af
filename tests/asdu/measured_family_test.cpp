// The measured-value families on a station object: the change judge with the
// parameters of each family, cyclic points, the frames of types 9, 11, 13
// and 21 byte for byte, and what a frame settles.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "MeasuredProbe.h"

namespace {

using measuredtest::Bytes;

// Fixture for the tests that work on one family at a time. A test sets a starting value with
// preset, changes it with write, and then compares the frame or the flags that follow.
class MeasuredFamilyTest : public measuredtest::MeasuredTest {
protected:
    // Types 9, 11, 13 and 21 are the frames compared below; 110 to 112 are the parameter
    // activations that JudgeTable sends before each case.
    void on_init(MeasuredProbe& st) override {
        for (unsigned char type : {9, 11, 13, 21, 110, 111, 112}) st.set_Tag_enable(type, true);
    }
    // Only fields six to nine of the line vary, in the order NA, NB, NC, ND; the others stay at
    // 1024. The tests that use it call it before they first touch the station.
    void counts(int me_na, int me_nb, int me_nc, int me_nd) {
        write_station_file("asDataTypedef.txt", "1024 1024 1024 1024 1024 " + std::to_string(me_na) + " " +
                                                    std::to_string(me_nb) + " " + std::to_string(me_nc) +
                                                    " " + std::to_string(me_nd) + " 1024 1024 1024 1024");
    }
    // Values as start-up leaves them: stored, no change flag.
    template <class V>
    void preset(void (CDataASDU::*set)(int, V*), int i, V v) {
        // With the mark at 0 a setter stores the value without raising a change flag, so a later
        // frame can only come from what the test itself does.
        station().end_of_init_ = 0;
        (station().*set)(i, &v);
        // The mark has to be set again here, or the writes under test would be stored silently as
        // well.
        station().end_of_init_ = 1;
    }
    // The setters take a pointer, so the value is passed by copy and its address handed on. Calls
    // with a literal name the type, as in write<unsigned short>, because a plain 7 would deduce
    // int and clash with the setter's type.
    template <class V>
    void write(void (CDataASDU::*set)(int, V*), int i, V v) {
        (station().*set)(i, &v);
    }
    // Bit 0 of the attribute marks a point as cyclic; the OR keeps the other bits as they are.
    void cyclic(CDataASDU::PointFamily family, int i) { station().point_defs(family)[i].attribute |= 1; }
};

// --- the change judge, per family, with parameters set by activation ---------

struct JudgeCase {
    const char* name;
    // Doubles hold the signed word values and the float values alike, NaN included; activate and
    // run convert them to the type of the family.
    double threshold, low, high;  // as the parameter activation sends them
    double stored, update;
    bool reported;  // stored and flagged; otherwise refused and not stored
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Limits are tested against the stored value, not the update: 100 to 2000 with a high limit of
// 1000 is refused, since 100 is within the limits and the difference of 1900 is inside the
// deadband of 5000. Once 2000 is stored, even an equal update is reported. For the deadband alone,
// 100 to 105 differs by 5 and is refused at 10, while 111 differs by 11 and passes.
const JudgeCase kWordCases[] = {
    {"real change", 0, -32768, 32767, 100, 101, true},
    {"equal value", 0, -32768, 32767, 101, 101, false},
    {"signed difference", 7, -32768, 32767, -5, 3, true},
    {"inside the deadband", 10, -32768, 32767, 100, 105, false},
    {"beyond the deadband", 10, -32768, 32767, 100, 111, true},
    {"limit tests the stored value", 5000, -32768, 1000, 100, 2000, false},
    {"stored beyond the high limit", 5000, -32768, 1000, 2000, 2000, true},
    {"most negative word", 0, -32768, 32767, -32768, -32768, true},
    {"stored below a positive low limit", 0, 50, 32767, -10, -10, true},
};
// The small values, such as 1.25 and 0.5, are exact in binary, so no rounding blurs a comparison
// with the deadband. A comparison with NaN is false, which is why a NaN high limit leaves 200000
// unreported; a stored NaN must still give way to a real value.
const JudgeCase kFloatCases[] = {
    {"real change", 0, -100000, 100000, 1.5, 1.75, true},
    {"equal value", 0, -100000, 100000, 1.5, 1.5, false},
    {"inside the deadband", 0.5, -100000, 100000, 1.0, 1.25, false},
    {"stored beyond the default high limit", 0, -100000, 100000, 150000, 150000, true},
    {"NaN replaced", 0, -100000, 100000, kNaN, 1.0, true},
    {"NaN deadband counts as 0", kNaN, -100000, 100000, 1.0, 1.25, true},
    {"NaN high limit never fires", 0, -100000, kNaN, 200000, 200000, false},
};

// One family as the judge tests drive it.
struct FamilyUnderTest {
    // More than a label: run compares this text to choose the setters of a word family, and any
    // word family not named ME_NA or ME_NB is handled as ME_ND.
    const char* name;
    bool is_float;
    // Serves as the type byte of the request and also selects the decoder in activate.
    unsigned char param_type;
    // Object address of the parameter for point 0; point i has this address plus i.
    std::uint32_t param_first;
};
// ME_NA and ME_ND share parameter entries, so a case of one family overwrites what the other left
// at the same index. This does no harm because run sets all three parameters anew before each
// case.
const FamilyUnderTest kFamilies[] = {
    {"ME_NA", false, 110, 0x5001},
    {"ME_NB", false, 111, 0x5401},
    {"ME_ND", false, 110, 0x5001},  // judged with the P_ME_NA entry of its index
    {"ME_NC", true, 112, 0x5801},
};

// Sets the parameters through the activation decoders instead of writing the tables, so the
// decoding of each value is tested together with the judge.
class JudgeTable : public MeasuredFamilyTest {
protected:
    void activate(const FamilyUnderTest& f, int i, unsigned char kind, double value) {
        // One object with cause 6, activation, for station address 1.
        Bytes req{f.param_type, 0x01, 0x06, 0x01};
        // The address goes out low byte first: point 2 of ME_NB is 0x5401 + 2 = 0x5403, sent as 03
        // 54.
        const std::uint32_t ioa = f.param_first + static_cast<std::uint32_t>(i);
        req.push_back(static_cast<unsigned char>(ioa));
        req.push_back(static_cast<unsigned char>(ioa >> 8));
        if (f.is_float) {
            // The bits are copied out and sent low byte first, whatever the byte order of the
            // host: 0.5 is 0x3F000000 and leaves as 00 00 00 3F.
            const float v = static_cast<float>(value);
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int k = 0; k < 4; ++k) req.push_back(static_cast<unsigned char>(bits >> (8 * k)));
        } else {
            // The step through the signed type matters: converting a negative double straight to
            // an unsigned type is undefined. Here -32768 becomes 0x8000 and is sent as 00 80.
            const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
            req.push_back(static_cast<unsigned char>(v));
            req.push_back(static_cast<unsigned char>(v >> 8));
        }
        // The last byte says which parameter is meant; run uses 1 for the threshold, 3 for the low
        // limit and 4 for the high limit.
        req.push_back(kind);
        auto decoder = f.param_type == 110   ? &MeasuredProbe::decodeP_ME_NA_1
                       : f.param_type == 111 ? &MeasuredProbe::decodeP_ME_NB_1
                                             : &MeasuredProbe::decodeP_ME_NC_1;
        station().receive(10, decoder, req);
        // Cause 7 confirms the activation. A failed ASSERT leaves only this helper, so run would
        // still carry on with the case.
        ASSERT_EQ(station().serv_GetNextCOT(10), 7);
    }

    // Runs the case on point i; returns whether the update was reported, and
    // checks that a refused update was not stored.
    void run(const FamilyUnderTest& f, const JudgeCase& c, int i) {
        // All three are sent for each case, because an entry keeps its values and would otherwise
        // carry the limits of another family's case.
        activate(f, i, 1, c.threshold);
        activate(f, i, 3, c.low);
        activate(f, i, 4, c.high);
        const std::string what = std::string(f.name) + ": " + c.name;
        MeasuredProbe& st = station();
        if (f.is_float) {
            const float s = static_cast<float>(c.stored), u = static_cast<float>(c.update);
            preset(&CDataASDU::ME_NC_SetData, i, s);
            write(&CDataASDU::ME_NC_SetData, i, u);
            const float now = st.ME_NC_viewdata(i);
            EXPECT_EQ(st.ME_NC_Dataflag[i] != 0, c.reported) << what;
            const float expected = c.reported ? u : s;
            // Compares bits rather than values, so the check is exact and would also hold for a
            // NaN, which never equals itself.
            EXPECT_EQ(std::memcmp(&now, &expected, sizeof now), 0) << what;
            return;
        }
        // The table gives signed numbers while the setters take unsigned words: -5 is written as
        // 0xFFFB.
        const auto s = static_cast<unsigned short>(static_cast<std::int16_t>(c.stored));
        const auto u = static_cast<unsigned short>(static_cast<std::int16_t>(c.update));
        unsigned short now = 0;
        bool flagged = false;
        if (std::strcmp(f.name, "ME_NA") == 0) {
            preset(&CDataASDU::ME_NA_SetData, i, s);
            write(&CDataASDU::ME_NA_SetData, i, u);
            now = st.ME_NA_viewdata(i);
            flagged = st.ME_NA_Dataflag[i] != 0;
        } else if (std::strcmp(f.name, "ME_NB") == 0) {
            preset(&CDataASDU::ME_NB_SetData, i, s);
            write(&CDataASDU::ME_NB_SetData, i, u);
            now = st.ME_NB_viewdata(i);
            flagged = st.ME_NB_Dataflag[i] != 0;
        } else {
            preset(&CDataASDU::ME_ND_SetData, i, s);
            write(&CDataASDU::ME_ND_SetData, i, u);
            now = st.ME_ND_viewdata(i);
            flagged = st.ME_ND_Dataflag[i] != 0;
        }
        EXPECT_EQ(flagged, c.reported) << what;
        // A refused update must leave the old value in place, so that later differences are still
        // measured from it.
        EXPECT_EQ(now, c.reported ? u : s) << what;
    }
};

TEST_F(JudgeTable, EveryFamilyJudgesWithItsOwnParameters) {
    for (const FamilyUnderTest& f : kFamilies) {
        // Each case gets a point of its own, so a flag or value left by one case cannot decide the
        // next.
        int i = 0;
        if (f.is_float)
            for (const JudgeCase& c : kFloatCases) run(f, c, i++);
        else
            for (const JudgeCase& c : kWordCases) run(f, c, i++);
    }
}

TEST_F(MeasuredFamilyTest, BeforeTheEndOfInitialisationValuesAreStoredSilently) {
    station().end_of_init_ = 0;
    write<unsigned short>(&CDataASDU::ME_NA_SetData, 0, 7);
    // The repeated write shows that neither a new value nor an equal one raises a flag while the
    // mark is 0.
    write<unsigned short>(&CDataASDU::ME_NA_SetData, 0, 7);
    EXPECT_EQ(station().ME_NA_viewdata(0), 7);
    EXPECT_FALSE(station().ME_NA_ScanEventSpontFlag());
}

TEST_F(MeasuredFamilyTest, ChangeThatReturnsIsNotWithdrawn) {
    preset<unsigned short>(&CDataASDU::ME_NA_SetData, 0, 5);
    write<unsigned short>(&CDataASDU::ME_NA_SetData, 0, 6);
    write<unsigned short>(&CDataASDU::ME_NA_SetData, 0, 5);
    EXPECT_EQ(station().ME_NA_Dataflag[0], 1);
    EXPECT_EQ(station().ME_NA_viewdata(0), 5);
    // The old value is the one before the latest write, 6, and not the 5 from before the first
    // change.
    EXPECT_EQ(station().ME_NA_GetOldData(0), 6);
}

// --- frames -------------------------------------------------------------------

TEST_F(MeasuredFamilyTest, SpontaneousFramesOfEveryFamily) {
    // Point 0 has address 0x4001, sent as 01 40, and the word follows low byte first as 34 12. The
    // closing 00 is the quality byte.
    write<unsigned short>(&CDataASDU::ME_NA_SetData, 0, 0x1234);
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetEventFrame),
              (Bytes{0x09, 0x01, 0x03, 0x01, 0x01, 0x40, 0x34, 0x12, 0x00}));
    EXPECT_FALSE(station().ME_NA_ScanEventSpontFlag());

    write<unsigned short>(&CDataASDU::ME_NB_SetData, 2, 0xFFFE);
    // The first 1 gives 0x80 and the last 1 gives 0x01, together the 0x81 at the end of the frame;
    // the arguments of 0xFF add no bit.
    station().ME_NB_SetQuality(2, 1, 0xFF, 0xFF, 0xFF, 1);
    EXPECT_EQ(station().frame(&CDataASDU::ME_NB_GetEventFrame),
              (Bytes{0x0B, 0x01, 0x03, 0x01, 0x03, 0x44, 0xFE, 0xFF, 0x81}));

    // 12.5 is 0x41480000 as a float, so its bytes travel as 00 00 48 41.
    write<float>(&CDataASDU::ME_NC_SetData, 1, 12.5f);
    EXPECT_EQ(station().frame(&CDataASDU::ME_NC_GetEventFrame),
              (Bytes{0x0D, 0x01, 0x03, 0x01, 0x02, 0x48, 0x00, 0x00, 0x48, 0x41, 0x00}));

    // Type 21 carries no quality byte, so the frame ends with the value.
    write<unsigned short>(&CDataASDU::ME_ND_SetData, 0, 0x5678);
    EXPECT_EQ(station().frame(&CDataASDU::ME_ND_GetEventFrame),
              (Bytes{0x15, 0x01, 0x03, 0x01, 0x01, 0x4C, 0x78, 0x56}));
}

TEST_F(MeasuredFamilyTest, QualityOnlyChangeIsSentWithTheCurrentValue) {
    // The preset leaves no flag, so the frame below is owed to the quality alone.
    preset<unsigned short>(&CDataASDU::ME_NA_SetData, 3, 0x0102);
    station().ME_NA_SetQuality(3, 1, 0xFF, 0xFF, 0xFF, 0xFF);
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetEventFrame),
              (Bytes{0x09, 0x01, 0x03, 0x01, 0x04, 0x40, 0x02, 0x01, 0x80}));
    station().ME_NA_SetQuality(3, 1, 0xFF, 0xFF, 0xFF, 0xFF);
    EXPECT_FALSE(station().ME_NA_ScanEventSpontFlag()) << "the same byte again is no change";
}

TEST_F(MeasuredFamilyTest, QualityFreeFramesStillSettleTheQualityChange) {
    preset<unsigned short>(&CDataASDU::ME_ND_SetData, 0, 0x0009);
    station().ME_ND_SetQuality(0, 1, 0xFF, 0xFF, 0xFF, 0xFF);
    ASSERT_TRUE(station().ME_ND_ScanEventSpontFlag());
    EXPECT_EQ(station().frame(&CDataASDU::ME_ND_GetEventFrame),
              (Bytes{0x15, 0x01, 0x03, 0x01, 0x01, 0x4C, 0x09, 0x00}));
    // The frame cannot show the quality, yet it has to clear the change; otherwise the scan would
    // go on reporting a point that has nothing new to send.
    EXPECT_FALSE(station().ME_ND_ScanEventSpontFlag());
    EXPECT_TRUE(station().frame(&CDataASDU::ME_ND_GetEventFrame).empty());
}

TEST_F(MeasuredFamilyTest, InterrogationFramesOfEveryFamilyWithTheirGroup) {
    counts(2, 2, 1, 2);
    preset<unsigned short>(&CDataASDU::ME_NA_SetData, 1, 0x8000);
    preset<unsigned short>(&CDataASDU::ME_NB_SetData, 0, 300);
    preset<float>(&CDataASDU::ME_NC_SetData, 0, -1.0f);
    preset<unsigned short>(&CDataASDU::ME_ND_SetData, 1, 0x1234);
    station().ME_NA_ReqcallFlag = 1;
    EXPECT_TRUE(station().ME_NA_ScanReqcallFlag(0));
    // The cause is 20 plus the group: 29, or 0x1D, for group 9, and 0x14 for group 0, the whole
    // station. In 0x82 the top bit says that one address is followed by consecutive elements, here
    // two.
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetReqcallFrame, 9),
              (Bytes{0x09, 0x82, 0x1D, 0x01, 0x01, 0x40, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}));
    EXPECT_NE(std::string(station().AsduUpRemark).find("组号:9"), std::string::npos)
        << station().AsduUpRemark;
    // Both points fitted into one frame, so the pass is over: the pointer is back at the start and
    // the request is withdrawn.
    EXPECT_EQ(station().ME_NA_ReqcallPtr, 0);
    EXPECT_EQ(station().ME_NA_ReqcallFlag, 0);
    EXPECT_EQ(station().frame(&CDataASDU::ME_NB_GetReqcallFrame, 0),
              (Bytes{0x0B, 0x82, 0x14, 0x01, 0x01, 0x44, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(station().frame(&CDataASDU::ME_NC_GetReqcallFrame, 0),
              (Bytes{0x0D, 0x81, 0x14, 0x01, 0x01, 0x48, 0x00, 0x00, 0x80, 0xBF, 0x00}));
    EXPECT_EQ(station().frame(&CDataASDU::ME_ND_GetReqcallFrame, 0),
              (Bytes{0x15, 0x82, 0x14, 0x01, 0x01, 0x4C, 0x00, 0x00, 0x34, 0x12}));
    // A group without points of the family.
    EXPECT_TRUE(station().frame(&CDataASDU::ME_NA_GetReqcallFrame, 3).empty());
    EXPECT_FALSE(station().ME_NA_ScanReqcallFlag(3));
}

TEST_F(MeasuredFamilyTest, BackgroundFramesReportTheirRemark) {
    counts(1, 1, 1, 1);
    station().ME_NB_BackFlag = 1;
    EXPECT_TRUE(station().ME_NB_ScanBackFlag());
    // Empties the record so that the count below covers this one frame only.
    station().hooks.clear();
    EXPECT_EQ(station().frame(&CDataASDU::ME_NB_GetBackgroundFrame),
              (Bytes{0x0B, 0x81, 0x02, 0x01, 0x01, 0x44, 0x00, 0x00, 0x00}));
    EXPECT_EQ(station().hooks.size(), 1u);
    // The single point of the family ends the pass, and with it the request for background frames.
    EXPECT_FALSE(station().ME_NB_ScanBackFlag());
}

TEST_F(MeasuredFamilyTest, CyclicPointsTravelOnlyInCyclicFrames) {
    counts(3, 1, 1, 1);
    // Marked before the writes, so that the middle one of three points is cyclic when its change
    // is judged.
    cyclic(CDataASDU::kFamilyME_NA, 1);
    EXPECT_TRUE(station().ME_NA_ScanCycleFlag());
    EXPECT_FALSE(station().ME_NB_ScanCycleFlag());
    for (int i = 0; i < 3; ++i)
        write<unsigned short>(&CDataASDU::ME_NA_SetData, i, static_cast<unsigned short>(i + 1));

    // Spontaneous: points 0 and 2 only; point 1 stays pending for no scan.
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetEventFrame),
              (Bytes{0x09, 0x02, 0x03, 0x01, 0x01, 0x40, 0x01, 0x00, 0x00, 0x03, 0x40, 0x03, 0x00, 0x00}));
    EXPECT_FALSE(station().ME_NA_ScanEventSpontFlag());

    // Interrogation: two SQ 1 frames, split at the cyclic point.
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetReqcallFrame, 0),
              (Bytes{0x09, 0x81, 0x14, 0x01, 0x01, 0x40, 0x01, 0x00, 0x00}));
    // A frame with a single address can only cover neighbouring points. Leaving out point 1 breaks
    // the run, so point 2 needs a frame with its own address, 0x4003.
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetReqcallFrame, 0),
              (Bytes{0x09, 0x81, 0x14, 0x01, 0x03, 0x40, 0x03, 0x00, 0x00}));
    EXPECT_EQ(station().ME_NA_ReqcallPtr, 0);

    // Cyclic: point 1, SQ 0, cause 1; the pass starts again after the end.
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetCycleFrame),
              (Bytes{0x09, 0x01, 0x01, 0x01, 0x02, 0x40, 0x02, 0x00, 0x00}));
    EXPECT_EQ(station().ME_NA_CyclePtr, 0);
    EXPECT_EQ(station().ME_NA_Dataflag[1], 0) << "a cyclic frame settles the point";
    // A second call gives a frame of the same size, though the point has not changed since the
    // first.
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetCycleFrame).size(), 9u);

    // Background skips it too.
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetBackgroundFrame)[1], 0x81);
}

struct CapacityCase {
    const char* name;
    // Each object brings its own address. For ME_NA that is 2 address, 2 value and 1 quality
    // bytes, so 48 objects and the 4 leading bytes make 244.
    int spontaneous;    // objects of a full spontaneous (and cyclic) frame
    // The address is sent once, so the elements are smaller: 80 of 3 bytes for ME_NA plus 6
    // leading bytes make 246. The 48 of ME_NC and the 120 of ME_ND come to 246 as well.
    int interrogation;  // elements of a full interrogation frame
};

TEST_F(MeasuredFamilyTest, FullFramesHoldWhatTheLargestAsduAllows) {
    struct Family {
        CapacityCase expected;
        int (CDataASDU::*event)(unsigned char*);
        int (CDataASDU::*reqcall)(unsigned char*, unsigned char);
        int (CDataASDU::*cycle)(unsigned char*);
        // Wrapped in a function because the setters differ in their value type, which lets one
        // loop drive all the families.
        std::function<void(int)> write;
        CDataASDU::PointFamily family;
    };
    MeasuredProbe& st = station();
    const Family families[] = {
        {{"ME_NA", 48, 80},
         &CDataASDU::ME_NA_GetEventFrame,
         &CDataASDU::ME_NA_GetReqcallFrame,
         &CDataASDU::ME_NA_GetCycleFrame,
         [&](int i) {
             write<unsigned short>(&CDataASDU::ME_NA_SetData, i, static_cast<unsigned short>(i + 1));
         },
         CDataASDU::kFamilyME_NA},
        {{"ME_NB", 48, 80},
         &CDataASDU::ME_NB_GetEventFrame,
         &CDataASDU::ME_NB_GetReqcallFrame,
         &CDataASDU::ME_NB_GetCycleFrame,
         [&](int i) {
             write<unsigned short>(&CDataASDU::ME_NB_SetData, i, static_cast<unsigned short>(i + 1));
         },
         CDataASDU::kFamilyME_NB},
        {{"ME_NC", 34, 48},
         &CDataASDU::ME_NC_GetEventFrame,
         &CDataASDU::ME_NC_GetReqcallFrame,
         &CDataASDU::ME_NC_GetCycleFrame,
         [&](int i) { write<float>(&CDataASDU::ME_NC_SetData, i, i + 1.0f); },
         CDataASDU::kFamilyME_NC},
        {{"ME_ND", 60, 120},
         &CDataASDU::ME_ND_GetEventFrame,
         &CDataASDU::ME_ND_GetReqcallFrame,
         &CDataASDU::ME_ND_GetCycleFrame,
         [&](int i) {
             write<unsigned short>(&CDataASDU::ME_ND_SetData, i, static_cast<unsigned short>(i + 1));
         },
         CDataASDU::kFamilyME_ND},
    };
    for (const Family& f : families) {
        // 200 points are more than the largest frame holds, 120, so each frame is cut by its size
        // and not by a lack of points. The values start at 1 because writing 0 over an initial 0
        // would be no change for point 0.
        for (int i = 0; i < 200; ++i) f.write(i);
        EXPECT_EQ(st.frame(f.event)[1], f.expected.spontaneous) << f.expected.name;
        EXPECT_EQ(st.frame(f.reqcall, 0)[1], 0x80 | f.expected.interrogation) << f.expected.name;
        // Done last: cyclic points are left out of spontaneous and interrogation frames, so
        // marking them sooner would leave the two checks above with nothing to count.
        for (int i = 0; i < 1024; ++i) cyclic(f.family, i);
        EXPECT_EQ(st.frame(f.cycle)[1], f.expected.spontaneous) << f.expected.name;
    }
}

TEST_F(MeasuredFamilyTest, SpontaneousRingWrapsAroundTheTable) {
    write<unsigned short>(&CDataASDU::ME_NA_SetData, 1022, 1);
    write<unsigned short>(&CDataASDU::ME_NA_SetData, 3, 2);
    // The search starts here, meets 1022 first, and reaches 3 only after passing the end of the
    // table at 1023. Starting from 0 would put point 3 first. Point 1022 has address 0x4001 + 1022
    // = 0x43FF, sent as FF 43.
    station().ME_NA_EventPtr = 1020;
    EXPECT_EQ(station().frame(&CDataASDU::ME_NA_GetEventFrame),
              (Bytes{0x09, 0x02, 0x03, 0x01, 0xFF, 0x43, 0x01, 0x00, 0x00, 0x04, 0x40, 0x02, 0x00, 0x00}));
}

}  // namespace
