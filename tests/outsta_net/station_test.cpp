// The network outstation end to end over loopback: a host class of the
// tests' own under COutstaNet, and a controlling station written in bytes.

#include <cstring>
#include <set>

#include "OutstaNetTestSupport.h"

using namespace outstanet_test;

namespace {

// Single points 0x0001.., double points 0x0401.., normalised values
// 0x4001.., counters 0x6401.., commands from 0x6001 (single) on.
void small_station(TestStation& s) {
    s.init_SP_create(3, 0x0001, 0x03FF, 1);
    s.init_SP_enable(true);
    s.init_DP_create(2, 0x0401, 0x07FF, 1);
    s.init_DP_enable(true);
    s.init_ME_NA_create(2, 0x4001, 0x43FF, 1);
    s.init_ME_NA_enable(true);
    s.set_Tag_enable(100, true);
    s.set_Tag_enable(101, true);
    for (unsigned char type : {102, 103, 105, 106, 107}) s.set_Tag_enable(type, true);
}

std::vector<int> types(const std::vector<Bytes>& frames) {
    std::vector<int> out;
    for (const Bytes& f : frames) out.push_back(f.empty() ? -1 : f[0]);
    return out;
}

// Reads ASDUs until one of the given type and cause arrives (that one
// included); everything read on the way is returned too.
std::vector<Bytes> read_until(Peer& peer, int type, int cause, long timeout_ms = 5000) {
    std::vector<Bytes> out;
    for (;;) {
        Bytes a = peer.NextAsdu(timeout_ms);
        if (a.empty())
            return out;
        out.push_back(a);
        if (a[0] == type && a.size() > 2 && (a[2] & 0x3F) == cause)
            return out;
    }
}

const Bytes kGeneralInterrogation = asdu(100, 6, 0, {0x14});

TEST_F(OutstaNetTest, ListensOnlyWhileStartedAndStartsAgainFromZero) {
    EXPECT_EQ(station->WaitListening(300), 0) << "listening before slave_start";
    Start(small_station);
    Open();
    peer.Send(asdu(107, 6, 0, {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(peer.NextAsdu()[0], 107);
    EXPECT_EQ(station->link_hook_calls.load(), 1);
    EXPECT_EQ(station->asdu_hook_calls.load(), 1);

    station->slave_close();
    EXPECT_TRUE(peer.client().closed_within(5000));
    EXPECT_EQ(station->WaitListening(300), 0) << "listening after slave_close";
    Peer late;
    EXPECT_FALSE(late.connect(port));

    // A new start serves a new connection with the sequence numbers at 0.
    station->slave_start();
    ASSERT_EQ(station->WaitListening(), port);
    peer.Reset();
    Open();
    EXPECT_EQ(peer.last_ns, 0u);
    EXPECT_EQ(station->link_hook_calls.load(), 2);
    EXPECT_EQ(station->asdu_hook_calls.load(), 2);
}

TEST_F(OutstaNetTest, RequestsBeforeStartDtWaitAndTheEndOfInitialisationLeavesFirst) {
    Start(small_station);
    ASSERT_TRUE(peer.connect(port));
    peer.Send(kGeneralInterrogation);
    EXPECT_TRUE(peer.NoAsduFor(500));
    peer.StartDt();
    EXPECT_EQ(peer.NextHex(), "46 01 04 01 00 00 00");
    EXPECT_EQ(peer.NextHex(), "64 01 07 01 00 00 14");
    const std::vector<Bytes> rest = read_until(peer, 100, 10);
    EXPECT_EQ(types(rest), (std::vector<int>{1, 3, 9, 100}));
}

// k = 12 I-frames leave unacknowledged, then the station waits; eight
// I-frames received are acknowledged at once (w = 8).
TEST_F(OutstaNetTest, InterrogationOfEveryFamilyWithKAndW) {
    Start([](TestStation& s) {
        small_station(s);
        s.init_SP_create(1024, 0x0001, 0x03FF, 1);
        s.init_ST_create(2, 0x0C01, 0x0FFF, 1);
        s.init_ST_enable(true);
        s.init_BO_create(2, 0x0801, 0x0BFF, 1);
        s.init_BO_enable(true);
        s.init_BO_setgroup(0, 1);
        s.init_BO_setgroup(1, 1);
        s.init_PS_create(2, 0x1501, 0x15FF);
        s.init_PS_enable(true);
        s.init_ME_NB_create(2, 0x4401, 0x47FF, 1);
        s.init_ME_NB_enable(true);
        s.init_ME_NC_create(2, 0x4801, 0x4BFF, 1);
        s.init_ME_NC_enable(true);
        s.init_ME_ND_create(2, 0x4C01, 0x4FFF);
        s.init_ME_ND_enable(true);
        s.init_P_ME_NA_create(2, 0x5001, 0x53FF);
        s.init_P_ME_NA_enable(true);
        s.init_P_ME_NB_create(2, 0x5401, 0x57FF);
        s.init_P_ME_NB_enable(true);
        s.init_P_ME_NC_create(2, 0x5801, 0x5BFF);
        s.init_P_ME_NC_enable(true);
        // Group 3: the second point of each family, parameters included.
        s.init_SP_setgroup(1, 3);
        s.init_ME_NA_setgroup(1, 3, 0, 1.0f);
        s.init_P_ME_NA_setgroup(1, 3);
    });
    Open();
    peer.auto_ack = false;
    peer.Send(kGeneralInterrogation);
    const std::vector<Bytes> first = peer.Asdus(12);
    ASSERT_EQ(first.size(), 12u);
    EXPECT_TRUE(peer.NoAsduFor(600)) << "more than k I-frames unacknowledged";
    peer.auto_ack = true;
    peer.Ack();
    std::vector<Bytes> all = first;
    for (const Bytes& a : read_until(peer, 100, 10)) all.push_back(a);
    // The confirmation, every family in the order served (1024 single points
    // in 9 frames), no parameters, the termination.
    std::vector<int> got = types(all);
    std::vector<int> want{100};
    for (int i = 0; i < 9; ++i) want.push_back(1);
    for (int t : {3, 9, 5, 7, 20, 11, 13, 21, 100}) want.push_back(t);
    EXPECT_EQ(got, want);
    for (std::size_t i = 1; i + 1 < all.size(); ++i) EXPECT_EQ(all[i][2], 20) << "frame " << i;

    // Group 3: its points only, the parameters of the group with them.
    peer.Send(asdu(100, 6, 0, {23}));
    const std::vector<Bytes> group = read_until(peer, 100, 10);
    ASSERT_GE(group.size(), 2u);
    EXPECT_EQ(to_hex(group.front()), "64 01 07 01 00 00 17");
    std::set<int> group_types;
    for (std::size_t i = 1; i + 1 < group.size(); ++i) {
        group_types.insert(group[i][0]);
        EXPECT_EQ(group[i][2], 23);
    }
    EXPECT_EQ(group_types, (std::set<int>{1, 9, 110}));

    // Eight requests in one write: eight answers, whose N(R) acknowledge
    // the requests as the station takes them, the last one all eight.
    Bytes eight;
    for (int i = 0; i < 8; ++i) {
        const Bytes f = nettest::i_frame(peer.vs, peer.vr, asdu(102, 5, 0x0001));
        eight.insert(eight.end(), f.begin(), f.end());
        peer.vs++;
    }
    peer.client().send(eight);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(peer.NextHex(), "01 01 05 01 01 00 00") << i;
    EXPECT_EQ(peer.last_nr, peer.vs);
}

TEST_F(OutstaNetTest, SpontaneousDataAndTimeTaggedEvents) {
    Start([](TestStation& s) {
        small_station(s);
        s.slave_ME_NA_setDeadband(0, 10);
    });
    Open();
    station->slave_SP_SetData(0, 1, nullptr);
    EXPECT_EQ(peer.NextHex(), "01 01 03 01 01 00 01");
    SYSTEMTIME now{};
    station->slave_DP_SetData(1, 2, &now);
    std::vector<Bytes> got = peer.Asdus(2);
    ASSERT_EQ(got.size(), 2u);
    std::set<int> kinds{got[0][0], got[1][0]};
    EXPECT_EQ(kinds, (std::set<int>{3, 31}));  // the change, and its CP56 event
    for (const Bytes& a : got) EXPECT_EQ(a[2], 3);
    station->slave_ME_NA_SetData(0, 500, nullptr);
    EXPECT_EQ(peer.NextHex(), "09 01 03 01 01 40 F4 01 00");
}

struct CommandCase {
    const char* name;
    Bytes select;  // empty: none
    Bytes execute;
    bool terminated;
    std::vector<std::string> calls;  // "what point value"
};

TEST_F(OutstaNetTest, EveryCommandTypeReachesItsCallback) {
    Start([](TestStation& s) {
        small_station(s);
        declare_commands(s);
    });
    Open();
    const CommandCase cases[] = {
        {"single",
         asdu(45, 6, 0x6002, {0x81}),
         asdu(45, 6, 0x6002, {0x01}),
         true,
         {"SC select 1 1", "SC operate 1 1"}},
        {"double",
         asdu(46, 6, 0x6103, {0x82}),
         asdu(46, 6, 0x6103, {0x02}),
         true,
         {"DC select 2 2", "DC operate 2 2"}},
        {"step",
         asdu(47, 6, 0x6181, {0x81}),
         asdu(47, 6, 0x6181, {0x01}),
         true,
         {"RC select 0 1", "RC operate 0 1"}},
        {"normalised", {}, asdu(48, 6, 0x6201, {0x34, 0x12, 0x00}), false, {"SE_NA operate 0 4660"}},
        {"scaled", {}, asdu(49, 6, 0x6282, {0xFF, 0x00, 0x00}), false, {"SE_NB operate 1 255"}},
        {"float", {}, asdu(50, 6, 0x6301, {0x00, 0x00, 0xC0, 0x3F, 0x00}), false, {"SE_NC operate 0 1.5"}},
        {"bitstring", {}, asdu(51, 6, 0x6381, {0x78, 0x56, 0x34, 0x12}), false, {"BO operate 0 305419896"}},
        {"multiple",
         {},
         asdu(136, 6, 0x6201, {0x05, 0x00, 0x02, 0x62, 0x06, 0x00, 0x00}, 2),
         false,
         {"SE_ND operate 0 5", "SE_ND operate 1 6"}},
    };
    std::size_t seen = 0;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> requests;
        if (!c.select.empty())
            requests.push_back(c.select);
        requests.push_back(c.execute);
        for (const Bytes& request : requests) {
            peer.Send(request);
            Bytes confirmation = request;
            confirmation[2] = 7;
            EXPECT_EQ(peer.NextHex(), to_hex(confirmation));
        }
        if (c.terminated) {
            Bytes termination = c.execute;
            termination[2] = 10;
            EXPECT_EQ(peer.NextHex(), to_hex(termination));
        }
        ASSERT_TRUE(wait_for([&] { return station->Calls().size() >= seen + c.calls.size(); }, 5000));
        const std::vector<CommandCall> calls = station->Calls();
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            const CommandCall& k = calls[seen + i];
            char line[64];
            std::snprintf(line, sizeof line, "%s %u %.10g", k.what.c_str(), k.point, k.value);
            EXPECT_EQ(line, c.calls[i]);
        }
        seen += c.calls.size();
    }
}

TEST_F(OutstaNetTest, CounterInterrogation) {
    Start([](TestStation& s) {
        small_station(s);
        s.init_IT_NA_create(2, 0x6401, 0x65FF, 1);
        s.init_IT_NA_enable(true);
    });
    Open();
    station->slave_IT_NA_SetData(1, 7);
    peer.Send(asdu(101, 6, 0, {0x05}));
    EXPECT_EQ(peer.NextHex(), "65 01 07 01 00 00 05");
    const std::vector<Bytes> rest = read_until(peer, 101, 10);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0][0], 37);  // the counters with their CP56 time tag
    EXPECT_EQ(rest[0][2], 37);  // general counter interrogation
    EXPECT_EQ(to_hex(rest[1]), "65 01 0A 01 00 00 05");
}

