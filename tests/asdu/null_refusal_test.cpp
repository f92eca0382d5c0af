// The exported members that take a pointer from the host refuse a null one,
// as the links' ApplayerToLink, LinkToApplayer and GetLinker*Remark do:
// nothing is stored or taken, a builder returns 0, and what was pending waits
// for the next call with a buffer.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EventProbe.h"

namespace {

using eventtest::EventTest;

// One row of the table: a member's name and a closure that calls it with a null pointer on a given
// station. The factories below bring members of different signatures to this shape, so one loop
// can run them all and name the row that fails.
struct Row {
    std::string name;
    // Void members are reported as 0, which shows only that the call returned; what they left
    // untouched is checked after the loop.
    std::function<int(EventProbe&)> call;  // the member with a null pointer; its result
};

// Expands to two arguments, the name as text and the pointer to member, so the name printed on a
// failure cannot drift from the member called.
#define MEMBER(m) #m, &CDataASDU::m

template <class V>
Row value_setter(const char* name, void (CDataASDU::*m)(int, V*)) {
    // The member pointer is captured by value because the row outlives this call in the static
    // table. Index 0 is the point that the test fills before the loop.
    return {name, [m](EventProbe& s) {
                (s.*m)(0, nullptr);
                return 0;
            }};
}
template <class V>
Row change_judge(const char* name, bool (CDataASDU::*m)(int, V*)) {
    // A true judgement becomes 1 and fails the row: a null value must not count as a change.
    return {name, [m](EventProbe& s) { return static_cast<int>((s.*m)(0, nullptr)); }};
}
template <class P>
Row staging(const char* name, void (CDataASDU::*m)(P*)) {
    // These members take no index. P is deduced for each, so the value setters and SetTimeTag,
    // which takes a Timestru, can share this factory.
    return {name, [m](EventProbe& s) {
                (s.*m)(nullptr);
                return 0;
            }};
}
Row builder(const char* name, int (CDataASDU::*m)(unsigned char*)) {
    // The member's own result is passed on, so a builder that claims even one octet fails its row.
    return {name, [m](EventProbe& s) { return (s.*m)(nullptr); }};
}
Row group_builder(const char* name, int (CDataASDU::*m)(unsigned char*, unsigned char), unsigned char group) {
    // The group varies by family: the P_ME rows pass 14, the group under which
    // parameter_station_test.cpp fetches the P_ME_NA entries, and the others pass 0.
    return {name, [m, group](EventProbe& s) { return (s.*m)(nullptr, group); }};
}

const std::vector<Row>& rows() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The first three rows are written by hand because the factories pass a fixed 0 as the
    // index. A member without a row here is not covered by the test.
    static const std::vector<Row> table = {
        {"TagToDescr",
         [](EventProbe& s) {
             s.TagToDescr(1, nullptr);
             return 0;
         }},
        {"COTtoDescr",
         [](EventProbe& s) {
             s.COTtoDescr(3, nullptr);
             return 0;
         }},
        {"serv_BackupData",
         [](EventProbe& s) {
             // Slot 11 and length 7 match the copy the test stores beforehand, so a call that
             // touched the slot would spoil the octets compared later.
             s.serv_BackupData(11, nullptr, 7);
             return 0;
         }},

        value_setter(MEMBER(SP_NA_SetData)),
        value_setter(MEMBER(DP_NA_SetData)),
        value_setter(MEMBER(PS_NA_SetData)),
        value_setter(MEMBER(ST_NA_SetData)),
        value_setter(MEMBER(BO_NA_SetData)),
        value_setter(MEMBER(ME_NA_SetData)),
        value_setter(MEMBER(ME_NB_SetData)),
        value_setter(MEMBER(ME_NC_SetData)),
        value_setter(MEMBER(ME_ND_SetData)),
        value_setter(MEMBER(P_ME_NA_SetData)),
        value_setter(MEMBER(P_ME_NB_SetData)),
        value_setter(MEMBER(P_ME_NC_SetData)),
        value_setter(MEMBER(IT_NA_SetData)),

        change_judge(MEMBER(SP_NA_judgeDatachangeflag)),
        change_judge(MEMBER(DP_NA_judgeDatachangeflag)),
        change_judge(MEMBER(PS_NA_judgeDatachangeflag)),
        change_judge(MEMBER(ST_NA_judgeDatachangeflag)),
        change_judge(MEMBER(BO_NA_judgeDatachangeflag)),
        change_judge(MEMBER(ME_NA_judgeDatachangeflag)),
        change_judge(MEMBER(ME_NB_judgeDatachangeflag)),
        change_judge(MEMBER(ME_NC_judgeDatachangeflag)),
        change_judge(MEMBER(ME_ND_judgeDatachangeflag)),

        staging(MEMBER(SP_TA_SetData)),
        staging(MEMBER(DP_TA_SetData)),
        staging(MEMBER(ST_TA_SetData)),
        staging(MEMBER(BO_TA_SetData)),
        staging(MEMBER(ME_TA_SetData)),
        staging(MEMBER(ME_TB_SetData)),
        staging(MEMBER(ME_TC_SetData)),
        staging(MEMBER(EP_TA_SetData)),
        staging(MEMBER(EP_TB_SetData)),
        staging(MEMBER(EP_TC_SetData)),
        staging(MEMBER(SP_TA_SetTimeTag)),
        staging(MEMBER(DP_TA_SetTimeTag)),
        staging(MEMBER(ST_TA_SetTimeTag)),
        staging(MEMBER(BO_TA_SetTimeTag)),
        staging(MEMBER(ME_TA_SetTimeTag)),
        staging(MEMBER(ME_TB_SetTimeTag)),
        staging(MEMBER(ME_TC_SetTimeTag)),
        staging(MEMBER(EP_TA_SetTimeTag)),
        staging(MEMBER(EP_TB_SetTimeTag)),
        staging(MEMBER(EP_TC_SetTimeTag)),
        staging(MEMBER(SP_TA_dispStore)),
        staging(MEMBER(DP_TA_dispStore)),
        staging(MEMBER(ST_TA_dispStore)),
        staging(MEMBER(BO_TA_dispStore)),
        staging(MEMBER(ME_TA_dispStore)),
        staging(MEMBER(ME_TB_dispStore)),
        staging(MEMBER(ME_TC_dispStore)),
        staging(MEMBER(EP_TA_dispStore)),
        staging(MEMBER(EP_TB_dispStore)),
        staging(MEMBER(EP_TC_dispStore)),

        builder(MEMBER(SP_NA_GetEventFrame)),
        builder(MEMBER(DP_NA_GetEventFrame)),
        builder(MEMBER(PS_NA_GetEventFrame)),
        builder(MEMBER(ST_NA_GetEventFrame)),
        builder(MEMBER(BO_NA_GetEventFrame)),
        builder(MEMBER(ME_NA_GetEventFrame)),
        builder(MEMBER(ME_NB_GetEventFrame)),
        builder(MEMBER(ME_NC_GetEventFrame)),
        builder(MEMBER(ME_ND_GetEventFrame)),
        builder(MEMBER(IT_NA_GetEventFrame)),
        builder(MEMBER(SP_NA_GetBackgroundFrame)),
        builder(MEMBER(DP_NA_GetBackgroundFrame)),
        builder(MEMBER(PS_NA_GetBackgroundFrame)),
        builder(MEMBER(ST_NA_GetBackgroundFrame)),
        builder(MEMBER(BO_NA_GetBackgroundFrame)),
        builder(MEMBER(ME_NA_GetBackgroundFrame)),
        builder(MEMBER(ME_NB_GetBackgroundFrame)),
        builder(MEMBER(ME_NC_GetBackgroundFrame)),
        builder(MEMBER(ME_ND_GetBackgroundFrame)),
        builder(MEMBER(SP_NA_GetCycleFrame)),
        builder(MEMBER(DP_NA_GetCycleFrame)),
        builder(MEMBER(PS_NA_GetCycleFrame)),
        builder(MEMBER(ST_NA_GetCycleFrame)),
        builder(MEMBER(BO_NA_GetCycleFrame)),
        builder(MEMBER(ME_NA_GetCycleFrame)),
        builder(MEMBER(ME_NB_GetCycleFrame)),
        builder(MEMBER(ME_NC_GetCycleFrame)),
        builder(MEMBER(ME_ND_GetCycleFrame)),
        builder(MEMBER(SP_NA_GetSpecialFrame)),
        builder(MEMBER(DP_NA_GetSpecialFrame)),
        builder(MEMBER(PS_NA_GetSpecialFrame)),
        builder(MEMBER(ST_NA_GetSpecialFrame)),
        builder(MEMBER(SP_TA_GetEventFrame)),
        builder(MEMBER(SP_TB_GetEventFrame)),
        builder(MEMBER(DP_TA_GetEventFrame)),
        builder(MEMBER(DP_TB_GetEventFrame)),
        builder(MEMBER(ST_TA_GetEventFrame)),
        builder(MEMBER(ST_TB_GetEventFrame)),
        builder(MEMBER(BO_TA_GetEventFrame)),
        builder(MEMBER(BO_TB_GetEventFrame)),
        builder(MEMBER(ME_TA_GetEventFrame)),
        builder(MEMBER(ME_TD_GetEventFrame)),
        builder(MEMBER(ME_TB_GetEventFrame)),
        builder(MEMBER(ME_TE_GetEventFrame)),
        builder(MEMBER(ME_TC_GetEventFrame)),
        builder(MEMBER(ME_TF_GetEventFrame)),
        builder(MEMBER(EP_TA_GetEventFrame)),
        builder(MEMBER(EP_TD_GetEventFrame)),
        builder(MEMBER(EP_TB_GetEventFrame)),
        builder(MEMBER(EP_TE_GetEventFrame)),
        builder(MEMBER(EP_TC_GetEventFrame)),
        builder(MEMBER(EP_TF_GetEventFrame)),

        group_builder(MEMBER(SP_NA_GetReqcallFrame), 0),
        group_builder(MEMBER(DP_NA_GetReqcallFrame), 0),
        group_builder(MEMBER(PS_NA_GetReqcallFrame), 0),
        group_builder(MEMBER(ST_NA_GetReqcallFrame), 0),
        group_builder(MEMBER(BO_NA_GetReqcallFrame), 0),
        group_builder(MEMBER(ME_NA_GetReqcallFrame), 0),
        group_builder(MEMBER(ME_NB_GetReqcallFrame), 0),
        group_builder(MEMBER(ME_NC_GetReqcallFrame), 0),
        group_builder(MEMBER(ME_ND_GetReqcallFrame), 0),
        group_builder(MEMBER(P_ME_NA_GetReqcallFrame), 14),
        group_builder(MEMBER(P_ME_NB_GetReqcallFrame), 14),
        group_builder(MEMBER(P_ME_NC_GetReqcallFrame), 14),
        group_builder(MEMBER(IT_TA_GetReqcallFrame), 0),
        group_builder(MEMBER(IT_TB_GetReqcallFrame), 0),
    };
    return table;
}

