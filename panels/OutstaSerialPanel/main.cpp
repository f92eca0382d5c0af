/*
 * Runs the serial outstation dialog modally; dlg is destroyed before app.
 */
#include <QApplication>

#include "panels/OutstaSerialPanel/COutstaSerialPanelDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    COutstaSerialPanelDlg dlg;
    dlg.exec();
    return 0;
}
