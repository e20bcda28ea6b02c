/*
 * Wraps mmap, mprotect, madvise and munmap for ranges that are reserved first, then committed,
 * discarded or protected in place, and at last released whole.
 */
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* reserve_memory(size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test for null.
    return p == MAP_FAILED ? nullptr : p;
}

static int protection_of(MemoryAccess access) {
    switch (access) {
    case MemoryAccess::None:
        return PROT_NONE;
    case MemoryAccess::Read:
        return PROT_READ;
    case MemoryAccess::ReadWrite:
        return PROT_READ | PROT_WRITE;
    }
    return PROT_NONE;
}

bool protect_memory(void* address, size_t size, MemoryAccess access) {
    return mprotect(address, size, protection_of(access)) == 0;
}

bool commit_memory(void* address, size_t size) {
    return protect_memory(address, size, MemoryAccess::ReadWrite);
}

void prefer_large_pages(void* address, size_t size) {
    madvise(address, size, MADV_HUGEPAGE);
}

bool discard_memory(void* address, size_t size) {
    // The range stays mapped with its protection, so discarded pages can be written again without
    // another commit.
    return madvise(address, size, MADV_DONTNEED) == 0;
}

void release_memory(void* address, size_t size) {
    if (address != nullptr) {
        munmap(address, size);
    }
}

} // namespace platform
