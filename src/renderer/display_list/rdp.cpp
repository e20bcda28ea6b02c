/*
 * Keeps the drawing state that display-list commands set, and turns rectangles, triangles and
 * texture loads into entries of the current workload. State setters store a value and mark it
 * changed in the state hub, or raise a flag when the colour or depth image changes. A draw method
 * first opens a new framebuffer pair if such a flag is up, then lets the hub split the draw call,
 * then appends vertices. Loads take two stages: recordLoad copies the tile and image descriptors
 * into the workload, and replayLoad later writes the texels into `tmem`. A load that reads rows
 * drawn by the current pair closes that pair first.
 */
#include "renderer/display_list/rdp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <xxhash.h>

#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"

namespace RO64 {

namespace {

// Red sits in the top byte and alpha in the lowest: 0xFF8000FF becomes 1.0, 0.502, 0.0, 1.0.
Float4 unpackColor(uint32_t c) {
    return {float(c >> 24) / 255.0f, float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
            float(c & 0xFF) / 255.0f};
}

// Takes a 64-bit value so that the caller can add offsets to a 32-bit edge without overflow. The
// upper limit is tested first, and std::max is used rather than std::clamp, so an inverted range
// (lo > hi) still has a defined result.
int32_t clampEdge(int64_t v, int32_t lo, int32_t hi) {
    if (v > hi) {
        return hi;
    }
    return int32_t(std::max<int64_t>(v, lo));
}

} // namespace

RDP::RDP(StateHub* hub) : stateHub(hub) {
    // Commands without an entry below count as one unit long, so a reader of this table moves on
    // even for an unknown command.
    std::fill(std::begin(commandLengths), std::end(commandLengths), uint8_t(1));
    // From a base of 4, bit 0 of the index adds 2 and bits 1 and 2 add 8 each. Command 0x0B has
    // index 3, hence 4 + 2 + 8 = 14.
    const uint8_t triangles[8] = {4, 6, 12, 14, 12, 14, 20, 22};
    for (int i = 0; i < 8; i++) {
        commandLengths[0x08 + i] = triangles[i];
    }
    commandLengths[0x24] = commandLengths[0x25] = 2;
}

// Puts the stacks back to depth 1 and clears that slot. Slots above it keep old values, which do
// no harm because a push overwrites a slot before it becomes live. Tile descriptors, image
// descriptors and `tmem` are not touched, and no change bit is raised here.
void RDP::reset() {
    combineDepth = envColorDepth = primColorDepth = blendColorDepth = fogColorDepth = fillColorDepth =
        scissorDepth = 1;
    envColorStack[1] = primColorStack[1] = primLODStack[1] = blendColorStack[1] = fogColorStack[1] = Float4();
    primDepth = Float4();
    fillColorStack[1] = 0;
    otherModeLow = otherModeHigh = 0;
    combineStack[1] = {};
    std::memset(convertK, 0, sizeof(convertK));
    keyCenter = keyScale = Float4();
    // Edges are in quarter pixels, so 8192 stands for 2048 pixels.
    scissorStack[1] = FixedPointRect(0, 0, 8192, 8192);
    scissorModeStack[1] = 0;
    partialFilled = partialMissing = 0;
    resetExtendedState();
}

// Writes the scissor origins of slot 1, which is the live slot when reset calls this, because
// reset has by then set the scissor depth to 1.
void RDP::resetExtendedState() {
    rectAlignment = RectAlignment();
    scissorAlignment = RectAlignment();
    scissorLeftOrigin[1] = scissorRightOrigin[1] = RectAlignment::kNoOrigin;
    extendedFlags = 0;
    extendedRectMode = 0;
}

namespace {
// With extended addressing an address that has bit 31 set keeps its low 31 bits; in the other
// cases 24 bits remain. 0x81123456 becomes 0x01123456 in the first case and 0x00123456 in the
// second.
uint32_t maskImageAddress(const StateHub* hub, uint32_t address) {
    return ((address & 0x80000000u) && hub->extendedAddressing) ? (address & 0x7FFFFFFF)
                                                                : (address & 0x00FFFFFF);
}
} // namespace

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    // The size field is two bits wide; a caller reading it from memory may hand more.
    const ImageDescriptor image{maskImageAddress(stateHub, address), fmt, uint8_t(siz & 3), width};
    // A change just raises a flag here. The new framebuffer pair is opened by checkFramebufferPair
    // at the next draw, so several image commands in a row without a draw between them lead to one
    // pair, not one each.
    if (image != colorImage) {
        colorImage = image;
        colorImageChanged = true;
    }
}

// Works like setColorImage: the masked address is compared, so two spellings of one address do not
// start a new pair.
void RDP::setDepthImage(uint32_t address) {
    address = maskImageAddress(stateHub, address);
    if (address != depthImageAddress) {
        depthImageAddress = address;
        depthImageChanged = true;
    }
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    // The size is cut to two bits because the load code uses it as a shift count when it turns
    // texels into bytes.
    textureImage = {maskImageAddress(stateHub, address), fmt, uint8_t(siz & 3), width};
    stateHub->markChanged(DrawAttributeTexture);
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    // Setting the same mode again raises no change bit, so it does not by itself end the current
    // draw call.
    if (high != otherModeHigh || low != otherModeLow) {
        otherModeHigh = high;
        otherModeLow = low;
        stateHub->markChanged(DrawAttributeOtherMode);
    }
}

// Compares with the live stack entry and writes there, so a later popCombine brings back the pair
// of words that was in force before the push.
void RDP::setCombine(uint32_t w0, uint32_t w1) {
    Combine& top = combineStack[combineDepth];
    if (top.w0 != w0 || top.w1 != w1) {
        top = {w0, w1};
        stateHub->markChanged(DrawAttributeCombine);
    }
}

void RDP::setEnvColor(uint32_t rgba) {
    envColorStack[envColorDepth] = unpackColor(rgba);
    stateHub->markChanged(DrawAttributeEnvColor);
}

void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba) {
    primColorStack[primColorDepth] = unpackColor(rgba);
    // The fraction is divided by 256, not 255, so the largest value, 255, gives 0.996 and never
    // reaches 1.0.
    primLODStack[primColorDepth].x = float(lodFraction) / 256.0f;
    primLODStack[primColorDepth].y = float(minLevel) / 32.0f;
    stateHub->markChanged(DrawAttributePrimColor);
}

void RDP::setBlendColor(uint32_t rgba) {
    blendColorStack[blendColorDepth] = unpackColor(rgba);
    stateHub->markChanged(DrawAttributeBlendColor);
}

void RDP::setFogColor(uint32_t rgba) {
    fogColorStack[fogColorDepth] = unpackColor(rgba);
    stateHub->markChanged(DrawAttributeFogColor);
}

