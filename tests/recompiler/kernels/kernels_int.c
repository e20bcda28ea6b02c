/* 32-bit integer kernels: arithmetic, logic, shifts, comparisons, multiply and divide. */
#include "kernels.h"

/* The kernels compute on int arguments and combine two results with pack, often a signed form
   beside the unsigned form of the same operation. They keep no state and leave kbuf alone, so the
   return value is the whole outcome. */
i64 k_add_sub(int a, int b, int c, int d) { return pack(a + b - c * d, (int)((u32)a - (u32)b + (u32)c)); }

i64 k_bitops(int a, int b) { return pack((a & b) ^ (a | ~b), ~(a | b) + (a ^ 0x5A5A)); }

i64 k_shifts(int a, int b) {
    int s = b & 31;
    return pack((int)((u32)a << s) ^ (a >> s), (int)((u32)a >> s) + (a << 3) + (a >> 7));
}

i64 k_compare(int a, int b) {
    int r = (a < b) | ((a <= b) << 1) | ((a > b) << 2) | (((u32)a < (u32)b) << 3) | ((a == b) << 4) |
            ((a < 100) << 5) | (((u32)a < 100u) << 6) | ((a >= -5) << 7);
    return pack(r, (a < 0) ? -a : a);
}

i64 k_mul32(int a, int b) { return pack(a * b, (int)((i64)a * b >> 32)) ^ ((i64)(u32)a * (u32)b); }

i64 k_divmod32(int a, int b) {
    if (b == 0) return 0;
    if (b == -1) return pack(-a, 0);
    return pack(a / b + ((u32)a / (u32)b), a % b + (int)((u32)a % (u32)b));
}

static int bits_set(u32 x) {
    int n = 0;
    /* x & (x - 1) clears the lowest set bit, so the loop runs once per set bit: 12 becomes 8, then
       0. */
    for (; x; x &= x - 1) ++n;
    return n;
}

i64 k_popcount(int a) {
    u32 x = (u32)a;
    int n = 0;
    while (x) {
        n += x & 1;
        x >>= 1;
    }
    return pack(n, bits_set((u32)a ^ 0xF0F0F0F0u));
}

i64 k_gcd(int a, int b) {
    u32 x = (u32)a, y = (u32)b;
    while (y) {
        u32 t = x % y;
        x = y;
        y = t;
    }
    /* x is now the divisor found by Euclid's loop, and 0 only if both inputs are 0. a = 12, b = 18
       leave x = 6 and a low word of 12 / 6 * 18 = 36. */
    return pack((int)x, (int)(((u32)a / (x ? x : 1)) * (u32)b));
}

i64 k_collatz(int a) {
    u32 n = (u32)a;
    int steps = 0;
    u32 peak = n;
    /* The step cap guarantees an end even if 3n + 1 wraps. a = 3 takes 7 steps and peaks at 16. */
    while (n > 1 && steps < 10000) {
        n = (n & 1) ? 3 * n + 1 : n / 2;
        if (n > peak) peak = n;
        ++steps;
    }
    return pack(steps, (int)peak);
}

i64 k_isqrt(int a) {
    /* Finds the root one binary digit at a time and leaves the remainder in x. For a = 10, bit
       starts at 4; the two rounds give r = 4, x = 6 and then r = 3, x = 1. */
    u32 x = (u32)a, r = 0, bit = 1u << 30;
    while (bit > x) bit >>= 2;
    while (bit) {
        if (x >= r + bit) {
            x -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return pack((int)r, (int)x);
}

i64 k_bitreverse(int a) {
    u32 x = (u32)a, r = 0;
    for (int i = 0; i < 32; ++i) {
        r = (r << 1) | (x & 1);
        x >>= 1;
    }
    return pack((int)r, (int)(r ^ (u32)a));
}

i64 k_clz(int a) {
    u32 x = (u32)a;
    int n = 0;
    /* Zero has no set bit to stop the loop below. */
    if (x == 0) return pack(32, 32);
    while (!(x & 0x80000000u)) {
        x <<= 1;
        ++n;
    }
    /* The extra bit 16 ends the count at 16 at the latest, even for a = 0x80000000. */
    u32 y = (u32)a | 0x10000u;
    int t = 0;
    while (!(y & 1)) {
        y >>= 1;
        ++t;
    }
    return pack(n, t);
}

i64 k_sat_add16(int a, int b) {
    short x = (short)a, y = (short)b;
    int s = x + y;
    short sat = s > 32767 ? 32767 : s < -32768 ? -32768 : (short)s;
    unsigned short ux = (unsigned short)a;
    return pack(sat, ux + (unsigned short)b + (short)(x * y));
}

i64 k_char_ops(int a) {
    signed char c = (signed char)a;
    unsigned char u = (unsigned char)a;
    /* The narrowing wraps: a = 50 gives 143, which is stored as -113. */
    signed char d = (signed char)(c * 3 - 7);
    return pack(c + d, u * 2 + (unsigned char)(u + 200));
}
