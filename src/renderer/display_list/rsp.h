// The geometry processor as display lists see it: segments, matrix and viewport stacks, geometry and
// other modes, texture state, lights, fog and the 256-slot vertex buffer. Vertex loads append
// untransformed vertices with their transform, projection, light and fog indices to the workload's
// draw data (the GPU transforms and lights them); the CPU computes only clip and screen positions,
// which triangles need for bounds and facing.
//
// Stacks hold `size` live entries, the top at `size - 1`; pushes at a full stack and pops at one
// entry are ignored. Every read of console memory is range-checked through the state hub.
//
// Runs on the graphics thread only.
#pragma once

#include <bitset>
#include <cstdint>

#include "renderer/app/user_configuration.h"
#include "renderer/display_list/draw_data.h"
#include "renderer/display_list/gbi.h"
#include "renderer/display_list/vector_types.h"

namespace RO64 {

class StateHub;
struct DrawCall;

// Geometry-mode bits shared by every family.
namespace GeometryMode {
inline constexpr uint32_t Fog = 0x00010000;
inline constexpr uint32_t Lighting = 0x00020000;
inline constexpr uint32_t TextureGen = 0x00040000;
inline constexpr uint32_t TextureGenLinear = 0x00080000;
inline constexpr uint32_t PointLighting = 0x00400000;
} // namespace GeometryMode

class RSP {
public:
    static constexpr int kModelViewDepth = 32;
    static constexpr int kProjectionDepth = 16;
    static constexpr int kStackDepth = 16;
    static constexpr int kVertexSlots = 256;
    static constexpr int kLightRecords = 8; // seven lights and the ambient one

    explicit RSP(StateHub* hub);

    void reset();
    void setDefaults();
    void setGBI(const GBI& gbi);

    // Segmented addresses.
    uint32_t fromSegmented(uint32_t address) const;
    uint32_t fromSegmentedAligned(uint32_t address) const;
    void setSegment(uint32_t index, uint32_t base) { segments[index & 15] = base; }

    // Matrices.
    void loadMatrix(const Matrix4& m, uint32_t segmentedAddress, uint8_t params);
    void loadFixedMatrix(uint32_t address, uint8_t params);
    // Sixteen host-order floats (the renderer's own command set).
    void loadFloatMatrix(uint32_t address, uint8_t params);
    void popModelView(uint32_t count);
    void pushProjection();
    void popProjection();
    void insertMatrix(uint16_t offset, uint32_t value);
    void forceMatrix(uint32_t address);
    void setModelViewProjChanged(bool changed);
    void computeModelViewProjection();
    // Matrices that move world space (the renderer's own command set): world transforms are sent
    // multiplied by the re-base matrix and projections by its inverse, so their product is unchanged.
    void setRebaseViewMatrix(uint32_t address);
    void setRebaseProjectionMatrix(uint32_t address);

    // Transform groups: records tagging the world transforms and projections sent after them.
    void setMatrixGroup(uint32_t idOrAddress, bool push, bool projection, const uint8_t settings[12],
                        uint8_t editable, bool edit);
    void popMatrixGroup(uint32_t count, bool projection);

    // Viewport and clipping.
    void setViewport(uint32_t address);
    void setViewportAligned(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setClipRatio(uint32_t index, int16_t value);
    void setClipRatios(int16_t ratio);

    // Modes.
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t keep, uint32_t set);
    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }
    void pushGeometryMode();
    void popGeometryMode();
    void pushOtherMode();
    void popOtherMode();
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeLow(uint32_t length, uint32_t shift, uint32_t data);
    void setOtherModeHigh(uint32_t length, uint32_t shift, uint32_t data);
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    void setObjRenderMode(uint32_t mode);

    // Lights, look-at and fog. Light indices above 7 are ignored and counts clamped to 7.
    void setLight(uint32_t index, uint32_t address);
    void setLightColor(uint32_t index, uint32_t color);
    void setLightCount(uint32_t count);
    void setLookAt(uint32_t index, uint32_t address);
    void setLookAtVectors(const Float4& direction0, const Float4& direction1);
    void setFog(int16_t multiplier, int16_t offset);