TEST_F(OutstaNetTest, ClockSynchronisationReadAndTestCommands) {
    Start(small_station);
    Open();
    // 2026-03-05 14:07:59.999
    const Bytes time{0x5F, 0xEA, 0x07, 0x0E, 0x05, 0x03, 0x1A};
    peer.Send(asdu(103, 6, 0, time));
    const Bytes sync = peer.NextAsdu();
    ASSERT_EQ(sync.size(), 13u);
    EXPECT_EQ(to_hex(Bytes(sync.begin(), sync.begin() + 6)), "67 01 07 01 00 00");

    station->slave_SP_SetData(2, 1, nullptr);
    EXPECT_EQ(peer.NextHex(), "01 01 03 01 03 00 01");
    peer.Send(asdu(102, 5, 0x0003));
    EXPECT_EQ(peer.NextHex(), "01 01 05 01 03 00 01");

    // The test command of this station carries a counter and a time tag.
    Bytes fields{0x34, 0x12};
    fields.insert(fields.end(), time.begin(), time.end());
    peer.Send(asdu(107, 6, 0, fields));
    EXPECT_EQ(peer.NextHex(), to_hex(asdu(107, 7, 0, fields)));
    // Type 104 is not served here: mirrored with cause 44.
    peer.Send(asdu(104, 6, 0, {0xAA, 0x55}));
    EXPECT_EQ(peer.NextHex(), "68 01 2C 01 00 00 AA 55");
}

