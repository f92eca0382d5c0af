/*
 * Runs the dialog modally; the QApplication must exist before any widget.
 */
#include <QApplication>

#include "panels/CtlstaSerialPanel/CCtlstaSerialPanelDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CCtlstaSerialPanelDlg dlg;
    dlg.exec();
    return 0;
}
