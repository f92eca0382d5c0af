#pragma once

// Loopback helpers of the network outstation's end-to-end tests: a host class
// of the tests' own under COutstaNet, and a controlling station written in
// bytes that keeps its own sequence numbers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "COutstaNet.h"
#include "tests/net/NetTestSupport.h"

namespace outstanet_test {

using nettest::Bytes;
using nettest::wait_for;
using testsupport::hex;
using testsupport::to_hex;

// Every call of a command callback, in order.
struct CommandCall {
    std::string what;  // "SC select", "SE_NC operate", ...
    unsigned short point;
    double value;
};

class TestStation : public COutstaNet {
public:
    // The link's timer tick in ms: a step every 3 ticks, a "second" of the
    // link's checks every 10.
    static constexpr int kTickMs = 20;

    using COutstaNet::commands_served;  // false once a stop has begun
    using COutstaNet::Connected;
    using COutstaNet::DataTransferStarted;
    using COutstaNet::ListeningPort;
    using COutstaNet::set_lifecycle_tick_ms;
    using COutstaNet::set_select_answer_wait_ms;
    using COutstaNet::SetLinkTickMs;

    TestStation();
    ~TestStation() override;

    // Set-up run in On_init_ASDU_process at every start (after the defaults
    // and files): header, points, served types.
    std::function<void(TestStation&)> setup;
    // Link settings applied in On_init_Link_process.
    int t1 = 150, t2 = 150, t3 = 150, k = 12, w = 8;

    // Waits until the station listens; its port (kept for every later
    // listening socket), 0 on time-out.
    unsigned short WaitListening(long timeout_ms = 5000);

    void On_init_Sock_process() override;
    void On_init_Link_process() override;
    void On_init_ASDU_process() override;
    void On_ErrorMsg(char* text) override;
    void OnMessageRemark() override;
    void OnAsduDnRemark() override;
    unsigned char On_C_SC_select(unsigned short point, unsigned char value) override;
    void On_C_SC_operate(unsigned short point, unsigned char value) override;
    unsigned char On_C_DC_select(unsigned short point, unsigned char value) override;
    void On_C_DC_operate(unsigned short point, unsigned char value) override;
    unsigned char On_C_RC_select(unsigned short point, unsigned char value) override;
    void On_C_RC_operate(unsigned short point, unsigned char value) override;
    unsigned char On_C_BO_select(unsigned short point, std::uint32_t value) override;
    void On_C_BO_operate(unsigned short point, std::uint32_t value) override;
    void On_C_SE_NA_operate(unsigned short point, unsigned short value) override;
    void On_C_SE_NB_operate(unsigned short point, unsigned short value) override;
    void On_C_SE_NC_operate(unsigned short point, float value) override;
    void On_C_SE_ND_operate(unsigned short point, unsigned short value) override;

    std::vector<CommandCall> Calls();
    std::vector<std::string> Notes();
    bool HasNote(const std::string& text);
    // Every message remark, in order.
    std::vector<std::string> Remarks();

    // Runs inside every operate callback, on the command thread, with the
    // call's name ("BO operate", ...) before the call is recorded: a test may
    // hold the command thread there.
    std::function<void(const std::string& what)> on_operate;
    // Runs inside every down remark, on the link timer thread, right after a
    // request has been decoded.
    std::function<void()> on_down_remark;

    std::atomic<int> sock_hook_calls{0};
    std::atomic<int> link_hook_calls{0};
    std::atomic<int> asdu_hook_calls{0};
    // A slow start: On_init_ASDU_process waits this long before the set-up;
    // in_asdu_hook holds while it runs, and a request decoded meanwhile (a
    // down remark) is counted in decoded_in_hook.
    std::atomic<int> asdu_hook_ms{0};
    std::atomic<bool> in_asdu_hook{false};
    std::atomic<int> decoded_in_hook{0};
    // While set, each start-up hook (On_init_Link_process and
    // On_init_ASDU_process) asks another thread to call the station
    // (Connected, LinkT1, GetLinkerTxRemark, a quality, a deadband and a
    // protection event) and waits up to 2 s for it: the calls that returned
    // in time and those that did not.
    std::atomic<bool> hooks_ask_another_thread{false};
    std::atomic<int> answered_in_hook{0};
    std::atomic<int> stuck_in_hook{0};

private:
    void call(const char* what, unsigned short point, double value);
    void operate(const char* what, unsigned short point, double value);
    void ask_another_thread();