void RDP::setFillColor(uint32_t value) {
    fillColorStack[fillColorDepth] = value;
    stateHub->markChanged(DrawAttributeFillColor);
}

void RDP::setPrimDepth(uint16_t z, uint16_t deltaZ) {
    // The top bit of `z` is dropped before scaling: 0x7FFF gives 1.0, and 0x8000 gives 0.0.
    primDepth.x = float(z & 0x7FFF) / 32767.0f;
    primDepth.y = float(deltaZ) / 65535.0f;
    stateHub->markChanged(DrawAttributePrimDepth);
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    const int32_t k[6] = {k0, k1, k2, k3, k4, k5};
    std::memcpy(convertK, k, sizeof(k));
    stateHub->markChanged(DrawAttributeConvert);
}

void RDP::setKeyR(uint8_t center, uint8_t scale) {
    keyCenter.x = float(center) / 255.0f;
    keyScale.x = float(scale) / 255.0f;
    stateHub->markChanged(DrawAttributeKey);
}

void RDP::setKeyGB(uint8_t centerG, uint8_t scaleG, uint8_t centerB, uint8_t scaleB) {
    keyCenter.y = float(centerG) / 255.0f;
    keyCenter.z = float(centerB) / 255.0f;
    keyScale.y = float(scaleG) / 255.0f;
    keyScale.z = float(scaleB) / 255.0f;
    stateHub->markChanged(DrawAttributeKey);
}

void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemAddress,
                  uint8_t palette, uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt,
                  uint8_t shifts) {
    // The index is cut to the eight descriptors. In the parameter list the T fields come before
    // the S fields (cmt, cms, maskt, masks), which is easy to swap by mistake since they share a
    // type.
    TileDescriptor& t = tiles[tile & 7];
    // The descriptor's fields are 3 and 2 bits wide; S2DEX passes bytes read from the game's objects.
    t.fmt = fmt & 7;
    t.siz = siz & 3;
    t.line = line;
    t.tmem = tmemAddress;
    t.palette = palette;
    t.cmt = cmt;
    t.cms = cms;
    t.maskt = maskt;
    t.masks = masks;
    t.shiftt = shiftt;
    t.shifts = shifts;
    stateHub->markChanged(DrawAttributeTexture);
}

// Coordinates are in quarter texels, as the shifts by 2 in the load code show. The load commands
// write the same four fields through setTileCoordinates, so a load replaces what was set here.
void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor& t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    stateHub->markChanged(DrawAttributeTexture);
}

// An origin is a fraction of the colour image width that yields quarter pixels after the shift by
// 8. With a width of 320, origin 512 adds 640, which is pixel 160 or the middle, and 1024 adds
// 1280, the right edge. The sum is taken unsigned so that extreme coordinates wrap instead of
// overflowing a signed integer.
int32_t RDP::applyOrigin(int32_t x, uint16_t origin) const {
    if (origin >= RectAlignment::kNoOrigin) {
        return x;
    }
    return int32_t(uint32_t(x) + ((uint32_t(colorImage.width) * origin) >> 8));
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    const RectAlignment& a = scissorAlignment;
    // Gives the same shift as applyOrigin, but as a 64-bit addend, so that clampEdge sees the full
    // sum before it is cut to 32 bits.
    auto originPart = [this](uint16_t origin) -> int64_t {
        return origin < RectAlignment::kNoOrigin ? int64_t((uint32_t(colorImage.width) * origin) >> 8) : 0;
    };
    const int d = scissorDepth;
    // The origins are resolved against the colour image width in force now; a later setColorImage
    // does not move a stored scissor. Offset and origin are added first and the limits applied
    // last, so the result stays inside the alignment's range.
    scissorStack[d] =
        FixedPointRect(clampEdge(int64_t(ulx) + a.leftOffset + originPart(a.leftOrigin), a.minX, a.maxX),
                       clampEdge(int64_t(uly) + a.topOffset, a.minY, a.maxY),
                       clampEdge(int64_t(lrx) + a.rightOffset + originPart(a.rightOrigin), a.minX, a.maxX),
                       clampEdge(int64_t(lry) + a.bottomOffset, a.minY, a.maxY));
    scissorModeStack[d] = mode;
    scissorLeftOrigin[d] = a.leftOrigin;
    scissorRightOrigin[d] = a.rightOrigin;
    stateHub->markChanged(DrawAttributeScissor);
}

void RDP::setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                            const RectAlignment& alignment) {
    // setScissor reads its alignment from the member, so the given one is put there for one call
    // and the former one put back. The saved copy must be a value, since the member is
    // overwritten.
    const RectAlignment saved = scissorAlignment;
    scissorAlignment = alignment;
    setScissor(mode, ulx, uly, lrx, lry);
    scissorAlignment = saved;
}

void RDP::setTileTextureHash(uint8_t tile, uint64_t hash) {
    tileTextureHash[tile & 7] = hash;
    stateHub->markChanged(DrawAttributeTexture);
}

void RDP::setExtendedFlag0(bool value) {
    extendedFlags = (extendedFlags & ~1u) | uint32_t(value);
    stateHub->markChanged(DrawAttributeExtendedFlags);
}

void RDP::setExtendedFlags12(uint32_t value) {
    // Bits 1 and 2 are replaced together and bits 0 and 3 keep their values: a value of 2 is
    // stored as 4.
    extendedFlags = (extendedFlags & ~6u) | ((value & 3) << 1);
    stateHub->markChanged(DrawAttributeExtendedFlags);
}

void RDP::setExtendedFlag3(bool value) {
    extendedFlags = (extendedFlags & ~8u) | (uint32_t(value) << 3);
    stateHub->markChanged(DrawAttributeExtendedFlags);
}

namespace {
// One push or pop of a stack whose live entries are 1..depth.
template <typename... Arrays> void pushStack(int32_t& depth, Arrays*... arrays) {
    // The top entry is copied up before the depth grows, so the current value is the same after a
    // push and no change bit is needed. Arrays passed together move under one depth and stay in
    // step. The last usable slot is kStackSize - 1; a push beyond it does nothing.
    if (depth < RDP::kStackSize - 1) {
        ((arrays[depth + 1] = arrays[depth]), ...);
        depth++;
    }
}
bool popStack(int32_t& depth) {
    // Entry 1 is the bottom and cannot be popped. The result tells the caller whether the live
    // entry changed, so that a pop on a stack of one entry raises no change bit.
    if (depth >= 2) {
        depth--;
        return true;
    }
    return false;
}
} // namespace

