/*
 * Thin public face of the network controlling station: each call passes straight to the link's own
 * methods, and the message hooks at the end do nothing by themselves.
 */
#include "ctlnet/CCtlstaNet.h"

inline namespace ctlsta_net {

CCtlstaNet::CCtlstaNet() = default;

CCtlstaNet::~CCtlstaNet() {
    // By now a derived class's part is already destroyed, so a station with its own hooks has to
    // call master_close in its own destructor.
    master_close();
}

void CCtlstaNet::Init_SockServerIP(const char* address, int port) {
    SetServerAddress(address, port);
}

void CCtlstaNet::Init_Linkpara(int t0, int t1, int t2, int t3, int k, int w) {
    SetLinkpara(t0, t1, t2, t3, k, w);
}

void CCtlstaNet::master_start() {
    StartLink();
}

void CCtlstaNet::master_close() {
    StopLink();
}

void CCtlstaNet::Send_ASDU_Msg(unsigned char* asdu, int len) {
    QueueAsdu(asdu, len);
}

void CCtlstaNet::Send_ASDU_Ucommand(int code) {
    // Note the order: 2 stops data transfer and 3 starts it.
    switch (code) {
        case 0:
            RequestConnect();
            break;
        case 1:
            RequestClose();
            break;
        case 2:
            RequestStopDT();
            break;
        case 3:
            RequestStartDT();
            break;
        // An unknown code is ignored without any report to the caller.
        default:
            break;
    }
}

bool CCtlstaNet::GetSockConnectStatus() {
    return LinkConnected();
}

bool CCtlstaNet::GetUstartStatus() {
    return LinkStarted();
}

void CCtlstaNet::On_Recv_ASDU_Msg(unsigned char*, int) {}
void CCtlstaNet::On_SendMsg(unsigned char*, int) {}
void CCtlstaNet::On_RecvMsg(unsigned char*, int) {}
void CCtlstaNet::On_ErrorMsg(char*) {}

}  // namespace ctlsta_net
