// The core's analysis, call matching and failure reports, including the faults mended in it:
// bounds-checked jump-table reads, several jr through one table, branches that leave the function.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>

#include "context_fixture.h"
#include "encode.h"
#include "recompiler/analysis.h"
#include "recompiler/operations.h"
#include "recompiler/recompilation.h"
#include "recording_generator.h"

namespace {

using namespace Recompiler;
using namespace Recompiler::testing_support;
using namespace Recompiler::testing_support::enc;

std::vector<Instruction> decode(const Function& f) {
    std::vector<Instruction> out;
    for (size_t k = 0; k < f.words.size(); ++k) {
        out.emplace_back(__builtin_bswap32(f.words[k]), f.vram + 4u * static_cast<uint32_t>(k));
    }
    return out;
}

bool analyse(ContextFixture& fx, size_t function, std::vector<JumpTable>& tables) {
    const Function& f = fx.context.functions[function];
    const std::vector<Instruction> insns = decode(f);
    return find_function_jump_tables(fx.context, f, insns, tables);
}

// lui/addu/lw/jr through a table at 0x80000000 + `table_offset`, index in register 2.
std::vector<uint32_t> switch_code(int32_t table_offset) {
    return {lui(1, 0x8000), addu(1, 1, 2), lw(2, table_offset, 1), jr(2), nop(), addiu(3, 0, 1),
            jr(kRa),        nop()};
}

TEST(JumpTables, TableRunningOffTheImageEndsThere) {
    std::vector<uint32_t> words = switch_code(0x20); // table at word 8, the image's last two words
    words.push_back(0x80000014);
    words.push_back(0x80000018);
    ContextFixture fx(words);
    fx.add("f", 0, 8);
    std::vector<JumpTable> tables;
    ASSERT_TRUE(analyse(fx, 0, tables));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].entries, (std::vector<uint32_t>{0x80000014, 0x80000018}));
}

TEST(JumpTables, TableOutsideTheImageFailsWithMessage) {
    ContextFixture fx(switch_code(0x7FF0)); // far past the 32-byte image
    fx.add("f", 0, 8);
    std::vector<JumpTable> tables;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(analyse(fx, 0, tables));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to determine size of jump table at 0x80007FF0 for instruction at 0x8000000C\n");
}

TEST(JumpTables, TwoJrThroughOneTableBothGetTheEntries) {
    std::vector<uint32_t> words = {
        lui(1, 0x8000), addu(1, 1, 2), lw(2, 0x30, 1), jr(2), nop(), // 0-4
        lui(1, 0x8000), addu(1, 1, 4), lw(4, 0x30, 1), jr(4), nop(), // 5-9
        addiu(3, 0, 1), jr(kRa),                                     // 10-11 (0x80000028..)
        0x80000028,     0x8000002C,                                  // 12-13: the table
    };
    ContextFixture fx(words);
    fx.add("f", 0, 12);
    std::vector<JumpTable> tables;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(analyse(fx, 0, tables));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].entries, tables[1].entries);
    EXPECT_EQ(tables[0].entries, (std::vector<uint32_t>{0x80000028, 0x8000002C}));
    EXPECT_NE(tables[0].jr_vram, tables[1].jr_vram);
}

