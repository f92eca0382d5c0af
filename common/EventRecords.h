#pragma once

// Time stamp and event records of the outstations' application layer. Plain
// fixed-layout data: a record is copied whole from the moment the host reports
// an event until it has been placed into an ASDU.

#include <cstdint>

// Station time stamp: local time of the station clock.
struct Timestru {
    std::uint16_t year;   // full year (2026, not 26)
    std::uint16_t month;  // 1-12
    std::uint16_t day;    // 1-31
    std::uint16_t hour;   // 0-23
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t millisecond;  // 0-999
};

// Payloads of protection events; the station sends both fields unchanged.
struct EPTAdataStru {
    std::uint8_t state;          // SEP event bits (ES in bits 0-1)
    std::uint16_t milliseconds;  // elapsed time, CP16Time2a
};
struct EPTBdataStru {
    std::uint8_t start;          // SPE: GS, SL1, SL2, SL3, SIE, SRD in bits 0-5
    std::uint16_t milliseconds;  // relay duration time, CP16Time2a
};
struct EPTCdataStru {
    std::uint8_t circuit;        // OCI: GC, CL1, CL2, CL3 in bits 0-3
    std::uint16_t milliseconds;  // relay operating time, CP16Time2a
};

// One queued event. The records of every queue share this layout and differ
// in the value only.
template <class Value>
struct EventRecord {
    std::uint8_t cause;   // cause of transmission
    std::uint16_t index;  // point index; protection events: the object address itself
    Timestru time;        // station clock when the host reported the event
    Value value;
    std::uint8_t quality;  // IV 0x80, NT 0x40, SB 0x20, BL 0x10, fifth flag 0x01
};
