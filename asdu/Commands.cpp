// Select-before-operate commands, set-points and bitstring commands: the
// decoders the receive path calls, and the encoders of their answers.
//
// Every decoder reads the request through the bounded reader and drops a
// request shorter than its type's fields before it looks at anything: no
// answer, no state change. A command that cannot be handed to a running
// command thread (mailbox still full, station halted or stopped, command
// thread ended) is refused with a negative confirmation, never confirmed
// without being carried out.

#include <chrono>
#include <cstdio>
#include <type_traits>

#include "AsduCodec.h"
#include "CDataASDU.h"
#include "platform/Sys.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {

using asdu_codec::AsduReader;
using asdu_codec::AsduWriter;
using asdu_codec::HeaderSizes;

constexpr unsigned char kCauseActivation = 6;
constexpr unsigned char kCauseDeactivation = 8;
constexpr unsigned char kCauseActCon = 7;
constexpr unsigned char kCauseDeactCon = 9;
constexpr unsigned char kCauseActTerm = 10;
constexpr unsigned char kNegative = 0x40;
constexpr unsigned char kTest = 0x80;
constexpr unsigned char kSelectBit = 0x80;  // S/E of the command octet and of the QOS

constexpr int kTextSize = 128;

constexpr unsigned char kSlotCommand = 2;
constexpr unsigned char kSlotTermination = 14;

// What differs between the selectable commands.
struct Selectable {
    unsigned char type;
    CDataASDU::AddrRangeId range;
    unsigned char state_mask;  // bit 0 (single command) or bits 0-1
    const char* select_text;
    const char* execute_text;
    const char* on_text;   // state 1 (single) or 2 (double, step)
    const char* off_text;  // state 0 (single) or 1 (double, step)
};
constexpr Selectable kSelectable[] = {
    {45, CDataASDU::kRangeC_SC, 0x01, "选择 点号:%d", "执行 点号:%d", " 合", " 分"},
    {46, CDataASDU::kRangeC_DC, 0x03, "选择 双点号:%d", "执行 双点号:%d", " 合", " 分"},
    {47, CDataASDU::kRangeC_RC, 0x03, "选择 升降点号:%d", "执行 升降点号:%d", " 升", " 降"},
};

HeaderSizes sizes_of(int cause, int address, int common) {
    HeaderSizes s;
    s.cause = cause;
    s.address = address;
    s.common = common;
    return s;
}

char* text_ptr(char* s) {
    return s;
}

}  // namespace

// --- shared steps ------------------------------------------------------------

bool CDataASDU::own_common_address(std::uint16_t received) const {
    const std::uint16_t broadcast = common_addr_size_ == 2 ? 0xFFFF : 0xFF;
    return received == broadcast || received == common_addr_;
}

void CDataASDU::arm_command_answer(unsigned char type, unsigned char cause, unsigned char* asdu, int length,
                                   PostedCommand posted) {
    awaiting_confirmation_ = posted;
    if (posted.type != 0)
        unconfirmed_[command_kind(posted.type)] = posted;
    serv_BackupData(2, asdu, length);
    serv_SetNextTypeTag(2, type);
    serv_SetNextCOT(2, cause);
    serv_SetPriorityBit(2);
}

bool CDataASDU::refused(unsigned char type, unsigned char cause_octet, bool deactivation_served,
                        std::uint16_t common, const AddrRange* range, std::uint32_t ioa, unsigned char* asdu,
                        int length) {
    const bool object_known = range == nullptr || (ioa >= range->first && ioa <= range->last);
    const RequestRule rule{2, true, kCauseActivation,
                           deactivation_served ? kCauseDeactivation : static_cast<unsigned char>(0)};
    return request_refused(rule, type, cause_octet, common, object_known, ioa, asdu, length);
}

std::int64_t CDataASDU::command_clock_ms() const {
    return iecplat::steady_ms() + command_clock_offset_ms_.load();
}

bool CDataASDU::command_selected(unsigned char type) {
    const std::int64_t now = command_clock_ms();
    switch (type) {
        case 45:
            return selection_[kSelSC].selected(now);
        case 46:
            return selection_[kSelDC].selected(now);
        case 47:
            return selection_[kSelRC].selected(now);
        case 51:
            return selection_[kSelBO].selected(now);
        default:
            return false;
    }
}

