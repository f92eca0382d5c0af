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

// Appends a line to an unsorted list; while it then holds more than
// max_lines the oldest line goes; the newest line is selected and shown.
void append_limited(QListWidget* list, const QString& line, int max_lines);

inline constexpr int kListLines = 100;

// The baud text as a whole number above 0 (surrounding blanks allowed),
// nothing otherwise.
std::optional<int> parse_baud(const QString& text);

}  // namespace panels
