/* 64-bit integer kernels on a 32-bit ABI: register pairs, carries and the division helpers. */
#include "kernels.h"

/* Apart from the Fibonacci loop, the kernels join pairs of int arguments into 64-bit operands,
   high word first, and return one 64-bit result. The low word passes through u32 so that its sign
   cannot spill into the high half. */
static i64 join(int hi, int lo) { return (i64)(((u64)(u32)hi << 32) | (u32)lo); }

i64 k_add64(int a, int b, int c, int d) { return join(a, b) + join(c, d) - (join(d, a) >> 3); }

i64 k_mul64(int a, int b, int c, int d) { return join(a, b) * join(c, d) + (i64)((u64)join(a, c) * 7u); }

i64 k_shift64(int a, int b, int c) {
    int s = c & 63;
    u64 x = (u64)join(a, b);
    /* 63 - s stays within 0 to 63. A count of 64 - s would reach 64 when s is 0, which C leaves
       undefined. */
    return (i64)((x << s) ^ (x >> (63 - s)) ^ (u64)((i64)x >> (s / 2)));
}

i64 k_div64(int a, int b, int c, int d) {
    i64 n = join(a, b), m = join(c, d);
    if (m == 0) return -1;
    return n / m + (n % m) * 1000;
}

i64 k_udivmod64(int a, int b, int c, int d) {
    u64 n = (u64)join(a, b), m = (u64)join(c, d);
    if (m == 0) return -2;
    return (i64)((n / m) ^ ((n % m) << 20));
}

i64 k_cmp64(int a, int b, int c, int d) {
    i64 x = join(a, b), y = join(c, d);
    u64 ux = (u64)x, uy = (u64)y;
    return (x < y) | ((x == y) << 1) | ((ux < uy) << 2) | ((x >= 0) << 3) | ((i64)(ux > uy) << 40);
}

i64 k_fib64(int n) {
    u64 a = 0, b = 1;
    for (int i = 0; i < n; ++i) {
        u64 t = a + b;
        a = b;
        b = t;
    }
    return (i64)a;
}
