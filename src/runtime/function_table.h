// The hash table behind the function map: guest address -> native function.
//
// Open addressing with linear probing over 16-byte slots (key and function side by side, so a hit
// costs one cache line), Fibonacci hashing of the 32-bit key, at most half full, and backward-shift
// deletion so no tombstones pile up across overlay loads and unloads. A slot whose function is null
// is empty; storing null is the same as erasing. Lookups never allocate.
//
// Not thread-safe: the function map changes only on the thread that holds the guest turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/guest_context.h"

namespace recomp {

class FunctionTable {
public:
    FunctionTable();

    GuestFunction* find(uint32_t key) const {
        size_t i = home(key);
        for (;;) {
            const Slot& slot = slots_[i];
            if (slot.func == nullptr) {
                return nullptr;
            }
            if (slot.key == key) {
                return slot.func;
            }
            i = (i + 1) & mask_;
        }
    }

    // Adds or replaces the entry of `key`; a null function erases it.
    void set(uint32_t key, GuestFunction* func);
    void erase(uint32_t key);
    void clear();
    size_t size() const { return count_; }

private:
    struct Slot {
        uint32_t key;
        GuestFunction* func;
    };
    static_assert(sizeof(void*) != 8 || sizeof(Slot) == 16);

    size_t home(uint32_t key) const { return static_cast<size_t>((key * 0x9E3779B1u) >> shift_); }
    void rehash(unsigned bits);

    std::unique_ptr<Slot[]> slots_;
    size_t mask_ = 0;
    unsigned shift_ = 0; // 32 - log2(capacity)
    size_t count_ = 0;
};

} // namespace recomp
