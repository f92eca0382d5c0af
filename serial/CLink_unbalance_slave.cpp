/*
 * Runs the secondary station's link on two threads. The link thread drives the state machine,
 * which reads, writes and reports frames through Impl and hands request codes to StartASpp(). That
 * wakes the application thread, whose OnApplayer() fetches the request from the machine and stores
 * its answer there. m_Busyflag admits one request at a time. InitLink() opens the port and settles
 * settings and flags before either thread runs; CloseLink() joins both threads before it closes
 * the port.
 */
#include "serial/CLink_unbalance_slave.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/ConfigReader.h"
#include "platform/Event.h"
#include "platform/Sys.h"
#include "platform/Thread.h"
#include "serialcore/Ft12.h"
#include "serialcore/LinkRemarks.h"
#include "serial/SlaveLink.h"

inline namespace outsta_serial {

// The machine's environment: the port, the hand-over to the application
// thread and the host's frame callbacks, all through the link object.
class CLink_unbalance_slave::Impl final : public iecserial::SlaveLinkIo {
public:
    explicit Impl(CLink_unbalance_slave& owner)
        : owner_(owner),
          machine(iecserial::SlaveLinkShared{owner.m_LinkAddr, owner.m_LinkAddrSize, owner.m_Busyflag,
                                             owner.m_DataReadyflag, owner.m_ACD, owner.m_HoldFullflag,
                                             owner.m_Startingflag},
                  *this) {}

    int read(std::uint8_t* buf, int max) override { return owner_.RxOneFrame(buf, max); }
    bool running() override { return run.load(); }
    // True only when the sleep reports success and the link is still meant to run.
    bool pause(long ms) override { return stop.sleep_for(ms) && run.load(); }
    void start_application(int code) override { owner_.StartASpp(code); }
    void received(const std::uint8_t* frame, int len, std::uint8_t fc) override {
        owner_.printLinkDnMsg(const_cast<unsigned char*>(frame), len);
        owner_.printLinkDnRemark(fc);
    }
    void built(std::uint8_t fc, std::uint8_t acd, std::uint8_t dfc) override {
        owner_.printLinkUpRemark(fc, acd, dfc);
    }
    void send(const std::uint8_t* frame, int len) override {
        owner_.TxOneFrame(const_cast<unsigned char*>(frame), len);
    }
    void discard_input() override { owner_.DiscardInput(); }

    // Clears the run flag, cuts short a read or pause in progress, wakes the
    // application thread and waits for both threads.
    void stop_threads() {
        // The flag must fall before the wake-ups. Otherwise the application thread could use up
        // the event, still see run set, hand on an old code and then wait again, and its join
        // would never end.
        run.store(false);
        stop.request();
        owner_.StopIO();
        app_event.set();
        // Neither join can succeed from the thread it waits for, so this must run on another
        // thread.
        link.join();
        app.join();
        // If OnApplayer was busy during the stop, its thread leaves by the loop condition and the
        // event stays set; it must not wake the next thread.
        app_event.reset();
    }

private:
    CLink_unbalance_slave& owner_;

public:
    iecserial::SlaveLink machine;
    std::atomic<bool> run{false};
    iecplat::StopSignal stop;
    iecplat::Event app_event{false, false};  // auto-reset
    iecplat::Thread link;
    iecplat::Thread app;
    // Ids of the two threads while they run, for a stop called from them.
    std::atomic<std::thread::id> link_id{};
    std::atomic<std::thread::id> app_id{};
};

// m_link is the owner's last data member, so the atomics handed to the machine already exist here.
CLink_unbalance_slave::CLink_unbalance_slave() : m_link(std::make_unique<Impl>(*this)) {}

CLink_unbalance_slave::~CLink_unbalance_slave() {
    // The owner stops the link first; a thread must never outlive the object.
    if (m_link->link.running() || m_link->app.running())
        m_link->stop_threads();
}

bool CLink_unbalance_slave::InitLink() {
    // A start without a preceding CloseLink() first ends the old threads, which would otherwise
    // use the port and flags while they are being set up.
    if (m_link->link.running() || m_link->app.running())
        m_link->stop_threads();
    if (!InitComm()) {
        iecplat::trace("\nInitComm ERROR!!");
        return false;
    }
    // The defaults come first on each start, then the file, then the hook, so the later source
    // wins and nothing carries over from an earlier run.
    m_LinkAddrSize.store(1);
    m_LinkAddr.store(1);
    readlinkconfig();
    On_init_Link_process();

    // All of this precedes the thread starts, so neither thread sees leftovers of the last run.
    // m_Startingflag is left alone, because the application sets it before this call.
    m_link->machine.reset();
    m_ACD.store(0);
    m_HoldFullflag.store(0);
    m_Busyflag.store(0);
    m_DataReadyflag.store(0);
    m_ReqCode.store(0);
    // The last stop left its request standing; it must be withdrawn before the new threads pause.
    m_link->stop.clear();
    m_link->app_event.reset();
    m_link->run.store(true);
    m_link->link.start([this] { link_thread(this); });
    m_link->app.start([this] { ASpp_thread(this); });
    return true;
}

bool CLink_unbalance_slave::CloseLink() {
    m_link->stop_threads();
    CloseComm();
    return true;
}

// An ended thread leaves the default id, which equals no running thread's id.
bool CLink_unbalance_slave::IsLinkThread() const {
    const std::thread::id me = std::this_thread::get_id();
    return m_link->link_id.load() == me || m_link->app_id.load() == me;
}

void CLink_unbalance_slave::link_thread(void* self) {
    Impl& impl = *static_cast<CLink_unbalance_slave*>(self)->m_link;
    impl.link_id.store(std::this_thread::get_id());
    impl.machine.State_process();
    impl.link_id.store(std::thread::id());
}

int CLink_unbalance_slave::RxOneFrame(unsigned char* buf, int max) {
    // Octets past the count returned are therefore zero, not remains of an earlier read.
    std::memset(buf, 0, static_cast<size_t>(max));
    return Input(buf, max);
}

// The host sees each frame before it goes out.
int CLink_unbalance_slave::TxOneFrame(unsigned char* frame, int len) {
    if (len < 1)
        return 0;
    // The copy must come before the hook, whose default passes that copy to On_SendMsg.
    printLinkUpMsg(frame, len);
    OnLinkUpRemark();
    return Output(frame, len);
}

void CLink_unbalance_slave::ASpp_thread(void* self) {
    auto* link = static_cast<CLink_unbalance_slave*>(self);
    Impl& impl = *link->m_link;
    impl.app_id.store(std::this_thread::get_id());
    while (impl.run.load()) {
        impl.app_event.wait();
        // A stop wakes this thread too: nothing is handed on once stopping.
        if (!impl.run.load())
            break;
        // The code is read only now. If 102 replaces 101 before this load, OnApplayer runs once,
        // with 102. OnApplayer must clear m_Busyflag itself; while it stays 1, StartASpp() sets no
        // further event.
        link->OnApplayer(link->m_ReqCode.load());
    }
    impl.app_id.store(std::thread::id());
}

void CLink_unbalance_slave::SetLinkPauses(long handover_ms, long calming_ms) {
    m_link->machine.set_pauses(handover_ms, calming_ms);
}

void CLink_unbalance_slave::StartASpp(int code) {
    // Stored before the event is set, so the woken thread finds this code and not the previous
    // one.
    m_ReqCode.store(code);
    unsigned char idle = 0;
    // Only the change from 0 to 1 wakes the thread. A code arriving while a request is in progress
    // is stored, but causes no call of its own.
    if (m_Busyflag.compare_exchange_strong(idle, 1))
        m_link->app_event.set();
}

void CLink_unbalance_slave::ApplayerToLink(unsigned char* asdu, int len, int, unsigned char acd) {
    m_link->machine.store_answer(asdu, len, acd);
}

int CLink_unbalance_slave::LinkToApplayer(unsigned char* buf, int max, int*) {
    return m_link->machine.copy_request(buf, max);
}

void CLink_unbalance_slave::readlinkconfig() {
    // Held until the function returns, so the lock covers both opening and reading the file.
    std::lock_guard<std::recursive_mutex> lock(FolderMutex());
    std::FILE* f = iecplat::open_config(StationFolder(), "UnbalinkConfig.txt");
    if (!f)
        return;
    iecplat::ConfigReader in(f);
    int size = 0;
    int address = 0;
    // The size is settled first because it limits the address. "2 300" is accepted whole, but with
    // "1 300" the address exceeds 255 and keeps its previous value. A rejected size leaves the old
    // one to set the limit.
    if (in.read_int(size) && ft12::valid_address_size(size))
        m_LinkAddrSize.store(static_cast<unsigned char>(size));
    if (in.read_int(address) && address >= 0 && address <= ft12::broadcast_address(m_LinkAddrSize.load()))
        m_LinkAddr.store(static_cast<unsigned short>(address));
    std::fclose(f);
}

void CLink_unbalance_slave::printLinkDnMsg(unsigned char* frame, int len) {
    m_LinkDnMsgLen = ft12::copy_frame(m_LinkDnMsg, static_cast<int>(sizeof m_LinkDnMsg), frame, len);
}

void CLink_unbalance_slave::printLinkUpMsg(unsigned char* frame, int len) {
    m_LinkUpMsgLen = ft12::copy_frame(m_LinkUpMsg, static_cast<int>(sizeof m_LinkUpMsg), frame, len);
}

// The frame copy must already be made, as received() does, because the hook's default passes it
// on.
void CLink_unbalance_slave::printLinkDnRemark(unsigned char fc) {
    std::snprintf(m_LinkDnRemark, sizeof m_LinkDnRemark, "%s", ft12::down_remark(fc));
    OnLinkDnRemark();
}

// Only formats the text; the host's hook follows in TxOneFrame(), once the frame has been copied.
void CLink_unbalance_slave::printLinkUpRemark(unsigned char fc, unsigned char acd, unsigned char dfc) {
    ft12::format_up_remark(m_LinkUpRemark, sizeof m_LinkUpRemark, fc, acd, dfc);
}

void CLink_unbalance_slave::On_init_Link_process() {}
// An override that does not call this default also silences On_RecvMsg.
void CLink_unbalance_slave::OnLinkDnRemark() {
    On_RecvMsg(m_LinkDnMsg, m_LinkDnMsgLen);
}
void CLink_unbalance_slave::OnLinkUpRemark() {
    On_SendMsg(m_LinkUpMsg, m_LinkUpMsgLen);
}
void CLink_unbalance_slave::On_RecvMsg(unsigned char*, int) {}
void CLink_unbalance_slave::On_SendMsg(unsigned char*, int) {}

}  // namespace outsta_serial
