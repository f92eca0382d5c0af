#pragma once

// Texts the operator programs write: list lines of ASDUs, debug trace lines
// of raw octets, the list box's line rule and the check of the baud text.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class QListWidget;

namespace panels {

// prefix followed by " %02x" for every octet: "Tx: 64 01 06 01 00 00 14".
QString asdu_line(const char* prefix, std::span<const std::uint8_t> octets);
// A received ASDU in short form: "Rx: len=0005   64 01 ..", the first ten
// octets at most, then ".......".
QString short_rx_line(std::span<const std::uint8_t> octets);
// prefix followed by `each` (a printf format taking one octet) for every
// octet, for the debug trace.
std::string trace_octets(const char* prefix, const char* each, std::span<const std::uint8_t> octets);
// The octets a library callback hands over; none for a null pointer or a
// length of 0 or less.
std::span<const std::uint8_t> octets_of(const unsigned char* p, int len);
// One debug trace line of trace_octets(prefix, each, ...), built only while
// the trace is on.
void trace_frame(const char* prefix, const char* each, const unsigned char* p, int len);

// Appends a line to an unsorted list; while it then holds more than
// max_lines the oldest line goes; the newest line is selected and shown.
void append_limited(QListWidget* list, const QString& line, int max_lines);

inline constexpr int kListLines = 100;

// The baud text as a whole number above 0 (surrounding blanks allowed),
// nothing otherwise.
std::optional<int> parse_baud(const QString& text);

// What the serial programs take from their port and baud boxes.
struct SerialSettings {
    QString port;  // COMn or any device path, of any length
    int baud = 0;
};
// Checked before anything starts: an empty port name or a baud text that is
// not a whole number above 0 would open a wrong port or none at all. On a
// fault, nothing is returned and `message` gets the text to show.
std::optional<SerialSettings> check_serial_settings(const QString& port, const QString& baud,
                                                    QString* message);

}  // namespace panels
