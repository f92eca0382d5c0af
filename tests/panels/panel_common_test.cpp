// The pieces every operator program shares: dialog units, control ids,
// window timers, the hand-over from other threads, list lines and the fixed
// command ASDUs of both layouts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "PanelTestSupport.h"
#include "panels/common/AboutDialog.h"
#include "panels/common/CommandAsdus.h"
#include "panels/common/PanelDialog.h"
#include "panels/common/PanelText.h"
#include "support/Pty.h"

using panels::DialogRect;
using panels::PanelCommand;
using testsupport::to_hex;

namespace {

// Checks the shared dialog base, the text helpers and the command encoder against fixed expected
// values. TestDialog overrides the timer and end hooks only to record their calls, so a test can
// act on a dialog and then read what reached the hooks. Timer ticks and posted calls arrive
// through the Qt event loop, so those tests must run events with wait_for or pump_events before
// they look at the result. The text and ASDU tests use plain function calls and compare whole
// strings, where a single wrong space or octet fails.
class TestDialog : public panels::PanelDialog {
public:
    // The 200 by 100 are dialog units, not pixels; the first test compares the window size with
    // the same pair, so both places must change together.
    TestDialog() : PanelDialog(QStringLiteral("TestPanel"), 200, 100) {}
    // Holds the timer ids in the order of their ticks. Tests clear it to count only what comes
    // after a certain step.
    std::vector<int> ticks;
    // A counter rather than a flag, so that an end step run twice shows up as well as one left
    // out.
    int ends = 0;

protected:
    void on_timer(int id) override { ticks.push_back(id); }
    void on_end() override { ++ends; }
};

// Each int is cast down to one octet, so only values from 0 to 255 come through unchanged.
std::vector<std::uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<std::uint8_t> out;
    for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
    return out;
}

}  // namespace

TEST(PanelDialog, PlacesControlsInDialogUnitsOfItsFont) {
    TestDialog dlg;
    EXPECT_EQ(dlg.font().family(), QStringLiteral("宋体"));  // asked for; the platform may substitute
    EXPECT_EQ(dlg.font().pointSize(), 9);
    const int bx = dlg.average_char_width();
    const int by = dlg.char_height();
    ASSERT_GT(bx, 0);
    ASSERT_GT(by, 0);
    const QFontMetrics fm(dlg.font());
    EXPECT_EQ(by, fm.height());
    // Four horizontal units are one average character, eight vertical ones a line.
    EXPECT_EQ(dlg.to_pixels({4, 8, 40, 16}), QRect(bx, by, 10 * bx, 2 * by));
    // 200 units across are 200 / 4 = 50 average characters and 100 units down are 100 / 8 = 12.5
    // lines. The expected size goes through to_pixels too, so the rounding of the half line is the
    // same on both sides.
    EXPECT_EQ(dlg.size(), dlg.to_pixels({0, 0, 200, 100}).size());

    QPushButton* b = dlg.add_button(1000, QStringLiteral("Start"), {36, 30, 87, 21}, nullptr);
    EXPECT_EQ(b->geometry(), dlg.to_pixels({36, 30, 87, 21}));
    EXPECT_EQ(b->objectName(), QStringLiteral("1000"));
    EXPECT_EQ(dlg.control<QPushButton>(1000), b);
    EXPECT_EQ(dlg.control<QListWidget>(1000), nullptr);  // the id, and the kind
}

TEST(PanelDialog, ControlHelpersKeepTheirIdsAndSettings) {
    TestDialog dlg;
    QListWidget* sorted = dlg.add_list_box(1002, {30, 73, 296, 165}, true);
    QListWidget* unsorted = dlg.add_list_box(1003, {30, 73, 296, 165}, false);
    // The items are handed over out of order on purpose. Sorted as text they become 1200, 600,
    // 9600, because "1" comes before "6" whatever the size of the number.
    QComboBox* combo = dlg.add_combo_box(1004, {"9600", "1200", "600"}, {185, 19, 65, 46}, true);
    QCheckBox* check = dlg.add_check_box(1023, QStringLiteral("Ustart status"), {10, 10, 60, 10});
    QLineEdit* ip = dlg.add_ip_address(1018, {10, 10, 60, 12});
    dlg.add_label(QStringLiteral("Baudrate"), {149, 21, 35, 10});

    sorted->addItem("b");
    sorted->addItem("a");
    EXPECT_EQ(paneltest::lines(sorted), QStringList({"a", "b"}));
    unsorted->addItem("b");
    unsorted->addItem("a");
    EXPECT_EQ(paneltest::lines(unsorted), QStringList({"b", "a"}));

    EXPECT_TRUE(combo->isEditable());  // drop-down: any text may be typed
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "1200");  // sorted as text
    EXPECT_EQ(combo->itemText(2), "9600");
    EXPECT_EQ(combo->x(), dlg.to_pixels({185, 19, 65, 46}).x());

    EXPECT_EQ(check->text(), "Ustart status");
    EXPECT_EQ(dlg.control<QCheckBox>(1023), check);

    const QRect ip_rect = dlg.to_pixels({10, 10, 60, 12});
    EXPECT_EQ(ip->geometry(), ip_rect);
    struct Case {
        const char* text;
        bool acceptable;
    };
    for (const Case& c : {Case{"127.0.0.1", true}, Case{"192.168.1.254", true}, Case{"256.0.0.1", false},
                          Case{"1.2.3", false}, Case{"a.b.c.d", false}}) {
        ip->setText(c.text);
        EXPECT_EQ(ip->hasAcceptableInput(), c.acceptable) << c.text;
    }
    // Labels carry no id.
    for (QLabel* label : dlg.findChildren<QLabel*>()) EXPECT_TRUE(label->objectName().isEmpty());
}

