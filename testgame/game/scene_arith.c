/* 64-bit arithmetic through the console library's routines, as the compiler's helpers call them. */
#include "game.h"

/* Keeps the compiler from folding the operands into constants. */
static volatile u64 operand_u[4] = {0x100000000ull, 2, 0x0123456789ABCDEFull, 1000000000000ull};
static volatile s64 operand_s[2] = {-7, 2};

void scene_arith(void) {
    u64 q = operand_u[0] / operand_u[1]; /* 2^32 / 2: the low word has its top bit set */
    CHECK(q == 0x80000000ull);
    scene_value((u32)(q >> 32));
    scene_value((u32)q);

    s64 sq = operand_s[0] / operand_s[1];
    s64 sr = operand_s[0] % operand_s[1];
    CHECK(sq == -3);
    CHECK(sr == -1);
    scene_value((u32)sq);
    scene_value((u32)sr);

    u64 p = guest_mul_64(operand_u[2], 3);
    CHECK(p == 0x0369D0369D0369CDull);
    scene_value((u32)(p >> 32));
    scene_value((u32)p);

    u64 r = operand_u[3] % 7;
    CHECK(r == 1000000000000ull - (1000000000000ull / 7) * 7);
    scene_value((u32)r);

    u64 big = operand_u[2] / operand_u[3];
    CHECK(big == 0x0123456789ABCDEFull / 1000000000000ull);
    scene_value((u32)big);
}