void RDP::pushEnvColor() {
    pushStack(envColorDepth, envColorStack);
}
void RDP::popEnvColor() {
    if (popStack(envColorDepth)) {
        stateHub->markChanged(DrawAttributeEnvColor);
    }
}
void RDP::pushPrimColor() {
    // Colour and LOD values share one depth because setPrimColor writes both; pushing one alone
    // would pair a colour with another entry's LOD.
    pushStack(primColorDepth, primColorStack, primLODStack);
}
void RDP::popPrimColor() {
    if (popStack(primColorDepth)) {
        stateHub->markChanged(DrawAttributePrimColor);
    }
}
void RDP::pushBlendColor() {
    pushStack(blendColorDepth, blendColorStack);
}
void RDP::popBlendColor() {
    if (popStack(blendColorDepth)) {
        stateHub->markChanged(DrawAttributeBlendColor);
    }
}
void RDP::pushFogColor() {
    pushStack(fogColorDepth, fogColorStack);
}
void RDP::popFogColor() {
    if (popStack(fogColorDepth)) {
        stateHub->markChanged(DrawAttributeFogColor);
    }
}
void RDP::pushFillColor() {
    pushStack(fillColorDepth, fillColorStack);
}
void RDP::popFillColor() {
    if (popStack(fillColorDepth)) {
        stateHub->markChanged(DrawAttributeFillColor);
    }
}

void RDP::pushCombine() {
    pushStack(combineDepth, combineStack);
}
void RDP::popCombine() {
    if (popStack(combineDepth)) {
        stateHub->markChanged(DrawAttributeCombine);
    }
}
void RDP::pushScissor() {
    // Rectangle, mode and both origins were stored together by setScissor, so they have to be
    // saved and restored together as well.
    pushStack(scissorDepth, scissorStack, scissorModeStack, scissorLeftOrigin, scissorRightOrigin);
}
void RDP::popScissor() {
    if (popStack(scissorDepth)) {
        stateHub->markChanged(DrawAttributeScissor);
    }
}

// Draw methods call this before they touch the pair list, so that their geometry lands in the pair
// of the image now selected. When both images changed, the colour image gives the reported reason.
void RDP::checkFramebufferPair() {
    if (!colorImageChanged && !depthImageChanged) {
        return;
    }
    // The order matters. Pending triangles belong to the old images, so they are flushed first;
    // then the old pair is finished, and only after that is the new one appended, because other
    // methods take the last pair as the current one.
    stateHub->flushDrawCall();
    stateHub->finishFramebufferPair(colorImageChanged ? FlushReason::ColorImageChanged
                                                      : FlushReason::DepthImageChanged);
    stateHub->workload().addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz,
                                            colorImage.width, depthImageAddress);
    // The new pair has its own list of projections, so the slot number the RSP side holds is set
    // back to -1 here.
    stateHub->rsp().projectionSlot = -1;
    colorImageChanged = depthImageChanged = false;
    stateHub->markChanged(DrawAttributeFramebufferPair);
}

namespace {

// Console memory [start, end) a load command reads; empty when its coordinates are inverted.
void loadExtent(LoadType type, const TileDescriptor& t, const ImageDescriptor& image, uint16_t uls,
                uint16_t ult, uint16_t lrs, uint16_t lrt, uint64_t& start, uint64_t& end) {
    // Bytes per image row: the width in texels is shifted up by the size code, then halved because
    // code 0 means half a byte. A width of 320 with size 2 gives 640 bytes.
    const uint64_t stride = (uint64_t(image.width) << image.siz) >> 1;
    // Turns a texel distance into a count of 64-bit words. For 16-bit texels (size 2) the shift is
    // 2, as four texels fill a word.
    const uint32_t texelShift = 4 - std::min<uint8_t>(t.siz, 3);
    start = end = 0;
    if (type == LoadType::Block) {
        if (lrs < uls) {
            return;
        }
        // Block loads give `uls` and `lrs` in whole texels, unlike the quarter texels of the other
        // types. With 16-bit texels from 0 to 1023, (1023 >> 2) + 1 = 256 words, or 2048 bytes.
        start = image.address + ((uint64_t(uls) << image.siz) >> 1) + stride * ult;
        end = start + 8ull * ((uint32_t(lrs - uls) >> texelShift) + 1);
        return;
    }
    const uint32_t s0 = uls >> 2, t0 = ult >> 2, s1 = lrs >> 2, t1 = lrt >> 2;
    if (s1 < s0 || t1 < t0) {
        return;
    }
    // The extent runs from the first texel to the end of the last row, so it takes in the unread
    // bytes between rows. For a 64 by 32 tile of 16-bit texels in an image 64 wide, the last row
    // starts 31 * 128 = 3968 bytes in and adds 16 words, which makes 4096.
    start = image.address + ((uint64_t(s0) << image.siz) >> 1) + stride * t0;
    const uint64_t lastRow = stride * (t1 - t0);
    end = start + lastRow +
          8ull * (type == LoadType::TLUT ? uint64_t(s1 - s0) + 1 : ((s1 - s0) >> texelShift) + 1);
}

// Whether [start, end) reads the rows of `area` in an image at `address` with rows of `rowBytes`.
bool readsDrawnRows(uint64_t start, uint64_t end, const FixedPointRect& area, uint32_t address,
                    uint64_t rowBytes) {
    if (area.isNull() || area.isEmpty()) {
        return false;
    }
    // Rows above the image are cut to 0 before the unsigned conversion, which would otherwise turn
    // a negative row into a huge address. Columns are ignored: a load beside the drawn columns but
    // within the drawn rows counts as a read. With rows of 640 bytes, top 10 and bottom 20 give
    // the range from address + 6400 to address + 12800.
    const uint64_t top = uint64_t(std::max(area.pixelTop(false), 0));
    const uint64_t bottom = uint64_t(std::max(area.pixelBottom(true), 0));
    const uint64_t a = address + rowBytes * top;
    const uint64_t b = a + rowBytes * (bottom > top ? bottom - top : 0);
    return end > a && start < b;
}

} // namespace

void RDP::checkLoadFromDrawnArea(uint64_t start, uint64_t end) {
    Workload& w = stateHub->workload();
    // Nothing has to be done for an empty extent, without a pair, or when the last pair has
    // already been finished.
    if (start >= end || w.framebufferPairs.empty() || w.finishedPairCount >= w.framebufferPairs.size()) {
        return;
    }
    const FramebufferPair& pair = w.framebufferPairs.back();
    const ImageDescriptor& image = pair.colorImage;
    if (pair.drawColorRect.isNull() || pair.drawColorRect.isEmpty()) {
        return;
    }
    if (readsDrawnRows(start, end, pair.drawColorRect, image.address,
                       (uint64_t(image.width) << image.siz) >> 1)) {
        // The image itself has not changed; raising the flag makes the next draw open a fresh pair
        // on the same image. What was drawn so far is thereby complete in its own pair before the
        // load that reads it.
        colorImageChanged = true;
        stateHub->flushDrawCall();
        stateHub->finishFramebufferPair(FlushReason::SamplesColorImage);
        return;
    }
    // Depth rows matter only if the pair wrote depth. They take two bytes a pixel and use the
    // width of the colour image, as the depth image has no width of its own.
    if (pair.depthWrite &&
        readsDrawnRows(start, end, pair.drawDepthRect, pair.depthImageAddress, 2ull * image.width)) {
        const bool colorToo = colorImageChanged;
        depthImageChanged = true;
        stateHub->flushDrawCall();
        stateHub->finishFramebufferPair(colorToo ? FlushReason::SamplesColorImage
                                                 : FlushReason::SamplesDepthImage);
    }
}

