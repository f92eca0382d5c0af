#include "CDataASDU.h"
#include "platform/Sys.h"

inline namespace asdu_test {

FakeAsduLink::FakeAsduLink() : base_dir_(iecplat::current_dir()) {}

std::string FakeAsduLink::StationFolder() {
    const std::string folder = iecplat::station_folder(base_dir_, 0);
    iecplat::make_folder(folder);
    return folder;
}

int CDataASDU::link_asdu_capacity() const {
    return link_capacity;
}

void CDataASDU::OnApplayer(int) {}

}  // namespace asdu_test
