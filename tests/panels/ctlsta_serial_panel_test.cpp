// CtlstaSerialPanel: its controls, Start and Close in every order, the port
// and baud checks, and every command button against an outstation scripted
// over a pseudo-terminal pair that answers the link.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "PanelTestSupport.h"
#include "panels/CtlstaSerialPanel/CCtlstaSerialPanelDlg.h"
#include "panels/CtlstaSerialPanel/CPanelCtlstaSerial.h"
#include "platform/Sys.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using testsupport::hex;
using testsupport::to_hex;
using Bytes = std::vector<std::uint8_t>;
using Dlg = CCtlstaSerialPanelDlg;

namespace {

// An outstation of link address 1 in the test's own few lines: it answers
// the status request and the reset, acknowledges and keeps every user-data
// frame, and answers each poll with the next queued ASDU or a single E5.
class ScriptedOutstation {
public:
    // The thread reads and writes the master end from here on, so a test that uses this class must
    // not read the pseudo-terminal itself: the two would take octets from each other.
    explicit ScriptedOutstation(testsupport::Pty& pty) : pty_(pty), thread_([this] { run(); }) {}
    ~ScriptedOutstation() {
        // The loop looks at the flag again after a poll of at most 20 ms, so the join is short. It
        // has to finish before the members the thread uses are destroyed.
        stop_ = true;
        thread_.join();
    }

