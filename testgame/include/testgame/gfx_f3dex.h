/* The test game's encoders for the F3DEX command set and the three older F3D variants (see gfx.h for
 * the conventions: each function returns the two words of one command). F3DEX doubles vertex indices
 * inside commands and adds two-triangle commands, vertex edits, depth branches and microcode
 * switches. */
#ifndef TESTGAME_GFX_F3DEX_H
#define TESTGAME_GFX_F3DEX_H

#include "testgame/gfx.h"

/* ---- F3DEX ---- */
static inline TgGfx tg_f3dex_vertex(uint32_t address, uint32_t count, uint32_t first) {
    return tg_gfx(0x04u << 24 | tg_field(first * 2, 16, 8) | tg_field(count, 10, 6) | tg_field(count * 16 - 1, 0, 10),
                  address);
}
static inline TgGfx tg_f3dex_tri1(uint32_t a, uint32_t b, uint32_t c) {
    return tg_gfx(0xBFu << 24, tg_field(a * 2, 16, 8) | tg_field(b * 2, 8, 8) | tg_field(c * 2, 0, 8));
}
static inline TgGfx tg_f3dex_tri2(uint32_t a0, uint32_t b0, uint32_t c0, uint32_t a1, uint32_t b1, uint32_t c1) {
    return tg_gfx(0xB1u << 24 | tg_field(a0 * 2, 16, 8) | tg_field(b0 * 2, 8, 8) | tg_field(c0 * 2, 0, 8),
                  tg_field(a1 * 2, 16, 8) | tg_field(b1 * 2, 8, 8) | tg_field(c1 * 2, 0, 8));
}
static inline TgGfx tg_f3dex_quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return tg_gfx(0xB5u << 24,
                  tg_field(a * 2, 24, 8) | tg_field(b * 2, 16, 8) | tg_field(c * 2, 8, 8) | tg_field(d * 2, 0, 8));
}
/* Attribute offsets of vertex edits. */
#define TG_MWO_POINT_RGBA 0x10
#define TG_MWO_POINT_ST 0x14
#define TG_MWO_POINT_XYSCREEN 0x18
#define TG_MWO_POINT_ZSCREEN 0x1C
static inline TgGfx tg_f3dex_modify_vertex(uint32_t vertex, uint32_t offset, uint32_t value) {
    return tg_gfx(0xB2u << 24 | tg_field(offset, 16, 8) | tg_field(vertex * 2, 0, 16), value);
}
static inline TgGfx tg_f3dex_rdp_half_1(uint32_t value) { return tg_gfx(0xB4u << 24, value); }
/* Branches to the address of the preceding G_RDPHALF_1 when the vertex lies behind depth z. */
static inline TgGfx tg_f3dex_branch_z(uint32_t vertex, uint32_t z) {
    return tg_gfx(0xB0u << 24 | tg_field(vertex * 5, 12, 12) | tg_field(vertex * 2, 0, 12), z);
}
/* Switches microcode; the data address rides in the preceding G_RDPHALF_1. */
static inline TgGfx tg_f3dex_load_ucode(uint32_t text, uint32_t data_size) {
    return tg_gfx(0xAFu << 24 | tg_field(data_size - 1, 0, 16), text);
}
static inline TgGfx tg_f3dex_set_geometry_mode(uint32_t bits) { return tg_gfx(0xB7u << 24, bits); }
static inline TgGfx tg_f3dex_clear_geometry_mode(uint32_t bits) { return tg_gfx(0xB6u << 24, bits); }
static inline TgGfx tg_f3d_pop_matrix(uint32_t which) { return tg_gfx(0xBDu << 24, which); }
static inline TgGfx tg_f3d_move_word(uint32_t index, uint32_t offset, uint32_t value) {
    return tg_gfx(0xBCu << 24 | tg_field(offset, 8, 16) | tg_field(index, 0, 8), value);
}
static inline TgGfx tg_f3d_move_mem(uint32_t index, uint32_t size, uint32_t address) {
    return tg_gfx(0x03u << 24 | tg_field(index, 16, 8) | tg_field(size, 0, 16), address);
}
#define TG_F3D_MV_VIEWPORT 0x80
#define TG_F3D_MV_L0 0x86
#define TG_F3D_MV_MATRIX_1 0x9E
static inline TgGfx tg_f3d_texture(uint32_t scale_s, uint32_t scale_t, uint32_t level, uint32_t tile, uint32_t on) {
    return tg_gfx(0xBBu << 24 | tg_field(level, 11, 3) | tg_field(tile, 8, 3) | tg_field(on, 0, 8),
                  tg_field(scale_s, 16, 16) | tg_field(scale_t, 0, 16));
}
static inline TgGfx tg_f3d_segment(uint32_t segment, uint32_t base) { return tg_f3d_move_word(6, segment * 4, base); }
static inline TgGfx tg_f3d_rdp_half_2(uint32_t value) { return tg_gfx(0xB3u << 24, value); }
/* F3D geometry-mode bits that differ from F3DEX2. */
#define TG_F3D_SHADE 0x00000004
#define TG_F3D_CULL_FRONT 0x00001000
#define TG_F3D_CULL_BACK 0x00002000
#define TG_F3D_SHADING_SMOOTH 0x00000200
#define TG_F3D_MTX_PROJECTION 0x01
#define TG_F3D_MTX_LOAD 0x02
#define TG_F3D_MTX_PUSH 0x04

/* ---- F3D variants ---- */
/* Variants A and B: one triangle per non-zero byte of `low` (two 4-bit indices each), the third
 * index of each from successive nibbles of `third`. */
static inline TgGfx tg_f3d_four_bit_triangles(uint32_t third, uint32_t low) {
    return tg_gfx(0xB1u << 24 | tg_field(third, 0, 16), low);
}
/* Variant B: 12-byte vertices whose colours are read from a table at a byte offset. */
static inline TgGfx tg_f3d_color_table(uint32_t address) { return tg_gfx(0x07u << 24, address); }
static inline TgGfx tg_f3d_color_indexed_vertex(uint32_t address, uint32_t count, uint32_t first) {
    return tg_gfx(0x04u << 24 | tg_field(count - 1, 20, 4) | tg_field(first, 16, 4) | tg_field(count * 12, 0, 16),
                  address);
}
/* Variant C: indices are multiples of 5. */
static inline TgGfx tg_f3dc_vertex(uint32_t address, uint32_t count, uint32_t first) {
    return tg_gfx(0x04u << 24 | tg_field(first * 5, 16, 8) | tg_field(count, 9, 7) | tg_field(count * 16 - 1, 0, 9),
                  address);
}
static inline TgGfx tg_f3dc_tri1(uint32_t a, uint32_t b, uint32_t c) {
    return tg_gfx(0xBFu << 24, tg_field(a * 5, 16, 8) | tg_field(b * 5, 8, 8) | tg_field(c * 5, 0, 8));
}
static inline TgGfx tg_f3dc_tri2(uint32_t a0, uint32_t b0, uint32_t c0, uint32_t a1, uint32_t b1, uint32_t c1) {
    return tg_gfx(0xB1u << 24 | tg_field(a0 * 5, 16, 8) | tg_field(b0 * 5, 8, 8) | tg_field(c0 * 5, 0, 8),
                  tg_field(a1 * 5, 16, 8) | tg_field(b1 * 5, 8, 8) | tg_field(c1 * 5, 0, 8));
}
static inline TgGfx tg_f3dc_rdp_half_1(uint32_t value) { return tg_gfx(0xB3u << 24, value); }

#endif