void RDP::recordLoad(LoadType type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    Workload& w = stateHub->workload();
    const TileDescriptor& t = tiles[tile & 7];
    uint64_t start = 0, end = 0;
    loadExtent(type, t, textureImage, uls, ult, lrs, lrt, start, end);
    // Has to run before the load is appended, so that drawing the load reads from is closed off
    // ahead of it.
    checkLoadFromDrawnArea(start, end);
    // Taken before the push below, so it is the position this load is about to get and the
    // warnings can point to it.
    const uint32_t index = uint32_t(w.loadOperations.size());
    if (stateHub->developerMode) {
        auto warn = [&](const std::string& message) {
            w.warnings.push_back(WorkloadWarning{0, message, {index, 0, 0}});
        };
        char text[256];
        // Indexed by the numeric value of LoadType, so the names must stay in the order of that
        // enumeration.
        static const char* const kNames[] = {"loadTile", "loadBlock", "loadTLUT"};
        // Palette loads are left out because their image and tile sizes differ by design; the two
        // checks below expect a 16-bit image and a 4-bit tile. A warning does not stop the load
        // from being recorded.
        if (type != LoadType::TLUT && t.siz != textureImage.siz) {
            std::snprintf(
                text, sizeof(text),
                "Load Operation #%u: RDP::%s called with texture image siz %u and tile descriptor #%u "
                "with siz %u. Pixel size mismatch might not work correctly.",
                index, kNames[int(type)], textureImage.siz, tile & 7, t.siz);
            warn(text);
        }
        if (type == LoadType::TLUT && textureImage.siz != G_IM_SIZ_16b) {
            std::snprintf(
                text, sizeof(text),
                "Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading "
                "TLUTs that don't use 16-bit formats might not work correctly.",
                index, textureImage.siz);
            warn(text);
        }
        if (type == LoadType::TLUT && t.siz != G_IM_SIZ_4b) {
            std::snprintf(
                text, sizeof(text),
                "Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. "
                "Loading TLUTs that don't use 4-bit formats as their tile size might not work correctly.",
                index, tile & 7, t.siz);
            warn(text);
        }
    }
    LoadOperation op;
    op.type = type;
    // The descriptor is copied with the coordinates setTileCoordinates has just stored. The
    // execute methods read their coordinates from this copy, so later changes to the tile do not
    // affect a recorded load.
    op.tile = t;
    op.textureImage = textureImage;
    op.tileDescriptorIndex = uint8_t(tile & 7);
    op.uls = uls;
    op.ult = ult;
    op.lrs = lrs;
    op.lrt = lrt;
    w.loadOperations.push_back(op);
    stateHub->markChanged(DrawAttributeTexture);
}

void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    // The coordinates are stored before the range test, so the tile takes them even when the load
    // itself is dropped. They must also be in place before recordLoad copies the descriptor.
    setTileCoordinates(tile, uls, ult, lrs, lrt);
    if (uls > lrs) {
        return;
    }
    recordLoad(LoadType::Tile, tile, uls, ult, lrs, lrt);
}

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    // `dxt` travels in the `lrt` field of the descriptor; executeLoadBlock reads it back from
    // there.
    setTileCoordinates(tile, uls, ult, lrs, dxt);
    if (uls > lrs || lrs >= 2048) {
        return;
    }
    recordLoad(LoadType::Block, tile, uls, ult, lrs, dxt);
}

void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    // No range test here: a palette load with inverted coordinates is recorded too, and
    // executeLoadTLUT returns without writing for it.
    setTileCoordinates(tile, uls, ult, lrs, lrt);
    recordLoad(LoadType::TLUT, tile, uls, ult, lrs, lrt);
}

// Raises no change bit; recordLoad does so once the load is recorded.
void RDP::setTileCoordinates(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    TileDescriptor& t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
}

namespace {

bool isRGBA32(const TileDescriptor& t) {
    return t.fmt == G_IM_FMT_RGBA && t.siz == G_IM_SIZ_32b;
}
bool isYUV16(const TileDescriptor& t) {
    return t.fmt == G_IM_FMT_YUV && t.siz == G_IM_SIZ_16b;
}
uint32_t imageStride(const ImageDescriptor& image) {
    return (uint32_t(image.width) << image.siz) >> 1;
}

// When a load has more rows than TMEM holds, only the last ones survive: skip the others, moving
// the source, the destination and the row swap as if they had been written.
void skipRowsBeyondTMEM(uint32_t tmemRowBytes, uint32_t lineBytes, uint32_t stride, bool rgba32,
                        uint64_t& source, uint32_t& rowDest, uint32_t& swap, uint32_t& rows) {
    // A zero line would divide by zero below, and rows wider than the line overlap each other, so
    // in both cases the rows are left to be written one by one.
    if (lineBytes == 0 || tmemRowBytes > lineBytes) {
        return;
    }
    // Rounds up the number of lines that fit the 4096 bytes, or the 2048 of one half. With a line
    // of 128 bytes that is 32; of 40 rows the first 8 are skipped, the source moves by 8 strides
    // and the destination by 1024 bytes.
    const uint32_t maxRows = (lineBytes + (rgba32 ? 2047 : 4095)) / lineBytes;
    if (rows <= maxRows) {
        return;
    }
    const uint32_t skip = rows - maxRows;
    source += uint64_t(skip) * stride;
    rowDest = (rowDest + skip * lineBytes) & (rgba32 ? 0x7F8 : 0xFF8);
    // The word swap alternates by row, so an odd number of skipped rows leaves it at 4 and an even
    // number at 0.
    swap = 4 * (skip & 1);
    rows = maxRows;
}

} // namespace

