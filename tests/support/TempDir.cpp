/*
 * Gives each test its own working directory by switching the whole process into it, so tests in
 * one process cannot run in parallel threads.
 */
#include "support/TempDir.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace testsupport {

void TempDirTest::SetUp() {
    old_cwd_ = std::filesystem::current_path().string();
    std::string tmpl = (std::filesystem::temp_directory_path() / "iectest.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl then holds the real path.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
}

void TempDirTest::TearDown() {
    std::filesystem::current_path(old_cwd_);
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void TempDirTest::write_file(const std::string& path, const std::string& content) {
    const auto full = std::filesystem::path(dir_) / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full) << content;
}

}  // namespace testsupport
