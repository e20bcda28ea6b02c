// The F3D command set and the handlers every family shares.
#include "renderer/display_list/gbi_common.h"
#include "renderer/display_list/rsp.h"
#include "renderer/state_hub/state_hub.h"

namespace RO64 {

namespace handlers {

void noop(StateHub*, const DisplayListCommand**) {}

void jumpTo(StateHub* hub, uint32_t segmentedTarget, const DisplayListCommand** cmd) {
    const uint8_t* host = hub->rdramPointer(hub->rsp().fromSegmentedAligned(segmentedTarget), 8);
    *cmd = host == nullptr ? nullptr : reinterpret_cast<const DisplayListCommand*>(host) - 1;
}

void displayList(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    if (GBI::extractBits(c.w0, 16, 1) == 0 && !hub->pushDisplayList(*cmd)) {
        *cmd = nullptr;
        return;
    }
    jumpTo(hub, c.w1, cmd);
}

void endDisplayList(StateHub* hub, const DisplayListCommand** cmd) {
    *cmd = hub->popDisplayList();
}
void rdpHalf1(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdpHalf1 = (*cmd)->w1;
}
void rdpHalf2(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdpHalf2 = (*cmd)->w1;
}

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

} // namespace handlers

namespace {

using namespace handlers;
constexpr uint32_t bits(uint32_t word, uint32_t shift, uint32_t width) {
    return GBI::extractBits(word, shift, width);
}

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
        break;
    case 0x9E: {
        rsp.forceMatrix(address);
        // The rest of the matrix rides in the next three commands.
        if (hub->rdramPointer(hub->rdramAddressOf(*cmd) + 8, 24) == nullptr) {
            *cmd = nullptr;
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
    hub->rsp().setVertex((*cmd)->w1, bits(w0, 20, 4) + 1, bits(w0, 16, 4));
}

void f3dTri1(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    hub->rsp().drawTriangle(bits(w1, 16, 8) / 10, bits(w1, 8, 8) / 10, bits(w1, 0, 8) / 10);
}

void f3dQuad(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    const uint32_t a = bits(w1, 24, 8) / 10, b = bits(w1, 16, 8) / 10, c = bits(w1, 8, 8) / 10,
                   d = bits(w1, 0, 8) / 10;
    hub->rsp().drawTriangle(a, b, c);
    hub->rsp().drawTriangle(a, c, d);
}

void f3dClearGeometryMode(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().clearGeometryMode((*cmd)->w1);
}
void f3dSetGeometryMode(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setGeometryMode((*cmd)->w1);
}

void f3dOtherModeL(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setOtherModeLow(bits((*cmd)->w0, 0, 8), bits((*cmd)->w0, 8, 8), (*cmd)->w1);
}
void f3dOtherModeH(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setOtherModeHigh(bits((*cmd)->w0, 0, 8), bits((*cmd)->w0, 8, 8), (*cmd)->w1);
}

void f3dTexture(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    hub->rsp().setTexture(uint8_t(bits(c.w0, 8, 3)), uint8_t(bits(c.w0, 11, 3)), uint8_t(bits(c.w0, 0, 8)),
                          uint16_t(bits(c.w1, 16, 16)), uint16_t(bits(c.w1, 0, 16)));
}

void f3dMoveWord(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t index = bits((*cmd)->w0, 0, 8);
    const uint32_t offset = bits((*cmd)->w0, 8, 16);
    const uint32_t value = (*cmd)->w1;
    RSP& rsp = hub->rsp();
    switch (index) {
    case 2: // G_MW_NUMLIGHT
        rsp.setLightCount(((value >> 5) - 1) & 0xFF);
        break;
    case 4: // G_MW_CLIP
        rsp.setClipRatio(((offset + 0x7FC) >> 3) & 0xFF, int16_t(value & 0xFFFF));
        break;
    case 6: // G_MW_SEGMENT
        rsp.setSegment(bits((*cmd)->w0, 10, 4), value);
        break;
    case 8: // G_MW_FOG
        rsp.setFog(int16_t(value >> 16), int16_t(value));
        break;
    case 10: // G_MW_LIGHTCOL
        rsp.setLightColor(offset >> 5, value);
        break;
    case 12: // G_MW_POINTS
        rsp.modifyVertex(uint16_t(offset / 40), uint16_t(offset % 40), value);
        break;
    default:
        break;
    }
}

void f3dPopMatrix(StateHub* hub, const DisplayListCommand** cmd) {
    if ((*cmd)->w1 == 0) {
        hub->rsp().popModelView(1);
    }
}

void f3dReset(StateHub* hub) {
    hub->rsp().setLookAtVectors({0, 1, 0, 0}, {1, 0, 0, 0});
    hub->rsp().setFog(256, 0);
}

} // namespace

void GBI::setupF3D(GBI& gbi) {
    gbi.constants = {{G_MTX_MODELVIEW, 0x00},  {G_MTX_PROJECTION, 0x01},  {G_MTX_MUL, 0x00},
                     {G_MTX_LOAD, 0x02},       {G_MTX_NOPUSH, 0x00},      {G_MTX_PUSH, 0x04},
                     {G_TEXTURE_ENABLE, 0x02}, {G_SHADING_SMOOTH, 0x200}, {G_CULL_FRONT, 0x1000},
                     {G_CULL_BACK, 0x2000},    {G_CULL_BOTH, 0x3000}};
    auto& h = gbi.handlers;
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

} // namespace RO64
