// Receive and response path shared by both libraries: the requests fetched
// into the receive buffer dispatched to their decoders, the confirmations
// built from the request copies, the data answers of the class 1 slots and
// the mirror of a request of a type the station does not serve. The link's
// entry and the hand-over of answers are each library's own
// (CDataASDUBase.cpp and the files beside it).

#include "AsduCodec.h"
#include "CDataASDU.h"

inline namespace IEC_ASDU_NAMESPACE {

namespace {

constexpr unsigned char kSlotCommand = 2;  // the command decoders keep this copy themselves
constexpr unsigned char kSlotUnknown = 13;
constexpr unsigned char kCauseUnknownType = 44;
constexpr unsigned char kTypeDelay = 106;
constexpr unsigned char kCauseSpontaneous = 3;
constexpr unsigned char kTypeMultipleSetPoint = 136;
constexpr unsigned char kTypeTestWithTime = 107;
constexpr unsigned char kTypeFirstSelectable = 45;  // single, double and regulating-step commands
constexpr unsigned char kTypeLastSelectable = 47;
constexpr unsigned char kSlotTermination = 14;

// Test command: a test pattern of two octets (104), or a test sequence
// counter and a CP56Time2a (107).
constexpr int kTestFields = CDataASDUVariant::kTestCommandType == kTypeTestWithTime ? 2 + 7 : 2;

}  // namespace

struct CDataASDU::RequestRoute {
    unsigned char type;
    unsigned char slot;  // the answer's slot, under which the request is kept
    unsigned char mode;  // the decoder's first argument
    void (CDataASDU::*decode)(unsigned char, unsigned char*, int);
    int (CDataASDU::*encode)(unsigned char, unsigned char*, int, unsigned char*);
    // Octets after the object address. The multiple set-point command has
    // instead an object address and a value (2 octets) per object, then QOS.
    int fields;
};

const CDataASDU::RequestRoute* CDataASDU::route_of(unsigned char type) {
    static const RequestRoute kRoutes[] = {
        {45, kSlotCommand, 6, &CDataASDU::decodeC_SC_NA_1, &CDataASDU::encodeC_SC_NA_1, 1},
        {46, kSlotCommand, 6, &CDataASDU::decodeC_DC_NA_1, &CDataASDU::encodeC_DC_NA_1, 1},
        {47, kSlotCommand, 6, &CDataASDU::decodeC_RC_NA_1, &CDataASDU::encodeC_RC_NA_1, 1},
        {48, kSlotCommand, 6, &CDataASDU::decodeC_SE_NA_1, &CDataASDU::encodeC_SE_NA_1, 3},
        {49, kSlotCommand, 6, &CDataASDU::decodeC_SE_NB_1, &CDataASDU::encodeC_SE_NB_1, 3},
        {50, kSlotCommand, 6, &CDataASDU::decodeC_SE_NC_1, &CDataASDU::encodeC_SE_NC_1, 5},
        {51, kSlotCommand, 6, &CDataASDU::decodeC_BO_NA_1, &CDataASDU::encodeC_BO_NA_1, 4},
        {kTypeMultipleSetPoint, kSlotCommand, 6, &CDataASDU::decodeC_SE_ND_1, &CDataASDU::encodeC_SE_ND_1, 1},
        {100, 11, 6, &CDataASDU::decodeC_IC_NA_1, &CDataASDU::encodeC_IC_NA_1, 1},
        {101, 12, 6, &CDataASDU::decodeC_CI_NA_1, &CDataASDU::encodeC_CI_NA_1, 1},
        {102, 7, 5, &CDataASDU::decodeC_RD_NA_1, &CDataASDU::encodeC_RD_NA_1, 0},
        {103, 5, 6, &CDataASDU::decodeC_CS_NA_1, &CDataASDU::encodeC_CS_NA_1, 7},
        {CDataASDUVariant::kTestCommandType, 8, 6, &CDataASDU::decodeC_TS_NA_1, &CDataASDU::encodeC_TS_NA_1,
         kTestFields},
        {105, 9, 6, &CDataASDU::decodeC_RP_NA_1, &CDataASDU::encodeC_RP_NA_1, 1},
        {kTypeDelay, 6, 6, &CDataASDU::decodeC_CD_NA_1, &CDataASDU::encodeC_CD_NA_1, 2},
        {110, 10, 6, &CDataASDU::decodeP_ME_NA_1, &CDataASDU::encodeP_ME_NA_1, 3},
        {111, 10, 6, &CDataASDU::decodeP_ME_NB_1, &CDataASDU::encodeP_ME_NB_1, 3},
        {112, 10, 6, &CDataASDU::decodeP_ME_NC_1, &CDataASDU::encodeP_ME_NC_1, 5},
    };
    for (const RequestRoute& r : kRoutes)
        if (r.type == type)
            return &r;
    return nullptr;
}

bool CDataASDU::request_complete(const unsigned char* asdu, int length) const {
    const asdu_codec::HeaderSizes sizes{cause_size_, addr_size_, common_addr_size_};
    const int header = asdu_codec::header_length(sizes);
    if (length < header)
        return false;
    const RequestRoute* route = route_of(asdu[0]);
    if (!route)
        return true;  // mirrored as it stands: its header holds the cause to replace
    int need = header + route->fields;
    if (route->type == kTypeMultipleSetPoint)
        need += (asdu[1] & 0x7F) * (sizes.address + 2);
    else
        need += sizes.address;
    return length >= need;
}

bool CDataASDU::answer_still_waiting(unsigned char* asdu, int length) {
    const asdu_codec::HeaderSizes sizes{cause_size_, addr_size_, common_addr_size_};
    if (length < asdu_codec::header_length(sizes))
        return false;  // dropped on its turn: it touches no slot
    unsigned char cause = 0;
    unsigned char originator = 0;
    Get_TransferCause(asdu + 2, &cause, &originator);
    if (asdu[0] == kTypeDelay && (cause & 0x3F) == kCauseSpontaneous)
        return false;  // never answered
    // One slot and one request copy per kind: a request decoded while its
    // kind's answer is still waiting would overwrite that answer.
    const RequestRoute* route = route_of(asdu[0]);
    const unsigned char slot = route ? route->slot : kSlotUnknown;
    if (serv_slot_[slot - 1].pending)
        return true;
    if (slot != kSlotCommand)
        return false;
    // The confirmation of an execute hands its request on to the termination
    // of slot 14, which the next command's confirmation would replace.
    if (route->type >= kTypeFirstSelectable && route->type <= kTypeLastSelectable &&
        serv_slot_[kSlotTermination - 1].pending)
        return true;
    // A command the command thread has not taken yet would find its mailbox full.
    return command_waiting(route->type);
}

void CDataASDU::dispatch_received() {
    const asdu_codec::HeaderSizes sizes{cause_size_, addr_size_, common_addr_size_};
    if (rx_len_ >= asdu_codec::header_length(sizes)) {
        unsigned char cause = 0;
        unsigned char originator = 0;
        Get_TransferCause(rx_buf_ + 2, &cause, &originator);
        // The controlling station's delay value is taken without an answer.
        if (rx_buf_[0] == kTypeDelay && (cause & 0x3F) == kCauseSpontaneous) {
            RxNoConfirm();
            return;
        }
    }
    RxConfirm();
}

void CDataASDU::RxNoConfirm() {
    if (rx_len_ <= 0 || rx_buf_[0] != kTypeDelay || !request_complete(rx_buf_, rx_len_))
        return;
    decodeC_CD_NA_1(kCauseSpontaneous, rx_buf_, rx_len_);
}

void CDataASDU::RxConfirm() {
    // A request that lacks a fixed field of its type is dropped here, before
    // its copy could replace the one a pending answer still mirrors: no
    // answer, no slot changes.
    if (!request_complete(rx_buf_, rx_len_))
        return;
    const unsigned char type = rx_buf_[0];
    if (const RequestRoute* route = route_of(type)) {
        // The command decoders keep the copy of slot 2 themselves, and only
        // when they arm it, so a dropped command leaves the earlier
        // confirmation's copy alone.
        if (route->slot != kSlotCommand)
            serv_BackupData(route->slot, rx_buf_, rx_len_);
        (this->*route->decode)(route->mode, rx_buf_, rx_len_);
        return;
    }
    serv_BackupData(kSlotUnknown, rx_buf_, rx_len_);
    serv_SetNextTypeTag(kSlotUnknown, type);
    serv_SetNextCOT(kSlotUnknown, kCauseUnknownType);
    serv_SetPriorityBit(kSlotUnknown);
}

void CDataASDU::scan_pending_data() {
    for (unsigned char slot : {3, 4, 15, 16}) serv_ResetPriorityBit(slot);
    if (ScanSpecialSpontFlag())
        serv_SetPriorityBit(15);
    if (ScanEventSpontFlag())
        serv_SetPriorityBit(16);
    if (ScanBackFlag())
        serv_SetPriorityBit(20);
    if (ScanCycleFlag())
        serv_SetPriorityBit(19);
}

int CDataASDU::TxConfirm(unsigned char* out, unsigned char slot) {
    const unsigned char type = serv_GetNextTypeTag(slot);
    const unsigned char cause = serv_GetNextCOT(slot);
    clear_slot(slot);
    // The command's confirmation goes to the link from here: the command is
    // promised, whatever becomes of the connection.
    const PostedCommand command = slot == kSlotCommand ? awaiting_confirmation_ : PostedCommand{};
    if (slot == kSlotCommand)
        awaiting_confirmation_ = {};
    int length = 0;
    unsigned char* request = serv_RestoreData(slot, &length);
    if (!request)
        return 0;
    const RequestRoute* route = route_of(type);
    termination_armed_ = false;
    const int n = route ? (this->*route->encode)(cause, request, length, out)
                        : encodeC_res_NA_1(cause, request, length, out);
    // The positive confirmation of an execute queues its termination.
    if (termination_armed_)
        awaiting_termination_ = command;
    return n;
}

int CDataASDU::Tx_class1data(unsigned char* out, unsigned char slot) {
    switch (slot) {
        case 1:
            return TxSubEnd(out);
        case 14:
            return TxYKterm(out);
        case 15:
            return TxSpecial(out);
        case 16:
            return TxEvent(out);
        case 17:
            return TxReqCall(out, ReqcallGroup);
        case 18:
            return TxReqPulseAccount(out);
        case 19:
            return CDataASDUVariant::kNetworkPath ? TxCycle(out) : 0;
        case 20:
            return CDataASDUVariant::kNetworkPath ? TxBack(out) : 0;
        default:
            return 0;
    }
}

int CDataASDU::encodeC_res_NA_1(unsigned char cause, unsigned char* request, int length, unsigned char* out) {
    // Nothing to mirror without the cause field.
    if (length < 2 + cause_size_ || length > kAsduBufSize)
        return 0;
    std::memcpy(out, request, static_cast<std::size_t>(length));
    Fill_TransferCause(out + 2, cause, 0);
    return length;
}

}  // namespace IEC_ASDU_NAMESPACE
