#include "master/CCtlstaSerial.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "serialcore/Ft12.h"

inline namespace ctlsta_serial {

CCtlstaSerial::CCtlstaSerial() = default;
// The station stops here, while this class's overrides are still the ones
// its threads call; the base destructor's stop is only a last resort.
CCtlstaSerial::~CCtlstaSerial() {
    master_close();
}

// t2 lets a whole frame arrive at the configured rate, plus the outstation's
// turnaround.
void CCtlstaSerial::apply_total_timeout() {
    const std::int64_t t2 = static_cast<std::int64_t>(16000 / Baud()) * frame_size_ + 300;
    SetT2(static_cast<int>(std::clamp<std::int64_t>(t2, INT_MIN, INT_MAX)));
}

bool CCtlstaSerial::Init_SerialComm(const char* port, int baud) {
    if (port)
        SetPortName(port);
    SetBaud(baud);  // keeps the previous rate for 0 or less: it is divided by
    const int rate = Baud();
    SetT1(rate >= 9600 ? 100 : rate >= 2400 ? 200 : 300);
    apply_total_timeout();
    return true;
}

void CCtlstaSerial::Init_LinkAddr_size(int size) {
    if (ft12::valid_address_size(size))
        link_addr_size_ = size;
}

void CCtlstaSerial::Init_LinkAddr(unsigned short addr) {
    link_addr_ = addr;
}

void CCtlstaSerial::Init_Reqtimes(int retries, int frameSize) {
    retry_limit_ = retries;
    frame_size_ = frameSize;
    apply_total_timeout();
}

bool CCtlstaSerial::master_start() {
    return InitPortServer();
}

void CCtlstaSerial::master_close() {
    ClosePortServer();
}

bool CCtlstaSerial::Send_ASDU_Msg(unsigned char* asdu, int len) {
    // Type, qualifier, cause and common address at least: the fourth octet
    // decides between SEND/CONFIRM and broadcast.
    if (!asdu || len < 4)
        return false;
    const unsigned char no_reply = asdu[3] == 255 ? 1 : 2;
    return ApplayerToLink(0, asdu, len, no_reply);
}

bool CCtlstaSerial::Get_slave_running_status() {
    return link_running_status(0);
}

void CCtlstaSerial::OnApplayer(int link_index) {
    unsigned char buf[CLink_unbalance_master::kBufferSize];
    const int n = LinkToApplayer(link_index, buf, static_cast<int>(sizeof buf));
    On_Recv_ASDU_Msg(buf, n);
}

void CCtlstaSerial::On_Recv_ASDU_Msg(unsigned char*, int) {}
void CCtlstaSerial::On_SendMsg(unsigned char*, int) {}
void CCtlstaSerial::On_RecvMsg(unsigned char*, int) {}

}  // namespace ctlsta_serial
