// Monitored data of the serial outstation end to end: station and group
// interrogation of every family, counter interrogation, spontaneous and
// time-tagged events after host writes, background data, and a link reset in
// the middle of an interrogation.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "outsta_serial_e2e/Fixture.h"

namespace e2e {
namespace {

// How the interrogation and background frames of a family look.
struct FamilyRows {
    const char* name;
    std::uint8_t type;
    // Address of the family's point 0; a point's index is the distance of its address from here.
    std::uint32_t first;
    // Gives the octets expected for point i. A plain function pointer is enough because the
    // lambdas of the table capture nothing.
    Bytes (*element)(int i);
    int compared;  // leading octets of the element compared (the packed change bits are not)
};

// The rows drive expect_families, and their number tells the background test when every family has
// come. Where a quality or qualifier octet is compared, it is expected to be 0: BO compares four
// value octets and one of quality, while PS and ME_ND compare just the 16-bit value.
const FamilyRows kFamilies[] = {
    {"SP", 1, ioa::SP, [](int i) { return Bytes{sp_value(i)}; }, 1},
    {"DP", 3, ioa::DP, [](int i) { return Bytes{dp_value(i)}; }, 1},
    {"ST", 5, ioa::ST,
     [](int i) {
         return Bytes{static_cast<std::uint8_t>(st_value(i)), 0};
     },
     2},
    {"BO", 7, ioa::BO, [](int i) { return cat(le32(bo_value(i)), {0}); }, 5},
    {"PS", 20, ioa::PS, [](int i) { return le16(ps_value(i)); }, 2},
    {"ME_NA", 9, ioa::ME_NA, [](int i) { return cat(le16(me_na_value(i)), {0}); }, 3},
    {"ME_NB", 11, ioa::ME_NB, [](int i) { return cat(le16(me_nb_value(i)), {0}); }, 3},
    {"ME_NC", 13, ioa::ME_NC, [](int i) { return cat(le_float(me_nc_value(i)), {0}); }, 5},
    {"ME_ND", 21, ioa::ME_ND, [](int i) { return le16(me_nd_value(i)); }, 2},
};

// Checks that frames (of one cause) hold exactly the points [from, to) of
// every family above, each family in one run of consecutive frames, and
// returns the types seen besides them.
std::set<int> expect_families(const std::vector<Bytes>& frames, std::uint8_t cause, int from, int to) {
    std::set<int> others;
    std::vector<int> order;
    for (const FamilyRows& f : kFamilies) {
        // Addresses in order of arrival, gathered across the frames of the family, so that one
        // comparison at the end finds missing, repeated and misordered points alike.
        std::vector<std::uint32_t> seen;
        for (const Bytes& a : frames) {
            const AsduView v = parse(a);
            if (v.type != f.type)
                continue;
            EXPECT_TRUE(v.ok) << f.name << ": " << to_hex(a);
            EXPECT_EQ(v.cause, cause) << f.name;
            EXPECT_EQ(v.common, 1) << f.name;
            for (const InfoObject& o : v.objects) {
                // The index comes from the address received, so each element is checked against
                // the value of the point it claims to be. An address outside the range is caught
                // by the comparison of seen below.
                const int i = static_cast<int>(o.ioa - f.first);
                seen.push_back(o.ioa);
                const Bytes want = f.element(i);
                // The check must come before the iterators are advanced by compared octets, which
                // would run past the end of a shorter element. The address has been noted already,
                // so a short element is not reported as a missing point too.
                if (o.element.size() < static_cast<std::size_t>(f.compared)) {
                    ADD_FAILURE() << f.name << ": short element";
                    continue;
                }
                EXPECT_EQ(to_hex(Bytes(o.element.begin(), o.element.begin() + f.compared)),
                          to_hex(Bytes(want.begin(), want.begin() + f.compared)))
                    << f.name << " point " << i;
            }
        }
        // With from = 3 and to = 6 the SP family must have sent ioa::SP + 3, + 4 and + 5, in that
        // order. A family without a frame leaves seen empty and fails here.
        std::vector<std::uint32_t> want;
        for (int i = from; i < to; ++i) want.push_back(f.first + static_cast<std::uint32_t>(i));
        EXPECT_EQ(seen, want) << f.name;
    }
    // One run per type: the families are sent one after the other.
    std::vector<int> runs;
    // Octet 0 of an ASDU is its type. Frames of types 1, 1, 3, 5, 5 collapse into the runs 1, 3,
    // 5; the sequence 1, 3, 1 gives three runs but two distinct types and fails the size
    // comparison below. Parameter types take part in this check as well.
    for (const Bytes& a : frames)
        if (runs.empty() || runs.back() != a[0])
            runs.push_back(a[0]);
    std::set<int> distinct(runs.begin(), runs.end());
    EXPECT_EQ(distinct.size(), runs.size()) << "a family's frames are interleaved with another's";
    // Types without a row in the table are handed back rather than failed, as whether they belong
    // depends on the interrogation; the caller decides.
    for (int t : distinct)
        if (std::none_of(std::begin(kFamilies), std::end(kFamilies),
                         [&](const FamilyRows& f) { return f.type == t; }))
            others.insert(t);
    return others;
}

// The six points are split in halves: group 1 holds points 0 to 2 and group 2 points 3 to 5. The
// interrogations run one after the other on the same station, so each has to leave nothing behind
// for the next.
TEST_F(SerialOutstation, StationAndGroupInterrogationSendEveryFamilyThenTheTermination) {
    constexpr int kPoints = 6;
    ASSERT_NO_FATAL_FAILURE(start_and_settle({.points = kPoints}));
    struct Case {
        std::uint8_t qoi;
        int from, to;              // the points of the group
        std::set<int> parameters;  // parameter types that take part
    };
    const Case cases[] = {
        {20, 0, kPoints, {}},                         // station: every point, no parameters
        {22, kPoints / 2, kPoints, {110, 111, 112}},  // group 2: its points, parameters included
        {21, 0, kPoints / 2, {110, 111, 112}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "QOI " << int(c.qoi));
        const Bytes gi = request(100, 6, 0, {c.qoi});
        ASSERT_NO_FATAL_FAILURE(send(gi));
        // Polled directly, since the ACD bit of the link frame is needed besides the ASDU.
        const LinkReply confirmation = primary_.poll(1);
        EXPECT_EQ(to_hex(confirmation.asdu), to_hex(with_cause(gi, 7)));
        EXPECT_TRUE(confirmation.acd()) << "data of the interrogation wait";

        std::vector<Bytes> frames = answers_until(is(100, 10));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(to_hex(frames.back()), to_hex(with_cause(gi, 10)));
        // The termination is taken off so that the frames left are data, which expect_families can
        // hold to a single cause.
        frames.pop_back();
        // Data sent for an interrogation carry its qualifier as their cause: 20 for the station,
        // 21 and 22 for the groups.
        const std::set<int> others = expect_families(frames, static_cast<std::uint8_t>(c.qoi), c.from, c.to);
        EXPECT_EQ(others, c.parameters);
        for (const Bytes& a : frames) {
            const AsduView v = parse(a);
            // The monitored families have been checked above; what follows is for the parameters,
            // whose cause and addresses expect_families does not look at.
            if (v.type < 110)
                continue;
            EXPECT_EQ(v.cause, c.qoi);
            for (const InfoObject& o : v.objects) {
                const std::uint32_t first = v.type == 110   ? ioa::P_ME_NA
                                            : v.type == 111 ? ioa::P_ME_NB
                                                            : ioa::P_ME_NC;
                // For group 2 and type 110 the address must lie from P_ME_NA + 3 up to, but not
                // including, P_ME_NA + 6.
                EXPECT_GE(o.ioa, first + static_cast<std::uint32_t>(c.from)) << int(v.type);
                EXPECT_LT(o.ioa, first + static_cast<std::uint32_t>(c.to)) << int(v.type);
            }
        }
        EXPECT_TRUE(primary_.poll(1).no_data()) << "the interrogation is over";
    }
}

// The order of steps carries the test: write, freeze, write again, read. The second write makes
// the frozen readings differ from the current ones; without it a station that sent current
// readings would pass.
TEST_F(SerialOutstation, CounterInterrogationFreezesThenSendsTheFrozenReadings) {
    constexpr int kPoints = 5;
    ASSERT_NO_FATAL_FAILURE(start_and_settle({.points = kPoints}));
    for (int i = 0; i < kPoints; ++i) host_->slave_IT_NA_SetData(i, 5000u + static_cast<unsigned>(i));

    // 0x45 is 0x40, freeze without reset, plus 5, the general counter request. The later read has
    // the 5 alone, with no freeze bits, and so asks for the counters themselves.
    const Bytes freeze = request(101, 6, 0, {0x45});
    ASSERT_NO_FATAL_FAILURE(send(freeze));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(freeze, 7)));
    EXPECT_TRUE(primary_.poll(1).no_data()) << "a freeze sends no counters";

