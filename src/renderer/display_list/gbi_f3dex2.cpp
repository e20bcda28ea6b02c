// The F3DEX2 command set (and F3DZEX2, L3DEX2, which replace one slot each). F3DEX2 renumbered the
// commands: vertex indices are doubled, geometry mode has one combined command, other-mode fields
// are given as shift-from-top, and matrix pops count bytes.
#include <algorithm>

#include "renderer/display_list/gbi_common.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"

namespace RO64 {

namespace handlers {

// Decodes the F3DEX2 commands into RSP calls and fills the opcode tables of F3DEX2, F3DZEX2 and
// L3DEX2. The latter two run the F3DEX2 setup first and then overwrite their slot, so that order
// matters. The constants, move-word and other-mode functions are in the `handlers` namespace so
// that S2DEX2 can use them; the remaining handlers are local. Calls, ends, half-words and
// microcode switches use the shared handlers, and the conditional branches take their target from
// the half-word stored before them.
void setF3DEX2Constants(GBI& gbi) {
    gbi.constants = {{G_MTX_MODELVIEW, 0x00},  {G_MTX_PROJECTION, 0x04},     {G_MTX_MUL, 0x00},
                     {G_MTX_LOAD, 0x02},       {G_MTX_NOPUSH, 0x00},         {G_MTX_PUSH, 0x01},
                     {G_TEXTURE_ENABLE, 0x00}, {G_SHADING_SMOOTH, 0x200000}, {G_CULL_FRONT, 0x200},
                     {G_CULL_BACK, 0x400},     {G_CULL_BOTH, 0x600}};
}

void f3dex2MoveWord(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    const uint32_t index = GBI::extractBits(w0, 16, 8);
    const uint32_t offset = GBI::extractBits(w0, 0, 16);
    const uint32_t value = (*cmd)->w1;
    RSP& rsp = hub->rsp();
    switch (index) {
    case 0: // G_MW_MATRIX
        rsp.insertMatrix(uint16_t(offset), value);
        break;
    case 2: // G_MW_NUMLIGHT
        // The value is the byte size of the lights at 24 bytes each, with no extra entry to take
        // off: 48 means 2 lights.
        rsp.setLightCount(value / 24);
        break;
    case 4: // G_MW_CLIP
        rsp.setClipRatio(((offset + 0x7FC) >> 3) & 0xFF, int16_t(value & 0xFFFF));
        break;
    case 6: // G_MW_SEGMENT
        // The offset starts at bit 0 here and counts four bytes a segment, so 0x18 is segment 6.
        rsp.setSegment(GBI::extractBits(w0, 2, 4), value);
        break;
    case 8: // G_MW_FOG
        rsp.setFog(int16_t(value >> 16), int16_t(value));
        break;
    case 10: // G_MW_LIGHTCOL
        // Light entries are 24 bytes apart, not 32 as in F3D; offsets 24 and 28 both belong to
        // light 1.
        rsp.setLightColor(offset / 24, value);
        break;
    case 12: // G_MW_FORCEMTX
        // A non-zero value clears the changed mark on the combined matrix, and zero sets it.
        rsp.setModelViewProjChanged(value == 0);
        break;
    default: // G_MW_PERSPNORM and the rest
        break;
    }
}

// F3DEX2 gives the field as 32 - shift - length and length - 1.
void f3dex2OtherModeL(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    // A 2-bit field at shift 20 is encoded as 1 and 10, and 31 - 1 - 10 gives back 20. The sum is
    // signed because the two bytes can exceed 31; the negative result is then clamped to 0, where
    // unsigned arithmetic would wrap to a huge shift.
    const int32_t shift = 31 - int32_t(GBI::extractBits(w0, 0, 8)) - int32_t(GBI::extractBits(w0, 8, 8));
    hub->rsp().setOtherModeLow(GBI::extractBits(w0, 0, 8) + 1, uint32_t(std::max(0, shift)), (*cmd)->w1);
}

void f3dex2OtherModeH(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    // Same encoding as in `f3dex2OtherModeL`, applied to the high word.
    const int32_t shift = 31 - int32_t(GBI::extractBits(w0, 0, 8)) - int32_t(GBI::extractBits(w0, 8, 8));
    hub->rsp().setOtherModeHigh(GBI::extractBits(w0, 0, 8) + 1, uint32_t(std::max(0, shift)), (*cmd)->w1);
}

// Carries both mode words at once, 24 bits of the high one and the whole low one, so there is no
// shift or length to decode.
void rspSetOtherMode(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setOtherMode(GBI::extractBits((*cmd)->w0, 0, 24), (*cmd)->w1);
}

} // namespace handlers

namespace {

using namespace handlers;
constexpr uint32_t bits(uint32_t word, uint32_t shift, uint32_t width) {
    return GBI::extractBits(word, shift, width);
}

void vertex(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    const uint32_t count = bits(w0, 12, 8);
    // The command gives the slot after the last vertex, doubled, instead of the first slot: a
    // count of 8 with end 12 loads slots 4 to 11.
    const uint32_t end = bits(w0, 1, 7);
    // A count above the end would make the unsigned `end - count` wrap to a huge slot number, so
    // the command is dropped and the walk goes on.
    if (count > end) {
        return;
    }
    hub->rsp().setVertex((*cmd)->w1, count, end - count);
}

void modifyVertex(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    hub->rsp().modifyVertex(uint16_t(bits(w0, 1, 15)), uint16_t(bits(w0, 16, 8)), (*cmd)->w1);
}

void branchW(StateHub* hub, const DisplayListCommand** cmd) {
    // The doubled index is read as 7 bits here, against 11 in `branchZ`.
    hub->rsp().branchW(hub->rdpHalf1, uint16_t(bits((*cmd)->w0, 1, 7)), (*cmd)->w1, cmd);
}

void triangle1(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    // A single triangle has its indices in w0, below the opcode, where F3DEX has them in w1.
    hub->rsp().drawTriangle(bits(w0, 17, 7), bits(w0, 9, 7), bits(w0, 1, 7));
}

void triangle2(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0, w1 = (*cmd)->w1;
    hub->rsp().drawTriangle(bits(w0, 17, 7), bits(w0, 9, 7), bits(w0, 1, 7));
    hub->rsp().drawTriangle(bits(w1, 17, 7), bits(w1, 9, 7), bits(w1, 1, 7));
}

void special1(StateHub* hub, const DisplayListCommand** cmd) {
    const GBI* gbi = hub->currentGBI();
    // Takes effect only for parameter 1 and when the microcode now running has the `h` flag;
    // otherwise the command is ignored.
    if (bits((*cmd)->w0, 0, 8) == 1 && gbi != nullptr && gbi->flags.h) {
        hub->rsp().computeModelViewProjection();
    }
}

void texture(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    // The enable field is the 7 bits above bit 0, so a low byte of 2 passes 1; F3D passes the
    // whole byte.
    hub->rsp().setTexture(uint8_t(bits(c.w0, 8, 3)), uint8_t(bits(c.w0, 11, 3)), uint8_t(bits(c.w0, 1, 7)),
                          uint16_t(bits(c.w1, 16, 16)), uint16_t(bits(c.w1, 0, 16)));
}

void popMatrix(StateHub* hub, const DisplayListCommand** cmd) {
    // A matrix is 64 bytes, so 128 pops two and a count below 64 pops none.
    hub->rsp().popModelView((*cmd)->w1 >> 6);
}

void geometryMode(StateHub* hub, const DisplayListCommand** cmd) {
    // The low 24 bits of w0 are the mode bits to keep, w1 the bits to set.
    hub->rsp().modifyGeometryMode(bits((*cmd)->w0, 0, 24), (*cmd)->w1);
}

void matrix(StateHub* hub, const DisplayListCommand** cmd) {
    RSP& rsp = hub->rsp();
    // The encoded push bit is inverted.
    rsp.loadFixedMatrix((*cmd)->w1, uint8_t(bits((*cmd)->w0, 0, 8) ^ rsp.pushFlag));
}

void moveMem(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    const uint32_t address = (*cmd)->w1;
    RSP& rsp = hub->rsp();
    switch (bits(w0, 0, 8)) {
    case 8: // G_MV_VIEWPORT
        rsp.setViewport(address);
        break;
    case 10: { // G_MV_LIGHT
        // The offset is stored in units of 8 bytes: a field of 9 means byte 72.
        const uint32_t field = bits(w0, 8, 8) * 8;
        const uint32_t o = field & 0xFF;
        // Entries are 24 bytes and the first two are the look-at vectors, so lights begin at 48,
        // or 0x30. Offset 24 is look-at 1, 48 is light 0 and 72 is light 1.
        if ((field & 0xF0) < 0x30) {
            rsp.setLookAt(o / 24, address);
        } else {
            rsp.setLight(o / 24 - 2, address);
        }
        break;
    }
    case 14: // G_MV_MATRIX
        rsp.forceMatrix(address);
        break;
    default:
        break;
    }
}

void reset(StateHub* hub) {
    hub->rsp().setClipRatios(2);
}

} // namespace

// Runs after `installRdpHandlers` and replaces some of its slots: 0xEF and 0xFD to 0xFF go to the
// RSP from here on, while the texture rectangles at 0xE4 and 0xE5 stay as installed.
void GBI::setupF3DEX2(GBI& gbi) {
    setF3DEX2Constants(gbi);
    auto& h = gbi.handlers;
    h[0x01] = vertex;
    h[0x02] = modifyVertex;
    h[0x03] = noop;
    h[0x04] = branchZ;
    h[0x05] = triangle1;
    h[0x06] = triangle2;
    h[0x07] = triangle2; // G_QUAD arrives already split
    h[0x08] = noop;
    h[0xD5] = special1;
    h[0xD6] = noop;
    h[0xD7] = texture;
    h[0xD8] = popMatrix;
    h[0xD9] = geometryMode;
    h[0xDA] = matrix;
    h[0xDB] = f3dex2MoveWord;
    h[0xDC] = moveMem;
    h[0xDD] = loadMicrocode;
    h[0xDE] = displayList;
    h[0xDF] = endDisplayList;
    h[0xE0] = extendedControl;
    h[0xE1] = rdpHalf1;
    h[0xE2] = f3dex2OtherModeL;
    h[0xE3] = f3dex2OtherModeH;
    h[0xEF] = rspSetOtherMode;
    h[0xF1] = rdpHalf2;
    h[0xFD] = setTextureImage;
    h[0xFE] = setDepthImage;
    h[0xFF] = setColorImage;
    // Full and partial resets both put the clip ratios back to 2.
    gbi.fullResetHandler = reset;
    gbi.partialResetHandler = reset;
}

void GBI::setupF3DZEX2(GBI& gbi) {
    setupF3DEX2(gbi);
    // Set after the base table, or `branchZ` would take the slot back.
    gbi.handlers[0x04] = branchW;
}

namespace {
void line3D(StateHub*, const DisplayListCommand**) {}
} // namespace

void GBI::setupL3DEX2(GBI& gbi) {
    setupF3DEX2(gbi);
    gbi.handlers[0x08] = line3D;
}

} // namespace RO64