#undef MEMBER

// One record of index 0 in the queue whose members are given.
template <class V>
void queue_one(EventProbe& s, void (CDataASDU::*set)(V*), void (CDataASDU::*index)(unsigned short),
               void (CDataASDU::*time)(Timestru*), bool (CDataASDU::*add)(), V value) {
    // Value, index and time are staged first; add comes last because it queues what is staged at
    // that moment. Its result is not looked at here, but the SP_TA and EP_TC frames at the end of
    // the test show that those records went in.
    Timestru now{};
    s.GetLocalDataTime(&now);
    (s.*set)(&value);
    (s.*index)(0);
    (s.*time)(&now);
    (s.*add)();
}
// Pastes the family name into the four members that queue_one takes, so QUEUE(SP_TA) starts with
// SP_TA_SetData. V is deduced both from that setter and from the value passed, so a value of
// another type does not compile.
#define QUEUE(P)                                                                       \
    &CDataASDU::P##_SetData, &CDataASDU::P##_SetDataIndex, &CDataASDU::P##_SetTimeTag, \
        &CDataASDU::P##_AddOneRecorder

class NullRefusal : public EventTest {};

// The order matters. The station first gets known values and pending data, then every row runs
// against it, and the stored values are compared before a builder gets a real buffer, since a
// successful builder takes what it sends. With nothing pending, a builder could return 0 for that
// reason alone and its row would say nothing about the pointer.
TEST_F(NullRefusal, ExportedMembersRefuseANullPointer) {
    EventProbe& s = station();
    // Something for every builder to send: a change of point 0 in every
    // family, background passes due, a cyclic point 1 in every measured
    // family, a record in every queue, a request copy in slot 11.
    unsigned char one = 1;
    char step = 1;
    std::uint32_t bits = 1;
    unsigned short word = 1;
    float real = 1.0f;
    for (auto* def : {s.point_defs(CDataASDU::kFamilyME_NA), s.point_defs(CDataASDU::kFamilyME_NB),
                      s.point_defs(CDataASDU::kFamilyME_NC), s.point_defs(CDataASDU::kFamilyME_ND)})
        def[1].attribute = 1;
    s.SP_NA_SetData(0, &one);
    s.DP_NA_SetData(0, &one);
    s.PS_NA_SetData(0, &word);
    s.ST_NA_SetData(0, &step);
    s.BO_NA_SetData(0, &bits);
    s.ME_NA_SetData(0, &word);
    s.ME_NB_SetData(0, &word);
    s.ME_NC_SetData(0, &real);
    s.ME_ND_SetData(0, &word);
    s.P_ME_NA_SetData(0, &word);
    s.IT_NA_SetData(0, &bits);
    // One flag for each of the nine families with a GetBackgroundFrame row.
    for (auto* flag :
         {&s.SP_NA_BackFlag, &s.DP_NA_BackFlag, &s.PS_NA_BackFlag, &s.ST_NA_BackFlag, &s.BO_NA_BackFlag,
          &s.ME_NA_BackFlag, &s.ME_NB_BackFlag, &s.ME_NC_BackFlag, &s.ME_ND_BackFlag})
        flag->store(1);
    queue_one(s, QUEUE(SP_TA), one);
    queue_one(s, QUEUE(DP_TA), one);
    queue_one(s, QUEUE(ST_TA), step);
    queue_one(s, QUEUE(BO_TA), bits);
    queue_one(s, QUEUE(ME_TA), word);
    queue_one(s, QUEUE(ME_TB), word);
    queue_one(s, QUEUE(ME_TC), real);
    queue_one(s, QUEUE(EP_TA), EPTAdataStru{1, 10});
    queue_one(s, QUEUE(EP_TB), EPTBdataStru{1, 10});
    queue_one(s, QUEUE(EP_TC), EPTCdataStru{1, 10});
    unsigned char gi[] = {100, 1, 6, 1, 0, 0, 20};
    s.serv_BackupData(11, gi, sizeof gi);
    // This is a copy, so a later write to the staging area cannot change what it is compared with.
    // It is read after the queueing, which itself writes there.
    const auto staged = s.SP_TA_.staging;
    const int shown = s.SP_TA_GetdispPtr();

    for (const Row& r : rows()) EXPECT_EQ(r.call(s), 0) << r.name;

    // Nothing was stored or taken.
    EXPECT_EQ(s.SP_NA_viewdata(0), 1);
    EXPECT_EQ(s.IT_NA_GetData(0), 1u);
    // Kind 1 is the deadband, where the host setter put its 1 above.
    EXPECT_EQ(s.P_ME_NA_GetData(0, 1), 1);
    EXPECT_EQ(s.SP_TA_.staging.value, staged.value);
    EXPECT_EQ(s.SP_TA_.staging.time.minute, staged.time.minute);
    EXPECT_EQ(s.SP_TA_GetdispPtr(), shown);
    int length = 0;
    const unsigned char* copy = s.serv_RestoreData(11, &length);
    // Both the octets and their number are compared; a copy emptied by the null call would give a
    // vector of size 0.
    EXPECT_EQ(std::vector<unsigned char>(copy, copy + length),
              std::vector<unsigned char>(gi, gi + sizeof gi));
    // What was pending is still there for a call with a buffer.
    unsigned char buf[CDataASDU::kAsduBufSize];
    // Five samples of what the setup left pending: the change of point 0, the cyclic point 1, a
    // background flag, and the first and last queue filled. A null call that cleared a flag or
    // took a record before refusing would make its frame come back empty.
    EXPECT_GT(s.SP_NA_GetEventFrame(buf), 0);
    EXPECT_GT(s.ME_NC_GetCycleFrame(buf), 0);
    EXPECT_GT(s.BO_NA_GetBackgroundFrame(buf), 0);
    EXPECT_GT(s.SP_TA_GetEventFrame(buf), 0);
    EXPECT_GT(s.EP_TC_GetEventFrame(buf), 0);
}

#undef QUEUE

}  // namespace
