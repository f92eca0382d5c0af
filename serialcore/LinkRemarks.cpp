/*
 * Prepares what the host is shown of a frame: a bounded copy of its octets and a text chosen by
 * function code, with separate texts for received and sent frames because code 0 is a reset in one
 * direction and an ACK in the other.
 */
#include "serialcore/LinkRemarks.h"

#include <cstdio>
#include <cstring>

namespace ft12 {

int copy_frame(unsigned char* dst, int capacity, const unsigned char* frame, int len) {
    if (len < 0 || frame == nullptr)
        len = 0;
    if (len > capacity)
        len = capacity;
    if (len > 0)
        std::memcpy(dst, frame, static_cast<std::size_t>(len));
    return len;
}

const char* down_remark(unsigned char function_code) {
    switch (function_code) {
        case 0:
            return "复位远方链路";
        case 9:
            return "请求链路状态";
        case 10:
            return "请求一级数据";
        case 11:
            return "请求二级数据";
        default:
            return "";
    }
}

void format_up_remark(char* out, std::size_t size, unsigned char function_code, unsigned char acd,
                      unsigned char dfc) {
    if (size == 0)
        return;
    // Terminated first, so codes other than 0 and 1 leave an empty string.
    out[0] = '\0';
    if (function_code == 0)
        std::snprintf(out, size, "确认 ACD=%d DFC=%d", acd, dfc);
    else if (function_code == 1)
        std::snprintf(out, size, "否定确认 ACD=%d DFC=%d", acd, dfc);
}

}  // namespace ft12
