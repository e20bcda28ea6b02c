/*
 * Holds the geometry half of the display list state and turns vertex and triangle commands into
 * workload data. Setters mostly write to stacks or raw records and raise a changed flag.
 * loadVertices later sends the flagged matrices, lights, fog and look-at vectors as new workload
 * records, then transforms the batch on the CPU, and drawTriangles appends faces that refer to
 * those vertices. Slots 0 to 255 are mapped through vertexWorkloadIndex to positions in the
 * workload, so a slot can be reloaded while earlier faces keep their vertices. Other modes and
 * image commands are passed on to the RDP, and draw calls are flushed through the StateHub.
 */
#include "renderer/display_list/rsp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "renderer/app/texture_lod_report.h"
#include "renderer/app/texture_streaming.h"
#include "renderer/display_list/matrix_math.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/state_hub.h"

namespace RO64 {

namespace {

// Fields of records copied from console memory, which keeps 32-bit words in host order.
int16_t consoleS16(const uint8_t* record, uint32_t offset) {
    // With host-order words on a little-endian machine, the halfword at console offset 0 sits at
    // bytes 2 and 3, so the offset is flipped with 2: offset 8 reads host bytes 10 and 11. The
    // offset must be even.
    int16_t v;
    std::memcpy(&v, record + (offset ^ 2), 2);
    return v;
}
uint8_t consoleU8(const uint8_t* record, uint32_t offset) {
    // Bytes are mirrored within each word: console byte 12 is host byte 15 and console byte 15 is
    // host byte 12.
    return record[offset ^ 3];
}

// VELTO_TEST_WS_DRAW_BOUNDS: on unless set to a value starting with "0"; read once.
bool wideScreenBoundsEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("VELTO_TEST_WS_DRAW_BOUNDS");
        return value == nullptr || value[0] != '0';
    }();
    return enabled;
}

} // namespace

RSP::RSP(StateHub* hub) : stateHub(hub) {
    reset();
}

void RSP::reset() {
    modelViewStackSize = projectionStackSize = viewportStackSize = geometryModeStackSize =
        otherModeStackSize = 1;
    // vertexWorkloadIndex goes back to zero with this. A slot that was never loaded then names
    // workload vertex 0, and users of the table must still compare the index with the vertex
    // count.
    emittedVertices.reset();
    for (int i = 0; i < kModelViewDepth; i++) {
        modelViewStack[i] = Matrix4();
    }
    std::memset(modelViewSegmentedAddress, 0, sizeof(modelViewSegmentedAddress));
    std::memset(modelViewAddress, 0, sizeof(modelViewAddress));
    viewStack[0] = projectionStack[0] = viewProjectionStack[0] = invViewProjectionStack[0] = Matrix4();
    std::memset(vertices, 0, sizeof(vertices));
    std::memset(vertexWorkloadIndex, 0, sizeof(vertexWorkloadIndex));
    std::memset(lights, 0, sizeof(lights));
    std::memset(segments, 0, sizeof(segments));
    viewportStack[0] = ViewportRecord();
    clipRatio[0] = clipRatio[1] = 1;
    clipRatio[2] = clipRatio[3] = -1;
    textureTile = textureLevels = textureOn = 0;
    textureScaleS = textureScaleT = 0;
    projectionIndex = transformIndex = fogIndex = lightIndex = texGenWord = 0;
    lightCount = 0;
    projectionChanged = invViewProjectionValid = viewportChanged = false;
    // A negative slot makes the next loadVertices call addProjection even if no matrix or viewport
    // command came before it.
    projectionSlot = -1;
    lightsChanged = false;
    lookAt[0] = lookAt[1] = Float4();
    modelViewProj = Matrix4();
    modelViewProjChanged = modelViewProjInserted = false;
    lightsInUse = fogRecordIndex = firstLightRecord = lightSetSize = lookAtRecordIndex = 0;
    fogFactors = FogRecord();
    // The initialiser order is low word first, then high word, as in setOtherMode.
    otherModeStack[0] = {0, 0x00080CFF};
    geometryModeStack[0] = 0x00800000;
    // Raised so that the first batch using fog or generated coordinates records its values before
    // referring to a record. Lights start unflagged instead: a lit batch before any light command
    // or rebase gets a light count of 0.
    fogChanged = lookAtChanged = true;
    setDefaults();
}

void RSP::setDefaults() {
    vertexTestMode = 0;
    vertexTestVertex = 0;
    // 0x800 means no origin, the same value as RectAlignment::kNoOrigin.
    viewportOrigin = 0x800;
    viewportOffsetX = viewportOffsetY = 0;
    viewportOriginStack[0] = 0x800;
    forceBranch = 0;
    // Each group stack keeps one entry at all times. With the changed flag down, transforms sent
    // before any group command refer to group record 0 of the workload.
    for (GroupStack* stack : {&modelViewGroups, &projectionGroups}) {
        stack->size = 1;
        stack->changed = false;
        stack->workloadRecord = 0;
        stack->records[0] = TransformGroup();
    }
    // The rebase matrices and their inverses are reset together, and rebaseActive goes down so
    // that sends skip the multiplications.
    rebaseViewMatrix = rebaseProjectionMatrix = rebaseMatrix = Matrix4::identity();
    invRebaseViewMatrix = invRebaseProjectionMatrix = invRebaseMatrix = Matrix4::identity();
    rebaseActive = false;
    for (int s = 0; s < 2; s++) {
        vertexSourceFloats[s] = vertexSourceBase[s] = 0;
        vertexSourceEnabled[s] = false;
    }
}

bool RSP::widensScreen(const UserConfiguration& c) {
    using Aspect = UserConfiguration::AspectRatio;
    // A manual ratio counts only when it is wider than 4:3: 16/9 (about 1.78) widens the screen,
    // exactly 4/3 does not.
    return c.aspectRatio == Aspect::Expand || (c.aspectRatio == Aspect::Manual && c.aspectTarget > 4.0 / 3.0);
}

void RSP::setGBI(const GBI& gbi) {
    // Microcodes encode the same flags with different bits, so the masks are taken from the
    // command table here and the rest of the class tests only these copies. Matrix parameters and
    // cull bits are misread if a table change does not come through here.
    noN = gbi.flags.noN;
    cullBothMask = gbi.constant(G_CULL_BOTH);
    cullFrontMask = gbi.constant(G_CULL_FRONT);
    projectionFlag = gbi.constant(G_MTX_PROJECTION);
    loadFlag = gbi.constant(G_MTX_LOAD);
    pushFlag = gbi.constant(G_MTX_PUSH);
    shadingSmoothMask = gbi.constant(G_SHADING_SMOOTH);
}

// Bits 24-27 select a segment whose base is added to the low 24 bits. With segment 6 at
// 0x00200000, 0x06001000 becomes 0x00201000. With extended addressing on, an address with bit 31
// set is taken as it stands.
uint32_t RSP::fromSegmented(uint32_t a) const {
    if ((a & 0x80000000u) && stateHub->extendedAddressing) {
        return a;
    }
    return (a & 0xFFFFFF) + segments[(a >> 24) & 0xF];
}

// Gives the address that memory reads use. Ordinary addresses are cut to 24 bits and rounded down
// to 8 bytes, so 0x00201004 becomes 0x00201000. Extended addresses only lose bit 31 and keep their
// low bits.
uint32_t RSP::fromSegmentedAligned(uint32_t a) const {
    const uint32_t r = fromSegmented(a);
    if (stateHub->extendedAddressing && (r & 0x80000000u)) {
        return r & 0x7FFFFFFF;
    }
    return r & 0xFFFFF8;
}

