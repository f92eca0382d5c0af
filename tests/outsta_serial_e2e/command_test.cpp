// Commands and station commands of the serial outstation end to end: every
// command type with its callbacks, the multiple set-point, refused selects,
// read, test, unknown types and refusals, clock synchronisation, delay
// acquisition and reset process with qualifier 2.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "outsta_serial_e2e/Fixture.h"

namespace e2e {
namespace {

// The tests play the controlling station: they send a request over the serial link, poll for class
// 1 data and compare each answer byte for byte, mostly against the request with its cause of
// transmission changed. A second view is the list of callbacks the host recorded, which fills
// independently of the link answers, so tests wait for a count before comparing it. Each test
// first starts the station and drains what start-up left, since a leftover ASDU would be taken for
// the next answer. CommandCase holds one row of the command table that the first test walks
// through.
struct CommandCase {
    const char* name;
    std::uint8_t type;
    std::uint32_t ioa;
    Bytes select;  // element of the select; empty for a type without select
    // The element that carries the command out. Where a select exists, the two differ only in bit
    // 0x80 of the last byte, as in 0x81 and 0x01.
    Bytes execute;
    // True when a second answer with cause 10 must follow the confirmation; when false, the poll
    // after the confirmation must come back empty.
    bool termination;
    std::vector<CommandCall> calls;  // what the host sees, in order
};

TEST_F(SerialOutstation, EveryCommandTypeReachesItsCallbacksWithItsConfirmations) {
    // A fatal assertion inside a helper only leaves that helper, so the macro is needed to end the
    // test here as well.
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    // Values travel low byte first and the host records the raw bits: 34 12 arrives as 0x1234, and
    // 9C FF as 0xFF9C, which is 65436 and not the signed reading -100.
    const CommandCase cases[] = {
        {"C_SC", 45, ioa::C_SC + 1, {0x81}, {0x01}, true, {{"SC_select", 1, 1}, {"SC_operate", 1, 1}}},
        {"C_DC", 46, ioa::C_DC + 2, {0x82}, {0x02}, true, {{"DC_select", 2, 2}, {"DC_operate", 2, 2}}},
        {"C_RC", 47, ioa::C_RC + 0, {0x81}, {0x01}, true, {{"RC_select", 0, 1}, {"RC_operate", 0, 1}}},
        // A bitstring executes without select and has no termination.
        {"C_BO", 51, ioa::C_BO + 3, {}, le32(0x12345678), false, {{"BO_operate", 3, 0x12345678}}},
        // Set-points confirm a select themselves: the host sees only the execute.
        {"C_SE_NA",
         48,
         ioa::C_SE_NA + 1,
         {0x34, 0x12, 0x80},
         {0x34, 0x12, 0x00},
         false,
         {{"SE_NA_operate", 1, 0x1234}}},
        {"C_SE_NB",
         49,
         ioa::C_SE_NB + 2,
         {0x9C, 0xFF, 0x80},
         {0x9C, 0xFF, 0x00},
         false,
         {{"SE_NB_operate", 2, 0xFF9C}}},
        {"C_SE_NC",
         50,
         ioa::C_SE_NC + 3,
         cat(le_float(1.5f), {0x80}),
         cat(le_float(1.5f), {0x00}),
         false,
         {{"SE_NC_operate", 3, 1.5}}},
    };
    // Host calls accumulate over the whole table, so this marks where the current case begins. The
    // single command leaves it at 2, and the double command is then checked against entries 2 and
    // 3.
    std::size_t seen = 0;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.select.empty()) {
            const Bytes select = request(c.type, 6, c.ioa, c.select);
            ASSERT_NO_FATAL_FAILURE(send(select));
            // Cause 6 is activation and 7 its confirmation; the rest of the request must come back
            // unchanged.
            EXPECT_EQ(to_hex(answer()), to_hex(with_cause(select, 7)));
        }
        const Bytes execute = request(c.type, 6, c.ioa, c.execute);
        ASSERT_NO_FATAL_FAILURE(send(execute));
        // Polled directly rather than through answer(), because the access-demand bit of this
        // reply is checked too.
        const LinkReply confirmation = primary_.poll(1);
        EXPECT_EQ(to_hex(confirmation.asdu), to_hex(with_cause(execute, 7)));
        if (c.termination) {
            EXPECT_TRUE(confirmation.acd()) << "the termination waits";
            EXPECT_EQ(to_hex(answer()), to_hex(with_cause(execute, 10)));
        }
        // One more poll proves that nothing else is queued: no termination for bitstrings and
        // set-points, no second one for the others.
        EXPECT_TRUE(primary_.poll(1).no_data());