// Writes one 64-bit source word (console bytes a..a+7, checked by the caller) at TMEM byte d.
void RDP::writeWord(uint32_t d, uint32_t a, uint32_t swap, HalfSplit split) {
    const uint8_t* memory = stateHub->rdram();
    // Host memory holds each 32-bit console word with its bytes reversed, so console byte 0 is
    // found at index 3. The XOR applies to the full address, not to `k`, and so works for an
    // address that is not a multiple of four.
    auto src = [&](uint32_t k) { return memory[(a + k) ^ 3]; };
    if (split == HalfSplit::None) {
        for (uint32_t k = 0; k < 8; k++) {
            // `swap` is 0 or 4. With 4 the two 32-bit halves of the word trade places, which is
            // how odd rows are laid out in TMEM.
            tmem[((d + k) ^ swap) & 0xFFF] = src(k);
        }
        return;
    }
    // Two 32-bit colours are R G B A R G B A; two YUV texel pairs are U Y V Y U Y V Y.
    const bool chroma = split == HalfSplit::ChromaLuma;
    // The word is split over the two 2 KB halves of TMEM. For colours the lower half gets bytes 0,
    // 1, 4, 5 (red and green) and the upper half 2, 3, 6, 7 (blue and alpha). For YUV the lower
    // half gets 0, 2, 4, 6 (chroma) and the upper half the odd bytes (luma).
    const uint8_t low[4] = {src(0), src(chroma ? 2 : 1), src(4), src(chroma ? 6 : 5)};
    const uint8_t high[4] = {src(chroma ? 1 : 2), src(3), src(chroma ? 5 : 6), src(7)};
    for (uint32_t k = 0; k < 4; k++) {
        tmem[((d + k) ^ swap) & 0x7FF] = low[k];
        tmem[(((d + k) ^ swap) & 0x7FF) | 0x800] = high[k];
    }
}

// Reads console memory as it is at the time of this call, using the descriptors copied by
// recordLoad. Loads may overwrite each other in `tmem`, so they have to be replayed in the order
// they were recorded.
void RDP::replayLoad(const LoadOperation& op) {
    switch (op.type) {
    case LoadType::Tile:
        executeLoadTile(op.tile, op.textureImage);
        break;
    case LoadType::Block:
        executeLoadBlock(op.tile, op.textureImage);
        break;
    case LoadType::TLUT:
        executeLoadTLUT(op.tile, op.textureImage);
        break;
    }
}

void RDP::executeLoadTile(const TileDescriptor& t, const ImageDescriptor& img) {
    const int32_t s0 = t.uls >> 2, t0 = t.ult >> 2, s1 = t.lrs >> 2, t1 = t.lrt >> 2;
    if (s1 < s0 || t1 < t0) {
        return;
    }
    const HalfSplit split = isRGBA32(t)  ? HalfSplit::ColorPairs
                            : isYUV16(t) ? HalfSplit::ChromaLuma
                                         : HalfSplit::None;
    const bool halves = split != HalfSplit::None;
    const uint32_t stride = imageStride(img);
    uint64_t source =
        uint64_t(img.address) + ((uint32_t(s0) << img.siz) >> 1) + uint64_t(stride) * uint32_t(t0);
    // Whole 64-bit words are read even when the row ends inside one: five 16-bit texels give (4 >>
    // 2) + 1 = 2 words, or 16 bytes.
    const uint32_t words = (uint32_t(s1 - s0) >> (4 - std::min<uint8_t>(t.siz, 3))) + 1;
    uint32_t rows = uint32_t(t1 - t0) + 1;
    const uint32_t lineBytes = uint32_t(t.line) * 8;
    const uint32_t mask = halves ? 0x7FF : 0xFFF;
    // `tmem` is counted in 64-bit words. The masks wrap the address at 4096 bytes, or at 2048 when
    // the texels are split over both halves, and keep it a multiple of 8.
    uint32_t rowDest = (uint32_t(t.tmem) * 8) & (halves ? 0x7F8 : 0xFF8);
    uint32_t swap = 0;
    skipRowsBeyondTMEM((halves ? 4 : 8) * words, lineBytes, stride, halves, source, rowDest, swap, rows);
    for (uint32_t r = 0; r < rows; r++) {
        // The 64-bit test comes first, because the cast to 32 bits would wrap a source past the
        // end back into valid memory. Rows are checked one at a time, so those written before a
        // failing row stay in `tmem`.
        if (source + 8ull * words > UINT32_MAX ||
            stateHub->rdramPointer(uint32_t(source), 8 * words) == nullptr) {
            return;
        }
        uint32_t d = rowDest;
        for (uint32_t w = 0; w < words; w++) {
            writeWord(d, uint32_t(source) + 8 * w, swap, split);
            // With split texels the eight source bytes fill four bytes in each half, so the
            // destination moves by 4.
            d = (d + (halves ? 4 : 8)) & mask;
        }
        rowDest = (rowDest + lineBytes) & mask;
        source += stride;
        swap ^= 4;
    }
}

void RDP::executeLoadBlock(const TileDescriptor& t, const ImageDescriptor& img) {
    const uint32_t uls = t.uls, ult = t.ult, lrs = t.lrs, dxt = t.lrt;
    if (lrs < uls) {
        return;
    }
    const HalfSplit split = isRGBA32(t)  ? HalfSplit::ColorPairs
                            : isYUV16(t) ? HalfSplit::ChromaLuma
                                         : HalfSplit::None;
    const bool halves = split != HalfSplit::None;
    const uint64_t start = uint64_t(img.address) + ((uls << img.siz) >> 1) + uint64_t(imageStride(img)) * ult;
    const uint32_t words = ((lrs - uls) >> (4 - std::min<uint8_t>(t.siz, 3))) + 1;
    // The block is checked as a whole before the first write; if part of it lies outside memory,
    // `tmem` stays as it was.
    if (start + 8ull * words > UINT32_MAX || stateHub->rdramPointer(uint32_t(start), 8 * words) == nullptr) {
        return;
    }
    const uint32_t lineBytes = uint32_t(t.line) * 8;
    const uint32_t mask = halves ? 0x7FF : 0xFFF;
    uint32_t d = (uint32_t(t.tmem) * 8) & (halves ? 0x7F8 : 0xFF8);
    uint32_t counter = 0, swap = 0;
    for (uint32_t w = 0; w < words; w++) {
        writeWord(d, uint32_t(start) + 8 * w, swap, split);
        counter += dxt;
        // `dxt` is the fraction of a row that one word covers, in units of 1/2048. Rows of 16
        // words use 128, so the counter reaches 2048 after the 16th word and the swap flips for
        // the next row. It is a loop because a `dxt` above 2048 can pass several rows in one word.
        // A non-zero line also skips that many bytes at each row end.
        while (counter >= 2048) {
            counter -= 2048;
            swap ^= 4;
            d += lineBytes;
        }
        d = (d + (halves ? 4 : 8)) & mask;
    }
}