    // Replies leave in the order queued, one for each poll; times repeats the same ASDU for that
    // many polls.
    void queue_reply(const Bytes& asdu, int times = 1) {
        std::lock_guard<std::mutex> lock(m_);
        for (int i = 0; i < times; ++i) replies_.push_back(asdu);
    }
    // Answer every poll with this ASDU from now on.
    void reply_always(const Bytes& asdu) {
        std::lock_guard<std::mutex> lock(m_);
        always_ = asdu;
    }
    std::vector<Bytes> received() {
        std::lock_guard<std::mutex> lock(m_);
        // Returns a copy made under the lock, so the test can go through it while the thread adds
        // more.
        return received_;
    }
    int polls() const { return polls_; }

private:
    void run() {
        // Kept across reads, because a serial line delivers octets, not frames: the rest of a
        // frame may come with a later read.
        Bytes in;
        while (!stop_) {
            // The timeout lets the loop notice stop_ on a silent line, where a plain read would
            // block for good.
            pollfd p{pty_.master_fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            std::uint8_t buf[512];
            const ssize_t r = ::read(pty_.master_fd(), buf, sizeof buf);
            if (r <= 0)
                continue;
            in.insert(in.end(), buf, buf + r);
            // One read may bring several frames, so they are served until an incomplete one or
            // nothing is left.
            while (take_frame(in)) {
            }
        }
    }

    // Serves one whole frame from the front of `in`; false when none is complete.
    bool take_frame(Bytes& in) {
        while (!in.empty() && in[0] != 0x10 && in[0] != 0x68) in.erase(in.begin());
        // Whatever stood before a start octet has been dropped by now, so reading falls back into
        // step after stray octets.
        if (in.empty())
            return false;
        std::uint8_t control = 0;
        Bytes asdu;
        std::size_t size = 0;
        if (in[0] == 0x10) {
            // A fixed-length frame is five octets: start, control, address, checksum and end, as
            // in 10 49 01 4A 16. Until all are there, the buffer is left as it is for the next
            // read.
            if (in.size() < 5)
                return false;
            control = in[1];
            size = 5;
        } else {
            if (in.size() < 4)
                return false;
            // The length octet counts control, address and ASDU. The other six are 68, the length
            // twice, 68, checksum and end. An ASDU of 7 octets gives length 9 and size 15, and is
            // found at positions 6 to 12.
            size = std::size_t(in[1]) + 6;
            if (in.size() < size)
                return false;
            control = in[4];
            asdu.assign(in.begin() + 6, in.begin() + std::ptrdiff_t(size) - 2);
        }
        // Control and ASDU have been copied out, so the frame can go before it is answered; what
        // follows it stays for the next call.
        in.erase(in.begin(), in.begin() + std::ptrdiff_t(size));
        // The low four bits hold the function; the upper ones carry direction and frame-count
        // flags, which this outstation ignores. The status request 49 becomes 9.
        switch (control & 0x0F) {
            case 9:  // request status of link
                // Control 0B from address 01, with checksum 0B + 01 = 0C.
                pty_.write(hex("10 0B 01 0C 16"));
                break;
            case 0:  // reset of remote link
                pty_.write({0xE5});
                break;
            case 3: {  // user data, confirm expected
                {
                    std::lock_guard<std::mutex> lock(m_);
                    // Stored before the confirmation goes out, so an ASDU the station knows to be
                    // confirmed is already visible in received(). The lock is released before the
                    // write.
                    received_.push_back(asdu);
                }
                pty_.write({0xE5});
                break;
            }
            case 10:
            case 11: {  // class 1 or class 2 poll
                // Counts polls of both classes, whatever the answer, so a test can tell that the
                // link is alive without looking at the dialog.
                ++polls_;
                Bytes reply;
                {
                    std::lock_guard<std::mutex> lock(m_);
                    if (!replies_.empty()) {
                        reply = replies_.front();
                        replies_.pop_front();
                    } else {
                        // The standing reply is used just while the queue is empty. It starts out
                        // empty itself, which leads to the single E5 below.
                        reply = always_;
                    }
                }
                if (reply.empty()) {
                    pty_.write({0xE5});
                } else {
                    // RSP user data from link address 1.
                    const std::uint8_t length = std::uint8_t(reply.size() + 2);
                    // The checksum covers control, address and ASDU, modulo 256. For 64 01 07 01
                    // 00 00 14 it comes to 8A.
                    std::uint8_t sum = 0x08 + 0x01;
                    for (std::uint8_t o : reply) sum = std::uint8_t(sum + o);
                    // Eight octets surround the ASDU: six in front of it, checksum and end behind
                    // it.
                    Bytes frame(reply.size() + 8);
                    frame[0] = 0x68;
                    frame[1] = frame[2] = length;
                    frame[3] = 0x68;
                    frame[4] = 0x08;
                    frame[5] = 0x01;
                    std::copy(reply.begin(), reply.end(), frame.begin() + 6);
                    frame[frame.size() - 2] = sum;
                    frame[frame.size() - 1] = 0x16;
                    pty_.write(frame);
                }
                break;
            }
            default:
                break;
        }
        return true;
    }

    testsupport::Pty& pty_;
    std::atomic<bool> stop_{false};
    std::atomic<int> polls_{0};
    // Guards replies_, always_ and received_, which the test thread and the outstation thread both
    // touch. The stop flag and the poll counter are atomic and need no lock.
    std::mutex m_;
    std::deque<Bytes> replies_;
    Bytes always_;
    std::vector<Bytes> received_;
    std::thread thread_;  // last: starts once the members above exist
};

// Returns nothing when the line does not start with the prefix, so a line of the wrong kind fails
// the caller's comparison instead of being parsed.
Bytes octets_of(const QString& line, const char* prefix) {
    QString rest = line;
    if (!rest.startsWith(QLatin1String(prefix)))
        return {};
    return hex(rest.mid(int(std::strlen(prefix))).toStdString());
}

class CtlstaSerialPanel : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        dlg_ = std::make_unique<Dlg>();
        dlg_->show();
    }
    void TearDown() override {
        // The dialog goes first, so its station stops while the outstation still answers. The
        // outstation goes next, while the pseudo-terminal its thread uses is still open.
        dlg_.reset();
        outstation_.reset();
        TempDirTest::TearDown();
    }

    QPushButton* button(int id) { return dlg_->control<QPushButton>(id); }
    QComboBox* combo(int id) { return dlg_->control<QComboBox>(id); }
    QListWidget* list() { return dlg_->control<QListWidget>(Dlg::IDC_LIST); }

