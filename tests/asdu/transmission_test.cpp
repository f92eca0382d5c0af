// Transmission walks and the shared receive path, driven through the receive
// buffer and the slots' members: the interrogation family by family, group
// interrogations with parameters, counter interrogation, events taking turns,
// walks that end on empty families, the end of initialisation, and the
// requests cut short that the receive path drops.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PathProbe.h"

namespace {

using TransmissionTest = PathTest;

Bytes interrogation(std::uint8_t qoi, std::uint8_t cause = 6) {
    return {100, 0x01, cause, 0x01, 0x00, 0x00, qoi};
}

// Every frame of an interrogation after its confirmation.
std::vector<Bytes> interrogate(PathProbe& s, std::uint8_t qoi) {
    s.serv_Init_Priority();
    s.receive(interrogation(qoi));
    EXPECT_EQ(s.answer_slot(11), (Bytes{100, 0x01, 0x07, 0x01, 0x00, 0x00, qoi}));
    return s.drain();
}

TEST_F(TransmissionTest, InterrogationSendsFamilyAfterFamilyThenTerminates) {
    // Listed 1, 2, 3, 4, 9, 10, 110: single points, double points, normalised
    // values in that order; the parameters only in their group (14).
    const Setup setup{{1, 2, 3, 4, 9, 10, 110},
                      {{F::kFamilySP, 3}, {F::kFamilyDP, 2}, {F::kFamilyME_NA, 2}, {F::kFamilyP_ME_NA, 2}}};
    start(setup);
    const std::vector<Bytes> station = interrogate(s(), 20);
    ASSERT_EQ(station.size(), 4u);
    const int types[] = {1, 3, 9};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(type_of(station[k]), types[k]);
        EXPECT_EQ(cause_of(station[k]), 20);
    }
    EXPECT_EQ(station[3], (Bytes{100, 0x01, 10, 0x01, 0x00, 0x00, 20}));
    EXPECT_EQ(s().serv_GetTopPriority(), 0xFF) << "the interrogation is over";

    // Group 14 holds the parameters only (default groups: SP 1, DP 2, ME_NA 9).
    const std::vector<Bytes> group = interrogate(s(), 34);
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(type_of(group[0]), 110);
    EXPECT_EQ(cause_of(group[0]), 34);
    EXPECT_EQ(group[0][1], 8) << "four objects per parameter entry";
    EXPECT_EQ(group[1], (Bytes{100, 0x01, 10, 0x01, 0x00, 0x00, 34}));
}

TEST_F(TransmissionTest, InterrogationOfAStationOfCommandsOnlyTerminatesOnTheSecondPoll) {
    start({{45, 46}, {{F::kFamilySP, 3}}});
    const std::vector<Bytes> frames = interrogate(s(), 20);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].empty());
    EXPECT_EQ(frames[1], (Bytes{100, 0x01, 10, 0x01, 0x00, 0x00, 20}));
}

