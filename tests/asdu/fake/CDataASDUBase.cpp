#include "CDataASDU.h"

inline namespace asdu_test {

// The receive and transmit path is the serial library's own
// (serial/SerialApplayer.cpp, compiled into this target too).
int CDataASDU::link_asdu_capacity() const {
    return link_capacity;
}

}  // namespace asdu_test
