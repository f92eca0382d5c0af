#pragma once

#include <cstdio>
#include <string>

namespace iecplat {

// Reads whitespace-separated tokens the way fscanf's "%s" and "%d" do, without
// a length limit on strings. The first token that cannot be read ends the
// reading: it and every later read fail, so later settings stay unchanged.
class ConfigReader {
public:
    explicit ConfigReader(std::FILE* f) : f_(f) {}
    bool read_string(std::string& out);
    bool read_int(int& out);
    bool ok() const { return ok_; }

private:
    int skip_space();
    std::FILE* f_;
    bool ok_ = true;
};

}  // namespace iecplat
