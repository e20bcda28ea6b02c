// The console's memory: one host region that translated code addresses through `rdram`.
//
// 4 GiB of address space is reserved with no access and its first 512 MiB (guest 0x80000000 to
// 0x9FFFFFFF) made readable and writable, so a stray guest access past the committed part faults
// instead of touching host data. Fresh pages read as zero. Move-only; the region is released when
// the owner dies.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace recomp {

class ConsoleMemory {
public:
    // Reserves and commits; check valid() (the host may refuse the reservation).
    ConsoleMemory();
    ~ConsoleMemory();
    ConsoleMemory(ConsoleMemory&& other) noexcept;
    ConsoleMemory& operator=(ConsoleMemory&& other) noexcept;
    ConsoleMemory(const ConsoleMemory&) = delete;
    ConsoleMemory& operator=(const ConsoleMemory&) = delete;

    bool valid() const { return base_ != nullptr; }
    // The base pointer handed to every translated function: guest address 0x80000000.
    uint8_t* rdram() const { return base_; }
    static constexpr uint64_t committed_size() { return kConsoleMemoryCommitted; }
    static constexpr uint64_t reserved_size() { return kConsoleMemoryReserve; }

private:
    void release();
    uint8_t* base_ = nullptr;
};

} // namespace recomp