// Matrices act on row vectors, so a new matrix multiplied in goes on the left and is applied to a
// point before what the stack already holds. Both the address as given and the resolved one are
// kept, because the workload records them and group edits look transforms up by the resolved one.
void RSP::loadMatrix(const Matrix4& m, uint32_t a, uint8_t p) {
    const uint32_t pa = fromSegmentedAligned(a);
    if (p & projectionFlag) {
        const int k = projectionStackSize - 1;
        if (p & loadFlag) {
            viewProjectionStack[k] = m;
            // The product is kept whole in viewProjectionStack for vertex transforms, while the
            // view and projection parts are kept apart for the workload. A matrix that cannot be
            // split this way counts as pure projection with an identity view.
            if (hasFractionalW(m)) {
                splitViewProjection(m, viewStack[k], projectionStack[k]);
            } else {
                viewStack[k] = Matrix4::identity();
                projectionStack[k] = m;
            }
        } else {
            viewProjectionStack[k] = multiply(m, viewProjectionStack[k]);
            // An affine matrix multiplied in is treated as camera movement and goes to the view
            // part; other matrices go to the projection part. An identity also takes the second
            // branch, where it changes nothing.
            if (isAffineMatrix(m) && !isIdentityMatrix(m)) {
                viewStack[k] = multiply(m, viewStack[k]);
            } else {
                projectionStack[k] = multiply(m, projectionStack[k]);
            }
        }
        projectionSegmentedAddress[k] = a;
        projectionAddress[k] = pa;
        projectionChanged = true;
        // The cached inverse belongs to the top entry only and is rebuilt on demand in
        // loadVertices.
        invViewProjectionValid = false;
    } else {
        // A push on a full stack is dropped, but the matrix still goes to the top entry and
        // replaces or multiplies it.
        if ((p & pushFlag) && modelViewStackSize < kModelViewDepth) {
            modelViewStack[modelViewStackSize] = modelViewStack[modelViewStackSize - 1];
            modelViewSegmentedAddress[modelViewStackSize] = modelViewSegmentedAddress[modelViewStackSize - 1];
            modelViewAddress[modelViewStackSize] = modelViewAddress[modelViewStackSize - 1];
            modelViewStackSize++;
        }
        const int top = modelViewStackSize - 1;
        modelViewStack[top] = (p & loadFlag) ? m : multiply(m, modelViewStack[top]);
        modelViewSegmentedAddress[top] = a;
        modelViewAddress[top] = pa;
    }
    // Set for both kinds of matrix, because the combined matrix depends on both stacks.
    modelViewProjChanged = true;
}

void RSP::loadFixedMatrix(uint32_t address, uint8_t params) {
    // A fixed-point matrix takes 64 bytes. If they cannot be read the command is ignored and the
    // stacks stay as they were. The unresolved address is passed on, since loadMatrix resolves it
    // again and stores both forms.
    const uint8_t* source = stateHub->rdramPointer(fromSegmentedAligned(address), 64);
    if (source == nullptr) {
        return;
    }
    loadMatrix(fixedPointMatrixToFloat(source), address, params);
}

void RSP::loadFloatMatrix(uint32_t address, uint8_t params) {
    Matrix4 m;
    if (!stateHub->readRDRAM(fromSegmentedAligned(address), &m, sizeof(m))) {
        return;
    }
    loadMatrix(m, address, params);
}

void RSP::setRebaseViewMatrix(uint32_t address) {
    if (stateHub->readRDRAM(fromSegmentedAligned(address), &rebaseViewMatrix, sizeof(Matrix4))) {
        invRebaseViewMatrix = inverse(rebaseViewMatrix);
        rebaseChanged();
    }
}

void RSP::setRebaseProjectionMatrix(uint32_t address) {
    if (stateHub->readRDRAM(fromSegmentedAligned(address), &rebaseProjectionMatrix, sizeof(Matrix4))) {
        invRebaseProjectionMatrix = inverse(rebaseProjectionMatrix);
        rebaseChanged();
    }
}

// World transforms are multiplied by the rebase matrix on the right, and view-projection matrices
// by its inverse on the left, so the two cancel: (W x R) x (R^-1 x VP) = W x VP. Vertices
// therefore land in the same place on screen while world space itself changes.
void RSP::rebaseChanged() {
    rebaseMatrix = multiply(rebaseViewMatrix, rebaseProjectionMatrix);
    invRebaseMatrix = inverse(rebaseMatrix);
    const Matrix4 identity = Matrix4::identity();
    // An exact comparison with identity, so setting both matrices back to identity turns rebasing
    // off completely.
    rebaseActive = !(rebaseViewMatrix == identity && rebaseProjectionMatrix == identity);
    // Matrices, light directions and look-at vectors already sent were stored in the old space, so
    // all of them must be sent again.
    projectionChanged = modelViewProjChanged = lightsChanged = lookAtChanged = true;
}

// Without `edit`, this changes the group stack and affects transforms sent later. With `edit`, the
// first argument is a matrix address instead of a group id, and records already in the workload
// are rewritten.
void RSP::setMatrixGroup(uint32_t idOrAddress, bool push, bool projection, const uint8_t settings[12],
                         uint8_t editable, bool edit) {
    if (!edit) {
        GroupStack& stack = projection ? projectionGroups : modelViewGroups;
        // A push at full depth overwrites the top entry instead.
        if (push && stack.size < GroupStack::kDepth) {
            stack.size++;
        }
        TransformGroup& top = stack.records[stack.size - 1];
        top.groupId = idOrAddress;
        std::memcpy(top.settings, settings, sizeof(top.settings));
        top.editable = editable;
        stack.changed = true;
        return;
    }
    // Edit the records of transforms already sent from this matrix address.
    DrawData& dd = stateHub->workload().drawData;
    // The map has one entry for each time a matrix was sent, and its value is the position in the
    // group index list. A matrix sent several times from one address therefore has the group of
    // each send visited.
    const auto range = dd.matrixAddressMap.equal_range(fromSegmentedAligned(idOrAddress));
    for (auto it = range.first; it != range.second; ++it) {
        const uint32_t i = it->second;
        uint32_t record;
        if (projection && i < dd.projectionGroupIndices.size()) {
            record = dd.projectionGroupIndices[i];
        } else if (i < dd.transformGroupIndices.size()) {
            record = dd.transformGroupIndices[i];
        } else {
            continue;
        }
        // Only records marked 1 accept an edit. The edit also stores a new `editable` value, so
        // passing anything but 1 closes the record to later edits. The group id is left alone.
        if (record < dd.transformGroups.size() && dd.transformGroups[record].editable == 1) {
            TransformGroup& group = dd.transformGroups[record];
            std::memcpy(group.settings, settings, sizeof(group.settings));
            group.editable = editable;
        }
    }
}

// Only the low 8 bits of the count are used, and the last entry is never removed. Each pop raises
// the changed flag, so the uncovered group is sent as a fresh record before the next transform
// that needs it.
void RSP::popMatrixGroup(uint32_t count, bool projection) {
    GroupStack& stack = projection ? projectionGroups : modelViewGroups;
    for (uint32_t i = 0; i < (count & 0xFF) && stack.size >= 2; i++) {
        stack.size--;
        stack.changed = true;
    }
}

