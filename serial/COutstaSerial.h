#pragma once

// Serial outstation (IEC 60870-5-101, unbalanced, secondary): the whole
// station in one object. A host derives from it, makes its settings and
// declares its points inside the three start-up hooks, starts the station
// with slave_start, feeds values and qualities from its own threads, receives
// commands through the callbacks and stops the station with slave_close.
//
// Start-up order (slave_start): the port is configured (SerialConfig.txt of
// the station folder, then On_init_Serial_process) and opened; the link's
// defaults, UnbalinkConfig.txt, then On_init_Link_process; the application's
// defaults and files, then On_init_ASDU_process; then the station's threads.
// A setting made before slave_start survives only where no file or default
// replaces it: make settings in the hooks.
//
// Threads:
// - The hooks run on the thread that starts the station: the host's in
//   slave_start, the watchdog's when it restarts the station after the timer
//   thread fell silent (every hook is then called again). They run with no
//   lock of the station's data held; the link runs from the port's opening,
//   before On_init_ASDU_process, and answers busy until the start has
//   ended. A hook may wait for another host thread that calls the value,
//   quality, deadband and protection-event members; never for one that
//   calls slave_start or slave_close, which waits for the start under way.
// - On_RecvMsg and On_SendMsg run on the link thread, the remark hooks
//   (OnAsduUpRemark, OnAsduDnRemark, OnMessageRemark) on the link's
//   application thread, the command callbacks on the command thread; none
//   may wait for the host's user interface.
// - The value, quality, deadband and protection-event members (COutstaHost)
//   may be called from any host thread at any time. Settings belong to the
//   hooks; slave_start and slave_close to one host thread at a time.
// - Any hook or callback may call slave_start or slave_close: the call
//   returns at once and is carried out on a thread of the station's own once
//   the callback has returned (see slave_close).
// - The destructor stops the station. A host class whose callbacks use its
//   own members calls slave_close in its own destructor, before they go.
//
// Commands: an accepted select authorises any execute of its command type
// within the select time (20 s), whatever the point or state, and a multiple
// set-point (type 136) is carried out even when sent as a select; an operate
// callback checks its own interlocks again.

#include "COutstaHost.h"
#include "platform/Export.h"

inline namespace outsta_serial {

class IEC_EXPORT COutstaSerial : public COutstaHost {
public:
    COutstaSerial();
    ~COutstaSerial() override;
    COutstaSerial(const COutstaSerial&) = delete;
    COutstaSerial& operator=(const COutstaSerial&) = delete;

    // --- serial settings
    // Port name ("COMn" or a device path) and baud rate; read timeouts
    // t1 = 100 ms from 9600 baud, 200 ms from 2400, else 300 ms, and
    // t2 = (16000 / baud) * frame size + 300 ms. A baud rate of 0 or less
    // keeps the previous rate. It first ends command handling: within
    // On_init_Serial_process the start-up resumes it, while the station runs
    // commands stay unserved until the next start. Always true.
    bool Init_SerialComm(const char* port, int baud);
    // Largest ASDU length (octets; the builders never exceed what one frame
    // carries) and, with the configured baud rate, t2. The start-up sets 246
    // after On_init_Serial_process: call it in On_init_ASDU_process to keep
    // another length.
    void Init_framesize(int size);
    // Link-address size in octets: 1 or 2 (another value keeps the previous).
    void Init_LinkAddr_size(int size);
    void Init_LinkAddr(unsigned short addr);

    // --- start and stop
    // False when the port does not open: nothing runs then, and slave_start
    // may be called again. A started station is stopped first, as by
    // slave_close; it keeps its values and queued events, and the answers it
    // still owes follow the end of initialisation, except the confirmation
    // and termination of a command the stop halted in its mailbox, which
    // was never carried out. Called from a hook or callback of the station the
    // start is only handed over (see slave_close) and slave_start returns
    // false at once: the start has not been made yet, and whether it goes
    // through shows later (the hooks are called again, the station answers).
    bool slave_start();
    // Command, timer and watchdog threads ended, then the link stopped and
    // the port closed. Harmless when the station is not running.
    //
    // Called from any hook or callback of the station (on any thread,
    // including the host's own inside slave_start), slave_close and
    // slave_start only hand the call over and return: the station's hand-over
    // thread carries it out once the callback has returned (the later call
    // decides when several come before it begins). A later slave_start or
    // slave_close from a host thread comes after it; one handed over while a
    // host's call is under way comes after that call. The destructor drops
    // one that has not begun.
    void slave_close();

    // --- hooks and frame callbacks, empty here
    void On_init_Serial_process() override;
    void On_init_Link_process() override;
    // Every frame received for this station and every frame sent, raw
    // (len octets, valid during the call).
    void On_RecvMsg(unsigned char* frame, int len) override;
    void On_SendMsg(unsigned char* frame, int len) override;

private:
    void apply_total_timeout();
};

}  // namespace outsta_serial
