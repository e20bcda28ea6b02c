// The live generator driven by the recompiler core on small MIPS functions, and directly through
// its generator interface for the cases the core never produces (refusals, patched calls, hooks).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "mips_builder.h"
#include "recompiler/live/live_generator.h"
#include "recompiler/live/runtime_inputs.h"
#include "recompiler/live/support.h"
#include "recompiler/operations.h"
#include "runtime/errors.h"
#include "runtime/status_register.h"
#include "test_console.h"

namespace {

using namespace live_test;
using Recompiler::LiveGenerator;
using Recompiler::LiveGeneratorInputs;
using Recompiler::LiveGeneratorOutput;

// Starts from the runtime's own inputs and replaces the function lookup, since the functions of
// these tests are not registered anywhere. Tests adjust the returned copy further.
LiveGeneratorInputs runtime_inputs() {
    LiveGeneratorInputs inputs = Recompiler::runtime_live_inputs();
    inputs.get_function = &no_function;
    return inputs;
}

// One generator takes the functions in index order, so output.functions[i] belongs to
// context.functions[i] and a call can name a function that is emitted later. If a function is
// refused, the default output is returned, which has good unset, no code and no functions.
LiveGeneratorOutput recompile_all(const Recompiler::Context& context, const LiveGeneratorInputs& inputs) {
    LiveGenerator generator(context.functions.size(), inputs);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream text;
        if (!Recompiler::recompile_function_live(generator, context, i, text, {}, true)) {
            return {};
        }
    }
    return generator.finish();
}

uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// One function body (followed by jr ra / nop) run on a0..a3; the check reads the record.
struct OperationCase {
    const char* name;
    std::vector<uint32_t> body;
    uint64_t a0, a1;
    std::function<void(TestConsole&)> check;
    // Runs after a0 and a1 are set and before the code, for cases that need memory or
    // floating-point registers prepared.
    std::function<void(TestConsole&)> setup = nullptr;
};

class LiveOperations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(LiveOperations, MatchTheMipsInstruction) {
    const auto& c = GetParam();
    std::vector<uint32_t> words = c.body;
    words.push_back(jr(ra));
    words.push_back(kNop);
    auto context = make_context({{"op", words}});
    auto output = recompile_all(context, runtime_inputs());
    ASSERT_TRUE(output.good) << c.name;
    TestConsole console;
    console.ctx().gpr[a0] = c.a0;
    console.ctx().gpr[a1] = c.a1;
    if (c.setup) {
        c.setup(console);
    }
    console.run(output.functions[0]);
    c.check(console);
    // Some cases change the rounding mode with ctc1, which affects the host thread and not just
    // this console. Mode 0, round to nearest, keeps that from reaching later tests.
    Recompiler::Live::support::write_rounding_mode(0);
}

// The expected value is captured by copy because the returned check is stored in the table and
// runs long after this function has returned.
auto v0_is(uint64_t expected) {
    return [expected](TestConsole& t) { EXPECT_EQ(t.ctx().gpr[v0], expected); };
}
// The order is lo, then hi, matching bodies that end in mflo(v0), mfhi(v1).
auto v0_v1_are(uint64_t lo, uint64_t hi) {
    return [lo, hi](TestConsole& t) {
        EXPECT_EQ(t.ctx().gpr[v0], lo);
        EXPECT_EQ(t.ctx().gpr[v1], hi);
    };
}
constexpr uint64_t kMin32 = 0xFFFFFFFF80000000ull;
// The FR bit of the Status register, which makes the odd floating-point registers independent.
constexpr uint32_t kFr = 1u << 26;

