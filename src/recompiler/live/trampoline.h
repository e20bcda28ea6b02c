// Bound trampolines: tiny guest functions that call a host function with one extra, fixed word.
//
// The mod system uses them to hand exports the index of the calling mod, and to give the handler of
// an unmet optional import the word (import index << 32 | mod index).
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace Recompiler {

// A host function reached through a trampoline: (memory base, register record, bound word).
using BoundTarget = void(uint8_t* rdram, GuestCpuContext* ctx, uint64_t bound);

struct Trampoline {
    void* code = nullptr;           // the block to free
    GuestFunction* entry = nullptr; // call this; null when the trampoline could not be made

    Trampoline() = default;
    Trampoline(Trampoline&& other) noexcept;
    Trampoline& operator=(Trampoline&& other) noexcept;
    Trampoline(const Trampoline&) = delete;
    Trampoline& operator=(const Trampoline&) = delete;
    ~Trampoline();

    bool good() const { return entry != nullptr; }
};

// entry(rdram, ctx) tail-calls target(rdram, ctx, bound). When no code can be made the result has a
// null entry (good() false); callers must refuse what needed it.
Trampoline make_bound_trampoline(BoundTarget* target, uint64_t bound);

} // namespace Recompiler
