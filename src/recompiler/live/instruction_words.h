// Raw MIPS instruction-word fields for the live generator's planning passes, which scan a
// function's words before the core translates it and need only a few fields, not the decoder.
#pragma once

#include <cstdint>

namespace Recompiler::Live::words {

inline constexpr uint32_t kSpecial = 0x00;
inline constexpr uint32_t kRegImm = 0x01;
inline constexpr uint32_t kJal = 0x03;
inline constexpr uint32_t kCop1 = 0x11;
inline constexpr uint32_t kSpecial2 = 0x1C;

inline uint32_t field_rs(uint32_t word) {
    return (word >> 21) & 31;
}
inline uint32_t field_rt(uint32_t word) {
    return (word >> 16) & 31;
}
inline uint32_t field_rd(uint32_t word) {
    return (word >> 11) & 31;
}
inline uint32_t field_fd(uint32_t word) {
    return (word >> 6) & 31;
}

// beq/bne/blez/bgtz and their likely forms, the REGIMM branches, bc1f/bc1t.
inline bool is_conditional_branch(uint32_t word) {
    const uint32_t op = word >> 26;
    return (op >= 0x04 && op <= 0x07) || (op >= 0x14 && op <= 0x17) ||
           (op == kRegImm && (field_rt(word) & 0x0C) == 0) || (op == kCop1 && field_rs(word) == 8);
}

} // namespace Recompiler::Live::words