void RDP::executeLoadTLUT(const TileDescriptor& t, const ImageDescriptor& img) {
    const int32_t s0 = t.uls >> 2, t0 = t.ult >> 2, s1 = t.lrs >> 2, t1 = t.lrt >> 2;
    if (s1 < s0 || t1 < t0) {
        return;
    }
    const bool rgba32 = isRGBA32(t);
    const uint32_t stride = imageStride(img);
    uint64_t source =
        uint64_t(img.address) + ((uint32_t(s0) << img.siz) >> 1) + uint64_t(stride) * uint32_t(t0);
    // Counts palette entries, each of which is two bytes in console memory whatever size the tile
    // has.
    const uint32_t count = uint32_t(s1 - s0) + 1;
    uint32_t rows = uint32_t(t1 - t0) + 1;
    // The line is scaled by 32 rather than 8 because a two-byte entry grows to eight bytes in
    // `tmem`, four times its size.
    const uint32_t lineBytes = uint32_t(t.line) * 32;
    const uint32_t mask = rgba32 ? 0x7FF : 0xFFF;
    uint32_t rowDest = (uint32_t(t.tmem) * 8) & (rgba32 ? 0x7F8 : 0xFF8);
    uint32_t swap = 0;
    skipRowsBeyondTMEM((rgba32 ? 4 : 8) * count, lineBytes, stride, rgba32, source, rowDest, swap, rows);
    for (uint32_t r = 0; r < rows; r++) {
        if (source + 2ull * count > UINT32_MAX ||
            stateHub->rdramPointer(uint32_t(source), 2 * count) == nullptr) {
            return;
        }
        const uint8_t* memory = stateHub->rdram();
        uint32_t d = rowDest;
        for (uint32_t e = 0; e < count; e++) {
            const uint32_t a = uint32_t(source) + 2 * e;
            const uint8_t hi = memory[a ^ 3], lo = memory[(a + 1) ^ 3];
            if (!rgba32) {
                // The entry is repeated four times to fill a 64-bit word, so 256 entries take 2048
                // bytes. All four copies are equal and `d` is a multiple of 8, so the swap makes
                // no difference in this branch.
                for (uint32_t k = 0; k < 8; k += 2) {
                    tmem[((d + k) ^ swap) & 0xFFF] = hi;
                    tmem[((d + k + 1) ^ swap) & 0xFFF] = lo;
                }
                d = (d + 8) & 0xFFF;
            } else {
                for (uint32_t k = 0; k < 4; k += 2) {
                    // Here the four copies are shared out: two in the lower half and two at the
                    // same offset in the upper half, with `d` moving by 4 per entry. The swap does
                    // matter here, since it trades neighbouring entries.
                    for (uint32_t half : {0u, 0x800u}) {
                        tmem[(((d + k) ^ swap) & 0x7FF) | half] = hi;
                        tmem[(((d + k + 1) ^ swap) & 0x7FF) | half] = lo;
                    }
                }
                d = (d + 4) & 0x7FF;
            }
        }
        rowDest = (rowDest + lineBytes) & mask;
        source += stride;
        swap ^= 4;
    }
}

bool RDP::canLoadTileFromFramebuffer(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (uls > lrs || !framebufferTileSource) {
        return false;
    }
    const TileDescriptor& t = tiles[tile & 7];
    uint64_t start = 0, end = 0;
    loadExtent(LoadType::Tile, t, textureImage, uls, ult, lrs, lrt, start, end);
    if (start >= end) {
        return false;
    }
    // Must come before the callback, so that drawing this tile would read is finished when the
    // source is looked up. The pair is closed even if the callback then declines.
    checkLoadFromDrawnArea(start, end);
    const bool rgba32 = isRGBA32(t);
    // Texels in one line of the tile: a 16-bit tile holds 4 per line unit and a 4-bit tile 16. For
    // 32-bit colours a line unit covers eight bytes in both halves, hence the extra shift, which
    // gives 4 instead of 2.
    const uint32_t lineTexels = uint32_t(t.line) << ((rgba32 ? 5 : 4) - std::min<uint8_t>(t.siz, 3));
    return framebufferTileSource(start, end, lineTexels, uint32_t(lrt >> 2) - (ult >> 2) + 1, t.siz);
}

bool RDP::hashTileRDRAM(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                        uint8_t fmt, uint16_t word0, uint16_t word1, uint64_t& hash) {
    if (uls > lrs) {
        return false;
    }
    const TileDescriptor& t = tiles[tile & 7];
    const int32_t s0 = uls >> 2, t0 = ult >> 2, s1 = lrs >> 2, t1 = lrt >> 2;
    if (t1 < t0) {
        return false;
    }
    const uint32_t stride = imageStride(textureImage);
    const uint64_t start = uint64_t(textureImage.address) + ((uint32_t(s0) << textureImage.siz) >> 1) +
                           uint64_t(stride) * uint32_t(t0);
    // Covers everything from the first texel to the end of the last row's final word, with the
    // bytes between rows included. A change in such a gap therefore changes the hash although no
    // texel differs.
    const uint64_t length = uint64_t(stride) * uint32_t(t1 - t0) +
                            8ull * (uint32_t(s1 - s0) >> (4 - std::min<uint8_t>(t.siz, 3))) + 8;
    if (start + length > UINT32_MAX) {
        return false;
    }
    const uint8_t* bytes = stateHub->rdramPointer(uint32_t(start), uint32_t(length));
    if (bytes == nullptr) {
        return false;
    }
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    XXH3_64bits_update(state, bytes, size_t(length));
    // Size, format and the two extra words are part of the key, so equal bytes read in another way
    // get another hash. The order of these updates is part of the key too: reordering them would
    // miss textures already stored under the old one.
    XXH3_64bits_update(state, &siz, 1);
    XXH3_64bits_update(state, &fmt, 1);
    XXH3_64bits_update(state, &word0, 2);
    XXH3_64bits_update(state, &word1, 2);
    hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    // `hash` is filled in even when the answer is false because the cache lacks it or no lookup is
    // set; the early returns above leave it untouched.
    return stateHub->textureCacheHas && stateHub->textureCacheHas(hash);
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    fillRectAligned(ulx, uly, lrx, lry, rectAlignment);
}

void RDP::fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                          const RectAlignment& alignment) {
    // Tested before the edges are widened below, which could otherwise turn a slightly inverted
    // rectangle into a visible one.
    if (lrx < ulx || lry < uly) {
        return;
    }
    if (otherModeHigh & (1u << 21)) {
        // Moves the lower right edges to the last quarter of their pixel: 1276 becomes 1279, so
        // pixel 319 is covered in full. drawRectangle rounds the upper left edges down under the
        // same condition.
        lrx |= 3;
        lry |= 3;
    }
    drawRectangle(ulx, uly, lrx, lry, 0, 0, 0, 0, false, alignment);
}

void RDP::texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                  int16_t dsdx, int16_t dtdy, bool flip) {
    texRectAligned(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlignment);
}