INSTANTIATE_TEST_SUITE_P(
    Table, LiveOperations,
    ::testing::Values(
        OperationCase{"lui of 0x8000", {lui(v0, 0x8000)}, 0, 0, v0_is(kMin32)},
        OperationCase{
            "writes to register 0 are dropped", {addiu(zero, a0, 5), addu(v0, zero, zero)}, 1, 0, v0_is(0)},
        OperationCase{
            "sra shifts the 64-bit input", {sra(v0, a0, 4)}, 0x0000000180000000ull, 0, v0_is(0x18000000)},
        OperationCase{"div 7 by 0", {div_(a0, a1), mflo(v0), mfhi(v1)}, 7, 0, v0_v1_are(~0ull, 7)},
        OperationCase{
            "div -7 by 0", {div_(a0, a1), mflo(v0), mfhi(v1)}, (uint64_t)-7, 0, v0_v1_are(1, (uint64_t)-7)},
        OperationCase{"div of the most negative word by -1",
                      {div_(a0, a1), mflo(v0), mfhi(v1)},
                      kMin32,
                      ~0ull,
                      v0_v1_are(kMin32, 0)},
        OperationCase{"multu of all ones",
                      {multu(a0, a1), mflo(v0), mfhi(v1)},
                      0xFFFFFFFF,
                      0xFFFFFFFF,
                      v0_v1_are(1, 0xFFFFFFFFFFFFFFFEull)},
        OperationCase{"lwl/lwr pair reads an unaligned word",
                      {lwl(v0, 1, a0), lwr(v0, 4, a0)},
                      recomp::sign_extend32(0x80000100),
                      0,
                      v0_is(0xFFFFFFFFA2A3A4A5ull),
                      [](TestConsole& t) {
                          // The lwl at offset 1 puts A2 A3 A4 in the top three bytes and the lwr
                          // at offset 4 adds A5, so the pair gives A2A3A4A5, sign-extended to 64
                          // bits.
                          const uint8_t bytes[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
                          for (uint32_t i = 0; i < 8; ++i) {
                              t.rdram()[(0x100 + i) ^ 3] = bytes[i];
                          }
                      }},
        OperationCase{"lwc1 into an even register keeps its upper half",
                      {lwc1(2, 0, a0)},
                      recomp::sign_extend32(0x80000100),
                      0,
                      [](TestConsole& t) { EXPECT_EQ(t.ctx().fpr[2], 0xDEAD0000CAFEF00Dull); },
                      [](TestConsole& t) {
                          recomp::store_u32(t.rdram(), recomp::sign_extend32(0x80000100), 0xCAFEF00D);
                          t.ctx().fpr[2] = 0xDEAD000000000000ull;
                      }},
        OperationCase{"mtc1 to f1 with FR clear writes the high word of f0",
                      {mtc1(a1, 1), mfc1(v0, 1)},
                      0,
                      0x87654321,
                      [](TestConsole& t) {
                          // With FR clear, f1 is the high word of the f0 slot. mfc1 then
                          // sign-extends the word it reads, and 0x87654321 has its top bit set.
                          EXPECT_EQ(t.ctx().fpr[0] >> 32, 0x87654321u);
                          EXPECT_EQ(t.ctx().gpr[v0], 0xFFFFFFFF87654321ull);
                      }},
        OperationCase{"after setting FR, f1 is its own register",
                      {mtc0(a0, 12), mtc1(a1, 1), mfc1(v0, 1)},
                      recomp::kDefaultStatus | kFr,
                      0x12345678,
                      [](TestConsole& t) {
                          // The same two moves now use the slot of f1 itself, because mtc0 changed
                          // the mode earlier in the same function. The code after the mtc0 must
                          // therefore follow the new layout at run time.
                          EXPECT_EQ(t.ctx().fpr[1], 0x12345678u);
                          EXPECT_EQ(t.ctx().fpr[0], 0u);
                          EXPECT_EQ(t.ctx().gpr[v0], 0x12345678u);
                          EXPECT_EQ(t.ctx().fr_mode, 1);
                      }},
        OperationCase{"cfc1 after ctc1 with 6 reads 2", {ctc1(a0, 31), cfc1(v0, 31)}, 6, 0, v0_is(2)},
        OperationCase{"round.w.s of 2.5 is 2",
                      {mtc1(a0, 2), round_w_s(4, 2), mfc1(v0, 4)},
                      float_bits(2.5f),
                      0,
                      v0_is(2)},
        OperationCase{"round.w.s of -3.5 is -4",
                      {mtc1(a0, 2), round_w_s(4, 2), mfc1(v0, 4)},
                      float_bits(-3.5f),
                      0,
                      v0_is((uint64_t)-4)},
        OperationCase{"round.w.s of NaN saturates",
                      {mtc1(a0, 2), round_w_s(4, 2), mfc1(v0, 4)},
                      float_bits(std::nanf("")),
                      0,
                      v0_is(0x7FFFFFFF)},
        OperationCase{"ceil.w.s of 3e9 is the most negative word",
                      {mtc1(a0, 2), ceil_w_s(4, 2), mfc1(v0, 4)},
                      float_bits(3e9f),
                      0,
                      v0_is(kMin32)},
        OperationCase{"floor.w.s of -1.5",
                      {mtc1(a0, 2), floor_w_s(4, 2), mfc1(v0, 4)},
                      float_bits(-1.5f),
                      0,
                      v0_is((uint64_t)-2)},
        OperationCase{"cvt.w.s rounds toward zero after ctc1 1",
                      {ctc1(a1, 31), mtc1(a0, 2), cvt_w_s(4, 2), mfc1(v0, 4)},
                      float_bits(2.75f),
                      1,
                      v0_is(2)},
        OperationCase{"round.w.s into odd f5 follows the word pointer after the call",
                      {mtc1(a0, 2), round_w_s(5, 2)},
                      float_bits(7.5f),
                      0,
                      [](TestConsole& t) { EXPECT_EQ(t.ctx().fpr[4] >> 32, 8u); }}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LiveControlFlow, BackwardBranchLoops) {
    // A branch offset counts words from the delay slot: the bne is word 3, so -3 leads to word 4 -
    // 3 = 1, past the instruction that clears v0. The loop adds 100 + 99 + ... + 1 = 5050.
    auto context = make_context({{"sum",
                                  {addu(v0, zero, zero), addu(v0, v0, a0), addiu(a0, a0, -1),
                                   bne(a0, zero, -3), kNop, jr(ra), kNop}}});
    auto output = recompile_all(context, runtime_inputs());
    ASSERT_TRUE(output.good);
    TestConsole console;
    console.ctx().gpr[a0] = 100;
    console.run(output.functions[0]);
    EXPECT_EQ(console.ctx().gpr[v0], 5050u);
}

// A filled delay slot runs before the comparison only when that cannot change the outcome: not when
// it writes what the branch reads, nor when another branch enters it. Each loop runs from a0 = 3.
struct DelaySlotCase {
    const char* name;
    std::vector<uint32_t> body; // followed by jr ra / nop
    uint64_t expected_v0;
    uint64_t expected_a0;
};

TEST(LiveControlFlow, FilledDelaySlotsKeepTheBranchSemantics) {
    // In the second case the comparison must see a0 before the slot decrements it: it is taken for
    // 3, 2 and 1 and not for 0, which makes four passes and leaves a0 at -1. In the fourth case
    // three passes give v0 = 3, then the second branch runs the slot instruction twice more until
    // v0 equals a2 = 5. In the last case an early comparison in the slot would cause another pass
    // and v0 = 2.
    const DelaySlotCase cases[] = {
        {"slot independent of the comparison",
         {addiu(v0, v0, 1), addiu(a0, a0, -1), bne(a0, zero, -3), addiu(v0, v0, 10)},
         33,
         0},
        {"slot writes the compared register",
         {addiu(v0, v0, 1), bne(a0, zero, -2), addiu(a0, a0, -1)},
         4,
         ~0ull},
        {"slot stores and loads", {addiu(a0, a0, -1), sw(a0, 0, a1), bne(a0, zero, -3), lw(v0, 0, a1)}, 0, 0},
        // The second branch enters the first one's delay slot, which must stay in place.
        {"slot entered by another branch",
         {addiu(a0, a0, -1), bne(a0, zero, -2), addiu(v0, v0, 1), bne(v0, a2, -2), kNop},
         5,
         0},
        // c.eq.s in the slot of bc1t sets the condition the branch must not see yet: f0 = 0, then 1
        // in the loop, against f2 = 1.
        {"slot sets the floating-point condition",
         {c_eq_s(0, 2), add_s(0, 0, 4), addiu(v0, v0, 1), bc1t(-3), c_eq_s(0, 2)},
         1,
         3},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> words = c.body;
        words.insert(words.end(), {jr(ra), kNop});
        auto output = recompile_all(make_context({{"loop", words}}), runtime_inputs());
        ASSERT_TRUE(output.good) << c.name;
        TestConsole console;
        // Shared starting values: a0 counts the passes, a1 points to a word for the store and load
        // case, a2 is the bound of the second branch. The cases also rely on v0 and f0 starting at
        // zero in a new console.
        console.ctx().gpr[a0] = 3;
        console.ctx().gpr[a1] = recomp::sign_extend32(0x80000200);
        console.ctx().gpr[a2] = 5;
        console.ctx().fpr[2] = float_bits(1.0f);
        console.ctx().fpr[4] = float_bits(1.0f);
        console.run(output.functions[0]);
        EXPECT_EQ(console.ctx().gpr[v0], c.expected_v0) << c.name;
        EXPECT_EQ(console.ctx().gpr[a0], c.expected_a0) << c.name;
    }
}

TEST(LiveControlFlow, CallsAFunctionEmittedLaterAndRunsTheDelaySlotFirst) {
    // The caller is five words long, so the callee starts at word 5. A change to the caller's
    // length must be made here too.
    const uint32_t callee = kCodeBase + 5 * 4;
    auto context = make_context({
        {"caller", {jal(callee), addiu(a0, a0, 1), addiu(v0, v0, 100), jr(ra), kNop}},
        {"callee", {jr(ra), sll(v0, a0, 1)}},
    });
    auto output = recompile_all(context, runtime_inputs());
    ASSERT_TRUE(output.good);
    TestConsole console;
    console.ctx().gpr[a0] = 5;
    console.run(output.functions[0]);
    // The slot of the jal makes a0 6 before the call, the slot of the callee's jr doubles it to
    // 12, and the caller adds 100. Running the first slot after the call would give 110.
    EXPECT_EQ(console.ctx().gpr[v0], 112u);
}

TEST(LiveControlFlow, EveryFunctionEndsWithAReturn) {
    // "falls" has no jr: it must return instead of running into "next"; "empty" has no words.
    auto context = make_context(
        {{"falls", {addiu(v0, zero, 7)}}, {"next", {addiu(v0, zero, 99), jr(ra), kNop}}, {"empty", {}}});
    auto output = recompile_all(context, runtime_inputs());
    ASSERT_TRUE(output.good);
    TestConsole console;
    console.run(output.functions[0]);
    EXPECT_EQ(console.ctx().gpr[v0], 7u);
    // The same console is used again, so v0 still holds 7 from the first run. An empty function
    // that ran into other code instead of returning would be likely to change it.
    console.run(output.functions[2]);
    EXPECT_EQ(console.ctx().gpr[v0], 7u);
}

// Loops that name a0, v0 and t0 often enough to keep them in host registers: the values must reach
// the record before every call and be read back after it, and hi/lo keep their registers in
// functions that use them.
struct CachedLoopCase {
    const char* name;
    std::vector<FunctionSource> functions;
    uint64_t expected_v0;
};

TEST(LiveRegisterCache, CachedRegistersMeetCallsServicesAndHiLo) {
    // The loop body after its first instruction(s): v0 += 3 * t0, then count a0 down to zero.
    const auto loop = [](std::vector<uint32_t> head) {
        const auto back = -static_cast<int32_t>(head.size() + 5);
        head.insert(head.end(), {addu(v0, v0, t0), addu(v0, v0, t0), addu(v0, v0, t0), addiu(a0, a0, -1),
                                 bne(a0, zero, back), kNop, jr(ra), kNop});
        return head;
    };
    // The callee follows the loop, whose length does not depend on the jump target. A loop built
    // with target 0 can therefore be measured to find the real address.
    const uint32_t callee = kCodeBase + 4 * static_cast<uint32_t>(loop({jal(0), kNop}).size());
    // With a0 counting down from 10, t0 is a0 itself in the first case and its square in the
    // second. The sums are 55 and 385, each added three times per pass.
    const CachedLoopCase cases[] = {
        // The callee (a light frame) reads a0 from the record and writes t0 there.
        {"call", {{"loop", loop({jal(callee), kNop})}, {"callee", {jr(ra), addu(t0, a0, zero)}}}, 3 * 55},
        {"hi/lo", {{"loop", loop({multu(a0, a0), mflo(t0)})}}, 3 * 385},
    };
    for (const auto& c : cases) {
        auto output = recompile_all(make_context(c.functions), runtime_inputs());
        ASSERT_TRUE(output.good) << c.name;
        TestConsole console;
        console.ctx().gpr[a0] = 10;
        console.run(output.functions[0]);
        EXPECT_EQ(console.ctx().gpr[v0], c.expected_v0) << c.name;
        EXPECT_EQ(console.ctx().gpr[a0], 0u) << c.name;
    }
}

// Loops that use floating-point registers often enough to keep them in vector registers. Each case
// checks what a cached register must still honour: the upper word of the 64-bit slot under single
// operations, host helpers that destroy every vector register, calls that read and write the
// record, and the word pointer that makes f1 the upper word of f0 while FR is clear.
struct CachedFloatCase {
    const char* name;
    std::vector<uint32_t> body; // run a0 times; a0 counts down to zero after it
    std::vector<FunctionSource> callees;
    std::function<void(TestConsole&)> check;
};

TEST(LiveRegisterCache, CachedFloatsKeepSlotsAcrossHelpersCallsAndWordViews) {
    const uint32_t one = float_bits(1.0f);
    // For a body of n words the bne is word n + 1, so the offset -(n + 2) leads back to word 0.
    const auto loop_with = [](std::vector<uint32_t> body) {
        const auto back = -static_cast<int32_t>(body.size() + 2);
        body.insert(body.end(), {addiu(a0, a0, -1), bne(a0, zero, back), kNop, jr(ra), kNop});
        return body;
    };
    // Reads the low word of a 64-bit slot as a float, leaving out the upper word that the cases
    // check separately.
    const auto low_float = [](uint64_t slot) {
        float f;
        const auto low = static_cast<uint32_t>(slot);
        std::memcpy(&f, &low, 4);
        return f;
    };
    const CachedFloatCase cases[] = {
        {"single sums keep the upper word",
         {add_s(2, 2, 4), add_s(2, 2, 4), add_s(6, 2, 4), mov_s(10, 2)},
         {},
         [&](TestConsole& t) {
             // Two additions of 1.0 in each of five passes bring f2 to 10, and f6 ends one higher.
             // The marked upper words must survive when the cached values are written back to the
             // record.
             EXPECT_EQ(t.ctx().fpr[2] >> 32, 0xDEAD0000u);
             EXPECT_EQ(low_float(t.ctx().fpr[2]), 10.0f);
             EXPECT_EQ(t.ctx().fpr[6] >> 32, 0xBEEF0000u);
             EXPECT_EQ(low_float(t.ctx().fpr[6]), 11.0f);
             EXPECT_EQ(low_float(t.ctx().fpr[10]), 10.0f);
         }},
        {"a rounding helper between uses",
         {add_s(2, 2, 4), round_w_s(6, 2), mfc1(t0, 6), addu(v0, v0, t0), add_s(8, 8, 2)},
         {},
         [&](TestConsole& t) {
             // f2 takes the values 1 to 5, whose sum is 15. Both the rounded words added in v0 and
             // the floats added in f8 must reach it, so neither f2 nor f8 may be lost to the
             // rounding helper.
             EXPECT_EQ(t.ctx().gpr[v0], 15u);
             EXPECT_EQ(low_float(t.ctx().fpr[8]), 15.0f);
         }},
        {"calls read and write the record",
         {add_s(2, 2, 4), jal(kCodeBase + 4 * 9), kNop, add_s(8, 8, 12)}, // the callee follows 9 words
         {{"callee", {jr(ra), add_s(12, 2, 2)}}},
         [&](TestConsole& t) { EXPECT_EQ(low_float(t.ctx().fpr[8]), 30.0f); }},
        {"f1 as a word is the upper word of f0 while FR is clear",
         {add_s(0, 0, 4), add_s(0, 0, 4), mtc1(a1, 1), mfc1(v0, 1)},
         {},
         [&](TestConsole& t) {
             // mtc1 writes the upper word of f0 through the word pointer while the low word may be
             // held in a vector register. Neither write may undo the other: the low word still
             // counts to 10.
             EXPECT_EQ(t.ctx().fpr[0] >> 32, 0x12345678u);
             EXPECT_EQ(low_float(t.ctx().fpr[0]), 10.0f);
             EXPECT_EQ(t.ctx().gpr[v0], 0x12345678u);
         }},
    };
    for (const auto& c : cases) {
        // The loop comes first so that a callee starts right after it, at the word its jal names:
        // 4 words of body and 5 of loop control make 9.
        std::vector<FunctionSource> functions{{"loop", loop_with(c.body)}};
        functions.insert(functions.end(), c.callees.begin(), c.callees.end());
        auto output = recompile_all(make_context(functions), runtime_inputs());
        ASSERT_TRUE(output.good) << c.name;
        TestConsole console;
        console.ctx().gpr[a0] = 5;
        console.ctx().gpr[a1] = 0x12345678;
        console.ctx().fpr[2] = 0xDEAD000000000000ull;
        console.ctx().fpr[4] = one;
        console.ctx().fpr[6] = 0xBEEF000000000000ull;
        console.run(output.functions[0]);
        EXPECT_EQ(console.ctx().gpr[a0], 0u) << c.name;
        SCOPED_TRACE(c.name);
        c.check(console);
    }
}

// Host helpers may destroy every register the host ABI does not preserve; these do so on purpose.
void clobber_scratch_registers() {
    // Fills scratch registers of the System V ABI with a nonzero pattern, so a cached guest value
    // left in one of them comes back visibly wrong. Every register written is named in the clobber
    // list, since the compiler would otherwise assume that they keep their values.
    asm volatile("mov $0x5A5A5A5A5A5A5A5A, %%rsi\n\t"
                 "mov %%rsi, %%rdi\n\tmov %%rsi, %%r8\n\tmov %%rsi, %%r9\n\t"
                 "mov %%rsi, %%r10\n\tmov %%rsi, %%r11\n\tmovq %%rsi, %%xmm2\n\t"
                 "pshufd $0, %%xmm2, %%xmm2\n\tmovaps %%xmm2, %%xmm3\n\tmovaps %%xmm2, %%xmm8\n\t"
                 "movaps %%xmm2, %%xmm15"
                 :
                 :
                 : "rsi", "rdi", "r8", "r9", "r10", "r11", "xmm2", "xmm3", "xmm8", "xmm15");
}
// Returning nonzero makes the emitted check go on to check_yield, so both helpers get to destroy
// the scratch registers.
uint32_t clobbering_yield_pending() {
    clobber_scratch_registers();
    return 1;
}
void clobbering_check_yield(uint8_t*, uint32_t*) {
    clobber_scratch_registers();
}

// A loop naming nine general registers, enough to fill the caller-saved cache registers too: what
// they hold must survive the preemption check at the back-edge, the rounding-mode helpers (whose
// argument register may itself cache a guest register) and the unaligned accesses, which borrow
// two of those registers.
TEST(LiveRegisterCache, CallerSavedCacheRegistersSurviveHostHelpers) {
    // The step stands before and after the extra instructions: the first copy puts live values in
    // the registers, and the second uses them again within the same pass, so a value lost in
    // between spoils the sums.
    const auto loop_with = [](std::vector<uint32_t> extra) {
        const std::vector<uint32_t> step{addu(v0, v0, a1), addu(v1, v1, v0), xor_(t0, t0, v1),
                                         addu(t1, t1, a2), addu(t2, t2, t0), addu(t2, t2, a3),
                                         addu(t2, t2, a3)};
        std::vector<uint32_t> body = step;
        body.insert(body.end(), extra.begin(), extra.end());
        body.insert(body.end(), step.begin(), step.end());
        const auto back = -static_cast<int32_t>(body.size() + 2);
        body.insert(body.end(), {addiu(a0, a0, -1), bne(a0, zero, back), kNop, jr(ra), kNop});
        return body;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> extra;
        bool preemption;
        bool copies_t1_to_t3 = false; // through an unaligned word in memory
    };
    // The store pair writes t1 to the unaligned address t4 + 1 and the load pair reads the same
    // four bytes into t3, so both directions run while the cache registers are in use.
    const Case cases[] = {
        {"preemption checks", {}, true},
        {"rounding mode written", {ctc1(t3, 31)}, false}, // t3 = 0: round to nearest
        {"unaligned store and load",
         {swl(t1, 1, t4), swr(t1, 4, t4), lwl(t3, 1, t4), lwr(t3, 4, t4)},
         false,
         true},
    };
    for (const auto& c : cases) {
        // A new set of inputs per case keeps the yield functions of the first case out of the
        // others, which run without preemption checks.
        auto inputs = runtime_inputs();
        if (c.preemption) {
            inputs.yield_pending = &clobbering_yield_pending;
            inputs.check_yield = &clobbering_check_yield;
        }
        auto output = recompile_all(make_context({{"loop", loop_with(c.extra)}}), inputs);
        ASSERT_TRUE(output.good) << c.name;
        TestConsole console;
        auto& gpr = console.ctx().gpr;
        gpr[a0] = 20;
        gpr[a1] = 3;
        gpr[a2] = 5;
        gpr[a3] = 7;
        gpr[t4] = recomp::sign_extend32(0x80000100);
        console.run(output.functions[0]);

        // A model of the loop in plain C++, two steps for each of the 20 passes. The order
        // matters, as t0 uses the new v1 and t2 the new t0. The values stay far below 2^31, so
        // 64-bit sums agree with the sign-extended 32-bit results of addu.
        uint64_t r_v0 = 0, r_v1 = 0, r_t0 = 0, r_t1 = 0, r_t2 = 0;
        for (int i = 0; i < 2 * 20; ++i) {
            r_v0 += 3;
            r_v1 += r_v0;
            r_t0 ^= r_v1;
            r_t1 += 5;
            r_t2 += r_t0 + 14;
        }
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gpr[a0], 0u);
        EXPECT_EQ(gpr[a1], 3u);
        EXPECT_EQ(gpr[a2], 5u);
        EXPECT_EQ(gpr[a3], 7u);
        EXPECT_EQ(gpr[v0], r_v0);
        EXPECT_EQ(gpr[v1], r_v1);
        EXPECT_EQ(gpr[t0], r_t0);
        EXPECT_EQ(gpr[t1], r_t1);
        EXPECT_EQ(gpr[t2], r_t2);
        if (c.copies_t1_to_t3) {
            EXPECT_EQ(gpr[t3], r_t1 - 5); // stored before the second step of the last pass
        }
    }
}

// A switch through a jump table: a0 holds the byte offset of the case (4 x index).
std::vector<FunctionSource> switch_functions() {
    // The function has 14 words, so the table is the word right after it. The lw offset is signed,
    // but the low half of the address is below 0x8000, so the lui needs no correction.
    const uint32_t table = kCodeBase + 14 * 4;
    return {{"dispatch",
             {lui(at, table >> 16), addu(at, at, a0), lw(t0, static_cast<int16_t>(table & 0xFFFF), at),
              jr(t0), kNop, kNop, kNop, kNop, jr(ra), addiu(v0, zero, 10), jr(ra), addiu(v0, zero, 11),
              jr(ra), addiu(v0, zero, 12)}}};
}

Recompiler::Context switch_context() {
    // The cases start at words 8, 10 and 12, each a jr ra with the result set in its delay slot.
    // The 0 after them is no case address: offset 12, which would read it, counts as out of range
    // in the test below.
    auto functions = switch_functions();
    return make_context(functions, {address_of_word(functions, 0, 8), address_of_word(functions, 0, 10),
                                    address_of_word(functions, 0, 12), 0});
}

TEST(LiveControlFlow, SwitchJumpsThroughItsTable) {
    auto context = switch_context();
    auto output = recompile_all(context, runtime_inputs());
    ASSERT_TRUE(output.good);
    // One table must be recorded for the jr t0. The two kinds of jr have to be told apart, since
    // those through ra are plain returns.
    ASSERT_EQ(output.jump_tables.size(), 1u);
    TestConsole console;
    for (uint64_t index : {0, 1, 2}) {
        console.ctx().gpr[a0] = 4 * index;
        console.run(output.functions[0]);
        EXPECT_EQ(console.ctx().gpr[v0], 10 + index);
    }
}

using LiveRuntimeDeathTest = ::testing::Test;

TEST(LiveRuntimeDeathTest, SwitchOutOfRangeOrBetweenEntriesEndsInSwitchError) {
    auto context = switch_context();
    auto output = recompile_all(context, runtime_inputs());
    ASSERT_TRUE(output.good);
    // The first address is the jr t0, word 3 at 0x80001000 + 0xC; the second is the table, word 14
    // at 0x80001000 + 0x38.
    const std::string expected =
        "Switch-case out of bounds in dispatch at 0x8000100C for jump table at 0x80001038";
    // 12 is one entry past the end, 2 lies between the first two entries, and ~3 is -4, one entry
    // before the table. The checks must therefore cover alignment and negative offsets as well as
    // the upper end.
    for (uint64_t offset : {12ull, 2ull, ~3ull}) {
        // The matcher reads the child's standard error, so its standard output is sent there
        // first. The statement runs in a child process, which leaves the output of the test
        // program alone.
        EXPECT_EXIT(
            {
                dup2(2, 1); // the runtime reports on standard output
                TestConsole console;
                console.ctx().gpr[a0] = offset;
                console.run(output.functions[0]);
            },
            ::testing::ExitedWithCode(1), expected)
            << "offset " << offset;
    }
}

TEST(LiveRuntimeDeathTest, BreakEndsInDoBreak) {
    // The break is word 1 of the function, which gives the address 0x80001004 in the expected
    // message.
    auto context = make_context({{"trap", {addiu(v0, zero, 1), break_(), jr(ra), kNop}}});
    auto output = recompile_all(context, runtime_inputs());
    ASSERT_TRUE(output.good);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            TestConsole console;
            console.run(output.functions[0]);
        },
        ::testing::ExitedWithCode(1), "Encountered break at original vram 0x80001004");
}

