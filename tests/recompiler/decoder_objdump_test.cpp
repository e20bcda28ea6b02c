// The decoder against the MIPS disassembler of binutils, over a few million generated words.
//
// One binary holds every word; one disassembler run reads it. Word fields are drawn so that every
// opcode, function code, format and register slot occurs, each register field being zero often
// enough that the forms with reserved-zero fields appear too.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "recompiler/decoder.h"

namespace {

using Recompiler::Instruction;

constexpr uint32_t kBase = 0x80000000u;

std::vector<uint32_t> generate_words(size_t count) {
    std::mt19937 rng(20261216);
    std::vector<uint32_t> words;
    words.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t w = rng();
        // Zero each 5-bit field with probability 3/8 so that reserved-zero forms are common.
        for (int shift : {21, 16, 11, 6}) {
            if ((rng() & 7) < 3) {
                w &= ~(31u << shift);
            }
        }
        if ((rng() & 15) == 0) {
            w &= 0xFC00003Fu; // bare opcode and function: nop-like and code-less forms
        }
        words.push_back(w);
    }
    // And a sweep of each instruction id: its fixed bits with random operand bits.
    for (size_t id = 0; id < static_cast<size_t>(Recompiler::InstrId::invalid); ++id) {
        const Instruction probe = Recompiler::example_word(static_cast<Recompiler::InstrId>(id), 0);
        for (int k = 0; k < 64; ++k) {
            words.push_back(Recompiler::example_word(static_cast<Recompiler::InstrId>(id), rng()).word());
        }
        (void)probe;
    }
    return words;
}

std::string objdump_path() {
    return "mips-linux-gnu-objdump";
}

// Rewrites our text to the disassembler's for the pseudo-instructions the core relies on.
std::string as_disassembler_would(const Instruction& insn) {
    using Recompiler::InstrId;
    switch (insn.id()) {
    case InstrId::nop:
        return "sll zero,zero,0x0";
    case InstrId::b:
        return fmt::format("beq zero,zero,0x{:x}", insn.branch_target());
    case InstrId::ori: // the disassembler prints its "dli" form even with aliases off
        if (insn.rs() == 0) {
            return fmt::format("dli {},0x{:x}", Recompiler::gpr_name(insn.rt()), insn.imm16());
        }
        return insn.disassemble();
    case InstrId::sub:
    case InstrId::dsub:
    case InstrId::dsubu: // the disassembler's negation forms; the core keeps only negu
        if (insn.rs() == 0) {
            const char* neg = insn.id() == InstrId::sub    ? "neg"
                              : insn.id() == InstrId::dsub ? "dneg"
                                                           : "dnegu";
            return fmt::format("{} {},{}", neg, Recompiler::gpr_name(insn.rd()),
                               Recompiler::gpr_name(insn.rt()));
        }
        return insn.disassemble();
    case InstrId::c_sf_d:
        return "c.sf.d" + insn.disassemble().substr(6);
    case InstrId::c_seq_d:
        return "c.seq.d" + insn.disassemble().substr(7);
    default:
        return insn.disassemble();
    }
}

