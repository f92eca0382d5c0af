#pragma once

// Classes a host derives from or calls are exported; everything else in the
// libraries stays hidden, so two station libraries can share one process.
#define IEC_EXPORT __attribute__((visibility("default")))
