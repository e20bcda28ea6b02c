/* The test game's graphics library: each function encodes one display-list command as the two
 * 32-bit words the console reads (first word first; on the console both are big-endian, on a host
 * that keeps console memory as host-order words they are plain uint32_t values). Shared by the game's
 * scenes and by the host tests that check what the renderer made of them.
 *
 * Families: the display-processor commands (every family), F3DEX2, and the 8-bit-index F3D set. */
#ifndef TESTGAME_GFX_H
#define TESTGAME_GFX_H

#include <stdint.h>

/* Encodes display-list commands as pairs of words, keeping no state and checking no argument. The
   encoders place operands with tg_field, combine them with an opcode in the top byte, and return
   the pair through tg_gfx. The caller stores the pairs in order, and that order matters: modes,
   images and tiles must be set before the primitives that use them, and some commands read a value
   left by the one before. Addresses pass through unchanged, so segmented ones work once their
   segment is set. */
typedef struct {
    uint32_t w0;
    uint32_t w1;
} TgGfx;

static inline TgGfx tg_gfx(uint32_t w0, uint32_t w1) {
    TgGfx g;
    g.w0 = w0;
    g.w1 = w1;
    return g;
}

/* Masks before shifting, so an oversized value loses its high bits instead of spilling into the
   neighbouring field. For example 320 * 4 with shift 12 and width 12 gives 0x500000, but 1024 * 4
   needs 13 bits and becomes 0. The width must stay below 32, or the shift that builds the mask is
   undefined. */
static inline uint32_t tg_field(uint32_t value, uint32_t shift, uint32_t width) {
    return (value & ((1u << width) - 1u)) << shift;
}

/* ---- Display-processor commands (opcodes 0xE4-0xFF in a display list) ---- */
#define TG_G_TEXRECT 0xE4
#define TG_G_TEXRECTFLIP 0xE5
#define TG_G_RDPLOADSYNC 0xE6
#define TG_G_RDPPIPESYNC 0xE7
#define TG_G_RDPTILESYNC 0xE8
#define TG_G_RDPFULLSYNC 0xE9
#define TG_G_SETSCISSOR 0xED
#define TG_G_SETPRIMDEPTH 0xEE
#define TG_G_RDPSETOTHERMODE 0xEF
#define TG_G_LOADTLUT 0xF0
#define TG_G_SETTILESIZE 0xF2
#define TG_G_LOADBLOCK 0xF3
#define TG_G_LOADTILE 0xF4
#define TG_G_SETTILE 0xF5
#define TG_G_FILLRECT 0xF6
#define TG_G_SETFILLCOLOR 0xF7
#define TG_G_SETFOGCOLOR 0xF8
#define TG_G_SETBLENDCOLOR 0xF9
#define TG_G_SETPRIMCOLOR 0xFA
#define TG_G_SETENVCOLOR 0xFB
#define TG_G_SETCOMBINE 0xFC
#define TG_G_SETTIMG 0xFD
#define TG_G_SETZIMG 0xFE
#define TG_G_SETCIMG 0xFF

/* Images: format, pixel size (0 4-bit .. 3 32-bit), width in pixels. */
static inline TgGfx tg_set_color_image(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    /* The width is stored less one: a 320-pixel 16-bit RGBA image (fmt 0, siz 2) gives the first
       word 0xFF10013F. A width of 0 wraps to 0xFFF, which reads as 4096. */
    return tg_gfx(TG_G_SETCIMG << 24 | tg_field(fmt, 21, 3) | tg_field(siz, 19, 2) | tg_field(width - 1, 0, 12),
                  address);
}
static inline TgGfx tg_set_depth_image(uint32_t address) { return tg_gfx(TG_G_SETZIMG << 24, address); }
static inline TgGfx tg_set_texture_image(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
    return tg_gfx(TG_G_SETTIMG << 24 | tg_field(fmt, 21, 3) | tg_field(siz, 19, 2) | tg_field(width - 1, 0, 12),
                  address);
}
/* Combiner: the 24 bits below the opcode and the second word, as the RDP takes them. */
static inline TgGfx tg_set_combine(uint32_t low24, uint32_t high) {
    return tg_gfx(TG_G_SETCOMBINE << 24 | (low24 & 0xFFFFFF), high);
}
/* Replaces the whole mode state at once, unlike tg_f3dex2_other_mode_l and tg_f3dex2_other_mode_h,
   which edit one field. Bits the caller leaves out become 0; 3u << 20 as the high part selects
   fill mode. */