// Adds the top group to the workload only when a transform or projection is about to refer to it.
// Several group commands in a row thus leave one record, the last. The index is taken before the
// push and reused until the stack changes again.
void RSP::sendGroup(GroupStack& stack) {
    if (stack.changed) {
        DrawData& dd = stateHub->workload().drawData;
        stack.workloadRecord = uint32_t(dd.transformGroups.size());
        dd.transformGroups.push_back(stack.records[stack.size - 1]);
        stack.changed = false;
    }
}

// Uses only the upper 3x3 part, since translation does not apply to directions. The result is not
// normalised again.
Float3 RSP::rebaseDirection(float x, float y, float z) const {
    if (!rebaseActive) {
        return {x, y, z};
    }
    const auto& m = rebaseMatrix.m;
    return {x * m[0][0] + y * m[1][0] + z * m[2][0], x * m[0][1] + y * m[1][1] + z * m[2][1],
            x * m[0][2] + y * m[1][2] + z * m[2][2]};
}

void RSP::popModelView(uint32_t count) {
    // Pops beyond the first entry are ignored, so a large count simply returns to the base matrix.
    for (uint32_t i = 0; i < count && modelViewStackSize > 1; i++) {
        modelViewStackSize--;
        modelViewProjChanged = true;
    }
}

// The new top equals the old one, so no changed flag is needed. The inverse is copied too, because
// invViewProjectionValid is one flag for whichever entry is on top and must stay true after the
// push.
void RSP::pushProjection() {
    if (projectionStackSize >= kProjectionDepth) {
        return;
    }
    const int k = projectionStackSize;
    viewStack[k] = viewStack[k - 1];
    projectionStack[k] = projectionStack[k - 1];
    viewProjectionStack[k] = viewProjectionStack[k - 1];
    invViewProjectionStack[k] = invViewProjectionStack[k - 1];
    projectionSegmentedAddress[k] = projectionSegmentedAddress[k - 1];
    projectionAddress[k] = projectionAddress[k - 1];
    projectionStackSize++;
}

void RSP::popProjection() {
    if (projectionStackSize > 1) {
        projectionStackSize--;
        projectionChanged = true;
        // The inverse stored with the uncovered entry may be older than its matrix, so it is not
        // reused.
        invViewProjectionValid = false;
    }
}

void RSP::insertMatrix(uint16_t offset, uint32_t value) {
    // The offset addresses a 32-bit word: bits 0-1 are dropped so the two halves stay inside it.
    uint32_t d = (uint32_t(offset) + 0x80) & 0xFFFC;
    if (d > 0xBF) {
        return;
    }
    Matrix4* target;
    if (d >= 0x80) {
        target = &modelViewProj;
        modelViewProjInserted = true;
    } else if (d >= 0x40) {
        target = &viewProjectionStack[projectionStackSize - 1];
        projectionChanged = true;
        invViewProjectionValid = false;
    } else {
        target = &modelViewStack[modelViewStackSize - 1];
    }
    // Within a matrix, the first 32 bytes hold the integer halves of the 16 elements and the next
    // 32 the fractions. Offset 0x24 becomes 0xA4, then 0x24: a fraction with e = 4, so row 0,
    // columns 2 and 3. The column is always 0 or 2, which keeps column + 1 inside the row.
    d &= 0x3F;
    const bool fraction = d >= 0x20;
    const uint32_t e = fraction ? d - 0x20 : d;
    const int row = int(e >> 3);
    const int column = int((e >> 1) & 3);
    const uint16_t high = uint16_t(value >> 16);
    const uint16_t low = uint16_t(value);
    if (fraction) {
        setMatrixFractionPart(*target, row, column, high);
        setMatrixFractionPart(*target, row, column + 1, low);
    } else {
        setMatrixIntegerPart(*target, row, column, int16_t(high));
        setMatrixIntegerPart(*target, row, column + 1, int16_t(low));
    }
}

// Replaces the combined matrix without touching the stacks. The changed flag must go down, or the
// next loadVertices would recompute the product and lose this matrix; the inserted flag tells it
// to derive a world matrix from this one.
void RSP::forceMatrix(uint32_t address) {
    const uint8_t* source = stateHub->rdramPointer(fromSegmentedAligned(address), 64);
    if (source == nullptr) {
        return;
    }
    modelViewProj = fixedPointMatrixToFloat(source);
    modelViewProjChanged = false;
    modelViewProjInserted = true;
}

void RSP::setModelViewProjChanged(bool changed) {
    modelViewProjChanged = changed;
}

// Rebuilds the product from the two stack tops. This drops any matrix that was forced or inserted,
// so both flags are cleared.
void RSP::computeModelViewProjection() {
    modelViewProj =
        multiply(modelViewStack[modelViewStackSize - 1], viewProjectionStack[projectionStackSize - 1]);
    modelViewProjChanged = false;
    modelViewProjInserted = false;
}

void RSP::setViewport(uint32_t address) {
    setViewportAligned(address, viewportOrigin, viewportOffsetX, viewportOffsetY);
}

// Converts the record to pixels: x and y are in quarter pixels, so a raw scale of 640 becomes 160.
// Depth is divided by 1024. The result is only stored and flagged; addProjection sends it together
// with the matrices.
void RSP::setViewportAligned(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    uint8_t record[16];
    if (!stateHub->readRDRAM(fromSegmentedAligned(address), record, 16)) {
        return;
    }
    ViewportRecord& v = viewportStack[viewportStackSize - 1];
    v.scale[0] = float(consoleS16(record, 0)) / 4.0f;
    v.scale[1] = float(consoleS16(record, 2)) / 4.0f;
    v.scale[2] = float(consoleS16(record, 4)) / 1024.0f;
    v.scale[3] = 0;
    const int32_t tx = stateHub->rdp().applyOrigin(consoleS16(record, 8), origin);
    // The sum is made in 64 bits, so a large origin shift plus the offset cannot overflow before
    // the conversion.
    v.translate[0] = float(int64_t(tx) + offsetX) / 4.0f;
    v.translate[1] = float(int32_t(consoleS16(record, 10)) + offsetY) / 4.0f;
    v.translate[2] = float(consoleS16(record, 12)) / 1024.0f;
    v.translate[3] = 0;
    viewportOriginStack[viewportStackSize - 1] = origin;
    viewportChanged = true;
}

// Affects only viewports set after this call; the current one keeps its position.
void RSP::setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    viewportOrigin = origin;
    viewportOffsetX = offsetX;
    viewportOffsetY = offsetY;
}

void RSP::pushViewport() {
    if (viewportStackSize >= kStackDepth) {
        return;
    }
    // The copy equals the old top, so nothing is flagged. popViewport does flag, since the
    // uncovered entry may differ.
    viewportStack[viewportStackSize] = viewportStack[viewportStackSize - 1];
    viewportOriginStack[viewportStackSize] = viewportOriginStack[viewportStackSize - 1];
    viewportStackSize++;
}

void RSP::popViewport() {
    if (viewportStackSize > 1) {
        viewportStackSize--;
        viewportChanged = true;
    }
}

void RSP::setClipRatio(uint32_t index, int16_t value) {
    if (index > 3) {
        return; // only four ratios exist
    }
    clipRatio[index] = value;
    // Clip ratios are stored in the workload beside the viewport, so the viewport flag is what
    // gets them sent.
    viewportChanged = true;
}

