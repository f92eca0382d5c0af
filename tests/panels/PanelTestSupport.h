#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QListWidget;

namespace paneltest {

// Runs the GUI thread's events until pred holds; false after limit_ms.
bool wait_for(const std::function<bool()>& pred, int limit_ms = 10000);
// Runs the GUI thread's events for a while (for "nothing happens" checks).
void pump_events(int ms);

QStringList lines(const QListWidget* list);
// Runs the GUI thread's events until the list holds `line`, or a line that
// matches the regular expression `pattern`; false after limit_ms.
bool wait_for_line(const QListWidget* list, const QString& line, int limit_ms = 30000);
bool wait_for_match(const QListWidget* list, const QString& pattern, int limit_ms = 30000);

// While it lives, closes every message box that opens and keeps its text.
class MessageBoxCloser {
public:
    MessageBoxCloser();
    const QStringList& texts() const { return texts_; }

private:
    QTimer timer_;
    QStringList texts_;
};

}  // namespace paneltest
