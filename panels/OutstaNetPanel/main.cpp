/*
 * Runs the network outstation dialog modally and returns 0 however it closes.
 */
#include <QApplication>

#include "panels/OutstaNetPanel/COutstaNetPanelDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    COutstaNetPanelDlg dlg;
    dlg.exec();
    return 0;
}
