// What the two outstation programs share, against a station of the test's
// own that records every call: the point database, the simulator's cadences
// and values, and the list texts of the command callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "panels/common/OutstaPanel.h"

using panels::ValueSimulator;

namespace {

// Each call as a text, "name(arg, arg)"; a time pointer shows as "t" or "none".
class RecordingStation {
public:
    // Holds the calls in the order they were made. The tests compare the whole vector, so a
    // missing, extra or reordered call fails, and they clear it between ticks to look at one tick
    // alone.
    std::vector<std::string> calls;

    // The class has no base, so the code under test finds these methods by name alone. A name or
    // argument list that no longer fits what it calls stops the test from compiling.
    void Init_CauseOfTransfer_Size(int n) { log("Init_CauseOfTransfer_Size", n); }
    void Init_InfoBodyAddr_Size(int n) { log("Init_InfoBodyAddr_Size", n); }
    void Init_ASDU_Common_addr_size(int n) { log("Init_ASDU_Common_addr_size", n); }
    void Init_ASDU_Common_addr(unsigned short a) { log("Init_ASDU_Common_addr", a); }
    void Init_Backgroundperiod(int s) { log("Init_Backgroundperiod", s); }

// The family name is pasted into the method name and also turned into the logged text, so the two
// cannot drift apart. With SP, the call init_SP_create(256, 1, 256, 1) is logged as
// "init_SP_create(256, 0x0001, 0x0100, 1)".
#define IEC_RECORD_CREATE4(X)                                                                   \
    void init_##X##_create(int n, unsigned long first, unsigned long last, unsigned char fmt) { \
        log("init_" #X "_create", n, hexa(first), hexa(last), fmt);                             \
    }
#define IEC_RECORD_CREATE3(X)                                                \
    void init_##X##_create(int n, unsigned long first, unsigned long last) { \
        log("init_" #X "_create", n, hexa(first), hexa(last));               \
    }
#define IEC_RECORD_CREATE2(X)                                         \
    void init_##X##_create(unsigned long first, unsigned long last) { \
        log("init_" #X "_create", hexa(first), hexa(last));           \
    }
#define IEC_RECORD_GROUP(X)                            \
    void init_##X##_setgroup(int i, unsigned char g) { \
        log("init_" #X "_setgroup", i, g);             \
    }
// The float goes through num() first, because the general text() template casts to an integer and
// would drop a fraction.
#define IEC_RECORD_MGROUP(X)                                                     \
    void init_##X##_setgroup(int i, unsigned char g, unsigned char a, float f) { \
        log("init_" #X "_setgroup", i, g, a, num(f));                            \
    }
#define IEC_RECORD_ENABLE(X)                              \
    void init_##X##_enable(bool on) {                     \
        log("init_" #X "_enable", on ? "true" : "false"); \
    }

    // The command families C_SC, C_DC and C_SE_NA get a create and an enable but no setgroup, so
    // grouping their points would not compile against this station.
    IEC_RECORD_CREATE4(SP)
    IEC_RECORD_CREATE4(DP)
    IEC_RECORD_CREATE4(ME_NA)
    IEC_RECORD_CREATE4(ME_NC)
    IEC_RECORD_CREATE4(IT_NA)
    IEC_RECORD_CREATE3(P_ME_NA)
    IEC_RECORD_CREATE2(C_SC)
    IEC_RECORD_CREATE2(C_DC)
    IEC_RECORD_CREATE2(C_SE_NA)
    IEC_RECORD_GROUP(SP)
    IEC_RECORD_GROUP(DP)
    IEC_RECORD_GROUP(IT_NA)
    IEC_RECORD_GROUP(P_ME_NA)
    IEC_RECORD_MGROUP(ME_NA)
    IEC_RECORD_MGROUP(ME_NC)
    IEC_RECORD_ENABLE(SP)
    IEC_RECORD_ENABLE(DP)
    IEC_RECORD_ENABLE(ME_NA)
    IEC_RECORD_ENABLE(ME_NC)
    IEC_RECORD_ENABLE(IT_NA)
    IEC_RECORD_ENABLE(P_ME_NA)
    IEC_RECORD_ENABLE(C_SC)
    IEC_RECORD_ENABLE(C_DC)
    IEC_RECORD_ENABLE(C_SE_NA)

