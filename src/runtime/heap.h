// The guest heap: memory inside console memory that mods and the host functions serving them can
// hand to game code.
//
// A constant-time segregated fit: blocks are powers of two including a 16-byte header, free
// fragments sit in 32 bins by log2(size / 32) with one bit mask of non-empty bins, and a release
// merges free neighbours. All bookkeeping lives in console memory as 32-bit offsets from the heap
// start, laid out byte for byte as documented in heap.cpp.
//
// Releases are checked in constant time (inside the heap, payload alignment, in use, sane size and
// consistent neighbour links); a bad or double release is ignored with a "[velto-heap]" line.
//
// One lock guards allocation and release: native mod libraries call in from threads of their own.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/guest_context.h"

namespace recomp {

// Creates an empty heap over [start aligned up to 16, 0xA0000000) and prints where. When too little
// room is left no heap exists and every allocation fails.
void init_heap(uint8_t* rdram, uint32_t heap_start);

// Host pointer to a payload of at least `size` bytes, or null.
void* alloc(uint8_t* rdram, uint32_t size);
// Releases a payload; null does nothing, anything that is not a block in use is ignored with a line.
void free(uint8_t* rdram, void* payload);

// The same release for a payload named by its guest address (what mods hold).
void free_guest(uint8_t* rdram, uint32_t guest_address);

// Registers "recomp_alloc" and "recomp_free" in the base export table, in that order.
void register_heap_exports();

// The heap's own header fields, for diagnostics and tests.
struct HeapStats {
    bool exists;
    uint32_t heap_offset; // heap start as an offset into console memory
    uint32_t capacity;
    uint32_t allocated;
    uint32_t peak_allocated;
    uint32_t peak_request;
    uint64_t failed_requests;
    uint32_t nonempty_mask;
    std::array<uint32_t, 32> bins;
};
HeapStats heap_stats(const uint8_t* rdram);

} // namespace recomp

// The mod-facing pair: a0 = size / guest address; recomp_alloc answers the guest address in v0.
void recomp_alloc(uint8_t* rdram, GuestCpuContext* ctx);
void recomp_free(uint8_t* rdram, GuestCpuContext* ctx);