static inline TgGfx tg_set_other_mode(uint32_t high24, uint32_t low) {
    return tg_gfx(TG_G_RDPSETOTHERMODE << 24 | (high24 & 0xFFFFFF), low);
}
static inline TgGfx tg_set_env_color(uint32_t rgba) { return tg_gfx(TG_G_SETENVCOLOR << 24, rgba); }
static inline TgGfx tg_set_prim_color(uint32_t min_level, uint32_t lod_fraction, uint32_t rgba) {
    return tg_gfx(TG_G_SETPRIMCOLOR << 24 | tg_field(min_level, 8, 5) | tg_field(lod_fraction, 0, 8), rgba);
}
static inline TgGfx tg_set_blend_color(uint32_t rgba) { return tg_gfx(TG_G_SETBLENDCOLOR << 24, rgba); }
static inline TgGfx tg_set_fog_color(uint32_t rgba) { return tg_gfx(TG_G_SETFOGCOLOR << 24, rgba); }
/* The word goes out as given: for a 16-bit image it covers two neighbouring pixels, so a single
   colour must be repeated in both halves. */
static inline TgGfx tg_set_fill_color(uint32_t value) { return tg_gfx(TG_G_SETFILLCOLOR << 24, value); }
static inline TgGfx tg_set_prim_depth(uint32_t z, uint32_t dz) {
    return tg_gfx(TG_G_SETPRIMDEPTH << 24, tg_field(z, 16, 16) | tg_field(dz, 0, 16));
}
/* Coordinates are 10.2 fixed point (quarter pixels). */
static inline TgGfx tg_set_scissor(uint32_t mode, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    /* The upper-left corner goes in the first word and the lower-right in the second. A full 320 x
       240 screen passes 1280 and 960, giving 0x005003C0 as the second word in mode 0. */
    return tg_gfx(TG_G_SETSCISSOR << 24 | tg_field(ulx, 12, 12) | tg_field(uly, 0, 12),
                  tg_field(mode, 24, 2) | tg_field(lrx, 12, 12) | tg_field(lry, 0, 12));
}
/* The corners are swapped compared with the scissor: lower-right goes in the first word. In fill
   mode the lower-right pixel is itself drawn, so a full 320 x 240 fill ends at 319 * 4, 239 * 4. */
static inline TgGfx tg_fill_rect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return tg_gfx(TG_G_FILLRECT << 24 | tg_field(lrx, 12, 12) | tg_field(lry, 0, 12),
                  tg_field(ulx, 12, 12) | tg_field(uly, 0, 12));
}
/* The t parameters come before the s ones, following the bit layout. `line` and `tmem` count
   64-bit words: a row of 8 16-bit texels is 16 bytes, so line is 2. A mask is a power of two, so 3
   wraps every 8 texels. */
static inline TgGfx tg_set_tile(uint32_t fmt, uint32_t siz, uint32_t line, uint32_t tmem, uint32_t tile,
                                uint32_t palette, uint32_t cmt, uint32_t maskt, uint32_t shiftt, uint32_t cms,
                                uint32_t masks, uint32_t shifts) {
    return tg_gfx(TG_G_SETTILE << 24 | tg_field(fmt, 21, 3) | tg_field(siz, 19, 2) | tg_field(line, 9, 9) |
                      tg_field(tmem, 0, 9),
                  tg_field(tile, 24, 3) | tg_field(palette, 20, 4) | tg_field(cmt, 18, 2) | tg_field(maskt, 14, 4) |
                      tg_field(shiftt, 10, 4) | tg_field(cms, 8, 2) | tg_field(masks, 4, 4) | tg_field(shifts, 0, 4));
}
/* LOADTILE, LOADBLOCK (lrt carries dxt), SETTILESIZE and LOADTLUT share one layout. */
static inline TgGfx tg_tile_command(uint32_t opcode, uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs,
                                    uint32_t lrt) {
    /* The opcode is passed as a plain byte and shifted here. Tile sizes name the last texel in
       quarter texels: an 8 x 8 tile passes 7 << 2 for both, giving 0x0001C01C for tile 0. */
    return tg_gfx(opcode << 24 | tg_field(uls, 12, 12) | tg_field(ult, 0, 12),
                  tg_field(tile, 24, 3) | tg_field(lrs, 12, 12) | tg_field(lrt, 0, 12));
}
/* A texture rectangle takes three commands: the rectangle, then s/t and dsdx/dtdy as half-words. */
static inline TgGfx tg_tex_rect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile, int flip) {
    /* Packs its corners as tg_fill_rect does. From (100, 50) to (116, 66) in pixels, the words for
       tile 0 are 0xE41D0108 and 0x001900C8. */
    return tg_gfx((flip ? TG_G_TEXRECTFLIP : TG_G_TEXRECT) << 24 | tg_field(lrx, 12, 12) | tg_field(lry, 0, 12),
                  tg_field(tile, 24, 3) | tg_field(ulx, 12, 12) | tg_field(uly, 0, 12));
}
/* Needed between a primitive and a change to the state it draws with, such as leaving fill mode
   after a rectangle; otherwise the change can reach pixels still in the pipeline. */