TEST_F(OutstaNetTest, ResetProcessWithQualifier2DropsWhatWaits) {
    Start(small_station);
    ASSERT_TRUE(peer.connect(port));
    ASSERT_TRUE(wait_for([&] { return station->Connected(); }, 5000));
    SYSTEMTIME now{};
    station->slave_SP_SetData(0, 1, &now);
    station->slave_DP_SetData(0, 2, &now);
    peer.Send(asdu(105, 6, 0, {0x02}));
    EXPECT_TRUE(peer.NoAsduFor(300));
    peer.StartDt();
    // Everything pending went, the end of initialisation with it.
    EXPECT_EQ(peer.NextHex(), "69 01 07 01 00 00 02");
    EXPECT_TRUE(peer.NoAsduFor(500));
    station->slave_SP_SetData(1, 1, nullptr);
    EXPECT_EQ(peer.NextHex(), "01 01 03 01 02 00 01");
}

// Background data leave whether or not cyclic data, which are due again
// after every cyclic pass, wait beside them.
TEST_F(OutstaNetTest, BackgroundDataWithAndWithoutCyclicPoints) {
    for (bool cyclic : {false, true}) {
        SCOPED_TRACE(cyclic ? "with a cyclic point" : "without cyclic points");
        station = std::make_unique<TestStation>();
        station->set_lifecycle_tick_ms(100);
        peer.Reset();
        Start([cyclic](TestStation& s) {
            small_station(s);
            s.Init_Backgroundperiod(2);
            if (cyclic)
                s.init_ME_NA_setgroup(0, 1, 1, 1.0f);
        });
        Open();
        std::set<int> causes;
        for (int i = 0; i < 400 && !causes.count(2); ++i) {
            const Bytes a = peer.NextAsdu(3000);
            if (a.empty())
                break;
            causes.insert(a[2]);
        }
        EXPECT_TRUE(causes.count(2)) << "no background data";
        EXPECT_EQ(causes.count(1), cyclic ? 1u : 0u);
    }
}

