// Console-memory bytes gathered for one frame, so that the GPU work recorded later reads the memory as it
// was when the frame was built. The list holds console byte streams (the byte at each range's first
// address first); `addConsoleRange` reads them from console memory by address, bounded by its size.
//
// Ranges are appended under a key (a framebuffer pair's index, usually); `find` returns the newest range
// at an address whose key is not above the one asked for. Used by one thread at a time.
#pragma once

#include "renderer/framebuffer/console_memory.h"

#include <cstdint>
#include <vector>

namespace RO64 {

struct RAMUploadEntry {
    uint32_t key = 0;
    uint32_t address = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

class RAMUploadList {
public:
    // Empties the list; the buffer keeps its size.
    void clear();
    // Appends `length` bytes already in console order.
    void addRange(uint32_t key, uint32_t address, const uint8_t* source, uint32_t length);
    // Appends `length` console bytes read from memory at `address`; bytes past the end of memory read as 0.
    void addConsoleRange(uint32_t key, const ConsoleMemory& memory, uint32_t address, uint32_t length);
    // The newest range at `address` whose key is at most `key`, or null.
    const RAMUploadEntry* find(uint32_t key, uint32_t address) const;
    // The newest range starting in [start, end) whose key is at most `key`, or null.
    const RAMUploadEntry* findWithin(uint32_t key, uint32_t start, uint32_t end) const;
    const uint8_t* data(const RAMUploadEntry& entry) const { return buffer.data() + entry.offset; }

    uint32_t totalBytes() const { return total; }
    const std::vector<RAMUploadEntry>& ranges() const { return entries; }

private:
    uint8_t* reserve(uint32_t key, uint32_t address, uint32_t length);

    uint32_t total = 0;
    std::vector<uint8_t> buffer;
    std::vector<RAMUploadEntry> entries;
};

} // namespace RO64
