// CtlstaNetPanel against OutstaNetPanel, both dialogs in this one process,
// on loopback at a port of the test's own in place of the programs' 2404:
// from the button to the outstation's list line and back, a station
// interrogation and a single command's select and execute.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include "LoopbackOutstaNet.h"
#include "PanelTestSupport.h"
#include "panels/CtlstaNetPanel/CCtlstaNetPanelDlg.h"
#include "panels/CtlstaNetPanel/CPanelCtlstaNet.h"
#include "panels/OutstaNetPanel/COutstaNetPanelDlg.h"
#include "support/TempDir.h"

namespace {

using paneltest::wait_for_line;
using paneltest::wait_for_match;

class NetPanelsEndToEnd : public testsupport::TempDirTest {
protected:
    using CtlDlg = CCtlstaNetPanelDlg;
    using OutDlg = COutstaNetPanelDlg;

    void SetUp() override {
        TempDirTest::SetUp();
        out_ = std::make_unique<paneltest::LoopbackOutstaNetDlg>();
        ctl_ = std::make_unique<CtlDlg>();
        ctl_->set_outstation_port(paneltest::loopback_port());
        out_->show();
        ctl_->show();
    }
    void TearDown() override {
        ctl_.reset();
        out_.reset();
        TempDirTest::TearDown();
    }

    void start_both() {
        out_->control<QPushButton>(OutDlg::IDC_START)->click();
        ASSERT_NE(out_->station(), nullptr);
        // The controlling station connects once at its start; the outstation's
        // listening socket may come up a moment after its own.
        for (int attempt = 0; attempt < 50; ++attempt) {
            ctl_->control<QPushButton>(CtlDlg::IDC_START)->click();
            ASSERT_NE(ctl_->station(), nullptr);
            if (paneltest::wait_for([&] { return ctl_->station()->GetSockConnectStatus(); }, 1000))
                break;
            ctl_->control<QPushButton>(CtlDlg::IDC_STOP)->click();
        }
        ASSERT_TRUE(ctl_->station()->GetSockConnectStatus());
        ctl_->control<QPushButton>(CtlDlg::IDC_USTART)->click();
        ASSERT_TRUE(paneltest::wait_for([&] { return ctl_->station()->GetUstartStatus(); }));
        // The status box follows within its one-second timer.
        ASSERT_TRUE(paneltest::wait_for(
            [&] { return ctl_->control<QCheckBox>(CtlDlg::IDC_USTART_STATUS)->isChecked(); }));
    }

    QListWidget* ctl_list() { return ctl_->control<QListWidget>(CtlDlg::IDC_LIST); }
    QListWidget* out_list() { return out_->control<QListWidget>(OutDlg::IDC_LIST); }

    std::unique_ptr<OutDlg> out_;
    std::unique_ptr<CtlDlg> ctl_;
};

}  // namespace

TEST_F(NetPanelsEndToEnd, StationInterrogationIsConfirmedAnsweredAndTerminated) {
    ASSERT_NO_FATAL_FAILURE(start_both());
    ctl_->control<QPushButton>(CtlDlg::IDC_REQUEST_FULL_DATA)->click();
    EXPECT_TRUE(wait_for_line(ctl_list(), "Tx: 64 01 06 00 01 00 00 00 00 14"));
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: len=0010   64 01 07 00 01 00 00 00 00 14......."));
    // Single points from object 1 in sequence, cause 20, point 0 off; the
    // short form shows ten octets.
    EXPECT_TRUE(
        wait_for_match(ctl_list(), "^Rx: len=\\d{4}   01 [89a-f][0-9a-f] 14 00 01 00 01 00 00 00\\.{7}$"));
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: len=0010   64 01 0a 00 01 00 00 00 00 14.......", 60000))
        << paneltest::lines(ctl_list()).join('\n').toStdString();
    EXPECT_EQ(out_list()->count(), 0);
}

TEST_F(NetPanelsEndToEnd, SingleCommandSelectAndExecuteReachTheOutstationsListAndAreConfirmed) {
    ASSERT_NO_FATAL_FAILURE(start_both());
    ctl_->control<QPushButton>(CtlDlg::IDC_SP_SELECT)->click();
    EXPECT_TRUE(wait_for_line(out_list(), "C_SC  Select   point:0  switch status:1"));
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: len=0010   2d 01 07 00 01 00 01 60 00 81......."));
    ctl_->control<QPushButton>(CtlDlg::IDC_SP_EXECUTE)->click();
    EXPECT_TRUE(wait_for_line(out_list(), "C_SC  Execute   point:0  switch status:1"));
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: len=0010   2d 01 07 00 01 00 01 60 00 01......."));
    EXPECT_TRUE(wait_for_line(ctl_list(), "Rx: len=0010   2d 01 0a 00 01 00 01 60 00 01......."));
    // The network outstation's list is sorted: Execute before Select.
    EXPECT_EQ(paneltest::lines(out_list()), QStringList({"C_SC  Execute   point:0  switch status:1",
                                                         "C_SC  Select   point:0  switch status:1"}));
}
