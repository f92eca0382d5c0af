// The operator programs' tests need one QApplication for the whole binary;
// without a display they run on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

// Qt is not built with the thread sanitizer: its own threads (the raster
// painter's pool) and its futex-based locks are invisible to it, so hand-overs
// inside Qt look like races. Accesses made from inside the uninstrumented Qt
// libraries are therefore ignored; the programs' own code and the station
// libraries stay fully checked (the data they hand to the GUI thread passes
// under a std::mutex). Only the thread sanitizer's runtime calls this.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
