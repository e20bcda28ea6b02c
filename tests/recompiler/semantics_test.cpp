// The shared semantics helpers on the edge cases that decide correctness: byte lanes, partial loads
// and stores, division guards, wide multiplies, shifts, and float conversions and rounding.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "recompiler/semantics.h"

namespace {

using namespace Recompiler::semantics;

// The tests feed fixed inputs to the semantics helpers and compare the results with values worked
// out by hand, mostly as full 64-bit registers so that a wrong upper half fails too. Load and
// store tests run on a zeroed 64-byte buffer of their own, addressed through A. Several tests walk
// a table of cases and print the failing input. The rounding test changes the host's rounding mode
// and restores it before it ends.
struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
    uint8_t* rdram() { return bytes.data(); }
};

// Sign-extends a 32-bit value as a 64-bit register holds it: A(0x80000001) is 0xFFFFFFFF80000001.
// It serves for addresses and also for 32-bit operands in the arithmetic tests.
constexpr uint64_t A(uint32_t guest) {
    return sx32(guest);
}

TEST(Semantics, ByteAndHalfwordLanes) {
    Memory m;
    sb(m.rdram(), A(0x80000001), 0xAB);
    EXPECT_EQ(m.bytes[2], 0xAB); // byte 1 of the word lives at host offset 1 ^ 3
    sh(m.rdram(), A(0x80000002), 0x1234);
    EXPECT_EQ(load_u32(m.rdram(), A(0x80000000)) & 0xFFFF, 0x1234u); // halfword 2 at offset 0
    sw(m.rdram(), A(0x80000004), 0x80000001u);
    EXPECT_EQ(lw(m.rdram(), A(0x80000004)), 0xFFFFFFFF80000001ull);
    EXPECT_EQ(lwu(m.rdram(), A(0x80000004)), 0x80000001ull);
    // The lowest address holds the top byte, 0x80, which lb sign-extends. The byte at address 7 is
    // the bottom one, 0x01.
    EXPECT_EQ(lb(m.rdram(), A(0x80000004)), 0xFFFFFFFFFFFFFF80ull);
    EXPECT_EQ(lbu(m.rdram(), A(0x80000007)), 0x01u);
    sd(m.rdram(), A(0x80000008), 0x1122334455667788ull);
    EXPECT_EQ(lw(m.rdram(), A(0x80000008)), 0x11223344u); // more significant word at the lower address
    EXPECT_EQ(ld(m.rdram(), A(0x80000008)), 0x1122334455667788ull);
}

TEST(Semantics, PartialWordLoads) {
    Memory m;
    sw(m.rdram(), A(0x80000000), 0x8899AABBu);
    const uint64_t old = 0x1111111111111111ull;
    struct Case {
        uint32_t address;
        uint64_t lwl, lwr;
    };
    // lwl fills the register from the top with the bytes from the address to the end of the word;
    // lwr fills it from the bottom with the bytes up to the address. The rest keeps the 0x11
    // filler. lwl always sign-extends, while lwr leaves the upper half alone until offset 3, where
    // it loads the whole word.
    const Case cases[] = {
        {0x80000000, 0xFFFFFFFF8899AABBull, 0x1111111111111188ull},
        {0x80000001, 0xFFFFFFFF99AABB11ull, 0x1111111111118899ull},
        {0x80000002, 0xFFFFFFFFAABB1111ull, 0x11111111118899AAull},
        {0x80000003, 0xFFFFFFFFBB111111ull, 0xFFFFFFFF8899AABBull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lwl(m.rdram(), A(c.address), old), c.lwl) << std::hex << c.address;
        EXPECT_EQ(lwr(m.rdram(), A(c.address), old), c.lwr) << std::hex << c.address;
    }
}