TEST(PanelDialog, OkCancelEscapeAndTheCloseBoxAllPassTheEndStep) {
    struct Case {
        const char* how;
        std::function<void(TestDialog&)> end;
        int result;
    };
    const Case cases[] = {
        {"OK", [](TestDialog& d) { d.control<QPushButton>(1)->click(); }, QDialog::Accepted},
        {"Cancel", [](TestDialog& d) { d.control<QPushButton>(2)->click(); }, QDialog::Rejected},
        {"close box", [](TestDialog& d) { d.close(); }, QDialog::Rejected},
        {"Escape",
         [](TestDialog& d) {
             // QDialog turns the Escape key into reject(). sendEvent delivers the key before it
             // returns, so the event can live on the stack and the checks can follow without
             // running the event loop.
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &key);
         },
         QDialog::Rejected},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case, because the result, the end count and the hidden state of
        // one ending would carry over into the next.
        TestDialog dlg;
        QPushButton* ok = dlg.add_ok(QStringLiteral("OK"), {260, 7, 50, 14});
        dlg.add_cancel(QStringLiteral("Cancel"), {260, 23, 50, 14});
        EXPECT_TRUE(ok->isDefault());
        // Started before the dialog ends, so that the last check of the loop proves the ending
        // stopped it.
        dlg.set_timer(1, 10);
        dlg.show();
        c.end(dlg);
        // Exactly one: QDialog handles the close box by calling reject(), so an end step hooked
        // into both places would be counted twice.
        EXPECT_EQ(dlg.ends, 1) << c.how;
        EXPECT_EQ(dlg.result(), c.result) << c.how;
        EXPECT_FALSE(dlg.isVisible()) << c.how;
        EXPECT_FALSE(dlg.timer_running(1)) << c.how;  // no tick after the end
    }
}

TEST(PanelDialog, WindowTimersTickByIdAndStop) {
    TestDialog dlg;
    dlg.set_timer(1, 5);
    dlg.set_timer(7, 5);
    // Three ticks of each id show that the timers repeat and run side by side, each reporting its
    // own id.
    ASSERT_TRUE(paneltest::wait_for([&] {
        return std::count(dlg.ticks.begin(), dlg.ticks.end(), 1) >= 3 &&
               std::count(dlg.ticks.begin(), dlg.ticks.end(), 7) >= 3;
    }));
    dlg.set_timer(1, 5);  // again: the same timer, restarted
    dlg.kill_timer(7);
    dlg.kill_timer(42);  // unknown: nothing
    EXPECT_TRUE(dlg.timer_running(1));
    EXPECT_FALSE(dlg.timer_running(7));
    // Drops the ticks recorded before the kill, which would otherwise fail the zero count for
    // timer 7.
    dlg.ticks.clear();
    paneltest::pump_events(60);
    EXPECT_EQ(std::count(dlg.ticks.begin(), dlg.ticks.end(), 7), 0);
    EXPECT_GT(std::count(dlg.ticks.begin(), dlg.ticks.end(), 1), 0);
    dlg.kill_timer(1);
    dlg.ticks.clear();
    paneltest::pump_events(30);
    EXPECT_TRUE(dlg.ticks.empty());
}

