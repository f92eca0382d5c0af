// CtlstaNetPanel: its controls, Start and Close in every order, the status
// boxes, the U-function buttons, and every command button against an
// outstation scripted on a loopback socket.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "PanelTestSupport.h"
#include "ctlnet/CtlnetTestSupport.h"
#include "panels/CtlstaNetPanel/CCtlstaNetPanelDlg.h"
#include "panels/CtlstaNetPanel/CPanelCtlstaNet.h"
#include "platform/Sys.h"

using ctlnettest::Bytes;
using ctlnettest::hex;
using ctlnettest::to_hex;
using Dlg = CCtlstaNetPanelDlg;

namespace {

// U-format APDUs: start octet 68, length 04, then four control octets of which the first names the
// function. The act frames are expected from the panel; the con frames are what the scripted
// outstation answers.
constexpr const char* kStartDtAct = "68 04 07 00 00 00";
constexpr const char* kStartDtCon = "68 04 0B 00 00 00";
constexpr const char* kStopDtAct = "68 04 13 00 00 00";
constexpr const char* kStopDtCon = "68 04 23 00 00 00";

class CtlstaNetPanel : public ::testing::Test {
protected:
    void SetUp() override {
        dlg_ = std::make_unique<Dlg>();
        // A dialog starts out with port 2404, so each new one has to be pointed at the scripted
        // peer before Start is clicked.
        dlg_->set_outstation_port(peer_.port());
        dlg_->show();
    }
    void TearDown() override { dlg_.reset(); }

    QPushButton* button(int id) { return dlg_->control<QPushButton>(id); }
    QCheckBox* check(int id) { return dlg_->control<QCheckBox>(id); }
    QListWidget* list() { return dlg_->control<QListWidget>(Dlg::IDC_LIST); }

    // A failed ASSERT leaves just this helper, not the test that called it. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE, which stops them from going on with a null station.
    void start_and_accept() {
        button(Dlg::IDC_START)->click();
        ASSERT_NE(dlg_->station(), nullptr);
        ASSERT_TRUE(peer_.accept());
    }
    void start_data_transfer() {
        ASSERT_NO_FATAL_FAILURE(start_and_accept());
        // As an operator waits for the connected box: STARTDT needs the connection.
        ASSERT_TRUE(paneltest::wait_for([&] { return dlg_->station()->GetSockConnectStatus(); }));
        button(Dlg::IDC_USTART)->click();
        ASSERT_EQ(peer_.read_apdu(), kStartDtAct);
        peer_.send_hex(kStartDtCon);
        // Asks the station itself rather than the status box, which lags behind by up to a second.
        ASSERT_TRUE(paneltest::wait_for([&] { return dlg_->station()->GetUstartStatus(); }));
    }
    // Clicks and returns the ASDU of the I-frame that arrives, acknowledged.
    Bytes send_and_receive(int id) {
        button(id)->click();
        const Bytes apdu = hex(peer_.read_apdu());
        // An I-frame has bit 0 of its first control octet clear. Anything else, including a short
        // or empty read, is returned whole, so the caller's comparison fails and prints what
        // really arrived.
        if (apdu.size() < 6 || apdu[0] != 0x68 || (apdu[2] & 1) != 0)
            return apdu;
        // The S-frame carries the number of I-frames taken so far: 1 after the first command, 2
        // after the second. The count is right only if every I-frame of the connection passes
        // through here, and it has to restart at 0 with a new connection.
        peer_.send(ctlnettest::s_frame(++acked_));
        // Drops the six octets in front of the ASDU: start, length and four control octets.
        return Bytes(apdu.begin() + 6, apdu.end());
    }

    ctlnettest::ScriptedOutstation peer_;
    std::unique_ptr<Dlg> dlg_;
    unsigned acked_ = 0;
};

}  // namespace

