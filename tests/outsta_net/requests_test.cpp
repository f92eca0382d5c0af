// Requests that a controlling station sends without waiting for the answers
// before them: several of one kind in one write, and bursts up to and beyond
// the window k. Each gets its own answer, in the order sent; every command is
// confirmed, carried out once and terminated.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "OutstaNetTestSupport.h"

using namespace outstanet_test;

namespace {

Bytes read_request(std::uint32_t ioa) {
    return asdu(102, 5, ioa);
}
Bytes read_answer(std::uint32_t ioa) {
    return asdu(1, 5, ioa, {0x00});
}

std::string call_text(const CommandCall& c) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %u %.10g", c.what.c_str(), c.point, c.value);
    return line;
}

class RequestBurstTest : public OutstaNetTest {
protected:
    void SetUp() override {
        OutstaNetTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Start(station_with_commands));
        ASSERT_NO_FATAL_FAILURE(Open());
    }
    // Every command call from the n-th on, once there are n + count of them.
    std::vector<std::string> calls_from(std::size_t n, std::size_t count) {
        EXPECT_TRUE(wait_for([&] { return station->Calls().size() >= n + count; }, 5000));
        std::vector<std::string> out;
        const std::vector<CommandCall> calls = station->Calls();
        for (std::size_t i = n; i < calls.size(); ++i) out.push_back(call_text(calls[i]));
        return out;
    }
};

TEST_F(RequestBurstTest, ThreeReadsInOneWriteGetThreeAnswersInOrder) {
    peer.SendTogether({read_request(1), read_request(2), read_request(3)});
    const std::vector<Bytes> got = peer.Asdus(3);
    EXPECT_EQ(got, (std::vector<Bytes>{read_answer(1), read_answer(2), read_answer(3)}));
    EXPECT_TRUE(peer.NoAsduFor(300));
}

struct TwoCommands {
    const char* name;
    Bytes select;  // sent alone first; empty for a type without select
    Bytes first, second;
    bool terminated;
    std::vector<std::string> calls;  // after the select's
};

// Two commands of one type in one write: each is confirmed positively,
// carried out once and, where its type has one, terminated, in the order sent.
TEST_F(RequestBurstTest, TwoCommandsOfOneTypeInOneWriteAreEachConfirmedExecutedAndTerminated) {
    const TwoCommands cases[] = {
        {"single",
         asdu(45, 6, 0x6002, {0x81}),
         asdu(45, 6, 0x6002, {0x01}),
         asdu(45, 6, 0x6003, {0x00}),
         true,
         {"SC operate 1 1", "SC operate 2 0"}},
        {"double",
         asdu(46, 6, 0x6103, {0x82}),
         asdu(46, 6, 0x6103, {0x02}),
         asdu(46, 6, 0x6104, {0x01}),
         true,
         {"DC operate 2 2", "DC operate 3 1"}},
        {"step",
         asdu(47, 6, 0x6181, {0x81}),
         asdu(47, 6, 0x6181, {0x01}),
         asdu(47, 6, 0x6182, {0x02}),
         true,
         {"RC operate 0 1", "RC operate 1 2"}},
        {"normalised",
         {},
         asdu(48, 6, 0x6201, {0x34, 0x12, 0x00}),
         asdu(48, 6, 0x6202, {0x01, 0x00, 0x00}),
         false,
         {"SE_NA operate 0 4660", "SE_NA operate 1 1"}},
        {"scaled",
         {},
         asdu(49, 6, 0x6282, {0xFF, 0x00, 0x00}),
         asdu(49, 6, 0x6283, {0x02, 0x00, 0x00}),
         false,
         {"SE_NB operate 1 255", "SE_NB operate 2 2"}},
        {"float",
         {},
         asdu(50, 6, 0x6301, {0x00, 0x00, 0xC0, 0x3F, 0x00}),
         asdu(50, 6, 0x6302, {0x00, 0x00, 0x20, 0x40, 0x00}),
         false,
         {"SE_NC operate 0 1.5", "SE_NC operate 1 2.5"}},
        {"bitstring",
         {},
         asdu(51, 6, 0x6381, {0x78, 0x56, 0x34, 0x12}),
         asdu(51, 6, 0x6382, {0x01, 0x00, 0x00, 0x00}),
         false,
         {"BO operate 0 305419896", "BO operate 1 1"}},
        {"multiple",
         {},
         asdu(136, 6, 0x6201, {0x05, 0x00, 0x02, 0x62, 0x06, 0x00, 0x00}, 2),
         asdu(136, 6, 0x6203, {0x07, 0x00, 0x00}),
         false,
         {"SE_ND operate 0 5", "SE_ND operate 1 6", "SE_ND operate 2 7"}},
    };
    std::size_t seen = 0;
    for (const TwoCommands& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.select.empty()) {
            peer.Send(c.select);
            EXPECT_EQ(peer.NextHex(), to_hex(with_cause(c.select, 7)));
            seen += 1;
        }
        peer.SendTogether({c.first, c.second});
        std::vector<Bytes> want;
        for (const Bytes& command : {c.first, c.second}) {
            want.push_back(with_cause(command, 7));
            if (c.terminated)
                want.push_back(with_cause(command, 10));
        }
        EXPECT_EQ(peer.Asdus(static_cast<int>(want.size())), want);
        EXPECT_EQ(calls_from(seen, c.calls.size()), c.calls);
        seen += c.calls.size();
    }
    EXPECT_TRUE(peer.NoAsduFor(300));
    EXPECT_EQ(station->Calls().size(), seen) << "a command carried out twice";
}

