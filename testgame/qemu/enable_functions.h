/* The input object's button-enable functions as the game's code has them: the program's own copies stand
 * at 0x80097978, 0x80097990 and 0x800979D8, where the game's image has no code. The includer has u32 and
 * says how a guest word is reached and checked, and what the game's held and enable tests answer:
 *     ENABLE_WORD(p)               the guest word at p, a volatile u32 lvalue
 *     ENABLE_PASSES(p)             whether p passes the guest word check
 *     ENABLE_HELD(self, button)    the game's held test, nonzero when held
 *     ENABLE_TEST(self, id)        the game's enable test, nonzero when enabled
 * The enable record's words are read and written only where the check passes; a record failing it leaves
 * the bit 0 and writes nothing. */
#pragma once

/* The address of an input object's enable bits (its record at +0xA4, the bits at +4), or 0. */
static u32 enable_bits(u32 self) {
    if (!ENABLE_PASSES(self) || !ENABLE_PASSES(self + 0xA4u)) {
        return 0;
    }
    const u32 record = ENABLE_WORD(self + 0xA4u);
    return ENABLE_PASSES(record) && ENABLE_PASSES(record + 4u) ? record + 4u : 0;
}

/* 0x80097978 (self, bit): the bit of the input id. */
static u32 enable_read_bit(u32 self, u32 bit) {
    const u32 bits = enable_bits(self);
    return bits ? ENABLE_WORD(bits) & (1u << (bit & 31u)) : 0;
}

/* 0x80097990 (self, bit, on). */
static void enable_write_bit(u32 self, u32 bit, u32 on) {
    const u32 bits = enable_bits(self);
    if (bits) {
        const u32 mask = 1u << (bit & 31u);
        ENABLE_WORD(bits) = on ? ENABLE_WORD(bits) | mask : ENABLE_WORD(bits) & ~mask;
    }
}

/* 0x800979D8 (self, button, id): a button not held enables the id; held, the enable test decides whether
 * it stays enabled; the answer is the id's bit. */
static u32 enable_step(u32 self, u32 button, u32 id) {
    if (ENABLE_HELD(self, button) == 0) {
        enable_write_bit(self, id, 1);
        return 0;
    }
    if (ENABLE_TEST(self, id) == 0) {
        enable_write_bit(self, id, 0);
    }
    return enable_read_bit(self, id);
}
