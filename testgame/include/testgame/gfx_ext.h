/* The test game's encoders for the renderer's own command set (see gfx.h for the conventions). A
 * list enables it with a control command hidden in the microcode's no-op (0x00 in the F3D and S2DEX
 * families, 0xE0 in F3DEX2 and S2DEX2), naming an opcode byte; every later command with that byte
 * is one of ours, its entry in the low 24 bits of the first word. */
#ifndef TESTGAME_GFX_EXT_H
#define TESTGAME_GFX_EXT_H

#include "testgame/gfx.h"

#define TG_EXT_MAGIC 0x525464u

static inline TgGfx tg_ext_control(uint32_t noop_opcode, uint32_t op, uint32_t arg) {
    return tg_gfx(noop_opcode << 24 | TG_EXT_MAGIC, tg_field(op, 28, 4) | tg_field(arg, 0, 28));
}
static inline TgGfx tg_ext_enable(uint32_t noop_opcode, uint32_t opcode) { return tg_ext_control(noop_opcode, 1, opcode); }
static inline TgGfx tg_ext_disable(uint32_t noop_opcode) { return tg_ext_control(noop_opcode, 2, 0); }
static inline TgGfx tg_ext_detect(uint32_t noop_opcode, uint32_t address) { return tg_ext_control(noop_opcode, 0, address); }
static inline TgGfx tg_ext_call(uint32_t noop_opcode, uint32_t address) { return tg_ext_control(noop_opcode, 3, address); }
static inline TgGfx tg_ext_branch(uint32_t noop_opcode, uint32_t address) { return tg_ext_control(noop_opcode, 4, address); }

/* One of our commands: `opcode` is the byte the control command enabled. */
static inline TgGfx tg_ext(uint32_t opcode, uint32_t index, uint32_t w1) {
    return tg_gfx(opcode << 24 | tg_field(index, 0, 24), w1);
}
static inline TgGfx tg_ext_w0(uint32_t opcode, uint32_t index, uint32_t w0_bits, uint32_t w1) {
    return tg_gfx(opcode << 24 | tg_field(index, 0, 24) | w0_bits, w1);
}
/* The words that follow multi-command entries: a rectangle or four offsets as signed 16-bit pairs. */
static inline TgGfx tg_ext_quad(int32_t a, int32_t b, int32_t c, int32_t d) {
    return tg_gfx(tg_field((uint32_t)a, 16, 16) | tg_field((uint32_t)b, 0, 16),
                  tg_field((uint32_t)c, 16, 16) | tg_field((uint32_t)d, 0, 16));
}

enum {
    TG_EXT_TEXRECT = 2,
    TG_EXT_FILLRECT = 3,
    TG_EXT_VIEWPORT = 4,
    TG_EXT_SCISSOR = 5,
    TG_EXT_RECT_ALIGN = 6,
    TG_EXT_VIEWPORT_ALIGN = 7,
    TG_EXT_SCISSOR_ALIGN = 8,
    TG_EXT_DISPLAY_RATE = 9,
    TG_EXT_VERTEX_TEST = 10,
    TG_EXT_END_VERTEX_TEST = 11,
    TG_EXT_MATRIX_GROUP = 12,
    TG_EXT_POP_MATRIX_GROUP = 13,
    TG_EXT_UPSCALE = 14,
    TG_EXT_FILTER = 15,
    TG_EXT_LOD_SCALE = 16,
    TG_EXT_FORCE_BRANCH = 17,
    TG_EXT_RENDER_TO_RAM = 18,
    TG_EXT_EDIT_MATRIX_GROUP = 19,
    TG_EXT_VERTEX = 20,
    TG_EXT_PUSH_VIEWPORT = 21,
    TG_EXT_POP_VIEWPORT = 22,
    TG_EXT_PUSH_SCISSOR = 23,
    TG_EXT_POP_SCISSOR = 24,
    TG_EXT_PUSH_OTHER_MODE = 25,
    TG_EXT_POP_OTHER_MODE = 26,
    TG_EXT_PUSH_COMBINE = 27,
    TG_EXT_POP_COMBINE = 28,
    TG_EXT_PUSH_PROJECTION = 29,
    TG_EXT_POP_PROJECTION = 30,
    TG_EXT_PUSH_ENV = 31,
    TG_EXT_POP_ENV = 32,
    TG_EXT_PUSH_BLEND = 33,
    TG_EXT_POP_BLEND = 34,
    TG_EXT_PUSH_FOG = 35,
    TG_EXT_POP_FOG = 36,
    TG_EXT_PUSH_FILL = 37,
    TG_EXT_POP_FILL = 38,
    TG_EXT_PUSH_PRIM = 39,
    TG_EXT_POP_PRIM = 40,
    TG_EXT_PUSH_GEOMETRY = 41,
    TG_EXT_POP_GEOMETRY = 42,
    TG_EXT_WORKLOAD_SCALE = 43,
    TG_EXT_EXTENDED_ADDRESSING = 44,
    TG_EXT_REBASE_PROJECTION = 45,
    TG_EXT_REBASE_VIEW = 46,
    TG_EXT_NEAR_CLIPPING = 47,
    TG_EXT_FLOAT_MATRIX = 48,
    TG_EXT_VERTEX_SOURCE = 49,
    TG_EXT_WORKLOAD_PAIR = 50,
    TG_EXT_RECT_MODE = 51,
};

#endif