    void slave_SP_SetData(int i, unsigned char v, SYSTEMTIME* t) {
        // The value is an unsigned char, yet it is logged as a number: text() widens it to long
        // long, so 1 becomes "1" and not a control character.
        log("slave_SP_SetData", i, v, when(t));
    }
    void slave_DP_SetData(int i, unsigned char v, SYSTEMTIME* t) {
        log("slave_DP_SetData", i, v, when(t));
    }
    void slave_ME_NA_SetData(int i, unsigned short v, SYSTEMTIME* t) {
        log("slave_ME_NA_SetData", i, v, when(t));
    }
    void slave_ME_NC_SetData(int i, float v, SYSTEMTIME* t) {
        log("slave_ME_NC_SetData", i, num(v), when(t));
    }
    void slave_IT_NA_SetData(int i, std::uint32_t v) {
        log("slave_IT_NA_SetData", i, v);
    }

private:
    // Pads to at least four upper-case digits, so address 1 reads "0x0001". The expected tables
    // are written in the same form.
    static std::string hexa(unsigned long v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%04lX", v);
        return b;
    }
    // Nine significant digits tell any two different floats apart, so comparing the texts is as
    // strict as comparing the values. This is why 1.23f appears as 1.23000002 in the expected
    // calls.
    static std::string num(float f) {
        char b[32];
        std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
        return b;
    }
    // Records whether a time was passed and not which one, so the expected texts do not depend on
    // the clock.
    static std::string when(const SYSTEMTIME* t) {
        return t ? "t" : "none";
    }
    // Strings and C strings have overloads of their own, which win over the template below.
    // Without them a string argument would reach the cast to long long and fail to compile.
    static std::string text(const std::string& s) {
        return s;
    }
    static std::string text(const char* s) {
        return s;
    }
    template <class T>
    static std::string text(T v) {
        return std::to_string(static_cast<long long>(v));
    }
    // Joins the arguments by folding over the comma operator, which works from left to right. The
    // flag suppresses the separator before the first argument, so log("f", 1, 2) stores "f(1, 2)".
    template <class... A>
    void log(const char* name, A... args) {
        std::string line = std::string(name) + "(";
        bool first = true;
        ((line += (first ? "" : ", ") + text(args), first = false), ...);
        calls.push_back(line + ")");
    }
};

// The calls the point database makes, written out from its table.
std::vector<std::string> expected_database(int cause, int ioa, int common) {
    // The header widths, common address and background period are expected before any family is
    // created. The three widths are the only part of the list that depends on the parameters.
    std::vector<std::string> out = {
        "Init_CauseOfTransfer_Size(" + std::to_string(cause) + ")",
        "Init_InfoBodyAddr_Size(" + std::to_string(ioa) + ")",
        "Init_ASDU_Common_addr_size(" + std::to_string(common) + ")",
        "Init_ASDU_Common_addr(1)",
        "Init_Backgroundperiod(300)",
    };
    // One row describes one family. The create and enable texts are used as they stand, while
    // setgroup and value are formats that take the point index.
    struct Family {
        const char* create;
        int count;
        const char* setgroup;  // with the index left out
        const char* value;     // likewise
        const char* enable;
    };
    // The row order is part of the expectation. In all, the rows and the five leading calls give
    // 1943 texts: 9 creates, 9 enables, 1792 for the five families with both a group and a value
    // per point, and 128 groups for P_ME_NA.
    const Family families[] = {
        {"init_SP_create(256, 0x0001, 0x0100, 1)", 256, "init_SP_setgroup(%d, 1)",
         "slave_SP_SetData(%d, 0, none)", "init_SP_enable(true)"},
        {"init_DP_create(256, 0x0201, 0x0300, 0)", 256, "init_DP_setgroup(%d, 2)",
         "slave_DP_SetData(%d, 1, none)", "init_DP_enable(true)"},
        {"init_ME_NA_create(128, 0x4001, 0x4080, 0)", 128, "init_ME_NA_setgroup(%d, 9, 0, 1)",
         "slave_ME_NA_SetData(%d, 5, none)", "init_ME_NA_enable(true)"},
        {"init_ME_NC_create(128, 0x4401, 0x4480, 0)", 128, "init_ME_NC_setgroup(%d, 8, 0, 1)",
         "slave_ME_NC_SetData(%d, 1.23000002, none)", "init_ME_NC_enable(true)"},
        {"init_IT_NA_create(128, 0x6401, 0x6480, 1)", 128, "init_IT_NA_setgroup(%d, 1)",
         "slave_IT_NA_SetData(%d, 10)", "init_IT_NA_enable(true)"},
        {"init_C_SC_create(0x6001, 0x6200)", 0, nullptr, nullptr, "init_C_SC_enable(true)"},
        {"init_C_DC_create(0x6001, 0x6200)", 0, nullptr, nullptr, "init_C_DC_enable(true)"},
        {"init_C_SE_NA_create(0x6201, 0x6400)", 0, nullptr, nullptr, "init_C_SE_NA_enable(true)"},
        {"init_P_ME_NA_create(128, 0x5001, 0x6200)", 128, "init_P_ME_NA_setgroup(%d, 14)", nullptr,
         "init_P_ME_NA_enable(true)"},
    };
    char line[96];
    for (const Family& f : families) {
        out.push_back(f.create);
        // Group and value alternate point by point: group 0, value 0, group 1, value 1, and so on.
        // A count of 0 skips the loop, which keeps the null setgroup of the command rows away from
        // snprintf.
        for (int i = 0; i < f.count; ++i) {
            std::snprintf(line, sizeof line, f.setgroup, i);
            out.push_back(line);
            // P_ME_NA has points and groups but no initial value, so its row leaves this null.
            if (f.value) {
                std::snprintf(line, sizeof line, f.value, i);
                out.push_back(line);
            }
        }
        // The enable is expected after the last point of its family, and before the next family is
        // created.
        out.push_back(f.enable);
    }
    return out;
}

// Builds the calls of one simulator step, which gives the same value to each simulated point from
// index 0 upwards. The format must take %d and then %s; the value comes as text so that integers
// and floats can share this helper.
std::vector<std::string> simulated(const char* format, const std::string& value) {
    std::vector<std::string> out;
    char line[96];
    for (int i = 0; i < panels::kSimulatedPoints; ++i) {
        std::snprintf(line, sizeof line, format, i, value.c_str());
        out.push_back(line);
    }
    return out;
}

// Lets the tests chain the steps of a tick in the order they must occur. The left operand is taken
// by value, so appending to it leaves the caller's vector unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(OutstaPointDatabase, DeclaresEveryFamilyInOrderWithTheProgramsHeaderWidths) {
    struct Case {
        const char* program;
        panels::HeaderLayout header;
        int cause, ioa, common;
    };
    // The last three numbers are the expected sizes for cause of transfer, information object
    // address and common address. The rest of the database must come out the same for both
    // programs.
    const Case cases[] = {
        {"OutstaSerialPanel", panels::kLayout101, 1, 2, 1},
        {"OutstaNetPanel", panels::kLayout104, 2, 3, 2},
    };
    for (const Case& c : cases) {
        RecordingStation s;
        panels::init_point_database(s, c.header);
        EXPECT_EQ(s.calls, expected_database(c.cause, c.ioa, c.common)) << c.program;
    }
}

