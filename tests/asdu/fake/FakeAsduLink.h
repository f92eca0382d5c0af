#pragma once

// A stand-in link for testing the application layer without threads or ports:
// it holds the station folder the way the real links do and lets a test set
// the largest ASDU the link carries. Each stand-in's CDataASDUBase.h defines
// IEC_ASDU_NAMESPACE and CDataASDUVariant before including this.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

class FakeAsduLink {
public:
    FakeAsduLink() : base_dir_(iecplat::current_dir()) {}
    virtual ~FakeAsduLink() = default;
    virtual void OnApplayer(int code) = 0;

    int link_capacity = CDataASDUVariant::kLinkCapacity;  // octets of ASDU one frame carries

    // ==== receive and transmit stand-ins ====
    // A test feeds requests and reads the answers the application handed
    // over. The serial form holds the last request fed and returns it at
    // every fetch, as the serial link does; the network form queues them and
    // hands out the oldest. Used on the test's thread only.
    static constexpr int kReqSendNoReply = 5;
    static constexpr int kReqSendConfirm = 6;
    static constexpr int kReqClass1 = 101;
    static constexpr int kReqClass2 = 102;
    static constexpr int kReqResetLink = 200;

    struct Answer {
        std::vector<unsigned char> asdu;
        unsigned char acd = 0;
    };
    std::vector<Answer> answers;  // every hand-over, oldest first
    int send_table_k = 12;        // network form: the table is full with this many answers

    void feed(const unsigned char* asdu, int length) {
        std::vector<unsigned char> request(asdu, asdu + (length > 0 ? length : 0));
        if (!CDataASDUVariant::kNetworkPath)
            requests_.clear();
        requests_.push_back(std::move(request));
    }
    int waiting_requests() const { return static_cast<int>(requests_.size()); }

    // Serial form.
    int LinkToApplayer(unsigned char* buf, int max, int*) {
        if (requests_.empty())
            return 0;
        return copy_out(requests_.front(), buf, max);
    }
    void ApplayerToLink(unsigned char* asdu, int len, int, unsigned char acd) {
        answers.push_back(Answer{std::vector<unsigned char>(asdu, asdu + (len > 0 ? len : 0)), acd});
    }
    // Network form.
    int LinkToApplayer(unsigned char* dest, int size) {
        if (requests_.empty())
            return 0;
        const int n = copy_out(requests_.front(), dest, size);
        requests_.pop_front();
        return n;
    }
    bool ApplayerToLink(unsigned char* asdu, int length) {
        if (InAvailable() || length < 1)
            return false;
        answers.push_back(Answer{std::vector<unsigned char>(asdu, asdu + length), 0});
        return true;
    }
    bool InAvailable() { return static_cast<int>(answers.size()) >= send_table_k; }

    std::atomic<unsigned char> m_Busyflag{0};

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
    static int copy_out(const std::vector<unsigned char>& from, unsigned char* to, int max) {
        const int n = std::min(static_cast<int>(from.size()), max > 0 ? max : 0);
        if (n > 0)
            std::memcpy(to, from.data(), static_cast<std::size_t>(n));
        return n;
    }

    std::deque<std::vector<unsigned char>> requests_;
    std::string base_dir_;
    std::recursive_mutex folder_mutex_;
};

}  // namespace IEC_ASDU_NAMESPACE