// A parameter point in a group above 16 takes no part in any interrogation,
// walk or scan; without the one rule its scan kept slot 17 pending for good.
TEST_F(TransmissionTest, ParameterGroupAboveSixteenNeverHoldsTheInterrogationOpen) {
    struct Case {
        std::uint8_t qoi;
        int frames_before_end;
    };
    // Group 20 and group 14 find nothing: an empty answer, then the end.
    const Case cases[] = {{40, 1}, {20, 1}, {34, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("qoi " + std::to_string(c.qoi));
        start({{1, 110}, {{F::kFamilySP, 1}, {F::kFamilyP_ME_NA, 2}}, [](PathProbe& p) {
                   p.point_defs(F::kFamilyP_ME_NA)[0].group = 20;
                   p.point_defs(F::kFamilyP_ME_NA)[1].group = 20;
               }});
        const std::vector<Bytes> frames = interrogate(s(), c.qoi);
        ASSERT_EQ(static_cast<int>(frames.size()), c.frames_before_end + 1);
        for (int k = 0; k < c.frames_before_end; ++k) EXPECT_NE(type_of(frames[k]), 110);
        EXPECT_EQ(cause_of(frames.back()), 10);
        EXPECT_FALSE(s().pending(17));
    }
}

// Every type listed, every family empty, start flags raised, walks half way
// down the list: each walk returns nothing within one round; a walk that
// stops at the end of the list leaves its slot pending once more, and the
// next call, from the first type, settles it.
TEST_F(TransmissionTest, EveryWalkEndsOnEmptyFamilies) {
    Setup all;
    for (unsigned char t = 1; t <= 21; ++t) all.types.push_back(t);
    for (unsigned char t : {15, 45, 46, 47, 48, 49, 50, 51, 100, 110, 111, 112}) all.types.push_back(t);
    start(all);
    for (unsigned char t : s().TagList) ASSERT_NE(t, 0);
    for (int k = 0; k < CDataASDU::kWalkCount; ++k) s().walk_pos_[k] = 7;
    s().SP_NA_.ReqcallFlag = 1;
    s().SP_NA_.BackFlag = 1;
    s().P_ME_NA_.ReqcallFlag = 1;
    s().IT_NA_.ReqcallFlag = 1;
    s().serv_Init_Priority();
    unsigned char out[CDataASDU::kAsduBufSize];
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(s().TxSpecial(out), 0);
        EXPECT_EQ(s().TxEvent(out), 0);
        EXPECT_EQ(s().TxCycle(out), 0);
        EXPECT_EQ(s().TxBack(out), 0);
        // Until the termination is due.
        if (s().next_cause_of(17) != 10) {
            EXPECT_EQ(s().TxReqCall(out, 14), 0);
        }
        if (s().next_cause_of(18) != 10) {
            EXPECT_EQ(s().TxReqPulseAccount(out), 0);
        }
    }
    EXPECT_FALSE(s().pending(15));
    EXPECT_FALSE(s().pending(16));
    EXPECT_FALSE(s().pending(20));
    EXPECT_EQ(s().next_cause_of(17), 10);
    EXPECT_EQ(s().next_cause_of(18), 10);
}

TEST_F(TransmissionTest, CounterInterrogationWithCp56SendsType37ThenTerminates) {
    start({{15, 101}, {{F::kFamilyIT, 3}}, [](PathProbe& p) { p.CP56flag[16] = 1; }});
    s().serv_Init_Priority();
    s().receive({101, 0x01, 0x06, 0x01, 0x00, 0x00, 0x05});  // every counter, read
    EXPECT_EQ(s().answer_slot(12), (Bytes{101, 0x01, 0x07, 0x01, 0x00, 0x00, 0x05}));
    const std::vector<Bytes> frames = s().drain();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(type_of(frames[0]), 37);
    EXPECT_EQ(cause_of(frames[0]), 37);
    EXPECT_EQ(frames[0][1], 3);
    EXPECT_EQ(frames[1], (Bytes{101, 0x01, 10, 0x01, 0x00, 0x00, 0x05}));
}

TEST_F(TransmissionTest, EventsOfTwoFamiliesTakeTurnsUntilBothAreEmpty) {
    start({{1, 2, 9, 10}, {{F::kFamilySP, 150}, {F::kFamilyME_NA, 60}}});
    for (int i = 0; i < 150; ++i) {
        unsigned char v = 1;
        s().SP_NA_SetData(i, &v);
    }
    for (int i = 0; i < 60; ++i) {
        unsigned short v = 1000;
        s().ME_NA_SetData(i, &v);
    }
    s().serv_Init_Priority();
    s().scan_pending_data();
    ASSERT_TRUE(s().pending(16));
    std::vector<int> order;
    for (int k = 0; k < 10 && s().pending(16); ++k) {
        unsigned char out[CDataASDU::kAsduBufSize];
        const int n = s().TxEvent(out);
        ASSERT_GT(n, 0);
        EXPECT_EQ(out[2], 3);
        order.push_back(out[0]);
        EXPECT_EQ(s().serv_GetACDflag() != 0, s().pending(16));
    }
    EXPECT_EQ(order, (std::vector<int>{1, 9, 1, 9}));
    EXPECT_EQ(s().serv_GetACDflag(), 0);
}

