// The application layer's ties to the APCI link: what one I-frame carries.
// The link's receive and transmit path is in NetApplayer.cpp.

#include "CDataASDU.h"

inline namespace outsta_net {

int CDataASDU::link_asdu_capacity() const {
    return 249;
}

}  // namespace outsta_net
