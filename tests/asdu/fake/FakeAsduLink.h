#pragma once

// A stand-in link for testing the application layer without threads or ports:
// it holds the station folder the way the real links do and lets a test set
// the largest ASDU the link carries. Each stand-in's CDataASDUBase.h defines
// IEC_ASDU_NAMESPACE and CDataASDUVariant before including this.

#include <mutex>
#include <string>

#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

class FakeAsduLink {
public:
    FakeAsduLink() : base_dir_(iecplat::current_dir()) {}
    virtual ~FakeAsduLink() = default;
    virtual void OnApplayer(int code) = 0;

    int link_capacity = CDataASDUVariant::kLinkCapacity;  // octets of ASDU one frame carries

protected:
    // <base>/sta00, created when missing
    std::string StationFolder() {
        const std::string folder = iecplat::station_folder(base_dir_, 0);
        iecplat::make_folder(folder);
        return folder;
    }
    std::recursive_mutex& FolderMutex() { return folder_mutex_; }
    int StationNo() const { return 0; }

private:
    std::string base_dir_;
    std::recursive_mutex folder_mutex_;
};

}  // namespace IEC_ASDU_NAMESPACE
