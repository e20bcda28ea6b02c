// The game's overlays: numbered code records in the flat image that the game loads into heap memory,
// relocates, calls through small system-call stubs and unloads again. The host functions here keep the
// game's own bookkeeping in guest memory exactly as the game expects it, and keep the function map in
// step: a loaded overlay's translated functions are entered at the address it lives at and withdrawn
// when it leaves.
//
// All of it runs on guest threads, one at a time; the dispatcher's call stack and resident table are
// per host thread.
#pragma once

#include <cstdint>
#include <span>

#include "game/integration/system_stubs.h"
#include "runtime/guest_context.h"

namespace velto {

inline constexpr uint32_t kOverlayCount = 885; // numbers 0..884; 1..884 can be called
inline constexpr uint32_t kFlatOverlayTable = 0x1F00020;
inline constexpr uint32_t kLoadedListCapacity = 352;

// The generated overlay entry table's row for one overlay number.
struct OverlayEntryRow {
    uint32_t code_rom = 0;  // offset of the overlay's code in the flat image
    uint32_t code_size = 0; // bytes of code
    uint16_t entry_count = 0;
    GuestFunction* const* entries = nullptr; // entry_count functions, one per entry index
};

// The generated tables this component reads; the rows must outlive the program's use of them.
void set_overlay_entry_table(std::span<const OverlayEntryRow> rows);
std::span<const OverlayEntryRow> overlay_entry_table();

// Later parts of the game layer plug in here: the per-overlay host hooks registered with an overlay's
// code range, and the wrapper that runs an overlay entry (once, or once per player).
using OverlayHooksRegistrar = void (*)(uint32_t code_rom, uint32_t code_address, uint32_t code_size);
using OverlayCallRunner = void (*)(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* entry);
void set_overlay_hooks_registrar(OverlayHooksRegistrar registrar);
void set_overlay_call_runner(OverlayCallRunner runner);

// The loader's replacements, in the section table at these addresses.
void overlay_system_init(uint8_t* rdram, GuestCpuContext* ctx); // 0x800815CC
void ovl_load(uint8_t* rdram, GuestCpuContext* ctx);            // 0x80081798
void ovl_unload(uint8_t* rdram, GuestCpuContext* ctx);          // 0x800819E4
void defragment_overlays(uint8_t* rdram, GuestCpuContext* ctx); // 0x80081BEC
void ovl_relocate(uint8_t* rdram, GuestCpuContext* ctx);        // 0x80082088
std::span<const AddressedFunction> overlay_replacements();

// Offset of the code inside a loaded record, from its header counts as the game's loader computes it.
uint32_t overlay_code_offset_in_record(uint16_t entries, uint8_t name_length, uint16_t reloc16,
                                       uint16_t reloc32);

// The HI16/LO16 pair relocation by H: the new high half of `hi` for the low half `lo`.
uint16_t relocated_high_half(uint16_t hi, uint16_t lo, uint32_t h);

// The generated stubs' target: decodes the stub at `stub_address`, loads its overlay when the thread has
// no usable copy, and calls the entry.
void recomp_syscall_handler(uint8_t* rdram, GuestCpuContext* ctx, uint32_t stub_address);

// Empties the calling thread's resident slots that hold the record.
void clear_thread_local_entries(uint32_t record);

// Forgets the calling thread's call stack and resident table (tests, a new game).
void reset_thread_overlay_state();

} // namespace velto
