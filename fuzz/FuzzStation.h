#pragma once

// The application layer as the fuzz targets that drive it whole set it up:
// every type they may send listed, a few points in every family, one cyclic
// point, marked running, and no thread, so a select that nobody answers is
// not waited for.

template <class Station>
class StartedForFuzzing : public Station {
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
