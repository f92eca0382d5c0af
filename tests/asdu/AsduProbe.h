#pragma once

// The application layer over the stand-in link, with its protected state
// opened for the tests and its hooks recorded.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CDataASDU.h"
#include "support/TempDir.h"

class AsduProbe : public CDataASDU {
public:
    using CDataASDU::addr_range_;
    using CDataASDU::addr_size_;
    using CDataASDU::asdu_limit;
    using CDataASDU::back_period_;
    using CDataASDU::cause_size_;
    using CDataASDU::closedatamutex;
    using CDataASDU::common_addr_;
    using CDataASDU::common_addr_size_;
    using CDataASDU::data_mutex;
    using CDataASDU::datamutex_open;
    using CDataASDU::default_group_;
    using CDataASDU::end_of_init_;
    using CDataASDU::initdatamutex;
    using CDataASDU::max_asdu_len_;
    using CDataASDU::point_count_;
    using CDataASDU::point_defs;
    using CDataASDU::releasedatamutex;
    using CDataASDU::releasequalmutex;
    using CDataASDU::set_point_count;
    using CDataASDU::valid_point_index;
    using CDataASDU::waitfordatamutex;
    using CDataASDU::waitforqualmutex;
    using CDataASDU::walk_pos_;

    std::function<void(AsduProbe&)> on_init;
    std::vector<std::string> hooks;  // "up", "dn", "msg" in call order

    void On_init_ASDU_process() override {
        if (on_init)
            on_init(*this);
    }
    void OnAsduUpRemark() override { hooks.push_back("up"); }
    void OnAsduDnRemark() override { hooks.push_back("dn"); }
    void OnMessageRemark() override { hooks.push_back("msg"); }
};

// Each test in a fresh working directory; the station is built on demand,
// after the test has written its configuration files.
class AsduTest : public testsupport::TempDirTest {
protected:
    AsduProbe& station() {
        if (!station_)
            station_ = std::make_unique<AsduProbe>();
        return *station_;
    }
    void write_station_file(const std::string& name, const std::string& content) {
        write_file("sta00/" + name, content);
    }

private:
    std::unique_ptr<AsduProbe> station_;
};
