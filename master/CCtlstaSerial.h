#pragma once

// Serial controlling station (IEC 60870-5-101, unbalanced, primary): resets
// and polls one outstation on a serial line, sends the ASDUs the host hands
// over and delivers the received ones. A host derives from it, makes its
// settings, calls master_start, stages ASDUs with Send_ASDU_Msg and stops with
// master_close before deleting the object.
//
// Threads:
// - On_Recv_ASDU_Msg arrives on the link thread; the next poll waits for it.
// - On_SendMsg and On_RecvMsg arrive on the scan thread, inside the exchange.
// - Settings (Init_*), master_start and master_close: one host thread, never
//   from a callback. Send_ASDU_Msg and Get_slave_running_status: any thread,
//   also from within the callbacks.
//
// At master_start, SerialConfig.txt in the current directory overrides port
// name, baud rate and read timeouts, and sta00/UnbalinkConfig.txt below it
// (never created) the link-address size and address.

#include "CUnBalServer.h"
#include "platform/Export.h"

inline namespace ctlsta_serial {

class IEC_EXPORT CCtlstaSerial : public CUnBalServer {
public:
    CCtlstaSerial();
    ~CCtlstaSerial() override;

    // Port name ("COMn" or a device path) and baud rate; read timeouts t1 =
    // 100 ms from 9600 baud, 200 ms from 2400, else 300 ms, and t2 =
    // (16000 / baud) * frame size + 300 ms. A baud rate of 0 or less keeps the
    // previous rate. Always true.
    bool Init_SerialComm(const char* port, int baud);
    // Link-address size in octets: 1 or 2 (another value keeps the previous).
    void Init_LinkAddr_size(int size);
    void Init_LinkAddr(unsigned short addr);
    // Retry limit of each request, and the frame size (octets) from which t2
    // is computed with the configured baud rate (t1 stays as it is).
    void Init_Reqtimes(int retries, int frameSize);

    // False when the port does not open (no thread runs then).
    bool master_start();
    void master_close();

    // Stages one complete ASDU (4 to 249 - link-address size octets) for the
    // link, which sends it as SEND/CONFIRM, or as SEND/NO REPLY to the
    // broadcast link address when its fourth octet (the common address with a
    // one-octet cause) is 255. False when the station does not run, the
    // previous ASDU has not been built into a frame yet (offer it again
    // later), or for another length; nothing is staged then.
    bool Send_ASDU_Msg(unsigned char* asdu, int len);
    // True once the outstation answered the status request; false again after
    // each failed exchange, and while the station does not run.
    bool Get_slave_running_status();

    // Link thread: one received ASDU (len octets, valid during the call).
    virtual void On_Recv_ASDU_Msg(unsigned char* asdu, int len);
    // Scan thread: each frame written, and the octets of each read.
    void On_SendMsg(unsigned char* frame, int len) override;
    void On_RecvMsg(unsigned char* buf, int len) override;

private:
    void OnApplayer(int link_index) override;
    void apply_total_timeout();
};

}  // namespace ctlsta_serial
