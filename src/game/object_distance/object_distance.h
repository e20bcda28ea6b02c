// Room object_distance/ owns object distance and distant detail.
// It may include coop/, diagnostics/, hooks/, integration/ and options/.
//
// Object distance: the option "object_distance" (Original, 2x, 4x, Unlimited) lets objects stay drawn,
// updated and loaded farther from the player. Hooks around the game's distance routines multiply the
// distances they compute or compare while an outer routine they belong to runs (a context offered at
// the inner routine's expected stack frame), only in story gameplay with the expanded game heap in
// force, and only while the heap guard sees room. Two more hooks answer the game's questions for the
// end and size of its heap.
//
// The level is written by the option's change callback and read by the hooks (relaxed atomic); every
// context lives on the stack of the hook that offers it (hook_state.h).
#pragma once

#include <cstdint>

#include "game/hooks/hook_state.h"
#include "runtime/guest_context.h"

namespace velto_object_distance {

inline constexpr uint32_t kExpandedHeapEnd = 0x81000000;
inline constexpr uint32_t kExpandedHeapSize = 0x7F4000;
inline constexpr uint32_t kExpandedHeapBase = 0x8080C000;
inline constexpr uint32_t kNativeHeapEnd = 0x80400000;
inline constexpr uint32_t kNativeHeapSize = 0x2C8800;
inline constexpr uint32_t kNativeHeapBase = 0x80137800;

// Level 0 Original, 1 "2x", 2 "4x", 3 Unlimited; values of 4 and above set 0.
void set_level(uint32_t value);
int32_t level();
// 2 for level 1, 4 for level 2, 1 otherwise.
float factor(int32_t level);

// Story gameplay with the expanded heap, one player, and a level other than 0.
bool story_distance(uint8_t* rdram);
bool distance_heap_guard(uint8_t* rdram);

void run_with_level_context(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* routine);
void run_inside_wrapper(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* routine);
void run_with_actor_context(uint8_t* rdram, GuestCpuContext* ctx, GuestFunction* inner,
                            velto_hooks::ActorContext* velto_hooks::HookState::*slot);

void actor_context_target(uint8_t* rdram, GuestCpuContext* ctx);    // 0x8010038C
void actor_context_retention(uint8_t* rdram, GuestCpuContext* ctx); // 0x80100230
void threshold_argument_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x800EFFB4
void squared_distance_hook(uint8_t* rdram, GuestCpuContext* ctx);   // 0x800EEB40
void distance_pass_hook(uint8_t* rdram, GuestCpuContext* ctx);      // 0x800D3104
void distance_step_hook(uint8_t* rdram, GuestCpuContext* ctx);      // 0x800D2F44
void distance_result_hook(uint8_t* rdram, GuestCpuContext* ctx);    // 0x800E42C0
void distance_limit_hook(uint8_t* rdram, GuestCpuContext* ctx);     // 0x800E1C00
void heap_end_hook(uint8_t* rdram, GuestCpuContext* ctx);           // 0x8001E7E0
void heap_size_hook(uint8_t* rdram, GuestCpuContext* ctx);          // 0x8001E830
void log_heap_layout();

void register_hooks();

} // namespace velto_object_distance
