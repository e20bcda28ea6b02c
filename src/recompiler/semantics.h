// What each MIPS operation does to registers and console memory, as inline helpers shared by the
// C++ generator's output and the live generator's support calls, so the two can be compared.
//
// Everything here is free of undefined behaviour: arithmetic that wraps is done on unsigned values,
// shifts take their count modulo the width, division is guarded against a zero divisor and against
// the most negative value divided by -1, float-to-integer conversions check their range first, and
// memory is reached through memcpy (console memory keeps aligned words in host order; bytes live at
// offset ^ 3 and halfwords at offset ^ 2 inside their word).
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/guest_context.h"

namespace Recompiler::semantics {

// ---- integers ---------------------------------------------------------------------------------

inline constexpr uint64_t sx32(uint32_t v) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}
inline constexpr uint64_t sx16(uint16_t v) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v)));
}
inline constexpr uint64_t sx8(uint8_t v) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(v)));
}

inline constexpr uint64_t add32(uint64_t a, uint64_t b) {
    return sx32(static_cast<uint32_t>(a + b));
}
inline constexpr uint64_t sub32(uint64_t a, uint64_t b) {
    return sx32(static_cast<uint32_t>(a - b));
}
inline constexpr uint64_t lui(uint16_t imm) {
    return sx32(uint32_t{imm} << 16);
}
inline constexpr uint64_t sll32(uint64_t v, uint64_t s) {
    return sx32(static_cast<uint32_t>(v) << (s & 31));
}
inline constexpr uint64_t srl32(uint64_t v, uint64_t s) {
    return sx32(static_cast<uint32_t>(v) >> (s & 31));
}
// The 64-bit input is shifted before its low word is taken, so bits 32 and up can reach the result.
inline constexpr uint64_t sra32(uint64_t v, uint64_t s) {
    return sx32(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v) >> (s & 31))));
}
inline constexpr uint64_t sll64(uint64_t v, uint64_t s) {
    return v << (s & 63);
}
inline constexpr uint64_t srl64(uint64_t v, uint64_t s) {
    return v >> (s & 63);
}
inline constexpr uint64_t sra64(uint64_t v, uint64_t s) {
    return static_cast<uint64_t>(static_cast<int64_t>(v) >> (s & 63));
}
inline constexpr uint64_t lt_signed(uint64_t a, uint64_t b) {
    return static_cast<int64_t>(a) < static_cast<int64_t>(b);
}
inline constexpr uint64_t lt_unsigned(uint64_t a, uint64_t b) {
    return a < b;
}

struct HiLo {
    uint64_t hi;
    uint64_t lo;
};

inline constexpr HiLo mult(uint64_t a, uint64_t b) {
    const int64_t p = int64_t{static_cast<int32_t>(a)} * int64_t{static_cast<int32_t>(b)};
    return {sx32(static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32)), sx32(static_cast<uint32_t>(p))};
}
inline constexpr HiLo multu(uint64_t a, uint64_t b) {
    const uint64_t p = uint64_t{static_cast<uint32_t>(a)} * uint64_t{static_cast<uint32_t>(b)};
    return {sx32(static_cast<uint32_t>(p >> 32)), sx32(static_cast<uint32_t>(p))};
}
inline constexpr HiLo dmult(uint64_t a, uint64_t b) {
    const __int128 p = static_cast<__int128>(static_cast<int64_t>(a)) * static_cast<int64_t>(b);
    const auto u = static_cast<unsigned __int128>(p);
    return {static_cast<uint64_t>(u >> 64), static_cast<uint64_t>(u)};
}
inline constexpr HiLo dmultu(uint64_t a, uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
}