TEST_F(CtlstaNetPanel, ControlsAndCaptions) {
    EXPECT_EQ(dlg_->windowTitle(), "CtlstaNetPanel");
    struct Case {
        int id;
        const char* caption;
    };
    // The ids are written as plain numbers, so a renumbered constant in the dialog fails here.
    // 1018 is absent because it is the address box, checked further down. Captions are compared
    // exactly, with their double and trailing spaces.
    const Case buttons[] = {
        {1, "OK"},
        {2, "Cancel"},
        {1001, "Start"},
        {1002, "Close"},
        {1003, "Request full data"},
        {1004, "request group1 data"},
        {1005, "request data"},
        {1006, "SP control select"},
        {1007, "SP control execute "},
        {1008, "SP control deact"},
        {1009, "sync clock"},
        {1010, "freeze IT"},
        {1011, "request IT"},
        {1012, "request group1 IT"},
        {1013, "Reset  process"},
        {1014, "reset event with timetag"},
        {1015, "Test"},
        {1016, "Set ME_NA"},
        {1017, "Set ME_NA parameter"},
        {1019, "Ustart"},
        {1020, "U_stop"},
        {1021, "Connect to"},
        {1022, "dis connect"},
    };
    for (const Case& c : buttons) {
        QPushButton* b = button(c.id);
        ASSERT_NE(b, nullptr) << c.id;
        EXPECT_EQ(b->text(), c.caption) << c.id;
        EXPECT_TRUE(b->isVisible() && b->isEnabled()) << c.id;
        // Qt also calls a button visible when it lies partly outside the window, so its rectangle
        // is checked against the dialog's.
        EXPECT_TRUE(dlg_->rect().contains(b->geometry())) << c.id;
    }
    EXPECT_TRUE(button(1)->isDefault());
    ASSERT_NE(check(1023), nullptr);
    ASSERT_NE(check(1024), nullptr);
    EXPECT_EQ(check(1023)->text(), "Ustart status");
    EXPECT_EQ(check(1024)->text(), "network connected status");
    EXPECT_FALSE(check(1023)->isChecked());
    EXPECT_FALSE(check(1024)->isChecked());
    QLineEdit* ip = dlg_->control<QLineEdit>(1018);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->text(), "127.0.0.1");
    ASSERT_NE(list(), nullptr);
    EXPECT_FALSE(list()->isSortingEnabled());
    QStringList labels;
    for (QLabel* l : dlg_->findChildren<QLabel*>()) labels << l->text();
    EXPECT_EQ(labels, QStringList({"Slave IP address"}));
    EXPECT_TRUE(dlg_->timer_running(Dlg::kStatusTimer));
    // Needs a fresh dialog, because SetUp has already replaced the port of dlg_.
    EXPECT_EQ(Dlg().outstation_port(), 2404);
}

TEST_F(CtlstaNetPanel, StartAndCloseInEveryOrderTwice) {
    // The second round shows that Close leaves the dialog in a state from which Start works again,
    // with a new station and a new connection.
    for (int round = 0; round < 2; ++round) {
        button(Dlg::IDC_STOP)->click();  // without a station: nothing
        EXPECT_EQ(dlg_->station(), nullptr);
        ASSERT_NO_FATAL_FAILURE(start_and_accept());
        EXPECT_STREQ(dlg_->server_ip(), "127.0.0.1");
        CPanelCtlstaNet* first = dlg_->station();
        button(Dlg::IDC_START)->click();  // with a station: nothing
        EXPECT_EQ(dlg_->station(), first);
        // The pointer check above would miss a second connection made by the same station, so the
        // listener is asked as well.
        EXPECT_FALSE(peer_.connection_waiting(200));
        button(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg_->station(), nullptr);
        EXPECT_TRUE(peer_.closed_within(5000));
        button(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg_->station(), nullptr);
    }
}

TEST_F(CtlstaNetPanel, EveryWayOfEndingTheDialogStopsTheStationFirst) {
    struct Case {
        const char* how;
        std::function<void(Dlg&)> end;
    };
    const Case cases[] = {
        {"OK", [](Dlg& d) { d.control<QPushButton>(1)->click(); }},
        {"Cancel", [](Dlg& d) { d.control<QPushButton>(2)->click(); }},
        {"close box", [](Dlg& d) { d.close(); }},
        {"destructor", [](Dlg&) {}},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(start_data_transfer()) << c.how;
        // Outstation data keeps arriving while the dialog ends.
        for (unsigned i = 0; i < 20; ++i)
            peer_.send(ctlnettest::i_frame(i, 0, hex("64 01 07 00 01 00 00 00 00 14")));
        c.end(*dlg_);
        // The destructor case does nothing in end, so its dialog is still open with a running
        // station here; the assignment below is what destroys it.
        if (std::string(c.how) != "destructor") {
            EXPECT_EQ(dlg_->station(), nullptr) << c.how;
            EXPECT_FALSE(dlg_->isVisible()) << c.how;
        }
        // The new dialog is built before the old one is destroyed, so for a moment both exist. The
        // new one has no station yet and leaves the peer alone.
        dlg_ = std::make_unique<Dlg>();
        dlg_->set_outstation_port(peer_.port());
        dlg_->show();
        EXPECT_TRUE(peer_.closed_within(5000)) << c.how;
        acked_ = 0;
    }
}

TEST_F(CtlstaNetPanel, ButtonsWithoutAStationSendAndWriteNothing) {
    // Two loops, because the id between the two ranges belongs to the address box and a lookup as
    // a push button would not find one there.
    for (int id = Dlg::IDC_REQUEST_FULL_DATA; id <= Dlg::IDC_SET_ME_NA_PARAMETER; ++id) button(id)->click();
    for (int id = Dlg::IDC_USTART; id <= Dlg::IDC_DISCONNECT; ++id) button(id)->click();
    EXPECT_FALSE(peer_.connection_waiting(200));  // "Connect to" did not connect either
    EXPECT_EQ(list()->count(), 0);
}

