#pragma once

// Glue between the APCI link and the application layer of OutstaNet.
// For now it only completes the class line; the raw-frame and note callbacks
// of the host join it with the network outstation's application path.

#include "CIEC104link.h"
#include "platform/Export.h"

inline namespace outsta_net {

class IEC_EXPORT CIEC104ASDU : public CIEC104link {
public:
    CIEC104ASDU();
    ~CIEC104ASDU() override;
};

}  // namespace outsta_net
