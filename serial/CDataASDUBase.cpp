// The application layer's ties to the serial link: what one frame carries.
// The link's receive and transmit path is in SerialApplayer.cpp.

#include "CDataASDU.h"

inline namespace outsta_serial {

// One frame carries 249 octets of link address and ASDU.
int CDataASDU::link_asdu_capacity() const {
    return 249 - GetSizeoflinkaddr();
}

}  // namespace outsta_serial
