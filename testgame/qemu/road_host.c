/* The input object's button-enable functions as the game's code has them, for the road on the system
 * emulator's board, where the program's own copies cannot run. The enable record's words are read and
 * written only where the word check passes (the console memory's 8 MiB); a record failing it leaves the
 * bit 0 and writes nothing. */
#include "game.h"

#define HELD_TEST 0x800919F4u
#define ENABLE_TEST 0x80098024u

typedef u32 (*Test)(u32 self, u32 value);
static Test volatile held_test = (Test)HELD_TEST;
static Test volatile enable_test = (Test)ENABLE_TEST;

static int passes(u32 p) {
    return (p & 3u) == 0 && p >= 0x80000000u && p <= 0x807FFFFCu;
}

/* The enable record's bit set of an input object (its record at +0xA4, the bits at +4), or 0. */
static volatile u32* enable_bits(u32 self) {
    if (!passes(self) || !passes(self + 0xA4u)) {
        return 0;
    }
    const u32 record = *(volatile u32*)(self + 0xA4u);
    return passes(record) && passes(record + 4u) ? (volatile u32*)(record + 4u) : 0;
}

/* 0x80097978 (self, bit): the bit of the input id. */
u32 road_read_enable_bit(u32 self, u32 bit) {
    volatile u32* bits = enable_bits(self);
    return bits ? *bits & (1u << (bit & 31u)) : 0;
}

/* 0x80097990 (self, bit, on). */
void road_write_enable_bit(u32 self, u32 bit, u32 on) {
    volatile u32* bits = enable_bits(self);
    if (bits) {
        const u32 mask = 1u << (bit & 31u);
        *bits = on ? *bits | mask : *bits & ~mask;
    }
}

/* 0x800979D8 (self, button, id): a button not held enables the id; held, the enable test decides whether
 * it stays enabled; the answer is the id's bit. */
u32 road_enable_step(u32 self, u32 button, u32 id) {
    if (held_test(self, button) == 0) {
        road_write_enable_bit(self, id, 1);
        return 0;
    }
    if (enable_test(self, id) == 0) {
        road_write_enable_bit(self, id, 0);
    }
    return road_read_enable_bit(self, id);
}
