#include "panels/common/OutstaPanel.h"

#include <cstdio>

namespace panels {

QString command_line(const char* format, unsigned point, unsigned value) {
    char line[128];
    // The callbacks pass 8- and 16-bit numbers: both fit an int.
    std::snprintf(line, sizeof line, format, static_cast<int>(point & 0xFFFFu),
                  static_cast<int>(value & 0xFFFFu));
    return QString::fromLatin1(line);
}

}  // namespace panels