TEST(Semantics, PartialStoresRoundTrip) {
    for (uint32_t misalign = 0; misalign < 8; ++misalign) {
        Memory m;
        const uint64_t a = A(0x80000010 + misalign);
        // sdl writes from a to the end of its doubleword and sdr writes the rest up to a + 7. With
        // misalign 3 that is five bytes and three; with 0 both write all eight.
        sdl(m.rdram(), a, 0x0102030405060708ull);
        sdr(m.rdram(), a + 7, 0x0102030405060708ull);
        uint64_t v = 0;
        v = ldl(m.rdram(), a, v);
        v = ldr(m.rdram(), a + 7, v);
        EXPECT_EQ(v, 0x0102030405060708ull) << misalign;
        Memory w;
        // A word has only four alignments, so the mask makes the loop cover each of them twice.
        const uint64_t b = A(0x80000010 + (misalign & 3));
        swl(w.rdram(), b, 0xCAFEBABEu);
        swr(w.rdram(), b + 3, 0xCAFEBABEu);
        uint64_t x = lwl(w.rdram(), b, 0);
        x = lwr(w.rdram(), b + 3, x);
        // The top bit of 0xCAFEBABE is set, so the loaded word must come back sign-extended.
        EXPECT_EQ(x, 0xFFFFFFFFCAFEBABEull) << misalign;
    }
}

TEST(Semantics, DivisionGuards) {
    struct Case {
        HiLo (*op)(uint64_t, uint64_t);
        uint64_t a, b, hi, lo;
    };
    // Division by zero leaves the dividend in hi; lo is all ones, or 1 for a negative signed
    // dividend. Signed quotients truncate toward zero: -7 / 2 gives -3 with remainder -1. The divu
    // row with A(0xFFFFFFFF) shows that only the low 32 bits count, as 4294967295 / 2 gives
    // 0x7FFFFFFF.
    const Case cases[] = {
        {div, A(0x80000000), ~0ull, 0, A(0x80000000)},                     // INT32_MIN / -1
        {div, 7, 0, 7, ~0ull},                                             // by zero, positive dividend
        {div, static_cast<uint64_t>(-7), 0, static_cast<uint64_t>(-7), 1}, // by zero, negative dividend
        {divu, 12345, 0, 12345, ~0ull},
        {divu, A(0xFFFFFFFF), 2, 1, 0x7FFFFFFF},
        {ddiv, 0x8000000000000000ull, ~0ull, 0, 0x8000000000000000ull}, // INT64_MIN / -1
        {ddiv, 5, 0, 5, ~0ull},
        {ddivu, ~0ull, 0, ~0ull, ~0ull},
        {div, static_cast<uint64_t>(-7), 2, static_cast<uint64_t>(-1), static_cast<uint64_t>(-3)},
    };
    for (const Case& c : cases) {
        const HiLo r = c.op(c.a, c.b);
        EXPECT_EQ(r.hi, c.hi) << std::hex << c.a << " / " << c.b;
        EXPECT_EQ(r.lo, c.lo) << std::hex << c.a << " / " << c.b;
    }
}

