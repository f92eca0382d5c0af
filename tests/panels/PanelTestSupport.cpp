/*
 * Lets a test wait on the GUI thread without freezing it: the waits alternate between a check, a
 * slice of Qt event processing and a short sleep. The list waits are built on wait_for and read
 * the whole list again on each pass, so they also find a line that was there before the call.
 */
#include "PanelTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>

namespace paneltest {

bool wait_for(const std::function<bool()>& pred, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    // The predicate is tried before the clock, so a condition that already holds succeeds even
    // with a limit of 0.
    while (!pred()) {
        if (clock.elapsed() > limit_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pump_events(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

QStringList lines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

bool wait_for_line(const QListWidget* list, const QString& line, int limit_ms) {
    return wait_for([&] { return lines(list).contains(line); }, limit_ms);
}

bool wait_for_match(const QListWidget* list, const QString& pattern, int limit_ms) {
    const QRegularExpression re(pattern);
    return wait_for(
        [&] {
            for (const QString& l : lines(list))
                if (re.match(l).hasMatch())
                    return true;
            return false;
        },
        limit_ms);
}

MessageBoxCloser::MessageBoxCloser() {
    timer_.setInterval(10);
    // A modal box runs its own event loop, in which this timer still fires; done() ends that loop
    // and lets the blocked caller go on.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                texts_ << box->text();
                box->done(QMessageBox::Ok);
            }
        }
    });
    timer_.start();
}

}  // namespace paneltest
