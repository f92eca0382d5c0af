#pragma once

// The application layer as the fuzz targets that drive it whole set it up:
// every type they may send listed, a few points in every family, one cyclic
// point, marked running, and no thread, so a select that nobody answers is
// not waited for. Its folder lies in a folder of the run's own.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A temporary folder for the run, removed when it ends: the stations make
// their folder there, not in the working directory, where libFuzzer writes
// what it finds.
class RunFolder {
public:
    static const std::string& path() {
        static RunFolder folder;
        return folder.path_;
    }

private:
    RunFolder() {
        std::error_code ec;
        std::string t = (std::filesystem::temp_directory_path(ec) / "iec-fuzz-XXXXXX").string();
        if (!ec && mkdtemp(t.data()) != nullptr)
            path_ = t;
    }
    ~RunFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    std::string path_;
};

// A first base, so the folder is chosen before the station is built.
template <class Station>
struct InRunFolder {
    InRunFolder() { Station::set_base_dir(RunFolder::path()); }
};

template <class Station>
class StartedForFuzzing : private InRunFolder<Station>, public Station {
public:
    static constexpr int kPoints = 4;

    StartedForFuzzing() {
        this->InitRtdb();
        for (unsigned char type : kServed) this->set_Tag_enable(type, true);
        this->set_select_answer_wait_ms(0);
        this->point_defs(Station::kFamilyME_NA)[1].attribute = 1;
        this->running_flag_ = 1;
    }

    void On_init_ASDU_process() override {
        for (int f = 0; f < Station::kFamilyCount; ++f)
            this->set_point_count(static_cast<typename Station::PointFamily>(f), kPoints);
    }

private:
    static constexpr unsigned char kServed[] = {1,  2,  3,  4,  5,  6,   7,   8,   9,   10, 11,
                                                12, 13, 14, 15, 17, 18,  19,  20,  21,  45, 46,
                                                47, 48, 49, 50, 51, 100, 101, 110, 111, 112};
};