template <class Self, class F>
bool CDataASDU::with_mailbox(Self& self, unsigned char type, F&& f) {
    switch (type) {
        case 45:
            return f(self.yk_sc_);
        case 46:
            return f(self.yk_dc_);
        case 47:
            return f(self.yk_rc_);
        case 48:
            return f(self.yk_se_na_);
        case 49:
            return f(self.yk_se_nb_);
        case 50:
            return f(self.yk_se_nc_);
        case 51:
            return f(self.yk_bo_);
        default:
            return false;
    }
}

bool CDataASDU::command_waiting(unsigned char type) const {
    // Nobody takes what waits in a mailbox that is not served: a command
    // decoded then is refused, not held.
    if (!commands_served())
        return false;
    if (type == 136)
        return yk_se_nd_.complete();
    return with_mailbox(*this, type, [](const auto& box) { return box.request_full(); });
}

void CDataASDU::drop_unserved_commands() {
    clear_command_requests();
    yk_se_nd_.drop_untaken();
}

int CDataASDU::command_kind(unsigned char type) {
    return type == 136 ? kCommandKinds - 1 : type - 45;
}

void CDataASDU::withdraw_command(const PostedCommand& command) {
    if (command.type == 136)
        yk_se_nd_.drop_untaken();
    else
        with_mailbox(*this, command.type, [&](auto& box) { return box.withdraw(command.seq); });
}

bool CDataASDU::command_untaken(const PostedCommand& command) const {
    if (command.type == 0)
        return false;
    if (command.type == 136)
        return yk_se_nd_.untaken();
    return with_mailbox(*this, command.type, [&](const auto& box) { return box.holds(command.seq); });
}

// The command whose confirmation (slot 2) or termination (slot 14) waits
// in the slot; none for another slot.
const PostedCommand* CDataASDU::owner_of_answer(unsigned char slot) const {
    if (slot == kSlotCommand)
        return &awaiting_confirmation_;
    if (slot == kSlotTermination)
        return &awaiting_termination_;
    return nullptr;
}

void CDataASDU::drop_answers_of_halted_commands() {
    for (unsigned char slot : {kSlotCommand, kSlotTermination}) {
        if (serv_slot_[slot - 1].pending && command_untaken(*owner_of_answer(slot)))
            clear_slot(slot);
    }
    awaiting_confirmation_ = {};
    awaiting_termination_ = {};
}

bool CDataASDU::answer_of_halted_command(unsigned char slot) const {
    const PostedCommand* owner = owner_of_answer(slot);
    return owner != nullptr && stop_under_way_.load() && command_untaken(*owner);
}

void CDataASDU::command_confirmed(const PostedCommand& command) {
    if (command.type == 0)
        return;
    PostedCommand& mark = unconfirmed_[command_kind(command.type)];
    if (mark.type == command.type && mark.seq == command.seq)
        mark = {};
}

unsigned char CDataASDU::select_on_command_thread(YKslotStru<unsigned char>& box, unsigned short point,
                                                  unsigned char value) {
    // No running command thread would ask the host: refused at once.
    if (!commands_served())
        return 0;
    std::uint32_t seq = 0;
    if (!box.post(1, point, value, &seq))
        return 0;
    yk_wake_.set();
    unsigned char code = 0;
    if (box.wait_answer(seq, std::chrono::milliseconds(select_answer_wait_ms_.load()), code))
        return code;
    // Unanswered in time: a select the thread has not taken yet never reaches
    // the host; an answer that comes later is discarded by the next select.
    box.withdraw(seq);
    return 0;
}

// --- single, double and regulating-step commands -------------------------------