TEST(DecoderObjdump, AgreesOnGeneratedWords) {
    if (std::system("mips-linux-gnu-objdump --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mips-linux-gnu-objdump not installed";
    }
    const std::vector<uint32_t> words = generate_words(2'100'000);
    const std::string bin = testing::TempDir() + "/decoder_words.bin";
    {
        std::ofstream out(bin, std::ios::binary);
        for (uint32_t w : words) {
            const char bytes[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
            out.write(bytes, 4);
        }
    }
    const std::string cmd = objdump_path() +
                            " -D -z -b binary -m mips:4300 -M no-aliases -EB --adjust-vma=0x" +
                            fmt::format("{:x}", kBase) + " " + bin;
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    size_t checked = 0;
    size_t mismatches = 0;
    std::map<std::string, size_t> seen;
    std::set<std::string> reported;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // "    80000000:\t00000000 \tsll\tzero,zero,0x0"
        std::string text(line);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        const size_t colon = text.find(":\t");
        if (colon == std::string::npos || text.find('\t', colon + 2) == std::string::npos) {
            continue;
        }
        const uint32_t address = static_cast<uint32_t>(std::stoul(text.substr(0, colon), nullptr, 16));
        const size_t index = (address - kBase) / 4;
        std::string theirs = text.substr(text.find('\t', colon + 2) + 1);
        for (char& c : theirs) {
            if (c == '\t') {
                c = ' ';
            }
        }
        const Instruction insn(words[index], address);
        std::string ours =
            insn.valid() ? as_disassembler_would(insn) : fmt::format(".word 0x{:x}", words[index]);
        ++checked;
        ++seen[std::string(insn.name())];
        if (ours != theirs) {
            ++mismatches;
            // Report one example per pair of mnemonics so one fault does not hide the others.
            const std::string key = ours.substr(0, ours.find(' ')) + "/" + theirs.substr(0, theirs.find(' '));
            if (reported.insert(key).second && reported.size() <= 60) {
                ADD_FAILURE() << fmt::format("{:08x}: ours '{}' disassembler '{}'", words[index], ours,
                                             theirs);
            }
        }
    }
    pclose(pipe);
    EXPECT_EQ(checked, words.size());
    EXPECT_EQ(mismatches, 0u);
    // Every instruction id of the table occurred at least once.
    for (size_t i = 0; i < static_cast<size_t>(Recompiler::InstrId::count); ++i) {
        const auto name = std::string(Recompiler::instr_name(static_cast<Recompiler::InstrId>(i)));
        EXPECT_GT(seen[name], 0u) << name;
    }
}

// The pseudo-instruction configuration the idle-loop and negation handling depend on.
TEST(Decoder, PseudoInstructionForms) {
    struct Case {
        uint32_t word;
        const char* text;
    };
    const Case cases[] = {
        {0x00000000, "nop"},
        {0x1000FFFF, "b 0x80000000"},           // beq zero,zero: b
        {0x10800003, "beq a0,zero,0x80000010"}, // no beqz
        {0x14A00003, "bne a1,zero,0x80000010"}, // no bnez
        {0x00052023, "negu a0,a1"},             // subu with rs zero
        {0x00A02025, "or a0,a1,zero"},          // no move
        {0x00A02027, "nor a0,a1,zero"},         // no not
        {0x04110003, "bgezal zero,0x80000010"}, // no bal
        {0x0320F809, "jalr t9"},
        {0x03E00008, "jr ra"},
        {0x0000000F, "sync"},
        {0x42000018, "eret"},
        {0x42000001, "tlbr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Instruction(c.word, 0x80000000).disassemble(), c.text) << std::hex << c.word;
    }
    EXPECT_EQ(Instruction(0x46200038, 0x80000000).name(), "c.df.d");
    EXPECT_EQ(Instruction(0x4620003A, 0x80000000).name(), "c.deq.d");
}

TEST(Decoder, TargetsAndProperties) {
    const Instruction jal(0x0C000100, 0x80001000);
    EXPECT_EQ(jal.jump_target(), 0x80000400u);
    EXPECT_TRUE(jal.is_jump());
    EXPECT_EQ(jal.disassemble(Recompiler::TargetStyle::Label), "jal 0x80000400");
    const Instruction j(0x08000100, 0x80001000);
    EXPECT_EQ(j.disassemble(Recompiler::TargetStyle::Label), "j L_80000400");
    EXPECT_EQ(Instruction(0x08000100, 0).jump_target(), 0x80000400u); // address 0 uses the kseg0 region
    const Instruction back(0x1000FFFF, 0x80001000);
    EXPECT_EQ(back.branch_target(), 0x80001000u);
    EXPECT_TRUE(back.is_branch());
    EXPECT_TRUE(Instruction(0x50000001, 0).is_likely()); // beql
    EXPECT_TRUE(Instruction(0x24010001, 0).modifies_rt());
    EXPECT_TRUE(Instruction(0x00221821, 0).modifies_rd());
    EXPECT_FALSE(Instruction(0xAC220000, 0).modifies_rt()); // sw reads rt
}

} // namespace
