#pragma once

// OutstaNetPanel as its tests run it: the program's station, listening on
// 127.0.0.1 at a port nobody listened on when the test program first asked, in
// place of the program's 2404 on every address, which another program (an
// operator's own OutstaNetPanel, say) may hold. Every station of one test
// program listens on that same port, so a test can ask whether anything
// still listens there once a station is gone.

#include <memory>

#include "panels/OutstaNetPanel/COutstaNetPanelDlg.h"
#include "panels/OutstaNetPanel/CPanelOutstaNet.h"
#include "platform/Socket.h"

namespace paneltest {

inline unsigned short loopback_port() {
    static const unsigned short port = [] {
        const iecplat::SocketHandle s = iecplat::tcp_listen("127.0.0.1", 0, 1, nullptr);
        if (s == iecplat::kInvalidSocket)
            return static_cast<unsigned short>(0);
        const unsigned short p = iecplat::bound_port(s);
        iecplat::close_socket(s);
        return p;
    }();
    return port;
}

class LoopbackOutstaNet : public CPanelOutstaNet {
public:
    explicit LoopbackOutstaNet(COutstaNetPanelDlg* dlg) : CPanelOutstaNet(dlg) { SetBindAddress("127.0.0.1"); }
    // The housekeeping thread calls the hook below until the station stops.
    ~LoopbackOutstaNet() override { slave_close(); }

    void On_init_Sock_process() override {
        CPanelOutstaNet::On_init_Sock_process();
        Init_SockServerport(loopback_port());
    }
};

class LoopbackOutstaNetDlg : public COutstaNetPanelDlg {
protected:
    std::unique_ptr<CPanelOutstaNet> make_station() override { return std::make_unique<LoopbackOutstaNet>(this); }
};

}  // namespace paneltest