TEST_F(OutstaNetTest, APeerThatClosesAndComesBackIsServedFromZero) {
    Start(small_station);
    Open();
    peer.Send(kGeneralInterrogation);
    read_until(peer, 100, 10);
    peer.close();
    ASSERT_TRUE(wait_for([&] { return !station->Connected(); }, 5000));
    ASSERT_TRUE(Reconnect());
    peer.Send(asdu(102, 5, 0x0001));
    EXPECT_EQ(peer.NextHex(), "01 01 05 01 01 00 00");
    EXPECT_EQ(peer.last_ns, 0u);
    EXPECT_TRUE(station->HasNote("子站主动关闭连接!"));
}

// Nothing of an earlier request is decoded again from what a short ASDU
// leaves behind.
TEST_F(OutstaNetTest, AnAsduShorterThanItsHeaderIsDropped) {
    Start(small_station);
    Open();
    peer.Send(kGeneralInterrogation);
    read_until(peer, 100, 10);
    for (const Bytes& bad : {Bytes{0x64}, Bytes{0x64, 0x01, 0x06}, asdu(100, 6, 0)}) peer.Send(bad);
    EXPECT_TRUE(peer.NoAsduFor(600));
}

}  // namespace

namespace {

// A host that stops its station from a command callback: the stop does not
// wait for the command thread it runs on, and the station can be started
// again and deleted.
class StoppingHost : public TestStation {
public:
    void On_C_SE_NA_operate(unsigned short point, unsigned short value) override {
        TestStation::On_C_SE_NA_operate(point, value);
        slave_close();
    }
};

TEST(OutstaNetStop, SlaveCloseFromACommandCallback) {
    auto station = std::make_unique<StoppingHost>();
    station->setup = [](TestStation& s) {
        s.init_C_SE_NA_create(0x6201, 0x6280);
        s.init_C_SE_NA_enable(true);
    };
    station->slave_start();
    const unsigned short port = station->WaitListening();
    ASSERT_NE(port, 0);
    Peer peer;
    ASSERT_TRUE(peer.connect(port));
    peer.StartDt();
    ASSERT_EQ(peer.NextHex(), "46 01 04 01 00 00 00");
    peer.Send(asdu(48, 6, 0x6201, {0x01, 0x00, 0x00}));
    EXPECT_TRUE(peer.client().closed_within(5000));
    ASSERT_TRUE(wait_for([&] { return station->Calls().size() == 1; }, 5000));
    EXPECT_EQ(station->WaitListening(300), 0);

    station->slave_start();
    EXPECT_EQ(station->WaitListening(), port);
    station.reset();
}

}  // namespace
