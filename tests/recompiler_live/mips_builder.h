// A tiny MIPS encoder and a context builder for the live generator's tests: functions are laid out
// one after another from a base address in one section, followed by optional data words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recompiler/context.h"

namespace live_test {

// Turns register numbers and immediates into 32-bit MIPS instruction words, then packs lists of
// such words into a recompiler context that a test can feed to the generator. The per-instruction
// helpers take operands in assembly order and pass them to a few format encoders, which place the
// bit fields. make_context lays the resulting words out from kCodeBase, and address_of_word
// repeats that layout arithmetic so a jump target or data address can be computed from the same
// function list. Nothing here inserts delay slots, so the word after each branch or jump has to be
// supplied by the caller.
enum Reg : uint32_t {
    zero = 0,
    at = 1,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    a2 = 6,
    a3 = 7,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t3 = 11,
    t4 = 12,
    sp = 29,
    ra = 31
};

// Fields are not masked, so registers and shift amounts must stay within 0 to 31 or they spill
// into the neighbouring field. For example, addu(v0, a0, a1) gives 0x00851021.
inline uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The mask keeps a sign-extended negative immediate from overwriting the register and opcode
// fields: -4 arrives as 0xFFFFFFFC and is stored as 0xFFFC.
inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// Takes a byte address and stores its word index without the top four bits, which the CPU takes
// from the delay slot's address. Thus jal(0x80001000) encodes as 0x0C000400, and caller and target
// must share a 256 MB region.
inline uint32_t j_type(uint32_t op, uint32_t target) {
    return (op << 26) | ((target >> 2) & 0x3FFFFFF);
}
inline uint32_t cop1(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return (0x11u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}

inline constexpr uint32_t kNop = 0;
inline uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return r_type(0x21, rs, rt, rd);
}
inline uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) {
    return r_type(0x26, rs, rt, rd);
}
inline uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) {
    return i_type(0x09, rs, rt, static_cast<uint32_t>(imm));
}
inline uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) {
    return r_type(0x00, 0, rt, rd, sa);
}
inline uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) {
    return r_type(0x03, 0, rt, rd, sa);
}
// The immediate is the upper half itself, not a full address: 0x8000 loads 0x80000000.
inline uint32_t lui(uint32_t rt, uint32_t imm) {
    return i_type(0x0F, 0, rt, imm);
}
inline uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) {
    return i_type(0x23, base, rt, static_cast<uint32_t>(offset));
}
// In big-endian order, an unaligned word at p is read with lwl at offset 0 and lwr at offset 3;
// swl and swr pair up the same way.
inline uint32_t lwl(uint32_t rt, int32_t offset, uint32_t base) {
    return i_type(0x22, base, rt, static_cast<uint32_t>(offset));
}
inline uint32_t lwr(uint32_t rt, int32_t offset, uint32_t base) {
    return i_type(0x26, base, rt, static_cast<uint32_t>(offset));
}
// Branches when the FP condition flag is set, which c_eq_s writes. The offset counts words, as in
// beq.
inline uint32_t bc1t(int32_t offset) {
    return (0x11u << 26) | (8u << 21) | (1u << 16) | (static_cast<uint32_t>(offset) & 0xFFFF);
}
inline uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) {
    return i_type(0x2B, base, rt, static_cast<uint32_t>(offset));
}
inline uint32_t swl(uint32_t rt, int32_t offset, uint32_t base) {
    return i_type(0x2A, base, rt, static_cast<uint32_t>(offset));
}
inline uint32_t swr(uint32_t rt, int32_t offset, uint32_t base) {
    return i_type(0x2E, base, rt, static_cast<uint32_t>(offset));
}
inline uint32_t lwc1(uint32_t ft, int32_t offset, uint32_t base) {
    return i_type(0x31, base, ft, static_cast<uint32_t>(offset));
}
// The offset is in instructions relative to the delay slot, not in bytes: 2 on a branch at word 0
// lands on word 3, and -1 branches to itself.
inline uint32_t beq(uint32_t rs, uint32_t rt, int32_t offset) {
    return i_type(0x04, rs, rt, static_cast<uint32_t>(offset));
}
inline uint32_t bne(uint32_t rs, uint32_t rt, int32_t offset) {
    return i_type(0x05, rs, rt, static_cast<uint32_t>(offset));
}
inline uint32_t jr(uint32_t rs) {
    return r_type(0x08, rs, 0, 0);
}
inline uint32_t jal(uint32_t target) {
    return j_type(0x03, target);
}
// The quotient goes to LO and the remainder to HI, so results are fetched with mflo and mfhi.
inline uint32_t div_(uint32_t rs, uint32_t rt) {
    return r_type(0x1A, rs, rt, 0);
}
inline uint32_t multu(uint32_t rs, uint32_t rt) {
    return r_type(0x19, rs, rt, 0);
}
inline uint32_t mfhi(uint32_t rd) {
    return r_type(0x10, 0, 0, rd);
}
inline uint32_t mflo(uint32_t rd) {
    return r_type(0x12, 0, 0, rd);
}
inline uint32_t syscall() {
    return 0x0C;
}
inline uint32_t break_() {
    return 0x0D;
}
inline uint32_t mtc0(uint32_t rt, uint32_t rd) {
    return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11);
}
inline uint32_t mtc1(uint32_t rt, uint32_t fs) {
    return (0x11u << 26) | (4u << 21) | (rt << 16) | (fs << 11);
}
inline uint32_t mfc1(uint32_t rt, uint32_t fs) {
    return (0x11u << 26) | (0u << 21) | (rt << 16) | (fs << 11);
}
// Here cs names an FP control register rather than a data register; 31 holds the rounding mode and
// the condition flag.
inline uint32_t ctc1(uint32_t rt, uint32_t cs) {
    return (0x11u << 26) | (6u << 21) | (rt << 16) | (cs << 11);
}
inline uint32_t cfc1(uint32_t rt, uint32_t cs) {
    return (0x11u << 26) | (2u << 21) | (rt << 16) | (cs << 11);
}
inline constexpr uint32_t kFmtS = 16;
inline uint32_t round_w_s(uint32_t fd, uint32_t fs) {
    return cop1(kFmtS, 0, fs, fd, 0x0C);
}
inline uint32_t ceil_w_s(uint32_t fd, uint32_t fs) {
    return cop1(kFmtS, 0, fs, fd, 0x0E);
}
inline uint32_t floor_w_s(uint32_t fd, uint32_t fs) {
    return cop1(kFmtS, 0, fs, fd, 0x0F);
}
// Rounds by the mode currently set in the FP control register, unlike the round, ceil and floor
// forms, which fix their own.
inline uint32_t cvt_w_s(uint32_t fd, uint32_t fs) {
    return cop1(kFmtS, 0, fs, fd, 0x24);
}
inline uint32_t c_eq_s(uint32_t fs, uint32_t ft) {
    return cop1(kFmtS, ft, fs, 0, 0x32);
}
inline uint32_t add_s(uint32_t fd, uint32_t fs, uint32_t ft) {
    return cop1(kFmtS, ft, fs, fd, 0);
}
inline uint32_t mov_s(uint32_t fd, uint32_t fs) {
    return cop1(kFmtS, 0, fs, fd, 6);
}
inline uint32_t swc1(uint32_t ft, int32_t offset, uint32_t base) {
    return i_type(0x39, base, ft, static_cast<uint32_t>(offset));
}

