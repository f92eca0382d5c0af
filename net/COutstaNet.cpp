#include "COutstaNet.h"

#include "platform/Sys.h"

inline namespace outsta_net {

COutstaNet::COutstaNet() = default;

COutstaNet::~COutstaNet() {
    // The host's callbacks are already gone with its part of the object; the
    // threads that call them end here, before the parts below go too. A call
    // handed over from a callback and not yet begun would run on a
    // half-destroyed station, so it is dropped.
    end_host_calls([this] {
        close_now();
        return true;
    });
}

void COutstaNet::Init_Linkpara(int t0, int t1, int t2, int t3, int k, int w) {
    SetLinkpara(t0, t1, t2, t3, k, w);
}

void COutstaNet::Init_SockServerport(unsigned short port) {
    SetServerPort(port);
}

void COutstaNet::slave_start() {
    host_call("slave_start", [this] {
        start_now();
        return true;
    });
}

void COutstaNet::slave_close() {
    host_call("slave_close", [this] {
        close_now();
        return true;
    });
}

void COutstaNet::start_now() {
    start_station();
    // Listening only from here on: no controlling station reaches a station
    // that is not started.
    Start_RemoteInterface();
    Start_LinkTimer();
}

void COutstaNet::close_now() {
    Stop_RemoteInterface();
    Stop_LinkTimer();
    stop_station();
}

void COutstaNet::On_init_Sock_process() {}
void COutstaNet::On_init_Link_process() {}
void COutstaNet::On_RecvMsg(unsigned char*, int) {}
void COutstaNet::On_SendMsg(unsigned char*, int) {}
void COutstaNet::On_ErrorMsg(char*) {}

}  // namespace outsta_net
