// Parameters of measured values on a station object: activation by the
// controlling station with each kind and each refusal, the host's deadband
// setter, the group interrogation, and the entries the change judge reads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "MeasuredProbe.h"

namespace {

using measuredtest::Bytes;

// The slot that ties a request to its answer: receive, pending and confirm must all name the same
// one.
constexpr unsigned char kSlot = 10;

// Builds the nine octets of one object with common address 1, low octets first. A negative value
// is passed as its unsigned word, such as 0xFFF6 for -10.
Bytes word_activation(unsigned char cause, std::uint16_t ioa, std::uint16_t value, unsigned char qpm) {
    return {0x6E,
            0x01,
            cause,
            0x01,
            static_cast<unsigned char>(ioa),
            static_cast<unsigned char>(ioa >> 8),
            static_cast<unsigned char>(value),
            static_cast<unsigned char>(value >> 8),
            qpm};
}

Bytes float_activation(std::uint16_t ioa, float value, unsigned char qpm) {
    // The bits are taken with memcpy because reading a float through an integer pointer is
    // undefined. The shifts then give the low octet first on any host.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {0x70,
            0x01,
            0x06,
            0x01,
            static_cast<unsigned char>(ioa),
            static_cast<unsigned char>(ioa >> 8),
            static_cast<unsigned char>(bits),
            static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(bits >> 16),
            static_cast<unsigned char>(bits >> 24),
            qpm};
}

// Works on a copy, so the caller's request stays as it was. Octet 2 is the cause because type and
// VSQ come before it.
Bytes with_cause(Bytes b, unsigned char cause) {
    b[2] = cause;
    return b;
}

class ParameterTest : public measuredtest::MeasuredTest {
protected:
    void on_init(MeasuredProbe& st) override {
        // An activation of a type that is not listed is refused with cause 44, so the parameter
        // types are listed along with the measured ones.
        for (unsigned char type : {9, 11, 13, 21, 110, 111, 112}) st.set_Tag_enable(type, true);
    }
    void activate_na(const Bytes& req) { station().receive(kSlot, &MeasuredProbe::decodeP_ME_NA_1, req); }
    void activate_nc(const Bytes& req) { station().receive(kSlot, &MeasuredProbe::decodeP_ME_NC_1, req); }
    Bytes confirm_na() { return station().confirm(kSlot, &MeasuredProbe::encodeP_ME_NA_1); }
    Bytes confirm_nc() { return station().confirm(kSlot, &MeasuredProbe::encodeP_ME_NC_1); }
    // The getter returns an unsigned word; the cast makes the default low limit read -32768 and
    // not 32768.
    std::int16_t na(int i, unsigned char kind) {
        return static_cast<std::int16_t>(station().P_ME_NA_GetData(i, kind));
    }

    // A stored value as start-up leaves it (no change flag), then an update
    // judged after the end of initialisation.
    template <class V>
    void stored_then(void (CDataASDU::*set)(int, V*), int i, V stored, V update) {
        // Callers name V outright, because literals such as 100 are ints and would clash with the
        // setter's unsigned short. end_of_init_ is left at 1, so later calls of the setter in the
        // same test are judged too.
        station().end_of_init_ = 0;
        (station().*set)(i, &stored);
        station().end_of_init_ = 1;
        (station().*set)(i, &update);
    }
    // The eleventh number is the count of P_ME_NA entries. The tests call this before their first
    // use of station(); keep that order.
    void counts(const std::string& line) { write_station_file("asDataTypedef.txt", line); }
};

