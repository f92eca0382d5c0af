#pragma once

// The operations and the frame builder shared by every event queue of the
// station. Each published member of a queue is a one-line call of one of
// these with the queue and its mutex. Internal: not part of any public header.

#include <mutex>

#include "AsduCodec.h"
#include "CDataASDU.h"
#include "TimeTag.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace event_queue {

using Lock = std::lock_guard<std::recursive_mutex>;

// Quality octet of a staged record: each flag given (not 0xFF) is shifted to
// its bit (IV 7, NT 6, SB 5, BL 4, the fifth flag 0); the low eight bits are
// kept, the previous octet is not.
inline std::uint8_t quality_octet(unsigned char iv, unsigned char nt, unsigned char sb, unsigned char bl,
                                  unsigned char ov) {
    unsigned q = 0;
    if (iv != 0xFF)
        q |= static_cast<unsigned>(iv) << 7;
    if (nt != 0xFF)
        q |= static_cast<unsigned>(nt) << 6;
    if (sb != 0xFF)
        q |= static_cast<unsigned>(sb) << 5;
    if (bl != 0xFF)
        q |= static_cast<unsigned>(bl) << 4;
    if (ov != 0xFF)
        q |= ov;
    return static_cast<std::uint8_t>(q);
}

// --- staging record

template <class Queue, class Value>
void stage_value(Queue& q, std::recursive_mutex& m, const Value& v) {
    Lock hold(m);
    q.staging.value = v;
    q.staging.cause = 0;
}
// A step position keeps its low seven bits, as the point table does.
template <class Queue>
void stage_value(Queue& q, std::recursive_mutex& m, const char& v) {
    Lock hold(m);
    q.staging.value = static_cast<char>(v & 0x7F);
    q.staging.cause = 0;
}
// The published setters take the value, time or record by pointer: a null
// one is refused and the staging record stays as it was.
template <class Queue, class Value>
void stage_value_at(Queue& q, std::recursive_mutex& m, const Value* v) {
    if (v)
        stage_value(q, m, *v);
}
template <class Queue>
void stage_index(Queue& q, std::recursive_mutex& m, unsigned short index) {
    Lock hold(m);
    q.staging.index = index;
}
template <class Queue>
void stage_cause(Queue& q, std::recursive_mutex& m, unsigned char cause) {
    Lock hold(m);
    q.staging.cause = cause;
}
template <class Queue>
void stage_time(Queue& q, std::recursive_mutex& m, const Timestru& t) {
    Lock hold(m);
    q.staging.time = t;
}
template <class Queue>
void stage_time_at(Queue& q, std::recursive_mutex& m, const Timestru* t) {
    if (t)
        stage_time(q, m, *t);
}
template <class Queue>
void stage_quality(Queue& q, std::recursive_mutex& m, std::uint8_t quality) {
    Lock hold(m);
    q.staging.quality = quality;
}

// --- queue

// The history receives the record whether or not the queue has room.
template <class Queue>
bool add_one(Queue& q, std::recursive_mutex& m) {
    Lock hold(m);
    q.remember(q.staging);
    return q.push(q.staging);
}
template <class Queue>
bool get_first(Queue& q, std::recursive_mutex& m) {
    Lock hold(m);
    const auto* head = q.front();
    if (head == nullptr)
        return false;
    q.staging = *head;
    return true;
}
template <class Queue>
bool remove_one(Queue& q, std::recursive_mutex& m) {
    Lock hold(m);
    return q.pop();
}
template <class Queue>
int queued(Queue& q, std::recursive_mutex& m) {
    Lock hold(m);
    return q.count();
}
template <class Queue>
void empty(Queue& q, std::recursive_mutex& m) {
    Lock hold(m);
    q.clear();
}
template <class Queue, class Record>
void disp_store(Queue& q, std::recursive_mutex& m, const Record& r) {
    Lock hold(m);
    q.remember(r);
}
template <class Queue, class Record>
void disp_store_at(Queue& q, std::recursive_mutex& m, const Record* r) {
    if (r)
        disp_store(q, m, *r);
}
template <class Queue>
int disp_count(Queue& q, std::recursive_mutex& m) {
    Lock hold(m);
    return q.history_count();
}
template <class Queue>
void clear_all(Queue& q, std::recursive_mutex& m) {
    Lock hold(m);
    q.clear();
    q.clear_history();
}

// --- frames

// What differs between the queues' frames. A point queue names the family
// whose table gives the object address of the record's index; a protection
// queue (family kNoFamily) holds the address in the record.
struct Kind {
    static constexpr int kNoFamily = -1;
    CDataASDU::DataMutexId mutex;
    std::uint8_t type24;  // type identification with CP24Time2a
    std::uint8_t type56;  // with CP56Time2a
    int family;
};