TEST(JumpTables, AddiuBaseAndStackSlots) {
    struct Case {
        const char* name;
        std::vector<uint32_t> prefix; // instructions before jr 2
        bool ok;
        size_t tables;
        const char* message;
    };
    const Case cases[] = {
        {"addiu_base", {lui(1, 0x8000), addiu(1, 1, 0x40), addu(1, 1, 2), lw(2, 0, 1)}, true, 1, ""},
        {"addiu_and_offset_clears",
         {lui(1, 0x8000), addiu(1, 1, 0x40), addu(1, 1, 2), lw(2, 4, 1)},
         true,
         0,
         ""},
        {"second_addiu_clears",
         {lui(1, 0x8000), addiu(1, 1, 4), addiu(1, 1, 0x3C), addu(1, 1, 2), lw(2, 0, 1)},
         true,
         0,
         ""},
        {"through_stack_slot",
         {lui(1, 0x8000), sw(1, 0x10, kSp), lw(5, 0x10, kSp), addu(1, 5, 2), lw(2, 0x40, 1)},
         true,
         1,
         ""},
        {"negative_stack_offset", {lw(5, -4, kSp)}, false, 0, "Negative offset for lw from stack: -4\n"},
        {"misaligned_stack_store",
         {sw(5, 6, kSp)},
         false,
         0,
         "Invalid alignment on offset for sw to stack: 6\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = c.prefix;
        words.push_back(jr(2));
        words.push_back(nop());
        words.push_back(jr(kRa));
        words.push_back(nop());
        const size_t code = words.size();
        words.resize(16, 0);
        words.push_back(0x80000000u + 4u * static_cast<uint32_t>(code - 2)); // word 16 = 0x80000040
        words.push_back(0);
        ContextFixture fx(words);
        fx.add("f", 0, code);
        std::vector<JumpTable> tables;
        testing::internal::CaptureStderr();
        EXPECT_EQ(analyse(fx, 0, tables), c.ok) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
        EXPECT_EQ(tables.size(), c.tables) << c.name;
        if (c.ok && c.tables == 1) {
            EXPECT_EQ(tables[0].vram, 0x80000040u) << c.name;
        }
    }
}

struct Recompiled {
    bool ok;
    std::string trace;
    std::string err;
};

Recompiled recompile(ContextFixture& fx, size_t index) {
    RecordingGenerator gen;
    std::ostringstream text;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const bool ok = recompile_mips_function(gen, fx.context, index, text, {}, false);
    testing::internal::GetCapturedStdout();
    return {ok, gen.trace(), testing::internal::GetCapturedStderr()};
}

TEST(Branches, ConditionalBranchOutOfTheFunctionFails) {
    // f is words 2..5; its beq targets word 0, where no function starts.
    ContextFixture fx({nop(), nop(), beq(4, 0, -3), nop(), jr(kRa), nop()});
    fx.add("f", 2, 4);
    const Recompiled r = recompile(fx, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err.find("[Warn] Function f is branching outside of the function (to 0x80000000)"),
              std::string::npos);
    EXPECT_EQ(r.trace.find("label"), std::string::npos); // no label of another function's code
}

TEST(Branches, ConditionalBranchToAFunctionIsATailCall) {
    ContextFixture fx({jr(kRa), nop(), beq(4, 0, -3), nop(), jr(kRa), nop()});
    fx.add("g", 0, 2);
    fx.add("f", 2, 4);
    const Recompiled r = recompile(fx, 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.trace, "start f 1\nif 22 rs4 rt0\ncall 0\nreturn\nendif\nreturn\nend\n");
}

TEST(Translation, FailuresNameTheInstructionAndFunction) {
    struct Case {
        uint32_t word;
        const char* message;
    };
    const Case cases[] = {
        {cache(), "Unhandled instruction: cache\n"},
        {ctc1(2, 0), "Invalid FP control register for ctc1: 0\n"},
        {jalr(30, 25), "Invalid return address reg for jalr: f30\n"},
        {0x46200009, "Unhandled instruction: trunc.l.d\n"},
        {0x40027800, "Unhandled cop0 register in mfc0: 15\n"},
    };
    for (const Case& c : cases) {
        ContextFixture fx({addiu(2, 0, 1), c.word, nop(), jr(kRa), nop()});
        fx.add("broken", 0, 5);
        const Recompiled r = recompile(fx, 0);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.err, std::string(c.message) + "Error in recompiling broken, clearing output file\n");
        EXPECT_EQ(r.trace.find("end\n"), std::string::npos) << "no end after a failure";
    }
}

TEST(CallMatching, Classes) {
    // Section 0 (non-relocatable) holds f at +0 and g at +8; section 1 (relocatable) holds h at +0.
    ContextFixture fx({jr(kRa), nop(), jr(kRa), nop(), jr(kRa), nop()});
    fx.add("f", 0, 2);
    fx.add("g", 2, 2);
    Section reloc = fx.context.sections[0];
    reloc.ram_addr = 0x80100000;
    reloc.relocatable = true;
    fx.context.sections.push_back(reloc);
    Function h;
    h.vram = 0x80100000;
    h.words = {0x08000003, 0};
    h.section_index = 1;
    h.name = "h";
    fx.context.add_function(h);
    Function twin = fx.context.functions[1]; // a second function at g's address
    twin.name = "g_twin";
    fx.context.add_function(twin);

    size_t index = 99;
    EXPECT_EQ(match_jal_target(fx.context, 0, 0x80000000, index), JalTargetKind::Function);
    EXPECT_EQ(index, 0u); // a function that starts at the target is called directly
    EXPECT_EQ(match_jal_target(fx.context, 0, 0x80000004, index), JalTargetKind::StaticInSection);
    EXPECT_EQ(match_jal_target(fx.context, 0, 0x80000008, index), JalTargetKind::Lookup); // two candidates
    EXPECT_EQ(match_jal_target(fx.context, 0, 0x80200000, index), JalTargetKind::NotFound);
    EXPECT_EQ(match_jal_target(fx.context, 1, 0x80100000, index), JalTargetKind::Function);
    EXPECT_EQ(index, 2u);
    fx.context.functions[0].replaced = true; // the runtime stands a host function in for f
    EXPECT_EQ(match_jal_target(fx.context, 0, 0x80000000, index), JalTargetKind::Lookup);
}

TEST(OperationTables, RowCountsAndDisjointIds) {
    EXPECT_EQ(unary_ops().size(), 35u);
    EXPECT_EQ(binary_ops().size(), 92u);
    EXPECT_EQ(conditional_branch_ops().size(), 20u);
    EXPECT_EQ(store_ops().size(), 10u);
    std::set<InstrId> seen;
    size_t total = 0;
    for (const auto& [id, op] : unary_ops())
        seen.insert(id), ++total;
    for (const auto& [id, op] : binary_ops())
        seen.insert(id), ++total;
    for (const auto& [id, op] : conditional_branch_ops())
        seen.insert(id), ++total;
    for (const auto& [id, op] : store_ops())
        seen.insert(id), ++total;
    EXPECT_EQ(seen.size(), total);
}

} // namespace
