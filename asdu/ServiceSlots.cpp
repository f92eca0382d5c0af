// The twenty service slots and the request copies that pending answers mirror.

#include <cstring>

#include "CDataASDU.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {
bool slot_ok(unsigned char slot) {
    return slot >= 1 && slot <= CDataASDU::kServSlots;
}
}  // namespace

void CDataASDU::serv_Init_Priority() {
    for (ServSlotStru& s : serv_slot_) {
        s.pending = 0;
        s.next_type = 0;
        s.next_cause = 0;
    }
}

void CDataASDU::serv_SetPriorityBit(unsigned char slot) {
    if (slot_ok(slot))
        serv_slot_[slot - 1].pending = 1;
}

void CDataASDU::serv_ResetPriorityBit(unsigned char slot) {
    if (slot_ok(slot))
        serv_slot_[slot - 1].pending = 0;
}

void CDataASDU::clear_slot(unsigned char slot) {
    serv_ResetPriorityBit(slot);
    serv_SetNextTypeTag(slot, 0);
    serv_SetNextCOT(slot, 0);
}

void CDataASDU::serv_SetNextTypeTag(unsigned char slot, unsigned char type) {
    if (slot_ok(slot))
        serv_slot_[slot - 1].next_type = type;
}

unsigned char CDataASDU::serv_GetNextTypeTag(unsigned char slot) {
    return slot_ok(slot) ? serv_slot_[slot - 1].next_type.load() : 0;
}

void CDataASDU::serv_SetNextCOT(unsigned char slot, unsigned char cause) {
    if (slot_ok(slot))
        serv_slot_[slot - 1].next_cause = cause;
}

unsigned char CDataASDU::serv_GetNextCOT(unsigned char slot) {
    return slot_ok(slot) ? serv_slot_[slot - 1].next_cause.load() : 0;
}

unsigned char CDataASDU::serv_GetTopPriority() {
    for (int n = 1; n <= kServSlots; ++n)
        if (serv_slot_[n - 1].pending)
            return static_cast<unsigned char>(n);
    return 0xFF;
}

bool CDataASDU::serv_isConfirm(unsigned char slot) {
    return slot == 2 || (slot >= 5 && slot <= 13);
}

unsigned char CDataASDU::serv_GetACDflag() {
    // Class 1 data: end of initialisation, terminations, special and
    // spontaneous data, interrogation and counter interrogation data.
    for (unsigned char slot : {1, 3, 4, 14, 15, 16, 17, 18})
        if (serv_slot_[slot - 1].pending)
            return 1;
    return 0;
}

unsigned char CDataASDU::serv_Does_Have_Class2() {
    // A waiting confirmation (other than a refusal of an unknown type) or
    // command termination is answered from class 1 first.
    for (unsigned char slot : {2, 5, 6, 7, 8, 9, 10, 11, 12, 14})
        if (serv_slot_[slot - 1].pending)
            return 0;
    // Background before cyclic, although cyclic has the higher priority.
    if (serv_slot_[20 - 1].pending)
        return 20;
    if (serv_slot_[19 - 1].pending)
        return 19;
    return 0;
}

void CDataASDU::serv_BackupData(unsigned char slot, unsigned char* asdu, int length) {
    if (!slot_ok(slot) || asdu == nullptr)
        return;
    RequestCopy& copy = serv_copy_[slot - 1];
    if (length < 0)
        length = 0;
    if (length > kAsduBufSize)
        length = kAsduBufSize;
    if (length > 0)
        std::memcpy(copy.asdu, asdu, static_cast<std::size_t>(length));
    copy.length = length;
}

unsigned char* CDataASDU::serv_RestoreData(unsigned char slot, int* length) {
    if (!slot_ok(slot)) {
        *length = 0;
        return nullptr;
    }
    RequestCopy& copy = serv_copy_[slot - 1];
    *length = copy.length;
    return copy.asdu;
}

}  // namespace IEC_ASDU_NAMESPACE