TEST(LiveRefusals, SyscallWithoutAHandlerGivesNoCode) {
    auto context = make_context({{"sys", {syscall(), jr(ra), kNop}}});
    auto refused = recompile_all(context, runtime_inputs());
    // The refusal must leave nothing to run by mistake: no code pointer and an empty function
    // list, besides the cleared flag.
    EXPECT_FALSE(refused.good);
    EXPECT_EQ(refused.code, nullptr);
    EXPECT_TRUE(refused.functions.empty());

    // Static, so that the handler below can count without a capture and still convert to a plain
    // function pointer.
    static int calls = 0;
    auto inputs = runtime_inputs();
    inputs.syscall_handler = [](uint8_t*, GuestCpuContext* ctx, uint32_t vram) {
        ++calls;
        ctx->gpr[v1] = vram;
    };
    auto accepted = recompile_all(context, inputs);
    ASSERT_TRUE(accepted.good);
    TestConsole console;
    console.run(accepted.functions[0]);
    EXPECT_EQ(calls, 1);
    // The handler receives the address of the syscall instruction itself, here the first word of
    // the code.
    EXPECT_EQ(console.ctx().gpr[v1], kCodeBase);
}

// Refusals the core never produces, driven through the generator interface.
TEST(LiveRefusals, RefusedCallsMakeTheOutputNotGood) {
    const Recompiler::Context context;
    // Each entry makes one call that the generator must refuse. The nested conditions open a
    // second branch before the first is closed, and the call of function 1 names a valid index
    // whose code is never started.
    const std::vector<std::pair<const char*, std::function<void(LiveGenerator&)>>> cases = {
        {"named call", [](LiveGenerator& g) { g.emit_named_function_call("f"); }},
        {"goto to a label never defined", [](LiveGenerator& g) { g.emit_goto("L_80000000"); }},
        {"branch close without a branch", [](LiveGenerator& g) { g.emit_branch_close(); }},
        {"nested branch conditions",
         [](LiveGenerator& g) {
             const auto& op = Recompiler::conditional_branch_ops().at(Recompiler::InstrId::beq);
             g.emit_branch_condition(op, {});
             g.emit_branch_condition(op, {});
         }},
        {"call of a function never started", [&](LiveGenerator& g) { g.emit_function_call(context, 1); }},
        {"unary conversion that exists only for binary inputs",
         [](LiveGenerator& g) {
             g.process_unary_op({Recompiler::UnaryOpType::Mask5, Recompiler::Operand::Rd,
                                 Recompiler::Operand::Rs, false, false},
                                {.rd = 2});
         }},
        {"event without a trigger function", [](LiveGenerator& g) { g.emit_trigger_event(0); }},
    };
    for (const auto& [name, body] : cases) {
        // A new generator per case, and a complete function around the refused call, so the
        // failure can come from nothing but that call. Two functions are announced, which keeps
        // index 1 in range.
        LiveGenerator generator(2, runtime_inputs());
        generator.emit_function_start("f", 0);
        body(generator);
        generator.emit_return(context, 0);
        generator.emit_function_end();
        // The refusal is remembered: the later calls still run normally, and finish reports the
        // error and hands out no code.
        const auto output = generator.finish();
        EXPECT_FALSE(output.good) << name;
        EXPECT_EQ(output.code, nullptr) << name;
    }
}

