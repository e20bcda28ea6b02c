// The table behind the function map: guest address -> native function.
//
// Code lives in committed console memory (guest 0x80000000 to 0x9FFFFFFF) at word-aligned
// addresses, so the table is one flat array of 2^27 slots indexed by (address - 0x80000000) / 4,
// reserved as 1 GiB of address space whose pages the kernel backs only where functions land (each
// function's slot is its own cache line; absent slots read the shared zero page). The table asks
// for large pages, since random lookups over many small pages would mostly wait on the TLB. The index is
// formed by rotating the offset right by two, which sends unaligned and out-of-range addresses past
// the end of the array, so one compare guards the one load. Those rare keys (only an override could
// make one) live in a side map. The array is reserved on the first insertion: before that, every
// lookup takes the side path. Storing null is the same as erasing. Lookups never allocate.
//
// Why not a denser table: with functions hundreds of bytes apart, this array touches one line per
// function (about 1.3 MiB for 20,898 functions), more than L2 holds. Denser layouts were measured
// against it: a rank over an occupancy bitmap into a packed array, tagged slots per 128- or 256-byte
// granule, a bucketed hash. Their hot parts fit in L2, but the extra instructions (or the second
// dependent load) cost more than the misses saved, and the granule layouts fall to a slow path
// wherever small functions sit side by side. The single load stays the fastest lookup.
//
// Not thread-safe: the function map changes only on the thread that holds the guest turn.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "runtime/guest_context.h"

namespace recomp {

class FunctionTable {
public:
    constexpr FunctionTable() = default;
    ~FunctionTable();
    FunctionTable(const FunctionTable&) = delete;
    FunctionTable& operator=(const FunctionTable&) = delete;

    GuestFunction* find(uint32_t key) const {
        const uint32_t index = std::rotr(key - kGuestBase, 2);
        if (index < slot_count_) [[likely]] {
            return slots_[index];
        }
        return find_elsewhere(key);
    }

    // Adds or replaces the entry of `key`; a null function erases it.
    void set(uint32_t key, GuestFunction* func);
    void erase(uint32_t key) { set(key, nullptr); }
    void clear();
    size_t size() const { return count_ + (elsewhere_ ? elsewhere_->size() : 0); }
    // Counts changes: callers that registered a range can tell whether anything changed since.
    uint64_t generation() const { return generation_; }

private:
    static constexpr uint32_t kSlots = static_cast<uint32_t>(kConsoleMemoryCommitted / 4);

    GuestFunction* find_elsewhere(uint32_t key) const;
    bool reserve();

    GuestFunction** slots_ = nullptr;
    uint32_t slot_count_ = 0; // kSlots once reserved
    size_t count_ = 0;
    uint64_t generation_ = 0;
    std::unique_ptr<std::unordered_map<uint32_t, GuestFunction*>> elsewhere_;
};

} // namespace recomp