        // The confirmation may reach the link before the callback has run, so the list is read
        // only once the expected number of calls is in.
        ASSERT_TRUE(host_->wait_calls(seen + c.calls.size()));
        const std::vector<CommandCall> calls = host_->calls();
        EXPECT_EQ(std::vector<CommandCall>(calls.begin() + static_cast<long>(seen), calls.end()), c.calls);
        seen = calls.size();
    }
}

TEST_F(SerialOutstation, MultipleSetPointExecutesEachObjectInOrder) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    // Type 136, three objects, cause 6, common address 1. Each object adds a two-byte address and
    // a two-byte value, and one qualifier closes them all: 4 + 3 * 4 + 1 = 17 bytes.
    Bytes batch{136, 3, 6, 1};
    // The indices 0, 5, 2 are deliberately unsorted, so a station that sorted the objects or
    // assumed consecutive addresses would fail the comparison of calls.
    for (auto [index, value] : {std::pair{0u, 10u}, {5u, 0xFFFFu}, {2u, 300u}})
        batch = cat(cat(batch, le16(ioa::C_SE_NA + index)), le16(value));
    batch.push_back(0x00);  // QOS: execute
    ASSERT_NO_FATAL_FAILURE(send(batch));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(batch, 7))) << "the whole request mirrored";
    ASSERT_TRUE(host_->wait_calls(3));
    EXPECT_EQ(host_->calls(),
              (std::vector<CommandCall>{
                  {"SE_ND_operate", 0, 10}, {"SE_ND_operate", 5, 0xFFFF}, {"SE_ND_operate", 2, 300}}));
}

// A controlling station that sends before it polls: two reads, then two
// commands, each acknowledged at once, as the link does. Every request gets
// its own answer on a later poll, the answers of each kind in the order
// sent, and each command is carried out once and terminated.
TEST_F(SerialOutstation, RequestsSentBeforeTheFirstPollAreEachAnswered) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const Bytes select = request(46, 6, ioa::C_DC + 1, {0x81});
    ASSERT_NO_FATAL_FAILURE(send(select));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(select, 7)));

    const Bytes reads[] = {request(102, 5, ioa::SP + 1, {}), request(102, 5, ioa::SP + 2, {})};
    // Only index 1 was selected above. The execute for index 2 comes without a select and is still
    // expected to be confirmed, carried out and terminated.
    const Bytes commands[] = {request(46, 6, ioa::C_DC + 1, {0x01}), request(46, 6, ioa::C_DC + 2, {0x02})};
    for (const Bytes& r : reads) ASSERT_NO_FATAL_FAILURE(send(r));
    for (const Bytes& c : commands) ASSERT_NO_FATAL_FAILURE(send(c));

    std::vector<std::string> read_answers, command_answers;
    // Sorting by type checks the order within each kind and leaves the interleaving of reads and
    // commands open. Any ASDU that is not type 46 lands among the read answers, so a stray one
    // fails the test.
    for (const Bytes& a : drain_class1()) (a[0] == 46 ? command_answers : read_answers).push_back(to_hex(a));
    EXPECT_EQ(read_answers, (std::vector<std::string>{to_hex(Bytes{1, 1, 5, 1, 0x02, 0x00, sp_value(1)}),
                                                      to_hex(Bytes{1, 1, 5, 1, 0x03, 0x00, sp_value(2)})}));
    // For each command its termination directly follows its own confirmation, and the second
    // command's pair comes after the first's.
    EXPECT_EQ(command_answers, (std::vector<std::string>{
                                   to_hex(with_cause(commands[0], 7)), to_hex(with_cause(commands[0], 10)),
                                   to_hex(with_cause(commands[1], 7)), to_hex(with_cause(commands[1], 10))}));
    // Three calls: the select made before the batch and the two executes.
    ASSERT_TRUE(host_->wait_calls(3));
    EXPECT_EQ(host_->calls(),
              (std::vector<CommandCall>{{"DC_select", 1, 1}, {"DC_operate", 1, 1}, {"DC_operate", 2, 2}}));
}

