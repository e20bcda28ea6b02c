// The one checked way for host code to reach console memory through a guest pointer it was handed
// (by the game, a mod or a task record).
//
// Translated code keeps the one-addition rule of guest_context.h; host code that takes an address
// from outside goes through here instead, so a bad pointer is refused rather than turned into a
// stray host access. Valid ranges lie wholly inside the committed part of console memory, guest
// 0x80000000 up to 0xA0000000. Addresses are the low 32 bits of a register. Copies follow the
// byte-lane rule: guest byte A lives at host offset (A - 0x80000000) ^ 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/guest_context.h"

namespace recomp {

inline constexpr uint64_t kGuestCommittedEnd = uint64_t{kGuestBase} + kConsoleMemoryCommitted;
// Longest text read_guest_string returns; longer texts are cut there.
inline constexpr size_t kGuestStringLimit = 64 * 1024;

// True when [address, address + length) lies inside committed console memory (64-bit arithmetic,
// so no length wraps around).
inline constexpr bool guest_range_valid(uint32_t address, uint64_t length) {
    return address >= kGuestBase && address <= kGuestCommittedEnd && length <= kGuestCommittedEnd - address;
}

class GuestMemory {
public:
    explicit GuestMemory(uint8_t* rdram) : rdram_(rdram) {}

    uint8_t* rdram() const { return rdram_; }

    // Byte-lane copies of `length` bytes; false, with nothing copied, when the range is invalid.
    bool read(uint32_t address, void* dst, size_t length) const;
    bool write(uint32_t address, const void* src, size_t length) const;
    // Fills the range with one byte value.
    bool fill(uint32_t address, uint8_t value, size_t length) const;

    // Aligned 32-bit words; nullopt/false for a misaligned or invalid address. Inline: host functions on
    // hot paths (the overlay dispatcher) read a handful of game variables per call.
    std::optional<uint32_t> read_u32(uint32_t address) const {
        if ((address & 3) != 0 || !guest_range_valid(address, 4)) {
            return std::nullopt;
        }
        uint32_t word;
        std::memcpy(&word, rdram_ + (address - kGuestBase), 4);
        return word;
    }
    bool write_u32(uint32_t address, uint32_t value) const {
        if ((address & 3) != 0 || !guest_range_valid(address, 4)) {
            return false;
        }
        std::memcpy(rdram_ + (address - kGuestBase), &value, 4);
        return true;
    }
    std::optional<uint8_t> read_u8(uint32_t address) const {
        if (!guest_range_valid(address, 1)) {
            return std::nullopt;
        }
        return rdram_[(address - kGuestBase) ^ 3];
    }
    bool write_u8(uint32_t address, uint8_t value) const {
        if (!guest_range_valid(address, 1)) {
            return false;
        }
        rdram_[(address - kGuestBase) ^ 3] = value;
        return true;
    }

    // The zero-terminated text at the address, stopping at the end of committed memory and after
    // `limit` bytes; nullopt when the address itself is invalid.
    std::optional<std::string> read_string(uint32_t address, size_t limit = kGuestStringLimit) const;

private:
    uint8_t* rdram_;
};

// The text whose guest address is in a0, for host functions offered to mods. An invalid address
// reads as the empty text.
std::string read_guest_string(uint8_t* rdram, GuestCpuContext* ctx);

} // namespace recomp
