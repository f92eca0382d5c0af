// A controlling station that keeps the link's rules as real ones do: at most
// k of its I-frames unacknowledged, an S-frame after every w-th I-frame it
// receives, TESTFR answered, each request sent as soon as its window lets
// it, and, where it keeps a t1, the connection closed when one of its
// I-frames waits longer for its acknowledgement. Requests that wait for their
// kind's answer at the station never stall the link: every request is
// answered, in order, on the same connection, whatever the two sides' k and
// w, and no I-frame waits longer than the station's t2 (to its next check)
// for its acknowledgement.

#include <algorithm>
#include <chrono>

#include "OutstaNetTestSupport.h"

using namespace outstanet_test;

namespace {

class WindowedPeer {
public:
    using Clock = std::chrono::steady_clock;

    // t1_ms: the longest an I-frame of its own waits for its acknowledgement
    // before it closes the connection; 0 for no limit.
    WindowedPeer(int k, int w, long t1_ms) : k_(k), w_(w), t1_ms_(t1_ms), sent_at_(32768) {}

    bool connect(unsigned short port) { return c_.connect(port); }
    void StartDt() {
        c_.send_hex("68 04 07 00 00 00");
        for (int i = 0; i < 50; ++i) {
            Bytes a;
            ASSERT_TRUE(ReadOne(5000, &a)) << "no STARTDT con";
            if (started_)
                return;
        }
        FAIL() << "no STARTDT con";
    }

    // Sends the requests, each as soon as the window allows, and gathers
    // every ASDU received until done(answers) holds or timeout_ms has passed.
    std::vector<Bytes> Run(const std::vector<Bytes>& requests,
                           const std::function<bool(const std::vector<Bytes>&)>& done, long timeout_ms) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t next = 0;
        std::vector<Bytes> answers;
        while (nettest::ms_since(start) < timeout_ms && !closed_) {
            while (next < requests.size() && static_cast<int>(unacknowledged()) < k_) {
                sent_at_[vs_] = Clock::now();
                c_.send(nettest::i_frame(vs_, vr_, requests[next++]));
                vs_ = (vs_ + 1) % 32768;
            }
            if (t1_ms_ > 0 && unacknowledged() > 0 && nettest::ms_since(sent_at_[acked_]) > t1_ms_) {
                t1_expired_ = true;
                closed_ = true;
                c_.close();
                break;
            }
            if (next == requests.size() && done(answers))
                break;
            Bytes a;
            if (ReadOne(50, &a) && !a.empty())
                answers.push_back(std::move(a));
        }
        return answers;
    }

    bool closed() const { return closed_; }
    bool t1_expired() const { return t1_expired_; }
    unsigned unacknowledged() const { return (vs_ + 32768 - acked_) % 32768; }
    // The longest any of its I-frames waited for its acknowledgement.
    long longest_ack_wait_ms() const { return longest_ack_wait_ms_; }
    // N(R)s received that went back behind an earlier one, or past what it sent.
    int bad_nrs() const { return bad_nrs_; }

private:
    // One APDU within timeout_ms: I-frames give their ASDU. False on
    // time-out or close.
    bool ReadOne(long timeout_ms, Bytes* asdu) {
        asdu->clear();
        const auto t0 = std::chrono::steady_clock::now();
        const Bytes apdu = c_.read_apdu(timeout_ms);
        if (apdu.size() < 6) {
            // Nothing in a short wait is a quiet moment; a close ends the read at once.
            if (nettest::ms_since(t0) + 5 < timeout_ms)
                closed_ = true;
            return false;
        }
        const unsigned nr = (apdu[4] | apdu[5] << 8) >> 1;
        if ((apdu[2] & 0x01) == 0) {
            Acknowledged(nr);
            vr_ = (vr_ + 1) % 32768;
            asdu->assign(apdu.begin() + 6, apdu.end());
            if (++since_ack_ >= w_) {
                c_.send(nettest::s_frame(vr_));
                since_ack_ = 0;
            }
        } else if ((apdu[2] & 0x03) == 0x01) {
            Acknowledged(nr);
        } else if (apdu[2] == 0x43) {
            c_.send_hex("68 04 83 00 00 00");
        } else if (apdu[2] == 0x0B) {
            started_ = true;
        }
        return true;
    }

    void Acknowledged(unsigned nr) {
        if ((nr + 32768 - acked_) % 32768 > unacknowledged()) {
            ++bad_nrs_;
            return;
        }
        for (; acked_ != nr; acked_ = (acked_ + 1) % 32768)
            longest_ack_wait_ms_ = std::max(longest_ack_wait_ms_, nettest::ms_since(sent_at_[acked_]));
    }

    nettest::Client c_;
    int k_, w_;
    long t1_ms_;
    unsigned vs_ = 0, vr_ = 0, acked_ = 0;
    std::vector<Clock::time_point> sent_at_;  // by N(S)
    long longest_ack_wait_ms_ = 0;
    int bad_nrs_ = 0;
    int since_ack_ = 0;
    bool started_ = false;
    bool closed_ = false;
    bool t1_expired_ = false;
};