void CDataASDU::decode_select_before_operate(SelectableId id, unsigned char* asdu, int length) {
    const Selectable& k = kSelectable[id];
    AsduReader in(asdu, length, sizes_of(cause_size_, addr_size_, common_addr_size_));
    const asdu_codec::AsduHeader h = in.header();
    const std::uint32_t ioa = in.address();
    const unsigned char command = in.u8();
    if (!in.ok())
        return;

    const unsigned char cause = h.cause & 0x3F;
    const AddrRange range = addr_range_[k.range];
    if (refused(h.type, h.cause, true, h.common, &range, ioa, asdu, length))
        return;

    const bool select = (command & kSelectBit) != 0;
    const auto point = static_cast<unsigned short>(ioa - range.first);
    const auto state = static_cast<unsigned char>(command & k.state_mask);
    if (k.state_mask == 0x03 && (state == 0 || state == 3))
        return;  // not a valid double or step state: no answer at all
    const bool on = k.state_mask == 0x01 ? state == 1 : state == 2;

    char part1[kTextSize];
    char text[3 * kTextSize];
    std::snprintf(part1, sizeof part1, select ? k.select_text : k.execute_text, point);
    const char* part2 = on ? k.on_text : k.off_text;

    YKslotStru<unsigned char>& box = id == kSelSC ? yk_sc_ : id == kSelDC ? yk_dc_ : yk_rc_;
    CommandSelection& selection = selection_[id];
    unsigned char answer;
    PostedCommand posted;
    if (h.cause & kTest) {
        // A test changes nothing and reaches no host.
        if (cause == kCauseActivation) {
            answer = kCauseActCon | kTest;
            std::snprintf(text, sizeof text, "测试 %s %s", part1, part2);
        } else {
            answer = kCauseDeactCon | kTest;
            std::snprintf(text, sizeof text, "测试 撤销 遥控");
        }
    } else if (cause == kCauseActivation) {
        if (select) {
            selection.end();
            if (select_on_command_thread(box, point, state) != 0) {
                selection.select(command_clock_ms(), select_timeout_ms_.load());
                answer = kCauseActCon;
            } else {
                answer = kCauseActCon | kNegative;
            }
        } else {
            // Selection belongs to the type: any point of a selected type.
            const bool accepted = selection.selected(command_clock_ms()) && commands_served() &&
                                  box.post(2, point, state, &posted.seq);
            if (accepted) {
                posted.type = h.type;
                yk_wake_.set();
            }
            answer = accepted ? kCauseActCon : static_cast<unsigned char>(kCauseActCon | kNegative);
        }
        std::snprintf(text, sizeof text, "%s %s", part1, part2);
    } else {
        selection.end();
        if (id == kSelSC) {
            yk_sc_.clear_request();
            yk_sc_.clear_result();
        }
        answer = kCauseDeactCon;
        std::snprintf(text, sizeof text, "撤销 遥控");
    }
    printAsduDnRemark(h.type, text_ptr(text), 0, 0, 0);
    arm_command_answer(h.type, answer, asdu, length, posted);
}

void CDataASDU::decodeC_SC_NA_1(unsigned char, unsigned char* asdu, int length) {
    decode_select_before_operate(kSelSC, asdu, length);
}

void CDataASDU::decodeC_DC_NA_1(unsigned char, unsigned char* asdu, int length) {
    decode_select_before_operate(kSelDC, asdu, length);
}

void CDataASDU::decodeC_RC_NA_1(unsigned char, unsigned char* asdu, int length) {
    decode_select_before_operate(kSelRC, asdu, length);
}

int CDataASDU::encode_select_before_operate(unsigned char type, unsigned char cause, unsigned char* request,
                                            int length, unsigned char* out) {
    const HeaderSizes sizes = sizes_of(cause_size_, addr_size_, common_addr_size_);
    AsduReader in(request, length, sizes);
    in.header();
    const std::uint32_t ioa = in.address();
    const unsigned char command = in.u8();
    if (!in.ok())
        return 0;
    AsduWriter w(out, kAsduBufSize, sizes);
    w.header(type, cause, common_addr_);
    w.set_vsq(0x01);
    w.address(ioa);
    w.u8(command);
    if (!w.ok())
        return 0;
    // The termination is queued with the positive confirmation of an
    // execute; a refused or deactivated command ends with its confirmation.
    if ((command & kSelectBit) == 0 && (cause == kCauseActCon || cause == (kCauseActCon | kTest))) {
        serv_BackupData(14, request, length);
        serv_SetNextTypeTag(14, type);
        serv_SetNextCOT(14, kCauseActTerm);
        serv_SetPriorityBit(14);
        termination_armed_ = true;
    }
    return w.size();
}

int CDataASDU::encodeC_SC_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out) {
    return encode_select_before_operate(45, cause, request, length, out);
}

int CDataASDU::encodeC_DC_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out) {
    return encode_select_before_operate(46, cause, request, length, out);
}

int CDataASDU::encodeC_RC_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out) {
    return encode_select_before_operate(47, cause, request, length, out);
}

int CDataASDU::TxYKterm(unsigned char* out) {
    awaiting_termination_ = {};
    int length = 0;
    unsigned char* request = serv_RestoreData(14, &length);
    const unsigned char type = serv_GetNextTypeTag(14);
    int n = 0;
    if (request && type >= 45 && type <= 47)
        n = encode_select_before_operate(type, kCauseActTerm, request, length, out);
    serv_ResetPriorityBit(14);
    return n;
}

// --- set-points ----------------------------------------------------------------