    void set_port(const QString& port) { combo(Dlg::IDC_PORT)->setCurrentText(port); }
    // Start on the pseudo-terminal with the outstation answering.
    void start_with_outstation() {
        // The outstation is in place before Start, so it can answer the station's very first
        // status request.
        outstation_ = std::make_unique<ScriptedOutstation>(pty_);
        set_port(QString::fromStdString(pty_.slave_path()));
        button(Dlg::IDC_START)->click();
        ASSERT_TRUE(dlg_->started());
        // started() holds as soon as the click returns, but the running status is awaited, with
        // events processed in the meantime.
        ASSERT_TRUE(paneltest::wait_for([&] { return dlg_->station()->Get_slave_running_status(); }));
    }
    // Clicks and waits until the outstation has the ASDU.
    Bytes send_and_receive(int id) {
        // Counted before the click, because the ASDU may arrive before the wait begins.
        const std::size_t before = outstation_->received().size();
        button(id)->click();
        if (!paneltest::wait_for([&] { return outstation_->received().size() > before; }))
            return {};
        // The last entry belongs to this click only if nothing else is on its way, so commands go
        // one at a time. A timeout gives an empty ASDU, which fails the comparison.
        return outstation_->received().back();
    }

    testsupport::Pty pty_;
    std::unique_ptr<ScriptedOutstation> outstation_;
    std::unique_ptr<Dlg> dlg_;
};

}  // namespace

TEST_F(CtlstaSerialPanel, ControlsAndCaptions) {
    EXPECT_EQ(dlg_->windowTitle(), "CtlstaSerialPanel");
    struct Case {
        int id;
        const char* caption;
    };
    // Plain numbers instead of the dialog's constants, so that a changed id is noticed. Some
    // captions end in a space, and the comparison is exact.
    const Case buttons[] = {
        {1, "OK"},
        {1000, "Start "},
        {1001, "Close"},
        {1003, "C_IC_NA_1 for OverAll"},
        {1004, "C_SC( for Select )switch ON )"},
        {1005, "C_SC(for Execute) Switch ON"},
        {1006, "C_SC_Deact"},
        {1007, "Request Data"},
        {1008, "C_IC_NA_1( for Group 1)"},
        {1009, "C_CD_NA_1(Get Comm Delay)"},
        {1010, "Send CommDelay to Slave"},
        {1011, "Send synchronize Clock"},
        {1012, "Send freeze IT "},
        {1013, "Request Pulse "},
        {1014, "Request IT for Group 1"},
        {1015, "Reset Process"},
        {1016, "Reset timetag data"},
        {1017, "C_TS_NA_1"},
        {1018, "Set ME_NA_1"},
        {1019, "Set parameter ME_NA_1"},
    };
    for (const Case& c : buttons) {
        QPushButton* b = button(c.id);
        ASSERT_NE(b, nullptr) << c.id;
        EXPECT_EQ(b->text(), c.caption) << c.id;
        EXPECT_TRUE(b->isVisible()) << c.id;
        EXPECT_TRUE(dlg_->rect().contains(b->geometry())) << c.id;
    }
    EXPECT_TRUE(button(1)->isDefault());
    // Cancel exists, hidden and disabled.
    ASSERT_NE(button(2), nullptr);
    EXPECT_FALSE(button(2)->isVisible());
    EXPECT_FALSE(button(2)->isEnabled());

    QComboBox* port = combo(1020);
    QComboBox* baud = combo(1021);
    ASSERT_NE(port, nullptr);
    ASSERT_NE(baud, nullptr);
    // The other tests depend on this: they type the path of a pseudo-terminal, which is not among
    // the listed ports.
    EXPECT_TRUE(port->isEditable());
    EXPECT_EQ(port->currentText(), "COM1");
    EXPECT_EQ(baud->currentText(), "9600");
    QStringList items;
    for (int i = 0; i < port->count(); ++i) items << port->itemText(i);
    EXPECT_EQ(items, QStringList({"COM1", "COM2"}));
    items.clear();
    for (int i = 0; i < baud->count(); ++i) items << baud->itemText(i);
    EXPECT_EQ(items, QStringList({"600", "1200", "2400", "4800", "9600"}));
    ASSERT_NE(list(), nullptr);
    EXPECT_FALSE(list()->isSortingEnabled());

    QStringList labels;
    for (QLabel* l : dlg_->findChildren<QLabel*>()) labels << l->text();
    // Sorted so that the check does not depend on the order in which the labels were created.
    labels.sort();
    EXPECT_EQ(labels, QStringList({"Application service Data Unit is below", "Baudrate", "CommPort"}));
    EXPECT_EQ(list()->geometry(), dlg_->to_pixels({10, 48, 215, 256}));
}

