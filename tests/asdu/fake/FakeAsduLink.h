#pragma once

// A stand-in link for testing the application layer without ports or
// sockets: it holds the station folder the way the real links do and lets a
// test set the largest ASDU the link carries. Its start and stop (InitLink,
// CloseLink) can be told to fail, count their calls, log them in order with
// the hooks, and run a link thread of the test's own between them. Each
// stand-in's CDataASDUBase.h defines IEC_ASDU_NAMESPACE and CDataASDUVariant
// before including this.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/Sys.h"
#include "platform/Thread.h"

inline namespace IEC_ASDU_NAMESPACE {

class FakeAsduLink {
public:
    FakeAsduLink() : base_dir_(base_dir_for_new().empty() ? iecplat::current_dir() : base_dir_for_new()) {}
    // Where stations built from now on make their folder, in place of the
    // working directory: for a harness that must leave nothing there.
    static void set_base_dir(const std::string& dir) { base_dir_for_new() = dir; }
    virtual ~FakeAsduLink() { end_link_thread(); }
    virtual void OnApplayer(int code) = 0;
    // Network form: called by every close of the link, as the APCI link does.
    virtual void LinkClosed() {}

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
    // Network form: the next fetch closes the link once it has taken its
    // request, as the APCI link does when the acknowledgement that the take
    // writes cannot be queued; the close drops what waits behind it.
    bool close_on_take = false;
    // Network form: every hand-over is refused, as the APCI link refuses an
    // ASDU it cannot carry.
    bool refuse_handovers = false;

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
        if (close_on_take) {
            close_on_take = false;
            requests_.clear();
            CloseLink();
        }
        return n;
    }
    int PeekLinkToApplayer(unsigned char* dest, int size) {
        return requests_.empty() ? 0 : copy_out(requests_.front(), dest, size);
    }
    bool ApplayerToLink(unsigned char* asdu, int length) {
        if (refuse_handovers || InAvailable() || length < 1)
            return false;
        answers.push_back(Answer{std::vector<unsigned char>(asdu, asdu + length), 0});
        return true;
    }
    bool InAvailable() { return static_cast<int>(answers.size()) >= send_table_k; }

    std::atomic<unsigned char> m_Busyflag{0};
    std::atomic<unsigned char> m_HoldFullflag{0};  // serial form: the hold of requests is full
    std::atomic<unsigned char> m_Startingflag{0};  // serial form: the station starts

    // --- the link's start and stop, as the tests see them
    std::atomic<bool> link_fails{false};  // InitLink returns false, starts nothing
    std::atomic<int> init_link_calls{0};
    std::atomic<int> close_link_calls{0};
    // Run on the link's own thread, under the link lock, every millisecond (a
    // stand-in for the link's threads): from InitLink to CloseLink on the
    // serial-like link; on the network-like one from the first InitLink until
    // end_link_thread, as the APCI link's timer thread runs on while the
    // application is stopped.
    std::function<void()> link_pass;
    // Called inside CloseLink before the link thread is stopped.
    std::function<void()> on_close_link;

    // Entries in order: "InitLink", "serial hook", "link hook", "CloseLink",
    // and whatever the test adds with log().
    void log(const std::string& entry) {
        std::lock_guard<std::mutex> lock(log_mutex_);
        log_.push_back(entry);
    }
    std::vector<std::string> link_log() const {
        std::lock_guard<std::mutex> lock(log_mutex_);
        return log_;
    }
    void clear_link_log() {
        std::lock_guard<std::mutex> lock(log_mutex_);
        log_.clear();
    }
    // Between a successful InitLink and CloseLink.
    bool link_running() const { return link_open_.load(); }
    // Ends the link's thread; the most-derived class calls it in its
    // destructor, before the pass's captures go.
    void end_link_thread() {
        link_run_.store(false);
        link_wake_.set();
        if (!IsLinkThread())
            link_thread_.join();
    }

    // Hooks of the link's start, as the real links call them.
    virtual void On_init_Serial_process() { log("serial hook"); }
    virtual void On_init_Link_process() { log("link hook"); }

protected:
    bool InitLink() {
        ++init_link_calls;
        log("InitLink");
        if (!CDataASDUVariant::kNetworkPath) {
            end_link_thread();
            On_init_Serial_process();
        }
        if (link_fails.load())
            return false;
        On_init_Link_process();
        link_open_.store(true);
        if (link_pass && !link_run_.load()) {
            link_run_.store(true);
            link_wake_.reset();
            link_thread_.start([this] {
                link_id_.store(std::this_thread::get_id());
                while (link_run_.load()) {
                    {
                        std::lock_guard<std::recursive_mutex> lock(link_mutex_);
                        link_pass();
                    }
                    link_wake_.wait(1);
                }
                link_id_.store(std::thread::id());
            });
        }
        return true;
    }
    bool CloseLink() {
        ++close_link_calls;
        log("CloseLink");
        if (on_close_link)
            on_close_link();
        if (CDataASDUVariant::kNetworkPath)
            LinkClosed();
        else
            end_link_thread();
        link_open_.store(false);
        return true;
    }
    bool IsLinkThread() const { return link_id_.load() == std::this_thread::get_id(); }
    std::recursive_mutex& LinkMutex() const { return link_mutex_; }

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

    static std::string& base_dir_for_new() {
        static std::string dir;
        return dir;
    }

    std::deque<std::vector<unsigned char>> requests_;
    std::string base_dir_;
    std::recursive_mutex folder_mutex_;
    mutable std::recursive_mutex link_mutex_;
    mutable std::mutex log_mutex_;
    std::vector<std::string> log_;
    std::atomic<bool> link_run_{false};  // the thread loops
    std::atomic<bool> link_open_{false};
    std::atomic<std::thread::id> link_id_{};
    iecplat::Event link_wake_{true, false};
    iecplat::Thread link_thread_;
};

}  // namespace IEC_ASDU_NAMESPACE