// Element of each record type: what follows the object address, before the
// time tag.
inline void write_element(asdu_codec::AsduWriter& w, const EventRecord<std::uint8_t>& r) {
    w.u8(static_cast<std::uint8_t>(r.value | r.quality));  // SIQ, DIQ
}
inline void write_element(asdu_codec::AsduWriter& w, const EventRecord<char>& r) {
    w.u8(static_cast<std::uint8_t>(r.value));  // VTI, transient bit 0
    w.u8(r.quality);
}
inline void write_element(asdu_codec::AsduWriter& w, const EventRecord<std::uint32_t>& r) {
    w.u32(r.value);  // BSI
    w.u8(r.quality);
}
inline void write_element(asdu_codec::AsduWriter& w, const EventRecord<std::uint16_t>& r) {
    w.u16(r.value);  // NVA, SVA
    w.u8(r.quality);
}
inline void write_element(asdu_codec::AsduWriter& w, const EventRecord<float>& r) {
    w.f32(r.value);
    w.u8(r.quality);
}
inline void write_element(asdu_codec::AsduWriter& w, const EventRecord<EPTAdataStru>& r) {
    w.u8(static_cast<std::uint8_t>(r.value.state | r.quality));  // SEP
    w.u16(r.value.milliseconds);
}
inline void write_element(asdu_codec::AsduWriter& w, const EventRecord<EPTBdataStru>& r) {
    w.u8(r.value.start);  // SPE
    w.u8(r.quality);      // QDP
    w.u16(r.value.milliseconds);
}
inline void write_element(asdu_codec::AsduWriter& w, const EventRecord<EPTCdataStru>& r) {
    w.u8(r.value.circuit);  // OCI
    w.u8(r.quality);        // QDP
    w.u16(r.value.milliseconds);
}

// Largest object of any queue (3-octet address, bitstring or float element,
// CP56Time2a) and largest header: the smallest ASDU limit the builders accept
// always admits one object, so a record never waits for room it cannot get.
constexpr int kLargestObject = 3 + 5 + time_tag::kCp56Size;
static_assert(CDataASDU::kMinAsduLimit >= 6 + kLargestObject);

}  // namespace event_queue

// One time-tagged ASDU from the head of a queue. The queue's mutex is held
// from the first fetch of the head to the last removal, so no staging
// sequence of a host thread interleaves; the remark, which calls the host,
// follows after it is released.
template <class Queue, class Kind>
int CDataASDU::event_frame(unsigned char* buf, Queue& queue, const Kind& kind, bool cp56) {
    if (buf == nullptr)
        return 0;  // a host's call without a buffer takes nothing from the queue
    const std::uint8_t type = cp56 ? kind.type56 : kind.type24;
    asdu_codec::AsduWriter out(buf, asdu_limit(), {cause_size_, addr_size_, common_addr_size_});
    std::recursive_mutex& mutex = data_mutex(kind.mutex);
    int objects = 0;
    std::uint8_t cause = 0;
    {
        event_queue::Lock hold(mutex);
        while (objects < asdu_codec::kMaxObjects && event_queue::get_first(queue, mutex)) {
            const auto& record = queue.staging;
            std::uint32_t address = record.index;
            if (kind.family != Kind::kNoFamily) {
                const auto family = static_cast<PointFamily>(kind.family);
                // A record of a point no longer configured has no object
                // address: it is dropped, so it cannot block the queue.
                if (record.index >= point_count(family)) {
                    queue.pop();
                    continue;
                }
                address = point_defs(family)[record.index].address;
            }
            if (objects == 0) {
                cause = record.cause;
                out.header(type, cause, common_addr_);
            } else if (record.cause != cause) {
                break;  // a record of another cause opens the next ASDU
            }
            unsigned char scratch[kAsduBufSize];
            asdu_codec::AsduWriter object(scratch, sizeof scratch, out.sizes());
            object.address(address);
            event_queue::write_element(object, record);
            unsigned char tag[time_tag::kCp56Size];
            if (cp56)
                time_tag::write_cp56(record.time, tag);
            else
                time_tag::write_cp24(record.time, tag);
            object.bytes(tag, cp56 ? time_tag::kCp56Size : time_tag::kCp24Size);
            if (!out.fits(object.size()))
                break;  // the record stays and opens the next ASDU
            out.bytes(scratch, object.size());
            queue.pop();
            ++objects;
        }
    }
    if (objects == 0)
        return 0;
    out.set_vsq(static_cast<std::uint8_t>(objects));
    printAsduUpRemark(type, nullptr, cause, common_addr_, static_cast<unsigned char>(objects), 0);
    return out.size();
}

}  // namespace IEC_ASDU_NAMESPACE