template <class Value>
void CDataASDU::decode_set_point(AddrRangeId range_id, YKslotStru<Value>& box, unsigned char* asdu,
                                 int length) {
    AsduReader in(asdu, length, sizes_of(cause_size_, addr_size_, common_addr_size_));
    const asdu_codec::AsduHeader h = in.header();
    const std::uint32_t ioa = in.address();
    Value value;
    if constexpr (std::is_same_v<Value, float>)
        value = in.f32();
    else
        value = in.u16();
    const unsigned char qos = in.u8();
    if (!in.ok())
        return;

    // A set-point cannot be deactivated.
    const AddrRange range = addr_range_[range_id];
    if (refused(h.type, h.cause, false, h.common, &range, ioa, asdu, length))
        return;

    const unsigned char mode = (qos & kSelectBit) ? 1 : 2;
    const auto point = static_cast<unsigned short>(ioa - range.first);
    char part1[kTextSize];
    char part2[kTextSize];
    std::snprintf(part1, sizeof part1, mode == 1 ? "选择 设点点号:%d" : "执行 设点点号:%d", point);
    if constexpr (std::is_same_v<Value, float>)
        std::snprintf(part2, sizeof part2, " setval=%f", static_cast<double>(value));
    else
        std::snprintf(part2, sizeof part2, " setval=%d", static_cast<int>(value));

    // Confirmed at once, select or execute, without the host. A test is
    // confirmed with the plain cause 7 and carries nothing out. An execute
    // that no running command thread will take is refused; a select, which
    // that thread would only acknowledge, is confirmed without being posted.
    unsigned char answer = kCauseActCon;
    PostedCommand posted;
    if (!(h.cause & kTest)) {
        if (!commands_served()) {
            if (mode != 1)
                answer = kCauseActCon | kNegative;
        } else if (box.post(mode, point, value, &posted.seq)) {
            posted.type = h.type;
            yk_wake_.set();
        } else {
            answer = kCauseActCon | kNegative;
        }
    }
    char text[3 * kTextSize];
    std::snprintf(text, sizeof text, "%s %s", part1, part2);
    printAsduDnRemark(h.type, text_ptr(text), 0, 0, 0);
    arm_command_answer(h.type, answer, asdu, length, posted);
}

void CDataASDU::decodeC_SE_NA_1(unsigned char, unsigned char* asdu, int length) {
    decode_set_point(kRangeC_SE_NA, yk_se_na_, asdu, length);
}

void CDataASDU::decodeC_SE_NB_1(unsigned char, unsigned char* asdu, int length) {
    decode_set_point(kRangeC_SE_NB, yk_se_nb_, asdu, length);
}

void CDataASDU::decodeC_SE_NC_1(unsigned char, unsigned char* asdu, int length) {
    decode_set_point(kRangeC_SE_NC, yk_se_nc_, asdu, length);
}

void CDataASDU::decodeC_SE_ND_1(unsigned char, unsigned char* asdu, int length) {
    AsduReader in(asdu, length, sizes_of(cause_size_, addr_size_, common_addr_size_));
    const asdu_codec::AsduHeader h = in.header();
    const int n = h.vsq & 0x7F;
    struct Object {
        std::uint32_t ioa;
        std::uint16_t value;
    } objects[asdu_codec::kMaxObjects];
    for (int i = 0; i < n; ++i) {
        objects[i].ioa = in.address();
        objects[i].value = in.u16();
    }
    const unsigned char qos = in.u8();
    if (!in.ok())
        return;  // fewer octets than its objects need: nothing is read beyond them

    // Object addresses are judged one by one below.
    if (refused(h.type, h.cause, false, h.common, nullptr, 0, asdu, length))
        return;

    unsigned char answer = kCauseActCon;
    PostedCommand posted;
    if (!(h.cause & kTest)) {
        if (n > CommandBatch::kCapacity) {
            // More than the batch holds: never executed cut short.
            answer = kCauseActCon | kNegative;
        } else {
            const AddrRange range = addr_range_[kRangeC_SE_NA];
            CommandBatch::Entry entries[CommandBatch::kCapacity];
            for (int i = 0; i < n; ++i) {
                // The first object outside the range refuses the whole request.
                if (refused(h.type, h.cause, false, h.common, &range, objects[i].ioa, asdu, length))
                    return;
                entries[i] = {static_cast<std::uint16_t>(objects[i].ioa - range.first), objects[i].value};
                char text[kTextSize];
                std::snprintf(text, sizeof text, " 设多点点号:%d   setval=%d", entries[i].point,
                              entries[i].value);
                printAsduDnRemark(h.type, text_ptr(text), 0, 0, 0);
            }
            // The batch is carried out whatever its QOS says: refused like an
            // execute when no running command thread will take it.
            const unsigned char mode = (qos & kSelectBit) ? 1 : 2;
            if (commands_served() && yk_se_nd_.fill(mode, entries, n)) {
                posted.type = h.type;
                yk_wake_.set();
            } else {
                answer = kCauseActCon | kNegative;
            }
        }
    }
    char word[kTextSize];
    std::snprintf(word, sizeof word, "%s ", (qos & kSelectBit) ? "选择 " : "执行 ");
    printAsduDnRemark(h.type, text_ptr(word), 0, 0, 0);
    arm_command_answer(h.type, answer, asdu, length, posted);
}

