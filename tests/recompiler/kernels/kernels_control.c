/* Control flow: switches that become jump tables, recursion, function pointers, stack arguments. */
#include "kernels.h"

/* These kernels fold the path taken through switches, calls and loops into an int and return it
   with a second value through pack, so a wrong branch shows up in a number. The static helpers
   hold the recursion, the long argument list or the jump table; those marked noinline stay real
   calls. */
static int __attribute__((noinline)) dense(int x) {
    switch (x) {
    case 0: return 3;
    case 1: return x * 7 + 1;
    case 2: return 11;
    case 3: return x ^ 0x55;
    case 4: return 17;
    case 5: return -19;
    case 6: return 23 << 2;
    case 7: return x - 100;
    case 8: return 31;
    case 9: return 37;
    default: return -1;
    }
}

i64 k_switch_dense(int a) {
    int s = 0;
    /* Fourteen consecutive inputs: a = -2 runs from -2 to 11, which covers all ten cases and the
       default on both sides. The factor 3 makes the sum depend on order. */
    for (int i = a; i < a + 14; ++i) s = s * 3 + dense(i);
    return pack(s, dense(a));
}

i64 k_switch_sparse(int a) {
    int r;
    switch (a) {
    case 1: r = 10; break;
    case 100: r = 20; break;
    case 1000: r = 30; break;
    case -5: r = 40; break;
    case 77777: r = 50; break;
    default: r = a / 3; break;
    }
    return pack(r, a);
}

i64 k_switch_nested(int a, int b) {
    int r = 0;
    for (int i = 0; i < 6; ++i) {
        /* Six consecutive values modulo 8, so one call reaches six of the eight outer cases; a = 0
           takes cases 0 to 5. */
        switch ((a + i) & 7) {
        case 0: r += 1; break;
        case 1: r *= 3; break;
        case 2: r -= 7; break;
        case 3:
            /* A negative b + i gives a zero or negative remainder, so -7 % 6 = -1 lands in
               default. */
            switch ((b + i) % 6) {
            case 0: r ^= 0x11; break;
            case 1: r += 100; break;
            case 2: r <<= 1; break;
            case 3: r -= 1000; break;
            case 4: r |= 0x40; break;
            default: r = -r; break;
            }
            break;
        case 4: r += b; break;
        case 5: r = r * r; break;
        case 6: r >>= 1; break;
        default: r += 9; break;
        }
    }
    return pack(r, a + b);
}

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

i64 k_fib_rec(int n) { return pack(fib(n), fib(n / 2)); }

/* Both arguments must be nonnegative, because the recursion ends only when m is exactly 0. ack(2,
   3) is 9. */
static int ack(int m, int n) {
    if (m == 0) return n + 1;
    if (n == 0) return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}

i64 k_ackermann(int m, int n) { return pack(ack(m, n), m * 10 + n); }

static int op_add(int x, int y) { return x + y; }
static int op_sub(int x, int y) { return x - y; }
static int op_mul(int x, int y) { return x * y; }
static int op_xor(int x, int y) { return x ^ y; }
typedef int (*binop)(int, int);
/* volatile forces a fresh load of the pointer at each use, so the calls stay indirect. */
static binop volatile ops[4] = {op_add, op_sub, op_mul, op_xor};

i64 k_funcptr(int a, int b) {
    int r = a;
    for (int i = 0; i < 9; ++i) r = ops[(i + b) & 3](r, i + 1);
    return pack(r, ops[b & 3](a, b));
}

static int __attribute__((noinline)) eight(int a, int b, int c, int d, int e, int f, int g, int h) {
    return a - b + c * d - e + f * g - h;
}

/* In o32 the last four of eight int arguments travel on the stack. The second call also reverses a
   to d, so values must trade registers. */
i64 k_many_args(int a, int b, int c, int d) { return pack(eight(a, b, c, d, a + 1, b + 2, c + 3, d + 4), eight(d, c, b, a, 1, 2, 3, 4)); }

i64 k_loop_nest(int a, int b) {
    int s = 0;
    for (int i = 0; i < (a & 15); ++i)
        for (int j = 0; j < (b & 15); ++j) s += (i * j) ^ (i + j);
    return pack(s, a & b);
}

static int is_odd(unsigned n);
static int __attribute__((noinline)) is_even(unsigned n) { return n == 0 ? 1 : is_odd(n - 1); }
static int __attribute__((noinline)) is_odd(unsigned n) { return n == 0 ? 0 : is_even(n - 1); }

/* The masks bound the recursion depth to 255 and 127, also for negative a. a = 5 packs 0 and 1. */
i64 k_tail_calls(int a) { return pack(is_even((unsigned)a & 255), is_odd((unsigned)a & 127)); }

/* Counts moves, 2^n - 1 for n >= 0, so 3 discs give 7. The pegs only shuffle arguments and never
   affect the count. */
static int hanoi(int n, int from, int to, int via) {
    if (n == 0) return 0;
    return hanoi(n - 1, from, via, to) + 1 + hanoi(n - 1, via, to, from);
}

i64 k_hanoi(int n) { return pack(hanoi(n, 1, 3, 2), n); }

i64 k_qsort(int n, int seed) {
    int* v = (int*)kbuf;
    /* kbuf has 256 bytes, room for 64 ints. */
    if (n > 64) n = 64;
    u32 x = (u32)seed;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = (int)(x >> 8) - 0x400000;
    }
    for (int i = 1; i < n; ++i) { /* insertion sort */
        int key = v[i], j = i - 1;
        /* j is tested first, so v[-1] is never read. */
        while (j >= 0 && v[j] > key) {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = key;
    }
    return pack(v[0], v[n - 1]);
}