TEST_F(CtlstaNetPanel, UFunctionButtonsAndTheStatusBoxes) {
    ASSERT_NO_FATAL_FAILURE(start_and_accept());
    // The boxes follow the station once a second.
    ASSERT_TRUE(paneltest::wait_for([&] { return check(Dlg::IDC_CONNECT_STATUS)->isChecked(); }, 5000));
    EXPECT_FALSE(check(Dlg::IDC_USTART_STATUS)->isChecked());

    button(Dlg::IDC_USTART)->click();
    EXPECT_EQ(peer_.read_apdu(), kStartDtAct);
    peer_.send_hex(kStartDtCon);
    ASSERT_TRUE(paneltest::wait_for([&] { return check(Dlg::IDC_USTART_STATUS)->isChecked(); }, 5000));

    button(Dlg::IDC_USTOP)->click();
    EXPECT_EQ(peer_.read_apdu(), kStopDtAct);
    peer_.send_hex(kStopDtCon);
    ASSERT_TRUE(paneltest::wait_for([&] { return !check(Dlg::IDC_USTART_STATUS)->isChecked(); }, 5000));

    button(Dlg::IDC_DISCONNECT)->click();
    EXPECT_TRUE(peer_.closed_within(5000));
    // The box is awaited, not read at once: the peer sees the closed socket before the next status
    // tick reaches the dialog.
    ASSERT_TRUE(paneltest::wait_for([&] { return !check(Dlg::IDC_CONNECT_STATUS)->isChecked(); }, 5000));

    // Connects again with the station that Start made, which is why the peer has a second
    // connection to accept.
    button(Dlg::IDC_CONNECT)->click();
    ASSERT_TRUE(peer_.accept());
    ASSERT_TRUE(paneltest::wait_for([&] { return check(Dlg::IDC_CONNECT_STATUS)->isChecked(); }, 5000));
    EXPECT_EQ(list()->count(), 0);  // U-functions write no line

    // After Close the boxes keep the last state they showed.
    button(Dlg::IDC_STOP)->click();
    EXPECT_TRUE(peer_.closed_within(5000));
    // Longer than the one-second status period, so at least one tick would have had time to clear
    // the box.
    paneltest::pump_events(1300);
    EXPECT_TRUE(check(Dlg::IDC_CONNECT_STATUS)->isChecked());
}