    // Images, translated and forwarded to the RDP.
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);

    // Vertices and triangles.
    // Vertex loads; a load that would pass the 256th slot is dropped whole.
    void setVertex(uint32_t address, uint32_t count, uint32_t first);
    // 12-byte vertices: position, a byte offset into the colour table, texture coordinates.
    void setVertexColorIndexed(uint32_t address, uint32_t count, uint32_t first);
    void setVertexColorTable(uint32_t address);
    // 24-byte vertices: the standard 16 bytes, then a second (earlier) position.
    void setVertexWithPrevious(uint32_t address, uint32_t count, uint32_t first);
    // Slot 0 replaces loaded positions, slot 1 position deltas, with floats from `floats` read in
    // parallel to the vertex array at `base`.
    void setVertexSource(bool enabled, uint32_t slot, uint32_t floats, uint32_t base);
    void drawTriangles(uint32_t a, uint32_t b, uint32_t c, bool raw);
    // Keeps in `call` the finest level of detail the triangle of these draw-data vertices samples at.
    void noteTextureLod(DrawCall& call, const uint32_t index[3]);
    void drawTriangle(uint32_t a, uint32_t b, uint32_t c) { drawTriangles(a, b, c, false); }
    void modifyVertex(uint16_t slot, uint16_t offset, uint32_t value);
    void branchZ(uint32_t target, uint16_t slot, uint32_t value, const DisplayListCommand** cmd);
    void branchW(uint32_t target, uint16_t slot, uint32_t value, const DisplayListCommand** cmd);
    void beginVertexTest(uint8_t slot);
    void endVertexTest();
    void setForceBranch(uint8_t value) { forceBranch = value; }
    void addProjection(uint32_t type);
    void setNoN(uint8_t value);

    // State (public: handlers, the hub and tests read it).
    StateHub* stateHub;
    Matrix4 modelViewStack[kModelViewDepth];
    uint32_t modelViewSegmentedAddress[kModelViewDepth] = {};
    uint32_t modelViewAddress[kModelViewDepth] = {};
    int modelViewStackSize = 1;
    Matrix4 viewStack[kProjectionDepth];
    Matrix4 projectionStack[kProjectionDepth];
    Matrix4 viewProjectionStack[kProjectionDepth];
    Matrix4 invViewProjectionStack[kProjectionDepth];
    uint32_t projectionSegmentedAddress[kProjectionDepth] = {};
    uint32_t projectionAddress[kProjectionDepth] = {};
    int projectionStackSize = 1;
    uint16_t projectionIndex = 0;
    uint16_t transformIndex = 0;
    uint16_t fogIndex = 0;
    uint16_t lightIndex = 0;
    uint16_t texGenWord = 0;
    uint8_t lightCount = 0;
    bool projectionChanged = false;
    bool invViewProjectionValid = false;
    bool viewportChanged = false;
    Matrix4 modelViewProj;
    bool modelViewProjChanged = false;
    bool modelViewProjInserted = false;
    int32_t projectionSlot = -1;
    ViewportRecord viewportStack[kStackDepth];
    int viewportStackSize = 1;
    int16_t clipRatio[4] = {1, 1, -1, -1};
    uint8_t vertices[kVertexSlots][16] = {};
    uint32_t vertexWorkloadIndex[kVertexSlots] = {};
    std::bitset<kVertexSlots> emittedVertices;
    uint8_t lights[kLightRecords][16] = {};
    uint32_t lightsInUse = 0;
    uint32_t fogRecordIndex = 0;
    uint32_t firstLightRecord = 0;
    uint32_t lightSetSize = 0;
    uint32_t lookAtRecordIndex = 0;
    bool fogChanged = true;
    bool lightsChanged = false;
    bool lookAtChanged = true;
    Float4 lookAt[2];
    struct OtherMode {
        uint32_t low = 0;
        uint32_t high = 0;
    } otherModeStack[kStackDepth];
    int otherModeStackSize = 1;
    uint32_t geometryModeStack[kStackDepth] = {};
    int geometryModeStackSize = 1;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t textureOn = 0;
    uint16_t textureScaleS = 0;
    uint16_t textureScaleT = 0;
    uint32_t objRenderMode = 0;
    uint8_t objBuffer[256] = {};
    uint32_t objStatus[4] = {};
    uint32_t vertexColorTable = 0;
    FogRecord fogFactors;
    uint8_t noN = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t projectionFlag = 0;
    uint32_t loadFlag = 0;
    uint32_t pushFlag = 0;
    uint32_t shadingSmoothMask = 0;
    uint32_t segments[16] = {};
    uint16_t viewportOrigin = 0x800;
    int16_t viewportOffsetX = 0;
    int16_t viewportOffsetY = 0;
    uint16_t viewportOriginStack[kStackDepth] = {};
    uint8_t vertexTestMode = 0;
    uint32_t vertexTestVertex = 0;
    uint8_t forceBranch = 0;
    struct GroupStack {
        static constexpr int kDepth = 256;
        TransformGroup records[kDepth];
        int size = 1;
        bool changed = false;
        uint32_t workloadRecord = 0;
    } modelViewGroups, projectionGroups;
    Matrix4 rebaseViewMatrix, rebaseProjectionMatrix, rebaseMatrix;
    Matrix4 invRebaseViewMatrix, invRebaseProjectionMatrix, invRebaseMatrix;
    uint32_t vertexSourceFloats[2] = {};
    uint32_t vertexSourceBase[2] = {};
    bool vertexSourceEnabled[2] = {};
    bool rebaseActive = false; // a re-base matrix other than the identity is set
    // The screen is wider than the console's (aspect Expand, or Manual above 4:3): a perspective
    // triangle lying wholly beside the scissor still counts the scissor's width as drawn, since the
    // wider view shows it. Set by whoever holds the user configuration.
    bool wideScreen = false;
    static bool widensScreen(const UserConfiguration& configuration);

private:
    // Shared loader over slots [first, end) just filled from `source` (stride bytes per record);
    // `deltas` gives each vertex's position delta, or null for none.
    void loadVertices(uint32_t source, uint32_t first, uint32_t end, uint32_t stride, const Float3* deltas);
    void sendGroup(GroupStack& stack);
    // A direction through the first three rows of the re-base matrix.
    Float3 rebaseDirection(float x, float y, float z) const;
    void rebaseChanged();
    uint32_t projectionType() const;
};

} // namespace RO64