    // Readings written after the freeze are not the ones sent.
    host_->slave_IT_NA_SetData(0, 9999u);
    const Bytes read = request(101, 6, 0, {0x05});
    ASSERT_NO_FATAL_FAILURE(send(read));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(read, 7)));
    std::vector<Bytes> frames = answers_until(is(101, 10));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(to_hex(frames.back()), to_hex(with_cause(read, 10)));
    frames.pop_back();
    std::vector<std::uint32_t> readings;
    for (const Bytes& a : frames) {
        const AsduView v = parse(a);
        EXPECT_TRUE(v.ok) << to_hex(a);
        EXPECT_EQ(v.type, 37) << "CP56Time2a counters";
        // This 37 is a cause, requested by the general counter interrogation; it merely equals the
        // type number checked before it.
        EXPECT_EQ(v.cause, 37);
        for (const InfoObject& o : v.objects) {
            // The count of readings so far is the index expected next, also across frames: the
            // third object must have the address IT + 2.
            EXPECT_EQ(o.ioa, ioa::IT + readings.size());
            std::uint32_t r;
            // The reading is the first four octets of the element, low octet first. Copying them
            // makes no demand on alignment and gives the value on a little-endian machine.
            std::memcpy(&r, o.element.data(), 4);
            readings.push_back(r);
        }
    }
    // Point 0 must read 5000, not the 9999 written after the freeze.
    EXPECT_EQ(readings, (std::vector<std::uint32_t>{5000, 5001, 5002, 5003, 5004}));
}

