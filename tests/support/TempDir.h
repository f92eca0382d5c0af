#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Runs a test in a fresh temporary working directory of its own, removed after.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::string& dir() const { return dir_; }
    // Writes `content` to `path` (relative to the temporary directory).
    void write_file(const std::string& path, const std::string& content);

private:
    std::string old_cwd_;
    std::string dir_;
};

}  // namespace testsupport