TEST_F(ParameterTest, ActivationWritesItsKindAndIsConfirmedWithTheWholeRequest) {
    struct Case {
        unsigned char qpm;
        unsigned char kind;  // 0: nothing written
    };
    for (const Case c :
         {Case{0x01, 1}, Case{0x02, 2}, Case{0x03, 3}, Case{0x04, 4}, Case{0x41, 1}, Case{0x05, 0}}) {
        // Address 0x5003 is index 2. QPM 0x41 counts as kind 1, and kind 5 is confirmed like the
        // others although it stores nothing.
        const Bytes req = word_activation(0x06, 0x5003, 0xFFF6, c.qpm);
        activate_na(req);
        EXPECT_EQ(confirm_na(), with_cause(req, 0x07)) << int(c.qpm);
        const std::int16_t defaults[] = {0, 0, -32768, 32767};
        for (unsigned char kind = 1; kind <= 4; ++kind)
            EXPECT_EQ(na(2, kind), kind == c.kind ? -10 : defaults[kind - 1])
                << int(c.qpm) << " kind " << int(kind);
        station().ClearAll();  // defaults again for the next case
        // If 110 were not listed after ClearAll, the next request would be refused with cause 44.
        station().set_Tag_enable(110, true);
    }
    // The remark shows the index counted from 0 and the raw word, so the value stored as -10 is
    // printed as 65526.
    EXPECT_NE(std::string(station().AsduDnRemark).find(" 设串点号:2  setval=65526"), std::string::npos)
        << station().AsduDnRemark;
}

TEST_F(ParameterTest, RefusalsAnswerWithTheirCauseAndWriteNothing) {
    struct Case {
        const char* name;
        Bytes req;
        unsigned char cause;
        bool listed;
    };
    const Case cases[] = {
        {"type not listed", word_activation(0x06, 0x5001, 5, 1), 44, false},
        {"deactivation", word_activation(0x08, 0x5001, 5, 1), 45, true},
        {"foreign common address", {0x6E, 0x01, 0x06, 0x02, 0x01, 0x50, 0x05, 0x00, 0x01}, 46, true},
        {"broadcast common address", {0x6E, 0x01, 0x06, 0xFF, 0x01, 0x50, 0x05, 0x00, 0x01}, 46, true},
        {"address one beyond the range", word_activation(0x06, 0x5401, 5, 1), 47, true},
    };
    for (const Case& c : cases) {
        station().set_Tag_enable(110, c.listed);
        activate_na(c.req);
        // A refusal is answered too, so the slot must be pending, unlike after a request that is
        // too short.
        ASSERT_TRUE(station().pending(kSlot)) << c.name;
        Bytes expected = with_cause(c.req, c.cause);
        expected[3] = 0x01;  // our own common address
        EXPECT_EQ(confirm_na(), expected) << c.name;
        // Each request carries the value 5 with kind 1, so a 5 here would mean that the entry was
        // written despite the refusal.
        EXPECT_EQ(na(0, 1), 0) << c.name;
    }
}

