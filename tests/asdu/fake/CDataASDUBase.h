#pragma once

// A stand-in link for testing the application layer without threads or ports:
// it holds the station folder the way the real links do and lets a test set
// the largest ASDU the link carries.

#include <mutex>
#include <string>

#define IEC_ASDU_NAMESPACE asdu_test

inline namespace asdu_test {

class FakeAsduLink {
public:
    FakeAsduLink();
    virtual ~FakeAsduLink() = default;
    virtual void OnApplayer(int code) = 0;

    int link_capacity = 248;  // 249 minus a one-octet link address

protected:
    std::string StationFolder();  // <base>/sta00, created when missing
    std::recursive_mutex& FolderMutex() { return folder_mutex_; }
    int StationNo() const { return 0; }

private:
    std::string base_dir_;
    std::recursive_mutex folder_mutex_;
};

using CDataASDUBase = FakeAsduLink;

struct CDataASDUVariant {
    static constexpr int kWatchdogLimit = 10;
    static constexpr unsigned char kTestCommandType = 104;
    static constexpr bool kClearTablesAtStart = false;
    static constexpr bool kReadsServedTypeFile = true;
};

}  // namespace asdu_test
