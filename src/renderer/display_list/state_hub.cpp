/*
 * Gathers geometry into one open draw call and closes it into the workload when the state it was
 * drawn under changes. Setters raise bits in changedAttributes_; flushDrawCall appends the call
 * with its old values, then updateDrawCallState copies the flagged state in and clears the bits,
 * so the flush has to come first. Tile records are rebuilt from the copied combiner and modes, and
 * calls between two rebuilds share them. fullSync closes the last call and pair, passes the
 * workload on and restarts the bookkeeping that indexes into it.
 */
#include "renderer/display_list/state_hub.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "renderer/app/texture_lod_report.h"
#include "renderer/app/texture_streaming.h"
#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"

namespace RO64 {

namespace {

// Shared by every hub in the process; null means fullSync makes no call. Being atomic, it can be
// replaced while a hub is running.
std::atomic<WorldMatrixBinder> worldMatrixBinder{nullptr};

} // namespace

void setWorldMatrixBinder(WorldMatrixBinder binder) {
    worldMatrixBinder.store(binder);
}

// The memory size is rounded down to a multiple of 8, so a trailing partial command lies out of
// range. RSP and RDP receive `this`, so they are built in the body, once the other members are
// initialised.
StateHub::StateHub(const StateHubDescription& description)
    : developerMode(description.developerMode), textureResidencyTracked(description.textureResidencyTracked),
      forceBranch(description.forceBranch), walkBudget(description.walkBudget), rdram_(description.rdram),
      rdramSize_(description.rdramSize & ~size_t(7)) {
    rsp_ = std::make_unique<RSP>(this);
    rdp_ = std::make_unique<RDP>(this);
    rdp_->reset();
    workload_.begin(0);
}

// Defined here because the header only forward-declares RSP and RDP, and unique_ptr needs the
// complete types to delete them.
StateHub::~StateHub() = default;

const GBI* StateHub::currentGBI() const {
    return interpreter_ ? interpreter_->currentGBI() : nullptr;
}

// The access is counted in either mode; developer mode adds just the message.
void StateHub::warnOutOfRange(const char* what, uint32_t address, uint32_t length) {
    outOfRangeAccesses_++;
    if (developerMode) {
        std::fprintf(stderr,
                     "Display list at 0x%08X: %s at 0x%08X (%u bytes) lies outside console memory; command "
                     "skipped.\n",
                     displayListAddress_, what, address, length);
    }
}

uint8_t* StateHub::rdramPointer(uint32_t address, uint32_t length) {
    // The sum is taken in 64 bits so that it cannot wrap: 0xFFFFFFF8 + 8 gives 0x100000000 and is
    // refused, where 32 bits would give 0 and pass.
    if (uint64_t(address) + length > rdramSize_) {
        warnOutOfRange("access", address, length);
        return nullptr;
    }
    return rdram_ + address;
}

// On failure the destination is left untouched, so the caller must test the result before using
// it.
bool StateHub::readRDRAM(uint32_t address, void* destination, uint32_t length) {
    const uint8_t* source = rdramPointer(address, length);
    if (source == nullptr) {
        return false;
    }
    std::memcpy(destination, source, length);
    return true;
}

// The 65th nested call is refused and leaves the stack as it was; the message prints outside
// developer mode too.
bool StateHub::pushDisplayList(const DisplayListCommand* cmd) {
    if (displayListStack_.size() >= kMaxDisplayListDepth) {
        std::fprintf(stderr,
                     "Display list 0x%08X nests calls deeper than %zu levels; the task's walk stops here.\n",
                     displayListAddress_, kMaxDisplayListDepth);
        return false;
    }
    displayListStack_.push_back(cmd);
    return true;
}

// Null means the stack is empty, so there is no caller to return to.
const DisplayListCommand* StateHub::popDisplayList() {
    if (displayListStack_.empty()) {
        return nullptr;
    }
    const DisplayListCommand* cmd = displayListStack_.back();
    displayListStack_.pop_back();
    return cmd;
}

void StateHub::beginDisplayList(uint32_t address) {
    displayListAddress_ = address;
    displayListCounter_++;
    if (framebufferRAMCheck) {
        // An unfinished last pair is itself the next one to check: with three pairs recorded and
        // two finished the index is 2, and once the third is finished it is 3.
        framebufferRAMCheck(
            std::min(workload_.finishedPairCount, uint32_t(workload_.framebufferPairs.size())));
    }
}

void StateHub::raiseDPInterrupt() {
    miInterruptRegister |= 0x20;
    if (interruptCallback_) {
        interruptCallback_(0x20);
    }
}

void StateHub::raiseSPInterrupt() {
    miInterruptRegister |= 0x01;
    if (interruptCallback_) {
        interruptCallback_(0x01);
    }
}

// Returns true whenever state changed, even if the call held no triangles and nothing was
// appended, because the caller must still run updateDrawCallState to take the new state in.
bool StateHub::flushIfChanged() {
    if (changedAttributes_ == 0) {
        return false;
    }
    flushDrawCall();
    return true;
}

void StateHub::flushDrawCall() {
    DrawCall& call = drawCall_;
    // An empty call is not recorded and nothing is reset, so the loads it has gathered stay with
    // it for the next geometry.
    if (call.triangleCount == 0) {
        return;
    }
    Workload& w = workload_;
    // Geometry can arrive before anything opened a pair or projection; both are created here
    // because the call is filed under the last projection of the last pair, and back() on an empty
    // vector is undefined.
    if (w.framebufferPairs.empty()) {
        w.addFramebufferPair(rdp_->colorImage.address, rdp_->colorImage.fmt, rdp_->colorImage.siz,
                             rdp_->colorImage.width, rdp_->depthImageAddress);
    }
    FramebufferPair& pair = w.framebufferPairs.back();
    if (pair.projections.empty()) {
        w.addProjection(0, ProjectionType::Triangles);
    }
    call.cullBothMask = rsp_->cullBothMask;
    call.shadingSmoothMask = rsp_->shadingSmoothMask;
    call.noN = rsp_->noN;
    // The bits still pending here are the changes that ended this call, not the ones it was set up
    // with. A flush from fullSync may record 0.
    call.changedAttributes = changedAttributes_;
    call.callIndex = w.callCounter++;
    // Fill-mode draws pick the fill colour's half for each pixel of their pair's colour image.
    call.rdpParams.fillColor = call.fillColor;
    call.rdpParams.fillColorSize = pair.colorImage.siz;
    w.addDrawCall(call);
    // Pushed once per recorded call, in step with addDrawCall.
    w.rdpParams.push_back(call.rdpParams);
    if (lightsPresent_) {
        accumulateLights(pair.projections.back());
    }
    // The Begin and End calls open and close the window and are not counted themselves; calls
    // between them add three indices per triangle. The window stays open across flushes until End
    // or fullSync.
    if (call.vertexTestMode == VertexTestMode::Begin) {
        vertexTestWindowOpen_ = true;
    } else if (call.vertexTestMode == VertexTestMode::End) {
        vertexTestWindowOpen_ = false;
    } else if (vertexTestWindowOpen_) {
        w.vertexTestIndexCount += 3 * call.triangleCount;
    }
    // Must run before the resets below, since it reads the rectangle steps and minLod. Those
    // resets cover per-geometry fields only; combiner, modes and tile range carry over to the next
    // call.
    noteTileLods(call);
    call.rectDsdx = 0;
    call.rectDtdy = 0;
    call.loadIndex = 0;
    call.loadCount = 0;
    // Minimum above maximum marks an empty range, so the first index folded in sets both ends.
    call.minTransformIndex = 0xFFFF;
    call.maxTransformIndex = 0;
    call.triangleCount = 0;
    call.minLod = std::numeric_limits<float>::infinity();
}

void StateHub::accumulateLights(Projection& projection) const {
    // Point lights (a type byte other than 0) count only where the microcode and the call light by points.
    const GBI* gbi = currentGBI();
    const bool pointLighting = gbi != nullptr && gbi->pointLighting == 1 &&
                               (rsp_->geometryMode() & GeometryMode::PointLighting) != 0;
    // Capped at 7 so that the ambient light, stored right after the directional ones, stays within
    // the eight records. With two lights in use, records 0 and 1 are directional and record 2 is
    // ambient.
    const uint32_t count = std::min<uint32_t>(rsp_->lightsInUse, RSP::kLightRecords - 1);
    for (uint32_t i = 0; i <= count; i++) {
        uint8_t light[16];
        for (uint32_t k = 0; k < 16; k++) {
            // The index is XORed with 3 to reverse the bytes within each 32-bit word, as the
            // records are held in host order: k = 0 reads byte 3, k = 4 reads byte 7.
            light[k] = rsp_->lights[i][k ^ 3]; // console byte order
        }
        if (i < count) {
            projection.lights.addDirectionalLight(light, pointLighting);
        } else {
            projection.lights.addAmbient(light);
        }
    }
}

// Keeps the minimum in each tile record rather than overwriting it, because several calls may
// share the same tiles.
void StateHub::noteTileLods(const DrawCall& call) {
    if (call.tileCount == 0 || !isTextureResidencyTracked()) {
        return;
    }
    float lod = call.minLod;
    if (call.rectDsdx != 0 || call.rectDtdy != 0) {
        lod = std::min(lod, TextureLodReport::lodFromDerivatives(call.rectDsdx, call.rectDtdy));
    }
    // Infinity means that neither a triangle nor a rectangle gave a level. The negated comparison
    // turns NaN away as well.
    if (!(lod < std::numeric_limits<float>::infinity())) {
        return;
    }
    // Each tile scales the coordinates by its shift: so many more texels per pixel.
    Workload& w = workload_;
    const uint32_t end =
        std::min<uint32_t>(call.tileIndex + call.tileCount, uint32_t(w.drawCallTiles.size()));
    for (uint32_t i = call.tileIndex; i < end && i < w.rdpTiles.size(); i++) {
        const RDPTile& scale = w.rdpTiles[i];
        DrawCallTile& tile = w.drawCallTiles[i];
        // A coordinate scale of 2 (shift 15) adds one level and a scale of 0.5 (shift 1) takes one
        // off, so level 1.5 becomes 2.5 or 0.5. The small floor keeps log2 away from zero.
        tile.minLod =
            std::min(tile.minLod, lod + std::log2(std::max(1e-6f, std::max(scale.shifts, scale.shiftt))));
    }
}

// Copies just the flagged groups, so an unflagged field keeps the value of the previous call. It
// does not write textureTile, textureLevels or textureOn, which must already be right in the call
// when the tiles are rebuilt.
void StateHub::updateDrawCallState() {
    DrawCall& call = drawCall_;
    const uint32_t changed = changedAttributes_;
    auto has = [changed](uint32_t bit) { return (changed & (1u << bit)) != 0; };
    RDP& rdp = *rdp_;
    if (has(DrawAttributeCombine)) {
        call.colorCombiner[0] = rdp.combineStack[rdp.combineDepth].w0;
        call.colorCombiner[1] = rdp.combineStack[rdp.combineDepth].w1;
    }
    if (has(DrawAttributeOtherMode)) {
        call.otherMode[0] = rdp.otherModeLow;
        call.otherMode[1] = rdp.otherModeHigh;
    }
    if (has(DrawAttributeGeometryMode)) {
        call.geometryMode = rsp_->geometryMode();
    }
    RDPParams& p = call.rdpParams;
    if (has(DrawAttributePrimColor)) {
        // Primitive colour and primitive LOD share one stack depth, so they are pushed, popped and
        // flagged together.
        p.primColor = rdp.primColorStack[rdp.primColorDepth];
        p.primLOD = {rdp.primLODStack[rdp.primColorDepth].x, rdp.primLODStack[rdp.primColorDepth].y};
    }
    if (has(DrawAttributePrimDepth)) {
        p.primDepth = {rdp.primDepth.x, rdp.primDepth.y};
    }
    if (has(DrawAttributeEnvColor)) {
        p.envColor = rdp.envColorStack[rdp.envColorDepth];
    }
    if (has(DrawAttributeFogColor)) {
        p.fogColor = rdp.fogColorStack[rdp.fogColorDepth];
    }
    if (has(DrawAttributeFillColor)) {
        call.fillColor = rdp.fillColorStack[rdp.fillColorDepth];
    }
    if (has(DrawAttributeBlendColor)) {
        p.blendColor = rdp.blendColorStack[rdp.blendColorDepth];
    }
    if (has(DrawAttributeConvert)) {
        for (int i = 0; i < 6; i++) {
            p.convertK[i] = float(rdp.convertK[i]);
        }
    }
    if (has(DrawAttributeKey)) {
        p.keyCenter = {rdp.keyCenter.x, rdp.keyCenter.y, rdp.keyCenter.z};
        p.keyScale = {rdp.keyScale.x, rdp.keyScale.y, rdp.keyScale.z};
    }
    if (has(DrawAttributeScissor)) {
        call.scissorRect = rdp.scissorStack[rdp.scissorDepth];
        call.scissorMode = rdp.scissorModeStack[rdp.scissorDepth];
        call.scissorLeftOrigin = rdp.scissorLeftOrigin[rdp.scissorDepth];
        call.scissorRightOrigin = rdp.scissorRightOrigin[rdp.scissorDepth];
    }
    // Comes after the combiner and other-mode copies because rebuildTiles reads both from the
    // call, not from the RDP.
    if (has(DrawAttributeCombine) || has(DrawAttributeTexture) || has(DrawAttributeOtherMode)) {
        rebuildTiles();
    }
    if (has(DrawAttributeLights)) {
        lightsPresent_ = rsp_->lightsInUse > 0;
    }
    if (has(DrawAttributeObjRenderMode)) {
        call.objRenderMode = rsp_->objRenderMode;
    }
    if (has(DrawAttributeVertexTest)) {
        call.vertexTestMode = VertexTestMode(rsp_->vertexTestMode);
        call.vertexTestVertex = rsp_->vertexTestVertex;
    }
    if (has(DrawAttributeExtendedFlags)) {
        call.extendedFlags = rdp.extendedFlags;
    }
    changedAttributes_ = 0;
}

// Appends fresh records instead of editing the current ones, which calls already recorded may
// still refer to.
void StateHub::rebuildTiles() {
    DrawCall& call = drawCall_;
    Workload& w = workload_;
    const uint64_t otherMode = call.otherMode64();
    if (call.otherMode[1] & OtherModeH::TextureLodBit) {
        call.tileCount = call.textureLevels;
    } else {
        const bool t0 =
            combinerUsesTexture(call.colorCombiner[0], call.colorCombiner[1], otherMode, 0, false);
        const bool t1 =
            combinerUsesTexture(call.colorCombiner[0], call.colorCombiner[1], otherMode, 1, false);
        // Using texture 1 alone still takes two tiles, since tiles are numbered from the call's
        // first one.
        call.tileCount = (!t0 && !t1) ? 0 : (t1 ? 2 : 1);
    }
    if (call.tileCount > 0) {
        call.tileIndex = uint32_t(w.rdpTiles.size());
        // Both arrays grow to the same length, so one index serves a tile in either.
        w.rdpTiles.resize(call.tileIndex + call.tileCount);
        w.drawCallTiles.resize(call.tileIndex + call.tileCount);
        for (uint32_t i = 0; i < call.tileCount; i++) {
            // Tile numbers wrap at 8: three levels starting at tile 6 use tiles 6, 7 and 0.
            buildTile(call.tileIndex + i, (call.textureTile + i) & 7, i);
        }
    }
    const uint32_t loads = uint32_t(w.loadOperations.size());
    // Adds the loads recorded since the last rebuild. With 10 loads before and 14 now, the count
    // is 4 and the index 10; if two more arrive before a flush clears the count, it becomes 6 and
    // the index stays 10.
    call.loadCount += loads - previousLoadCount_;
    call.loadIndex = loads - call.loadCount;
    previousLoadCount_ = loads;
}

namespace {

// Shifts 0 to 10 divide the coordinate and 11 to 15 multiply it: 1 gives 0.5, 11 gives 32 and 15
// gives 2. The argument must be within 0 to 15, which the callers ensure by masking.
float shiftScale(uint8_t shift) {
    return shift <= 10 ? 1.0f / float(1u << shift) : float(1u << (16 - shift));
}

// Texels sampled along one axis. The mask gives a power of two; an unmasked or clamped axis is
// also limited by its corners, held in quarter texels. Mask 6, clamped, corners 0 and 124: the
// smaller of 64 and 32, so 32. Reversed corners count as one texel, so the result is never 0.
uint16_t sampleSize(uint8_t mask, uint8_t cm, uint16_t ul, uint16_t lr) {
    uint32_t size = mask == 0 ? 0xFFFF : (1u << mask);
    if (mask == 0 || (cm & 2)) {
        const int32_t own = std::max<int32_t>(((int32_t(lr) - int32_t(ul)) >> 2) + 1, 1);
        size = std::min<uint32_t>(size, uint32_t(own));
    }
    return uint16_t(std::min<uint32_t>(size, 0xFFFF));
}

} // namespace

void StateHub::buildTile(uint32_t index, uint32_t rdpTile, uint32_t tileNumber) {
    DrawCallTile& t = workload_.drawCallTiles[index];
    RDPTile& g = workload_.rdpTiles[index];
    const TileDescriptor& d = rdp_->tiles[rdpTile];
    t = DrawCallTile();
    g = RDPTile();
    t.tileNumber = uint8_t(tileNumber);
    // A tile with no line length has no rows to read; both records stay at their defaults apart
    // from the tile number, and valid is not set.
    if (d.line == 0) {
        return;
    }
    t.valid = 1;
    t.fmt = d.fmt;
    t.siz = d.siz;
    t.line = d.line;
    t.tmem = d.tmem;
    t.palette = d.palette;
    t.cms = d.cms;
    t.cmt = d.cmt;
    t.masks = d.masks;
    t.maskt = d.maskt;
    t.shifts = d.shifts;
    t.shiftt = d.shiftt;
    t.uls = d.uls;
    t.ult = d.ult;
    t.lrs = d.lrs;
    t.lrt = d.lrt;
    t.tlutMode = drawCall_.otherMode[1] & OtherModeH::TlutMask;
    const bool rgba32 = d.fmt == G_IM_FMT_RGBA && d.siz == G_IM_SIZ_32b;
    t.lineWidth = uint16_t(d.line << ((rgba32 ? 5 : 4) - d.siz));
    t.sampleWidth = sampleSize(d.masks, d.cms, d.uls, d.lrs);
    t.sampleHeight = sampleSize(d.maskt, d.cmt, d.ult, d.lrt);
    // Palettes occupy the upper half of the 4096 bytes and RGBA32 is split over both halves,
    // leaving 2048 bytes for the rows in either case.
    const uint32_t space = (t.tlutMode & OtherModeH::TlutEnableBit) || rgba32 ? 2048 : 4096;
    const uint64_t reach = ((uint64_t(t.sampleWidth) << std::min<uint8_t>(d.siz, 2)) / 2) +
                           uint64_t(t.sampleHeight - 1) * d.line * 8;
    t.rawTMEM = reach > space;
    t.textureHash = rdp_->tileTextureHash[rdpTile];

    g.fmt = d.fmt;
    g.siz = d.siz;
    // Line and tmem count 64-bit words; the GPU record takes bytes.
    g.stride = uint32_t(d.line) * 8;
    g.address = uint32_t(d.tmem) * 8;
    g.palette = d.palette;
    // Holds the repeat size in texels, not the bit count: mask 5 becomes 32, and 0 still means
    // unmasked.
    g.masks = d.masks == 0 ? 0 : (1u << std::min<uint8_t>(d.masks, 15));
    g.maskt = d.maskt == 0 ? 0 : (1u << std::min<uint8_t>(d.maskt, 15));
    g.shifts = shiftScale(d.shifts & 15);
    g.shiftt = shiftScale(d.shiftt & 15);
    // The raster shaders take the corners in texels (texture coordinates arrive in texels); the tile
    // holds them in quarter texels.
    g.uls = float(d.uls) / 4.0f;
    g.ult = float(d.ult) / 4.0f;
    // With texturing off the lower corner falls onto the upper one and the clamp bit is forced
    // below, which narrows the tile to a single texel.
    g.lrs = float(drawCall_.textureOn ? d.lrs : d.uls) / 4.0f;
    g.lrt = float(drawCall_.textureOn ? d.lrt : d.ult) / 4.0f;
    g.cms = d.cms | (d.masks == 0 ? 2u : 0u) | (drawCall_.textureOn ? 0u : 2u);
    g.cmt = d.cmt | (d.maskt == 0 ? 2u : 0u) | (drawCall_.textureOn ? 0u : 2u);
    // A native sampler can stand in unless a masked, clamped axis spans other than its mask size.
    auto spanMismatch = [](uint8_t mask, uint8_t cm, uint16_t ul, uint16_t lr) {
        // For mask 5, clamped from 0: a lower corner of 124 spans 32 texels and matches, while 60
        // spans 16 and rules the native sampler out.
        return mask != 0 && (cm & 2) && (int32_t(lr / 4) + 1 - int32_t(ul / 4)) != (1 << mask);
    };
    if (!spanMismatch(d.masks, d.cms, d.uls, d.lrs) && !spanMismatch(d.maskt, d.cmt, d.ult, d.lrt)) {
        auto mode = [](uint8_t cm, uint8_t mask) {
            const uint32_t m = cm | (mask == 0 ? 2u : 0u);
            return m >= 2 ? 2u : m;
        };
        // Encodes the two axis modes (0 wrap, 1 mirror, 2 clamp) as 1 to 9. Clamp wins over
        // mirror, and an unmasked axis counts as clamped: S clamped with T wrapping gives 1 + 6 +
        // 0 = 7.
        g.nativeSampler = 1 + 3 * mode(d.cms, d.masks) + mode(d.cmt, d.maskt);
    }
}

// Does not flush the open call; a caller must do that first, as fullSync does, for the call to
// land in the pair being closed.
void StateHub::finishFramebufferPair(FlushReason reason) {
    // A pair is finished once: the reason that ended it stays (a load that read its pixels, then the
    // next draw's start of a new pair).
    if (workload_.finishedPairCount < workload_.framebufferPairs.size()) {
        workload_.framebufferPairs.back().flushReason = reason;
        workload_.finishedPairCount = uint32_t(workload_.framebufferPairs.size());
    }
}

void StateHub::fullSync() {
    flushDrawCall();
    finishFramebufferPair(FlushReason::ProcessDisplayListsEnd);
    if (interpreter_ != nullptr) {
        const ExtendedGBIValues& values = interpreter_->extendedValues;
        workload_.extended.scale = values.workloadScale;
        workload_.extended.pair[0] = values.workloadPair[0];
        workload_.extended.pair[1] = values.workloadPair[1];
        workload_.extended.renderToRAM = values.configFlagOverride;
    }
    // Incremented before use, so the first finished workload has id 1.
    fullSyncCount_++;
    workload_.workloadId = fullSyncCount_;
    // Runs ahead of the sink, which gets the workload by mutable reference and may empty it.
    if (const WorldMatrixBinder bind = worldMatrixBinder.load(std::memory_order_relaxed)) {
        bind(workload_.workloadId, workload_.drawData.transformSegmentedAddresses);
    }
    if (sink_) {
        // The same object is begun anew straight afterwards, so the sink must move or copy out
        // what it wants to keep before it returns.
        sink_(workload_);
    }
    workload_.begin(fullSyncCount_);
    // Load counting restarts with the new workload; a stale total would make the unsigned
    // subtraction in rebuildTiles wrap.
    previousLoadCount_ = 0;
    vertexTestWindowOpen_ = false;
    rsp_->setDefaults();
    // The slot and the change flags describe what the finished workload already held. Resetting
    // them makes state that carries over count as new for the next one.
    rsp_->projectionSlot = -1;
    rsp_->projectionChanged = true;
    rsp_->viewportChanged = true;
    rsp_->modelViewProjChanged = true;
    rsp_->fogChanged = true;
    rsp_->lightsChanged = true;
    rsp_->lookAtChanged = true;
    rdp_->resetExtendedState();
    // Pair bookkeeping starts afresh with the images in force.
    rdp_->colorImageChanged = true;
    // Forces a full copy at the next geometry, including new tile records, since the call's tile
    // index pointed into the finished workload.
    changedAttributes_ = kAllDrawAttributes;
    if (interpreter_ != nullptr) {
        interpreter_->extendedOpcode = 0;
    }
}

} // namespace RO64
