// CtlstaSerialPanel against OutstaSerialPanel, both dialogs in this one
// process, over two pseudo-terminal pairs joined by a relay: from the button
// to the outstation's list line and back, a station interrogation and a
// single command's select and execute.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "PanelTestSupport.h"
#include "panels/CtlstaSerialPanel/CCtlstaSerialPanelDlg.h"
#include "panels/CtlstaSerialPanel/CPanelCtlstaSerial.h"
#include "panels/OutstaSerialPanel/COutstaSerialPanelDlg.h"
#include "support/Pty.h"
#include "support/PtyRelay.h"
#include "support/TempDir.h"

namespace {

using paneltest::wait_for_line;
using paneltest::wait_for_match;

// Each dialog opens the slave end of its own pair as if it were a serial port, and the relay holds
// both master ends, so what one station sends comes out at the other.
class SerialPanelsEndToEnd : public testsupport::TempDirTest {
protected:
    using CtlDlg = CCtlstaSerialPanelDlg;
    using OutDlg = COutstaSerialPanelDlg;

    // The base goes first so that the dialogs are built with the test's own directory current. The
    // relay is in place before a dialog can open its port.
    void SetUp() override {
        TempDirTest::SetUp();
        relay_ = std::make_unique<testsupport::PtyRelay>(ctl_side_.master_fd(), out_side_.master_fd());
        out_ = std::make_unique<OutDlg>();
        ctl_ = std::make_unique<CtlDlg>();
        out_->show();
        ctl_->show();
    }
    // Reverse of the set-up: both dialogs are gone before the relay between them ends, and the
    // directory goes last.
    void TearDown() override {
        ctl_.reset();
        out_.reset();
        relay_.reset();
        TempDirTest::TearDown();
    }

    // The outstation starts first, so it is there when the controlling station begins to call. A
    // failed ASSERT here leaves only this helper, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void start_both() {
        out_->control<QComboBox>(OutDlg::IDC_PORT)
            ->setCurrentText(QString::fromStdString(out_side_.slave_path()));
        out_->control<QPushButton>(OutDlg::IDC_START)->click();
        ASSERT_TRUE(out_->started());
        ctl_->control<QComboBox>(CtlDlg::IDC_PORT)
            ->setCurrentText(QString::fromStdString(ctl_side_.slave_path()));
        ctl_->control<QPushButton>(CtlDlg::IDC_START)->click();
        ASSERT_TRUE(ctl_->started());
        // A started panel does not yet mean a working link; a button clicked before the station
        // reports its slave running could find no one to answer.
        ASSERT_TRUE(paneltest::wait_for([&] { return ctl_->station()->Get_slave_running_status(); }));
    }

    QListWidget* ctl_list() { return ctl_->control<QListWidget>(CtlDlg::IDC_LIST); }
    QListWidget* out_list() { return out_->control<QListWidget>(OutDlg::IDC_LIST); }

    // Members are destroyed in reverse order, so the pairs, declared first, outlive the relay that
    // works on their descriptors.
    testsupport::Pty ctl_side_;
    testsupport::Pty out_side_;
    std::unique_ptr<testsupport::PtyRelay> relay_;
    std::unique_ptr<OutDlg> out_;
    std::unique_ptr<CtlDlg> ctl_;
};

}  // namespace

TEST_F(SerialPanelsEndToEnd, StationInterrogationIsConfirmedAnsweredAndTerminated) {
    ASSERT_NO_FATAL_FAILURE(start_both());
    ctl_->control<QPushButton>(CtlDlg::IDC_REQUEST_FULL_DATA)->click();
    // The request, its confirmation and its termination differ in the third octet alone, the
    // cause: 06, 07 and 0a.
    EXPECT_TRUE(wait_for_line(ctl_list(), "Tx: 64 01 06 01 00 00 14"));
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: 64 01 07 01 00 00 14"));
    // Single points from object 1 in sequence, cause 20, point 0 off.
    EXPECT_TRUE(wait_for_match(ctl_list(), "^Rx: 01 [89a-f][0-9a-f] 14 01 01 00 00( 0[01])+$"));
    // The termination follows the data, so this wait has 60 seconds; on failure the whole list is
    // printed.
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: 64 01 0a 01 00 00 14", 60000))
        << paneltest::lines(ctl_list()).join('\n').toStdString();
    // The outstation lists only commands.
    EXPECT_EQ(out_list()->count(), 0);
}

TEST_F(SerialPanelsEndToEnd, SingleCommandSelectAndExecuteReachTheOutstationsListAndAreConfirmed) {
    ASSERT_NO_FATAL_FAILURE(start_both());
    ctl_->control<QPushButton>(CtlDlg::IDC_SP_SELECT)->click();
    EXPECT_TRUE(wait_for_line(out_list(), "C_SC  Select   point:0  switch status:1"));
    // The octets 01 60 are the object address 6001 hex, low octet first, which the outstation
    // lists as point 0. In the last octet 80 marks a select and 01 is the switch status, together
    // 81.
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: 2d 01 07 01 01 60 81"));
    ctl_->control<QPushButton>(CtlDlg::IDC_SP_EXECUTE)->click();
    EXPECT_TRUE(wait_for_line(out_list(), "C_SC  Execute   point:0  switch status:1"));
    // The execute has the select bit cleared, 01 in place of 81, and is answered twice: confirmed
    // with cause 07, then terminated with 0a.
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: 2d 01 07 01 01 60 01"));
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: 2d 01 0a 01 01 60 01"));
    // This list keeps the order of arrival, so Select stands before Execute.
    EXPECT_EQ(paneltest::lines(out_list()), QStringList({"C_SC  Select   point:0  switch status:1",
                                                         "C_SC  Execute   point:0  switch status:1"}));
}
