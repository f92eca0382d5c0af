/*
 * Wraps the system services the stations use: clocks and calendar conversion, zero-filled page
 * memory, folders and configuration files, and an optional trace on standard error. Path building
 * rests on join_path(), and tracing on a switch read from the environment once. Failures are
 * reported through the return value as false, null or a fallback, so callers test results.
 */
#include "platform/Sys.h"
#include "platform/Pages.h"
#include "platform/Thread.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace iecplat {

std::int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Zero or a negative value returns at once, so the rest of an expired deadline can be passed as it
// is.
void sleep_ms(long ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

#ifdef IEC_PAGES_FROM_HEAP
// Mapped pages have no redzones: an access past the end lands unseen in the
// rest of the last page. From the heap, AddressSanitizer reports it. Such a
// build gives up handing the memory straight back to the system.
void* map_pages(std::size_t bytes) {
    // calloc gives zeroed memory, as an anonymous mapping does. A size of 0 becomes 1, so null
    // means failure alone.
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void unmap_pages(void* pages, std::size_t) {
    std::free(pages);
}
#else
void* map_pages(std::size_t bytes) {
    // mmap rejects a length of 0, hence the 1, which still takes up a whole page.
    void* p =
        ::mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// The size must be the one given to map_pages(), because munmap needs the length; 0 becomes 1 here
// too.
void unmap_pages(void* pages, std::size_t bytes) {
    if (pages != nullptr)
        ::munmap(pages, bytes == 0 ? 1 : bytes);
}
#endif

SYSTEMTIME local_time() {
    using namespace std::chrono;
    // One reading feeds both the seconds and the milliseconds, so they cannot belong to different
    // moments.
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    SYSTEMTIME st{};
    st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
    st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
    st.wSecond = static_cast<std::uint16_t>(tm.tm_sec);
    st.wMilliseconds = static_cast<std::uint16_t>(ms < 0 ? 0 : ms);
    return st;
}

WallTime wall_clock() {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Floor division, so a clock before 1970 still gets a part of 0-999.
    std::int64_t seconds = ms / 1000;
    // For -1 ms the division gives 0 seconds and a part of -1, which becomes second -1 with part
    // 999.
    std::int64_t part = ms % 1000;
    if (part < 0) {
        part += 1000;
        --seconds;
    }
    return {seconds, static_cast<int>(part)};
}

bool local_calendar(std::int64_t seconds, CalendarTime* out) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    // The round trip catches a time_t too narrow for the value.
    if (static_cast<std::int64_t>(t) != seconds)
        return false;
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return false;
    *out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

bool local_seconds(const CalendarTime& in, std::int64_t* out) {
    std::tm tm{};
    tm.tm_year = in.year - 1900;
    tm.tm_mon = in.month - 1;
    tm.tm_mday = in.day;
    tm.tm_hour = in.hour;
    tm.tm_min = in.minute;
    tm.tm_sec = in.second;
    // -1 leaves it to mktime to find out whether daylight time applies.
    tm.tm_isdst = -1;
    // -1 is also the valid result for one second before 1970 UTC. Only errno tells the two apart,
    // and success does not clear it.
    errno = 0;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && errno != 0)
        return false;
    *out = static_cast<std::int64_t>(t);
    return true;
}

std::string current_dir() {
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size()))
        return ".";
    // Without the cut, the padding zeros would stay inside paths built from this string.
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

std::string join_path(const std::string& dir, const std::string& file) {
    if (dir.empty())
        return file;
    if (dir.back() == '/')
        return dir + file;
    return dir + "/" + file;
}

std::string station_folder(const std::string& base_dir, int station_no) {
    char name[16];
    // Station 3 gives sta03 and 123 gives sta123; the buffer holds the longest int with its sign.
    std::snprintf(name, sizeof name, "sta%02d", station_no);
    return join_path(base_dir, name);
}

bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    struct stat st{};
    // A plain file of that name also gives EEXIST, so stat must confirm a folder. errno is tested
    // first, before stat can change it.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::FILE* open_config(const std::string& dir, const std::string& file) {
    return std::fopen(join_path(dir, file).c_str(), "r+");
}

bool trace_enabled() {
    // Evaluated at the first call only; later changes of the variable have no effect.
    static const bool on = [] {
        const char* v = std::getenv("IEC_TRACE");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return on;
}

void trace(const char* fmt, ...) {
    if (!trace_enabled())
        return;
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 1023 characters is cut off.
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    const char* text = line;
    while (*text == '\n')
        ++text;
    std::fprintf(stderr, "%s\n", text);
}

void trace_refused_join() {
    trace("thread: a join from the thread itself refused; its owner joins it later");
}

}  // namespace iecplat