TEST_F(ParameterTest, ShortActivationIsDroppedWithoutAnswer) {
    const Bytes req = word_activation(0x06, 0x5001, 5, 1);
    for (std::size_t n = 0; n < req.size(); ++n) {
        activate_na(Bytes(req.begin(), req.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(station().pending(kSlot)) << n;
        EXPECT_EQ(na(0, 1), 0) << n;
    }
}

TEST_F(ParameterTest, ActivatedDeadbandGovernsBothFamiliesOfItsIndex) {
    activate_na(word_activation(0x06, 0x5001, 5, 1));
    EXPECT_EQ(confirm_na(), word_activation(0x07, 0x5001, 5, 1));
    // The deadband must be exceeded: 105 - 100 = 5 is neither stored nor reported, while 106 - 100
    // = 6 is both. The difference is taken from the stored 100, not from the last update, so small
    // steps add up until they pass. Both families read entry 0 of P_ME_NA.
    stored_then<unsigned short>(&CDataASDU::ME_NA_SetData, 0, 100, 105);
    stored_then<unsigned short>(&CDataASDU::ME_ND_SetData, 0, 100, 105);
    EXPECT_EQ(station().ME_NA_viewdata(0), 100);
    EXPECT_EQ(station().ME_ND_viewdata(0), 100);
    EXPECT_FALSE(station().ME_NA_ScanEventSpontFlag());
    EXPECT_FALSE(station().ME_ND_ScanEventSpontFlag());
    unsigned short v = 106;
    station().ME_NA_SetData(0, &v);
    station().ME_ND_SetData(0, &v);
    EXPECT_EQ(station().ME_NA_viewdata(0), 106);
    EXPECT_EQ(station().ME_ND_viewdata(0), 106);
    EXPECT_TRUE(station().ME_NA_ScanEventSpontFlag());
    EXPECT_TRUE(station().ME_ND_ScanEventSpontFlag());
}

TEST_F(ParameterTest, FloatActivationSetsTheLimitOfItsPoint) {
    activate_nc(float_activation(0x5801, 12.5f, 4));
    EXPECT_EQ(confirm_nc(), with_cause(float_activation(0x5801, 12.5f, 4), 0x07));
    EXPECT_EQ(station().P_ME_NC_GetData(0, 4), 12.5f);
    EXPECT_NE(std::string(station().AsduDnRemark).find(" setval=12.500000"), std::string::npos)
        << station().AsduDnRemark;
    // A stored magnitude above 12.5 reports even an equal update.
    stored_then<float>(&CDataASDU::ME_NC_SetData, 0, 20.0f, 20.0f);
    EXPECT_TRUE(station().ME_NC_ScanEventSpontFlag());
}

TEST_F(ParameterTest, NaNFromThePeerNeverFreezesAPoint) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so a deadband used as it stands would never be exceeded and
    // the point would stop reporting. The NaN is stored as received, but the judge counts it as 0:
    // a second 1.0 is no change, 1.25 is one.
    activate_nc(float_activation(0x5801, nan, 1));  // deadband of point 0
    activate_nc(float_activation(0x5802, nan, 4));  // high limit of point 1
    EXPECT_TRUE(std::isnan(station().P_ME_NC_GetData(0, 1)));

    stored_then<float>(&CDataASDU::ME_NC_SetData, 0, 1.0f, 1.0f);
    EXPECT_FALSE(station().ME_NC_ScanEventSpontFlag()) << "a NaN deadband counts as 0";
    float v = 1.25f;
    station().ME_NC_SetData(0, &v);
    EXPECT_TRUE(station().ME_NC_ScanEventSpontFlag());
    // Clears the change of point 0, so the next scan speaks for point 1 only.
    station().ME_NC_ResetDataflag();

    // 200000 is above the default high limit of 100000, where an equal update would report, as 20
    // over 12.5 does in the test before.
    stored_then<float>(&CDataASDU::ME_NC_SetData, 1, 200000.0f, 200000.0f);
    EXPECT_FALSE(station().ME_NC_ScanEventSpontFlag()) << "a NaN high limit never fires";
}

TEST_F(ParameterTest, GroupInterrogationSendsFourObjectsPerEntryInFramesThatFit) {
    counts("1024 1024 1024 1024 1024 1024 1024 1024 1024 1024 128 1024 1024");
    station().P_ME_NA_ReqcallFlag = 1;
    station().P_ME_NA_ReqcallPtr = 0;
    EXPECT_TRUE(station().P_ME_NA_ScanReqcallFlag(14));
    int frames = 0;
    int entries = 0;
    Bytes first;
    for (;;) {
        const Bytes f = station().frame(&CDataASDU::P_ME_NA_GetReqcallFrame, 14);
        ASSERT_FALSE(f.empty());
        if (frames == 0)
            first = f;
        ++frames;
        // An entry is not split between frames, so the count is a multiple of 4. Twelve entries
        // make 48 objects and 4 + 48 * 5 = 244 octets. The 128 entries then need ten such frames
        // and one with the last 8.
        ASSERT_EQ(f[1] % 4, 0);
        EXPECT_LE(f[1], 48);
        EXPECT_EQ(f.size(), 4u + f[1] * 5u);
        entries += f[1] / 4;
        // The pointer returns to 0 with the last entry; the bound of 20 frames stops the loop if
        // it does not.
        if (station().P_ME_NA_ReqcallPtr == 0)
            break;
        ASSERT_LT(frames, 20);
    }
    EXPECT_EQ(entries, 128);
    EXPECT_EQ(frames, 11);
    EXPECT_EQ(station().P_ME_NA_ReqcallFlag, 0);
    EXPECT_FALSE(station().P_ME_NA_ScanReqcallFlag(0));
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 24),
              (Bytes{0x6E, 0x30, 0x22, 0x01, 0x01, 0x50, 0x00, 0x00, 0x01, 0x01, 0x50, 0x00,
                     0x00, 0x02, 0x01, 0x50, 0x00, 0x80, 0x03, 0x01, 0x50, 0xFF, 0x7F, 0x04}));
    EXPECT_NE(std::string(station().AsduUpRemark).find("组号:14"), std::string::npos)
        << station().AsduUpRemark;
    // Another group has nothing of this family.
    station().P_ME_NA_ReqcallFlag = 1;
    // The scan clears the flag as well as returning false, so a request for another group does not
    // stay pending in this family.
    EXPECT_FALSE(station().P_ME_NA_ScanReqcallFlag(3));
    EXPECT_EQ(station().P_ME_NA_ReqcallFlag, 0);
}

