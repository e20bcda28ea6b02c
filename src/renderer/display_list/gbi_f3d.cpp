// The F3D command set, its three variants and the F3DEX set, and the handlers every family shares.
// F3DEX keeps most F3D commands but doubles the vertex indices inside commands, loads larger vertex
// batches, fits two triangles into one command and adds vertex edits, depth branches and microcode
// switches.
#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/gbi_common.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"

namespace RO64 {

namespace handlers {

// Decodes the F3D and F3DEX commands: a handler cuts the bit fields out of the command's two words
// and hands them to the RSP through the state hub. The two half-word commands store a word in the
// hub, which later commands such as depth branches and microcode switches read, so they have to
// come first. The setup functions fill a record's opcode table; those of the three variants run
// the F3D setup first and then overwrite the slots that differ. `GBI::setup` picks the setup
// function by family number.
void noop(StateHub*, const DisplayListCommand**) {}

// Asks for 8 bytes at the target, so a whole command has to lie in console memory before the walk
// goes there. The pointer is left one command early because the walker still advances after the
// handler returns.
void jumpTo(StateHub* hub, uint32_t segmentedTarget, const DisplayListCommand** cmd) {
    const uint8_t* host = hub->rdramPointer(hub->rsp().fromSegmentedAligned(segmentedTarget), 8);
    *cmd = host == nullptr ? nullptr : reinterpret_cast<const DisplayListCommand*>(host) - 1;
}

void displayList(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    // A set bit 16 short-circuits the test, so a branch never pushes. A call pushes its own
    // position before `jumpTo` overwrites `*cmd`; if the push fails, the walk ends here instead of
    // entering a list it could not return from.
    if (GBI::extractBits(c.w0, 16, 1) == 0 && !hub->pushDisplayList(*cmd)) {
        *cmd = nullptr;
        return;
    }
    jumpTo(hub, c.w1, cmd);
}

// What a call pushed is the address of the call command itself, so the walker's own advance goes
// on with the command after it. A null from the stack ends the walk.
void endDisplayList(StateHub* hub, const DisplayListCommand** cmd) {
    *cmd = hub->popDisplayList();
}
// The word stays in the hub until the next such command: `loadMicrocode` takes it as the data
// address, `branchZ` as the branch target.
void rdpHalf1(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdpHalf1 = (*cmd)->w1;
}
// Texture rectangles in a display list don't use this copy: their handler reads the half-word
// commands in place and steps over them.
void rdpHalf2(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdpHalf2 = (*cmd)->w1;
}

// The 12-bit width field holds one less than the width, so 319 means 320 and the largest value,
// 4095, means 4096. The sum is taken in 32 bits and fits the 16-bit argument.
void setColorImage(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rsp().setColorImage(uint8_t(GBI::extractBits(c.w0, 21, 3)), uint8_t(GBI::extractBits(c.w0, 19, 2)),
                             uint16_t(GBI::extractBits(c.w0, 0, 12) + 1), c.w1);
}
void setDepthImage(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setDepthImage((*cmd)->w1);
}
void setTextureImage(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rsp().setTextureImage(uint8_t(GBI::extractBits(c.w0, 21, 3)), uint8_t(GBI::extractBits(c.w0, 19, 2)),
                               uint16_t(GBI::extractBits(c.w0, 0, 12) + 1), c.w1);
}

void loadMicrocode(StateHub* hub, const DisplayListCommand** cmd) {
    // Without an interpreter attached to the hub the command does nothing and the walk goes on in
    // the present command set.
    if (DisplayListInterpreter* interpreter = hub->interpreter()) {
        interpreter->setupMicrocode((*cmd)->w1, hub->rdpHalf1, false);
    }
}

void branchZ(StateHub* hub, const DisplayListCommand** cmd) {
    // The vertex index is stored doubled, so the field starts at bit 1: low bits of 20 give vertex
    // 10. `cmd` is passed along so that the RSP can move the walk when the branch is taken.
    hub->rsp().branchZ(hub->rdpHalf1, uint16_t(GBI::extractBits((*cmd)->w0, 1, 11)), (*cmd)->w1, cmd);
}

// Push is 0x04 and projection 0x01 here; the F3DEX2 table has them the other way round. Zero
// entries stand for the absence of a bit, and `constant` also returns 0 for a missing key.
void setF3DConstants(GBI& gbi) {
    gbi.constants = {{G_MTX_MODELVIEW, 0x00},  {G_MTX_PROJECTION, 0x01},  {G_MTX_MUL, 0x00},
                     {G_MTX_LOAD, 0x02},       {G_MTX_NOPUSH, 0x00},      {G_MTX_PUSH, 0x04},
                     {G_TEXTURE_ENABLE, 0x02}, {G_SHADING_SMOOTH, 0x200}, {G_CULL_FRONT, 0x1000},
                     {G_CULL_BACK, 0x2000},    {G_CULL_BOTH, 0x3000}};
}

// The low byte is the field's length and the byte above it the shift, both passed as they stand.
// F3DEX2 encodes the two differently and has handlers of its own.
void f3dOtherModeL(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    hub->rsp().setOtherModeLow(GBI::extractBits(w0, 0, 8), GBI::extractBits(w0, 8, 8), (*cmd)->w1);
}
void f3dOtherModeH(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    hub->rsp().setOtherModeHigh(GBI::extractBits(w0, 0, 8), GBI::extractBits(w0, 8, 8), (*cmd)->w1);
}

// Index in the low byte of w0, offset in the 16 bits above it; F3DEX2 swaps the two places.
void f3dMoveWord(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t index = GBI::extractBits((*cmd)->w0, 0, 8);
    const uint32_t offset = GBI::extractBits((*cmd)->w0, 8, 16);
    const uint32_t value = (*cmd)->w1;
    RSP& rsp = hub->rsp();
    switch (index) {
    case 2: // G_MW_NUMLIGHT
        // The value counts 32-byte entries, one more than the lights, and may have its top bit
        // set. 0x80000040 shifts to 0x4000002, less one is 0x4000001, and the mask leaves 1 light.
        rsp.setLightCount(((value >> 5) - 1) & 0xFF);
        break;
    case 4: // G_MW_CLIP
        // Adding 0x7FC takes 4 off modulo 0x800, so offsets 0x04, 0x0C, 0x14 and 0x1C come out as
        // entries 0, 1, 2 and 3.
        rsp.setClipRatio(((offset + 0x7FC) >> 3) & 0xFF, int16_t(value & 0xFFFF));
        break;
    case 6: // G_MW_SEGMENT
        // The offset begins at bit 8 and counts bytes, four to a segment, so the number starts at
        // bit 10: offset 0x18 is segment 6.
        rsp.setSegment(GBI::extractBits((*cmd)->w0, 10, 4), value);
        break;
    case 8: // G_MW_FOG
        // Both halves are signed: 0xFF00 arrives as -256.
        rsp.setFog(int16_t(value >> 16), int16_t(value));
        break;
    case 10: // G_MW_LIGHTCOL
        // A light takes 32 bytes, and offsets inside one entry fall to the same light: 0x20 and
        // 0x24 both give light 1.
        rsp.setLightColor(offset >> 5, value);
        break;
    case 12: // G_MW_POINTS
        // Vertex records are 40 bytes, so offset 56 is byte 16 of vertex 1.
        rsp.modifyVertex(uint16_t(offset / 40), uint16_t(offset % 40), value);
        break;
    default:
        break;
    }
}

void f3dReset(StateHub* hub) {
    hub->rsp().setLookAtVectors({0, 1, 0, 0}, {1, 0, 0, 0});
    hub->rsp().setFog(256, 0);
}

} // namespace handlers

namespace {

using namespace handlers;
constexpr uint32_t bits(uint32_t word, uint32_t shift, uint32_t width) {
    return GBI::extractBits(word, shift, width);
}

// The flag byte goes through unchanged, while F3DEX2 has to flip its push bit first.
void f3dMatrix(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().loadFixedMatrix((*cmd)->w1, uint8_t(bits((*cmd)->w0, 16, 8)));
}

void f3dMoveMem(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t index = bits((*cmd)->w0, 16, 8);
    const uint32_t address = (*cmd)->w1;
    RSP& rsp = hub->rsp();
    switch (index) {
    case 0x80:
        rsp.setViewport(address);
        break;
    case 0x82:
        // The look-at slots run backwards: 0x82 fills slot 1 and 0x84 slot 0.
        rsp.setLookAt(1, address);
        break;
    case 0x84:
        rsp.setLookAt(0, address);
        break;
    case 0x86:
    case 0x88:
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x90:
    case 0x92:
    case 0x94:
        rsp.setLight((index - 0x86) / 2, address);
        // Light indices step by two, so 0x86 is light 0 and 0x94 light 7.
        break;
    case 0x9E: {
        // Only this command's address is used. The three after it are skipped unread, once their
        // 24 bytes are known to lie in console memory; the step of 3 plus the walker's own advance
        // lands on the fourth command.
        rsp.forceMatrix(address);
        // The rest of the matrix rides in the next three commands.
        if (hub->rdramPointer(hub->rdramAddressOf(*cmd) + 8, 24) == nullptr) {
            *cmd = nullptr;
            // Leaves at once, since the step below would turn the null into a non-null pointer and
            // the walk would not end.
            return;
        }
        *cmd += 3;
        break;
    }
    default:
        break;
    }
}

void f3dVertex(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    // The count is stored less one, giving 1 to 16 vertices: a byte of 0x72 loads 8 vertices from
    // slot 2.
    hub->rsp().setVertex((*cmd)->w1, bits(w0, 20, 4) + 1, bits(w0, 16, 4));
}

// F3D stores each index times 10, so a byte of 30 is vertex 3.
void f3dTri1(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    hub->rsp().drawTriangle(bits(w1, 16, 8) / 10, bits(w1, 8, 8) / 10, bits(w1, 0, 8) / 10);
}

void f3dQuad(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    const uint32_t a = bits(w1, 24, 8) / 10, b = bits(w1, 16, 8) / 10, c = bits(w1, 8, 8) / 10,
                   d = bits(w1, 0, 8) / 10;
    // Both triangles share the diagonal from a to c: bytes 0, 10, 20, 30 draw (0, 1, 2) and (0, 2,
    // 3).
    hub->rsp().drawTriangle(a, b, c);
    hub->rsp().drawTriangle(a, c, d);
}

void f3dClearGeometryMode(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().clearGeometryMode((*cmd)->w1);
}
void f3dSetGeometryMode(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setGeometryMode((*cmd)->w1);
}

void f3dTexture(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rsp().setTexture(uint8_t(bits(c.w0, 8, 3)), uint8_t(bits(c.w0, 11, 3)), uint8_t(bits(c.w0, 0, 8)),
                          uint16_t(bits(c.w1, 16, 16)), uint16_t(bits(c.w1, 0, 16)));
}

// Zero names the modelview stack, as in the constants table; with any other value nothing is
// popped.
void f3dPopMatrix(StateHub* hub, const DisplayListCommand** cmd) {
    if ((*cmd)->w1 == 0) {
        hub->rsp().popModelView(1);
    }
}

// Variant B: 12-byte vertices whose colours come from a table.
void colorIndexedVertex(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    // Count and first slot are packed as in `f3dVertex`; only the vertex format differs.
    hub->rsp().setVertexColorIndexed((*cmd)->w1, bits(w0, 20, 4) + 1, bits(w0, 16, 4));
}
void vertexColorTable(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setVertexColorTable((*cmd)->w1);
}

// Variants A and B: one triangle per non-zero byte of w1 (up to its highest), the third index of
// each from successive nibbles of w0.
void fourBitTriangles(StateHub* hub, const DisplayListCommand** cmd) {
    uint32_t t = (*cmd)->w1, u = (*cmd)->w0;
    // Without this return the loop would still draw one triangle, as it tests for the end after
    // drawing.
    if (t == 0) {
        return;
    }
    for (;;) {
        // With w1 0x4321 and w0 ending in 0x65 this draws (1, 2, 5), then (3, 4, 6), and stops
        // because nothing is left above the low byte. A zero byte below a non-zero one is still
        // drawn, with its first two indices 0.
        hub->rsp().drawTriangle(t & 0xF, (t >> 4) & 0xF, u & 0xF);
        if (t <= 0xFF) {
            break;
        }
        t >>= 8;
        u >>= 4;
    }
}

// Variant C: indices are multiples of 5.
void variantCVertex(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    // The count is stored as it is, not less one as in F3D; a start byte of 10 means slot 2.
    hub->rsp().setVertex((*cmd)->w1, bits(w0, 9, 7), bits(w0, 16, 8) / 5);
}
void variantCTri1(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    hub->rsp().drawTriangle(bits(w1, 16, 8) / 5, bits(w1, 8, 8) / 5, bits(w1, 0, 8) / 5);
}
void variantCTri2(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0, w1 = (*cmd)->w1;
    // The first triangle sits in w0 below the opcode byte, the second in the same places of w1.
    hub->rsp().drawTriangle(bits(w0, 16, 8) / 5, bits(w0, 8, 8) / 5, bits(w0, 0, 8) / 5);
    hub->rsp().drawTriangle(bits(w1, 16, 8) / 5, bits(w1, 8, 8) / 5, bits(w1, 0, 8) / 5);
}
void variantCQuad(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    const uint32_t a = bits(w1, 24, 8) / 5, b = bits(w1, 16, 8) / 5, c = bits(w1, 8, 8) / 5,
                   d = bits(w1, 0, 8) / 5;
    hub->rsp().drawTriangle(a, b, c);
    hub->rsp().drawTriangle(a, c, d);
}

// F3DEX: indices are doubled inside commands, so each 7-bit field above bit 0 is the index.
void f3dexVertex(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    // A w0 of 0x04082000 loads 8 vertices from slot 4: the count is in bits 10-15 and the doubled
    // slot, 8, in bits 16-23.
    hub->rsp().setVertex((*cmd)->w1, bits(w0, 10, 6), bits(w0, 17, 7));
}
void f3dexTri1(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    hub->rsp().drawTriangle(bits(w1, 17, 7), bits(w1, 9, 7), bits(w1, 1, 7));
}
void f3dexTri2(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0, w1 = (*cmd)->w1;
    hub->rsp().drawTriangle(bits(w0, 17, 7), bits(w0, 9, 7), bits(w0, 1, 7));
    hub->rsp().drawTriangle(bits(w1, 17, 7), bits(w1, 9, 7), bits(w1, 1, 7));
}
void f3dexQuad(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    const uint32_t a = bits(w1, 25, 7), b = bits(w1, 17, 7), c = bits(w1, 9, 7), d = bits(w1, 1, 7);
    hub->rsp().drawTriangle(a, b, c);
    hub->rsp().drawTriangle(a, c, d);
}
void f3dexModifyVertex(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w0 = (*cmd)->w0;
    // Bits 16-23 say which part of the vertex to change, as the remainder of the offset does in
    // `f3dMoveWord`.
    hub->rsp().modifyVertex(uint16_t(bits(w0, 1, 15)), uint16_t(bits(w0, 16, 8)), (*cmd)->w1);
}

} // namespace

// Has to run after `installRdpHandlers`: slots 0x00 and 0xFD to 0xFF are filled there too, and the
// later assignment wins. Opcodes that neither sets keep a null handler.
void GBI::setupF3D(GBI& gbi) {
    setF3DConstants(gbi);
    auto& h = gbi.handlers;
    h[0x00] = extendedControl;
    h[0x01] = f3dMatrix;
    h[0x03] = f3dMoveMem;
    h[0x04] = f3dVertex;
    h[0x06] = displayList;
    h[0x09] = noop;
    h[0xB3] = rdpHalf2;
    h[0xB4] = rdpHalf1;
    h[0xB5] = f3dQuad;
    h[0xB6] = f3dClearGeometryMode;
    h[0xB7] = f3dSetGeometryMode;
    h[0xB8] = endDisplayList;
    h[0xB9] = f3dOtherModeL;
    h[0xBA] = f3dOtherModeH;
    h[0xBB] = f3dTexture;
    h[0xBC] = f3dMoveWord;
    h[0xBD] = f3dPopMatrix;
    h[0xBE] = noop;
    h[0xBF] = f3dTri1;
    h[0xC0] = noop;
    h[0xFD] = setTextureImage;
    h[0xFE] = setDepthImage;
    h[0xFF] = setColorImage;
    gbi.fullResetHandler = f3dReset;
}

void GBI::setupF3DVariantA(GBI& gbi) {
    setupF3D(gbi);
    gbi.handlers[0xB1] = fourBitTriangles;
    // Replaces the matrix pop, so in this set both 0xBC and 0xBD move words.
    gbi.handlers[0xBD] = f3dMoveWord;
}

void GBI::setupF3DVariantB(GBI& gbi) {
    setupF3D(gbi);
    gbi.handlers[0x04] = colorIndexedVertex;
    gbi.handlers[0x07] = vertexColorTable;
    gbi.handlers[0xB1] = fourBitTriangles;
}

void GBI::setupF3DVariantC(GBI& gbi) {
    setupF3D(gbi);
    auto& h = gbi.handlers;
    // The half-word commands sit one opcode lower in this set, so the slot that `setupF3D` gave to
    // the first one is emptied.
    h[0xB4] = nullptr;
    h[0xB3] = rdpHalf1;
    h[0xB2] = rdpHalf2;
    h[0x04] = variantCVertex;
    h[0xBF] = variantCTri1;
    h[0xB1] = variantCTri2;
    h[0xB5] = variantCQuad;
}

void GBI::setupF3DEX(GBI& gbi) {
    setF3DConstants(gbi);
    auto& h = gbi.handlers;
    h[0x00] = extendedControl;
    h[0x01] = f3dMatrix;
    h[0x03] = f3dMoveMem;
    h[0x04] = f3dexVertex;
    h[0x06] = displayList;
    h[0x09] = noop;
    h[0xAF] = loadMicrocode;
    h[0xB0] = branchZ;
    h[0xB1] = f3dexTri2;
    h[0xB2] = f3dexModifyVertex;
    h[0xB3] = rdpHalf2;
    h[0xB4] = rdpHalf1;
    h[0xB5] = f3dexQuad;
    h[0xB6] = f3dClearGeometryMode;
    h[0xB7] = f3dSetGeometryMode;
    h[0xB8] = endDisplayList;
    h[0xB9] = f3dOtherModeL;
    h[0xBA] = f3dOtherModeH;
    h[0xBB] = f3dTexture;
    h[0xBC] = f3dMoveWord;
    h[0xBD] = f3dPopMatrix;
    h[0xBE] = noop;
    h[0xBF] = f3dexTri1;
    h[0xC0] = noop;
    h[0xFD] = setTextureImage;
    h[0xFE] = setDepthImage;
    h[0xFF] = setColorImage;
    gbi.fullResetHandler = f3dReset;
    // F3DEX runs the same reset for a partial reset; the F3D setup leaves that handler as it was.
    gbi.partialResetHandler = f3dReset;
}

bool GBI::setup(GBI& gbi, uint32_t family) {
    switch (family) {
    case GBIF3D:
        setupF3D(gbi);
        return true;
    case GBIF3DVariantA:
        setupF3DVariantA(gbi);
        return true;
    case GBIF3DVariantB:
        setupF3DVariantB(gbi);
        return true;
    case GBIF3DVariantC:
        setupF3DVariantC(gbi);
        return true;
    case GBIF3DEX:
        setupF3DEX(gbi);
        return true;
    case GBIF3DEX2:
        setupF3DEX2(gbi);
        return true;
    case GBIF3DZEX2:
        setupF3DZEX2(gbi);
        return true;
    case GBIL3DEX2:
        setupL3DEX2(gbi);
        return true;
    case GBIS2DEX:
        setupS2DEX(gbi);
        return true;
    case GBIS2DEX2:
        setupS2DEX2(gbi);
        return true;
    default:
        // Unsupported, raw RDP and out-of-range numbers end here with the record untouched.
        return false;
    }
}

} // namespace RO64
