#pragma once

// What both serial link layers show the host of a frame: the copy of its
// octets and the remark texts of its function code.

#include <cstddef>

namespace ft12 {

// Copies up to capacity octets of a frame; returns the length kept (0 for a
// null or negative one).
int copy_frame(unsigned char* dst, int capacity, const unsigned char* frame, int len);

// The remark of a function code received from the primary ("" for codes
// without one).
const char* down_remark(unsigned char function_code);

// The remark of an ACK or NACK sent by the secondary; empty for other codes.
void format_up_remark(char* out, std::size_t size, unsigned char function_code, unsigned char acd,
                      unsigned char dfc);

}  // namespace ft12