// The order within the tick is checked too: single point, normalised values, floats, counters. The
// second tick shows that the single point toggles back to 0 while the others add their step again,
// as in 7 and then 14.
TEST(OutstaSimulator, NetworkCadenceRunsTheFourStepsOnEveryTick) {
    ValueSimulator sim(ValueSimulator::Cadence::kAllStepsEveryTick);
    RecordingStation s;
    sim.tick(s);
    EXPECT_EQ(s.calls, std::vector<std::string>{"slave_SP_SetData(3, 1, t)"} +
                           simulated("slave_ME_NA_SetData(%d, %s, none)", "7") +
                           simulated("slave_ME_NC_SetData(%d, %s, none)", "2.33999991") +
                           simulated("slave_IT_NA_SetData(%d, %s)", "5"));
    s.calls.clear();
    sim.tick(s);
    EXPECT_EQ(s.calls, std::vector<std::string>{"slave_SP_SetData(3, 0, t)"} +
                           simulated("slave_ME_NA_SetData(%d, %s, none)", "14") +
                           simulated("slave_ME_NC_SetData(%d, %s, none)", "4.67999983") +
                           simulated("slave_IT_NA_SetData(%d, %s)", "10"));
}

// Ticks 1 to 4 do nothing, ticks 5 to 8 run one step each and tick 9 rests. Tick 10, at 40 s, then
// starts the next cycle with the single point.
TEST(OutstaSimulator, SerialCadenceRestsFourTicksThenOneStepPerTickInCyclesOfFive) {
    ValueSimulator sim(ValueSimulator::Cadence::kOneStepPerTick);
    RecordingStation s;
    // Tick n comes 4 n seconds after Start.
    struct Tick {
        // Used in the failure message only; the test calls tick() directly and does not wait. An
        // empty list of calls means that the tick must not touch the station.
        int seconds;
        std::vector<std::string> calls;
    };
    const std::vector<Tick> ticks = {
        {4, {}},
        {8, {}},
        {12, {}},
        {16, {}},
        {20, {"slave_SP_SetData(3, 1, t)"}},
        {24, simulated("slave_ME_NA_SetData(%d, %s, none)", "7")},
        {28, simulated("slave_ME_NC_SetData(%d, %s, none)", "2.33999991")},
        {32, simulated("slave_IT_NA_SetData(%d, %s)", "5")},
        {36, {}},
        {40, {"slave_SP_SetData(3, 0, t)"}},
        {44, simulated("slave_ME_NA_SetData(%d, %s, none)", "14")},
        {48, simulated("slave_ME_NC_SetData(%d, %s, none)", "4.67999983")},
        {52, simulated("slave_IT_NA_SetData(%d, %s)", "10")},
        {56, {}},
        {60, {"slave_SP_SetData(3, 1, t)"}},
    };
    for (const Tick& t : ticks) {
        s.calls.clear();
        sim.tick(s);
        EXPECT_EQ(s.calls, t.calls) << t.seconds << " s";
    }

    // A new Start begins the cadence again; the values go on from where they were.
    sim.restart();
    // The tick before the restart ran the single-point step, so without the restart the next tick
    // would write the normalised values at once. Four silent ticks therefore prove that the
    // initial rest is counted anew.
    for (int i = 0; i < 4; ++i) {
        s.calls.clear();
        sim.tick(s);
        EXPECT_TRUE(s.calls.empty());
    }
    s.calls.clear();
    sim.tick(s);
    // The single point stood at 1 after the tick at 60 s, so the first step after the restart
    // toggles it to 0. The next tick takes the normalised value from 14 to 21, which shows that
    // restart() keeps the values.
    EXPECT_EQ(s.calls, std::vector<std::string>{"slave_SP_SetData(3, 0, t)"});
    sim.tick(s);
    EXPECT_EQ(sim.values().normalised, 21);
}

