// Room data_api/ owns the host-side containers offered to mod code.
// It includes no other room of src/game.
//
// Host-side containers for mod code: u32 value hash maps, u32 memory hash maps, u32 hash sets, u32
// slot maps and memory slot maps, offered to mods as 35 exports whose names begin with "recomputil_".
//
// Each container is named by a 32-bit handle, a key of its kind's registry (a SlotMap); each kind has
// its own handle space. The blocks of the two memory kinds live in the guest heap, so mod code reads and
// writes them directly; the maps only record their guest addresses.
//
// Threads: any thread may call (guest threads, and native mod libraries on their own threads). A
// registry lock is held only while a handle is validated, an object made or erased; each object has its
// own lock; no call holds both. The guest heap takes its own lock.
//
// Failures end the program: an invalid handle, a slot-map key that names no live slot where one is
// required, a block size of 0, a heap without room for a block, or a map that cannot make another key.
// The text "Fatal error in mod - <export> : <reason>" is shown in a message box and printed behind
// "[ERROR] ", then the process exits with status 1.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace recomp::data_api {

// Enters the 35 exports in the base export table, in their fixed order. Called once by the program
// entry before mods load.
void register_data_api_exports();

} // namespace recomp::data_api

// The exports (a0..a2 in, v0 out).
#define RECOMPUTIL_EXPORTS(X)                                                                                \
    X(recomputil_create_u32_value_hashmap)                                                                   \
    X(recomputil_destroy_u32_value_hashmap)                                                                  \
    X(recomputil_u32_value_hashmap_contains)                                                                 \
    X(recomputil_u32_value_hashmap_insert)                                                                   \
    X(recomputil_u32_value_hashmap_get)                                                                      \
    X(recomputil_u32_value_hashmap_erase)                                                                    \
    X(recomputil_u32_value_hashmap_size)                                                                     \
    X(recomputil_create_u32_memory_hashmap)                                                                  \
    X(recomputil_destroy_u32_memory_hashmap)                                                                 \
    X(recomputil_u32_memory_hashmap_contains)                                                                \
    X(recomputil_u32_memory_hashmap_create)                                                                  \
    X(recomputil_u32_memory_hashmap_get)                                                                     \
    X(recomputil_u32_memory_hashmap_erase)                                                                   \
    X(recomputil_u32_memory_hashmap_size)                                                                    \
    X(recomputil_create_u32_hashset)                                                                         \
    X(recomputil_destroy_u32_hashset)                                                                        \
    X(recomputil_u32_hashset_contains)                                                                       \
    X(recomputil_u32_hashset_insert)                                                                         \
    X(recomputil_u32_hashset_erase)                                                                          \
    X(recomputil_u32_hashset_size)                                                                           \
    X(recomputil_create_u32_slotmap)                                                                         \
    X(recomputil_destroy_u32_slotmap)                                                                        \
    X(recomputil_u32_slotmap_contains)                                                                       \
    X(recomputil_u32_slotmap_create)                                                                         \
    X(recomputil_u32_slotmap_get)                                                                            \
    X(recomputil_u32_slotmap_set)                                                                            \
    X(recomputil_u32_slotmap_erase)                                                                          \
    X(recomputil_u32_slotmap_size)                                                                           \
    X(recomputil_create_memory_slotmap)                                                                      \
    X(recomputil_destroy_memory_slotmap)                                                                     \
    X(recomputil_memory_slotmap_contains)                                                                    \
    X(recomputil_memory_slotmap_create)                                                                      \
    X(recomputil_memory_slotmap_get)                                                                         \
    X(recomputil_memory_slotmap_erase)                                                                       \
    X(recomputil_memory_slotmap_size)

#define RECOMPUTIL_DECLARE(name) void name(uint8_t* rdram, GuestCpuContext* ctx);
RECOMPUTIL_EXPORTS(RECOMPUTIL_DECLARE)
#undef RECOMPUTIL_DECLARE