TEST_F(ParameterTest, SmoothingIsStoredAndReportedButAppliedToNothing) {
    counts("1024 1024 1024 1024 1024 1024 1024 1024 1024 1024 1 1024 1024");
    activate_na(word_activation(0x06, 0x5001, 7, 2));
    confirm_na();
    // With a count of 1 the frame holds one entry, 4 + 20 octets. The smoothing object is the
    // second, so it starts at octet 4 + 5 = 9.
    const Bytes f = station().frame(&CDataASDU::P_ME_NA_GetReqcallFrame, 14);
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(Bytes(f.begin() + 9, f.begin() + 14), (Bytes{0x01, 0x50, 0x07, 0x00, 0x02}));
    // The deadband is still 0, so a step of 1 is stored at once; the smoothing value 7 does not
    // hold it back.
    stored_then<unsigned short>(&CDataASDU::ME_NA_SetData, 0, 100, 101);
    EXPECT_EQ(station().ME_NA_viewdata(0), 101);
}

TEST_F(ParameterTest, EntriesBeyondTheCountHoldTheDefaults) {
    // Ten entries of P_ME_NA, but a thousand ME_NA points judged by them.
    counts("1024 1024 1024 1024 1024 1024 1024 1024 1024 1024 10 1024 1024");
    // Entry 500 is past the ten counted, yet the judge reads it for point 500. If it held zeros,
    // its high limit would be 0 and a stored 100 would report even an equal value.
    EXPECT_EQ(na(500, 4), 32767);
    EXPECT_EQ(na(500, 3), -32768);
    stored_then<unsigned short>(&CDataASDU::ME_NA_SetData, 500, 100, 100);
    EXPECT_FALSE(station().ME_NA_ScanEventSpontFlag()) << "an equal value is no change";
}

TEST_F(ParameterTest, HostSetterChangesTheDeadbandOnly) {
    unsigned short v = 9;
    station().P_ME_NB_SetData(3, &v);
    EXPECT_EQ(station().P_ME_NB_GetData(3, 1), 9);
    // The getter's word is unsigned, so the untouched low limit of -32768 shows as 0x8000.
    EXPECT_EQ(station().P_ME_NB_GetData(3, 3), 0x8000);
    EXPECT_EQ(station().P_ME_NB_GetData(3, 4), 0x7fff);
    float f = 0.5f;
    station().P_ME_NC_SetData(3, &f);
    EXPECT_EQ(station().P_ME_NC_GetData(3, 1), 0.5f);
    EXPECT_EQ(station().P_ME_NC_GetData(3, 3), -100000.0f);
}

}  // namespace
