// Display-processor commands, shared by every microcode family (opcodes 0xE4-0xFF inside display
// lists) and by raw command buffers (0x24-0x3F, plus the eight triangle commands 0x08-0x0F).
#include <cmath>
#include <cstring>

#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/extended_gbi.h"
#include "renderer/display_list/gbi.h"
#include "renderer/display_list/gbi_common.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/state_hub.h"

namespace RO64 {

namespace {

constexpr uint32_t bits(uint32_t word, uint32_t shift, uint32_t width) {
    return GBI::extractBits(word, shift, width);
}

void noop(StateHub*, const DisplayListCommand**) {}

void setColorImage(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rdp().setColorImage(uint8_t(bits(c.w0, 21, 3)), uint8_t(bits(c.w0, 19, 2)),
                             uint16_t(bits(c.w0, 0, 12) + 1), c.w1);
}
void setDepthImage(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setDepthImage((*cmd)->w1);
}
void setTextureImage(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rdp().setTextureImage(uint8_t(bits(c.w0, 21, 3)), uint8_t(bits(c.w0, 19, 2)),
                               uint16_t(bits(c.w0, 0, 12) + 1), c.w1);
}
void setCombine(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setCombine((*cmd)->w0, (*cmd)->w1);
}
void setEnvColor(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setEnvColor((*cmd)->w1);
}
void setPrimColor(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rdp().setPrimColor(uint8_t(bits(c.w0, 0, 8)), uint8_t(bits(c.w0, 8, 5)), c.w1);
}
void setBlendColor(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setBlendColor((*cmd)->w1);
}
void setFogColor(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setFogColor((*cmd)->w1);
}
void setFillColor(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setFillColor((*cmd)->w1);
}
void fillRect(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rdp().fillRect(int32_t(bits(c.w1, 12, 12)), int32_t(bits(c.w1, 0, 12)), int32_t(bits(c.w0, 12, 12)),
                        int32_t(bits(c.w0, 0, 12)));
}
void setTile(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rdp().setTile(uint8_t(bits(c.w1, 24, 3)), uint8_t(bits(c.w0, 21, 3)), uint8_t(bits(c.w0, 19, 2)),
                       uint16_t(bits(c.w0, 9, 9)), uint16_t(bits(c.w0, 0, 9)), uint8_t(bits(c.w1, 20, 4)),
                       uint8_t(bits(c.w1, 18, 2)), uint8_t(bits(c.w1, 8, 2)), uint8_t(bits(c.w1, 14, 4)),
                       uint8_t(bits(c.w1, 4, 4)), uint8_t(bits(c.w1, 10, 4)), uint8_t(bits(c.w1, 0, 4)));
}

// LOADTILE, LOADBLOCK, SETTILESIZE and LOADTLUT share one field layout.
template <void (RDP::*Operation)(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t)>
void tileCommand(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    (hub->rdp().*Operation)(uint8_t(bits(c.w1, 24, 3)), uint16_t(bits(c.w0, 12, 12)),
                            uint16_t(bits(c.w0, 0, 12)), uint16_t(bits(c.w1, 12, 12)),
                            uint16_t(bits(c.w1, 0, 12)));
}

void setOtherMode(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setOtherMode(bits((*cmd)->w0, 0, 24), (*cmd)->w1);
}
void setPrimDepth(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setPrimDepth(uint16_t(bits((*cmd)->w1, 16, 16)), uint16_t(bits((*cmd)->w1, 0, 16)));
}
void setScissor(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rdp().setScissor(uint8_t(bits(c.w1, 24, 2)), int32_t(bits(c.w0, 12, 12)), int32_t(bits(c.w0, 0, 12)),
                          int32_t(bits(c.w1, 12, 12)), int32_t(bits(c.w1, 0, 12)));
}
void setConvert(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rdp().setConvert(int32_t(bits(c.w0, 13, 9)), int32_t(bits(c.w0, 4, 9)),
                          int32_t((bits(c.w0, 0, 4) << 5) | bits(c.w1, 27, 5)), int32_t(bits(c.w1, 18, 9)),
                          int32_t(bits(c.w1, 9, 9)), int32_t(bits(c.w1, 0, 9)));
}
void setKeyR(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setKeyR(uint8_t(bits((*cmd)->w1, 8, 8)), uint8_t(bits((*cmd)->w1, 0, 8)));
}
void setKeyGB(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    hub->rdp().setKeyGB(uint8_t(bits(w1, 24, 8)), uint8_t(bits(w1, 16, 8)), uint8_t(bits(w1, 8, 8)),
                        uint8_t(bits(w1, 0, 8)));
}
void fullSync(StateHub* hub, const DisplayListCommand**) {
    hub->fullSync();
    ExtendedGBI::resetFrameValues(hub);
    hub->raiseDPInterrupt();
}

// Texture rectangles. In a display list the coordinates follow in two half-word commands, which
// the handler consumes; in a raw buffer they are the command's second 64-bit word.
template <bool Flip, bool InDisplayList> void texRect(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    const DisplayListCommand* next = *cmd + 1;
    if (InDisplayList) {
        const uint32_t address = hub->rdramAddressOf(*cmd);
        if (hub->rdramPointer(address + 8, 16) == nullptr) {
            *cmd = nullptr;
            return;
        }
    }
    const uint32_t st = InDisplayList ? next[0].w1 : next[0].w0;
    const uint32_t steps = InDisplayList ? next[1].w1 : next[0].w1;
    hub->rdp().texRect(int32_t(bits(c.w1, 12, 12)), int32_t(bits(c.w1, 0, 12)), int32_t(bits(c.w0, 12, 12)),
                       int32_t(bits(c.w0, 0, 12)), uint8_t(bits(c.w1, 24, 3)), int16_t(st >> 16), int16_t(st),
                       int16_t(steps >> 16), int16_t(steps), Flip);
    if (InDisplayList) {
        *cmd += 2;
    }
}

// Raw triangles: an edge block, then optional shade, texture and depth blocks.
float fixed16(int32_t integer, uint32_t fraction) {
    return float(int32_t((uint32_t(integer) & 0xFFFF0000u) | (fraction >> 16))) / 65536.0f;
}

void rawTriangle(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t* w = reinterpret_cast<const uint32_t*>(*cmd);
    const uint32_t w0 = w[0];
    const bool shade = (w0 >> 26) & 1, texture = (w0 >> 25) & 1, depth = (w0 >> 24) & 1;
    const float yl = float(int16_t(w0 & 0xFFFF)) * 0.25f;
    const float ym = float(int16_t(w[1] >> 16)) * 0.25f;
    const float yh = float(int16_t(w[1] & 0xFFFF)) * 0.25f;
    auto s1616 = [](uint32_t v) { return float(int32_t(v)) / 65536.0f; };
    const float xl = s1616(w[2]), xh = s1616(w[4]), xm = s1616(w[6]);
    (void)xm;
    const float dxhdy = s1616(w[5]);
    const float f = std::floor(yh);
    auto xH = [&](float y) { return xh + dxhdy * (y - f); };
    Float4 pos[3] = {{xH(yh), yh, 0, 1}, {xH(yl), yl, 0, 1}, {xl, ym, 0, 1}};
    // The attributes are stepped from where each span starts: where the major edge is furthest out in the
    // line, its last quarter when the edge leans outwards. A left-major triangle's pixels then receive the
    // attribute plane three quarters of a line further down. A right-major one's step from that start with
    // the values the edge holds at the line's top, which moves the plane along the span by three quarters
    // of the edge's lean. Each vertex takes the value of the plane so moved.
    const bool leftMajor = (w0 >> 23) & 1;
    const float latch = (leftMajor ? dxhdy < 0.0f : dxhdy > 0.0f) ? 0.75f : 0.0f;
    const float down = leftMajor ? latch : 0.0f;
    const float dy[3] = {yh - f + down, yl - f + down, ym - f + down};
    const float dx[3] = {-dxhdy * latch, -dxhdy * latch, xl - xH(ym) - dxhdy * latch};
    Float4 colors[3] = {};
    Float2 tex[3] = {};
    const uint32_t* block = w + 8;
    // An attribute: base integer/fraction words at i and i + 8 (RDP layout), slopes beside them.
    auto attribute = [&](const uint32_t* b, int lane, int v, float xSlopeScale = 1.0f) {
        const int hi = lane / 2, shift = (lane & 1) ? 0 : 16;
        auto part = [&](int word) {
            const uint32_t ip = b[word + hi], fp = b[word + 4 + hi];
            const int32_t integer = int32_t(shift ? (ip & 0xFFFF0000u) : (ip << 16));
            const uint32_t fraction = shift ? (fp & 0xFFFF0000u) : (fp << 16);
            return fixed16(integer, fraction);
        };
        const float base = part(0), dxv = part(2), dev = part(8);
        return base + dev * dy[v] + dxv * xSlopeScale * dx[v];
    };
    if (shade) {
        for (int v = 0; v < 3; v++) {
            for (int lane = 0; lane < 4; lane++) {
                colors[v][lane] = attribute(block, lane, v) / 255.0f;
            }
        }
        block += 16;
    }
    if (texture) {
        const bool perspective = (hub->rdp().otherModeHigh >> 19) & 1;
        // Copy mode writes four texels a clock: its S slope along x is four texels for every one a pixel
        // steps, as a copied rectangle's is.
        const float sSlopeScale = hub->rdp().cycleType() == CycleCopy ? 0.25f : 1.0f;
        for (int v = 0; v < 3; v++) {
            const float s = attribute(block, 0, v, sSlopeScale), t = attribute(block, 1, v);
            const float ww = attribute(block, 2, v);
            if (perspective && ww != 0.0f) {
                pos[v].w = 65536000.0f / ww;
                tex[v] = {s / ww * 1024.0f, t / ww * 1024.0f};
            } else {
                // S and T are 10.5 texel coordinates (the perspective branch's W of one is 0x8000).
                tex[v] = {s / 32.0f, t / 32.0f};
            }
        }
        block += 16;
    }
    if (depth) {
        const float z = float(int32_t(block[0])) * 4.656613e-10f;
        const float dzdx = float(int32_t(block[1])) * 4.656613e-10f;
        const float dzde = float(int32_t(block[2])) * 4.656613e-10f;
        for (int v = 0; v < 3; v++) {
            pos[v].z = z + dzde * dy[v] + dzdx * dx[v];
        }
    }
    hub->rdp().drawTriangles(1, pos, tex, colors, uint8_t(bits(w0, 16, 3)), uint8_t(bits(w0, 19, 3)));
}

} // namespace

namespace handlers {
void displayListTextureRectangle(StateHub* hub, const DisplayListCommand** cmd) {
    texRect<false, true>(hub, cmd);
}
} // namespace handlers

void GBI::installRdpHandlers(GBI& gbi, bool inDisplayList) {
    const uint32_t base = inDisplayList ? 0xFF : 0x3F;
    auto at = [&](uint32_t k) -> CommandHandler& { return gbi.handlers[base & ~k]; };
    gbi.handlers[0] = noop;
    at(0x00) = setColorImage;
    at(0x01) = setDepthImage;
    at(0x02) = setTextureImage;
    at(0x03) = setCombine;
    at(0x04) = setEnvColor;
    at(0x05) = setPrimColor;
    at(0x06) = setBlendColor;
    at(0x07) = setFogColor;
    at(0x08) = setFillColor;
    at(0x09) = fillRect;
    at(0x0A) = setTile;
    at(0x0B) = tileCommand<&RDP::loadTile>;
    at(0x0C) = tileCommand<&RDP::loadBlock>;
    at(0x0D) = tileCommand<&RDP::setTileSize>;
    at(0x0F) = tileCommand<&RDP::loadTLUT>;
    at(0x10) = setOtherMode;
    at(0x11) = setPrimDepth;
    at(0x12) = setScissor;
    at(0x13) = setConvert;
    at(0x14) = setKeyR;
    at(0x15) = setKeyGB;
    at(0x16) = fullSync;
    at(0x17) = noop;
    at(0x18) = noop;
    at(0x19) = noop;
    at(0x1A) = inDisplayList ? texRect<true, true> : texRect<true, false>;
    at(0x1B) = inDisplayList ? texRect<false, true> : texRect<false, false>;
    if (!inDisplayList) {
        for (uint32_t op = 0x08; op <= 0x0F; op++) {
            gbi.handlers[op] = rawTriangle;
        }
    }
}

} // namespace RO64