struct WindowCase {
    const char* name;
    int station_k, station_w;
    int peer_k, peer_w;
    int reads;
    // Both sides at the common t1 = 15 s and the station at t2 = 10 s (in
    // the test station's seconds); otherwise the test station's long times
    // and no t1 at the peer.
    bool common_times = false;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowTest : public OutstaNetTest, public ::testing::WithParamInterface<WindowCase> {};

const Bytes kInterrogation = asdu(100, 6, 0, {0x14});

Bytes read_request(std::uint32_t ioa) {
    return asdu(102, 5, ioa);
}

// A station interrogation of 1024 single points (nine frames), then a stream
// of reads: the interrogation is confirmed, carried out and terminated, and
// every read answered once, in the order sent, on the one connection.
TEST_P(WindowTest, InterrogationAndAStreamOfReadsAreAllAnsweredInOrder) {
    const WindowCase& c = GetParam();
    station->k = c.station_k;
    station->w = c.station_w;
    constexpr int kT1 = 15, kT2 = 10;
    constexpr long kSecondMs = 10 * TestStation::kTickMs;
    if (c.common_times) {
        station->t1 = kT1;
        station->t2 = kT2;
        station->t3 = 20;
    }
    Start([](TestStation& s) {
        s.init_SP_create(1024, 0x0001, 0x07FF, 1);
        s.init_SP_enable(true);
        s.set_Tag_enable(102, true);
    });
    WindowedPeer peer_(c.peer_k, c.peer_w, c.common_times ? kT1 * kSecondMs : 0);
    ASSERT_TRUE(peer_.connect(port));
    ASSERT_NO_FATAL_FAILURE(peer_.StartDt());
    const Bytes end_of_init = hex("46 01 04 01 00 00 00");

    std::vector<Bytes> requests{kInterrogation}, want_reads;
    for (int i = 0; i < c.reads; ++i) {
        const std::uint32_t ioa = 1 + static_cast<std::uint32_t>(i % 7);
        requests.push_back(read_request(ioa));
        want_reads.push_back(asdu(1, 5, ioa, {0x00}));
    }
    const Bytes termination = asdu(100, 10, 0, {0x14});
    auto reads_of = [](const std::vector<Bytes>& got) {
        std::vector<Bytes> reads;
        for (const Bytes& a : got)
            if (a.size() > 2 && a[2] == 5)
                reads.push_back(a);
        return reads;
    };
    auto done = [&](const std::vector<Bytes>& got) {
        return reads_of(got).size() >= want_reads.size() &&
               std::find(got.begin(), got.end(), termination) != got.end();
    };
    std::vector<Bytes> got = peer_.Run(requests, done, 20000);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(to_hex(got.front()), to_hex(end_of_init));
    got.erase(got.begin());

    EXPECT_FALSE(peer_.t1_expired()) << "an I-frame waited longer than the peer's t1 for its acknowledgement";
    EXPECT_FALSE(peer_.closed()) << "the station closed the connection";
    EXPECT_EQ(peer_.bad_nrs(), 0) << "an N(R) went back";
    RecordProperty("longest_ack_wait_ms", std::to_string(peer_.longest_ack_wait_ms()));
    if (c.common_times) {
        // Acknowledged at the first check after t2, give or take the
        // scheduling of the threads on both sides.
        constexpr long kSchedulingMs = 300;
        EXPECT_LE(peer_.longest_ack_wait_ms(), (kT2 + 1) * kSecondMs + kSchedulingMs);
    }
    const std::vector<Bytes> reads = reads_of(got);
    RecordProperty("reads_answered", std::to_string(reads.size()));
    EXPECT_EQ(reads.size(), want_reads.size());
    EXPECT_TRUE(reads == want_reads) << "the reads were not answered once each, in order";
    // Answers of other kinds leave by their priority: the confirmation
    // precedes the interrogated data, a read answer may come before it.
    const auto confirmation = std::find(got.begin(), got.end(), asdu(100, 7, 0, {0x14}));
    ASSERT_NE(confirmation, got.end()) << "the interrogation was not confirmed";
    EXPECT_EQ(std::find_if(got.begin(), confirmation, [](const Bytes& a) { return a[2] == 20; }),
              confirmation);
    int interrogated = 0;
    for (const Bytes& a : got)
        if (a[2] == 20)
            ++interrogated;
    EXPECT_EQ(interrogated, 9);
    EXPECT_NE(std::find(got.begin(), got.end(), termination), got.end()) << "the interrogation never ended";
    EXPECT_TRUE(station->Connected());
}

const WindowCase kWindowCases[] = {
    {"PeerAcknowledgingEverySecondFrame", 12, 8, 12, 2, 40},
    {"StationWithASmallWindow", 4, 2, 12, 2, 20},
    {"PeerAtTheCommonDefaults", 12, 8, 12, 8, 40},
    {"PeerWindowLargerThanTheStations", 4, 2, 32, 2, 40},
    // Far more requests in flight than the application takes in t2 (one
    // read a step): they are acknowledged before they have been taken.
    {"PeerWindowOfAHundredAtTheCommonTimes", 12, 8, 100, 8, 120, true},
};

INSTANTIATE_TEST_SUITE_P(Windows, WindowTest, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
