// Blocks for the objects a menu makes and drops by the hundred each time it opens and closes
// (elements, and the framework's objects wrapping them): a freed block waits on its thread's list
// for the next object of its size class instead of going back to the heap, where blocks this size
// take the allocator's slow paths. Each list keeps a bounded number; the rest go back to the heap.
//
// A class opts in with operator new and delete calling these, with a virtual destructor so the
// size given back is the size taken. Blocks up to 2 KiB start a cache line. Under AddressSanitizer a
// waiting block is poisoned.
#pragma once

#include <cstddef>

namespace Rml {

void* TakeRecycledBlock(std::size_t size);
void GiveRecycledBlock(void* block, std::size_t size) noexcept;

// An allocator for containers whose blocks come and go with elements (their property lists).
template <typename T> struct RecycledAllocator {
    using value_type = T;
    RecycledAllocator() = default;
    template <typename U> RecycledAllocator(const RecycledAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(TakeRecycledBlock(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { GiveRecycledBlock(p, n * sizeof(T)); }
    template <typename U> bool operator==(const RecycledAllocator<U>&) const noexcept { return true; }
};

// Counts of blocks handed out from a list and given to one, on this thread, for tests.
struct RecycledBlockCounts {
    std::size_t reused = 0;
    std::size_t kept = 0;
};
RecycledBlockCounts GetRecycledBlockCounts();

} // namespace Rml