void RSP::setClipRatios(int16_t ratio) {
    clipRatio[0] = clipRatio[1] = ratio;
    clipRatio[2] = clipRatio[3] = int16_t(-ratio);
    viewportChanged = true;
}

void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] |= bits;
    stateHub->markChanged(DrawAttributeGeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] &= ~bits;
    stateHub->markChanged(DrawAttributeGeometryMode);
}

// `keep` is a mask of the bits that survive, and `set` is added afterwards. With a top of 0x0F,
// keep 0x0C and set 0x30, the result is 0x3C.
void RSP::modifyGeometryMode(uint32_t keep, uint32_t set) {
    uint32_t& top = geometryModeStack[geometryModeStackSize - 1];
    top = set | (top & keep);
    stateHub->markChanged(DrawAttributeGeometryMode);
}

void RSP::pushGeometryMode() {
    if (geometryModeStackSize < kStackDepth) {
        geometryModeStack[geometryModeStackSize] = geometryModeStack[geometryModeStackSize - 1];
        geometryModeStackSize++;
    }
}

void RSP::popGeometryMode() {
    if (geometryModeStackSize > 1) {
        geometryModeStackSize--;
        stateHub->markChanged(DrawAttributeGeometryMode);
    }
}

void RSP::pushOtherMode() {
    if (otherModeStackSize < kStackDepth) {
        otherModeStack[otherModeStackSize] = otherModeStack[otherModeStackSize - 1];
        otherModeStackSize++;
    }
}

void RSP::popOtherMode() {
    if (otherModeStackSize > 1) {
        otherModeStackSize--;
        const OtherMode& top = otherModeStack[otherModeStackSize - 1];
        // The RDP holds its own copy of the words, so a pop must hand it the uncovered entry. A
        // push needs no such call because the value stays the same.
        stateHub->rdp().setOtherMode(top.high, top.low);
    }
}

// The stack copy is kept because setOtherModeLow and setOtherModeHigh change only some bits and
// need the full previous word to start from.
void RSP::setOtherMode(uint32_t high, uint32_t low) {
    otherModeStack[otherModeStackSize - 1] = {low, high};
    stateHub->rdp().setOtherMode(high, low);
}

namespace {
// Clears `length` bits from `shift` upwards and ORs in the data, which must already be shifted
// into place. Length 2 at shift 20 clears 0x00300000. Lengths and shifts of 32 or more are handled
// apart because shifting a 32-bit value that far is undefined.
uint32_t replaceBits(uint32_t word, uint32_t length, uint32_t shift, uint32_t data) {
    const uint32_t mask = length >= 32 ? 0xFFFFFFFFu : ((1u << length) - 1);
    return data | (word & ~(shift >= 32 ? 0u : (mask << shift)));
}
} // namespace

void RSP::setOtherModeLow(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    top.low = replaceBits(top.low, length, shift, data);
    stateHub->rdp().setOtherMode(top.high, top.low);
}

void RSP::setOtherModeHigh(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    top.high = replaceBits(top.high, length, shift, data);
    stateHub->rdp().setOtherMode(top.high, top.low);
}

// No attribute is marked here: drawTriangles compares these values with the call being built and
// marks the change itself. `level` is the highest mipmap level, so level 0 is stored as a count of
// 1.
void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    textureTile = tile;
    textureLevels = uint8_t(level + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

void RSP::setObjRenderMode(uint32_t mode) {
    objRenderMode = mode;
    stateHub->markChanged(DrawAttributeObjRenderMode);
}

void RSP::setLight(uint32_t index, uint32_t address) {
    if (index >= kLightRecords) {
        return;
    }
    // The 16 bytes stay in console word order and are decoded in loadVertices. A failed read does
    // not raise the flag.
    if (stateHub->readRDRAM(fromSegmentedAligned(address), lights[index], 16)) {
        lightsChanged = true;
    }
}

void RSP::setLightColor(uint32_t index, uint32_t color) {
    if (index >= kLightRecords) {
        return;
    }
    // Fills both colour copies of the record, each as a full word. The lowest byte of the colour
    // also lands in bytes 3 and 7, which loadVertices reads as kc and kl for point lights.
    std::memcpy(lights[index] + 0, &color, 4);
    std::memcpy(lights[index] + 4, &color, 4);
    lightsChanged = true;
}

void RSP::setLightCount(uint32_t count) {
    // loadVertices sends records 0 to lightsInUse inclusive, one more than the count, so the count
    // stops one short of the array size.
    lightsInUse = std::min<uint32_t>(count & 0xFF, kLightRecords - 1);
    lightsChanged = true;
}

void RSP::setLookAt(uint32_t index, uint32_t address) {
    uint8_t record[16];
    if (index > 1 || !stateHub->readRDRAM(fromSegmentedAligned(address), record, 16)) {
        return;
    }
    const float x = float(int8_t(consoleU8(record, 8)));
    const float y = float(int8_t(consoleU8(record, 9)));
    const float z = float(int8_t(consoleU8(record, 10)));
    // A zero vector is kept as zero, since normalising it would divide by zero. Otherwise the
    // signed bytes are scaled to unit length: (0, 127, 0) becomes (0, 1, 0).
    if (x == 0 && y == 0 && z == 0) {
        lookAt[index] = Float4();
    } else {
        const float length = std::sqrt(x * x + y * y + z * z);
        lookAt[index] = {x / length, y / length, z / length, 0};
    }
    lookAtChanged = true;
}

void RSP::setLookAtVectors(const Float4& direction0, const Float4& direction1) {
    lookAt[0] = direction0;
    lookAt[1] = direction1;
    lookAtChanged = true;
}

void RSP::setFog(int16_t multiplier, int16_t offset) {
    fogFactors = {float(multiplier), float(offset)};
    fogChanged = true;
}

void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    stateHub->rdp().setColorImage(fmt, siz, width, fromSegmented(address));
}

void RSP::setDepthImage(uint32_t address) {
    stateHub->rdp().setDepthImage(fromSegmented(address));
}

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    stateHub->rdp().setTextureImage(fmt, siz, width, fromSegmented(address));
}

void RSP::setNoN(uint8_t value) {
    if (value != noN) {
        // Triangles already in the call were drawn under the old value, so that call is closed
        // before the value changes.
        stateHub->flushDrawCall();
        noN = value;
    }
}

// Returns 1 for a perspective projection, where the last matrix element is 0, and 2 for anything
// else. The test of m[1][1] keeps an all-zero matrix from passing as perspective.
uint32_t RSP::projectionType() const {
    const Matrix4& p = projectionStack[projectionStackSize - 1];
    return (p.m[3][3] == 0.0f && std::fabs(p.m[1][1]) > 1e-6f) ? 1 : 2;
}

void RSP::setVertex(uint32_t address, uint32_t count, uint32_t first) {
    // A batch that does not fit the slots is dropped whole, not shortened.
    if (first > 255 || first + count > uint32_t(kVertexSlots) || count == 0) {
        return;
    }
    const uint32_t source = fromSegmentedAligned(address);
    if (!stateHub->readRDRAM(source, vertices[first], count * 16)) {
        return;
    }
    loadVertices(source, first, first + count, 16, nullptr);
}

void RSP::setVertexColorTable(uint32_t address) {
    // Resolved at once, so later segment changes do not move the table.
    vertexColorTable = fromSegmentedAligned(address);
}