// A command whose mailbox still holds the last one of its type (the command
// thread is busy in another callback) waits in the link's queue until the
// thread has taken it, instead of being refused.
TEST_F(RequestBurstTest, ACommandWaitsForTheCommandThreadToTakeTheOneBefore) {
    std::mutex m;
    std::condition_variable cv;
    bool in_callback = false;
    bool released = false;
    station->on_operate = [&](const std::string&) {
        std::unique_lock<std::mutex> lock(m);
        in_callback = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    };
    auto release = [&] {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    };
    const Bytes bitstring = asdu(51, 6, 0x6381, {0x01, 0x00, 0x00, 0x00});
    peer.Send(bitstring);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(bitstring, 7)));
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return in_callback; }));
    }
    const Bytes first = asdu(48, 6, 0x6201, {0x10, 0x00, 0x00});
    const Bytes second = asdu(48, 6, 0x6202, {0x20, 0x00, 0x00});
    peer.SendTogether({first, second});
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(first, 7)));
    // Several steps pass while the first still waits in its mailbox.
    const bool held = peer.NoAsduFor(600);
    release();
    EXPECT_TRUE(held) << "answered while the one before it still waited";
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(second, 7)));
    EXPECT_EQ(calls_from(0, 3),
              (std::vector<std::string>{"BO operate 0 1", "SE_NA operate 0 16", "SE_NA operate 1 32"}));
}

// A controlling station that keeps no window: the I-frames it sends wait
// for the application however many the station's k is, and are
// acknowledged as they are taken. Up to three times k reads of one kind in
// one write: every one is answered, in order.
TEST_F(RequestBurstTest, BurstsOfOneKindUpToAndBeyondTheWindowAreAnsweredInOrder) {
    const int k = station->k;
    for (int burst : {k, 2 * k, 3 * k}) {
        SCOPED_TRACE(burst);
        std::vector<Bytes> requests, want;
        for (int i = 0; i < burst; ++i) {
            const std::uint32_t ioa = 1 + static_cast<std::uint32_t>(i % 3);
            requests.push_back(read_request(ioa));
            want.push_back(read_answer(ioa));
        }
        peer.SendTogether(requests);
        EXPECT_EQ(peer.Asdus(burst), want);
        EXPECT_EQ(peer.last_nr, peer.vs) << "not every request acknowledged";
    }
    EXPECT_TRUE(station->Connected());
}

// An ASDU of `length` octets: the request with zeros after it.
Bytes padded(Bytes request, std::size_t length) {
    request.resize(length, 0x00);
    return request;
}

// A multiple set-point of 32 objects, the normalised points 0 to 31 set to
// 0x0100 plus their number.
Bytes multiple_set_point_32() {
    Bytes b{136, 32, 6, 1};
    for (std::uint8_t i = 0; i < 32; ++i) {
        const std::uint32_t ioa = 0x6201u + i;
        b.insert(b.end(), {static_cast<std::uint8_t>(ioa), static_cast<std::uint8_t>(ioa >> 8), i, 0x01});
    }
    b.push_back(0x00);  // QOS
    return b;
}

// The link takes an ASDU of up to 251 octets but sends at most 249, and a
// command's confirmation mirrors its request: a request longer than 249
// octets is dropped undecoded, with a remark, so that nothing is carried out
// whose confirmation could not go. At 249 octets a set-point is confirmed
// and carried out once; after the dropped ones, the next request is
// answered as usual, and first.
TEST_F(RequestBurstTest, ARequestLongerThanAnAnswerMayBeIsDroppedWithARemark) {
    const Bytes fits = padded(asdu(48, 6, 0x6201, {0x34, 0x12, 0x00}), 249);
    peer.Send(fits);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(fits, 7)));
    EXPECT_EQ(calls_from(0, 1), (std::vector<std::string>{"SE_NA operate 0 4660"}));

    std::vector<Bytes> too_long;
    for (std::size_t length : {250u, 251u})
        for (const Bytes& request :
             {asdu(48, 6, 0x6202, {0x34, 0x12, 0x00}), asdu(51, 6, 0x6382, {0x01, 0x00, 0x00, 0x00}),
              multiple_set_point_32()})
            too_long.push_back(padded(request, length));
    peer.SendTogether(too_long);
    const Bytes next = asdu(49, 6, 0x6282, {0x20, 0x00, 0x00});
    peer.Send(next);
    EXPECT_EQ(peer.NextHex(), to_hex(with_cause(next, 7)));
    EXPECT_EQ(calls_from(1, 1), (std::vector<std::string>{"SE_NB operate 1 32"}));
    EXPECT_TRUE(peer.NoAsduFor(300));

    std::vector<std::string> dropped;
    for (const std::string& r : station->Remarks())
        if (r.find("丢弃") != std::string::npos)
            dropped.push_back(r.substr(r.find("请求长")));
    EXPECT_EQ(dropped, (std::vector<std::string>{"请求长250字节 超出249字节  丢弃!!", "请求长250字节 超出249字节  丢弃!!",
                                                 "请求长250字节 超出249字节  丢弃!!", "请求长251字节 超出249字节  丢弃!!",
                                                 "请求长251字节 超出249字节  丢弃!!", "请求长251字节 超出249字节  丢弃!!"}));
}

}  // namespace