void RDP::texRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s,
                         int16_t t, int16_t dsdx, int16_t dtdy, bool flip, const RectAlignment& alignment) {
    DrawCall& call = stateHub->drawCall();
    // The call's texture fields are set before drawRectangle refreshes the call state. The change
    // bit is raised only for a different setup, so repeated rectangles with one tile do not force
    // a texture update.
    if (call.textureOn != 1 || call.textureTile != tile || call.textureLevels != 1) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = 1;
        stateHub->markChanged(DrawAttributeTexture);
    }
    if (cycleType() == CycleCopy) {
        lrx |= 3;
        lry |= 3;
        // Copy mode steps four pixels at a time and the list gives the step for all four: 4096
        // becomes 1024, one texel per pixel.
        dsdx = int16_t(dsdx >> 2);
    }
    drawRectangle(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, alignment);
}

void RDP::drawRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t,
                        int16_t dsdx, int16_t dtdy, bool flip, const RectAlignment& a) {
    if (otherModeHigh & (1u << 21)) {
        ulx &= ~3;
        uly &= ~3;
    }
    // Edges and offsets are summed in 64 bits and cut back to 32 further down, so extreme list
    // values end at the limits instead of wrapping.
    int64_t left = int64_t(ulx) + a.leftOffset;
    const int64_t top = int64_t(uly) + a.topOffset;
    int64_t right = int64_t(lrx) + a.rightOffset;
    int64_t bottom = int64_t(lry) + a.bottomOffset;
    // Snaps a right or bottom edge that lies within one pixel of the scissor edge: with a scissor
    // right of 1280, an edge of 1276 becomes 1280. It works on the edges before the origins are
    // added.
    if (fixRectLR && !scissor().isNull()) {
        const FixedPointRect& sc = scissor();
        if (std::abs(right - sc.right) < 5 && left < sc.right) {
            right = sc.right;
        }
        if (std::abs(bottom - sc.bottom) < 5 && top < sc.bottom) {
            bottom = sc.bottom;
        }
    }
    if (a.leftOrigin < RectAlignment::kNoOrigin) {
        left += (uint32_t(colorImage.width) * a.leftOrigin) >> 8;
    }
    if (a.rightOrigin < RectAlignment::kNoOrigin) {
        right += (uint32_t(colorImage.width) * a.rightOrigin) >> 8;
    }
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const FixedPointRect rect(clamp32(left), clamp32(top), clamp32(right), clamp32(bottom));
    // Leaves before the pair list is touched, so an empty rectangle neither opens a pair nor
    // flushes a draw call.
    if (rect.isEmpty()) {
        return;
    }
    checkFramebufferPair();
    // The rectangle's edges and steps are fields of the draw call, so pending geometry is flushed
    // and cannot share a call with it.
    stateHub->flushDrawCall();
    Workload& w = stateHub->workload();
    // checkFramebufferPair adds a pair just when an image changed; a workload without pairs needs
    // its first one even with unchanged images.
    if (w.framebufferPairs.empty()) {
        w.addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                             depthImageAddress);
    }
    FramebufferPair& pair = w.framebufferPairs.back();
    if (!pair.findLastProjection(0, ProjectionType::Rectangle)) {
        w.addProjection(0, ProjectionType::Rectangle);
    }
    const FixedPointRect& sc = scissor();
    if (!sc.isNull()) {
        pair.scissorUnionRect.merge(sc);
        // What the scissor lets through is merged, not the whole rectangle. checkLoadFromDrawnArea
        // compares later loads with these areas, so they must be kept up to date here, before the
        // call is flushed.
        const FixedPointRect inter = sc.intersection(rect);
        if (!inter.isNull()) {
            pair.drawColorRect.merge(inter);
            if (otherModeLow & OtherModeL::ZUpdateBit) {
                pair.drawDepthRect.merge(inter);
            }
        }
    }
    const bool changed = stateHub->flushIfChanged();
    DrawCall& call = stateHub->drawCall();
    call.minTransformIndex = call.maxTransformIndex = 0;
    call.rect = rect;
    call.rectDsdx = dsdx;
    call.rectDtdy = dtdy;
    call.rectLeftOrigin = a.leftOrigin;
    call.rectRightOrigin = a.rightOrigin;
    call.extendedRectMode = extendedRectMode;
    if (changed) {
        stateHub->updateDrawCallState();
    }
    DrawData& dd = w.drawData;
    // Two triangles over a unit square: top left, top right, bottom left, then bottom right, top
    // right, bottom left. The real edges are in call.rect. The texture coordinate tables below
    // must keep this corner order.
    static constexpr Float4 kTemplate[6] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1},
                                            {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}};
    for (const Float4& p : kTemplate) {
        dd.rectPositions.push_back(p);
        // Rectangles have no vertex colours; the empty entries keep the colour array as long as
        // the position array, which drawTriangles also fills.
        dd.rectColors.push_back(Float4());
    }
    // Texture coordinates at the corners; products of list-given values are taken in 64 bits.
    const int64_t width = rect.width(true, true);
    const int64_t height = rect.height(true, true);
    // In a flipped rectangle `s` runs down the screen and `t` across, so the pixel counts trade
    // places.
    const int64_t ns = flip ? height : width;
    const int64_t nt = flip ? width : height;
    // If the top edge is not on a whole pixel, `t` moves by the whole texels of one step: 1024
    // gives 32 / 32 = 1, while a positive step below 1024 gives 0.
    const float tOffset = (rect.top & 3) ? float((dtdy >> 5) / 32) : 0.0f;
    // `s` is in 1/32 texel and the step in 1/1024, so both are brought to 1/4096 and then shifted
    // back to 1/32. With s = 64, a step of 1024 and 32 pixels, (8192 + 131072) >> 7 = 1088, and
    // 1088 / 32 is texel 34.
    auto sAt = [&](int64_t n) { return float(((int64_t(s) * 128 + n * dsdx * 4) >> 7)) / 32.0f; };
    auto tAt = [&](int64_t n) { return float(((int64_t(t) * 128 + n * dtdy * 4) >> 7)) / 32.0f + tOffset; };
    const float s0 = float(s) / 32.0f, s1 = sAt(ns);
    const float t0 = float(t) / 32.0f + tOffset, t1 = tAt(nt);
    const Float2 plain[6] = {{s0, t0}, {s1, t0}, {s0, t1}, {s1, t1}, {s1, t0}, {s0, t1}};
    const Float2 flipped[6] = {{s0, t0}, {s0, t1}, {s1, t0}, {s1, t1}, {s0, t1}, {s1, t0}};
    for (const Float2& c : flip ? flipped : plain) {
        dd.rectTexcoords.push_back({c.x, c.y, 0, 0});
    }
    call.triangleCount += 2;
    if (sc.isNull() || sc.contains(rect)) {
        addSampledPoint(s0, t0);
        addSampledPoint(s1, t1);
        return;
    }
    const FixedPointRect inter = sc.intersection(rect);
    if (inter.isNull()) {
        return;
    }
    // Rounds quarter pixels up to whole ones: 5 becomes 2. The distances below are therefore pixel
    // counts from the rectangle's corner to the visible part, and just the texels of that part are
    // marked as sampled.
    auto px = [](int32_t v) { return int64_t((int64_t(v) + 3) >> 2); };
    const int64_t dl = px(inter.left) - px(rect.left), dt = px(inter.top) - px(rect.top);
    const int64_t dr = px(inter.right) - px(rect.left), db = px(inter.bottom) - px(rect.top);
    const int64_t sLow = flip ? dt : dl, sHigh = flip ? db : dr;
    const int64_t tLow = flip ? dl : dt, tHigh = flip ? dr : db;
    addSampledPoint(sAt(sLow), tAt(tLow));
    addSampledPoint(sAt(sHigh), tAt(tHigh));
}

