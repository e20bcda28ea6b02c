// The contract between translated code and its host.
//
// Every translated function, every host function that stands in for one, native mod libraries and
// the code the live recompiler emits share this register record and these addressing rules byte for
// byte. Console memory is one host region; `rdram` is its start and stands for guest address
// 0x80000000. Aligned 32-bit words are kept in host order, so bytes sit at (offset ^ 3) and
// halfwords at (offset ^ 2) inside their word.
#pragma once

#include <cstddef>
#include <cstdint>

// A 32-bit view of one half of a 64-bit floating-point register. The odd-single pointer aims into the
// middle of `fpr`, so every access through it must be allowed to alias the 64-bit slots: without this,
// an optimiser may keep a slot in a register across a write through the pointer.
using GuestFprWord = uint32_t __attribute__((may_alias));

struct GuestCpuContext {
    uint64_t gpr[32];
    uint64_t fpr[32];           // a double, or a single in the low 32 bits
    uint64_t reserved[2];       // zeroed at creation, never read
    GuestFprWord* odd_fpr_word; // word of odd single f1; f(2k+1) is at odd_fpr_word + 2k words
    uint32_t status;
    uint8_t fr_mode; // copy of status bit 26
};

static_assert(offsetof(GuestCpuContext, gpr) == 0x000);
static_assert(offsetof(GuestCpuContext, fpr) == 0x100);
static_assert(offsetof(GuestCpuContext, reserved) == 0x200);
static_assert(offsetof(GuestCpuContext, odd_fpr_word) == 0x210);
static_assert(offsetof(GuestCpuContext, status) == 0x218);
static_assert(offsetof(GuestCpuContext, fr_mode) == 0x21C);
static_assert(sizeof(GuestCpuContext) == 0x220);

using GuestFunction = void(uint8_t* rdram, GuestCpuContext* ctx);

namespace recomp {

inline constexpr uint32_t kGuestBase = 0x80000000u;
inline constexpr uint64_t kConsoleMemoryReserve = 0x100000000ull;  // 4 GiB reserved
inline constexpr uint64_t kConsoleMemoryCommitted = 0x20000000ull; // first 512 MiB read-write
inline constexpr uint32_t kDefaultStatus = 0xFF01;
inline constexpr size_t kEvenFprHighWordOffset = 0x104; // fr_mode 0: f1 is the high word of f0
inline constexpr size_t kOddFprLowWordOffset = 0x108;   // fr_mode 1: f1 is the low word of f1

// Host offset of a guest address held sign-extended in a register: one addition, as translated code does.
inline constexpr uint64_t guest_offset(uint64_t reg_address) {
    return reg_address + uint64_t{kGuestBase};
}

// Puts the odd-single pointer and mode of a freshly zeroed record in their reset state.
inline void reset_fpr_mode(GuestCpuContext& ctx) {
    ctx.odd_fpr_word =
        reinterpret_cast<GuestFprWord*>(reinterpret_cast<uint8_t*>(&ctx) + kEvenFprHighWordOffset);
    ctx.fr_mode = 0;
}

// Typed access to console memory at a guest address (host-order words, byte and halfword lanes).
inline uint8_t* host_pointer(uint8_t* rdram, uint64_t reg_address) {
    return rdram + guest_offset(reg_address);
}

inline uint32_t load_u32(const uint8_t* rdram, uint64_t address) {
    return *reinterpret_cast<const uint32_t*>(rdram + guest_offset(address));
}
inline void store_u32(uint8_t* rdram, uint64_t address, uint32_t value) {
    *reinterpret_cast<uint32_t*>(rdram + guest_offset(address)) = value;
}
inline uint16_t load_u16(const uint8_t* rdram, uint64_t address) {
    return *reinterpret_cast<const uint16_t*>(rdram + (guest_offset(address) ^ 2));
}
inline void store_u16(uint8_t* rdram, uint64_t address, uint16_t value) {
    *reinterpret_cast<uint16_t*>(rdram + (guest_offset(address) ^ 2)) = value;
}
inline uint8_t load_u8(const uint8_t* rdram, uint64_t address) {
    return rdram[guest_offset(address) ^ 3];
}
inline void store_u8(uint8_t* rdram, uint64_t address, uint8_t value) {
    rdram[guest_offset(address) ^ 3] = value;
}
inline uint64_t load_u64(const uint8_t* rdram, uint64_t address) {
    return (uint64_t{load_u32(rdram, address)} << 32) | load_u32(rdram, address + 4);
}
inline void store_u64(uint8_t* rdram, uint64_t address, uint64_t value) {
    store_u32(rdram, address, static_cast<uint32_t>(value >> 32));
    store_u32(rdram, address + 4, static_cast<uint32_t>(value));
}

// Sign-extends a 32-bit guest value the way registers hold it.
inline constexpr uint64_t sign_extend32(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

} // namespace recomp
