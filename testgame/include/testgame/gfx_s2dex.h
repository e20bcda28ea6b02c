/* The test game's encoders for the 2D command sets (S2DEX and S2DEX2; see gfx.h for the conventions)
 * and writers of the records their commands point at. The two sets share every command under
 * different opcodes; each encoder takes the set (0 S2DEX, 1 S2DEX2). */
#ifndef TESTGAME_GFX_S2DEX_H
#define TESTGAME_GFX_S2DEX_H

#include "testgame/gfx.h"

static inline uint32_t tg_s2dex_opcode(int two, uint32_t first, uint32_t second) { return two ? second : first; }

static inline TgGfx tg_s2dex_bg_1cyc(int two, uint32_t address) {
    return tg_gfx(tg_s2dex_opcode(two, 0x01, 0x09) << 24, address);
}
static inline TgGfx tg_s2dex_bg_copy(int two, uint32_t address) {
    return tg_gfx(tg_s2dex_opcode(two, 0x02, 0x0A) << 24, address);
}
static inline TgGfx tg_s2dex_obj_render_mode(int two, uint32_t mode) {
    return tg_gfx(tg_s2dex_opcode(two, 0xB1, 0x0B) << 24, mode);
}
/* Object texture load of the 24-byte record at `address`. */
static inline TgGfx tg_s2dex_obj_load_texture(int two, uint32_t address) {
    return tg_gfx(tg_s2dex_opcode(two, 0xC1, 0x05) << 24 | 23, address);
}
/* Drawing commands this renderer skips. */
static inline TgGfx tg_s2dex_obj_rectangle(int two, uint32_t address) {
    return tg_gfx(tg_s2dex_opcode(two, 0x03, 0x01) << 24, address);
}
static inline TgGfx tg_s2dex_obj_sprite(int two, uint32_t address) {
    return tg_gfx(tg_s2dex_opcode(two, 0x04, 0x02) << 24, address);
}
static inline TgGfx tg_s2dex_rdp_half_1(int two, uint32_t value) {
    return tg_gfx(tg_s2dex_opcode(two, 0xB4, 0xE1) << 24, value);
}
static inline TgGfx tg_s2dex_rdp_half_2(int two, uint32_t value) {
    return tg_gfx(tg_s2dex_opcode(two, 0xB3, 0xF1) << 24, value);
}
static inline TgGfx tg_s2dex_end(int two) { return tg_gfx(tg_s2dex_opcode(two, 0xB8, 0xDF) << 24, 0); }

/* A background: image and frame in 10.2 pixels (image x and y in 10.5), 5.10 scales. */
typedef struct {
    uint16_t image_x, image_w;
    int16_t frame_x;
    uint16_t frame_w, image_y, image_h;
    int16_t frame_y;
    uint16_t frame_h;
    uint32_t image_address;
    uint16_t image_load;
    uint8_t image_fmt, image_siz;
    uint16_t image_pal, image_flip;
    uint16_t scale_w, scale_h; /* G_BG_COPY reads scale_h as the stripe height (10.2) */
    int32_t image_y_orig;
} TgBackground;

static inline uint32_t tg_pair16(uint32_t high, uint32_t low) { return (high & 0xFFFFu) << 16 | (low & 0xFFFFu); }

/* The 40-byte record as ten words. */
static inline void tg_s2dex_write_background(uint32_t* out, const TgBackground* bg) {
    out[0] = tg_pair16(bg->image_x, bg->image_w);
    out[1] = tg_pair16((uint16_t)bg->frame_x, bg->frame_w);
    out[2] = tg_pair16(bg->image_y, bg->image_h);
    out[3] = tg_pair16((uint16_t)bg->frame_y, bg->frame_h);
    out[4] = bg->image_address;
    out[5] = (uint32_t)bg->image_load << 16 | (uint32_t)bg->image_fmt << 8 | bg->image_siz;
    out[6] = tg_pair16(bg->image_pal, bg->image_flip);
    out[7] = tg_pair16(bg->scale_w, bg->scale_h);
    out[8] = (uint32_t)bg->image_y_orig;
    out[9] = 0;
}

/* The object texture record: load kind (0x33 block, 0x34 tile, 0x30 palette) in the low bits of
 * `type`, the image, its TMEM place and sizes, and the status slot, value and mask that mark it
 * loaded. */
typedef struct {
    uint32_t type, image;
    uint16_t tmem, tsize, tline, sid;
    uint32_t flag, mask;
} TgObjTexture;

static inline void tg_s2dex_write_obj_texture(uint32_t* out, const TgObjTexture* t) {
    out[0] = t->type;
    out[1] = t->image;
    out[2] = tg_pair16(t->tmem, t->tsize);
    out[3] = tg_pair16(t->tline, t->sid);
    out[4] = t->flag;
    out[5] = t->mask;
}

#endif
