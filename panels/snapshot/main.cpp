// Draws each operator dialog as it first appears into <folder>/<Program>.png.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#ifdef IEC_HAVE_CTLSTA_SERIAL_PANEL
#include "panels/CtlstaSerialPanel/CCtlstaSerialPanelDlg.h"
#endif
#ifdef IEC_HAVE_CTLSTA_NET_PANEL
#include "panels/CtlstaNetPanel/CCtlstaNetPanelDlg.h"
#endif
#ifdef IEC_HAVE_OUTSTA_SERIAL_PANEL
#include "panels/OutstaSerialPanel/COutstaSerialPanelDlg.h"
#endif
#ifdef IEC_HAVE_OUTSTA_NET_PANEL
#include "panels/OutstaNetPanel/COutstaNetPanelDlg.h"
#endif

namespace {

// Holds a maker instead of a finished dialog: a widget may be built only once QApplication exists,
// and this way one dialog at a time is alive.
struct Picture {
    const char* program;
    std::function<std::unique_ptr<QWidget>()> make;
};

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which loads the platform plugin as it is constructed. The
    // offscreen plugin draws without a display; a platform already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argc, so only the folder should
    // remain. A wrong call exits with 2, a failed run with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: panel_snapshot <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const std::vector<Picture> pictures = {
#ifdef IEC_HAVE_CTLSTA_SERIAL_PANEL
        {"CtlstaSerialPanel", [] { return std::make_unique<CCtlstaSerialPanelDlg>(); }},
#endif
#ifdef IEC_HAVE_CTLSTA_NET_PANEL
        {"CtlstaNetPanel", [] { return std::make_unique<CCtlstaNetPanelDlg>(); }},
#endif
#ifdef IEC_HAVE_OUTSTA_SERIAL_PANEL
        {"OutstaSerialPanel", [] { return std::make_unique<COutstaSerialPanelDlg>(); }},
#endif
#ifdef IEC_HAVE_OUTSTA_NET_PANEL
        {"OutstaNetPanel", [] { return std::make_unique<COutstaNetPanelDlg>(); }},
#endif
    };
    int failed = 0;
    for (const Picture& p : pictures) {
        std::unique_ptr<QWidget> dialog = p.make();
        dialog->show();
        // Lets the events queued by show() run before the dialog is drawn into the picture.
        QApplication::processEvents();
        const QString file = folder.filePath(QString::fromLatin1(p.program) + QStringLiteral(".png"));
        if (dialog->grab().save(file)) {
            std::printf("%s\n", file.toLocal8Bit().constData());
        } else {
            // One picture that cannot be written does not stop the rest; it only makes the exit
            // code 1.
            std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