TEST_F(CtlstaSerialPanel, StartAndCloseInEveryOrderTwice) {
    // No scripted outstation here: the test reads the line itself and leaves the station's
    // requests unanswered.
    set_port(QString::fromStdString(pty_.slave_path()));
    for (int round = 0; round < 2; ++round) {
        button(Dlg::IDC_STOP)->click();  // without a station: nothing
        EXPECT_EQ(dlg_->station(), nullptr);
        button(Dlg::IDC_START)->click();
        ASSERT_NE(dlg_->station(), nullptr);
        EXPECT_TRUE(dlg_->started());
        CPanelCtlstaSerial* first = dlg_->station();
        button(Dlg::IDC_START)->click();  // a started station is not started again
        EXPECT_EQ(dlg_->station(), first);
        EXPECT_TRUE(dlg_->started());
        // The station polls: the status request reaches the line.
        EXPECT_EQ(to_hex(pty_.read(5, 5000)), "10 49 01 4A 16");
        button(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg_->station(), nullptr);
        button(Dlg::IDC_STOP)->click();
        EXPECT_EQ(dlg_->station(), nullptr);
        // Throws away requests repeated before Close, so the next round's read starts at the
        // beginning of a frame.
        pty_.read_until_quiet(50, 500);
    }
}

TEST_F(CtlstaSerialPanel, EveryWayOfEndingTheDialogStopsTheStationFirst) {
    struct Case {
        const char* how;
        std::function<void(Dlg&)> end;
    };
    const Case cases[] = {
        {"OK", [](Dlg& d) { d.control<QPushButton>(1)->click(); }},
        {"close box", [](Dlg& d) { d.close(); }},
        {"Escape", [](Dlg& d) { d.reject(); }},
    };
    // One outstation serves all the rounds, so it sees each new station begin with the status
    // request again.
    ScriptedOutstation outstation(pty_);
    // The outstation keeps the list busy, so lines are being handed over
    // while the dialog ends.
    outstation.reply_always(hex("64 01 07 01 00 00 14"));
    for (const Case& c : cases) {
        set_port(QString::fromStdString(pty_.slave_path()));
        button(Dlg::IDC_START)->click();
        ASSERT_TRUE(dlg_->started()) << c.how;
        // More than two lines prove that received data is flowing into the list at the moment the
        // dialog is ended.
        ASSERT_TRUE(paneltest::wait_for([&] { return list()->count() > 2; })) << c.how;
        c.end(*dlg_);
        EXPECT_EQ(dlg_->station(), nullptr) << c.how;
        EXPECT_FALSE(dlg_->isVisible()) << c.how;
        // The next start opens the same port: the last one was closed.
        dlg_ = std::make_unique<Dlg>();
        dlg_->show();
    }
    // A dialog destroyed with its station running, lines still queued.
    set_port(QString::fromStdString(pty_.slave_path()));
    button(Dlg::IDC_START)->click();
    ASSERT_TRUE(dlg_->started());
    const int before = outstation.polls();
    // Waits on the outstation's counter, so that at least four more polls, each answered with an
    // ASDU, come in before the dialog is destroyed.
    ASSERT_TRUE(paneltest::wait_for([&] { return outstation.polls() > before + 3; }));
    dlg_.reset();
    // Runs whatever events are left after the dialog is gone; one that still reached for it would
    // show up here.
    paneltest::pump_events(50);
}