TEST(Semantics, MultipliesAndShifts) {
    // The product is 0xFFFFFFFE00000001. Each half is sign-extended on its own, even though the
    // multiply is unsigned.
    const HiLo u = multu(A(0xFFFFFFFF), A(0xFFFFFFFF));
    EXPECT_EQ(u.lo, 1u);
    EXPECT_EQ(u.hi, 0xFFFFFFFFFFFFFFFEull);
    // (-2^63) squared is 2^126, which is bit 62 of the high half.
    const HiLo s = dmult(0x8000000000000000ull, 0x8000000000000000ull);
    EXPECT_EQ(s.hi, 0x4000000000000000ull);
    EXPECT_EQ(s.lo, 0u);
    EXPECT_EQ(dmultu(~0ull, ~0ull).hi, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(lui(0x8000), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(sra32(0x0000000100000000ull, 1), 0xFFFFFFFF80000000ull); // bit 32 reaches the result
    EXPECT_EQ(sll32(1, 33), 2u);                                       // count modulo 32
    EXPECT_EQ(srl32(0xFFFFFFFF80000000ull, 31), 1u);
    // The count is taken modulo 64, so 127 shifts by 63 and spreads the sign bit over the
    // register.
    EXPECT_EQ(sra64(0x8000000000000000ull, 63 + 64), ~0ull);
    EXPECT_EQ(add32(0x7FFFFFFF, 1), 0xFFFFFFFF80000000ull); // wraps without a trap
}

TEST(Semantics, FloatConversions) {
    struct Case {
        double in;
        int32_t round, trunc, ceil, floor;
    };
    // Ties go to the even neighbor when rounding: 2.5 gives 2 and 3.5 gives 4. The negative rows
    // tell truncation from floor: -2.5 gives -2 and -3.
    const Case cases[] = {
        {2.5, 2, 2, 3, 2},      {3.5, 4, 3, 4, 3},  {-2.5, -2, -2, -2, -3},
        {-3.5, -4, -3, -3, -4}, {0.75, 1, 0, 1, 0}, {-0.25, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_to_even_word_double(c.in), c.round) << c.in;
        EXPECT_EQ(trunc_w(c.in), c.trunc) << c.in;
        EXPECT_EQ(ceil_w(c.in), c.ceil) << c.in;
        EXPECT_EQ(floor_w(c.in), c.floor) << c.in;
    }
    // The result for NaN or an out-of-range value depends on the helper: the rounding ones give
    // 0x7FFFFFFF, ceil_w and the truncating ones the most negative integer.
    EXPECT_EQ(round_to_even_word_single(std::numeric_limits<float>::quiet_NaN()), 0x7FFFFFFF);
    EXPECT_EQ(round_to_even_word_double(3e9), 0x7FFFFFFF);
    EXPECT_EQ(ceil_w(3e9), INT32_MIN);
    EXPECT_EQ(trunc_w(std::nan("")), INT32_MIN);
    EXPECT_EQ(trunc_l(1e30), INT64_MIN);
    EXPECT_EQ(round_to_even_long_double(-4.5), -4);
}

TEST(Semantics, RoundingModeFollowsTheControlRegister) {
    // The rounding mode outlives the test, so it is saved here. A failed EXPECT does not leave the
    // function, and the restore at the end still runs.
    const int saved = std::fegetround();
    // Mode 0 rounds to nearest even, 1 toward zero, 2 up and 3 down. Using both signs of 2.5
    // separates modes 2 and 3 from the others.
    const struct {
        uint32_t mode;
        int32_t of_2_5, of_minus_2_5;
    } cases[] = {{0, 2, -2}, {1, 2, -2}, {2, 3, -2}, {3, 2, -3}};
    for (const auto& c : cases) {
        write_rounding_mode(c.mode | 4); // bits above the mode are ignored
        EXPECT_EQ(read_rounding_mode(), c.mode);
        // volatile keeps the compiler from converting the constant at build time, where the mode
        // just set would not apply.
        volatile double x = 2.5;
        EXPECT_EQ(cvt_w(x), c.of_2_5) << c.mode;
        EXPECT_EQ(cvt_w(-x), c.of_minus_2_5) << c.mode;
    }
    write_rounding_mode(6);
    EXPECT_EQ(read_rounding_mode(), 2u);
    std::fesetround(saved);
}

TEST(Semantics, OddSingleRegistersFollowTheModePointer) {
    GuestCpuContext ctx{};
    // This must come before the first write to an odd register, since such writes go through the
    // mode pointer.
    recomp::reset_fpr_mode(ctx);
    set_word(&ctx, 1, 0xDEADBEEF);
    EXPECT_EQ(ctx.fpr[0] >> 32, 0xDEADBEEFu); // 32-bit mode: f1 is the high half of f0
    set_word(&ctx, 3, 0x12345678);
    EXPECT_EQ(ctx.fpr[2] >> 32, 0x12345678u);
    // The pointer now refers to storage inside this very ctx, so a copy of the context would still
    // point into the original.
    ctx.odd_fpr_word =
        reinterpret_cast<GuestFprWord*>(reinterpret_cast<uint8_t*>(&ctx) + recomp::kOddFprLowWordOffset);
    set_word(&ctx, 3, 0xCAFEF00D);
    EXPECT_EQ(ctx.fpr[3] & 0xFFFFFFFFu, 0xCAFEF00Du); // 64-bit mode: its own low word
    // The low half of f2 was never written: f3 went first to the high half of fpr[2], then to
    // fpr[3].
    EXPECT_EQ(get_word(&ctx, 2), 0u);
}

} // namespace