static inline TgGfx tg_pipe_sync(void) { return tg_gfx(TG_G_RDPPIPESYNC << 24, 0); }
/* Belongs after the last drawing command of a frame's work, since it signals the CPU when the
   display processor has finished. */
static inline TgGfx tg_full_sync(void) { return tg_gfx(TG_G_RDPFULLSYNC << 24, 0); }

/* ---- F3DEX2 ---- */
#define TG_F3DEX2_VTX 0x01
#define TG_F3DEX2_MODIFYVTX 0x02
#define TG_F3DEX2_BRANCH_Z 0x04
#define TG_F3DEX2_TRI1 0x05
#define TG_F3DEX2_TRI2 0x06
#define TG_F3DEX2_QUAD 0x07
#define TG_F3DEX2_TEXTURE 0xD7
#define TG_F3DEX2_POPMTX 0xD8
#define TG_F3DEX2_GEOMETRYMODE 0xD9
#define TG_F3DEX2_MTX 0xDA
#define TG_F3DEX2_MOVEWORD 0xDB
#define TG_F3DEX2_MOVEMEM 0xDC
#define TG_F3DEX2_DL 0xDE
#define TG_F3DEX2_ENDDL 0xDF
#define TG_F3DEX2_RDPHALF_1 0xE1
#define TG_F3DEX2_SETOTHERMODE_L 0xE2
#define TG_F3DEX2_SETOTHERMODE_H 0xE3

/* Matrix parameters as F3DEX2 encodes them (the push bit is inverted on the wire). */
#define TG_F3DEX2_MTX_NOPUSH 0x00
#define TG_F3DEX2_MTX_PUSH 0x01
#define TG_F3DEX2_MTX_MUL 0x00
#define TG_F3DEX2_MTX_LOAD 0x02
#define TG_F3DEX2_MTX_MODELVIEW 0x00
#define TG_F3DEX2_MTX_PROJECTION 0x04

/* Geometry-mode bits. */
#define TG_F3DEX2_ZBUFFER 0x00000001
#define TG_F3DEX2_SHADE 0x00000004
/* The cull and smooth-shading bits have other values in the F3D sets, so a mask built from these
   names must not be sent to those microcodes. */
#define TG_F3DEX2_CULL_FRONT 0x00000200
#define TG_F3DEX2_CULL_BACK 0x00000400
#define TG_F3DEX2_FOG 0x00010000
#define TG_F3DEX2_LIGHTING 0x00020000
#define TG_F3DEX2_TEXTURE_GEN 0x00040000
#define TG_F3DEX2_SHADING_SMOOTH 0x00200000

/* Move-word and move-memory indices. */
#define TG_MW_MATRIX 0x00
#define TG_MW_NUMLIGHT 0x02
#define TG_MW_CLIP 0x04
#define TG_MW_SEGMENT 0x06
#define TG_MW_FOG 0x08
#define TG_MW_LIGHTCOL 0x0A
#define TG_MV_VIEWPORT 8
#define TG_MV_LIGHT 10
#define TG_MV_MATRIX 14

/* The command holds the end of the range, not its start: count 4 at first 0 stores 4 * 2 in the
   low byte, giving 0x01004008. The sum first + count must fit in 7 bits. */