TEST_F(CtlstaSerialPanel, PortThatDoesNotOpenShowsTheMessageAndTheNextStartRetries) {
    // Has to exist before the click: the message box holds up click() until something closes it.
    paneltest::MessageBoxCloser closer;
    set_port(QString::fromStdString(dir() + "/no-such-port"));
    button(Dlg::IDC_START)->click();
    EXPECT_EQ(closer.texts(), QStringList({"Can NOT open Serial port !"}));
    ASSERT_NE(dlg_->station(), nullptr);  // set up, not started
    EXPECT_FALSE(dlg_->started());
    CPanelCtlstaSerial* kept = dlg_->station();
    // Buttons write their line; the station does not run, nothing goes out.
    button(Dlg::IDC_TEST)->click();
    // The line is written when the button is pressed and does not depend on the ASDU being sent.
    EXPECT_EQ(paneltest::lines(list()), QStringList({"Tx: 68 01 06 01 00 00 aa 55"}));

    // The retry takes the boxes' values of its own time.
    set_port(QString::fromStdString(pty_.slave_path()));
    button(Dlg::IDC_START)->click();
    // Still the one message from the first attempt, so the retry opened the port without
    // complaint.
    EXPECT_EQ(closer.texts().size(), 1);
    // The station set up by the failed start is used again, not replaced by a second one.
    EXPECT_EQ(dlg_->station(), kept);
    EXPECT_TRUE(dlg_->started());
    EXPECT_EQ(to_hex(pty_.read(5, 5000)), "10 49 01 4A 16");
    button(Dlg::IDC_STOP)->click();
    EXPECT_EQ(dlg_->station(), nullptr);
}

TEST_F(CtlstaSerialPanel, BadBaudOrEmptyPortShowsAMessageAndStartsNothing) {
    paneltest::MessageBoxCloser closer;
    struct Case {
        const char* port;
        const char* baud;
        const char* message;
    };
    // Holds the text that the table's c_str() pointers refer to, so it has to live as long as the
    // table.
    const std::string pty = pty_.slave_path();
    // The baud rows name a port that would open, so the baud alone can stop the start. 96OO has
    // two letters O, and 4294967296 is 2 to the power 32, which would become 0 if cut to 32 bits.
    const Case cases[] = {
        {pty.c_str(), "", "Baudrate must be a whole number above 0 !"},
        {pty.c_str(), "0", "Baudrate must be a whole number above 0 !"},
        {pty.c_str(), "-9600", "Baudrate must be a whole number above 0 !"},
        {pty.c_str(), "96OO", "Baudrate must be a whole number above 0 !"},
        {pty.c_str(), "9600.5", "Baudrate must be a whole number above 0 !"},
        {pty.c_str(), "4294967296", "Baudrate must be a whole number above 0 !"},
        {"", "9600", "Please choose a serial port !"},
    };
    for (const Case& c : cases) {
        set_port(c.port);
        combo(Dlg::IDC_BAUD)->setCurrentText(c.baud);
        button(Dlg::IDC_START)->click();
        // Stops the test before back() is called on an empty list.
        ASSERT_FALSE(closer.texts().isEmpty()) << c.baud;
        EXPECT_EQ(closer.texts().back(), c.message) << c.port << " " << c.baud;
        EXPECT_EQ(dlg_->station(), nullptr) << c.baud;
    }
    // One message for each case: none was shown twice, and none was missed.
    EXPECT_EQ(closer.texts().size(), int(std::size(cases)));
    // Nothing reached the line in any of the cases, so no port was used before its settings were
    // accepted.
    EXPECT_TRUE(pty_.read(1, 200).empty());
}

