#include "CDataASDU.h"

inline namespace asdu_test_net {

// The application step is the network library's own (net/NetApplayer.cpp,
// compiled into this target too).
int CDataASDU::link_asdu_capacity() const {
    return link_capacity;
}

}  // namespace asdu_test_net