    // The threads the hooks asked; one still stuck is joined once the station
    // has let it through (at the latest in the destructor).
    std::mutex helpers_m_;
    std::vector<std::thread> helpers_;

    std::atomic<unsigned short> port_{0};
    std::mutex m_;
    std::vector<CommandCall> calls_;
    std::vector<std::string> notes_;
    std::vector<std::string> remarks_;
};

// A controlling station in bytes: I-frames numbered by its own V(S) and
// V(R); S- and U-frames of the outstation are taken as they come.
class Peer {
public:
    bool connect(unsigned short port) { return c_.connect(port); }
    void close() { c_.close(); }
    // A new controlling station: connection closed, numbers and counts at 0.
    void Reset() {
        c_.close();
        vs = vr = last_nr = last_ns = 0;
        s_frames = 0;
        auto_ack = true;
    }
    nettest::Client& client() { return c_; }

    // STARTDT act, and its con.
    void StartDt();
    // One I-frame carrying asdu.
    void Send(const Bytes& asdu);
    // One I-frame for each, all in one write.
    void SendTogether(const std::vector<Bytes>& asdus);
    void Send(const std::string& asdu_hex) { Send(hex(asdu_hex)); }
    // The next ASDU the outstation sends, within timeout_ms; empty on time-out
    // or close. S-frames are counted, TESTFR act is answered, each I-frame
    // is acknowledged at once while auto_ack is set.
    Bytes NextAsdu(long timeout_ms = 5000);
    std::string NextHex(long timeout_ms = 5000) { return to_hex(NextAsdu(timeout_ms)); }
    // The next n ASDUs.
    std::vector<Bytes> Asdus(int n, long timeout_ms = 5000);
    // True when no I-frame arrives within ms.
    bool NoAsduFor(long ms);
    // Acknowledges every I-frame received so far.
    void Ack();

    bool auto_ack = true;
    unsigned vs = 0, vr = 0;
    int s_frames = 0;      // S-frames received
    unsigned last_nr = 0;  // N(R) of the last S- or I-frame received
    unsigned last_ns = 0;  // N(S) of the last I-frame received

private:
    // One APDU: I-frames give their ASDU, others are handled and give nothing.
    bool ReadOne(long timeout_ms, Bytes* asdu);

    nettest::Client c_;
};

// Each test: its own station on its own port, started, with a peer
// connected, data transfer started and the end of initialisation read.
class OutstaNetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the station with the set-up given and waits until it listens.
    void Start(std::function<void(TestStation&)> setup);
    // Connects the peer, starts data transfer and reads the end of initialisation.
    void Open();
    // After the station closed the link: a new peer connected to the new
    // listening socket (the old one may still be closing) with data transfer
    // started; false when that fails for a few seconds.
    bool Reconnect();
    // The host's slave_start on a thread of its own, for a start whose hook
    // takes a while; JoinStart (or the end of the test) waits for it.
    void StartMeanwhile();
    void JoinStart();

    std::unique_ptr<TestStation> station;
    Peer peer;
    unsigned short port = 0;

private:
    std::thread starter_;
};

// Every command type served, one range each from 0x6001 on: single
// 0x6001, double 0x6101, step 0x6181, normalised 0x6201 (the multiple
// set-point's too), scaled 0x6281, float 0x6301, bitstring 0x6381.
void declare_commands(TestStation& s);
// Single points 0x0001 to 0x0003, read, and every command type.
void station_with_commands(TestStation& s);

// ASDU helpers with the default header (cause 1 octet, common address 1
// octet = 1, object address 2 octets).
Bytes asdu(std::uint8_t type, std::uint8_t cause, std::uint32_t ioa, const Bytes& rest = {},
           std::uint8_t vsq = 1);
// The same ASDU with another cause (its whole octet).
Bytes with_cause(Bytes a, std::uint8_t cause);

}  // namespace outstanet_test
