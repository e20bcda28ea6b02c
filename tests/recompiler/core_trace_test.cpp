// Golden traces of the calls the recompiler core makes on a generator, for the shapes that matter:
// delay slots, likely branches, labels, calls and tail calls, jump tables, syscall and break, and the
// mended cases (captured jump targets, returns at a function's end, branches out of a function).
#include <gtest/gtest.h>

#include <sstream>

#include "context_fixture.h"
#include "encode.h"
#include "recompiler/recompilation.h"
#include "recording_generator.h"

namespace {

using namespace Recompiler;
using namespace Recompiler::testing_support;
using namespace Recompiler::testing_support::enc;

struct TraceCase {
    const char* name;
    std::vector<uint32_t> words; // the image; function 0 covers `length` words from word 0
    size_t length;               // 0: the whole image
    std::vector<size_t> more;    // further functions: pairs of (first word, word count)
    const char* trace;           // expected calls (comments not recorded)
};

std::string run_trace(const TraceCase& c, bool& ok) {
    ContextFixture fx(c.words);
    fx.add("f", 0, c.length != 0 ? c.length : c.words.size());
    for (size_t i = 0; i + 1 < c.more.size(); i += 2) {
        fx.add(fmt::format("g{}", i / 2), c.more[i], c.more[i + 1]);
    }
    RecordingGenerator gen;
    std::ostringstream text;
    ok = recompile_mips_function(gen, fx.context, 0, text, {}, false);
    return gen.trace();
}

class CoreTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(CoreTrace, MatchesGolden) {
    const TraceCase& c = GetParam();
    bool ok = false;
    testing::internal::CaptureStdout();
    const std::string trace = run_trace(c, ok);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(trace, c.trace);
}

// Binary op type numbers in the traces: 0 Add32; unary 5 Lui; store 3 SW; branch comparisons 22 Equal,
// 23 NotEqual, 27 GreaterEq.
const TraceCase kTraces[] = {
    {"delay_slot",
     {beq(4, 5, 2), addiu(2, 0, 1), addiu(2, 0, 2), jr(kRa), nop()},
     0,
     {},
     "start f 0\n"
     "if 22 rs4 rt5\nbinary 0 out2 rs0 rt2 rd0 imm0x1 reloc0\ngoto L_8000000C\nendif\n"
     "binary 0 out2 rs0 rt2 rd0 imm0x1 reloc0\n"
     "binary 0 out2 rs0 rt2 rd0 imm0x2 reloc0\n"
     "label L_8000000C\nreturn\n"
     "end\n"},
    {"likely_branch_skips_its_slot",
     {beql(4, 0, 2), addiu(2, 0, 7), addiu(3, 0, 1), jr(kRa), nop()},
     0,
     {},
     "start f 0\n"
     "if 22 rs4 rt0 likely\nbinary 0 out2 rs0 rt2 rd0 imm0x7 reloc0\ngoto L_8000000C\nendif\n"
     "goto skip_0\nbinary 0 out2 rs0 rt2 rd0 imm0x7 reloc0\nlabel skip_0\n"
     "binary 0 out2 rs0 rt3 rd0 imm0x1 reloc0\n"
     "label L_8000000C\nreturn\n"
     "end\n"},
    {"likely_slot_on_a_branch_target_runs_for_jumps_there",
     {beql(4, 0, 0), addiu(2, 2, 1), bne(2, 0, -2), nop(), jr(kRa), nop()},
     0,
     {},
     "start f 0\n"
     "if 22 rs4 rt0 likely\nbinary 0 out2 rs2 rt2 rd0 imm0x1 reloc0\ngoto L_80000004\nendif\n"
     "goto skip_0\nlabel L_80000004\nbinary 0 out2 rs2 rt2 rd0 imm0x1 reloc0\nlabel skip_0\n"
     "if 23 rs2 rt0\npreempt\ngoto L_80000004\nendif\n"
     "return\n"
     "end\n"},
    {"backward_b_checks_preemption",
     {addiu(2, 2, 1), beq(0, 0, -2), nop(), jr(kRa), nop()},
     0,
     {},
     "start f 0\nlabel L_80000000\nbinary 0 out2 rs2 rt2 rd0 imm0x1 reloc0\npreempt\ngoto "
     "L_80000000\nreturn\nend\n"},
    {"jump_to_itself_is_an_idle_loop",
     {j(0x80000000), nop()},
     0,
     {},
     "start f 0\nlabel L_80000000\npause_self\nend\n"},
    {"call_returns_past_its_delay_slot",
     {jal(0x80000010), addiu(4, 0, 5), jr(kRa), nop(), jr(kRa), addiu(2, 4, 1)},
     4,
     {4, 2},
     "start f 0\n"
     "binary 0 out2 rs0 rt4 rd0 imm0x5 reloc0\ncall 1\ngoto after_0\n"
     "binary 0 out2 rs0 rt4 rd0 imm0x5 reloc0\nlabel after_0\n"
     "return\nend\n"},
    {"tail_call_through_j",
     {addiu(4, 0, 1), j(0x80000010), addiu(5, 0, 2), nop(), jr(kRa), nop()},
     4,
     {4, 2},
     "start f 0\n"
     "binary 0 out2 rs0 rt4 rd0 imm0x1 reloc0\n"
     "binary 0 out2 rs0 rt5 rd0 imm0x2 reloc0\ncall 1\nreturn\n"
     "binary 0 out2 rs0 rt5 rd0 imm0x2 reloc0\n"
     "return\nend\n"}, // the nop after the slot could only be reached by falling through
    {"branch_and_link",
     {bgezal(4, 3), addiu(4, 4, 1), jr(kRa), nop(), jr(kRa), nop()},
     4,
     {4, 2},
     "start f 0\n"
     "if 27 rs4 rt17\nbinary 0 out2 rs4 rt4 rd0 imm0x1 reloc0\ncall 1\ngoto after_0\nendif\n"
     "binary 0 out2 rs4 rt4 rd0 imm0x1 reloc0\nlabel after_0\n"
     "return\nend\n"},
    {"syscall_returns_and_break_reports",
     {brk(), syscall(), nop()},
     0,
     {},
     "start f 0\nbreak 80000000\nsyscall 80000004\nreturn\nreturn\nend\n"},
    {"register_call_reads_target_before_its_slot",
     {jalr(kRa, 25), addiu(25, 25, 8), jr(kRa), nop()},
     0,
     {},
     "start f 0\n"
     "capture 25\nbinary 0 out2 rs25 rt25 rd0 imm0x8 reloc0\ncall_reg 32\ngoto after_0\n"
     "binary 0 out2 rs25 rt25 rd0 imm0x8 reloc0\nlabel after_0\n"
     "return\nend\n"},
    {"indirect_tail_call_reads_target_before_its_slot",
     {jr(25), lw(25, 0, 4)},
     0,
     {},
     "start f 0\n"
     "capture 25\nbinary 35 out2 rs4 rt25 rd0 imm0x0 reloc0\ncall_reg 32\nreturn\n"
     "binary 35 out2 rs4 rt25 rd0 imm0x0 reloc0\n"
     "end\n"},
    {"function_without_final_transfer_returns",
     {addiu(2, 0, 1), addiu(3, 0, 2)},
     0,
     {},
     "start f 0\nbinary 0 out2 rs0 rt2 rd0 imm0x1 reloc0\nbinary 0 out2 rs0 rt3 rd0 imm0x2 "
     "reloc0\nreturn\nend\n"},
    {"empty_function", {}, 0, {}, "start f 0\nend\n"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, CoreTrace, testing::ValuesIn(kTraces),
                         [](const auto& info) { return std::string(info.param.name); });

// A switch through an absolute jump table: lui/addiu base, addu index, lw entry, jr.
TEST(CoreJumpTable, SwitchWithCasesAndAddiuLoad) {
    const std::vector<uint32_t> words = {
        lui(1, 0x8000), addiu(1, 1, 0x28), addu(1, 1, 2), lw(2, 0, 1),    jr(2), nop(), // 0-5
        addiu(3, 0, 1), jr(kRa),           nop(),         addiu(3, 0, 2),               // 6-9
        0x80000018,     0x80000024,                                                     // 10-11: table
    };
    ContextFixture fx(words);
    fx.add("f", 0, 10);
    RecordingGenerator gen;
    std::ostringstream text;
    ASSERT_TRUE(recompile_mips_function(gen, fx.context, 0, text, {}, false));
    EXPECT_EQ(gen.trace(),
              "start f 0\n"
              "unary 5 out2 rs0 rt1 rd16 imm0x8000\n"
              "binary 0 out2 rs1 rt1 rd0 imm0x28 reloc0\n"
              "jtbl_addend 80000028 2\nbinary 0 out0 rs1 rt2 rd1 imm0x821 reloc0\n"
              "binary 0 out2 rs1 rt2 rd0 imm0x0 reloc0\n" // the entry load becomes an address
              "preempt\nswitch 80000028 2\ncase 0 L_80000018\ncase 1 L_80000024\n"
              "switch_error 80000010 80000028\nendswitch\n"
              "label L_80000018\nbinary 0 out2 rs0 rt3 rd0 imm0x1 reloc0\nreturn\n"
              "label L_80000024\nbinary 0 out2 rs0 rt3 rd0 imm0x2 reloc0\nreturn\n"
              "end\n");
}

} // namespace