void RSP::setVertexColorIndexed(uint32_t address, uint32_t count, uint32_t first) {
    if (first > 255 || first + count > uint32_t(kVertexSlots) || count == 0) {
        return;
    }
    uint32_t source = fromSegmented(address);
    // These records are 12 bytes long and may start on any 4-byte boundary. The 8-byte rounding of
    // fromSegmentedAligned would shift an address ending in 4 back by one word, so the address is
    // aligned here instead.
    source = (stateHub->extendedAddressing && (source & 0x80000000u)) ? (source & 0x7FFFFFFF)
                                                                      : (source & 0xFFFFFC);
    const uint8_t* records = stateHub->rdramPointer(source, count * 12);
    if (records == nullptr) {
        return;
    }
    for (uint32_t k = 0; k < count; k++) {
        // Copy the record's 16-bit fields to their places in a standard slot (both keep console
        // words in host order, so a field at console offset o lives at host offset o ^ 2).
        const uint8_t* r = records + 12 * k;
        uint8_t* v = vertices[first + k];
        auto copyHalf = [&](uint32_t from, uint32_t to) { std::memcpy(v + (to ^ 2), r + (from ^ 2), 2); };
        copyHalf(0, 0);
        copyHalf(2, 2);
        copyHalf(4, 4);
        copyHalf(8, 8);
        copyHalf(10, 10);
        const uint8_t colorOffset = r[7 ^ 3];
        uint8_t color[4];
        // The pointer serves only to check that the entry can be read. The bytes are fetched one
        // at a time with the ^ 3 mapping, because an entry need not start on a word boundary.
        // Without a readable entry the colour is 0.
        const uint8_t* table = stateHub->rdramPointer(vertexColorTable + colorOffset, 4);
        for (uint32_t b = 0; b < 4; b++) {
            color[b] = table == nullptr ? 0 : stateHub->rdram()[(vertexColorTable + colorOffset + b) ^ 3];
            v[(12 + b) ^ 3] = color[b];
        }
    }
    // The stride is passed so that loadVertices can work out the index of the batch within its
    // array when float sources are on.
    loadVertices(source, first, first + count, 12, nullptr);
}

void RSP::setVertexWithPrevious(uint32_t address, uint32_t count, uint32_t first) {
    if (first > 255 || first + count > uint32_t(kVertexSlots) || count == 0) {
        return;
    }
    const uint32_t source = fromSegmentedAligned(address);
    const uint8_t* records = stateHub->rdramPointer(source, count * 24);
    if (records == nullptr) {
        return;
    }
    // Each 24-byte record is a standard vertex followed by its previous position at offsets 16, 18
    // and 20. The delta is current minus previous: x 100 after 90 gives 10. The subtraction is
    // done in int, so the full 16-bit range cannot overflow.
    Float3 deltas[kVertexSlots];
    for (uint32_t k = 0; k < count; k++) {
        const uint8_t* r = records + 24 * k;
        std::memcpy(vertices[first + k], r, 16);
        deltas[k] = {float(consoleS16(r, 0) - consoleS16(r, 16)), float(consoleS16(r, 2) - consoleS16(r, 18)),
                     float(consoleS16(r, 4) - consoleS16(r, 20))};
    }
    loadVertices(source, first, first + count, 24, deltas);
}

void RSP::setVertexSource(bool enabled, uint32_t slot, uint32_t floats, uint32_t base) {
    if (slot > 1) {
        return; // only positions and position deltas have a source
    }
    // Both addresses are stored as given and resolved in loadVertices, so they follow the segment
    // table at the time of each batch.
    vertexSourceEnabled[slot] = enabled;
    vertexSourceFloats[slot] = floats;
    vertexSourceBase[slot] = base;
}

void RSP::beginVertexTest(uint8_t slot) {
    vertexTestMode = 1;
    // The workload index is kept, not the slot, because the slot may be reloaded before
    // endVertexTest. That is also why endVertexTest draws with `raw` set.
    vertexTestVertex = vertexWorkloadIndex[slot];
    // Marking before and after the draw gives the one-point triangle a call of its own, so
    // neighbouring triangles are not built with the test mode.
    stateHub->markChanged(DrawAttributeVertexTest);
    drawTriangles(slot, slot, slot, false);
    vertexTestMode = 0;
    stateHub->markChanged(DrawAttributeVertexTest);
}

void RSP::endVertexTest() {
    vertexTestMode = 2;
    stateHub->markChanged(DrawAttributeVertexTest);
    drawTriangles(vertexTestVertex, vertexTestVertex, vertexTestVertex, true);
    vertexTestMode = 0;
    stateHub->markChanged(DrawAttributeVertexTest);
}

void RSP::addProjection(uint32_t type) {
    // Vertices loaded after an image change belong to the pair that change starts.
    stateHub->rdp().checkFramebufferPair();
    Workload& w = stateHub->workload();
    DrawData& dd = w.drawData;
    sendGroup(projectionGroups);
    // All the lists below grow together, so projectionIndex picks the matrices, group, viewport,
    // origin and clip ratios of one projection. A new per-projection list has to be extended in
    // this block too. If nothing changed, the previous index is reused.
    if (projectionChanged || viewportChanged) {
        const int k = projectionStackSize - 1;
        projectionIndex = uint16_t(dd.viewMatrices.size());
        // The map value must be the position that the push further down will fill, so the size is
        // read first.
        dd.matrixAddressMap.emplace(projectionAddress[k], uint32_t(dd.projectionGroupIndices.size()));
        if (rebaseActive) {
            dd.viewMatrices.push_back(multiply(invRebaseViewMatrix, viewStack[k]));
            dd.projectionMatrices.push_back(multiply(invRebaseProjectionMatrix, projectionStack[k]));
            dd.viewProjectionMatrices.push_back(multiply(invRebaseMatrix, viewProjectionStack[k]));
        } else {
            dd.viewMatrices.push_back(viewStack[k]);
            dd.projectionMatrices.push_back(projectionStack[k]);
            dd.viewProjectionMatrices.push_back(viewProjectionStack[k]);
        }
        dd.projectionGroupIndices.push_back(projectionGroups.workloadRecord);
        dd.viewports.push_back(viewportStack[viewportStackSize - 1]);
        dd.viewportOrigins.push_back(viewportOriginStack[viewportStackSize - 1]);
        dd.clipRatios.push_back({{clipRatio[0], clipRatio[1], clipRatio[2], clipRatio[3]}});
        projectionChanged = false;
        viewportChanged = false;
    }
    // A projection has to belong to a framebuffer pair, so the first one of a workload opens a
    // pair from the current images.
    if (w.framebufferPairs.empty()) {
        const RDP& rdp = stateHub->rdp();
        w.addFramebufferPair(rdp.colorImage.address, rdp.colorImage.fmt, rdp.colorImage.siz,
                             rdp.colorImage.width, rdp.depthImageAddress);
    }
    projectionSlot = int32_t(w.addProjection(projectionIndex, ProjectionType(type)));
}

