#include "master/CUnBalServer.h"

#include <algorithm>
#include <cstring>

#include "platform/Sys.h"
#include "serialcore/Ft12.h"

inline namespace ctlsta_serial {

CUnBalServer::CUnBalServer() = default;

CUnBalServer::~CUnBalServer() {
    ClosePortServer();
}

namespace {
// The station whose scan or link thread this is (none on host threads).
thread_local const CUnBalServer* t_station = nullptr;
}  // namespace

void CUnBalServer::enter_station_thread() {
    t_station = this;
}

bool CUnBalServer::on_station_thread() const {
    return t_station == this;
}

CLink_unbalance_master* CUnBalServer::built_link(int link_index) const {
    if (link_index < 0 || link_index >= kMaxLinks)
        return nullptr;
    return links_[static_cast<size_t>(link_index)];
}

bool CUnBalServer::InitPortServer() {
    // A start from a callback would have to wait for its own thread.
    if (on_station_thread()) {
        iecplat::trace("master_start from the station's own callback refused");
        return false;
    }
    std::lock_guard<std::mutex> life(life_mutex_);
    reap_retired();
    // Held through the start, so a host thread never stages on a link that
    // InitLink is about to reset.
    std::lock_guard<std::mutex> lock(links_mutex_);
    if (links_[0])
        return false;
    scan_run_ = true;
    links_.fill(nullptr);

    auto* link = new CLink_unbalance_master;
    link->owner_ = this;
    link->index_ = 0;
    link->retry_limit_ = retry_limit_;
    link->addr_size_ = static_cast<unsigned char>(link_addr_size_);
    link->link_addr_ = static_cast<unsigned short>(link_addr_);
    links_[0] = link;

    if (!InitComm()) {
        scan_run_ = false;
        for (auto& entry : links_) {
            delete entry;
            entry = nullptr;
        }
        return false;
    }

    scan_event_.reset();
    scan_thread_.start([this] { scan_thread(this); });

    for (auto* entry : links_)
        if (entry)
            entry->InitLink();
    return true;
}

void CUnBalServer::ClosePortServer() {
    std::unique_lock<std::mutex> life(life_mutex_, std::defer_lock);
    if (on_station_thread()) {
        // A host thread is starting or stopping the station right now and
        // may be waiting for this very thread: it decides.
        if (!life.try_lock()) {
            iecplat::trace("master_close from a callback during a start or stop: left to it");
            return;
        }
    } else {
        life.lock();
    }
    if (links_[0])
        stop_locked();
    reap_retired();
}

void CUnBalServer::stop_locked() {
    // The run flags first: from here on no thread decodes or calls the host.
    scan_run_ = false;
    for (auto* entry : links_)
        if (entry)
            entry->running_ = false;
    {
        std::lock_guard<std::mutex> lock(write_mutex_);
        StopIO();
    }
    // The scan thread finishes the exchange it started before the links that
    // it signals go away. A stop from one of its callbacks leaves it be: it
    // sees the flag once the callback returns.
    scan_event_.set();
    bool own_thread = scan_thread_.is_current();
    if (!own_thread)
        scan_thread_.join();
    for (auto* entry : links_) {
        if (!entry)
            continue;
        if (entry->thread_.is_current())
            own_thread = true;
        else
            entry->CloseLink();
    }
    {
        std::lock_guard<std::mutex> lock(links_mutex_);
        for (auto& entry : links_) {
            if (!entry)
                continue;
            // The calling thread still runs in (or for) these links: they go
            // when it has ended.
            if (own_thread)
                retired_.push_back(entry);
            else
                delete entry;
            entry = nullptr;
        }
    }
    CloseComm();
}

void CUnBalServer::reap_retired() {
    if (retired_.empty())
        return;
    // The scan thread may still be signalling a retired link.
    if (scan_thread_.is_current())
        return;
    scan_thread_.join();
    std::vector<CLink_unbalance_master*> still_running;
    for (auto* link : retired_) {
        if (link->thread_.is_current()) {
            still_running.push_back(link);
            continue;
        }
        link->CloseLink();
        delete link;
    }
    retired_ = std::move(still_running);
}

void CUnBalServer::scan_thread(void* param) {
    static_cast<CUnBalServer*>(param)->scan_proc();
}

void CUnBalServer::scan_proc() {
    enter_station_thread();
    while (scan_run_) {
        scan_event_.wait();
        for (auto* entry : links_) {
            if (entry && entry->tx_request_.exchange(0))
                exchange_for(*entry);
        }
    }
}

void CUnBalServer::exchange_for(CLink_unbalance_master& link) {
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(write_mutex_);
        if (scan_run_) {
            Output(link.tx_frame_, link.tx_len_);
            written = true;
        }
    }
    rx_count_ = 0;
    if (written) {
        On_SendMsg(link.tx_frame_, link.tx_len_);
        rx_count_ = Input(rx_buf_, CLink_unbalance_master::kBufferSize);
        // A read cut short by the stop is no reply worth showing.
        if (scan_run_)
            On_RecvMsg(rx_buf_, rx_count_);
    }
    // The sent event only after the read: the reply is always that of the
    // frame just written.
    link.sent_event_.set();
    link.reply_event_.set();
}

int CUnBalServer::GetInput(unsigned char* buf, int max) {
    const int n = std::min(rx_count_, max);
    if (n <= 0 || !buf)
        return 0;
    std::memcpy(buf, rx_buf_, static_cast<size_t>(n));
    return n;
}

bool CUnBalServer::ApplayerToLink(int link_index, unsigned char* asdu, int len, unsigned char flag) {
    std::lock_guard<std::mutex> lock(links_mutex_);
    CLink_unbalance_master* link = built_link(link_index);
    if (!link || !asdu || link->staged_flag_.load(std::memory_order_acquire))
        return false;
    // One variable frame carries at most 249 - address size octets; an empty
    // ASDU would never be sent and block the staging for good.
    if (len < 1 || len > ft12::max_asdu_length(link->addr_size_))
        return false;
    link->ApplayerToLink(asdu, len, flag);
    return true;
}

int CUnBalServer::LinkToApplayer(int link_index, unsigned char* buf, int max) {
    std::lock_guard<std::mutex> lock(links_mutex_);
    CLink_unbalance_master* link = built_link(link_index);
    return link ? link->LinkToApplayer(buf, max) : 0;
}

bool CUnBalServer::link_running_status(int link_index) {
    std::lock_guard<std::mutex> lock(links_mutex_);
    CLink_unbalance_master* link = built_link(link_index);
    return link && link->running_status_.load();
}

void CUnBalServer::On_SendMsg(unsigned char*, int) {}
void CUnBalServer::On_RecvMsg(unsigned char*, int) {}

}  // namespace ctlsta_serial