// --- bitstring command ---------------------------------------------------------

void CDataASDU::decodeC_BO_NA_1(unsigned char, unsigned char* asdu, int length) {
    AsduReader in(asdu, length, sizes_of(cause_size_, addr_size_, common_addr_size_));
    const asdu_codec::AsduHeader h = in.header();
    const std::uint32_t ioa = in.address();
    const std::uint32_t bits = in.u32();
    if (!in.ok())
        return;

    const unsigned char cause = h.cause & 0x3F;
    const AddrRange range = addr_range_[kRangeC_BO];
    if (refused(h.type, h.cause, true, h.common, &range, ioa, asdu, length))
        return;

    const auto point = static_cast<unsigned short>(ioa - range.first);
    char part1[kTextSize];
    char part2[kTextSize];
    char text[3 * kTextSize];
    std::snprintf(part1, sizeof part1, " 设串点号:%d", point);
    std::snprintf(part2, sizeof part2, " setval=%d", static_cast<int>(static_cast<std::int32_t>(bits)));
    unsigned char answer;
    PostedCommand posted;
    if (h.cause & kTest) {
        if (cause == kCauseActivation) {
            answer = kCauseActCon | kTest;
            std::snprintf(text, sizeof text, "测试 %s %s", part1, part2);
        } else {
            answer = kCauseDeactCon | kTest;
            std::snprintf(text, sizeof text, "测试 撤销 遥控");
        }
    } else if (cause == kCauseActivation) {
        // No select: every activation is an execute.
        selection_[kSelBO].select_untimed();
        if (commands_served() && yk_bo_.post(2, point, bits, &posted.seq)) {
            posted.type = h.type;
            yk_wake_.set();
        }
        answer = posted.type != 0 ? kCauseActCon : static_cast<unsigned char>(kCauseActCon | kNegative);
        std::snprintf(text, sizeof text, "%s %s", part1, part2);
    } else {
        selection_[kSelBO].end();
        answer = kCauseDeactCon;
        std::snprintf(text, sizeof text, "撤销 遥控");
    }
    printAsduDnRemark(h.type, text_ptr(text), 0, 0, 0);
    arm_command_answer(h.type, answer, asdu, length, posted);
}

// --- confirmations of set-points and bitstrings ----------------------------------

int CDataASDU::encode_mirror(unsigned char type, unsigned char cause, bool own_vsq, unsigned char* request,
                             int length, unsigned char* out) {
    const HeaderSizes sizes = sizes_of(cause_size_, addr_size_, common_addr_size_);
    AsduReader in(request, length, sizes);
    const asdu_codec::AsduHeader h = in.header();
    // A multiple set-point may carry no object at all; the others one.
    if (!in.has(own_vsq ? 0 : sizes.address))
        return 0;
    AsduWriter w(out, kAsduBufSize, sizes);
    w.header(type, cause, common_addr_);
    w.set_vsq(own_vsq ? h.vsq : 0x01);
    // The object address and the rest of the request as received: value and
    // QOS, the bitstring, or the objects and QOS of a multiple set-point.
    w.bytes(request + in.position(), in.remaining());
    return w.ok() ? w.size() : 0;
}

int CDataASDU::encodeC_SE_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out) {
    return encode_mirror(48, cause, false, request, length, out);
}

int CDataASDU::encodeC_SE_NB_1(unsigned char cause, unsigned char* request, int length, unsigned char* out) {
    return encode_mirror(49, cause, false, request, length, out);
}

int CDataASDU::encodeC_SE_NC_1(unsigned char cause, unsigned char* request, int length, unsigned char* out) {
    return encode_mirror(50, cause, false, request, length, out);
}

int CDataASDU::encodeC_SE_ND_1(unsigned char cause, unsigned char* request, int length, unsigned char* out) {
    return encode_mirror(136, cause, true, request, length, out);
}

int CDataASDU::encodeC_BO_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out) {
    return encode_mirror(51, cause, false, request, length, out);
}

}  // namespace IEC_ASDU_NAMESPACE
