// Hook slots and events of loaded mods.
//
// A hooked game function triggers its entry slot when it starts and its return slot before each return;
// `run_hook` runs the slot's callbacks in mod order, each from the register state the function had when
// the slot fired, keeping that state on a per-thread stack that the `recomphook_get_return_` exports
// read. Events work the same way with one global index per offered event. The tables are written only
// while mods are loaded or unloaded (the game is not running) and read by guest threads without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "mods/code_handle.h"
#include "runtime/guest_context.h"

namespace recomp::mods {

class ModContext;

void reset_hook_slots(size_t count);
void add_hook(size_t slot, size_t mod_index, GenericFunction callback);
void set_hook_slot_flag(size_t slot, uint8_t returns);
// Entry slots: ascending mod position; return slots (flag 1): descending, so the two nest.
void sort_hooks(const ModContext& context);
void sort_hooks(const std::function<int64_t(size_t)>& position_of_mod);
void clear_hooks();
size_t hook_slot_count();

void reset_events(size_t count);
void register_event_callback(size_t event_index, size_t mod_index, GenericFunction callback);
void sort_event_callbacks(const ModContext& context);
void sort_event_callbacks(const std::function<int64_t(size_t)>& position_of_mod);
void clear_events();
size_t event_count();

// Registers the eleven `recomphook_get_return_` exports (plain exports, no mod index).
void register_hook_exports();

} // namespace recomp::mods

// Called by generated and native mod code with its own memory base and register record.
void run_hook(uint8_t* rdram, GuestCpuContext* ctx, size_t slot);
void recomp_trigger_event(uint8_t* rdram, GuestCpuContext* ctx, uint32_t event_index);