static inline TgGfx tg_f3dex2_vertex(uint32_t address, uint32_t count, uint32_t first) {
    return tg_gfx(TG_F3DEX2_VTX << 24 | tg_field(count, 12, 8) | tg_field(first + count, 1, 7), address);
}
/* Indices are stored doubled in a byte each, so 127 is the highest that fits. */
static inline TgGfx tg_f3dex2_tri1(uint32_t a, uint32_t b, uint32_t c) {
    return tg_gfx(TG_F3DEX2_TRI1 << 24 | tg_field(a * 2, 16, 8) | tg_field(b * 2, 8, 8) | tg_field(c * 2, 0, 8), 0);
}
static inline TgGfx tg_f3dex2_tri2(uint32_t a0, uint32_t b0, uint32_t c0, uint32_t a1, uint32_t b1, uint32_t c1) {
    return tg_gfx(TG_F3DEX2_TRI2 << 24 | tg_field(a0 * 2, 16, 8) | tg_field(b0 * 2, 8, 8) | tg_field(c0 * 2, 0, 8),
                  tg_field(a1 * 2, 16, 8) | tg_field(b1 * 2, 8, 8) | tg_field(c1 * 2, 0, 8));
}
/* 0x38 encodes the 64-byte matrix size as ((64 - 1) / 8) << 3. Callers pass the push bit in its
   plain sense and the XOR inverts it: projection with load, 0x06, is sent as 0x07, while a
   modelview load with push, 0x03, is sent as 0x02. */
static inline TgGfx tg_f3dex2_matrix(uint32_t address, uint32_t params) {
    return tg_gfx(TG_F3DEX2_MTX << 24 | 0x38 << 16 | tg_field(params ^ TG_F3DEX2_MTX_PUSH, 0, 8), address);
}
/* The count is sent as bytes of matrix stack, 64 for each matrix, so popping one sends 64. */
static inline TgGfx tg_f3dex2_pop_matrix(uint32_t count) { return tg_gfx(TG_F3DEX2_POPMTX << 24 | 0x38 << 16 | 2, count * 64); }
/* The first word carries the bits to keep, hence the complement; `set` is then ORed in, so a bit
   in both arguments ends up set. Clearing 0xFFFFFF replaces the whole mode, and clearing 0 only
   adds bits. */
static inline TgGfx tg_f3dex2_geometry_mode(uint32_t clear, uint32_t set) {
    return tg_gfx(TG_F3DEX2_GEOMETRYMODE << 24 | (~clear & 0xFFFFFF), set);
}
/* Scales are 0.16 fractions, so 0x8000 halves the texture coordinates. */
static inline TgGfx tg_f3dex2_texture(uint32_t scale_s, uint32_t scale_t, uint32_t level, uint32_t tile, uint32_t on) {
    return tg_gfx(TG_F3DEX2_TEXTURE << 24 | tg_field(level, 11, 3) | tg_field(tile, 8, 3) | tg_field(on, 1, 7),
                  tg_field(scale_s, 16, 16) | tg_field(scale_t, 0, 16));
}
static inline TgGfx tg_f3dex2_move_word(uint32_t index, uint32_t offset, uint32_t value) {
    return tg_gfx(TG_F3DEX2_MOVEWORD << 24 | tg_field(index, 16, 8) | tg_field(offset, 0, 16), value);
}
/* The segment table holds 4-byte entries, so segment 1 is at offset 4. */
static inline TgGfx tg_f3dex2_segment(uint32_t segment, uint32_t base) {
    return tg_f3dex2_move_word(TG_MW_SEGMENT, segment * 4, base);
}
/* Light n (0-based) of a light set; the look-at directions use offsets 0 and 24. */
static inline TgGfx tg_f3dex2_move_mem(uint32_t size, uint32_t index, uint32_t offset, uint32_t address) {
    return tg_gfx(TG_F3DEX2_MOVEMEM << 24 | tg_field(((size - 1) / 8) << 3, 16, 8) | tg_field(offset / 8, 8, 8) |
                      tg_field(index, 0, 8),
                  address);
}
static inline TgGfx tg_f3dex2_viewport(uint32_t address) { return tg_f3dex2_move_mem(16, TG_MV_VIEWPORT, 0, address); }
/* Entries are 24 bytes apart and the first two hold the look-at directions, so light 0 starts at
   offset 48, which the move-memory command stores as 6. */