// Expects the raw records in slots first to end - 1 already. State is sent before the vertices
// because each vertex stores the indices of its transform, projection, lights, fog and look-at
// record. `source` and `stride` only serve to locate the batch in float arrays; `deltas` may be
// null.
void RSP::loadVertices(uint32_t source, uint32_t first, uint32_t end, uint32_t stride, const Float3* deltas) {
    Workload& w = stateHub->workload();
    DrawData& dd = w.drawData;
    sendGroup(modelViewGroups);
    if (modelViewProjChanged || modelViewProjInserted) {
        Matrix4 world;
        if (modelViewProjChanged) {
            computeModelViewProjection();
            world = modelViewStack[modelViewStackSize - 1];
        } else {
            modelViewProjInserted = false;
            Matrix4& inv = invViewProjectionStack[projectionStackSize - 1];
            if (!invViewProjectionValid) {
                inv = inverse(viewProjectionStack[projectionStackSize - 1]);
                invViewProjectionValid = true;
            }
            // An inserted matrix has no world part of its own. Multiplying by the inverse
            // view-projection gives the world matrix that yields the inserted one when the
            // workload applies its view-projection.
            world = multiply(modelViewProj, inv);
        }
        if (rebaseActive) {
            world = multiply(world, rebaseMatrix);
        }
        transformIndex = uint16_t(dd.worldTransforms.size());
        dd.worldTransforms.push_back(world);
        dd.matrixAddressMap.emplace(modelViewAddress[modelViewStackSize - 1],
                                    uint32_t(dd.transformGroupIndices.size()));
        dd.transformGroupIndices.push_back(modelViewGroups.workloadRecord);
        dd.transformSegmentedAddresses.push_back(modelViewSegmentedAddress[modelViewStackSize - 1]);
        dd.transformAddresses.push_back(modelViewAddress[modelViewStackSize - 1]);
        // The vertices are added further down, so the current count is the index of the first one
        // to use this transform.
        dd.transformFirstVertices.push_back(uint32_t(dd.vertexCount()));
    }
    if (projectionSlot < 0 || projectionChanged || viewportChanged) {
        // The open draw call belongs to the old projection and must be closed before a new one is
        // added.
        stateHub->flushDrawCall();
        addProjection(projectionType());
    }
    const uint32_t g = geometryMode();
    if (g & GeometryMode::Lighting) {
        // Lights are sent only when a lit batch needs them. The flag stays up through unlit
        // batches, and unchanged lights reuse the last set.
        if (lightsChanged) {
            firstLightRecord = uint32_t(dd.lightRecords.size());
            lightSetSize = lightsInUse + 1;
            const bool pointLights = (g & GeometryMode::PointLighting) && stateHub->currentGBI() != nullptr &&
                                     stateHub->currentGBI()->pointLighting;
            for (uint32_t k = 0; k <= lightsInUse; k++) {
                const uint8_t* l = lights[k];
                LightRecord r;
                r.color = {consoleU8(l, 0) / 255.0f, consoleU8(l, 1) / 255.0f, consoleU8(l, 2) / 255.0f};
                r.colorCopy = {consoleU8(l, 4) / 255.0f, consoleU8(l, 5) / 255.0f, consoleU8(l, 6) / 255.0f};
                const uint8_t kc = consoleU8(l, 3);
                // A light is a point light only if the geometry mode asks for it, the microcode
                // supports it and kc is not 0. Otherwise bytes 8 to 10 are read as a signed
                // direction.
                if (pointLights && kc != 0) {
                    r.position = {float(consoleS16(l, 8)), float(consoleS16(l, 10)),
                                  float(consoleS16(l, 12))};
                    r.kc = kc;
                    r.kl = consoleU8(l, 7);
                    r.kq = consoleU8(l, 14);
                } else {
                    r.position =
                        rebaseDirection(float(int8_t(consoleU8(l, 8))), float(int8_t(consoleU8(l, 9))),
                                        float(int8_t(consoleU8(l, 10))));
                }
                dd.lightRecords.push_back(r);
            }
            stateHub->markChanged(DrawAttributeLights);
            lightsChanged = false;
        }
        lightIndex = uint16_t(firstLightRecord);
        lightCount = uint8_t(lightSetSize);
    } else {
        lightIndex = 0;
        lightCount = 0;
    }
    if (g & GeometryMode::Fog) {
        if (fogChanged) {
            fogRecordIndex = uint32_t(dd.fogRecords.size());
            dd.fogRecords.push_back(fogFactors);
            fogChanged = false;
        }
        // Stored plus one, so that 0 can mean no fog: record 0 is index 1.
        fogIndex = uint16_t(fogRecordIndex + 1);
    } else {
        fogIndex = 0;
    }
    const bool texGen = (g & GeometryMode::Lighting) && (g & GeometryMode::TextureGen);
    if (texGen) {
        if (lookAtChanged) {
            lookAtRecordIndex = uint32_t(dd.lookAtRecords.size());
            auto turned = [&](const Float4& d) {
                const Float3 r = rebaseDirection(d.x, d.y, d.z);
                return Float4{r.x, r.y, r.z, 0};
            };
            dd.lookAtRecords.push_back({turned(lookAt[0]), turned(lookAt[1])});
            lookAtChanged = false;
        }
        // Bit 0 says that coordinates are generated, bit 1 picks the linear form and the rest is
        // the look-at record. Record 3 with linear generation gives 15.
        texGenWord = uint16_t((lookAtRecordIndex << 2) | 1 | ((g & GeometryMode::TextureGenLinear) ? 2 : 0));
    } else {
        texGenWord = 0;
    }
    // Float sources that override positions (slot 0) or deltas (slot 1) of this batch. A source
    // whose base lies after the batch, or whose floats leave console memory, is not used.
    const uint8_t* floatSource[2] = {};
    for (uint32_t s = 0; s < 2; s++) {
        if (!vertexSourceEnabled[s]) {
            continue;
        }
        const uint32_t floats = fromSegmentedAligned(vertexSourceFloats[s]);
        const uint32_t arrayBase = fromSegmentedAligned(vertexSourceBase[s]);
        if (source < arrayBase) {
            continue;
        }
        // The position of the batch in its vertex array selects the matching floats, three per
        // vertex. With the base at 0x1000, source 0x1040 and stride 16, the batch starts at vertex
        // 4, float 12, byte 48. The sum is made in 64 bits to catch addresses past 32 bits.
        const uint64_t j = uint64_t((source - arrayBase) / stride) * 3;
        const uint64_t at = uint64_t(floats) + 4 * j;
        if (at <= UINT32_MAX) {
            floatSource[s] = stateHub->rdramPointer(uint32_t(at), 12 * (end - first));
        }
    }
    const ViewportRecord& vp = viewportStack[viewportStackSize - 1];
    const size_t base = dd.vertexCount();
    dd.resizeVertices(base + (end - first));
    for (uint32_t i = first; i < end; i++) {
        const size_t n = base + (i - first);
        const uint8_t* v = vertices[i];
        Float4 position{float(consoleS16(v, 0)), float(consoleS16(v, 2)), float(consoleS16(v, 4)), 1.0f};
        if (floatSource[0] != nullptr) {
            float f[3];
            std::memcpy(f, floatSource[0] + 12 * (i - first), 12);
            position = {f[0], f[1], f[2], 1.0f};
        }
        dd.positions[n] = {position.x, position.y, position.z};
        // A float source takes precedence over the deltas passed in.
        if (floatSource[1] != nullptr) {
            float f[3];
            std::memcpy(f, floatSource[1] + 12 * (i - first), 12);
            dd.positionDeltas[n] = {f[0], f[1], f[2]};
        } else if (deltas != nullptr) {
            dd.positionDeltas[n] = deltas[i - first];
        }
        dd.colors[n] = uint32_t(consoleU8(v, 12)) | uint32_t(consoleU8(v, 13)) << 8 |
                       uint32_t(consoleU8(v, 14)) << 16 | uint32_t(consoleU8(v, 15)) << 24;
        dd.projectionIndices[n] = projectionIndex;
        dd.transformIndices[n] = transformIndex;
        dd.fogIndices[n] = fogIndex;
        dd.lightIndices[n] = lightIndex;
        dd.lightCounts[n] = lightCount;
        dd.texGenWords[n] = texGenWord;
        vertexWorkloadIndex[i] = uint32_t(n);
        // No face uses the new vertex yet, so modifyVertex may change it in place.
        emittedVertices.reset(i);
        // The combined matrix is not rebased. The rebase cancels out between the stored world and
        // view-projection matrices, so the result agrees with them.
        const Float4 clip = transformPoint(position, modelViewProj);
        dd.clipPositions[n] = clip;
        // y is negated because screen rows count downwards. Clip (1, 1, 0, 2) with scale and
        // translate 160 and 120 lands at x = 240, y = 60. A w of 0 gives infinity or NaN, which
        // drawTriangles keeps out of its bounds.
        dd.screenPositions[n] = {clip.x / clip.w * vp.scale[0] + vp.translate[0],
                                 -clip.y / clip.w * vp.scale[1] + vp.translate[1],
                                 clip.z / clip.w * vp.scale[2] + vp.translate[2], 0.0f};
        if (texGen) {
            // Generated coordinates depend on the normal and look-at, so only the scales are
            // stored; texGenWords tells readers which meaning applies.
            dd.texcoords[n] = {float(textureScaleS), float(textureScaleT)};
        } else {
            // 2^-21 joins the 5 fraction bits of the coordinate with the 16 of the scale. A raw s
            // of 1024 (32 texels) at scale 0x8000 gives 16.
            constexpr float k2Pow21 = 1.0f / 2097152.0f;
            dd.texcoords[n] = {float(consoleS16(v, 8)) * float(textureScaleS) * k2Pow21,
                               float(consoleS16(v, 10)) * float(textureScaleT) * k2Pow21};
        }
    }
}

