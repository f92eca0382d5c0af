/*
 * Builds a command ASDU from a constant table and a header layout. The enum value picks the row,
 * the layout decides how many octets the cause and the addresses take, and the row's information
 * elements follow. Clock synchronisation alone adds data from the caller, the seven time octets.
 * No state is kept between calls.
 */
#include "panels/common/CommandAsdus.h"

#include <array>

namespace panels {

namespace {

// One table row; element_count says how many of the three element octets are sent, the others stay
// zero and unused.
struct CommandDef {
    std::uint8_t type;
    std::uint8_t cause;
    std::uint32_t object_addr;
    std::uint8_t element_count;
    std::array<std::uint8_t, 3> elements;
};

// Indexed by PanelCommand.
constexpr CommandDef kCommands[] = {
    {100, 6, 0, 1, {0x14}},                   // RequestFullData
    {100, 6, 0, 1, {0x15}},                   // RequestGroup1Data
    {102, 5, 1, 0, {}},                       // RequestData
    {45, 6, 0x6001, 1, {0x81}},               // SpSelect
    {45, 6, 0x6001, 1, {0x01}},               // SpExecute
    {45, 8, 0x6001, 1, {0x81}},               // SpDeact
    {106, 6, 0, 2, {0x00, 0x00}},             // GetCommDelay
    {106, 3, 0, 2, {0x00, 0x02}},             // SendCommDelay
    {103, 6, 0, 0, {}},                       // SyncClock: the time follows
    {101, 6, 0, 1, {0x45}},                   // FreezeIt
    {101, 6, 0, 1, {0x05}},                   // RequestIt
    {101, 6, 0, 1, {0x01}},                   // RequestGroup1It
    {105, 6, 0, 1, {0x01}},                   // ResetProcess
    {105, 6, 0, 1, {0x02}},                   // ResetTimeTagEvents
    {104, 6, 0, 2, {0xAA, 0x55}},             // Test
    {48, 6, 0x6201, 3, {0x01, 0x02, 0x00}},   // SetMeNa
    {110, 6, 0x5001, 3, {0x05, 0x00, 0x01}},  // SetMeNaParameter
};
// Catches a missing or extra row, but not two rows swapped: their order has to follow the enum by
// hand.
static_assert(std::size(kCommands) == static_cast<std::size_t>(PanelCommand::SetMeNaParameter) + 1);

// Low octet first: 0x6001 in three octets gives 01 60 00. Octets beyond size are dropped, and size
// may be at most 4, the width of value.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

void clock_octets(const SYSTEMTIME& t, std::uint8_t out[7]) {
    // At most 59999 for 59 s and 999 ms, which fits two octets: 0xEA5F is sent as 5F EA.
    const unsigned ms = static_cast<unsigned>(t.wMilliseconds) + 1000u * t.wSecond;
    out[0] = static_cast<std::uint8_t>(ms);
    out[1] = static_cast<std::uint8_t>(ms >> 8);
    out[2] = static_cast<std::uint8_t>(t.wMinute);
    out[3] = static_cast<std::uint8_t>(t.wHour);
    out[4] = static_cast<std::uint8_t>(t.wDay);
    out[5] = static_cast<std::uint8_t>(t.wMonth);
    out[6] = static_cast<std::uint8_t>(t.wYear - 2000);
}

// SpSelect, for example, gives 2D 01 06 01 01 60 81 with kLayout101 and 2D 01 06 00 01 00 01 60 00
// 81 with kLayout104.
std::vector<std::uint8_t> command_asdu(PanelCommand command, const HeaderLayout& layout,
                                       const SYSTEMTIME& now) {
    const CommandDef& def = kCommands[static_cast<std::size_t>(command)];
    // The 1 is the variable structure qualifier: a single information object.
    std::vector<std::uint8_t> out{def.type, 1};
    put_le(out, def.cause, layout.cause_size);  // originator 0 in the second octet
    put_le(out, 1, layout.common_addr_size);
    put_le(out, def.object_addr, layout.object_addr_size);
    out.insert(out.end(), def.elements.begin(), def.elements.begin() + def.element_count);
    // The table row has no elements, so the time directly follows the object address.
    if (command == PanelCommand::SyncClock) {
        std::uint8_t time[7];
        clock_octets(now, time);
        out.insert(out.end(), time, time + 7);
    }
    return out;
}

}  // namespace panels
