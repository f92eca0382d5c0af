#include "panels/common/PanelText.h"

#include <QListWidget>
#include <climits>
#include <cstdio>

namespace panels {

QString asdu_line(const char* prefix, std::span<const std::uint8_t> octets) {
    return QString::fromStdString(trace_octets(prefix, " %02x", octets));
}

QString short_rx_line(std::span<const std::uint8_t> octets) {
    char head[32];
    std::snprintf(head, sizeof head, "Rx: len=%04d  ", static_cast<int>(octets.size()));
    std::string line = trace_octets(head, " %02x", octets.first(std::min<std::size_t>(octets.size(), 10)));
    line += ".......";
    return QString::fromStdString(line);
}

std::string trace_octets(const char* prefix, const char* each, std::span<const std::uint8_t> octets) {
    std::string out = prefix;
    char buf[16];
    for (std::uint8_t o : octets) {
        std::snprintf(buf, sizeof buf, each, static_cast<unsigned>(o));
        out += buf;
    }
    return out;
}

void append_limited(QListWidget* list, const QString& line, int max_lines) {
    list->addItem(line);
    while (list->count() > max_lines) delete list->takeItem(0);
    list->setCurrentRow(list->count() - 1);
    list->scrollToBottom();
}

std::optional<int> parse_baud(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 10)
        return std::nullopt;
    long long value = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value <= 0 || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace panels