TEST_F(CtlstaSerialPanel, AnyDevicePathOfAnyLengthAndAnyBaudAboveZeroStarts) {
    // A link with a long name, in folders deep enough to pass 255 characters.
    std::filesystem::path dir = this->dir();
    // Six folders of 40 characters and a slash make 246, and the link's name with its slash adds
    // 30. That is 276 before the temporary folder is counted, while each single name stays short
    // enough for the file system.
    for (int i = 0; i < 6; ++i) dir /= std::string(40, char('a' + i));
    std::filesystem::create_directories(dir);
    const std::filesystem::path link = dir / "serial-line-of-the-outstation";
    std::filesystem::create_symlink(pty_.slave_path(), link);
    ASSERT_GT(link.string().size(), 255u);
    set_port(QString::fromStdString(link.string()));
    // Neither a listed rate nor neatly typed: the blanks around the number must not make it
    // invalid.
    combo(Dlg::IDC_BAUD)->setCurrentText(" 19200 ");
    button(Dlg::IDC_START)->click();
    EXPECT_TRUE(dlg_->started());
    EXPECT_EQ(to_hex(pty_.read(5, 5000)), "10 49 01 4A 16");
}

TEST_F(CtlstaSerialPanel, ButtonsWithoutAStationSendAndWriteNothing) {
    // Listens although no station exists, so that anything the buttons did send would be recorded
    // and fail the check below.
    outstation_ = std::make_unique<ScriptedOutstation>(pty_);
    for (int id = Dlg::IDC_REQUEST_FULL_DATA; id <= Dlg::IDC_SET_ME_NA_PARAMETER; ++id) button(id)->click();
    paneltest::pump_events(100);
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(outstation_->received().empty());
}