TEST_F(TransmissionTest, EndOfInitialisationCarriesTheCommonAddress) {
    start({{1}, {}, [](PathProbe& p) { p.common_addr_ = 5; }});
    ASSERT_TRUE(s().pending(1));
    EXPECT_EQ(s().answer_slot(1), (Bytes{70, 0x01, 0x04, 0x05, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(s().pending(1));
}

// Slot 19 stays pending after a cyclic walk that ends at the first type,
// cyclic points or not; class 2 then sends background data first.
TEST_F(TransmissionTest, CyclicSlotStaysPendingAndBackgroundGoesFirst) {
    start({{1, 9}, {{F::kFamilySP, 2}, {F::kFamilyME_NA, 2}}, [](PathProbe& p) {
               p.point_defs(F::kFamilyME_NA)[1].attribute = 1;
           }});
    unsigned char out[CDataASDU::kAsduBufSize];
    s().serv_Init_Priority();
    s().serv_SetPriorityBit(19);
    const int n = s().TxCycle(out);
    EXPECT_GT(n, 0);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[2], 1);
    EXPECT_TRUE(s().pending(19));
    s().SP_NA_.BackFlag = 1;
    s().ME_NA_.BackFlag = 1;
    s().serv_SetPriorityBit(20);
    EXPECT_EQ(s().serv_Does_Have_Class2(), 20);

    start({{1}, {{F::kFamilySP, 2}}});
    s().serv_Init_Priority();
    s().serv_SetPriorityBit(19);
    EXPECT_EQ(s().TxCycle(out), 0);
    EXPECT_TRUE(s().pending(19)) << "no cyclic points, and still pending";
}

// Slots 19 and 20 are class 1 data on the network path only.
TEST_F(TransmissionTest, CyclicAndBackgroundAreClassOneDataOnTheNetworkPath) {
    start({{1}, {{F::kFamilySP, 2}}});
    s().serv_Init_Priority();
    s().SP_NA_.BackFlag = 1;
    s().serv_SetPriorityBit(20);
    unsigned char out[CDataASDU::kAsduBufSize];
    const int n = s().Tx_class1data(out, 20);
    if (CDataASDUVariant::kNetworkPath) {
        ASSERT_GT(n, 0);
        EXPECT_EQ(out[2], 2);
    } else {
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(s().pending(20));
    }
}

// The test command of the path is served in slot 8; the other one is a type
// the station does not serve.
TEST_F(TransmissionTest, TestCommandTypeOfThePath) {
    start({{}, {}});
    s().serv_Init_Priority();
    const Bytes t104{104, 0x01, 0x06, 0x01, 0x00, 0x00, 0xAA, 0x55};
    const Bytes t107{107, 0x01, 0x06, 0x01, 0x00, 0x00, 0x01, 0x00, 1, 2, 3, 4, 5, 6, 7};
    const bool net = CDataASDUVariant::kNetworkPath;
    s().receive(net ? t104 : t107);
    EXPECT_TRUE(s().pending(13));
    Bytes mirror = net ? t104 : t107;
    mirror[2] = 0x2C;
    EXPECT_EQ(s().answer_slot(13), mirror);
    s().receive(net ? t107 : t104);
    EXPECT_TRUE(s().pending(8));
    EXPECT_FALSE(s().pending(13));
}

// Each served type cut below its fixed fields (and any type cut inside its
// header) is dropped before its decoder: the pending answer of the same slot
// and the copy it mirrors stay as they were.
TEST_F(TransmissionTest, RequestCutShortIsDroppedAndLeavesThePendingAnswer) {
    struct Case {
        Bytes request;  // complete, default header
        unsigned char slot;
    };
    const bool net = CDataASDUVariant::kNetworkPath;
    const Case cases[] = {
        {{45, 1, 6, 1, 0x01, 0x0B, 0x81}, 2},
        {{46, 1, 6, 1, 0x01, 0x0C, 0x81}, 2},
        {{47, 1, 6, 1, 0x01, 0x0D, 0x81}, 2},
        {{48, 1, 6, 1, 0x01, 0x62, 0x10, 0x00, 0x00}, 2},
        {{49, 1, 6, 1, 0x01, 0x63, 0x10, 0x00, 0x00}, 2},
        {{50, 1, 6, 1, 0x01, 0x64, 0, 0, 0x80, 0x3F, 0x00}, 2},
        {{51, 1, 6, 1, 0x01, 0x65, 1, 2, 3, 4}, 2},
        {{136, 2, 6, 1, 0x01, 0x62, 0x10, 0x00, 0x02, 0x62, 0x11, 0x00, 0x00}, 2},
        {{100, 1, 6, 1, 0, 0, 20}, 11},
        {{101, 1, 6, 1, 0, 0, 5}, 12},
        {{102, 1, 5, 1, 0x01, 0x00}, 7},
        {{103, 1, 6, 1, 0, 0, 0, 0, 0, 10, 1, 1, 20}, 5},
        {net ? Bytes{107, 1, 6, 1, 0, 0, 1, 0, 0, 0, 0, 10, 1, 1, 20} : Bytes{104, 1, 6, 1, 0, 0, 0xAA, 0x55},
         8},
        {{105, 1, 6, 1, 0, 0, 1}, 9},
        {{106, 1, 6, 1, 0, 0, 0x10, 0x00}, 6},
        {{110, 1, 6, 1, 0x01, 0x50, 0x10, 0x00, 0x01}, 10},
        {{111, 1, 6, 1, 0x01, 0x54, 0x10, 0x00, 0x01}, 10},
        {{112, 1, 6, 1, 0x01, 0x58, 0, 0, 0x80, 0x3F, 0x01}, 10},
        {{58, 1, 6, 1}, 13},
    };
    start({{45, 46, 47, 48, 49, 50, 51, 136, 110, 111, 112, 1}, {{F::kFamilySP, 2}}});
    for (const Case& c : cases) {
        // Something earlier waits in the same slot, with its own copy.
        s().serv_Init_Priority();
        const Bytes earlier{199, 0x01, 0x06, 0x01, 0x00, 0x00, 0x42};
        std::memcpy(s().serv_copy_[c.slot - 1].asdu, earlier.data(), earlier.size());
        s().serv_copy_[c.slot - 1].length = static_cast<int>(earlier.size());
        s().serv_SetNextTypeTag(c.slot, 199);
        s().serv_SetNextCOT(c.slot, 7);
        s().serv_SetPriorityBit(c.slot);
        for (std::size_t cut = 0; cut < c.request.size(); ++cut) {
            SCOPED_TRACE("type " + std::to_string(c.request[0]) + " cut to " + std::to_string(cut));
            s().receive(Bytes(c.request.begin(), c.request.begin() + static_cast<long>(cut)));
            for (int slot = 1; slot <= CDataASDU::kServSlots; ++slot)
                EXPECT_EQ(s().pending(slot), slot == c.slot) << "slot " << slot;
            EXPECT_EQ(s().serv_GetNextTypeTag(c.slot), 199);
            EXPECT_EQ(s().serv_GetNextCOT(c.slot), 7);
            EXPECT_EQ(Bytes(s().serv_copy_[c.slot - 1].asdu,
                            s().serv_copy_[c.slot - 1].asdu + s().serv_copy_[c.slot - 1].length),
                      earlier);
        }
    }
}

}  // namespace
