/*
 * Reserves the region, commits its first part and ties both to one owning pointer; null stands for
 * a failed construction or a moved-from object.
 */
#include "runtime/console_memory.h"

#include <utility>

#include "platform/virtual_memory.h"

namespace recomp {

ConsoleMemory::ConsoleMemory() {
    void* region = platform::reserve_memory(kConsoleMemoryReserve);
    if (region == nullptr) {
        return;
    }
    // base_ is set only after the commit succeeds, so a failed commit gives the reservation back
    // and valid() stays false.
    if (!platform::commit_memory(region, kConsoleMemoryCommitted)) {
        platform::release_memory(region, kConsoleMemoryReserve);
        return;
    }
    base_ = static_cast<uint8_t*>(region);
}

ConsoleMemory::~ConsoleMemory() {
    release();
}

ConsoleMemory::ConsoleMemory(ConsoleMemory&& other) noexcept : base_(std::exchange(other.base_, nullptr)) {}

ConsoleMemory& ConsoleMemory::operator=(ConsoleMemory&& other) noexcept {
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
    }
    return *this;
}

void ConsoleMemory::release() {
    platform::release_memory(std::exchange(base_, nullptr), kConsoleMemoryReserve);
}

} // namespace recomp
