// Instruction encoders for hand-made test functions.
#pragma once

#include <cstdint>

namespace Recompiler::testing_support::enc {

constexpr uint32_t imm(int32_t v) {
    return static_cast<uint32_t>(v) & 0xFFFFu;
}
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t v) {
    return op << 26 | rs << 21 | rt << 16 | imm(v);
}
constexpr uint32_t nop() {
    return 0;
}
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t v) {
    return i_type(9, rs, rt, v);
}
constexpr uint32_t lui(uint32_t rt, uint32_t v) {
    return i_type(15, 0, rt, static_cast<int32_t>(v));
}
constexpr uint32_t lw(uint32_t rt, int32_t off, uint32_t base) {
    return i_type(35, base, rt, off);
}
constexpr uint32_t sw(uint32_t rt, int32_t off, uint32_t base) {
    return i_type(43, base, rt, off);
}
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) {
    return i_type(4, rs, rt, words);
}
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t words) {
    return i_type(5, rs, rt, words);
}
constexpr uint32_t beql(uint32_t rs, uint32_t rt, int32_t words) {
    return i_type(20, rs, rt, words);
}
constexpr uint32_t bgezal(uint32_t rs, int32_t words) {
    return i_type(1, rs, 17, words);
}
constexpr uint32_t j(uint32_t target) {
    return 2u << 26 | ((target >> 2) & 0x03FFFFFFu);
}
constexpr uint32_t jal(uint32_t target) {
    return 3u << 26 | ((target >> 2) & 0x03FFFFFFu);
}
constexpr uint32_t jr(uint32_t rs) {
    return rs << 21 | 8;
}
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) {
    return rs << 21 | rd << 11 | 9;
}
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return rs << 21 | rt << 16 | rd << 11 | 0x21;
}
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) {
    return rt << 16 | rd << 11 | sa << 6;
}
constexpr uint32_t syscall() {
    return 0x0C;
}
constexpr uint32_t brk() {
    return 0x0D;
}
constexpr uint32_t cache() {
    return 0xBC000000u;
}
constexpr uint32_t ctc1(uint32_t rt, uint32_t cs) {
    return 0x44C00000u | rt << 16 | cs << 11;
}

constexpr uint32_t kRa = 31;
constexpr uint32_t kSp = 29;

} // namespace Recompiler::testing_support::enc