// Init_SerialComm while the station runs ends its command thread until the
// next start: an execute is then refused, never confirmed and left waiting.
TEST_F(SerialOutstation, ExecuteIsRefusedOnceInitSerialCommHasEndedTheCommandThread) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    host_->Init_SerialComm(line_.slave_path().c_str(), 115200);
    const Bytes execute = request(48, 6, ioa::C_SE_NA, {0x01, 0x00, 0x00});
    ASSERT_NO_FATAL_FAILURE(send(execute));
    // 0x47 is cause 7 with the negative bit 0x40 set.
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(execute, 0x47)));
    host_->slave_close();
    ASSERT_TRUE(host_->slave_start());
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(send(execute));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(execute, 7)));
    ASSERT_TRUE(host_->wait_calls(1));
    // Two executes were sent but one call is expected, so the refused one must not be kept and
    // carried out after the restart.
    EXPECT_EQ(host_->calls(), (std::vector<CommandCall>{{"SE_NA_operate", 0, 1}}));
}

TEST_F(SerialOutstation, RefusedSelectIsNegativeAndItsExecuteIsRefusedToo) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    // Makes the host's select callback refuse, so the negative answer below stems from the host
    // and not from the address or the type.
    host_->accept_selects = 0;
    const Bytes select = request(45, 6, ioa::C_SC, {0x81});
    ASSERT_NO_FATAL_FAILURE(send(select));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(select, 0x47)));
    const Bytes execute = request(45, 6, ioa::C_SC, {0x01});
    ASSERT_NO_FATAL_FAILURE(send(execute));
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(execute, 0x47)));
    EXPECT_TRUE(primary_.poll(1).no_data()) << "no termination";
    // The refused select did reach the host and is recorded; the execute must be turned down
    // without calling it.
    EXPECT_EQ(host_->calls(), (std::vector<CommandCall>{{"SC_select", 0, 1}}));
}

