// The typed emitter run on real register records and console memory: MIPS edge cases of arithmetic,
// memory lanes, unaligned merges, multiply/divide, floating point, the address rule and the guard
// region, rewritable calls, trampolines and the W^X property of the code memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "recompiler/live/emitter.h"
#include "recompiler/live/trampoline.h"
#include "test_console.h"

namespace {

using namespace Recompiler::Live;
using live_test::TestConsole;
using L = Location;

// One emitted function: entry, the body, return.
class Built {
public:
    // The body runs once, here, while the code is being emitted. Lambdas that capture by reference
    // are therefore fine as long as their variables live until the constructor returns.
    explicit Built(const std::function<void(Emitter&)>& body) {
        Emitter e;
        e.function_entry();
        body(e);
        e.function_return();
        ok_ = e.finalize(block_);
    }
    // The code belongs to this object, so a pointer taken from fn() must not be called after the
    // object is gone.
    ~Built() { free_code(block_.executable); }
    bool ok() const { return ok_; }
    GuestFunction* fn() const { return reinterpret_cast<GuestFunction*>(block_.executable); }

private:
    CodeBlock block_;
    bool ok_ = false;
};

// Old register value for the merge tests. Its halves differ, so a kept byte tells which half it
// came from: AA for the upper word, BB for the lower.
constexpr uint64_t kA = 0xAAAAAAAABBBBBBBBull;

struct IntCase {
    const char* name;
    std::function<void(Emitter&)> body; // reads r8, r9; writes r10
    uint64_t r8, r9, expected;
};

class LiveIntegerOps : public ::testing::TestWithParam<IntCase> {};

// The inputs are written after the code is built, so the emitter cannot have seen their values;
// the operation has to work on whatever the record holds at run time.
TEST_P(LiveIntegerOps, ComputeWithMipsWidthRules) {
    const auto& c = GetParam();
    TestConsole console;
    Built built(c.body);
    ASSERT_TRUE(built.ok());
    console.ctx().gpr[8] = c.r8;
    console.ctx().gpr[9] = c.r9;
    console.run(built.fn());
    EXPECT_EQ(console.ctx().gpr[10], c.expected) << c.name;
}

// At namespace scope these can be named in the table's lambdas without a capture.
const L r8 = L::gpr(8), r9 = L::gpr(9), r10 = L::gpr(10);

// Results of 32-bit operations are sign-extended to 64 bits: 0x7FFFFFFF + 1 gives
// 0xFFFFFFFF80000000. The sra32 case shifts the whole register first: 0x180000000 >> 4 is
// 0x18000000, where shifting the low word alone would give 0xFFFFFFFFF8000000. Variable counts are
// masked: 33 acts as 1 and 36 as 4 for 32-bit shifts, 65 as 1 for 64-bit ones. The immediate -1 of
// sltiu is compared as the largest unsigned value, so 5 is below it.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveIntegerOps,
    ::testing::Values(
        IntCase{"add32 wraps and sign-extends", [](Emitter& e) { e.add32(r10, r8, r9); }, 0x7FFFFFFF, 1,
                0xFFFFFFFF80000000ull},
        IntCase{"add32 ignores upper input bits", [](Emitter& e) { e.add32(r10, r8, L::imm(-1)); },
                0x1234567800000000ull, 0, 0xFFFFFFFFFFFFFFFFull},
        IntCase{"sub32 of zero register", [](Emitter& e) { e.sub32(r10, L::gpr(0), r9); }, 0, 5,
                0xFFFFFFFFFFFFFFFBull},
        IntCase{"add64", [](Emitter& e) { e.add64(r10, r8, r9); }, 0xFFFFFFFFull, 1, 0x100000000ull},
        IntCase{"sub64", [](Emitter& e) { e.sub64(r10, r8, L::imm(1)); }, 0, 0, ~0ull},
        IntCase{"nor", [](Emitter& e) { e.bitwise(Bitwise::Nor, r10, r8, r9); }, 0xF0, 0x0F, ~0xFFull},
        IntCase{"ori zero-extended immediate",
                [](Emitter& e) { e.bitwise(Bitwise::Or, r10, r8, L::imm(0xFFFF)); }, 0x10000, 0, 0x1FFFF},
        IntCase{"sll32 sign-extends", [](Emitter& e) { e.shift32(Shift::Left, r10, r8, L::imm(31)); }, 1, 0,
                0xFFFFFFFF80000000ull},
        IntCase{"srl32 uses the low word",
                [](Emitter& e) { e.shift32(Shift::RightLogical, r10, r8, L::imm(4)); }, 0xFFFFFFFF80000000ull,
                0, 0x08000000},
        IntCase{"sra32 shifts all 64 input bits",
                [](Emitter& e) { e.shift32(Shift::RightArithmetic, r10, r8, L::imm(4)); },
                0x0000000180000000ull, 0, 0x18000000},
        IntCase{"srav count modulo 32", [](Emitter& e) { e.shift32(Shift::RightArithmetic, r10, r8, r9); },
                0xFFFFFFFF80000000ull, 33, 0xFFFFFFFFC0000000ull},
        IntCase{"sllv count modulo 32", [](Emitter& e) { e.shift32(Shift::Left, r10, r8, r9); }, 1, 36, 16},
        IntCase{"dsrl32", [](Emitter& e) { e.shift64(Shift::RightLogical, r10, r8, L::imm(32 + 4)); },
                0xF000000000000000ull, 0, 0x0F000000},
        IntCase{"dsrav count modulo 64", [](Emitter& e) { e.shift64(Shift::RightArithmetic, r10, r8, r9); },
                0x8000000000000000ull, 65, 0xC000000000000000ull},
        IntCase{"slt signed", [](Emitter& e) { e.compare(Compare::Less, r10, r8, r9); }, ~0ull, 1, 1},
        IntCase{"sltu unsigned", [](Emitter& e) { e.compare(Compare::Below, r10, r8, r9); }, ~0ull, 1, 0},
        IntCase{"sltiu sign-extended immediate",
                [](Emitter& e) { e.compare(Compare::Below, r10, r8, L::imm(-1)); }, 5, 0, 1},
        IntCase{"lui of 0x8000", [](Emitter& e) { e.load_upper(r10, 0x8000); }, 0, 0, 0xFFFFFFFF80000000ull},
        IntCase{"sign extension of a word", [](Emitter& e) { e.sign_extend32(r10, r8); },
                0x12345678FFFFFFFEull, 0, 0xFFFFFFFFFFFFFFFEull}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// hi/lo live in host registers: copy them to r10/r11 after the operation.
struct MulDivCase {
    const char* name;
    MulDiv op;
    uint64_t rs, rt, hi, lo;
};

class LiveMultiplyDivide : public ::testing::TestWithParam<MulDivCase> {};

TEST_P(LiveMultiplyDivide, SetsHiAndLo) {
    const auto& c = GetParam();
    TestConsole console;
    // The two moves have to be part of the emitted body, because the record has no field that this
    // test could read hi and lo from after the return.
    Built built([&](Emitter& e) {
        e.multiply_divide(c.op, r8, r9);
        e.move64(r10, L::host(kHi));
        e.move64(L::gpr(11), L::host(kLo));
    });
    ASSERT_TRUE(built.ok());
    console.ctx().gpr[8] = c.rs;
    console.ctx().gpr[9] = c.rt;
    console.run(built.fn());
    EXPECT_EQ(console.ctx().gpr[10], c.hi) << c.name;
    EXPECT_EQ(console.ctx().gpr[11], c.lo) << c.name;
}

// The most negative word as a 64-bit register holds it, that is, sign-extended.
constexpr uint64_t kMin32 = 0xFFFFFFFF80000000ull;
constexpr uint64_t kMin64 = 0x8000000000000000ull;

// Halves of 32-bit results are sign-extended one by one: 0xFFFFFFFF squared is 0xFFFFFFFE00000001,
// so hi becomes ~1 and lo 1. Signed division truncates toward zero: -7 / 2 is -3, remainder -1. A
// zero divisor leaves the dividend in hi and puts -1 in lo, or 1 for a negative signed dividend.
// The x86 divide instructions fault on a zero divisor and on the minimum divided by -1, so the
// emitted code must not pass those cases straight to them.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveMultiplyDivide,
    ::testing::Values(MulDivCase{"mult", MulDiv::Mult, ~0ull, 2, ~0ull, ~1ull},
                      MulDivCase{"multu all ones", MulDiv::Multu, 0xFFFFFFFF, 0xFFFFFFFF, ~1ull, 1},
                      MulDivCase{"dmult", MulDiv::Dmult, ~0ull, 3, ~0ull, ~2ull},
                      MulDivCase{"dmultu", MulDiv::Dmultu, ~0ull, 2, 1, ~1ull},
                      MulDivCase{"div", MulDiv::Div, (uint64_t)-7, 2, (uint64_t)-1, (uint64_t)-3},
                      MulDivCase{"div min by -1", MulDiv::Div, kMin32, ~0ull, 0, kMin32},
                      MulDivCase{"div 7 by 0", MulDiv::Div, 7, 0, 7, ~0ull},
                      MulDivCase{"div -7 by 0", MulDiv::Div, (uint64_t)-7, 0, (uint64_t)-7, 1},
                      MulDivCase{"divu", MulDiv::Divu, 0xFFFFFFFF, 2, 1, 0x7FFFFFFF},
                      MulDivCase{"divu by 0", MulDiv::Divu, 0x80000000, 0, kMin32, ~0ull},
                      MulDivCase{"ddiv min by -1", MulDiv::Ddiv, kMin64, ~0ull, 0, kMin64},
                      MulDivCase{"ddiv -9 by 0", MulDiv::Ddiv, (uint64_t)-9, 0, (uint64_t)-9, 1},
                      MulDivCase{"ddivu", MulDiv::Ddivu, ~0ull, 16, 15, 0x0FFFFFFFFFFFFFFFull},
                      MulDivCase{"ddivu by 0", MulDiv::Ddivu, 5, 0, 5, ~0ull}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Memory: guest words are kept in host order, bytes at offset ^ 3, halves at offset ^ 2.
class LiveGuestMemory : public ::testing::Test {
protected:
    void SetUp() override {
        // Big-endian bytes 11 22 33 44 55 66 77 88 at guest 0x80000100.
        write_be(0x100, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    }
    // The xor puts guest byte 0x100 at host offset 0x103. After 11 22 33 44 a little-endian host
    // reads the word at 0x100 directly as 0x11223344, without swapping.
    void write_be(uint32_t offset, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) {
            console.rdram()[offset++ ^ 3] = b;
        }
    }
    uint8_t be(uint32_t offset) { return console.rdram()[offset ^ 3]; }
    // Runs one body with r8 = 0x80000100 as the base address and returns r9, the target of the
    // loads. Stores take their value from r10. Inside this method the parameters r9 and r10 hide
    // the register locations of the same names. EXPECT_TRUE is used because the ASSERT macros need
    // a function that returns void.
    uint64_t run(const std::function<void(Emitter&)>& body, uint64_t r9 = kA, uint64_t r10 = 0) {
        Built built(body);
        EXPECT_TRUE(built.ok());
        console.ctx().gpr[8] = recomp::sign_extend32(0x80000100);
        console.ctx().gpr[9] = r9;
        console.ctx().gpr[10] = r10;
        console.run(built.fn());
        return console.ctx().gpr[9];
    }
    // One console serves the whole test, so what a run stores in memory is seen by the runs after
    // it.
    TestConsole console;
};

TEST_F(LiveGuestMemory, LoadsUseTheByteAndHalfLanes) {
    struct Case {
        Load kind;
        int32_t offset;
        uint64_t expected;
    };
    // The expected values follow from the bytes 11 to 88. Byte 7 is 0x88, so it comes back
    // sign-extended from B and as 0x88 from BU. The half 0x7788 has a clear top bit, so H and HU
    // agree on it.
    const Case cases[] = {
        {Load::B, 1, 0x22},       {Load::BU, 7, 0x88},       {Load::B, 7, 0xFFFFFFFFFFFFFF88ull},
        {Load::H, 2, 0x3344},     {Load::HU, 6, 0x7788},     {Load::H, 6, 0x7788},
        {Load::W, 4, 0x55667788}, {Load::WU, 4, 0x55667788}, {Load::D, 0, 0x1122334455667788ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run([&](Emitter& e) { e.load(c.kind, r9, r8, L::imm(c.offset)); }), c.expected)
            << "kind " << int(c.kind) << " offset " << c.offset;
    }
    // The offset 0x100 is added to the base 0x80000100, hence the bytes at 0x200. The word has its
    // top bit set, which is what separates W from WU.
    write_be(0x200, {0x80, 0x00, 0x00, 0x01});
    EXPECT_EQ(run([&](Emitter& e) { e.load(Load::W, r9, r8, L::imm(0x100)); }), 0xFFFFFFFF80000001ull);
    EXPECT_EQ(run([&](Emitter& e) { e.load(Load::WU, r9, r8, L::imm(0x100)); }), 0x80000001ull);
}

TEST_F(LiveGuestMemory, StoresWriteTheSameLanesBack) {
    // The three stores build on each other: the doubleword fills offsets 8 to 15, then a byte
    // changes offset 1 and a half offsets 6 and 7. The other bytes of the first doubleword must
    // stay as SetUp left them.
    run([&](Emitter& e) { e.store(Store::D, L::gpr(10), r8, L::imm(8)); }, 0, 0x0102030405060708ull);
    run([&](Emitter& e) { e.store(Store::B, L::gpr(10), r8, L::imm(1)); }, 0, 0xAB);
    run([&](Emitter& e) { e.store(Store::H, L::gpr(10), r8, L::imm(6)); }, 0, 0xCDEF);
    const uint8_t expected[] = {0x11, 0xAB, 0x33, 0x44, 0x55, 0x66, 0xCD, 0xEF,
                                0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    for (uint32_t i = 0; i < sizeof(expected); ++i) {
        EXPECT_EQ(be(0x100 + i), expected[i]) << i;
    }
    EXPECT_EQ(run([&](Emitter& e) { e.load(Load::D, r9, r8, L::imm(8)); }), 0x0102030405060708ull);
}

TEST_F(LiveGuestMemory, UnalignedLoadsMergeIntoTheOldValue) {
    struct Case {
        Unaligned kind;
        int32_t offset;
        uint64_t expected;
    };
    // The left forms take the bytes from the address to the end of its word or doubleword and
    // place them at the top. WordLeft at 1 takes 22 33 44 and keeps the low byte BB, giving
    // 0x223344BB. The right forms take the bytes up to and including the address and place them at
    // the bottom: DoubleRight at 4 takes 11 22 33 44 55 and keeps the top AAAAAA.
    const Case cases[] = {
        {Unaligned::WordLeft, 0, 0x11223344},
        {Unaligned::WordLeft, 1, 0x223344BB},
        {Unaligned::WordLeft, 4, 0x55667788},
        {Unaligned::WordRight, 3, 0x11223344},
        {Unaligned::WordRight, 0, 0xAAAAAAAABBBBBB11ull}, // keeps the other 56 bits
        {Unaligned::WordRight, 2, 0xAAAAAAAABB112233ull},
        {Unaligned::DoubleLeft, 0, 0x1122334455667788ull},
        {Unaligned::DoubleLeft, 3, 0x4455667788BBBBBBull},
        {Unaligned::DoubleRight, 7, 0x1122334455667788ull},
        {Unaligned::DoubleRight, 4, 0xAAAAAA1122334455ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run([&](Emitter& e) { e.load_unaligned(c.kind, r9, r8, L::imm(c.offset)); }), c.expected)
            << "kind " << int(c.kind) << " offset " << c.offset;
    }
    // lwl with the high byte set sign-extends the merged word.
    write_be(0x100, {0x91});
    EXPECT_EQ(run([&](Emitter& e) { e.load_unaligned(Unaligned::WordLeft, r9, r8, L::imm(0)); }),
              0xFFFFFFFF91223344ull);
}

TEST_F(LiveGuestMemory, UnalignedStoresReplaceOnlyTheirBytes) {
    struct Case {
        Unaligned kind;
        int32_t offset;
        uint64_t value;
        std::vector<uint8_t> expected;
    };
    // WordLeft at 1 writes the top three bytes A1 B2 C3 to offsets 1 to 3, and WordRight at 2
    // writes the low three, B2 C3 D4, to offsets 0 to 2. WordRight at 7 covers a full word and
    // must ignore the upper half of the register.
    const Case cases[] = {
        {Unaligned::WordLeft, 1, 0xA1B2C3D4, {0x11, 0xA1, 0xB2, 0xC3, 0x55}},
        {Unaligned::WordLeft, 0, 0xA1B2C3D4, {0xA1, 0xB2, 0xC3, 0xD4, 0x55}},
        {Unaligned::WordRight, 2, 0xA1B2C3D4, {0xB2, 0xC3, 0xD4, 0x44, 0x55}},
        {Unaligned::WordRight, 7, 0xFFFFFFFFA1B2C3D4ull, {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3, 0xD4}},
        {Unaligned::DoubleLeft, 6, 0x0102030405060708ull, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01, 0x02}},
        {Unaligned::DoubleRight, 1, 0x0102030405060708ull, {0x07, 0x08, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {Unaligned::DoubleLeft, 0, 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        // Restores the eight starting bytes; without this a case would see what the previous one
        // stored.
        SetUp();
        run([&](Emitter& e) { e.store_unaligned(c.kind, L::gpr(10), r8, L::imm(c.offset)); }, 0, c.value);
        // Compares as many bytes as the case lists. The fifth byte of the short lists, 0x55, shows
        // that the neighbouring word was not touched.
        for (uint32_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(be(0x100 + i), c.expected[i])
                << "kind " << int(c.kind) << " offset " << c.offset << " byte " << i;
        }
    }
}

TEST_F(LiveGuestMemory, AddressesAreThirtyTwoBitSums) {
    // A base that is not a sign-extended word still lands inside the window: only its low 32 bits
    // and the offset form the address.
    console.ctx().gpr[11] = 0x0000000180000100ull;
    Built built([](Emitter& e) { e.load(Load::W, r9, L::gpr(11), L::imm(4)); });
    ASSERT_TRUE(built.ok());
    console.run(built.fn());
    EXPECT_EQ(console.ctx().gpr[9], 0x55667788u);
    // The sum wraps at 32 bits too: 0xFFFFFFFF + 0x80000101 is 0x80000100.
    console.ctx().gpr[11] = 0xFFFFFFFF;
    Built wrapped([](Emitter& e) { e.load(Load::BU, r9, L::gpr(11), L::gpr(12)); });
    console.ctx().gpr[12] = 0x80000101;
    console.run(wrapped.fn());
    EXPECT_EQ(console.ctx().gpr[9], 0x11u);
}

TEST_F(LiveGuestMemory, TheWindowEndsInAGuardRegion) {
    // The last word of the window is reachable; a word that crosses its end faults in the guard.
    uint64_t last = recomp::sign_extend32(0x7FFFFFFC);
    // The bytes are written in host order, low byte first, to form the word 0x12345678.
    std::memcpy(console.rdram() + live_test::kWindow - 4, "\x78\x56\x34\x12", 4);
    Built load([](Emitter& e) { e.load(Load::W, r9, L::gpr(11), L::gpr(12)); });
    ASSERT_TRUE(load.ok());
    console.ctx().gpr[11] = last;
    console.run(load.fn());
    EXPECT_EQ(console.ctx().gpr[9], 0x12345678u);
    // The sum is now 0x7FFFFFFE: two of the four bytes lie inside the window and two past its end.
    // The address wraps, but a single host access does not.
    console.ctx().gpr[12] = 2;
    // The load runs in a child process, so the fault ends that child and not the test program. No
    // message is expected, hence the empty pattern.
    EXPECT_DEATH(console.run(load.fn()), "");
}

// Inputs are written as doubles for both widths; when single is set, the test narrows them to
// float before storing their bits.
struct FloatCase {
    const char* name;
    std::function<void(Emitter&)> body; // f2, f4 in; f6 or r10 out
    double f2, f4;
    bool single;
    uint64_t expected_f6;
};

// Zero-extends the float's 32 bits, so a case can combine them with an upper word by a plain or.
uint64_t bits_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

class LiveFloatOps : public ::testing::TestWithParam<FloatCase> {};

TEST_P(LiveFloatOps, MatchTheHostArithmetic) {
    const auto& c = GetParam();
    TestConsole console;
    Built built(c.body);
    ASSERT_TRUE(built.ok());
    auto& ctx = console.ctx();
    // The marked upper word of f2 must not disturb a single operation, which reads the low word.
    ctx.fpr[2] = c.single ? (0xDEAD000000000000ull | bits_of(float(c.f2))) : bits_of(c.f2);
    ctx.fpr[4] = c.single ? bits_of(float(c.f4)) : bits_of(c.f4);
    // Both halves of f6 start out nonzero, so the result shows how much of the slot was written:
    // single and word results leave the upper 0xDEAD0000 in place, while doubles and comparison
    // results replace all 64 bits.
    ctx.fpr[6] = 0xDEAD0000DEAD0000ull;
    console.run(built.fn());
    EXPECT_EQ(ctx.fpr[6], c.expected_f6) << c.name;
}

const L f2 = L::fpr(2), f4 = L::fpr(4), f6 = L::fpr(6);
const double kNaN = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Table, LiveFloatOps,
    ::testing::Values(
        FloatCase{"add.s keeps the upper word",
                  [](Emitter& e) { e.float_arith(FloatArith::Add, false, f6, f2, f4); }, 1.5, 2.25, true,
                  0xDEAD000000000000ull | bits_of(3.75f)},
        FloatCase{"div.d", [](Emitter& e) { e.float_arith(FloatArith::Div, true, f6, f2, f4); }, 1.0, 4.0,
                  false, bits_of(0.25)},
        FloatCase{"c.eq.s with NaN is false",
                  [](Emitter& e) { e.float_compare(FloatCompare::Equal, false, f6, f2, f2); }, kNaN, 0, true,
                  0},
        FloatCase{"c.lt.d", [](Emitter& e) { e.float_compare(FloatCompare::Less, true, f6, f2, f4); }, 1, 2,
                  false, 1},
        FloatCase{"c.lt.d with NaN is false",
                  [](Emitter& e) { e.float_compare(FloatCompare::Less, true, f6, f2, f4); }, 1, kNaN, false,
                  0},
        FloatCase{"c.le.s equal",
                  [](Emitter& e) { e.float_compare(FloatCompare::LessEq, false, f6, f2, f4); }, 2, 2, true,
                  1},
        FloatCase{"neg.d", [](Emitter& e) { e.float_negate(true, f6, f2); }, 2.0, 0, false, bits_of(-2.0)},
        FloatCase{"abs.s", [](Emitter& e) { e.float_abs(false, f6, f2); }, -2.0, 0, true,
                  0xDEAD000000000000ull | bits_of(2.0f)},
        FloatCase{"sqrt.d", [](Emitter& e) { e.float_sqrt(true, f6, f2); }, 2.0, 0, false,
                  bits_of(std::sqrt(2.0))},
        FloatCase{"cvt.d.s", [](Emitter& e) { e.float_convert(true, f6, f2); }, 0.1, 0, true,
                  bits_of(double(0.1f))},
        FloatCase{"trunc.w.s of 3e9 is the integer indefinite",
                  [](Emitter& e) { e.float_truncate(FloatToInt::WordFromSingle, f6, f2); }, 3e9, 0, true,
                  0xDEAD000080000000ull},
        FloatCase{"trunc.w.d of -2.7",
                  [](Emitter& e) { e.float_truncate(FloatToInt::WordFromDouble, f6, f2); }, -2.7, 0, false,
                  0xDEAD0000FFFFFFFEull},
        FloatCase{"cvt.d.w", [](Emitter& e) { e.int_to_float(IntToFloat::DoubleFromWord, f6, L::imm(-3)); },
                  0, 0, false, bits_of(-3.0)},
        FloatCase{"cvt.s.l",
                  [](Emitter& e) { e.int_to_float(IntToFloat::SingleFromLong, f6, L::imm(1ll << 40)); }, 0, 0,
                  false, 0xDEAD000000000000ull | bits_of(float(1ll << 40))}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LiveOddWordViews, FollowTheOddWordPointer) {
    TestConsole console;
    auto& ctx = console.ctx();
    // f3 as a word: through the pointer, 8 x (3 - 1) bytes past it.
    Built built([](Emitter& e) {
        // The pointer is loaded from the record when the code runs, not fixed when it is emitted.
        // That lets the same code be run for both register layouts below.
        e.load_word_pointer(kOutWordPointer);
        e.move32(L::word(kOutWordPointer, 16), r8);
    });
    ASSERT_TRUE(built.ok());
    ctx.gpr[8] = 0x12345678;
    console.run(built.fn());
    EXPECT_EQ(ctx.fpr[2] >> 32, 0x12345678u); // fr_mode 0: high word of f2
    // Points at the low word of f1, so 16 bytes on is the low word of f3. With the starting
    // pointer, at the high word of f0, the same 16 bytes led to the high word of f2.
    ctx.odd_fpr_word =
        reinterpret_cast<GuestFprWord*>(reinterpret_cast<uint8_t*>(&ctx) + recomp::kOddFprLowWordOffset);
    ctx.gpr[8] = 0x9ABCDEF0;
    console.run(built.fn());
    EXPECT_EQ(ctx.fpr[3], 0x9ABCDEF0u); // fr_mode 1: low word of f3
    EXPECT_EQ(ctx.fpr[2] >> 32, 0x12345678u);
}

// Host functions reached from emitted code.
uint64_t g_seen[3];
void record_call(uint8_t* rdram, GuestCpuContext* ctx, uint64_t word) {
    g_seen[0] = reinterpret_cast<uint64_t>(rdram);
    g_seen[1] = reinterpret_cast<uint64_t>(ctx);
    g_seen[2] = word;
}
// The two targets leave different values in r2, so the record shows which of them a patched call
// reached.
void first_target(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] = 1;
}
void second_target(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] = 2;
}

TEST(LiveCalls, PatchableCallsCanBeRetargetedAfterGeneration) {
    TestConsole console;
    size_t immediate = 0;
    Emitter e;
    e.function_entry();
    e.guest_call_arguments();
    // Returns the position of the 64-bit call target within the code. It is added to
    // block.executable below to find the word to rewrite.
    immediate = e.call_patchable(0xFFFFFFFFFFFFFFFEull);
    e.function_return();
    CodeBlock block;
    ASSERT_TRUE(e.finalize(block));
    uint8_t* patch = block.executable + immediate;
    // This value would fit a sign-extended 32-bit immediate. If the assembler chose that shorter
    // form, there would be no room to patch in a full host address.
    EXPECT_EQ(read_code_word(patch), 0xFFFFFFFFFFFFFFFEull); // full 64-bit placeholder, not shortened
    // Code memory is not writable where it is executable, so the target goes through
    // write_code_word with the block's executable offset instead of a plain store to the patch
    // address.
    write_code_word(patch, block.executable_offset(), reinterpret_cast<uint64_t>(&first_target));
    console.run(reinterpret_cast<GuestFunction*>(block.executable));
    EXPECT_EQ(console.ctx().gpr[2], 1u);
    write_code_word(patch, block.executable_offset(), reinterpret_cast<uint64_t>(&second_target));
    console.run(reinterpret_cast<GuestFunction*>(block.executable));
    EXPECT_EQ(console.ctx().gpr[2], 2u);
    // No Built object owns this block, so it is released by hand after the last run.
    free_code(block.executable);
}

TEST(LiveCalls, CalleesGetTheUnbiasedMemoryBase) {
    TestConsole console;
    Built built([](Emitter& e) {
        e.guest_call_arguments();
        // Writing edx clears the upper half of rdx, the third argument register, so record_call
        // sees exactly 7 in its 64-bit parameter.
        e.as().mov(x86::edx, 7);
        e.call_host(reinterpret_cast<const void*>(&record_call));
    });
    ASSERT_TRUE(built.ok());
    console.run(built.fn());
    EXPECT_EQ(g_seen[0], reinterpret_cast<uint64_t>(console.rdram()));
    EXPECT_EQ(g_seen[1], reinterpret_cast<uint64_t>(&console.ctx()));
    EXPECT_EQ(g_seen[2], 7u);
}

TEST(LiveTrampolines, PassTheBoundWordIntact) {
    TestConsole console;
    // Bits are set in both halves, so a trampoline that passed just 32 bits would deliver 5 and
    // fail the check.
    const uint64_t bound = (3ull << 32) + 5;
    Recompiler::Trampoline trampoline = Recompiler::make_bound_trampoline(&record_call, bound);
    ASSERT_TRUE(trampoline.good());
    // Whatever the caller leaves in the third argument register is replaced.
    using ThreeArgs = void(uint8_t*, GuestCpuContext*, uint64_t);
    reinterpret_cast<ThreeArgs*>(reinterpret_cast<void*>(trampoline.entry))(console.rdram(), &console.ctx(),
                                                                            0xDEADBEEFDEADBEEFull);
    EXPECT_EQ(g_seen[0], reinterpret_cast<uint64_t>(console.rdram()));
    EXPECT_EQ(g_seen[1], reinterpret_cast<uint64_t>(&console.ctx()));
    EXPECT_EQ(g_seen[2], bound);
    // A null target is reported through good() and not by a trampoline that crashes when called.
    EXPECT_FALSE(Recompiler::make_bound_trampoline(nullptr, 1).good());
}

TEST(LiveCodeMemory, AssemblerErrorsHandOutNoCode) {
    // x86 has no mov from memory to memory, so the first case fails while the instruction is
    // encoded. The second goes wrong later, when the jump still has no target at the end of the
    // code.
    const std::vector<std::pair<const char*, std::function<void(Emitter&)>>> cases = {
        {"invalid operands",
         [](Emitter& e) { e.as().emit(x86::Inst::kIdMov, x86::ptr(x86::rax), x86::ptr(x86::rcx)); }},
        {"jump to a label never bound", [](Emitter& e) { e.jump(e.new_label()); }},
    };
    for (const auto& [name, body] : cases) {
        Emitter e;
        e.function_entry();
        body(e);
        e.function_return();
        CodeBlock block;
        // An assembler error surfaces here at the latest: finalize returns false, leaves the block
        // without code, and failed() reports the error.
        EXPECT_FALSE(e.finalize(block)) << name;
        EXPECT_EQ(block.executable, nullptr) << name;
        EXPECT_TRUE(e.failed()) << name;
    }
}

TEST(LiveCodeMemory, NoMappingIsWritableAndExecutable) {
    Built built([](Emitter& e) { e.add64(r10, r8, r9); });
    ASSERT_TRUE(built.ok());
    // Together with the function above this keeps both kinds of generated code mapped while the
    // list of mappings is read.
    Recompiler::Trampoline trampoline = Recompiler::make_bound_trampoline(&record_call, 1);
    ASSERT_TRUE(trampoline.good());
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int lines = 0;
    while (std::getline(maps, line)) {
        ++lines;
        const auto space = line.find(' ');
        ASSERT_NE(space, std::string::npos);
        // After the address range and a space, a line has four permission characters such as
        // "r-xp"; index 1 is write and index 2 is execute.
        const std::string perms = line.substr(space + 1, 4);
        EXPECT_FALSE(perms[1] == 'w' && perms[2] == 'x') << line;
    }
    // If the file could not be read, the loop would not run at all and the test would pass without
    // checking a mapping.
    EXPECT_GT(lines, 0);
}

} // namespace