TEST(LiveLabels, LaterGotosReachTheFirstDefinitionOfAName) {
    using Recompiler::InstrId;
    const Recompiler::Context context;
    const auto& addiu_op = Recompiler::binary_ops().at(InstrId::addiu);
    // Adds a constant to one register by using it as both source and target of an addiu.
    const auto add = [&](LiveGenerator& g, uint32_t reg, int16_t value) {
        g.process_binary_op(addiu_op, {.rs = reg, .rt = reg, .imm16 = static_cast<uint16_t>(value)});
    };
    LiveGenerator g(1, runtime_inputs());
    g.emit_function_start("labels", 0);
    g.emit_goto("X"); // waits for the first definition
    add(g, v0, 1000);
    g.emit_label("X");
    add(g, v0, 1);
    g.emit_label("X"); // a second definition binds nothing later
    add(g, v0, 10);
    // Opens a block that runs when a0 is not zero and ends at emit_branch_close. With a0 = 1 it
    // jumps back once, since a0 is lowered before the goto.
    g.emit_branch_condition(Recompiler::conditional_branch_ops().at(InstrId::bne), {.rs = a0, .rt = zero});
    add(g, a0, -1);
    g.emit_goto("X");
    g.emit_branch_close();
    g.emit_return(context, 0);
    g.emit_function_end();
    auto output = g.finish();
    ASSERT_TRUE(output.good);
    TestConsole console;
    console.ctx().gpr[a0] = 1;
    console.run(output.functions[0]);
    // The first goto skips the 1000. Had the last goto reached the second "X", the result would be
    // 1 + 10 + 10 = 21.
    EXPECT_EQ(console.ctx().gpr[v0], 22u); // 1 + 10, then once more from the first "X"
}

