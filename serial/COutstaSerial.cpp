#include "COutstaSerial.h"

#include <algorithm>
#include <climits>
#include <cstdint>

inline namespace outsta_serial {

COutstaSerial::COutstaSerial() = default;

COutstaSerial::~COutstaSerial() {
    // The most-derived class stops the threads; the bases' own stops are a
    // last resort. The host's part of the object is gone already: a call
    // handed over from a callback and not yet begun would run on a
    // half-destroyed station, so it is dropped.
    end_host_calls([this] {
        stop_station();
        return true;
    });
}

// t2 lets a whole frame of the largest ASDU arrive at the configured rate,
// plus the controlling station's turnaround.
void COutstaSerial::apply_total_timeout() {
    const std::int64_t t2 = static_cast<std::int64_t>(16000 / Baud()) * max_asdu_len_ + 300;
    SetT2(static_cast<int>(std::clamp<std::int64_t>(t2, INT_MIN, INT_MAX)));
}

bool COutstaSerial::Init_SerialComm(const char* port, int baud) {
    YK_startthread(false);
    if (port)
        SetPortName(port);
    SetBaud(baud);  // keeps the previous rate for 0 or less: it is divided by
    const int rate = Baud();
    SetT1(rate >= 9600 ? 100 : rate >= 2400 ? 200 : 300);
    apply_total_timeout();
    return true;
}

void COutstaSerial::Init_framesize(int size) {
    Setlinkerbuffsize(size);
    apply_total_timeout();
}

void COutstaSerial::Init_LinkAddr_size(int size) {
    // No frame can be built or recognised with another size.
    if (size == 1 || size == 2)
        m_LinkAddrSize = static_cast<unsigned char>(size);
}

void COutstaSerial::Init_LinkAddr(unsigned short addr) {
    m_LinkAddr = addr;
}

bool COutstaSerial::slave_start() {
    // Handed over from a callback, the start has not been made yet: no success to report.
    return host_call("slave_start", [this] { return start_station(); }).value_or(false);
}

void COutstaSerial::slave_close() {
    host_call("slave_close", [this] {
        stop_station();
        return true;
    });
}

void COutstaSerial::On_init_Serial_process() {}
void COutstaSerial::On_init_Link_process() {}
void COutstaSerial::On_RecvMsg(unsigned char*, int) {}
void COutstaSerial::On_SendMsg(unsigned char*, int) {}

}  // namespace outsta_serial