TEST_F(CtlstaSerialPanel, EveryCommandButtonSendsItsAsduAndListsIt) {
    ASSERT_NO_FATAL_FAILURE(start_with_outstation());
    struct Case {
        int id;
        const char* asdu;
    };
    // The serial form is shorter than the network one: one octet of cause, one of common address
    // and two of object address. In 2D 01 06 01 01 60 81 the cause is 06, the station 01, the
    // object 0x6001 and the command 81, which is ON with the select bit 0x80; execute clears that
    // bit and sends 01.
    const Case cases[] = {
        {Dlg::IDC_REQUEST_FULL_DATA, "64 01 06 01 00 00 14"},
        {Dlg::IDC_REQUEST_GROUP1_DATA, "64 01 06 01 00 00 15"},
        {Dlg::IDC_REQUEST_DATA, "66 01 05 01 01 00"},
        {Dlg::IDC_SP_SELECT, "2D 01 06 01 01 60 81"},
        {Dlg::IDC_SP_EXECUTE, "2D 01 06 01 01 60 01"},
        {Dlg::IDC_SP_DEACT, "2D 01 08 01 01 60 81"},
        {Dlg::IDC_GET_COMM_DELAY, "6A 01 06 01 00 00 00 00"},
        {Dlg::IDC_SEND_COMM_DELAY, "6A 01 03 01 00 00 00 02"},
        {Dlg::IDC_FREEZE_IT, "65 01 06 01 00 00 45"},
        {Dlg::IDC_REQUEST_IT, "65 01 06 01 00 00 05"},
        {Dlg::IDC_REQUEST_GROUP1_IT, "65 01 06 01 00 00 01"},
        {Dlg::IDC_RESET_PROCESS, "69 01 06 01 00 00 01"},
        {Dlg::IDC_RESET_TIMETAG_EVENTS, "69 01 06 01 00 00 02"},
        {Dlg::IDC_TEST, "68 01 06 01 00 00 AA 55"},
        {Dlg::IDC_SET_ME_NA, "30 01 06 01 01 62 01 02 00"},
        {Dlg::IDC_SET_ME_NA_PARAMETER, "6E 01 06 01 01 50 05 00 01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_hex(send_and_receive(c.id)), c.asdu) << c.id;
        // The list shows it as sent, lower-case, newest last and selected.
        EXPECT_EQ(to_hex(octets_of(list()->item(list()->count() - 1)->text(), "Tx:")), c.asdu);
        EXPECT_EQ(list()->currentRow(), list()->count() - 1);
    }
    EXPECT_EQ(list()->item(0)->text(), "Tx: 64 01 06 01 00 00 14");
    // Exactly one line for each command: the E5 confirmations and empty poll answers are not
    // listed.
    EXPECT_EQ(list()->count(), int(std::size(cases)));

    // The clock: the local time between the press and the arrival.
    const SYSTEMTIME before = iecplat::local_time();
    const Bytes clock = send_and_receive(Dlg::IDC_SYNC_CLOCK);
    const SYSTEMTIME after = iecplat::local_time();
    // Six octets of header, then seven of time.
    ASSERT_EQ(clock.size(), 13u);
    EXPECT_EQ(to_hex(Bytes(clock.begin(), clock.begin() + 6)), "67 01 06 01 00 00");
    const auto stamp = [](int ms, int min, int hour, int day, int month, int year) {
        // Packs the fields into one number that keeps their order in time; 13 and 32 exceed the
        // largest month and day. The LL matters: for the year 25 the result is about 9 * 10^11,
        // far beyond a 32-bit int.
        return ((((year * 13LL + month) * 32 + day) * 24 + hour) * 60 + min) * 60000LL + ms;
    };
    // Milliseconds within the minute, low octet first: 39 30 is 0x3039, or 12.345 s. No bits are
    // masked off, so an extra flag in a later octet would break the upper bound.
    const long long sent =
        stamp(clock[6] | clock[7] << 8, clock[8], clock[9], clock[10], clock[11], clock[12]);
    EXPECT_GE(sent, stamp(before.wSecond * 1000 + before.wMilliseconds, before.wMinute, before.wHour,
                          before.wDay, before.wMonth, before.wYear - 2000));
    EXPECT_LE(sent, stamp(after.wSecond * 1000 + after.wMilliseconds, after.wMinute, after.wHour, after.wDay,
                          after.wMonth, after.wYear - 2000));
}

TEST_F(CtlstaSerialPanel, ReceivedAsdusAreListedAsTheyCame) {
    ASSERT_NO_FATAL_FAILURE(start_with_outstation());
    // Each poll takes one reply, so the two ASDUs arrive separately and in this order.
    outstation_->queue_reply(hex("64 01 07 01 00 00 14"));
    outstation_->queue_reply(hex("01 01 14 01 01 00 01"));
    ASSERT_TRUE(paneltest::wait_for([&] { return list()->count() == 2; }));
    // Received ASDUs are listed whole, with neither a length nor trailing dots.
    EXPECT_EQ(paneltest::lines(list()),
              QStringList({"Rx: 64 01 07 01 00 00 14", "Rx: 01 01 14 01 01 00 01"}));
    EXPECT_EQ(list()->currentRow(), 1);
}

TEST_F(CtlstaSerialPanel, TheListHoldsTheNewestHundredLines) {
    ASSERT_NO_FATAL_FAILURE(start_with_outstation());
    // One received line first, as a marker for the oldest entry: the 99 presses fill the list to
    // 100 and leave it at the top.
    outstation_->queue_reply(hex("64 01 07 01 00 00 14"));
    ASSERT_TRUE(paneltest::wait_for([&] { return list()->count() == 1; }));
    // Presses come faster than the link takes the ASDUs: each is listed anyway.
    for (int i = 0; i < 99; ++i) button(Dlg::IDC_TEST)->click();
    EXPECT_EQ(list()->count(), 100);
    EXPECT_EQ(list()->item(0)->text(), "Rx: 64 01 07 01 00 00 14");
    // The 101st line removes the marker, and the first Test line moves up to row 0.
    button(Dlg::IDC_SP_SELECT)->click();
    EXPECT_EQ(list()->count(), 100);
    EXPECT_EQ(list()->item(0)->text(), "Tx: 68 01 06 01 00 00 aa 55");
    EXPECT_EQ(list()->item(99)->text(), "Tx: 2d 01 06 01 01 60 81");
    EXPECT_EQ(list()->currentRow(), 99);
    // Received lines follow the same rule.
    outstation_->queue_reply(hex("01 01 14 01 01 00 01"));
    // Waits for the text of the last row, because the count stays at 100 and would not show that a
    // line had come in.
    ASSERT_TRUE(paneltest::wait_for([&] { return list()->item(99)->text() == "Rx: 01 01 14 01 01 00 01"; }));
    EXPECT_EQ(list()->count(), 100);
    EXPECT_EQ(list()->currentRow(), 99);
}