TEST(PanelDialog, PostFromAnotherThreadNeverWaitsForTheGuiThread) {
    TestDialog dlg;
    std::vector<int> seen;
    std::atomic<bool> done{false};
    // The GUI thread joins the poster without running events: a poster that
    // waited for the GUI thread would never end.
    std::thread poster([&] {
        // i is captured by value because the loop has moved on by the time the call runs. seen
        // needs no lock: the posted calls touch it on the GUI thread, and the poster never does.
        for (int i = 0; i < 500; ++i) dlg.post([&seen, i] { seen.push_back(i); });
        done = true;
    });
    poster.join();
    EXPECT_TRUE(done);
    // The poster has finished, yet nothing has run, since this thread has handled no events so
    // far.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(paneltest::wait_for([&] { return seen.size() == 500; }));
    // Calls from one thread must run in the order they were posted, so the call at place i carries
    // the number i.
    for (int i = 0; i < 500; ++i) ASSERT_EQ(seen[i], i);
}

TEST(PanelDialog, CallsStillQueuedWhenTheDialogGoesAreDropped) {
    bool ran = false;
    {
        TestDialog dlg;
        // The join makes sure the call is queued before the dialog is destroyed at the end of this
        // block. ran is declared outside, so it outlives the dialog.
        std::thread([&] { dlg.post([&ran] { ran = true; }); }).join();
    }
    paneltest::pump_events(30);
    EXPECT_FALSE(ran);
}

TEST(PanelDialog, MessageBoxAndAboutBoxAreModalAndClose) {
    TestDialog dlg;
    dlg.show();
    // Must exist before the box opens, because a modal box holds this thread until something
    // closes it.
    paneltest::MessageBoxCloser closer;
    dlg.message_box(QStringLiteral("Can NOT open serial port !"));
    EXPECT_EQ(closer.texts(), QStringList({"Can NOT open serial port !"}));

    panels::AboutDialog about(QStringLiteral("TestPanel"), &dlg);
    EXPECT_EQ(about.windowTitle(), "About TestPanel");
    EXPECT_EQ(about.findChild<QLabel*>("about_name")->text(), "TestPanel Version 1.0");
}