TEST_F(SerialOutstation, EachRequestIsAnsweredAtTheNextPoll) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    struct Case {
        const char* name;
        Bytes request;
        Bytes answer;
    };
    // Refusals keep the request's type and element and change the cause: 44 for an unknown type,
    // 45 for an unknown cause, 46 for an unknown common address, 47 for an unknown object address.
    // The test bit 0x80 survives in the answer, so 0x86 becomes 0x87. The request to station 7 is
    // answered with the station's own address.
    const Case cases[] = {
        {"test command", request(104, 6, 0, {0xAA, 0x55}), request(104, 7, 0, {0xAA, 0x55})},
        {"test command in test mode", request(104, 0x86, 0, {0xAA, 0x55}),
         request(104, 0x87, 0, {0xAA, 0x55})},
        {"read of a single point", request(102, 5, ioa::SP + 1, {}),
         Bytes{1, 1, 5, 1, 0x02, 0x00, sp_value(1)}},
        {"read of a step position", request(102, 5, ioa::ST + 3, {}),
         Bytes{5, 1, 5, 1, 0x04, 0x08, static_cast<std::uint8_t>(st_value(3)), 0x00}},
        {"read of a float", request(102, 5, ioa::ME_NC + 2, {}),
         cat(Bytes{13, 1, 5, 1, 0x03, 0x1C}, cat(le_float(me_nc_value(2)), {0x00}))},
        {"read past the points", request(102, 5, ioa::SP + 4, {}), request(102, 47, ioa::SP + 4, {})},
        {"unknown type", request(58, 6, 0x10, {1, 2, 3, 4, 5, 6, 7, 8}),
         request(58, 44, 0x10, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"interrogation of another station", request(100, 6, 0, {20}, 7), request(100, 46, 0, {20})},
        {"interrogation with a bad cause", request(100, 3, 0, {20}), request(100, 45, 0, {20})},
        {"clock synchronisation as deactivation", request(103, 8, 0, {1, 2, 3, 4, 5, 6, 7}),
         request(103, 45, 0, {1, 2, 3, 4, 5, 6, 7})},
        {"command outside its range", request(45, 6, ioa::C_SC + ioa::kSpan, {0x81}),
         request(45, 47, ioa::C_SC + ioa::kSpan, {0x81})},
        {"reset process, other qualifier", request(105, 6, 0, {7}), request(105, 7, 0, {7})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(send(c.request));
        EXPECT_EQ(to_hex(answer()), to_hex(c.answer));
        // An empty poll after each case keeps a surplus answer from being taken for the next
        // case's.
        EXPECT_TRUE(primary_.poll(1).no_data());
    }
    // None of these requests may reach a command callback, not even the single command, whose
    // address lies one past the last valid one.
    EXPECT_TRUE(host_->calls().empty());
}

TEST_F(SerialOutstation, BroadcastWithoutReplyIsActedOnAndConfirmedAtTheNextPoll) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    // Address 0xFF is the broadcast address, and the link frame asks for no acknowledgement, so
    // the next poll is the first sign that it was received.
    primary_.send_no_reply(request(100, 6, 0, {20}, 0xFF));
    // Confirmed with the station's own common address.
    EXPECT_EQ(to_hex(answer()), to_hex(request(100, 7, 0, {20})));
    // The interrogated points come in between; only the last ASDU collected, the termination, is
    // compared.
    EXPECT_EQ(to_hex(answers_until(is(100, 10)).back()), to_hex(request(100, 10, 0, {20})));
}

// CP56Time2a of a local time: ms, minute, hour, day, month, year - 2000.
Bytes cp56(int year, int month, int day, int hour, int minute, int ms_of_minute) {
    // Milliseconds include the seconds, so 30000 means second 30 and goes out as 30 75. The
    // day-of-week and flag bits stay zero.
    return cat(
        le16(static_cast<unsigned>(ms_of_minute)),
        {static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(day),
         static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(year - 2000)});
}

TEST_F(SerialOutstation, ClockSynchronisationSetsTheTimeOfLaterEvents) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    // A date far from today's, so the check cannot pass by chance.
    const Bytes sync = request(103, 6, 0, cp56(2031, 7, 9, 13, 45, 30000));
    ASSERT_NO_FATAL_FAILURE(send(sync));
    const AsduView confirmation = parse(answer());
    EXPECT_EQ(confirmation.type, 103);
    EXPECT_EQ(confirmation.cause, 7);
    ASSERT_EQ(confirmation.objects.size(), 1u);
    // The confirmation carries the clock as it was at reception: this year's.
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // The year takes the low seven bits of the last byte, and tm_year counts from 1900.
    EXPECT_EQ(confirmation.objects[0].element[6] & 0x7F, (local.tm_year + 1900) % 100);

    SYSTEMTIME now{};
    // The time passed in is all zeros, yet the event is expected to carry the synchronised clock.
    host_->slave_SP_SetData(2, 1, &now);
    const std::vector<Bytes> frames = drain_class1();
    bool found = false;
    for (const Bytes& a : frames) {
        const AsduView v = parse(a);
        // Other ASDUs in the queue are passed over; the found flag keeps the test from passing
        // when no type 30 arrives at all.
        if (v.type != 30 || v.objects.empty())
            continue;
        found = true;
        const Bytes& e = v.objects[0].element;  // SIQ, then CP56Time2a
        // Indices are one higher than in a bare CP56Time2a because of the leading SIQ. The masks
        // cut off the bits that share a byte with the field, such as the day of the week above the
        // day.
        EXPECT_EQ(e[7] & 0x7F, 31);
        EXPECT_EQ(e[6] & 0x0F, 7);
        EXPECT_EQ(e[5] & 0x1F, 9);
        EXPECT_EQ(e[4] & 0x1F, 13);
        // Within a few seconds of the synchronised time.
        const int ms = (e[3] & 0x3F) * 60000 + (e[1] | (e[2] << 8));
        // Minute and milliseconds are joined into one number, 2730000 for 45:30, so the ten-second
        // window needs no separate check of the minute.
        EXPECT_GE(ms, 45 * 60000 + 30000);
        EXPECT_LT(ms, 45 * 60000 + 30000 + 10000);
    }
    EXPECT_TRUE(found) << "no time-tagged single-point event";
}

