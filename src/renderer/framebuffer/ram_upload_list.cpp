/*
 * Packs byte ranges into one buffer, with an entry per range holding its key, address and offset.
 * Lookups walk the entries backwards, so the latest match wins.
 */
#include "renderer/framebuffer/ram_upload_list.h"

#include <cstring>

namespace RO64 {

void RAMUploadList::clear() {
    total = 0;
    entries.clear();
}

uint8_t* RAMUploadList::reserve(uint32_t key, uint32_t address, uint32_t length) {
    const uint32_t offset = total;
    total += length;
    if (buffer.size() < total) {
        // A total of 1000 bytes gives 1500; growing may move the bytes, so pointers from earlier
        // calls go stale.
        buffer.resize(uint64_t(total) * 3 / 2);
    }
    entries.push_back({key, address, offset, length});
    return buffer.data() + offset;
}

void RAMUploadList::addRange(uint32_t key, uint32_t address, const uint8_t* source, uint32_t length) {
    uint8_t* out = reserve(key, address, length);
    if (length != 0) {
        std::memcpy(out, source, length);
    }
}

void RAMUploadList::addConsoleRange(uint32_t key, const ConsoleMemory& memory, uint32_t address,
                                    uint32_t length) {
    // Nothing beyond memory is worth carrying: a range is never longer than the memory holds.
    const uint32_t kept = uint32_t(memory.clampLength(address, length));
    readConsoleBytes(memory, address, kept, reserve(key, address, kept));
}

const RAMUploadEntry* RAMUploadList::find(uint32_t key, uint32_t address) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // With keys 2, 5 and 7 added in that order at one address, key 6 finds 5.
        if (it->address == address && it->key <= key) {
            return &*it;
        }
    }
    return nullptr;
}

const RAMUploadEntry* RAMUploadList::findWithin(uint32_t key, uint32_t start, uint32_t end) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Tests just the entry's first address, not whether its bytes reach into the range.
        if (it->address >= start && it->address < end && it->key <= key) {
            return &*it;
        }
    }
    return nullptr;
}

} // namespace RO64
