// The display processor's state as its commands set it: TMEM, the eight tiles, the images, other
// modes, combiner, colours, convert and key coefficients and the scissor, plus the renderer's own
// stacks and alignment. It does not rasterise: setters store and convert values and mark the draw
// attribute they affect; loads are recorded as load operations for replay at full sync; rectangles
// and raw triangles become draw-call geometry.
//
// Stack entries are 1..16; entry `depth` is in force (slot 0 unused).
//
// Runs on the graphics thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "renderer/display_list/fixed_point_rect.h"
#include "renderer/display_list/gbi.h"
#include "renderer/display_list/rdp_records.h"
#include "renderer/display_list/vector_types.h"

namespace RO64 {

class StateHub;

class RDP {
public:
    static constexpr int kStackSize = 17;
    static constexpr uint32_t kTMEMSize = 4096;
    static constexpr uint32_t kMaxCommandWords = 22;

    explicit RDP(StateHub* hub);

    void reset();
    void resetExtendedState();
    void attachCommandTable(GBI* table) { commandTable = table; }

    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setOtherMode(uint32_t high, uint32_t low);
    void setCombine(uint32_t w0, uint32_t w1);
    void setEnvColor(uint32_t rgba);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba);
    void setBlendColor(uint32_t rgba);
    void setFogColor(uint32_t rgba);
    void setFillColor(uint32_t value);
    void setPrimDepth(uint16_t z, uint16_t deltaZ);
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    void setKeyR(uint8_t center, uint8_t scale);
    void setKeyGB(uint8_t centerG, uint8_t scaleG, uint8_t centerB, uint8_t scaleB);
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette,
                 uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                           const RectAlignment& alignment);
    void setTileTextureHash(uint8_t tile, uint64_t hash);
    void clearTileTextureHash(uint8_t tile) { setTileTextureHash(tile, 0); }

    // The renderer's own settings: alignments apply to later rectangles and scissors.
    void setRectAlignment(const RectAlignment& alignment) { rectAlignment = alignment; }
    void setScissorAlignment(const RectAlignment& alignment) { scissorAlignment = alignment; }
    void setExtendedRectMode(uint8_t mode) { extendedRectMode = mode; }
    void setExtendedFlag0(bool value);
    void setExtendedFlags12(uint32_t value);
    void setExtendedFlag3(bool value);

    // Stacks of the renderer's own command set: a push at depth 16 and a pop at depth 1 do nothing.
    void pushCombine();
    void popCombine();
    void pushScissor();
    void popScissor();
    void pushEnvColor();
    void popEnvColor();
    void pushPrimColor();
    void popPrimColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();

    int32_t applyOrigin(int32_t x, uint16_t origin) const;
    void checkFramebufferPair();

    // Texture-memory loads: recorded now, copied into `tmem` at replay.
    // A load of console memory [start, end) that reads pixels the current framebuffer pair has drawn
    // (they are still only on the GPU) ends that pair, so the load follows the drawing that made them.
    void checkLoadFromDrawnArea(uint64_t start, uint64_t end);
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);

    // Copies a recorded load into `tmem` in the console's layouts: odd rows with their 32-bit halves
    // swapped, 32-bit texels split between the two halves of TMEM, TLUT entries repeated four times.
    // Source rows outside console memory end the load.
    void replayLoad(const LoadOperation& op);
    void executeLoadTile(const TileDescriptor& tile, const ImageDescriptor& image);
    void executeLoadBlock(const TileDescriptor& tile, const ImageDescriptor& image);
    void executeLoadTLUT(const TileDescriptor& tile, const ImageDescriptor& image);
    // Whether a framebuffer drawn earlier in the frame holds the area a tile load would read, so a
    // background can be drawn from a copy of it; false while no source is bound.
    bool canLoadTileFromFramebuffer(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // The question for console memory [start, end), read in `rows` rows of `lineTexels` texels of pixel
    // size `siz`, asked once the load has ended a pair that drew what it reads.
    std::function<bool(uint64_t start, uint64_t end, uint32_t lineTexels, uint32_t rows, uint8_t siz)>
        framebufferTileSource;

    // XXH3-64 of the console-memory bytes a tile load would read, followed by siz, fmt and the two
    // words. True when the texture cache holds a texture with that hash.
    bool hashTileRDRAM(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                       uint8_t fmt, uint16_t word0, uint16_t word1, uint64_t& hash);

    // Rectangles and raw triangles.
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                 int16_t dsdx, int16_t dtdy, bool flip);
    void fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const RectAlignment& alignment);
    void texRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s,
                        int16_t t, int16_t dsdx, int16_t dtdy, bool flip, const RectAlignment& alignment);
    void drawRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx,
                       int16_t dtdy, bool flip, const RectAlignment& alignment);
    void drawTriangles(uint32_t count, const Float4* positions, const Float2* texcoords, const Float4* colors,
                       uint8_t tile, uint8_t maxLevel);
    void addSampledPoint(float s, float t);

    // Call groups: the draw calls of one background drawn from a hashed image or a framebuffer,
    // listed in the workload under the group's tag. Beginning a group with another tag closes the
    // call being built; ending one lists it when it holds calls.
    void beginCallGroup(uint64_t tag);
    void endCallGroup();

    const FixedPointRect& scissor() const { return scissorStack[scissorDepth]; }
    uint32_t cycleType() const { return (otherModeHigh >> 20) & 3; }

    StateHub* stateHub;
    uint8_t tmem[kTMEMSize] = {};
    ImageDescriptor textureImage;
    TileDescriptor tiles[8];
    uint64_t tileTextureHash[8] = {};
    ImageDescriptor colorImage;
    bool colorImageChanged = false;
    uint32_t depthImageAddress = 0;
    bool depthImageChanged = false;
    RectAlignment rectAlignment;
    RectAlignment scissorAlignment;
    uint8_t extendedRectMode = 0;
    uint16_t scissorLeftOrigin[kStackSize] = {};
    uint16_t scissorRightOrigin[kStackSize] = {};
    uint32_t extendedFlags = 0;
    GBI* commandTable = nullptr;
    uint8_t commandLengths[256] = {};
    uint32_t otherModeLow = 0;
    uint32_t otherModeHigh = 0;
    struct Combine {
        uint32_t w0 = 0, w1 = 0;
    } combineStack[kStackSize];
    Float4 envColorStack[kStackSize];
    Float4 primColorStack[kStackSize];
    Float4 primLODStack[kStackSize];
    Float4 primDepth;
    Float4 blendColorStack[kStackSize];
    Float4 fogColorStack[kStackSize];
    uint32_t fillColorStack[kStackSize] = {};
    FixedPointRect scissorStack[kStackSize];
    uint8_t scissorModeStack[kStackSize] = {};
    int32_t combineDepth = 1, envColorDepth = 1, primColorDepth = 1, blendColorDepth = 1, fogColorDepth = 1,
            fillColorDepth = 1, scissorDepth = 1;
    int32_t convertK[6] = {};
    Float4 keyCenter;
    Float4 keyScale;
    bool callGroupOpen = false;
    uint64_t callGroupTag = 0;
    size_t callGroupFirstCall = 0;
    // Enhancement options read by background commands.
    bool framebufferFastPath = false;
    bool fixBilerpMismatch = true;
    // Rectangles ending just short of the scissor's lower-right edges reach them (games that leave a gap of
    // a pixel or so at the bottom or right of the screen).
    bool fixRectLR = false;
    uint32_t partialFilled = 0;
    uint32_t partialMissing = 0;
    DisplayListCommand partialCommand[kMaxCommandWords] = {};

private:
    void setTileCoordinates(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // How a load lays a texel's bytes across TMEM: all in the lower half, or split between both halves
    // (32-bit colour: red and green low, blue and alpha high; YUV: the chroma pair low, the luma high).
    enum class HalfSplit : uint8_t { None, ColorPairs, ChromaLuma };
    void writeWord(uint32_t d, uint32_t address, uint32_t swap, HalfSplit split);
    void recordLoad(LoadType type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
};

} // namespace RO64