TEST(OutstaSimulator, SixteenBitValuesWrap) {
    ValueSimulator sim(ValueSimulator::Cadence::kAllStepsEveryTick);
    RecordingStation s;
    // The run ends one tick after the counter reaches its maximum: 13107 * 5 is 65535, and one
    // more step gives 65540 - 65536 = 4. The recorded calls are dropped on each pass so that they
    // do not pile up.
    for (int cycle = 1; cycle <= 13108; ++cycle) {
        sim.tick(s);
        s.calls.clear();
        // These two cycles lie on either side of the wrap of the normalised value: 9362 * 7 is
        // 65534, and the next step gives 65541 - 65536 = 5.
        if (cycle == 9362) {
            EXPECT_EQ(sim.values().normalised, 65534);
        } else if (cycle == 9363) {
            EXPECT_EQ(sim.values().normalised, 5);
        } else if (cycle == 13107) {
            EXPECT_EQ(sim.values().counter, 65535);
        }
    }
    EXPECT_EQ(sim.values().counter, 4);
    EXPECT_EQ(sim.values().single_point, 0);  // an even number of toggles
}

TEST(OutstaCommandTexts, EachProgramListsItsOwnTexts) {
    using panels::command_line;
    struct Case {
        const char* format;
        unsigned point, value;
        const char* line;
    };
    // The two programs share their C_SC texts but differ for C_DC, where the network one writes
    // "value" on select and "status" on execute. The row with 0xFFFF checks that a set-point is
    // listed unsigned, as 65535 and not -1.
    const Case cases[] = {
        {panels::kOutstaSerialTexts.sc_select, 0, 1, "C_SC  Select   point:0  switch status:1"},
        {panels::kOutstaSerialTexts.sc_execute, 0, 1, "C_SC  Execute   point:0  switch status:1"},
        {panels::kOutstaSerialTexts.dc_select, 5, 2, "C_DC  Select   point:5  switch status:2"},
        {panels::kOutstaSerialTexts.dc_execute, 5, 2, "C_DC  Execute   point:5  switch status:2"},
        {panels::kOutstaSerialTexts.se_na_execute, 0, 0xFFFF, "C_SE_NA  execute   point:0  value:65535"},
        {panels::kOutstaNetTexts.sc_select, 65535, 0, "C_SC  Select   point:65535  switch status:0"},
        {panels::kOutstaNetTexts.sc_execute, 1, 0, "C_SC  Execute   point:1  switch status:0"},
        {panels::kOutstaNetTexts.dc_select, 5, 2, "C_DC  select   point:5  value:2"},
        {panels::kOutstaNetTexts.dc_execute, 5, 1, "C_DC  execute   point:5  status:1"},
        {panels::kOutstaNetTexts.se_na_execute, 0, 513, "C_SE_NA  execute   point:0  value:513"},
    };
    for (const Case& c : cases) EXPECT_EQ(command_line(c.format, c.point, c.value), c.line) << c.format;
}