TEST(PanelText, ListLinesInTheirForms) {
    EXPECT_EQ(panels::asdu_line("Tx:", bytes({0x64, 0x01, 0x06, 0x01, 0x00, 0x00, 0x14})),
              "Tx: 64 01 06 01 00 00 14");
    EXPECT_EQ(panels::asdu_line("Rx:", bytes({0xAA})), "Rx: aa");
    // Without octets the prefix stands alone, with no trailing space.
    EXPECT_EQ(panels::asdu_line("Rx:", {}), "Rx:");
    // The length is decimal with four digits, and the dots follow even when all octets are shown.
    // Of the twenty octets below only the first ten are listed, but the length still reads 0020.
    EXPECT_EQ(panels::short_rx_line(bytes({1, 2, 3, 4, 0xFF})), "Rx: len=0005   01 02 03 04 ff.......");
    std::vector<std::uint8_t> twenty(20);
    for (int i = 0; i < 20; ++i) twenty[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(panels::short_rx_line(twenty), "Rx: len=0020   00 01 02 03 04 05 06 07 08 09.......");
    // The format is applied to each octet, so its spaces on both sides add up to two between
    // neighbours.
    EXPECT_EQ(panels::trace_octets("\nSend: ", " %02x ", bytes({0x68, 0x04})), "\nSend:  68  04 ");
}

TEST(PanelText, TheListKeepsTheNewestHundredLinesAndShowsTheLast) {
    QListWidget list;
    for (int i = 1; i <= 100; ++i) panels::append_limited(&list, QString::number(i), panels::kListLines);
    EXPECT_EQ(list.count(), 100);
    EXPECT_EQ(list.item(0)->text(), "1");
    EXPECT_EQ(list.currentRow(), 99);
    // The 101st line pushes out the oldest, so the count stays at 100 and "2" moves up to row 0.
    panels::append_limited(&list, "101", panels::kListLines);
    EXPECT_EQ(list.count(), 100);
    EXPECT_EQ(list.item(0)->text(), "2");
    EXPECT_EQ(list.item(99)->text(), "101");
    EXPECT_EQ(list.currentRow(), 99);
    EXPECT_TRUE(list.item(99)->isSelected());
}

TEST(PanelText, BaudTextMustBeAWholeNumberAboveZero) {
    struct Case {
        const char* text;
        std::optional<int> baud;
    };
    // Spaces around the number are accepted, a sign is not, not even a plus. 2147483647 is the
    // largest 32-bit int, so one more must be refused and not wrap round.
    const Case cases[] = {
        {"9600", 9600},
        {" 600 ", 600},
        {"1", 1},
        {"2147483647", 2147483647},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"-9600", std::nullopt},
        {"+9600", std::nullopt},
        {"96a0", std::nullopt},
        {"9600.5", std::nullopt},
        {"2147483648", std::nullopt},
        {"99999999999", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(panels::parse_baud(c.text), c.baud) << c.text;
}

TEST(CommandAsdus, EveryCommandInBothLayoutsOctetForOctet) {
    struct Case {
        PanelCommand command;
        const char* layout101;
        const char* layout104;  // nullptr: not in the network program
    };
    // The network layout has three more octets: cause and common address take two instead of one,
    // the object address three instead of two. RequestFullData thus grows from 7 octets to 10.
    // Addresses go low octet first, so 01 60 is 6001 hex. Select and execute differ only in the
    // top bit of the last octet, 81 against 01.
    const Case cases[] = {
        {PanelCommand::RequestFullData, "64 01 06 01 00 00 14", "64 01 06 00 01 00 00 00 00 14"},
        {PanelCommand::RequestGroup1Data, "64 01 06 01 00 00 15", "64 01 06 00 01 00 00 00 00 15"},
        {PanelCommand::RequestData, "66 01 05 01 01 00", "66 01 05 00 01 00 01 00 00"},
        {PanelCommand::SpSelect, "2D 01 06 01 01 60 81", "2D 01 06 00 01 00 01 60 00 81"},
        {PanelCommand::SpExecute, "2D 01 06 01 01 60 01", "2D 01 06 00 01 00 01 60 00 01"},
        {PanelCommand::SpDeact, "2D 01 08 01 01 60 81", "2D 01 08 00 01 00 01 60 00 81"},
        {PanelCommand::GetCommDelay, "6A 01 06 01 00 00 00 00", nullptr},
        {PanelCommand::SendCommDelay, "6A 01 03 01 00 00 00 02", nullptr},
        {PanelCommand::FreezeIt, "65 01 06 01 00 00 45", "65 01 06 00 01 00 00 00 00 45"},
        {PanelCommand::RequestIt, "65 01 06 01 00 00 05", "65 01 06 00 01 00 00 00 00 05"},
        {PanelCommand::RequestGroup1It, "65 01 06 01 00 00 01", "65 01 06 00 01 00 00 00 00 01"},
        {PanelCommand::ResetProcess, "69 01 06 01 00 00 01", "69 01 06 00 01 00 00 00 00 01"},
        {PanelCommand::ResetTimeTagEvents, "69 01 06 01 00 00 02", "69 01 06 00 01 00 00 00 00 02"},
        {PanelCommand::Test, "68 01 06 01 00 00 AA 55", "68 01 06 00 01 00 00 00 00 AA 55"},
        {PanelCommand::SetMeNa, "30 01 06 01 01 62 01 02 00", "30 01 06 00 01 00 01 62 00 01 02 00"},
        {PanelCommand::SetMeNaParameter, "6E 01 06 01 01 50 05 00 01", "6E 01 06 00 01 00 01 50 00 05 00 01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_hex(panels::command_asdu(c.command, panels::kLayout101)), c.layout101);
        if (c.layout104) {
            EXPECT_EQ(to_hex(panels::command_asdu(c.command, panels::kLayout104)), c.layout104);
        }
    }
}

TEST(CommandAsdus, ClockSynchronisationCarriesTheLocalTimeWithoutFlags) {
    // Zeroed first, so that fields not set below, such as wDayOfWeek, have a defined value.
    SYSTEMTIME t{};
    t.wYear = 2004;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 14;
    t.wMinute = 3;
    t.wSecond = 7;
    t.wMilliseconds = 250;
    // Seconds and milliseconds share one 16-bit count: 7 * 1000 + 250 = 7250 = 1C52 hex, sent low
    // octet first as 52 1C. Minute, hour, day, month and the year within the century follow, here
    // 03 0E 05 03 04.
    EXPECT_EQ(to_hex(panels::command_asdu(PanelCommand::SyncClock, panels::kLayout101, t)),
              "67 01 06 01 00 00 52 1C 03 0E 05 03 04");
    EXPECT_EQ(to_hex(panels::command_asdu(PanelCommand::SyncClock, panels::kLayout104, t)),
              "67 01 06 00 01 00 00 00 00 52 1C 03 0E 05 03 04");
    t.wSecond = 59;
    t.wMilliseconds = 999;  // 59999 = EA5F, the largest
    // Only the last two digits are sent: 99 = 63 hex.
    t.wYear = 2099;
    EXPECT_EQ(to_hex(panels::command_asdu(PanelCommand::SyncClock, panels::kLayout101, t)),
              "67 01 06 01 00 00 5F EA 03 0E 05 03 63");
}
