/*
 * Turns raw octets into text for list lines and the debug trace, and operator input into checked
 * serial settings. List and trace texts share one formatter, which appends each octet to a prefix
 * in turn. On the input side, the baud text is parsed to a number before port and rate are handed
 * on together.
 */
#include "panels/common/PanelText.h"

#include <QListWidget>
#include <climits>
#include <cstdio>

#include "platform/Sys.h"

namespace panels {

QString asdu_line(const char* prefix, std::span<const std::uint8_t> octets) {
    return QString::fromStdString(trace_octets(prefix, " %02x", octets));
}

QString short_rx_line(std::span<const std::uint8_t> octets) {
    char head[32];
    std::snprintf(head, sizeof head, "Rx: len=%04d  ", static_cast<int>(octets.size()));
    // The length printed is the full one, though at most ten octets follow; the min keeps first()
    // within a shorter span. The dots are added even when nothing was cut.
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

std::span<const std::uint8_t> octets_of(const unsigned char* p, int len) {
    return p && len > 0 ? std::span<const std::uint8_t>(p, static_cast<std::size_t>(len))
                        : std::span<const std::uint8_t>();
}

void trace_frame(const char* prefix, const char* each, const unsigned char* p, int len) {
    if (iecplat::trace_enabled())
        iecplat::trace("%s", trace_octets(prefix, each, octets_of(p, len)).c_str());
}

// takeItem() gives up ownership of the removed row, so the loop must delete it. With max_lines
// 100, the 101st line pushes out the first.
void append_limited(QListWidget* list, const QString& line, int max_lines) {
    list->addItem(line);
    while (list->count() > max_lines) delete list->takeItem(0);
    list->setCurrentRow(list->count() - 1);
    list->scrollToBottom();
}

std::optional<int> parse_baud(const QString& text) {
    const QString t = text.trimmed();
    // Ten digits reach at most 9999999999, which fits a long long, so the range check after the
    // loop can still reject 2147483648.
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

// The port is tested first, so its message wins when both fields are bad; message is written only
// on a fault.
std::optional<SerialSettings> check_serial_settings(const QString& port, const QString& baud,
                                                    QString* message) {
    if (port.isEmpty()) {
        *message = QStringLiteral("Please choose a serial port !");
        return std::nullopt;
    }
    const std::optional<int> rate = parse_baud(baud);
    if (!rate) {
        *message = QStringLiteral("Baudrate must be a whole number above 0 !");
        return std::nullopt;
    }
    return SerialSettings{port, *rate};
}

}  // namespace panels