TEST_F(SerialOutstation, DelayAcquisitionAddsTheTimeSpentInTheStationAndReportsAreNotAnswered) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    const Bytes report = request(106, 3, 0, le16(250));
    ASSERT_NO_FATAL_FAILURE(send(report));
    EXPECT_TRUE(primary_.poll(1).no_data()) << "a delay report is not answered";

    // Taken before the send, so the measured span encloses the station's own and can serve as an
    // upper bound.
    const auto sent = std::chrono::steady_clock::now();
    const Bytes acquire = request(106, 6, 0, le16(1000));
    ASSERT_NO_FATAL_FAILURE(send(acquire));
    const AsduView v = parse(answer());
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
            .count();
    EXPECT_EQ(v.type, 106);
    EXPECT_EQ(v.cause, 7);
    ASSERT_EQ(v.objects.size(), 1u);
    const int cp16 = v.objects[0].element[0] | (v.objects[0].element[1] << 8);
    EXPECT_GT(cp16, 1000) << "the time between reception and answer is added";
    // With 12 ms measured here, for example, any result from 1001 to 1012 passes.
    EXPECT_LE(cp16, 1000 + elapsed);
}

TEST_F(SerialOutstation, ResetProcessWithQualifier2StopsTheInterrogationAndEmptiesTheQueues) {
    // With 300 points per type the interrogation is still under way when the reset arrives; a
    // small station might already have finished it.
    ASSERT_NO_FATAL_FAILURE(start_and_settle({.points = 300}));
    SYSTEMTIME now{};
    for (int i = 0; i < 5; ++i) host_->slave_ST_SetData(i, static_cast<char>(40 + i), &now);
    const Bytes gi = request(100, 6, 0, {20});
    ASSERT_NO_FATAL_FAILURE(send(gi));
    // Only the confirmation is fetched. The events of the five writes and the interrogated data
    // are left for the reset to discard.
    EXPECT_EQ(to_hex(answer()), to_hex(with_cause(gi, 7)));

    const Bytes reset = request(105, 6, 0, {2});
    ASSERT_NO_FATAL_FAILURE(send(reset));
    const LinkReply r = primary_.poll(1);
    EXPECT_EQ(to_hex(r.asdu), to_hex(with_cause(reset, 7)));
    EXPECT_FALSE(r.acd()) << "nothing waits after the reset";
    // Both classes are polled, since data left in either queue would show that the reset was
    // incomplete.
    for (int data_class : {1, 2}) EXPECT_TRUE(primary_.poll(data_class).no_data()) << "class " << data_class;

    // The station keeps running: a new write is reported.
    host_->slave_ST_SetData(0, 7, nullptr);
    const std::vector<Bytes> frames = drain_class1();
    // Exactly one frame: the five earlier writes must not reappear behind the new one.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(to_hex(frames[0]), to_hex(request(5, 3, ioa::ST, {7, 0})));
}

}  // namespace
}  // namespace e2e
