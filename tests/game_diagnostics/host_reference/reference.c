/* The reference runner of the host functions at the input object's and the camera's game addresses: the
   game code they stand for, built for the console's processor and run under qemu-mips. Usage:
       host_reference SEED COUNT
   prints one line per case (cases.h) with the result register, the registers the camera setter changes,
   the guest words the case put in place as they are afterwards, and the calls made to the held and
   enable tests; the host test prints the same lines from the host functions and compares.

   Guest memory is a 16 MiB array in this processor's own byte order, which is the console's: a word is
   read and written as the game reads and writes it. No C library: output goes through the write
   system call. */
#include "cases.h"

#define SYS_WRITE 4004

typedef uint32_t u32;
typedef int32_t s32;

static unsigned char memory[16u << 20] __attribute__((aligned(16)));
static u32 expanded;

/* The guest word check. */
static int passes(u32 p) {
    if (p & 3u)
        return 0;
    return (p >= 0x80000000u && p <= 0x807FFFFCu) || (expanded && p >= 0x8080C000u && p <= 0x80FFFFFCu);
}
static volatile u32* at(u32 p) {
    return (volatile u32*)(memory + (p & 0x1FFFFFFFu));
}

/* The game's held and enable tests, played by answers the case gives; each notes its arguments. */
static u32 held_answer, enabled_answer;
static struct {
    char kind;
    u32 a0, a1;
} calls[2];
static int call_count;
static s32 held_test(u32 self, u32 button) {
    calls[call_count].kind = 'h', calls[call_count].a0 = self, calls[call_count].a1 = button, ++call_count;
    return (s32)held_answer;
}
static s32 enable_test(u32 self, u32 id) {
    calls[call_count].kind = 'e', calls[call_count].a0 = self, calls[call_count].a1 = id, ++call_count;
    return (s32)enabled_answer;
}

/* The functions themselves, over this memory and these tests. */
#define ENABLE_WORD(p) (*at(p))
#define ENABLE_PASSES(p) passes(p)
#define ENABLE_HELD(self, button) held_test(self, button)
#define ENABLE_TEST(self, id) enable_test(self, id)
#include "enable_functions.h"

/* 0x8010FDEC, in reference_asm.S: (record, value) with t6 and f12 as it leaves them in out[0], out[1]. */
extern void call_camera_set(void* record, u32 value, u32* out);

static long sys3(long n, long a, long b, long c) {
    register long v0 __asm__("$2") = n;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3)
                     : "r"(a0), "r"(a1), "r"(a2)
                     : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24",
                       "$25", "hi", "lo");
    return v0;
}

static char out[1u << 16];
static u32 used;
static void flush(void) {
    u32 done = 0;
    while (done < used) {
        const long n = sys3(SYS_WRITE, 1, (long)(out + done), (long)(used - done));
        if (n <= 0)
            break;
        done += (u32)n;
    }
    used = 0;
}
static void put_char(char c) {
    if (used == sizeof out)
        flush();
    out[used++] = c;
}
static void put_hex(u32 v, int digits) {
    for (int i = digits - 1; i >= 0; --i)
        put_char("0123456789abcdef"[(v >> (4 * i)) & 15u]);
}
/* A register as the console holds it: the 32-bit value sign-extended (or zero-extended) to 64 bits. */
static void put_register(u32 v, int sign_extend) {
    put_hex(sign_extend && (v & 0x80000000u) ? 0xFFFFFFFFu : 0, 8);
    put_hex(v, 8);
}
static void put_decimal(u32 v) {
    char digits[10];
    int n = 0;
    do
        digits[n++] = (char)('0' + v % 10), v /= 10;
    while (v);
    while (n)
        put_char(digits[--n]);
}

static u32 parse(const char* s) {
    u32 v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10 + (u32)(*s++ - '0');
    return v;
}

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    hr_rng rng;
    hr_seed(&rng, parse(argv[1]));
    const u32 count = parse(argv[2]);
    for (u32 n = 0; n < count; ++n) {
        hr_case c;
        hr_make_case(&rng, &c);
        expanded = c.expanded;
        u32 address[5], value[5];
        hr_case_words(&c, address, value);
        for (int i = 0; i < 5; ++i)
            if (hr_storable(address[i]))
                *at(address[i]) = value[i];
        held_answer = c.held, enabled_answer = c.enabled, call_count = 0;
        u32 v0 = HR_V0_BEFORE, regs[2] = {HR_T6_BEFORE, HR_F12_BEFORE};
        switch (c.function) {
        case HR_READ_BIT:
            v0 = enable_read_bit(c.a0, c.a1);
            break;
        case HR_WRITE_BIT:
            enable_write_bit(c.a0, c.a1, c.a2);
            break;
        case HR_ENABLE_STEP:
            v0 = enable_step(c.a0, c.a1, c.a2);
            break;
        default:
            call_camera_set((void*)at(c.a0), c.a1, regs);
            break;
        }
        put_decimal(n);
        put_char(' ');
        put_register(v0, 1);
        put_char(' ');
        put_hex(regs[0], 8);
        put_char(' ');
        put_hex(regs[1], 8);
        for (int i = 0; i < 5; ++i) {
            put_char(' ');
            put_hex(hr_storable(address[i]) ? *at(address[i]) : 0, 8);
        }
        for (int i = 0; i < call_count; ++i) {
            put_char(' ');
            put_char(calls[i].kind);
            put_char('=');
            put_register(calls[i].a0, 1); /* a pointer, sign-extended */
            put_char(',');
            put_register(calls[i].a1, 0); /* an index, zero-extended */
        }
        put_char('\n');
        for (int i = 0; i < 5; ++i)
            if (hr_storable(address[i]))
                *at(address[i]) = 0;
    }
    flush();
    return 0;
}
