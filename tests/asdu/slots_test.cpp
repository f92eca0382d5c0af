/*
 * Checks the service slots 1 to 20, in which confirmations and data wait for a poll. A slot has a
 * pending mark, a type, a cause and a copy of a request; the selection functions go by the marks,
 * and the lowest pending number has top priority. The station is reused within a test, so
 * serv_Init_Priority clears marks and fields before a new set of slots is raised.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "AsduProbe.h"

namespace {

class SlotTest : public AsduTest {
protected:
    AsduProbe& with_pending(std::initializer_list<int> slots) {
        auto& s = station();
        s.serv_Init_Priority();
        for (int slot : slots) s.serv_SetPriorityBit(static_cast<unsigned char>(slot));
        return s;
    }
};

// For top, 0xFF means that nothing is pending; for class2, 0 means that no slot may answer a class
// 2 poll.
struct Case {
    std::vector<int> pending;
    int top, acd, class2;
};

TEST_F(SlotTest, PriorityAccessDemandAndClassTwoFromTablesOfPendingSlots) {
    // Slot 4 leaves class 2 free, so {4, 19} gives 19, whereas the confirmation in slot 5 holds it
    // back, so {5, 19} gives 0.
    const Case cases[] = {
        {{}, 0xFF, 0, 0},     {{11, 16}, 11, 1, 0},   // the confirmation first, events raise ACD
        {{20}, 20, 0, 20},    {{19, 20}, 19, 0, 20},  // background before cyclic in class 2
        {{19}, 19, 0, 19},    {{1, 20}, 1, 1, 20},   {{1}, 1, 1, 0},       {{3}, 3, 1, 0},
        {{4, 19}, 4, 1, 19},  {{13, 20}, 13, 0, 20},  // a refusal of an unknown type does not hold back class
                                                      // 2
        {{14, 20}, 14, 1, 0},                         // a command termination does
        {{2, 20}, 2, 0, 0},   {{5, 19}, 5, 0, 0},    {{12, 20}, 12, 0, 0}, {{15}, 15, 1, 0},
        {{17, 18}, 17, 1, 0}, {{18}, 18, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pending));
        // The helper takes an initializer list, which cannot be made from the vector, so it only
        // clears here and the loop raises the marks.
        auto& s = with_pending({});
        for (int slot : c.pending) s.serv_SetPriorityBit(static_cast<unsigned char>(slot));
        EXPECT_EQ(s.serv_GetTopPriority(), c.top);
        EXPECT_EQ(s.serv_GetACDflag(), c.acd);
        EXPECT_EQ(s.serv_Does_Have_Class2(), c.class2);
    }
}

TEST_F(SlotTest, ConfirmationSlotsAreTwoAndFiveToThirteen) {
    auto& s = station();
    std::vector<int> confirm;
    for (int slot = 0; slot <= 21; ++slot)
        if (s.serv_isConfirm(static_cast<unsigned char>(slot)))
            confirm.push_back(slot);
    EXPECT_EQ(confirm, (std::vector<int>{2, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST_F(SlotTest, SlotFieldsAreKeptPerSlotAndClearedTogether) {
    auto& s = with_pending({13});
    s.serv_SetNextTypeTag(13, 99);
    s.serv_SetNextCOT(13, 44);
    s.serv_SetNextCOT(2, 0x47);
    EXPECT_EQ(s.serv_GetNextTypeTag(13), 99);
    EXPECT_EQ(s.serv_GetNextCOT(13), 44);
    EXPECT_EQ(s.serv_GetNextCOT(2), 0x47);
    s.serv_ResetPriorityBit(13);
    EXPECT_EQ(s.serv_GetTopPriority(), 0xFF);
    EXPECT_EQ(s.serv_GetNextTypeTag(13), 99) << "clearing the pending mark keeps the fields";
    s.serv_Init_Priority();
    EXPECT_EQ(s.serv_GetNextTypeTag(13), 0);
    EXPECT_EQ(s.serv_GetNextCOT(2), 0);
}

TEST_F(SlotTest, SlotNumbersOutsideOneToTwentyAreIgnored) {
    auto& s = with_pending({});
    s.serv_SetPriorityBit(0);
    s.serv_SetPriorityBit(21);
    s.serv_SetNextTypeTag(255, 1);
    EXPECT_EQ(s.serv_GetTopPriority(), 0xFF);
    EXPECT_EQ(s.serv_GetNextTypeTag(255), 0);
    unsigned char asdu[4] = {1, 2, 3, 4};
    s.serv_BackupData(0, asdu, 4);
    // Starts at -1 so that the 0 checked below must have been written by the call that returns
    // null.
    int length = -1;
    EXPECT_EQ(s.serv_RestoreData(21, &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(SlotTest, EachSlotKeepsItsOwnRequestCopy) {
    auto& s = station();
    unsigned char gi[] = {100, 1, 6, 1, 0, 0, 20};
    unsigned char cs[] = {103, 1, 6, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    s.serv_BackupData(17, gi, sizeof gi);
    s.serv_BackupData(5, cs, sizeof cs);
    int length = 0;
    const unsigned char* copy = s.serv_RestoreData(17, &length);
    ASSERT_EQ(length, 7);
    EXPECT_EQ(copy[6], 20) << "the interrogation keeps its QOI";
    copy = s.serv_RestoreData(5, &length);
    ASSERT_EQ(length, 13);
    EXPECT_EQ(copy[0], 103);

    // A copy never runs past its 256 octets.
    std::vector<unsigned char> big(400, 0xAB);
    s.serv_BackupData(2, big.data(), static_cast<int>(big.size()));
    s.serv_RestoreData(2, &length);
    EXPECT_EQ(length, 256);
    // A negative length is stored as 0 and replaces the 256 octets copied before.
    s.serv_BackupData(2, big.data(), -3);
    s.serv_RestoreData(2, &length);
    EXPECT_EQ(length, 0);
}

}  // namespace
