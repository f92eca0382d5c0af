// Replays a fuzz target's seed corpus as an ordinary test: every file given
// on the command line (or every file of a directory given) is one input. The
// target must leave the working directory as it found it: the fuzzer writes
// what it finds there.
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
    const std::set<std::string> before = working_directory();
    int count = 0;
    for (int i = 1; i < argc; ++i) {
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
