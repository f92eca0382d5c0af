/*
 * Reads context switch counters from the status files under /proc/self/task. A caller takes
 * process_thread_switches before and after a period and passes both maps to switches_between;
 * status_sum does the parsing for the single-thread functions too.
 */
#include "support/ThreadSwitches.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace testsupport {

int current_thread_id() { return static_cast<int>(::syscall(SYS_gettid)); }

namespace {
// The sum of the given fields of the thread's status; -1 when one is missing.
long status_sum(int tid, std::initializer_list<const char*> keys) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/status";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    long total = 0;
    std::size_t found = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        for (const char* key : keys) {
            const std::size_t n = std::strlen(key);
            // The match is anchored at the line start, so the voluntary key does not also match
            // the nonvoluntary line, which contains it.
            if (std::strncmp(line, key, n) == 0) {
                total += std::strtol(line + n, nullptr, 10);
                ++found;
            }
        }
    }
    std::fclose(f);
    return found == keys.size() ? total : -1;
}
}  // namespace

long thread_switches(int tid) {
    return status_sum(tid, {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"});
}

long thread_waits(int tid) { return status_sum(tid, {"voluntary_ctxt_switches:"}); }

std::map<int, long> process_thread_switches() {
    std::map<int, long> out;
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d)) {
        const int tid = std::atoi(e->d_name);
        // The entries "." and ".." convert to 0 and are skipped.
        if (tid <= 0)
            continue;
        // A thread may end between the listing and the reading of its status; its -1 is left out.
        if (const long n = thread_switches(tid); n >= 0)
            out[tid] = n;
    }
    ::closedir(d);
    return out;
}

long switches_between(const std::map<int, long>& before, const std::map<int, long>& after, int except_tid) {
    long total = 0;
    for (const auto& [tid, n] : after) {
        if (tid == except_tid)
            continue;
        // With {10: 5, 11: 7} before and {10: 9, 12: 3} after, the total is 4, as only thread 10
        // is in both.
        if (const auto it = before.find(tid); it != before.end())
            total += n - it->second;
    }
    return total;
}

}  // namespace testsupport
