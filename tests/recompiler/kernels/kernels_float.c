/* Floating point in the 32-bit register mode: single and double arithmetic, conversions, compares. */
#include "kernels.h"

/* The kernels derive floating-point values from int arguments and return raw bits, taken through
   the unions in fbits and dbits, or truncated ints and comparison flags. Raw bits expose a
   rounding difference in the last place that a conversion to int could hide. */
static u32 fbits(float f) {
    union {
        float f;
        u32 u;
    } v = {f};
    return v.u;
}

static i64 dbits(double d) {
    union {
        double d;
        i64 i;
    } v = {d};
    return v.i;
}

i64 k_fadd(int a, int b) {
    float x = (float)a / 3.0f + (float)b * 1.5f;
    return pack((int)fbits(x), (int)x);
}

i64 k_dmath(int a, int b) {
    double x = (double)a, y = (double)b;
    double r = (x * y - x / (y + 0.5)) * 1.25 + x;
    return dbits(r);
}

i64 k_fconv(int a) {
    float f = (float)a;
    double d = (double)f * 0.1;
    unsigned u = (unsigned)a;
    /* The unsigned route matters for negative input: a = -1 becomes 4294967295.0 here, not -1.0. */
    double du = (double)u;
    return pack((int)d + (int)(float)(d * 3.0), (int)(du / 7.0));
}

i64 k_fcmp(int a, int b) {
    float x = (float)a * 0.5f, y = (float)b;
    double dx = x, dy = y * 0.25;
    /* One bit per comparison. a = 4, b = 2 gives x = y = 2 and dy = 0.5, so bits 1, 2, 5 and 6 are
       set and r is 102. */
    int r = (x < y) | ((x <= y) << 1) | ((x == y) << 2) | ((x > y) << 3) | ((dx < dy) << 4) | ((dx >= dy) << 5) |
            ((dx != dy) << 6);
    return pack(r, (int)(x > y ? x : y));
}

static float __attribute__((noinline)) fsqrt(float x) { return __builtin_sqrtf(x); }
static double __attribute__((noinline)) dsqrt(double x) { return __builtin_sqrt(x); }

i64 k_fsqrt(int a) {
    float x = (float)(a < 0 ? -a : a);
    return pack((int)fbits(fsqrt(x)), (int)(dsqrt((double)x * 1000.0) * 16.0));
}

i64 k_fabs_neg(int a, int b) {
    float x = (float)a - (float)b * 2.5f;
    double d = (double)b - (double)a * 0.75;
    float ax = __builtin_fabsf(x);
    double ad = __builtin_fabs(d);
    return pack((int)fbits(-ax), (int)(ad * 4.0) - (int)(-x));
}

i64 k_dpoly(int a) {
    double x = (double)a / 16.0, r = 0.0;
    static const double coef[6] = {1.0, -0.5, 0.25, -0.125, 0.0625, 3.0};
    /* Horner's rule, highest power first: a = 16 gives x = 1 and r = 3.6875. */
    for (int i = 0; i < 6; ++i) r = r * x + coef[i];
    float* out = (float*)kbuf;
    for (int i = 0; i < 8; ++i) out[i] = (float)(r * i);
    return dbits(r);
}