// Division by zero leaves hi = dividend and lo = 1 (negative dividend) or -1 (signed forms), -1
// (unsigned forms). The most negative value divided by -1 gives itself with remainder 0.
inline constexpr HiLo div(uint64_t a, uint64_t b) {
    const int64_t n = static_cast<int32_t>(a);
    const int64_t d = static_cast<int32_t>(b);
    if (d == 0) {
        return {sx32(static_cast<uint32_t>(n)), n < 0 ? 1u : ~uint64_t{0}};
    }
    return {sx32(static_cast<uint32_t>(n % d)), sx32(static_cast<uint32_t>(n / d))};
}
inline constexpr HiLo divu(uint64_t a, uint64_t b) {
    const uint32_t n = static_cast<uint32_t>(a);
    const uint32_t d = static_cast<uint32_t>(b);
    if (d == 0) {
        return {sx32(n), ~uint64_t{0}};
    }
    return {sx32(n % d), sx32(n / d)};
}
inline constexpr HiLo ddiv(uint64_t a, uint64_t b) {
    const int64_t n = static_cast<int64_t>(a);
    int64_t d = static_cast<int64_t>(b);
    if (d == 0) {
        return {a, n < 0 ? 1u : ~uint64_t{0}};
    }
    if (n == INT64_MIN && d == -1) {
        d = 1;
    }
    return {static_cast<uint64_t>(n % d), static_cast<uint64_t>(n / d)};
}
inline constexpr HiLo ddivu(uint64_t a, uint64_t b) {
    if (b == 0) {
        return {a, ~uint64_t{0}};
    }
    return {a % b, a / b};
}

// ---- console memory ---------------------------------------------------------------------------

// Host address of a guest address held sign-extended in a register: one addition, no masking.
inline uint8_t* host(uint8_t* rdram, uint64_t address) {
    return rdram + static_cast<uint64_t>(address + 0x80000000ull);
}

inline uint32_t load_u32(uint8_t* rdram, uint64_t address) {
    uint32_t v;
    std::memcpy(&v, host(rdram, address), 4);
    return v;
}
inline void store_u32(uint8_t* rdram, uint64_t address, uint32_t v) {
    std::memcpy(host(rdram, address), &v, 4);
}
inline uint16_t load_u16(uint8_t* rdram, uint64_t address) {
    uint16_t v;
    std::memcpy(&v, host(rdram, address ^ 2), 2);
    return v;
}
inline void store_u16(uint8_t* rdram, uint64_t address, uint16_t v) {
    std::memcpy(host(rdram, address ^ 2), &v, 2);
}
inline uint8_t load_u8(uint8_t* rdram, uint64_t address) {
    return *host(rdram, address ^ 3);
}
inline void store_u8(uint8_t* rdram, uint64_t address, uint8_t v) {
    *host(rdram, address ^ 3) = v;
}
inline uint64_t load_u64(uint8_t* rdram, uint64_t address) {
    return (uint64_t{load_u32(rdram, address)} << 32) | load_u32(rdram, address + 4);
}
inline void store_u64(uint8_t* rdram, uint64_t address, uint64_t v) {
    store_u32(rdram, address, static_cast<uint32_t>(v >> 32));
    store_u32(rdram, address + 4, static_cast<uint32_t>(v));
}

inline uint64_t lb(uint8_t* rdram, uint64_t a) {
    return sx8(load_u8(rdram, a));
}
inline uint64_t lbu(uint8_t* rdram, uint64_t a) {
    return load_u8(rdram, a);
}
inline uint64_t lh(uint8_t* rdram, uint64_t a) {
    return sx16(load_u16(rdram, a));
}
inline uint64_t lhu(uint8_t* rdram, uint64_t a) {
    return load_u16(rdram, a);
}
inline uint64_t lw(uint8_t* rdram, uint64_t a) {
    return sx32(load_u32(rdram, a));
}
inline uint64_t lwu(uint8_t* rdram, uint64_t a) {
    return load_u32(rdram, a);
}
inline uint64_t ld(uint8_t* rdram, uint64_t a) {
    return load_u64(rdram, a);
}

