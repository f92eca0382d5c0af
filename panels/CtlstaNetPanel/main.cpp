/*
 * Runs the dialog modally; the QApplication must exist before any widget.
 */
#include <QApplication>

#include "panels/CtlstaNetPanel/CCtlstaNetPanelDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CCtlstaNetPanelDlg dlg;
    dlg.exec();
    return 0;
}