void RDP::beginCallGroup(uint64_t tag) {
    if (callGroupOpen && callGroupTag == tag) {
        return;
    }
    // Draws pending from before the group are flushed first, so that the first index counts none
    // of them. The same tag again continues the open group. Groups are recorded by endCallGroup,
    // so it has to run before a begin with another tag.
    stateHub->flushDrawCall();
    callGroupOpen = true;
    callGroupTag = tag;
    callGroupFirstCall = stateHub->workload().drawCalls.size();
}

void RDP::endCallGroup() {
    if (!callGroupOpen) {
        return;
    }
    // The group's last draw may still be pending; it has to be flushed before the calls are
    // counted.
    stateHub->flushDrawCall();
    callGroupOpen = false;
    Workload& w = stateHub->workload();
    const uint32_t count = uint32_t(w.drawCalls.size() - callGroupFirstCall);
    if (count == 0 || w.framebufferPairs.empty() || w.framebufferPairs.back().projections.empty()) {
        return;
    }
    // A group lies within one background command, so within the last projection of the last pair.
    const FramebufferPair& pair = w.framebufferPairs.back();
    const Projection& projection = pair.projections.back();
    CallGroup group;
    group.framebufferPairIndex = uint32_t(w.framebufferPairs.size() - 1);
    group.projectionIndex = uint32_t(pair.projections.size() - 1);
    // The group is made of the last `count` calls of the projection: with 10 calls and a group of
    // 4 it starts at index 6.
    group.callIndex = projection.callCount >= count ? projection.callCount - count : 0;
    group.callCount = count;
    group.tag = callGroupTag;
    w.callGroups.push_back(group);
}

void RDP::drawTriangles(uint32_t count, const Float4* positions, const Float2* texcoords,
                        const Float4* colors, uint8_t tile, uint8_t maxLevel) {
    if (count == 0) {
        return;
    }
    DrawCall& call = stateHub->drawCall();
    // `maxLevel` is the highest level index, so the number of levels is one more.
    if (call.textureOn != 1 || call.textureTile != tile || call.textureLevels != maxLevel + 1) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = uint8_t(maxLevel + 1);
        stateHub->markChanged(DrawAttributeTexture);
    }
    checkFramebufferPair();
    Workload& w = stateHub->workload();
    if (w.framebufferPairs.empty()) {
        w.addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                             depthImageAddress);
    }
    // Draws pending under the former projection are flushed before the new one is added, since
    // they belong to the former one. Unlike rectangles, triangles that follow with unchanged state
    // join the same draw call.
    if (!w.framebufferPairs.back().findLastProjection(0, ProjectionType::RawTriangle)) {
        stateHub->flushDrawCall();
        w.addProjection(0, ProjectionType::RawTriangle);
    }
    const bool changed = stateHub->flushIfChanged();
    call.minTransformIndex = call.maxTransformIndex = 0;
    if (changed) {
        stateHub->updateDrawCallState();
    }
    DrawData& dd = w.drawData;
    for (uint32_t i = 0; i < 3 * count; i++) {
        dd.rectPositions.push_back(positions[i]);
        dd.rectTexcoords.push_back({texcoords[i].x, texcoords[i].y, 0, 0});
        dd.rectColors.push_back(colors[i]);
    }
    call.triangleCount += count;
    const FixedPointRect& sc = scissor();
    if (sc.isNull()) {
        return;
    }
    FramebufferPair& pair = w.framebufferPairs.back();
    pair.scissorUnionRect.merge(sc);
    // Grown by min and max from its default value, so a default FixedPointRect has to start
    // inverted, with high left and top and low right and bottom.
    FixedPointRect bounds;
    for (uint32_t i = 0; i < 3 * count; i++) {
        const float x = positions[i].x, y = positions[i].y;
        // Converting a float that does not fit an int32_t is undefined. At the limit of 1e8 the
        // product with 4 is 4e8, well below 2^31. NaN and infinity fail the finite test.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e8f || std::fabs(y) > 1e8f) {
            return;
        }
        bounds.left = std::min(bounds.left, int32_t(x * 4.0f));
        bounds.top = std::min(bounds.top, int32_t(y * 4.0f));
        // Positions are in pixels and the rectangle in quarters. The far edges are rounded up to
        // whole pixels, so x = 10.25 gives 44, the end of pixel 10.
        bounds.right = std::max(bounds.right, ceilToInt(x) * 4);
        bounds.bottom = std::max(bounds.bottom, ceilToInt(y) * 4);
    }
    const FixedPointRect inter = sc.intersection(bounds);
    if (!inter.isNull()) {
        pair.drawColorRect.merge(inter);
        if (otherModeLow & OtherModeL::ZUpdateBit) {
            pair.drawDepthRect.merge(inter);
        }
    }
}

void RDP::addSampledPoint(float s, float t) {
    DrawCall& call = stateHub->drawCall();
    Workload& w = stateHub->workload();
    // Rejects values the conversions below could not hold: 1e9 is still below 2^31, and NaN would
    // fit no range.
    if (!std::isfinite(s) || !std::isfinite(t) || std::fabs(s) > 1e9f || std::fabs(t) > 1e9f) {
        return;
    }
    // Widens the sampled area for the tiles of the current call, so the call must already have its
    // tile range. The second test keeps the index inside the list. Far edges round up, so a point
    // at 33.2 extends the area to 34.
    for (uint32_t i = 0; i < call.tileCount && call.tileIndex + i < w.drawCallTiles.size(); i++) {
        FixedPointRect& area = w.drawCallTiles[call.tileIndex + i].sampledArea;
        area.left = std::min(area.left, int32_t(s));
        area.top = std::min(area.top, int32_t(t));
        area.right = std::max(area.right, ceilToInt(s));
        area.bottom = std::max(area.bottom, ceilToInt(t));
    }
}

} // namespace RO64