TEST_F(SerialOutstation, HostWritesComeAsSpontaneousDataAndTimeTaggedEvents) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    // One zeroed time serves every write that takes one; the checks below do not compare the time
    // of an event.
    SYSTEMTIME now{};
    struct Write {
        const char* name;
        // A std::function, unlike the plain pointer in FamilyRows, because the lambdas capture the
        // time by reference.
        std::function<void(OutstaHost&)> write;
        std::uint8_t type;   // spontaneous type, 0 for none
        std::uint8_t timed;  // time-tagged type (CP56), 0 for none
        std::uint32_t ioa;
        Bytes element;  // leading octets of the spontaneous element (of the event's without time)
    };
    // Most rows expect two objects from one write, such as types 1 and 30 for SP. PS and ME_ND are
    // written without a time and expect no event, and the EP rows expect the event alone. ST and
    // EP_TA write a point other than 0, so the index must show in the address.
    const std::vector<Write> writes = {
        {"SP", [&](OutstaHost& h) { h.slave_SP_SetData(0, 1, &now); }, 1, 30, ioa::SP, {0x01}},
        {"DP", [&](OutstaHost& h) { h.slave_DP_SetData(0, 2, &now); }, 3, 31, ioa::DP, {0x02}},
        {"ST", [&](OutstaHost& h) { h.slave_ST_SetData(1, 5, &now); }, 5, 32, ioa::ST + 1, {0x05, 0x00}},
        {"BO", [&](OutstaHost& h) { h.slave_BO_SetData(0, 0xCAFEBABE, &now); }, 7, 33, ioa::BO,
         cat(le32(0xCAFEBABE), {0})},
        {"ME_NA",
         [&](OutstaHost& h) { h.slave_ME_NA_SetData(0, 0x1234, &now); },
         9,
         34,
         ioa::ME_NA,
         {0x34, 0x12, 0x00}},
        {"ME_NB",
         [&](OutstaHost& h) { h.slave_ME_NB_SetData(0, 0xFF9C, &now); },
         11,
         35,
         ioa::ME_NB,
         {0x9C, 0xFF, 0x00}},
        {"ME_NC", [&](OutstaHost& h) { h.slave_ME_NC_SetData(0, 2.5f, &now); }, 13, 36, ioa::ME_NC,
         cat(le_float(2.5f), {0})},
        {"PS", [&](OutstaHost& h) { h.slave_PS_SetData(0, 0x0F0F); }, 20, 0, ioa::PS, le16(0x0F0F)},
        {"ME_ND", [&](OutstaHost& h) { h.slave_ME_ND_SetData(0, 0x4321); }, 21, 0, ioa::ME_ND, le16(0x4321)},
        {"EP_TA",
         [&](OutstaHost& h) { h.slave_EP_TA_SetData(2, 1, 100, &now, 0, 0, 0, 0, 0); },
         0,
         38,
         ioa::EP_TA + 2,
         {}},
        {"EP_TB",
         [&](OutstaHost& h) { h.slave_EP_TB_SetData(0, 3, 200, &now, 0, 0, 0, 0, 0); },
         0,
         39,
         ioa::EP_TB,
         {}},
        {"EP_TC",
         [&](OutstaHost& h) { h.slave_EP_TC_SetData(0, 5, 300, &now, 0, 0, 0, 0, 0); },
         0,
         40,
         ioa::EP_TC,
         {}},
    };
    // All values are written before the first poll, so the objects wait together and are then
    // looked up by type and address, whatever their order.
    for (const Write& w : writes) w.write(*host_);

    const std::vector<Bytes> frames = drain_class1();
    for (const Write& w : writes) {
        SCOPED_TRACE(w.name);
        for (std::uint8_t type : {w.type, w.timed}) {
            if (type == 0)
                continue;
            int found = 0;
            for (const Bytes& a : frames) {
                const AsduView v = parse(a);
                if (v.type != type)
                    continue;
                EXPECT_TRUE(v.ok) << to_hex(a);
                EXPECT_EQ(v.cause, 3);
                for (const InfoObject& o : v.objects) {
                    if (o.ioa != w.ioa)
                        continue;
                    ++found;
                    // The element is compared for the spontaneous object; of the time-tagged one,
                    // the type, cause and address are checked.
                    if (type == w.type) {
                        EXPECT_EQ(to_hex(Bytes(o.element.begin(), o.element.begin() + w.element.size())),
                                  to_hex(w.element));
                    }
                }
            }
            // One write must give exactly one object of each type, so a value sent twice fails as
            // well as one that is lost.
            EXPECT_EQ(found, 1) << "type " << int(type);
        }
    }
    // Nothing but these: the values written in the hook raised no events.
    std::set<int> types;
    for (const Bytes& a : frames) types.insert(a[0]);
    EXPECT_EQ(types, (std::set<int>{1, 3, 5, 7, 9, 11, 13, 20, 21, 30, 31, 32, 33, 34, 35, 36, 38, 39, 40}));
}