// Calls counted per hook slot. The mask in count_hook keeps a wrong slot number from writing
// outside the array.
uint64_t g_hook_calls[4];
void count_hook(uint8_t*, GuestCpuContext* ctx, uint64_t slot) {
    ++g_hook_calls[slot & 3];
    ctx->gpr[t1] = slot;
}
// This target and the next add to a register instead of setting it, so the record shows how often
// each was called.
void reference_target(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[v0] += 1;
}
void import_target(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[v1] += 10;
}
void event_target(uint8_t*, GuestCpuContext* ctx, uint32_t index) {
    ctx->gpr[a2] = index;
}

TEST(LiveFinish, ReferenceAndImportCallsAreRetargetedAfterFinishing) {
    const Recompiler::Context context;
    LiveGenerator generator(1, runtime_inputs());
    generator.emit_function_start("f", 0);
    // Arguments after the context are the section, the symbol and the offset. This call goes to
    // offset 0x40 of section 3, and the next two go to import 7, where the second number is the
    // import's index.
    generator.emit_function_call_reference_symbol(context, 3, 0, 0x40);
    generator.emit_function_call_reference_symbol(context, Recompiler::kSectionImport, 7, 0);
    generator.emit_function_call_reference_symbol(context, Recompiler::kSectionImport, 7, 0);
    generator.emit_return(context, 0);
    generator.emit_function_end();
    auto output = generator.finish();
    ASSERT_TRUE(output.good);
    ASSERT_EQ(output.num_reference_symbol_jumps(), 1u);
    EXPECT_EQ(output.get_reference_symbol_jump_details(0).section_index, 3);
    EXPECT_EQ(output.get_reference_symbol_jump_details(0).section_offset, 0x40u);
    // Both calls of import 7 are recorded under the same key, so a single populate call below
    // retargets the two of them.
    EXPECT_EQ(output.import_jumps.count(7), 2u);

    // A copy of the finished code, taken to show that filling in an import without calls changes
    // no byte.
    const std::vector<uint8_t> before(static_cast<uint8_t*>(output.code),
                                      static_cast<uint8_t*>(output.code) + output.code_size);
    output.populate_import_symbol_jumps(8, &import_target); // no call uses import 8
    EXPECT_EQ(std::memcmp(before.data(), output.code, before.size()), 0);

    // The calls have no real target until this point, so both kinds must be filled in before the
    // code runs.
    output.set_reference_symbol_jump(0, &reference_target);
    output.populate_import_symbol_jumps(7, &import_target);
    TestConsole console;
    console.run(output.functions[0]);
    EXPECT_EQ(console.ctx().gpr[v0], 1u);
    // Two calls of import_target add 10 each; 10 here would mean that one of them was left without
    // the new target.
    EXPECT_EQ(console.ctx().gpr[v1], 20u);
}

