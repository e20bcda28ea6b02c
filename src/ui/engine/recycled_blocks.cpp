#include "ui/engine/recycled_blocks.h"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VELTO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VELTO_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VELTO_POISON(p, n) ((void)(p), (void)(n))
#define VELTO_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace Rml {
namespace {

constexpr std::size_t kGrain = 64;   // size classes 64 bytes apart
constexpr std::size_t kClasses = 32; // up to 2 KiB; bigger objects go straight to the heap
constexpr std::size_t kKeepBytes = std::size_t(4) << 20; // kept per thread, all classes together
// A block of a size class starts a cache line: an element's first line holds what moving it touches.
constexpr std::align_val_t kBlockAlignment{64};

struct FreeBlock {
    FreeBlock* next;
};

// Trivially destructible, so it stays usable while the thread's other objects are destroyed (an
// element freed then goes to the heap, see `closed`).
struct Lists {
    FreeBlock* head[kClasses];
    std::size_t bytes;
    bool closed;
    RecycledBlockCounts counts;
};
thread_local Lists lists;

// Gives the kept blocks back to the heap when the thread ends.
struct Drain {
    ~Drain() {
        lists.closed = true;
        for (std::size_t c = 0; c < kClasses; ++c) {
            while (FreeBlock* block = lists.head[c]) {
                VELTO_UNPOISON(block, (c + 1) * kGrain);
                lists.head[c] = block->next;
                ::operator delete(block, (c + 1) * kGrain, kBlockAlignment);
            }
        }
        lists.bytes = 0;
    }
};

std::size_t size_class(std::size_t size) {
    return size == 0 ? 0 : (size - 1) / kGrain;
}

} // namespace

void* TakeRecycledBlock(std::size_t size) {
    const std::size_t c = size_class(size);
    if (c >= kClasses)
        return ::operator new(size);
    if (FreeBlock* block = lists.head[c]) {
        VELTO_UNPOISON(block, (c + 1) * kGrain);
        lists.head[c] = block->next;
        lists.bytes -= (c + 1) * kGrain;
        ++lists.counts.reused;
        return block;
    }
    return ::operator new((c + 1) * kGrain, kBlockAlignment);
}

void GiveRecycledBlock(void* block, std::size_t size) noexcept {
    if (!block)
        return;
    const std::size_t c = size_class(size);
    if (c >= kClasses) {
        ::operator delete(block, size);
        return;
    }
    if (lists.closed || lists.bytes + (c + 1) * kGrain > kKeepBytes) {
        ::operator delete(block, (c + 1) * kGrain, kBlockAlignment);
        return;
    }
    thread_local Drain drain; // registered with the first block kept on this thread
    (void)drain;
    auto* free_block = static_cast<FreeBlock*>(block);
    free_block->next = lists.head[c];
    lists.head[c] = free_block;
    lists.bytes += (c + 1) * kGrain;
    ++lists.counts.kept;
    VELTO_POISON(block, (c + 1) * kGrain);
}

RecycledBlockCounts GetRecycledBlockCounts() {
    return lists.counts;
}

} // namespace Rml
