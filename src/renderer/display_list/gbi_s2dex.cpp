// The S2DEX and S2DEX2 command sets: 2D backgrounds and object texture loads. The two share every
// handler and differ in opcode numbers and reset. Of the object commands only the texture loads and
// the render mode do anything here; sprite and rectangle drawing commands are skipped.
//
// A background covers a screen rectangle from an image larger than texture memory: it is loaded in
// horizontal stripes (wrapping at the image's edges) and each stripe becomes one texture rectangle.
// With the framebuffer fast path on, a whole background may instead be drawn as one rectangle from a
// hashed image or from a framebuffer that already holds it.
#include <algorithm>
#include <cstring>

#include "renderer/display_list/gbi_common.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"

namespace RO64 {

namespace {

using namespace handlers;
constexpr uint32_t bits(uint32_t word, uint32_t shift, uint32_t width) {
    return GBI::extractBits(word, shift, width);
}

// Fields of a console record kept as host-order 32-bit words.
uint16_t u16At(const uint8_t* r, uint32_t offset) {
    uint16_t v;
    // The words are already in host order, so the two halves of each word trade places: offset 8
    // is read from byte 10.
    std::memcpy(&v, r + (offset ^ 2), 2);
    return v;
}
uint32_t u32At(const uint8_t* r, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, r + offset, 4);
    return v;
}

// The background record.
struct Background {
    // Frame and image sizes are in quarter pixels or texels, imageX, imageY and imageYorig in 1/32
    // texel, and a scale of 1024 means one texel per pixel. The copy command takes scaleH as a
    // stripe height instead.
    uint16_t imageX, imageW;
    int16_t frameX;
    uint16_t frameW, imageY, imageH;
    int16_t frameY;
    uint16_t frameH;
    uint32_t imageAddress;
    uint16_t imageLoad;
    uint8_t imageFmt, imageSiz;
    uint16_t imagePal, imageFlip, scaleW, scaleH;
    int32_t imageYorig;
};

bool readBackground(StateHub* hub, uint32_t segmented, Background& bg) {
    const uint8_t* r = hub->rdramPointer(hub->rsp().fromSegmentedAligned(segmented), 40);
    if (r == nullptr) {
        return false;
    }
    bg.imageX = u16At(r, 0);
    bg.imageW = u16At(r, 2);
    bg.frameX = int16_t(u16At(r, 4));
    bg.frameW = u16At(r, 6);
    bg.imageY = u16At(r, 8);
    bg.imageH = u16At(r, 10);
    bg.frameY = int16_t(u16At(r, 12));
    bg.frameH = u16At(r, 14);
    bg.imageAddress = u32At(r, 16);
    bg.imageLoad = u16At(r, 20);
    bg.imageFmt = r[22 ^ 3];
    bg.imageSiz = r[23 ^ 3];
    bg.imagePal = u16At(r, 24);
    bg.imageFlip = u16At(r, 26);
    bg.scaleW = u16At(r, 28);
    bg.scaleH = u16At(r, 30);
    bg.imageYorig = int32_t(u32At(r, 32));
    return true;
}

// Tries the fast path's two sources for tile 7 over this area; opens the call group either way
// (tagged with the hash, 0 when none). True when the background can be drawn in one rectangle.
bool fastPathSource(RDP& rdp, const Background& bg, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
                    uint64_t& hash) {
    hash = 0;
    if (rdp.hashTileRDRAM(7, uls, ult, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash)) {
        rdp.beginCallGroup(hash);
        return true;
    }
    const bool fromFramebuffer = rdp.canLoadTileFromFramebuffer(7, uls, ult, lrs, lrt);
    rdp.beginCallGroup(hash);
    return fromFramebuffer;
}

void backgroundCopy(StateHub* hub, const DisplayListCommand** cmd) {
    Background bg;
    if (!readBackground(hub, (*cmd)->w1, bg)) {
        return;
    }
    RSP& rsp = hub->rsp();
    RDP& rdp = hub->rdp();
    // The image address is translated twice, as the microcode does: segment 0's base is added again.
    rsp.setTextureImage(bg.imageFmt, bg.imageSiz, uint16_t(bg.imageW >> 2),
                        rsp.fromSegmented(bg.imageAddress));
    const uint16_t line = uint16_t(bg.imageW >> (bg.imageSiz < 3 ? bg.imageSiz + 2 : 4));
    // Tile 7 loads and tile 0 draws; both start at TMEM address 0, so 0 samples what 7 loaded.
    for (uint8_t tile : {uint8_t(7), uint8_t(0)}) {
        rdp.setTile(tile, bg.imageFmt, bg.imageSiz, line, 0, uint8_t(bg.imagePal), 0, 0, 0, 0, 0, 0);
    }
    // Tile edges are inclusive, hence one texel (4 quarter units) less: imageW 1280 gives lrs
    // 1276, which is texel 319.
    const uint16_t lrs = uint16_t(bg.imageW - 4);
    const uint16_t lrt = uint16_t(bg.imageH - 4);
    if (rdp.framebufferFastPath) {
        uint64_t hash;
        if (fastPathSource(rdp, bg, 0, 0, lrs, lrt, hash)) {
            rdp.setTileTextureHash(0, hash);
            rdp.setTileSize(0, 0, 0, lrs, lrt);
            rdp.loadTile(7, 0, 0, lrs, lrt);
            // Copy mode moves four pixels at a time, so s steps by 4096 (4.0) while t steps by
            // 1024 (1.0).
            rdp.texRect(bg.frameX, bg.frameY, bg.frameX + bg.frameW - 4, bg.frameY + bg.frameH - 4, 0, 0, 0,
                        4096, 1024, false);
            rdp.clearTileTextureHash(0);
            rdp.endCallGroup();
            return;
        }
    }
    // Stripes of the TMEM height (the scale field's place); a last partial stripe is not drawn.
    const int32_t h = bg.imageFmt == G_IM_FMT_CI ? bg.scaleH >> 1 : bg.scaleH;
    // For color-indexed images h was halved because the palette occupies the upper half of TMEM. A
    // zero h would be divided by below.
    if (h > 0) {
        rdp.setTileSize(0, 0, 0, lrs, uint16_t(h - 4));
        const int32_t stripes = bg.imageH / h;
        for (int32_t i = 0; i < stripes; i++) {
            const int32_t l = h * i;
            // Each stripe overwrites the last one at TMEM 0, so t restarts at 0 and tile 0 keeps
            // one size. With h 24 and imageH 960 there are 40 stripes of 6 rows.
            rdp.loadTile(7, 0, uint16_t(l), lrs, uint16_t(h + l - 4));
            rdp.texRect(bg.frameX, bg.frameY + l, bg.frameX + bg.frameW - 4, bg.frameY + l + h - 4, 0, 0, 0,
                        4096, 1024, false);
        }
    }
    rdp.endCallGroup();
}

int64_t floorDiv(int64_t a, int64_t b) {
    // C++ division rounds toward zero; this rounds down, so a start above the origin gets a
    // negative stripe number. For -7 / 2, q is -3 and the result -4.
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The scaled background's stripe loader: loads `rows` image rows (plus the bilinear extra row) into
// TMEM, wrapping at the image's bottom and, when the visible span crosses it, its right edge.
struct StripeLoader {
    RDP& rdp;
    // A is the image address, st the bytes in an image row, and co the byte offset of the first
    // visible column, in whole 64-bit words.
    uint32_t A, st, co;
    int64_t H;
    uint32_t wpr;
    int32_t b;
    bool crosses;
    uint8_t siz, ls;
    // Address of the next row to load, at the first visible column. rl counts the rows from there
    // to the image's bottom, so the two must change together.
    uint32_t L;
    int64_t rl;

    void tile7(int64_t tmem) { rdp.setTile(7, 0, ls, uint16_t(wpr), uint16_t(tmem), 0, 0, 0, 0, 0, 0, 0); }
    void image(uint32_t address) { rdp.setTextureImage(0, ls, uint16_t(st / 2), address); }
    void load(int64_t height, int64_t lrs) {
        rdp.loadTile(7, 0, 0, uint16_t(lrs), uint16_t(siz == G_IM_SIZ_32b ? 0 : height));
    }
    uint32_t previousRow(uint32_t address) const { return ((address - st) & 0xFFFFFF) | (A & 0xFF000000u); }

    void run(int64_t rows) {
        // m includes the extra filter row. When the span crosses the right edge, reading past a
        // row's end yields the start of the next row. That is right for all but the image's last
        // row, so diff leaves that one out for separate loading.
        const int64_t m = rows + b, old = rl, diff = old - int64_t(crosses);
        const int64_t fullLine = int64_t(wpr) * 16 - 16;
        if (diff >= m) {
            image(L);
            load(m * 4 - 1, fullLine);
            // L advances by rows, not m, because the extra filter row is loaded again as the next
            // stripe's first row.
            L += uint32_t(rows * st);
            rl -= rows;
            return;
        }
        // A tile load swaps the halves of each word on odd rows, counted from where the load
        // starts. A load landing on an odd TMEM row therefore begins one image row early to keep
        // the swap in step. The surplus row is overwritten by the loads after it, so their order
        // matters.
        int64_t odd = old & 1;
        const uint32_t W = A + co;
        const uint32_t T = odd == 0 ? W : previousRow(W);
        if (m - old > 0) {
            tile7(int64_t(wpr) * (old - odd));
            image(T);
            load((m + odd - old) * 4 - 1, fullLine);
        }
        if (crosses) {
            // C is the number of words from the first visible column to the image's right edge.
            // The last row is joined from two loads: its first C words from the row itself, the
            // rest from the image's first row.
            const int64_t C = (int64_t(st) - co) >> 3;
            odd ^= 1;
            const int64_t D = int64_t(wpr) * (diff - odd);
            tile7(C + D);
            image(odd ? previousRow(A) : A);
            load(odd ? 7 : 3, (int64_t(wpr) - C) * 16 - 16);
            tile7(D);
            image(uint32_t(L + st * diff - (odd ? st : 0)));
            load(odd ? 7 : 3, C * 16 - 16);
        }
        // Returns tile 7 to TMEM 0 for the load below and for the next stripe's short path, which
        // does not set it.
        tile7(0);
        if (diff > 0) {
            image(L);
            load(diff * 4 - 1, fullLine);
        }
        rl = old - rows;
        if (rl <= 0) {
            // Wraps past the bottom: with H 240, old 4 and rows 6, the next stripe starts at row 2
            // with 238 rows left.
            rl = H + old - rows;
            L = uint32_t(W + st * (rows - old));
        } else {
            L += uint32_t(rows * st);
        }
    }

    // Passes over `rows` rows without loading them.
    void skip(int64_t rows, uint32_t A0) {
        rl -= rows;
        if (rl <= 0) {
            // rl is now minus the rows overshot, so L must be computed before H is added.
            L = uint32_t(A0 - rl * st);
            rl += H;
        } else {
            L += uint32_t(rows * st);
        }
    }
};

void backgroundScaled(StateHub* hub, const DisplayListCommand** cmd) {
    Background bg;
    // A zero imageW would be divided by, an imageH below 4 is less than one row, and the size code
    // must be 0 to 3 for the shifts below.
    if (!readBackground(hub, (*cmd)->w1, bg) || bg.imageW == 0 || bg.imageH < 4 || bg.imageSiz > 3) {
        return;
    }
    RSP& rsp = hub->rsp();
    RDP& rdp = hub->rdp();
    const int64_t sw = bg.scaleW ? bg.scaleW : 1, sh = bg.scaleH ? bg.scaleH : 1;
    const bool flip = bg.imageFlip & 1;
    // 1. Clip against the frame, 2. against the scissor.
    const int64_t frameW = bg.frameW, frameH = bg.frameH, frameX = bg.frameX, frameY = bg.frameY;
    // The frame is cut to the whole pixels the scaled image covers: imageW 640 at scale 1024 gives
    // 636, so a frame of 1280 has an excess of 644.
    const int64_t excess =
        std::max<int64_t>(0, frameW - (((int64_t(bg.imageW) << 10) / sw - 1) & ~int64_t(3)));
    const int64_t height =
        frameH - std::max<int64_t>(0, frameH - (((int64_t(bg.imageH) << 10) / sh - 1) & ~int64_t(3)));
    const int64_t left = frameX + (flip ? excess : 0);
    const FixedPointRect& sc = rdp.scissor();
    const int64_t clipL = std::max<int64_t>(0, int64_t(sc.left) - left);
    const int64_t clipT = std::max<int64_t>(0, int64_t(sc.top) - frameY);
    const int64_t clipR = std::max<int64_t>(0, (frameW - excess) - int64_t(sc.right) + left);
    const int64_t clipB = std::max<int64_t>(0, height + frameY - int64_t(sc.bottom));
    const int64_t vw = frameW - excess - clipL - clipR;
    const int64_t vh = height - clipT - clipB;
    if (vw <= 0 || vh <= 0) {
        return;
    }
    // 3. The bilinear filter reads one texel more.
    int32_t b = 0;
    if (rsp.objRenderMode & 8) {
        // A filter field of 2 is bilinear. With another filter the extra texel is still counted
        // unless fixBilerpMismatch is set.
        b = ((rdp.otherModeHigh >> 12) & 3) == 2 ? 1 : 1 - int32_t(rdp.fixBilerpMismatch);
    }
    // 4. Image start, wrapped into the image.
    const int64_t imageW8 = int64_t(bg.imageW) * 8, imageH8 = int64_t(bg.imageH) * 8;
    // Quarter pixels times a scale in 1/1024 have 12 fraction bits, and the shift leaves 1/32
    // texels: a clip of 40 at scale 1024 adds 320, ten texels.
    int64_t x = bg.imageX + (((flip ? clipR : clipL) * sw) >> 7);
    int64_t y = bg.imageY + ((clipT * sh) >> 7);
    int64_t yorig = bg.imageYorig;
    if (x >= imageW8) {
        const int64_t wraps = x / imageW8;
        x -= wraps * imageW8;
        // Rows follow one another in memory, so passing the right edge moves down one row (32).
        // yorig moves equally, keeping y - yorig and thus the stripe boundaries unchanged.
        y += 32 * wraps;
        yorig += 32 * wraps;
    }
    if (y >= imageH8) {
        const int64_t wraps = y / imageH8;
        y -= wraps * imageH8;
        yorig -= wraps * imageH8;
    }
    // 5. Screen area; whether the visible span crosses the image's right edge.
    const int64_t sx = left + clipL, sy = frameY + clipT, sx2 = sx + vw;
    const int64_t span = ((vw * sw) & 0x7FFFFF) >> 7;
    const int32_t reach = int32_t(uint32_t((((vw * sw) << 9) & 0xFFFF0000) + (int64_t(b) << 21)));
    // Both sides are in 1/32 texel. With vw 1280 and sw 1024 the reach is 10240, so a 320-texel
    // image counts as crossed even from x 0.
    const bool crosses = x + (reach >> 16) >= imageW8;
    // 6. TMEM geometry.
    const int64_t tpl = 512 >> bg.imageSiz;
    int64_t width, lines;
    if (bg.imageSiz == G_IM_SIZ_32b) {
        width = 0x2800;
        lines = 480;
    } else {
        width = std::min(imageW8, 32 * b + ((frameW * sw) >> 7));
        lines = bg.imageFmt == G_IM_FMT_CI ? 256 : 512;
    }
    // One word is added because the first column may start inside a word: 320 16-bit texels take
    // 80 words plus 1.
    const int64_t wpr = (width + tpl - 1) / tpl + 1;
    const int64_t R = lines / wpr - b;
    if (R <= 0) {
        return;
    }
    // Screen rows per stripe, in 1/1024 row: R 5 gives 5120 at scale 1024 and 10240 at 512. sh is
    // at most 65535, so step is never 0.
    const int64_t step = (R << 20) / sh;
    // 7. First stripe.
    int64_t d = floorDiv((y - yorig) * 32, sh) * 1024;
    // Stripes are counted from yorig, so their edges stay fixed to the image as y scrolls. With R
    // 5, scale 1024 and y 12 rows past yorig, d is 12288 and step 5120: k is 2 and d becomes 2048,
    // two rows into the stripe.
    const int64_t k = floorDiv(d, step);
    d -= (k * step) & ~int64_t(0x3FF);
    const int64_t u = (d >> 10) * sh;
    const int64_t tf = (u >> 5) & 0x1F;
    const int64_t H = bg.imageH >> 2;
    int64_t r0 = (yorig >> 5) + k * R + (u >> 10);
    if (r0 < 0) {
        r0 += H;
    } else if (r0 >= H) {
        r0 -= H;
    }
    // 8. Addresses.
    const uint32_t A = rsp.fromSegmented(bg.imageAddress);
    const uint32_t st = uint32_t(((imageW8 / tpl) << 3));
    // x splits into whole words here and a rest that goes into s0: for 16-bit texels, x 200 gives
    // 8 bytes and a rest of 72, or 2.25 texels.
    const uint32_t co = uint32_t((x / tpl) << 3);
    const uint32_t A0 = A + co;
    const uint32_t L = uint32_t(r0 * st) + A0;
    // Tile 0 mirrors, so negative s reads the image backwards: starting at minus the far end and
    // counting up walks it from right to left.
    const int64_t s0 = flip ? -(span + (x & (tpl - 1))) : (x & (tpl - 1));
    const uint8_t ls = bg.imageSiz == G_IM_SIZ_32b ? 3 : 2;
    // 9. Tiles.
    rdp.setTile(7, 0, ls, uint16_t(wpr), 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, uint16_t(wpr), 0, uint8_t(bg.imagePal), 1, 1, 15, 15, 0, 0);
    // 10. One rectangle from a hashed image or a framebuffer.
    if (rdp.framebufferFastPath) {
        rdp.setTextureImage(0, ls, uint16_t(st >> 1), L);
        const uint16_t uls = uint16_t(s0), ult = uint16_t(tf), lrs = uint16_t(bg.imageW + s0),
                       lrt = uint16_t(bg.imageH + tf);
        rdp.setTileSize(0, uls, ult, lrs, lrt);
        uint64_t hash;
        if (fastPathSource(rdp, bg, uls, ult, lrs, lrt, hash)) {
            rdp.setTileTextureHash(0, hash);
            rdp.loadTile(7, uls, ult, lrs, lrt);
            rdp.texRect(int32_t(sx), int32_t(sy & ~3), int32_t(sx2), int32_t((sy & ~3) + vh), 0, int16_t(s0),
                        int16_t(tf), int16_t(sw), int16_t(sh), false);
            rdp.clearTileTextureHash(0);
            rdp.endCallGroup();
            return;
        }
    }
    // 11. Stripes.
    rdp.setTileSize(0, 0, 0, 0, 0);
    StripeLoader loader{rdp, A, st, co, H, uint32_t(wpr), b, crosses, bg.imageSiz, ls, L, H - r0};
    if (vh > 3) {
        int64_t row = sy >> 2, todo = vh >> 2;
        const int64_t R1 = R - (u >> 10);
        const int64_t firstFraction = (k * step) & 0x3FF;
        // Screen rows left in the first stripe, with the fraction dropped from d put back.
        // Continuing the example, 5120 - 2048 is 3072, so n is 3.
        int64_t acc = firstFraction + step - d;
        int64_t n = acc >> 10;
        auto stripe = [&](int64_t rows, int64_t t) {
            if (n > todo) {
                rows = std::min(R, ((todo - n) * sh >> 10) + rows + 1);
                n = todo;
            }
            loader.run(rows);
            rdp.texRect(int32_t(sx), int32_t(row * 4), int32_t(sx2), int32_t((row + n) * 4), 0, int16_t(s0),
                        int16_t(t), int16_t(sw), int16_t(sh), false);
            row += n;
            todo -= n;
        };
        // A strongly shrunk image can have stripes shorter than one screen row. These are passed
        // over, and acc keeps their fraction until the sum reaches a whole row.
        if (n < 1) {
            loader.skip(R1, A0);
        } else {
            stripe(R1, tf);
            acc = (firstFraction + step) & 0x3FF;
        }
        while (todo > 0) {
            acc += step;
            n = acc >> 10;
            if (n < 1) {
                loader.skip(R, A0);
                continue;
            }
            stripe(R, 0);
            acc &= 0x3FF;
        }
    }
    rdp.endCallGroup();
}

void objRenderMode(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setObjRenderMode((*cmd)->w1);
}

// G_OBJ_LOADTXTR and the load-and-draw forms (whose drawing part is not ours to do).
void objLoadTexture(StateHub* hub, const DisplayListCommand** cmd) {
    RSP& rsp = hub->rsp();
    // The low byte holds the length less one: 23 reads 24 bytes. 0xFF gives 0, which reads nothing
    // and reuses the record already in objBuffer.
    const uint32_t length = ((*cmd)->w0 + 1) & 0xFF;
    if (length > 0 && !hub->readRDRAM(rsp.fromSegmentedAligned((*cmd)->w1), rsp.objBuffer, length)) {
        return;
    }
    const uint8_t* r = rsp.objBuffer;
    const uint32_t type = u32At(r, 0), image = u32At(r, 4);
    const uint16_t tmem = u16At(r, 8), tsize = u16At(r, 10), tline = u16At(r, 12), sid = u16At(r, 14);
    const uint32_t flag = u32At(r, 16), mask = u32At(r, 20);
    // The status word of the slot says whether this texture is already loaded; slots above 3 have
    // no word and always load.
    const uint32_t slot = (sid >> 2) & 0x3F;
    if (slot < 4) {
        uint32_t& status = rsp.objStatus[slot];
        // Just the masked bits are compared and replaced, so textures can share a word. sid is a
        // byte offset: 0, 4, 8 and 12 select slots 0 to 3.
        if ((status & mask) == flag) {
            return;
        }
        status = (flag & mask) | (status & ~mask);
    }
    RDP& rdp = hub->rdp();
    rdp.setTextureImage(0, G_IM_SIZ_16b, uint16_t(tsize + 1), rsp.fromSegmented(image));
    // The third byte of type, sign-extended, masks the row size: 0xFC keeps multiples of 4, and 0
    // gives a line of 0. With 64 texels q stays 64 under 0xFC, and the line becomes 16 words.
    const uint32_t q = uint32_t(tsize + 1) & uint32_t(int32_t(int8_t(type >> 16)));
    const uint32_t v = (((type >> 8) & 0xFF) << 16) | (q << 7) | tmem;
    rdp.setTile(7, uint8_t((v >> 21) & 7), uint8_t((v >> 19) & 3), uint16_t((v >> 9) & 0x1FF),
                uint16_t(((q << 7) | tmem) & 0x1FF), 0, 0, 0, 0, 0, 0, 0);
    const uint16_t lrs = uint16_t(((tsize << 2) & 0xFFC) | (tline >> 12));
    switch (type & 0x3F) {
    case 0x30:
        rdp.loadTLUT(7, 0, 0, lrs, 0);
        break;
    case 0x34:
        rdp.loadTile(7, 0, 0, lrs, uint16_t(tline & 0xFFF));
        break;
    case 0x33:
        // For a block load these twelve bits are dxt, the row step per word, not a bottom edge.
        rdp.loadBlock(7, 0, 0, lrs, uint16_t(tline & 0xFFF));
        break;
    default:
        break;
    }
}

// 0xE4 is a texture rectangle only when the half-word command follows.
template <uint8_t Half1> void guardedTextureRectangle(StateHub* hub, const DisplayListCommand** cmd) {
    const uint8_t* next = hub->rdramPointer(hub->rdramAddressOf(*cmd) + 8, 8);
    if (next != nullptr && reinterpret_cast<const DisplayListCommand*>(next)->opcode() == Half1) {
        displayListTextureRectangle(hub, cmd);
    }
}

void s2dexMoveWord(StateHub* hub, const DisplayListCommand** cmd) {
    // Index 8 is not passed on. This set has the index in the low byte, S2DEX2 in bits 16 to 23.
    if (bits((*cmd)->w0, 0, 8) != 8) {
        f3dMoveWord(hub, cmd);
    }
}
void s2dex2MoveWord(StateHub* hub, const DisplayListCommand** cmd) {
    if (bits((*cmd)->w0, 16, 8) != 8) {
        f3dex2MoveWord(hub, cmd);
    }
}

void s2dexReset(StateHub* hub) {
    hub->rsp().setObjRenderMode(0);
}
void s2dex2Reset(StateHub* hub) {
    RSP& rsp = hub->rsp();
    rsp.setObjRenderMode(0);
    std::memset(rsp.objBuffer, 0, sizeof(rsp.objBuffer));
    // Forgets earlier loads, so a record with a nonzero flag loads again.
    std::memset(rsp.objStatus, 0, sizeof(rsp.objStatus));
}

} // namespace

void GBI::setupS2DEX(GBI& gbi) {
    setF3DConstants(gbi);
    auto& h = gbi.handlers;
    h[0x00] = extendedControl;
    h[0x01] = backgroundScaled;
    h[0x02] = backgroundCopy;
    h[0x06] = displayList;
    h[0xAF] = loadMicrocode;
    h[0xB1] = objRenderMode;
    h[0xB3] = rdpHalf2;
    h[0xB4] = rdpHalf1;
    h[0xB8] = endDisplayList;
    h[0xB9] = f3dOtherModeL;
    h[0xBA] = f3dOtherModeH;
    h[0xBC] = s2dexMoveWord;
    for (uint8_t op : {0xC1, 0xC2, 0xC3, 0xC4}) {
        h[op] = objLoadTexture;
    }
    h[0xE4] = guardedTextureRectangle<0xB4>;
    h[0xFD] = setTextureImage;
    h[0xFE] = setDepthImage;
    h[0xFF] = setColorImage;
    gbi.fullResetHandler = s2dexReset;
}

void GBI::setupS2DEX2(GBI& gbi) {
    setF3DEX2Constants(gbi);
    auto& h = gbi.handlers;
    h[0xE0] = extendedControl;
    h[0x09] = backgroundScaled;
    h[0x0A] = backgroundCopy;
    h[0xDE] = displayList;
    h[0xDD] = loadMicrocode;
    h[0x0B] = objRenderMode;
    h[0xF1] = rdpHalf2;
    h[0xE1] = rdpHalf1;
    h[0xDF] = endDisplayList;
    h[0xE2] = f3dex2OtherModeL;
    h[0xE3] = f3dex2OtherModeH;
    h[0xDB] = s2dex2MoveWord;
    for (uint8_t op : {0x05, 0x06, 0x07, 0x08}) {
        h[op] = objLoadTexture;
    }
    h[0xE4] = guardedTextureRectangle<0xE1>;
    h[0xEF] = rspSetOtherMode;
    h[0xFD] = setTextureImage;
    h[0xFE] = setDepthImage;
    h[0xFF] = setColorImage;
    gbi.fullResetHandler = s2dex2Reset;
    gbi.partialResetHandler = s2dex2Reset;
}

} // namespace RO64