struct FunctionSource {
    std::string name;
    std::vector<uint32_t> words; // host-order instruction words
};

inline constexpr uint32_t kCodeBase = 0x80001000;

// Functions from kCodeBase on, then `data` words; one non-relocatable section holds them all.
inline Recompiler::Context make_context(const std::vector<FunctionSource>& functions,
                                        const std::vector<uint32_t>& data = {}) {
    Recompiler::Context context;
    Recompiler::Section section;
    section.ram_addr = kCodeBase;
    section.executable = true;
    section.name = ".text";
    uint32_t offset = 0;
    const auto append = [&](uint32_t word) {
        // Emits the most significant byte first, so the ROM image is big-endian whatever the host
        // order.
        for (int shift = 24; shift >= 0; shift -= 8) {
            context.rom.push_back(static_cast<uint8_t>(word >> shift));
        }
    };
    std::vector<Recompiler::Function> built;
    for (const auto& source : functions) {
        Recompiler::Function function;
        // ROM offset 0 corresponds to kCodeBase, so one running offset yields both addresses.
        function.vram = kCodeBase + offset;
        function.rom = offset;
        function.name = source.name;
        for (uint32_t word : source.words) {
            // Function words are kept byte-swapped, so on a little-endian host their memory bytes
            // match the ROM: 0x27BDFFE0 is stored as 0xE0FFBD27.
            function.words.push_back(__builtin_bswap32(word));
            append(word);
            offset += 4;
        }
        built.push_back(std::move(function));
    }
    for (uint32_t word : data) {
        append(word);
        offset += 4;
    }
    // The size covers the trailing data words as well as the code.
    section.size = offset;
    context.sections.push_back(section);
    for (auto& function : built) {
        context.add_function(std::move(function));
    }
    return context;
}

// With functions of 3 and 5 words, function 1, word 2 gives 0x80001000 + 12 + 8 = 0x80001014.
// Passing functions.size() as the function index addresses the data words; a larger index would
// read past the vector.
inline uint32_t address_of_word(const std::vector<FunctionSource>& functions, size_t function, size_t word) {
    uint32_t address = kCodeBase;
    for (size_t i = 0; i < function; ++i) {
        address += 4 * static_cast<uint32_t>(functions[i].words.size());
    }
    return address + 4 * static_cast<uint32_t>(word);
}

} // namespace live_test