static inline TgGfx tg_f3dex2_light(uint32_t light, uint32_t address) {
    return tg_f3dex2_move_mem(16, TG_MV_LIGHT, (light + 2) * 24, address);
}
static inline TgGfx tg_f3dex2_light_count(uint32_t count) { return tg_f3dex2_move_word(TG_MW_NUMLIGHT, 0, count * 24); }
/* Negative values keep their low 16 bits in two's complement: 500 and -200 pack to 0x01F4FF38. */
static inline TgGfx tg_f3dex2_fog(int32_t multiplier, int32_t offset) {
    return tg_f3dex2_move_word(TG_MW_FOG, 0, tg_field((uint32_t)multiplier, 16, 16) | tg_field((uint32_t)offset, 0, 16));
}
/* With `branch` zero the list is called and its end returns here; otherwise control moves there
   without saving a return point. */
static inline TgGfx tg_f3dex2_display_list(uint32_t address, int branch) {
    return tg_gfx(TG_F3DEX2_DL << 24 | tg_field(branch ? 1 : 0, 16, 8), address);
}
/* Jumps to the list of the last G_RDPHALF_1 when vertex `vertex` lies nearer than `z` (its screen
 * depth times 1024, 16.16). */
static inline TgGfx tg_f3dex2_branch_z(uint32_t vertex, uint32_t z) {
    return tg_gfx(TG_F3DEX2_BRANCH_Z << 24 | tg_field(vertex * 5, 12, 12) | tg_field(vertex * 2, 0, 12), z);
}
static inline TgGfx tg_f3dex2_end(void) { return tg_gfx(TG_F3DEX2_ENDDL << 24, 0); }
/* Only parks a value for a later command, so it must come just before its user: a depth branch
   takes its target from it, and a texture rectangle its s and t. */
static inline TgGfx tg_f3dex2_rdp_half_1(uint32_t value) { return tg_gfx(TG_F3DEX2_RDPHALF_1 << 24, value); }
/* Other-mode fields by shift and length. */
static inline TgGfx tg_f3dex2_other_mode_l(uint32_t shift, uint32_t length, uint32_t data) {
    return tg_gfx(TG_F3DEX2_SETOTHERMODE_L << 24 | tg_field(32 - shift - length, 8, 8) | tg_field(length - 1, 0, 8),
                  data);
}
/* The field position is stored counted from the top bit and the length less one, so length must be
   at least 1 and shift + length at most 32. `data` is not shifted here; the caller supplies it
   already in place. */
static inline TgGfx tg_f3dex2_other_mode_h(uint32_t shift, uint32_t length, uint32_t data) {
    return tg_gfx(TG_F3DEX2_SETOTHERMODE_H << 24 | tg_field(32 - shift - length, 8, 8) | tg_field(length - 1, 0, 8),
                  data);
}

/* ---- F3D ---- */
static inline TgGfx tg_f3d_vertex(uint32_t address, uint32_t count, uint32_t first) {
    return tg_gfx(0x04u << 24 | tg_field(count - 1, 20, 4) | tg_field(first, 16, 4) | tg_field(count * 16, 0, 16),
                  address);
}
/* F3D stores each index times 10, so vertex 2 becomes 20. The indices go in the second word,
   whereas F3DEX2 puts a single triangle in the first. */
static inline TgGfx tg_f3d_tri1(uint32_t a, uint32_t b, uint32_t c) {
    return tg_gfx(0xBFu << 24, tg_field(a * 10, 16, 8) | tg_field(b * 10, 8, 8) | tg_field(c * 10, 0, 8));
}
/* Unlike the F3DEX2 encoder, this sends the parameters without inverting push, and gives the size
   as plain bytes. The parameter bits differ too, so the TG_F3DEX2_MTX names do not apply here. */
static inline TgGfx tg_f3d_matrix(uint32_t address, uint32_t params) {
    return tg_gfx(0x01u << 24 | tg_field(params, 16, 8) | 64, address);
}
static inline TgGfx tg_f3d_display_list(uint32_t address, int branch) {
    return tg_gfx(0x06u << 24 | tg_field(branch ? 1 : 0, 16, 8), address);
}
static inline TgGfx tg_f3d_end(void) { return tg_gfx(0xB8u << 24, 0); }

#endif
