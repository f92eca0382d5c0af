// ASDU header fields with the station's widths, the largest ASDU length and
// the served-type list.

#include "CDataASDU.h"

// Converts cause, common address and object address between values and octets, using the widths
// held in cause_size_, common_addr_size_ and addr_size_. Each Fill or Get call returns the octets
// it covered, so a caller can advance through a frame by the sum. None of them knows the buffer's
// length, so the caller must ensure room. The served types live in TagList, packed from the front
// with 0 as the free entry.
inline namespace IEC_ASDU_NAMESPACE {

int CDataASDU::Fill_TransferCause(unsigned char* out, unsigned char cause, unsigned char originator) {
    out[0] = cause;
    if (cause_size_ == 2)
        out[1] = originator;
    return cause_size_;
}

int CDataASDU::Get_TransferCause(unsigned char* in, unsigned char* cause, unsigned char* originator) {
    *cause = in[0];
    *originator = cause_size_ == 2 ? in[1] : 0;
    return cause_size_;
}

int CDataASDU::Fill_ASDU_Common_addr(unsigned char* out, unsigned short address) {
    out[0] = static_cast<unsigned char>(address);
    if (common_addr_size_ == 2)
        out[1] = static_cast<unsigned char>(address >> 8);
    return common_addr_size_;
}

int CDataASDU::Get_ASDU_Common_addr(unsigned char* in, unsigned short* address) {
    // A broadcast address reads as our own, so every handler serves it.
    if (common_addr_size_ == 2) {
        // Low octet first: 0x34 0x12 reads as 0x1234. With two octets only 0xFFFF is the
        // broadcast, so 0x00FF stays an ordinary address.
        const unsigned short a = static_cast<unsigned short>(in[0] | in[1] << 8);
        *address = a == 0xFFFF ? common_addr_ : a;
    } else {
        *address = in[0] == 0xFF ? common_addr_ : in[0];
    }
    return common_addr_size_;
}

int CDataASDU::Fill_InfoBodyAddr(unsigned char* out, std::uint32_t address) {
    // Octets above the width are dropped: with two octets, 0x16001 goes out as 01 60 and reads
    // back as 0x6001.
    for (int i = 0; i < addr_size_; ++i) out[i] = static_cast<unsigned char>(address >> (8 * i));
    return addr_size_;
}

int CDataASDU::Get_InfoBodyAddr(unsigned char* in, std::uint32_t* address) {
    std::uint32_t a = 0;
    for (int i = 0; i < addr_size_; ++i) a |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    *address = a;
    return addr_size_;
}

void CDataASDU::Setlinkerbuffsize(int length) {
    max_asdu_len_ = length;
}

void CDataASDU::Set_Tran_Info_Common_size(int, int, int) {}

// The stored length is taken unchecked and bounded here at each call. The link's capacity is
// tested first, so it wins over the kMinAsduLimit floor.
int CDataASDU::asdu_limit() const {
    const int capacity = link_asdu_capacity();
    if (max_asdu_len_ > capacity)
        return capacity;
    return max_asdu_len_ < kMinAsduLimit ? kMinAsduLimit : max_asdu_len_;
}

bool CDataASDU::IsTaginlist(unsigned char type) {
    for (unsigned char t : TagList)
        if (t == type)
            return true;
    return false;
}

void CDataASDU::set_Tag_enable(unsigned char type, bool on) {
    if (on) {
        for (unsigned char& t : TagList) {
            if (t == type)
                return;
            if (t == 0) {
                t = type;
                return;
            }
        }
        return;  // full: nothing changes
    }
    // Removing 3 from 1, 3, 9, 0 leaves 1, 9, 0, so the first 0 still ends the search when a type
    // is added.
    for (int k = 0; k < kTagListSize; ++k) {
        if (TagList[k] == type) {
            // Keep the list packed and in order.
            for (int j = k; j < kTagListSize - 1; ++j) TagList[j] = TagList[j + 1];
            TagList[kTagListSize - 1] = 0;
            return;
        }
    }
}

}  // namespace IEC_ASDU_NAMESPACE