TEST_F(SerialOutstation, BackgroundScanSendsEveryFamilyWithCause2) {
    constexpr int kPoints = 3;
    // A period of 30 ticks of 50 ms: a scan every 1.55 s, and a pass of nine
    // frames ends well before the next.
    ASSERT_NO_FATAL_FAILURE(start_and_settle({.points = kPoints, .background_period = 30, .tick_ms = 50}));
    // Class 2 polls until a whole background pass has come.
    std::vector<Bytes> frames;
    std::set<int> types;
    const bool complete = eventually(
        [&] {
            const LinkReply r = primary_.poll(2);
            // Octet 2 is the cause, and 2 stands for background scan. The size is tested first
            // because the octet is read from whatever the poll brought.
            const bool background = r.user_data() && r.asdu.size() > 2 && r.asdu[2] == 2;
            if (background) {
                frames.push_back(r.asdu);
                types.insert(r.asdu[0]);
            }
            // The pass is over when every family has been seen and a poll brings something other
            // than background data. Stopping there keeps a second pass out of frames, whose
            // repeated points expect_families would report.
            return !background && types.size() == std::size(kFamilies);
        },
        15000);
    ASSERT_TRUE(complete) << frames.size() << " background frames";
    // An empty result means no parameter type came with the scan.
    EXPECT_TRUE(expect_families(frames, 2, 0, kPoints).empty());
}

// With 300 points the answer cannot fit one frame, so data are certain to be waiting when the
// reset comes. The ACD bit of the first data frame is asserted to prove it, as the checks after
// the reset would otherwise show nothing.
TEST_F(SerialOutstation, LinkResetDuringAnInterrogationDropsEverythingPending) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle({.points = 300}));
    const Bytes gi = request(100, 6, 0, {20});
    ASSERT_NO_FATAL_FAILURE(send(gi));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(gi, 7)));
    const LinkReply first = primary_.poll(1);
    ASSERT_TRUE(first.user_data());
    EXPECT_EQ(first.asdu[2], 20);
    ASSERT_TRUE(first.acd()) << "more interrogation data wait";

    const LinkReply reset = primary_.reset_link();
    EXPECT_TRUE(reset.ack()) << to_hex(reset.raw);
    // Both classes are polled, since data left over in either would belong to the session before
    // the reset.
    for (int data_class : {1, 2}) {
        const LinkReply r = primary_.poll(data_class);
        EXPECT_TRUE(r.no_data()) << "class " << data_class << ": " << to_hex(r.raw);
        EXPECT_FALSE(r.acd());
    }
    // A new interrogation runs whole.
    ASSERT_NO_FATAL_FAILURE(send(gi));
    // The same request is confirmed and terminated afresh, so the interrogation cut short does not
    // block the next one.
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(gi, 7)));
    EXPECT_EQ(to_hex(answers_until(is(100, 10)).back()), to_hex(with_cause(gi, 10)));
}

}  // namespace
}  // namespace e2e
