// Replays a fuzz target's seed corpus as an ordinary test: every file given
// on the command line (or every file of a directory given) is one input. The
// target must leave the working directory as it found it: the fuzzer writes
// what it finds there. With --run-dir DIR first, the inputs are replayed in
// DIR, emptied before the run, so what an earlier run left there cannot hide
// what this one leaves.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
void run_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

std::set<std::string> working_directory() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
        names.insert(e.path().filename().string());
    return names;
}
}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--run-dir") {
        const std::filesystem::path run_dir = std::filesystem::absolute(argv[2]);
        std::error_code error;
        std::filesystem::remove_all(run_dir, error);
        std::filesystem::create_directories(run_dir, error);
        std::filesystem::current_path(run_dir, error);
        if (error) {
            std::printf("cannot run in %s: %s\n", run_dir.string().c_str(), error.message().c_str());
            return 1;
        }
        first = 3;
    }
    const std::set<std::string> before = working_directory();
    int count = 0;
    for (int i = first; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file())
                    run_file(e.path()), ++count;
        } else {
            run_file(p), ++count;
        }
    }
    std::printf("%d inputs replayed\n", count);
    bool left = false;
    for (const std::string& name : working_directory())
        if (before.count(name) == 0) {
            std::printf("left in the working directory: %s\n", name.c_str());
            left = true;
        }
    return count > 0 && !left ? 0 : 1;
}
