// Address-space reservation and page protection.
//
// A reservation takes address space without backing it; commit makes a page range readable and
// writable. The POSIX implementation maps PROT_NONE with MAP_NORESERVE and changes protection in
// place; a Windows one would sit beside it with VirtualAlloc.
#pragma once

#include <cstddef>

namespace platform {

enum class MemoryAccess { None, Read, ReadWrite };

// Size of one page of the host; every range below starts and ends on a page boundary.
size_t page_size();

// Reserves `size` bytes of inaccessible address space; null when the host refuses.
void* reserve_memory(size_t size);
// Makes [address, address + size) readable and writable; false when the host refuses.
bool commit_memory(void* address, size_t size);
bool protect_memory(void* address, size_t size, MemoryAccess access);
// Asks for large pages over a range that is accessed at random (fewer TLB misses). Best effort.
void prefer_large_pages(void* address, size_t size);
// Drops the contents of committed pages: they read as zero again and stop using memory.
bool discard_memory(void* address, size_t size);
// Gives the whole reservation back. Null is ignored.
void release_memory(void* address, size_t size);

} // namespace platform