void RSP::noteTextureLod(DrawCall& call, const uint32_t index[3]) {
    // Generated texture coordinates may need the finest level anywhere.
    float lod = -std::numeric_limits<float>::infinity();
    if ((geometryMode() & GeometryMode::TextureGen) == 0) {
        const DrawData& dd = stateHub->workload().drawData;
        float positions[12], s[3], t[3];
        for (int k = 0; k < 3; k++) {
            const Float4& clip = dd.clipPositions[index[k]];
            positions[k * 4 + 0] = clip.x;
            positions[k * 4 + 1] = clip.y;
            positions[k * 4 + 2] = clip.z;
            positions[k * 4 + 3] = clip.w;
            s[k] = dd.texcoords[index[k]].x;
            t[k] = dd.texcoords[index[k]].y;
        }
        // The record's scales are in pixels already (the console's quarter pixels divided by 4).
        const ViewportRecord& viewport = viewportStack[viewportStackSize - 1];
        lod = TextureLodReport::estimateTriangleLod(positions, s, t, viewport.scale[0], viewport.scale[1],
                                                    16.0f);
    }
    if (!std::isnan(lod)) {
        call.minLod = std::min(call.minLod, lod);
    }
}

// Appends one face to the current call and widens the pair's drawn area. a, b and c are slots, or
// workload indices when `raw` is set. Once the face is stored, the later returns skip only the
// bounds, so a face judged hidden here is still in the call.
void RSP::drawTriangles(uint32_t a, uint32_t b, uint32_t c, bool raw) {
    const uint32_t g = geometryMode();
    if ((g & cullBothMask) == cullBothMask) {
        return; // both faces culled, or no microcode selected yet
    }
    RDP& rdp = stateHub->rdp();
    rdp.checkFramebufferPair();
    Workload& w = stateHub->workload();
    const uint32_t type = projectionType();
    // A framebuffer pair that has just begun holds no projection, and a matrix change may have
    // altered the type. Either way the projection is added again before the face.
    if (w.framebufferPairs.empty() ||
        !w.framebufferPairs.back().findLastProjection(projectionIndex, ProjectionType(type))) {
        stateHub->flushDrawCall();
        addProjection(type);
    }
    DrawCall& call = stateHub->drawCall();
    if (call.textureOn != textureOn || call.textureTile != textureTile ||
        call.textureLevels != textureLevels) {
        call.textureOn = textureOn;
        call.textureTile = textureTile;
        call.textureLevels = textureLevels;
        stateHub->markChanged(DrawAttributeTexture);
    }
    // Any marked attribute ends the call so far, and the new call then takes up the current state.
    // This has to come before the face is added, or the face would be counted in the old call.
    if (stateHub->flushIfChanged()) {
        stateHub->updateDrawCallState();
    }
    if ((g & cullBothMask) == cullFrontMask && cullFrontMask != 0) {
        // Swapping two corners reverses the winding, so front-face culling becomes back-face
        // culling and the single facing test below serves both.
        std::swap(a, c);
    }
    DrawData& dd = w.drawData;
    const size_t vertexCount = dd.vertexCount();
    uint32_t index[3] = {a, b, c};
    for (uint32_t& i : index) {
        if (!raw) {
            i &= 0xFF;
            // Records that a face now uses this slot's vertex, which makes a later modifyVertex
            // work on a copy.
            emittedVertices.set(i);
            i = vertexWorkloadIndex[i];
        }
        if (i >= vertexCount) {
            return; // no vertex was ever loaded there
        }
    }
    dd.faceIndices.insert(dd.faceIndices.end(), index, index + 3);
    const bool sampled = call.tileCount != 0;
    for (uint32_t i : index) {
        if (sampled) {
            const Float2& tc = dd.texcoords[i];
            if (dd.texGenWords[i] & 1) {
                // A generated coordinate is the normal against the look-at (0 to 1024) times the scales
                // the vertex holds (in 65536ths), and the look-at turns between game frames: the draw
                // may sample anywhere from the origin to the scales' reach.
                constexpr float kGeneratedReach = 1024.0f / 65536.0f;
                rdp.addSampledPoint(0.0f, 0.0f);
                rdp.addSampledPoint(tc.x * kGeneratedReach, tc.y * kGeneratedReach);
            } else {
                rdp.addSampledPoint(tc.x, tc.y);
            }
        }
        // Tracks the lowest and highest transform index used by the call.
        call.minTransformIndex = std::min(call.minTransformIndex, dd.transformIndices[i]);
        call.maxTransformIndex = std::max(call.maxTransformIndex, dd.transformIndices[i]);
    }
    call.triangleCount++;
    if (textureOn != 0 && isTextureResidencyTracked()) {
        noteTextureLod(call, index);
    }
    const Float4& p0 = dd.screenPositions[index[0]];
    const Float4& p1 = dd.screenPositions[index[1]];
    const Float4& p2 = dd.screenPositions[index[2]];
    if (g & cullBothMask) {
        const float ex = p1.x - p0.x, ey = p1.y - p0.y, fx = p2.x - p0.x, fy = p2.y - p0.y;
        // Twice the signed area on screen. Corners (0,0), (0,10), (10,0) give 10 x 10 - 0 = 100
        // and are kept; the opposite order gives -100. The negated comparison also drops NaN.
        const float facing = ey * fx - fy * ex;
        if (!(facing >= 0.0f)) {
            return;
        }
    }
    const FixedPointRect& scissor = rdp.scissor();
    if (scissor.isNull()) {
        return;
    }
    FramebufferPair& pair = w.framebufferPairs.back();
    pair.scissorUnionRect.merge(scissor);
    // Bounds in quarter pixels; a vertex at infinity (w = 0) leaves them alone rather than
    // converting a non-finite value.
    FixedPointRect bounds;
    for (const Float4* p : {&p0, &p1, &p2}) {
        // One comparison each also rejects NaN and infinity.
        if (!(std::fabs(p->x) <= 1e8f && std::fabs(p->y) <= 1e8f)) {
            return;
        }
        // The right and bottom edges are rounded up to whole pixels so that partly covered ones
        // count: x = 10.3 gives 41 as a left edge and 44 as a right edge.
        bounds.left = std::min(bounds.left, int32_t(p->x * 4.0f));
        bounds.top = std::min(bounds.top, int32_t(p->y * 4.0f));
        bounds.right = std::max(bounds.right, ceilToInt(p->x) * 4);
        bounds.bottom = std::max(bounds.bottom, ceilToInt(p->y) * 4);
    }
    // In wide screen, a perspective triangle wholly to the left or right of the scissor can still
    // be visible in the added area. It is counted over the full scissor width, or its rows would
    // be missing from the drawn area.
    if (wideScreen && type == 1 && (bounds.right <= scissor.left || bounds.left >= scissor.right) &&
        wideScreenBoundsEnabled()) {
        bounds.left = scissor.left;
        bounds.right = scissor.right;
    }
    const FixedPointRect clipped = bounds.intersection(scissor);
    if (!clipped.isNull()) {
        pair.drawColorRect.merge(clipped);
        // Only draws that write depth extend the depth area; a draw that merely tests it does not.
        if (otherModeStack[otherModeStackSize - 1].low & OtherModeL::ZUpdateBit) {
            pair.drawDepthRect.merge(clipped);
        }
    }
}

