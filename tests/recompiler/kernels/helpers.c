/* The few compiler support routines the kernels need; Debian's MIPS libgcc targets a later MIPS and
   is never linked. Built with -fno-builtin so the loops are not turned back into calls to themselves. */
#include "kernels.h"

unsigned char kbuf[256] __attribute__((aligned(16))); /* doubleword kernels need 8-byte alignment */

typedef __SIZE_TYPE__ size_t;

void* memcpy(void* dst, const void* src, size_t n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    unsigned char* d = dst;
    while (n--) *d++ = (unsigned char)c;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return dst;
}

/* Shift-and-subtract division; a zero divisor gives quotient all-ones and remainder n. */
static u64 udivmod(u64 n, u64 d, u64* rem) {
    u64 q = 0, r = 0;
    int i;
    if (d == 0) {
        *rem = n;
        return ~0ull;
    }
    for (i = 63; i >= 0; --i) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= 1ull << i;
        }
    }
    *rem = r;
    return q;
}

u64 __udivdi3(u64 n, u64 d) { u64 r; return udivmod(n, d, &r); }
u64 __umoddi3(u64 n, u64 d) { u64 r; udivmod(n, d, &r); return r; }

i64 __divdi3(i64 n, i64 d) {
    int neg = (n < 0) != (d < 0);
    u64 r;
    u64 q = udivmod(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d, &r);
    return neg ? -(i64)q : (i64)q;
}

i64 __moddi3(i64 n, i64 d) {
    u64 r;
    udivmod(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d, &r);
    return n < 0 ? -(i64)r : (i64)r;
}

i64 __ashldi3(i64 a, int b) { return b >= 64 ? 0 : (i64)((u64)a << b); }
i64 __lshrdi3(i64 a, int b) { return b >= 64 ? 0 : (i64)((u64)a >> b); }
i64 __ashrdi3(i64 a, int b) { return a >> (b >= 64 ? 63 : b); }
int __cmpdi2(i64 a, i64 b) { return a < b ? 0 : a > b ? 2 : 1; }
int __ucmpdi2(u64 a, u64 b) { return a < b ? 0 : a > b ? 2 : 1; }