TEST_F(CtlstaNetPanel, EveryCommandButtonSendsItsAsduAndListsIt) {
    ASSERT_NO_FATAL_FAILURE(start_data_transfer());
    struct Case {
        int id;
        const char* asdu;
    };
    // Each ASDU is type, count, two octets of cause, two of common address and three of object
    // address, low octet first, then the value. In the select row, 01 60 00 is address 0x6001 and
    // 81 is the ON command with the select bit 0x80; execute sends 01, and deactivation repeats 81
    // under cause 08.
    const Case cases[] = {
        {Dlg::IDC_REQUEST_FULL_DATA, "64 01 06 00 01 00 00 00 00 14"},
        {Dlg::IDC_REQUEST_GROUP1_DATA, "64 01 06 00 01 00 00 00 00 15"},
        {Dlg::IDC_REQUEST_DATA, "66 01 05 00 01 00 01 00 00"},
        {Dlg::IDC_SP_SELECT, "2D 01 06 00 01 00 01 60 00 81"},
        {Dlg::IDC_SP_EXECUTE, "2D 01 06 00 01 00 01 60 00 01"},
        {Dlg::IDC_SP_DEACT, "2D 01 08 00 01 00 01 60 00 81"},
        {Dlg::IDC_FREEZE_IT, "65 01 06 00 01 00 00 00 00 45"},
        {Dlg::IDC_REQUEST_IT, "65 01 06 00 01 00 00 00 00 05"},
        {Dlg::IDC_REQUEST_GROUP1_IT, "65 01 06 00 01 00 00 00 00 01"},
        {Dlg::IDC_RESET_PROCESS, "69 01 06 00 01 00 00 00 00 01"},
        {Dlg::IDC_RESET_TIMETAG_EVENTS, "69 01 06 00 01 00 00 00 00 02"},
        {Dlg::IDC_TEST, "68 01 06 00 01 00 00 00 00 AA 55"},
        {Dlg::IDC_SET_ME_NA, "30 01 06 00 01 00 01 62 00 01 02 00"},
        {Dlg::IDC_SET_ME_NA_PARAMETER, "6E 01 06 00 01 00 01 50 00 05 00 01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_hex(send_and_receive(c.id)), c.asdu) << c.id;
        const QString line = list()->item(list()->count() - 1)->text();
        // The list writes lower-case digits, so the text after "Tx:" is parsed and printed again
        // before the comparison. The exact spelling is checked once, after the loop.
        EXPECT_EQ(to_hex(hex(line.mid(3).toStdString())), c.asdu) << line.toStdString();
        EXPECT_TRUE(line.startsWith("Tx: ")) << line.toStdString();
        EXPECT_EQ(list()->currentRow(), list()->count() - 1);
    }
    EXPECT_EQ(list()->item(0)->text(), "Tx: 64 01 06 00 01 00 00 00 00 14");

    // The time sent cannot be known in advance, so it is bracketed by readings taken before the
    // click and after the arrival.
    const SYSTEMTIME before = iecplat::local_time();
    const Bytes clock = send_and_receive(Dlg::IDC_SYNC_CLOCK);
    const SYSTEMTIME after = iecplat::local_time();
    // Nine octets of header, then seven of time.
    ASSERT_EQ(clock.size(), 16u);
    EXPECT_EQ(to_hex(Bytes(clock.begin(), clock.begin() + 9)), "67 01 06 00 01 00 00 00 00");
    const auto stamp = [](long long ms, long long min, long long hour, long long day, long long month,
                          long long year) {
        // Packs the fields into one number that sorts like the time itself. It is not a true
        // millisecond count: 13 and 32 merely exceed the largest month and day, so a carry from 31
        // to 1 or from December to January still compares correctly.
        return ((((year * 13 + month) * 32 + day) * 24 + hour) * 60 + min) * 60000 + ms;
    };
    // Milliseconds within the minute come low octet first: 12.345 s is 12345, or 0x3039, and
    // arrives as 39 30. The other octets are used unmasked, so a flag or weekday bit set in one of
    // them would make the value too large for the upper check.
    const long long sent =
        stamp(clock[9] | clock[10] << 8, clock[11], clock[12], clock[13], clock[14], clock[15]);
    // The year octet counts from 2000, hence the subtraction.
    EXPECT_GE(sent, stamp(before.wSecond * 1000 + before.wMilliseconds, before.wMinute, before.wHour,
                          before.wDay, before.wMonth, before.wYear - 2000));
    EXPECT_LE(sent, stamp(after.wSecond * 1000 + after.wMilliseconds, after.wMinute, after.wHour, after.wDay,
                          after.wMonth, after.wYear - 2000));
}

TEST_F(CtlstaNetPanel, ReceivedAsdusAreListedInShortForm) {
    ASSERT_NO_FATAL_FAILURE(start_data_transfer());
    peer_.send(ctlnettest::i_frame(0, 0, hex("01 02 03 04 05")));
    Bytes twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(std::uint8_t(0x10 + i));
    peer_.send(ctlnettest::i_frame(1, 0, twenty));
    ASSERT_TRUE(paneltest::wait_for([&] { return list()->count() == 2; }));
    // The length is decimal and padded to four digits. At most ten octets are shown, and the dots
    // follow even when nothing was cut, as the five-octet line shows.
    EXPECT_EQ(paneltest::lines(list()), QStringList({"Rx: len=0005   01 02 03 04 05.......",
                                                     "Rx: len=0020   10 11 12 13 14 15 16 17 18 19......."}));
    EXPECT_EQ(list()->currentRow(), 1);
}

TEST_F(CtlstaNetPanel, TheListHoldsTheNewestHundredLines) {
    ASSERT_NO_FATAL_FAILURE(start_data_transfer());
    // A received line goes in first as a marker: with the 99 presses below it makes exactly 100,
    // and its disappearance later shows that the oldest line is the one dropped.
    peer_.send(ctlnettest::i_frame(0, 0, hex("64 01 07 00 01 00 00 00 00 14")));
    ASSERT_TRUE(paneltest::wait_for([&] { return list()->count() == 1; }));
    for (int i = 0; i < 99; ++i) button(Dlg::IDC_TEST)->click();
    // Checked without waiting, so a press has to write its line before click() returns. The
    // outstation acknowledges none of these commands, and the lines are expected all the same.
    EXPECT_EQ(list()->count(), 100);
    EXPECT_TRUE(list()->item(0)->text().startsWith("Rx: len=0010"));
    button(Dlg::IDC_SP_SELECT)->click();
    EXPECT_EQ(list()->count(), 100);
    EXPECT_EQ(list()->item(0)->text(), "Tx: 68 01 06 00 01 00 00 00 00 aa 55");
    EXPECT_EQ(list()->item(99)->text(), "Tx: 2d 01 06 00 01 00 01 60 00 81");
    EXPECT_EQ(list()->currentRow(), 99);
}