void RSP::modifyVertex(uint16_t slot, uint16_t offset, uint32_t value) {
    if (slot > 255) {
        return;
    }
    DrawData& dd = stateHub->workload().drawData;
    uint32_t n = vertexWorkloadIndex[slot];
    if (n >= dd.vertexCount()) {
        return;
    }
    // Faces already stored must keep the vertex as it was, so the change goes to a copy and the
    // slot is pointed at it. The per-vertex arrays are copied one by one, so a newly added array
    // needs a line here. Further changes before the next draw reuse the copy.
    if (emittedVertices.test(slot)) {
        const uint32_t copy = uint32_t(dd.vertexCount());
        dd.resizeVertices(copy + 1);
        dd.positions[copy] = dd.positions[n];
        dd.positionDeltas[copy] = dd.positionDeltas[n];
        dd.texcoords[copy] = dd.texcoords[n];
        dd.texcoordDeltas[copy] = dd.texcoordDeltas[n];
        dd.colors[copy] = dd.colors[n];
        dd.projectionIndices[copy] = dd.projectionIndices[n];
        dd.transformIndices[copy] = dd.transformIndices[n];
        dd.fogIndices[copy] = dd.fogIndices[n];
        dd.lightIndices[copy] = dd.lightIndices[n];
        dd.lightCounts[copy] = dd.lightCounts[n];
        dd.texGenWords[copy] = dd.texGenWords[n];
        dd.clipPositions[copy] = dd.clipPositions[n];
        dd.screenPositions[copy] = dd.screenPositions[n];
        vertexWorkloadIndex[slot] = copy;
        emittedVertices.reset(slot);
        n = copy;
    }
    switch (offset) {
    case 0x10: // G_MWO_POINT_RGBA
        // Reverses the bytes into the packing loadVertices uses, red lowest: 0x11223344 becomes
        // 0x44332211. Fog and lighting are switched off for the vertex so that the given colour
        // stays as it is.
        dd.colors[n] = (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
        dd.fogIndices[n] = 0;
        dd.lightIndices[n] = 0;
        dd.lightCounts[n] = 0;
        break;
    case 0x14: // G_MWO_POINT_ST
        // The values are already scaled by the caller, so only the 5 fraction bits are removed: 64
        // becomes 2 texels. Clearing the texgen word stops them from being read as scales.
        dd.texcoords[n] = {float(int16_t(value >> 16)) / 32.0f, float(int16_t(value)) / 32.0f};
        dd.texGenWords[n] = 0;
        break;
    case 0x18: // G_MWO_POINT_XYSCREEN
        // Edits are stored as pairs of a key and the raw value. The key is twice the vertex index,
        // plus 1 for depth, so vertex 7 uses 14 for x and y and 15 for z. The CPU copy is updated
        // as well, since drawTriangles takes its bounds from it.
        dd.screenPositionEdits.push_back(2 * n);
        dd.screenPositionEdits.push_back(value);
        dd.screenPositions[n].x = float(int16_t(value >> 16)) / 4.0f;
        dd.screenPositions[n].y = float(int16_t(value)) / 4.0f;
        break;
    case 0x1C: // G_MWO_POINT_ZSCREEN
        dd.screenPositionEdits.push_back(2 * n + 1);
        dd.screenPositionEdits.push_back(value);
        dd.screenPositions[n].z = float(value) / 65536.0f;
        break;
    default:
        break;
    }
}

namespace {
// Leaves the command pointer one command before the target, so that the interpreter's normal
// advance lands on it. An unreadable target sets the pointer to null.
void branchTo(StateHub* hub, const RSP& rsp, uint32_t target, const DisplayListCommand** cmd) {
    const uint8_t* host = hub->rdramPointer(rsp.fromSegmentedAligned(target), 8);
    *cmd = host == nullptr ? nullptr : reinterpret_cast<const DisplayListCommand*>(host) - 1;
}
} // namespace

void RSP::branchZ(uint32_t target, uint16_t slot, uint32_t value, const DisplayListCommand** cmd) {
    const DrawData& dd = stateHub->workload().drawData;
    const uint32_t n = vertexWorkloadIndex[slot & 0xFF];
    const bool forced = stateHub->forceBranch || (forceBranch & 1);
    // Branches when the vertex is nearer than the given depth. A stored z of 0.25 compares as 256,
    // so 0x01010000 (257) branches and 0x01000000 (256) does not. A NaN depth does not branch. A
    // forced branch skips both the comparison and the check that the vertex exists.
    if (!forced &&
        (n >= dd.vertexCount() || !(float(value) / 65536.0f > dd.screenPositions[n].z * 1024.0f))) {
        return;
    }
    branchTo(stateHub, *this, target, cmd);
}

void RSP::branchW(uint32_t target, uint16_t slot, uint32_t value, const DisplayListCommand** cmd) {
    const DrawData& dd = stateHub->workload().drawData;
    const uint32_t n = vertexWorkloadIndex[slot & 0xFF];
    const bool forced = stateHub->forceBranch || (forceBranch & 1);
    // The value is compared with clip-space w as a plain integer, unlike the 16.16 depth in
    // branchZ. Equality does not branch.
    if (!forced && (n >= dd.vertexCount() || !(float(value) > dd.clipPositions[n].w))) {
        return;
    }
    branchTo(stateHub, *this, target, cmd);
}

} // namespace RO64
