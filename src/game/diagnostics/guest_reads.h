// Reading game memory from host code that follows pointers found in it.
//
// Two rules, used by different callers:
// - The guest word check: a guest address may be followed as a word when it is a multiple of 4 inside
//   the console memory's cached window (0x80000000 to 0x807FFFFC, and with the expanded memory in force
//   0x8080C000 to 0x80FFFFFC). The host functions at game addresses and every trace test their pointers
//   with it; a byte or halfword is touched only when the word that holds it passes.
// - The guarded read of the model diagnostics: any segment's address is reduced to its physical part
//   and read when it lies in the memory (up to 0x7FFFFC, or 0x80C000 to 0xFFFFFC when expanded); any
//   other read yields 0. An unaligned address is read byte by byte, so the value is the four guest
//   bytes from that address, never a host word that spans two guest words.
//
// Console memory holds each aligned big-endian guest word as one host word, so the guest byte at A is
// the host byte at A XOR 3.
#pragma once

#include <cstdint>

namespace velto_diag {

// Whether the expanded memory is in force for the rest of the process.
bool expanded_memory_in_force();

constexpr bool is_guest_word(uint32_t address, bool expanded) {
    if ((address & 3) != 0) {
        return false;
    }
    return (address >= 0x80000000u && address <= 0x807FFFFCu) ||
           (expanded && address >= 0x8080C000u && address <= 0x80FFFFFCu);
}
inline bool is_guest_word(uint32_t address) {
    return is_guest_word(address, expanded_memory_in_force());
}

// The guest byte at an address already checked (the word holding it passed).
inline uint8_t checked_guest_byte(const uint8_t* rdram, uint32_t address) {
    return rdram[((address & 0x1FFFFFFFu) ^ 3u)];
}
// The guest word at an address already checked with `is_guest_word`.
inline uint32_t checked_guest_word(const uint8_t* rdram, uint32_t address) {
    const uint8_t* at = rdram + (address & 0x1FFFFFFFu);
    uint32_t word;
    __builtin_memcpy(&word, at, sizeof word);
    return word;
}
inline void checked_guest_word_write(uint8_t* rdram, uint32_t address, uint32_t value) {
    __builtin_memcpy(rdram + (address & 0x1FFFFFFFu), &value, sizeof value);
}

// Reads through the guest word check: the value, or `fallback` when the word holding it fails.
inline uint32_t guest_word_or(const uint8_t* rdram, uint32_t address, uint32_t fallback = 0) {
    return is_guest_word(address) ? checked_guest_word(rdram, address) : fallback;
}
inline uint32_t guest_byte_or(const uint8_t* rdram, uint32_t address, uint32_t fallback = 0) {
    return is_guest_word(address & ~3u) ? checked_guest_byte(rdram, address) : fallback;
}
inline uint32_t guest_half_or(const uint8_t* rdram, uint32_t address, uint32_t fallback = 0) {
    if (!is_guest_word(address & ~3u)) {
        return fallback;
    }
    const uint32_t word = checked_guest_word(rdram, address & ~3u);
    return (address & 2) == 0 ? word >> 16 : word & 0xFFFFu;
}
inline float guest_float_or(const uint8_t* rdram, uint32_t address, float fallback = 0.0f) {
    if (!is_guest_word(address)) {
        return fallback;
    }
    const uint32_t word = checked_guest_word(rdram, address);
    float value;
    __builtin_memcpy(&value, &word, sizeof value);
    return value;
}
inline float float_of(uint32_t bits) {
    float value;
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}
inline uint32_t bits_of(float value) {
    uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The guarded read's range test on a physical address of a four-byte read.
constexpr bool guarded_range(uint32_t physical, bool expanded) {
    return physical <= 0x7FFFFCu || (expanded && physical >= 0x80C000u && physical <= 0xFFFFFCu);
}

uint32_t diag_read_guest_word(const uint8_t* rdram, uint32_t base, uint32_t offset, bool expanded);
uint32_t diag_read_guest_word(const uint8_t* rdram, uint32_t base, uint32_t offset);
uint16_t diag_read_guest_halfword(const uint8_t* rdram, uint32_t base, uint32_t offset, bool expanded);
uint16_t diag_read_guest_halfword(const uint8_t* rdram, uint32_t base, uint32_t offset);

} // namespace velto_diag