TEST(LiveFinish, HooksEventsAndNeverStartedFunctions) {
    const Recompiler::Context context;
    auto inputs = runtime_inputs();
    inputs.run_hook = &count_hook;
    // The pairs give a function index and a hook slot: function 0 calls slot 1 on entry and slot 2
    // on return.
    inputs.entry_hooks = {{0, 1}};
    inputs.return_hooks = {{0, 2}};
    inputs.trigger_event = &event_target;
    // Chosen so that adding the event number overflows 32 bits: 0xFFFFFFFF + 2 is 1, and the
    // trigger function must receive that wrapped index.
    inputs.base_event_index = 0xFFFFFFFF;
    // Three functions are announced but just the first is started. The others keep null entries,
    // and the output still counts as good.
    LiveGenerator generator(3, inputs);
    generator.emit_function_start("f", 0);
    generator.emit_trigger_event(2); // wraps to 1
    generator.emit_return(context, 0);
    generator.emit_function_end();
    auto output = generator.finish();
    ASSERT_TRUE(output.good);
    EXPECT_NE(output.functions[0], nullptr);
    EXPECT_EQ(output.functions[1], nullptr);
    EXPECT_EQ(output.functions[2], nullptr);
    TestConsole console;
    console.run(output.functions[0]);
    EXPECT_EQ(g_hook_calls[1], 1u);
    EXPECT_EQ(g_hook_calls[2], 1u); // once per return; the return at the end is not reached
    EXPECT_EQ(console.ctx().gpr[a2], 1u);
}

