/* The few compiler helpers a freestanding MIPS build needs, written here instead of linking a libgcc
 * built for a later processor. The 64-bit divisions go to the console library's arithmetic routines. */
#include "os.h"

typedef unsigned int size_t;

void* memcpy(void* dst, const void* src, size_t n) {
    u8* d = dst;
    const u8* s = src;
    while (n--) {
        *d++ = *s++;
    }
    return dst;
}

void* memset(void* dst, int value, size_t n) {
    u8* d = dst;
    while (n--) {
        *d++ = (u8)value;
    }
    return dst;
}

u64 __udivdi3(u64 a, u64 b) { return guest_div_u64(a, b); }
u64 __umoddi3(u64 a, u64 b) { return guest_rem_u64(a, b); }
s64 __divdi3(s64 a, s64 b) { return guest_div_s64(a, b); }
s64 __moddi3(s64 a, s64 b) { return a - (s64)guest_mul_64((u64)guest_div_s64(a, b), (u64)b); }
u64 __muldi3(u64 a, u64 b) { return guest_mul_64(a, b); }
