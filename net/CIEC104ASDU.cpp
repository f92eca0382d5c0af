#include "CIEC104ASDU.h"

inline namespace outsta_net {

CIEC104ASDU::CIEC104ASDU() = default;
CIEC104ASDU::~CIEC104ASDU() = default;

}  // namespace outsta_net