// Unaligned partial loads merge the bytes they bring into the register's old value. The shift is
// the byte distance between the address and its aligned word (from the other end for the right forms).
inline uint64_t lwl(uint8_t* rdram, uint64_t a, uint64_t old) {
    const unsigned s = static_cast<unsigned>(a & 3) * 8;
    const uint32_t mem = load_u32(rdram, a & ~uint64_t{3});
    const uint32_t mask = 0xFFFFFFFFu << s;
    return sx32((mem << s) | (static_cast<uint32_t>(old) & ~mask));
}
inline uint64_t lwr(uint8_t* rdram, uint64_t a, uint64_t old) {
    const unsigned s = (3 - static_cast<unsigned>(a & 3)) * 8;
    const uint64_t mem = sx32(load_u32(rdram, a & ~uint64_t{3}));
    const uint64_t mask = sx32(0xFFFFFFFFu >> s);
    return ((mem >> s) & mask) | (old & ~mask);
}
inline uint64_t ldl(uint8_t* rdram, uint64_t a, uint64_t old) {
    const unsigned s = static_cast<unsigned>(a & 7) * 8;
    const uint64_t mem = load_u64(rdram, a & ~uint64_t{7});
    const uint64_t mask = ~uint64_t{0} << s;
    return (mem << s) | (old & ~mask);
}
inline uint64_t ldr(uint8_t* rdram, uint64_t a, uint64_t old) {
    const unsigned s = (7 - static_cast<unsigned>(a & 7)) * 8;
    const uint64_t mem = load_u64(rdram, a & ~uint64_t{7});
    const uint64_t mask = ~uint64_t{0} >> s;
    return (mem >> s) | (old & ~mask);
}

inline void sb(uint8_t* rdram, uint64_t a, uint64_t v) {
    store_u8(rdram, a, static_cast<uint8_t>(v));
}
inline void sh(uint8_t* rdram, uint64_t a, uint64_t v) {
    store_u16(rdram, a, static_cast<uint16_t>(v));
}
inline void sw(uint8_t* rdram, uint64_t a, uint64_t v) {
    store_u32(rdram, a, static_cast<uint32_t>(v));
}
inline void sd(uint8_t* rdram, uint64_t a, uint64_t v) {
    store_u64(rdram, a, v);
}

inline void swl(uint8_t* rdram, uint64_t a, uint64_t v) {
    const unsigned s = static_cast<unsigned>(a & 3) * 8;
    const uint64_t aligned = a & ~uint64_t{3};
    const uint32_t mask = 0xFFFFFFFFu >> s;
    const uint32_t mem = load_u32(rdram, aligned);
    store_u32(rdram, aligned, ((static_cast<uint32_t>(v) >> s) & mask) | (mem & ~mask));
}
inline void swr(uint8_t* rdram, uint64_t a, uint64_t v) {
    const unsigned s = (3 - static_cast<unsigned>(a & 3)) * 8;
    const uint64_t aligned = a & ~uint64_t{3};
    const uint32_t mask = 0xFFFFFFFFu << s;
    const uint32_t mem = load_u32(rdram, aligned);
    store_u32(rdram, aligned, ((static_cast<uint32_t>(v) << s) & mask) | (mem & ~mask));
}
inline void sdl(uint8_t* rdram, uint64_t a, uint64_t v) {
    const unsigned s = static_cast<unsigned>(a & 7) * 8;
    const uint64_t aligned = a & ~uint64_t{7};
    const uint64_t mask = ~uint64_t{0} >> s;
    store_u64(rdram, aligned, ((v >> s) & mask) | (load_u64(rdram, aligned) & ~mask));
}
inline void sdr(uint8_t* rdram, uint64_t a, uint64_t v) {
    const unsigned s = (7 - static_cast<unsigned>(a & 7)) * 8;
    const uint64_t aligned = a & ~uint64_t{7};
    const uint64_t mask = ~uint64_t{0} << s;
    store_u64(rdram, aligned, ((v << s) & mask) | (load_u64(rdram, aligned) & ~mask));
}

