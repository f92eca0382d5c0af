// The network outstation against the project's own controlling station,
// both libraries in this one process, on 127.0.0.1: data transfer, the end
// of initialisation, a station interrogation and a command with its
// callback.

#include <mutex>
#include <type_traits>

#include "OutstaNetTestSupport.h"
#include "ctlnet/CCtlstaNet.h"

using namespace outstanet_test;

namespace {

// Both libraries declare a class of the same name, and this process holds the two at once, so they
// must stay distinct types in separate namespaces. The test then drives the outstation through a
// real controlling station and compares the ASDUs that station collects, octet by octet.
static_assert(!std::is_same_v<outsta_net::CIEC104ASDU, ctlsta_net::CIEC104ASDU>);

class Controller : public ctlsta_net::CCtlstaNet {
public:
    // Closes the link while the override, the mutex and the list still exist, also when a failed
    // ASSERT leaves the test early.
    ~Controller() override { master_close(); }
    void On_Recv_ASDU_Msg(unsigned char* asdu, int len) override {
        std::lock_guard<std::mutex> lock(m_);
        received_.emplace_back(asdu, asdu + len);
    }
    std::vector<Bytes> Received() {
        std::lock_guard<std::mutex> lock(m_);
        return received_;
    }
    // Waits until an ASDU of that type and cause has come; all received so far.
    std::vector<Bytes> WaitFor(int type, int cause) {
        // The list is never cleared, so the sizes checked below are running totals. On a timeout
        // the last snapshot is returned and the caller's checks fail.
        std::vector<Bytes> got;
        wait_for(
            [&] {
                got = Received();
                // The mask drops the top two bits of the cause octet, the test and negative flags,
                // so a negative confirmation 0x47 also matches cause 7.
                for (const Bytes& a : got)
                    if (a.size() > 2 && a[0] == type && (a[2] & 0x3F) == cause)
                        return true;
                return false;
            },
            5000);
        return got;
    }

private:
    std::mutex m_;
    std::vector<Bytes> received_;
};

TEST_F(OutstaNetTest, ServesTheProjectsControllingStation) {
    Start([](TestStation& s) {
        s.init_SP_create(3, 0x0001, 0x03FF, 1);
        s.init_SP_enable(true);
        s.init_C_SC_create(0x6001, 0x6100);
        s.init_C_SC_enable(true);
        s.set_Tag_enable(100, true);
    });
    Controller ctl;
    ctl.Init_SockServerIP("127.0.0.1", port);
    ctl.master_start();
    ASSERT_TRUE(wait_for([&] { return ctl.GetSockConnectStatus(); }, 5000));
    ctl.Send_ASDU_Ucommand(3);
    ASSERT_TRUE(wait_for([&] { return ctl.GetUstartStatus(); }, 5000));
    std::vector<Bytes> got = ctl.WaitFor(70, 4);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(to_hex(got[0]), "46 01 04 01 00 00 00");

    Bytes gi = asdu(100, 6, 0, {0x14});
    ctl.Send_ASDU_Msg(gi.data(), static_cast<int>(gi.size()));
    got = ctl.WaitFor(100, 10);
    // End of initialisation, confirmation, data, termination. In the data, 0x83 means three values
    // in sequence from address 0x0001, with cause 0x14 (20).
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(to_hex(got[1]), "64 01 07 01 00 00 14");
    EXPECT_EQ(to_hex(got[2]), "01 83 14 01 01 00 00 00 00");
    EXPECT_EQ(to_hex(got[3]), "64 01 0A 01 00 00 14");

    Bytes select = asdu(45, 6, 0x6003, {0x81});
    Bytes execute = asdu(45, 6, 0x6003, {0x01});
    ctl.Send_ASDU_Msg(select.data(), static_cast<int>(select.size()));
    ASSERT_EQ(ctl.WaitFor(45, 7).size(), 5u);
    ctl.Send_ASDU_Msg(execute.data(), static_cast<int>(execute.size()));
    got = ctl.WaitFor(45, 10);
    // Five so far, plus the execute's confirmation and termination. Waiting for cause 7 here would
    // match the select's confirmation at once.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(to_hex(got[6]), "2D 01 0A 01 03 60 01");
    ASSERT_TRUE(wait_for([&] { return station->Calls().size() == 2; }, 5000));
    EXPECT_EQ(station->Calls()[1].what, "SC operate");
    // Points count from zero: 0x6003 - 0x6001 = 2.
    EXPECT_EQ(station->Calls()[1].point, 2);
    ctl.master_close();
}

}  // namespace
