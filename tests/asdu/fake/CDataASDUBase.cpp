#include "CDataASDU.h"

inline namespace asdu_test {

int CDataASDU::link_asdu_capacity() const {
    return link_capacity;
}

void CDataASDU::OnApplayer(int) {}

}  // namespace asdu_test