// ---- floating-point registers -----------------------------------------------------------------

// Single and double values use each register's own 64-bit slot; the 32-bit word views of odd
// registers follow the odd-single pointer, which the status register's FR bit moves.
inline float get_f32(const GuestCpuContext* ctx, unsigned n) {
    float f;
    std::memcpy(&f, &ctx->fpr[n], 4); // low word on a little-endian host
    return f;
}
inline void set_f32(GuestCpuContext* ctx, unsigned n, float f) {
    std::memcpy(&ctx->fpr[n], &f, 4);
}
inline double get_f64(const GuestCpuContext* ctx, unsigned n) {
    double d;
    std::memcpy(&d, &ctx->fpr[n], 8);
    return d;
}
inline void set_f64(GuestCpuContext* ctx, unsigned n, double d) {
    std::memcpy(&ctx->fpr[n], &d, 8);
}
inline uint8_t* word_view(GuestCpuContext* ctx, unsigned n) {
    return (n & 1) ? reinterpret_cast<uint8_t*>(ctx->odd_fpr_word) + 8u * (n - 1)
                   : reinterpret_cast<uint8_t*>(&ctx->fpr[n]);
}
inline uint32_t get_word(GuestCpuContext* ctx, unsigned n) {
    uint32_t w;
    std::memcpy(&w, word_view(ctx, n), 4);
    return w;
}
inline void set_word(GuestCpuContext* ctx, unsigned n, uint32_t w) {
    std::memcpy(word_view(ctx, n), &w, 4);
}

// ---- conversions ------------------------------------------------------------------------------

// Truncation with the out-of-range and NaN results of the host's conversion instructions.
inline int32_t trunc_w(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(x);
}
inline int64_t trunc_l(double x) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(x);
}
// Round to nearest, ties to even; NaN, infinities and out-of-range values give the maximum.
inline double round_half_even(double x) {
    const double f = std::floor(x);
    const double d = x - f;
    if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0.0)) {
        return f + 1.0;
    }
    return f;
}
inline int32_t round_to_even_word_double(double x) {
    const double r = round_half_even(x);
    if (!(r >= -2147483648.0 && r < 2147483648.0)) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(r);
}
inline int32_t round_to_even_word_single(float x) {
    return round_to_even_word_double(x);
}
inline int64_t round_to_even_long_double(double x) {
    const double r = round_half_even(x);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
        return INT64_MAX;
    }
    return static_cast<int64_t>(r);
}
inline int64_t round_to_even_long_single(float x) {
    return round_to_even_long_double(x);
}
inline int32_t ceil_w(double x) {
    return trunc_w(std::ceil(x));
}
inline int32_t floor_w(double x) {
    return trunc_w(std::floor(x));
}
inline int64_t ceil_l(double x) {
    return trunc_l(std::ceil(x));
}
inline int64_t floor_l(double x) {
    return trunc_l(std::floor(x));
}
// Conversion in the current rounding mode (which ctc1 sets).
inline int32_t cvt_w(double x) {
    const double r = std::nearbyint(x);
    return trunc_w(r);
}
inline int64_t cvt_l(double x) {
    return trunc_l(std::nearbyint(x));
}

// The FPU rounding mode as the guest's FCSR bits 0-1: nearest 0, toward zero 1, up 2, down 3.
inline uint32_t read_rounding_mode() {
    switch (std::fegetround()) {
    case FE_TOWARDZERO:
        return 1;
    case FE_UPWARD:
        return 2;
    case FE_DOWNWARD:
        return 3;
    default:
        return 0;
    }
}
inline void write_rounding_mode(uint64_t value) {
    static constexpr int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(kModes[value & 3]);
}

} // namespace Recompiler::semantics
