/* The reference runner: the same kernels as a static Linux program under qemu. Usage:
   kernels NAME [ARG...] [--dump kbuf]; prints "v0=0x%016llx v1=0x%016llx" (o32 registers
   sign-extended as the console holds them) and, for --dump, "kbuf bytes=<hex>". No C library:
   output goes through the write system call. */
#include "kernels.h"

#if _MIPS_SIM == _ABIO32
typedef int reg_t;
#define SYS_WRITE 4004
#define SYS_EXIT 4001
#define K64(name)
#else
typedef long long reg_t;
#define SYS_WRITE 6001
#define SYS_EXIT 6058
#define K(name)
#endif

#ifndef K
#define K(name) extern char name[];
#endif
#ifndef K64
#define K64(name) extern char name[];
#endif
#include "kernels.def"
#undef K
#undef K64

struct Entry {
    const char* name;
    void* fn;
};

#if _MIPS_SIM == _ABIO32
#define K(name) {#name, name},
#define K64(name)
#else
#define K(name)
#define K64(name) {#name, name},
#endif
static const struct Entry entries[] = {
#include "kernels.def"
    {0, 0}};

/* call_kernel(fn, args, out): a0..a3 from args, v0 and v1 stored to out[0], out[1]. */
extern void call_kernel(void* fn, const reg_t* args, reg_t* out);

static long sys3(long n, long a, long b, long c) {
    register long v0 __asm__("$2") = n;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall" : "+r"(v0), "=r"(a3) : "r"(a0), "r"(a1), "r"(a2) : "memory", "$1", "$3", "$8", "$9",
                     "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo");
    return v0;
}

static int length(const char* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

static void put(const char* s) { sys3(SYS_WRITE, 1, (long)s, length(s)); }

static int equal(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static void hex(unsigned long long v, int digits, char* out) {
    for (int i = digits - 1; i >= 0; --i, v >>= 4) out[i] = "0123456789abcdef"[v & 15];
    out[digits] = 0;
}

static unsigned long long parse(const char* s) {
    int neg = 0;
    unsigned long long v = 0;
    if (*s == '-') neg = 1, ++s;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (s += 2; *s; ++s) v = v * 16 + (*s <= '9' ? *s - '0' : (*s | 32) - 'a' + 10);
    } else {
        for (; *s; ++s) v = v * 10 + (*s - '0');
    }
    v = neg ? -v : v;
    /* 32-bit values are held sign-extended, as the console runner does */
    if (!neg && v <= 0xFFFFFFFFull) v = (unsigned long long)(long long)(int)(unsigned)v;
    return v;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* fn = 0;
    for (const struct Entry* e = entries; e->name; ++e)
        if (equal(e->name, argv[1])) fn = e->fn;
    if (!fn) {
        put("unknown kernel\n");
        return 2;
    }
    reg_t args[4] = {0, 0, 0, 0};
    int dump = 0, n = 0;
    for (int i = 2; i < argc; ++i) {
        if (equal(argv[i], "--dump")) {
            dump = 1;
            ++i;
        } else if (n < 4) {
            args[n++] = (reg_t)parse(argv[i]);
        }
    }
    reg_t out[2];
    call_kernel(fn, args, out);
    char line[80] = "v0=0x";
    hex((unsigned long long)(long long)out[0], 16, line + 5);
    put(line);
    put(" v1=0x");
    hex((unsigned long long)(long long)out[1], 16, line);
    put(line);
    put("\n");
    if (dump) {
        put("kbuf bytes=");
        for (int i = 0; i < 256; ++i) {
            hex(kbuf[i], 2, line);
            put(line);
        }
        put("\n");
    }
    return 0;
}
