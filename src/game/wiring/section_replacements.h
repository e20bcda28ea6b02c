// Game functions replaced by host functions that stand in the section table at the game function's
// address: the angle helpers (reported to the movement math probe), the memory-tidy request posts made
// non-blocking, the scheduler's event post, and the guest-pointer test widened for expanded memory.
#pragma once

#include <cstdint>
#include <span>

#include "game/integration/system_stubs.h"
#include "runtime/guest_context.h"

namespace velto {

void angle_800137F4(uint8_t* rdram, GuestCpuContext* ctx);
void angle_800137D4(uint8_t* rdram, GuestCpuContext* ctx);
void angle_80013A5C(uint8_t* rdram, GuestCpuContext* ctx);
void angle_80013A7C(uint8_t* rdram, GuestCpuContext* ctx);
void angle_80013B70(uint8_t* rdram, GuestCpuContext* ctx);            // heading of (x, y) in degrees
void tidy_request_post(uint8_t* rdram, GuestCpuContext* ctx);         // 0x80013488
void tidy_reply_post(uint8_t* rdram, GuestCpuContext* ctx);           // 0x800134C4
void scheduler_event_post(uint8_t* rdram, GuestCpuContext* ctx);      // 0x80013D10
void host_is_valid_ram_pointer(uint8_t* rdram, GuestCpuContext* ctx); // 0x80800000

// Whether the guest-pointer test accepts `address` with expanded memory on.
bool expanded_pointer_valid(uint32_t address);

std::span<const AddressedFunction> section_replacements();

// Every host function that stands in the generated section table in place of a game function: the boot
// segment's stubs, the boot and transfer replacements, the overlay loader, the replacements above and
// the glyph lookup. The generated tables put each at its address; tests build their tables from it.
struct NamedReplacement {
    uint32_t address;
    const char* name;
    GuestFunction* function;
};
std::span<const NamedReplacement> section_table_replacements();

} // namespace velto
