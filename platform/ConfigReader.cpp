/*
 * Pulls text tokens and decimal numbers one by one from a stream it never closes. The output is
 * assigned only on success, so a default put there beforehand survives a failed read.
 */
#include "platform/ConfigReader.h"

#include <cctype>
#include <climits>

namespace iecplat {

int ConfigReader::skip_space() {
    int c;
    do {
        c = std::fgetc(f_);
    } while (c != EOF && std::isspace(c));
    return c;
}

bool ConfigReader::read_string(std::string& out) {
    if (!ok_ || !f_)
        return ok_ = false;
    int c = skip_space();
    if (c == EOF)
        return ok_ = false;
    std::string s;
    while (c != EOF && !std::isspace(c)) {
        s.push_back(static_cast<char>(c));
        c = std::fgetc(f_);
    }
    out = std::move(s);
    return true;
}

bool ConfigReader::read_int(int& out) {
    if (!ok_ || !f_)
        return ok_ = false;
    int c = skip_space();
    bool neg = false;
    if (c == '+' || c == '-') {
        neg = c == '-';
        c = std::fgetc(f_);
    }
    long long v = 0;
    bool digits = false;
    bool overflow = false;
    while (c != EOF && std::isdigit(c)) {
        digits = true;
        v = v * 10 + (c - '0');
        // One above INT_MAX must pass here, because -2147483648 is built as 2147483648 and then
        // negated; without the minus, the range check below rejects it. Clamping keeps longer
        // digit runs from overflowing v.
        if (v > static_cast<long long>(INT_MAX) + 1)
            overflow = true, v = static_cast<long long>(INT_MAX) + 1;
        c = std::fgetc(f_);
    }
    // The character that ended the number goes back: "12abc" yields 12 and leaves "abc" unread.
    if (c != EOF)
        std::ungetc(c, f_);
    if (neg)
        v = -v;
    if (!digits || overflow || v > INT_MAX || v < INT_MIN)
        return ok_ = false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace iecplat