uint32_t g_yields;
uint32_t always_pending() {
    return 1;
}
void count_yield(uint8_t*, uint32_t* status) {
    ++g_yields;
    // The second argument must point at the guest's Status register, which still has its starting
    // value because the code does not write it.
    EXPECT_EQ(*status, recomp::kDefaultStatus);
}

TEST(LiveFinish, PreemptionChecksOnlyWhenBothFunctionsExist) {
    const Recompiler::Context context;
    // Takes the inputs by value, so each build is a separate generator with the yield functions
    // set at that moment.
    auto build = [&](LiveGeneratorInputs inputs) {
        LiveGenerator generator(1, inputs);
        generator.emit_function_start("f", 0);
        generator.emit_preemption_check();
        generator.emit_return(context, 0);
        generator.emit_function_end();
        return generator.finish();
    };
    auto inputs = runtime_inputs();
    const auto without = build(inputs);
    inputs.yield_pending = &always_pending;
    const auto half = build(inputs);
    // Equal size shows that no check was emitted: with one function missing there is nothing
    // complete to call, so the generator leaves out the whole check.
    EXPECT_EQ(half.code_size, without.code_size);
    inputs.check_yield = &count_yield;
    const auto with = build(inputs);
    ASSERT_TRUE(with.good);
    TestConsole console;
    console.run(with.functions[0]);
    // The function contains one check and no loop, so a single run yields exactly once.
    EXPECT_EQ(g_yields, 1u);
}

} // namespace
