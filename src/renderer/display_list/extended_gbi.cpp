/*
 * Decodes display list commands of the renderer's own set and turns them into calls on the RSP,
 * the RDP and the interpreter's per-frame values. `control` recognises the magic word and switches
 * the command set on or off through `extendedOpcode`; `dispatch` then uses the low 24 bits of w0
 * as an index into `kCommands`. Handlers share one signature and receive the walk's command
 * pointer by address, so they can step it over extra commands or set it to null to end the walk.
 * `resetFrameValues` puts the state held in the interpreter and the hub back to its defaults, so a
 * later list has to enable the set again.
 */
#include "renderer/display_list/extended_gbi.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/gbi_common.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"

namespace RO64 {

namespace {

constexpr uint32_t bits(uint32_t word, uint32_t shift, uint32_t width) {
    return GBI::extractBits(word, shift, width);
}
// Sign-extends the upper half, so coordinates left of or above an origin survive: 0xFFFC0010 gives
// -4 here and 16 from `low16`.
int32_t high16(uint32_t word) {
    return int16_t(word >> 16);
}
int32_t low16(uint32_t word) {
    return int16_t(word & 0xFFFF);
}

// The `count` commands after this one, or null (and the walk ends) when they leave console memory.
// The command pointer is left on the last one consumed.
const DisplayListCommand* followers(StateHub* hub, const DisplayListCommand** cmd, uint32_t count) {
    // The whole span of 8 bytes per command is checked before the pointer moves or anything is
    // read. Since success moves `*cmd`, a handler that needs its own w1 has to copy it before
    // calling this; afterwards `*cmd` points at the last follower.
    const DisplayListCommand* first = *cmd + 1;
    if (hub->rdramPointer(hub->rdramAddressOf(first), 8 * count) == nullptr) {
        *cmd = nullptr;
        return nullptr;
    }
    *cmd += count;
    return first;
}

// Sets the two origins only; the other fields stay as `RectAlignment` initialises them.
// `alignmentOf` adds the offsets on top, and `setScissorAlignment` the bounds as well.
RectAlignment originsOnly(uint16_t left, uint16_t right) {
    RectAlignment a;
    a.leftOrigin = left;
    a.rightOrigin = right;
    return a;
}

// Needs a hub with an interpreter, because the pointer is dereferenced at once. What is written
// here lasts until another command overwrites it or `resetFrameValues` runs.
ExtendedGBIValues& values(StateHub* hub) {
    return hub->interpreter()->extendedValues;
}

// Fills table entries that have no effect, since `dispatch` calls the entry without testing it for
// null.
void noop(StateHub*, const DisplayListCommand**) {}

void textureRectangle(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    // Two followers: the first carries the four edges, the second four more signed 16-bit values,
    // each pair packed high half first.
    const DisplayListCommand* next = followers(hub, cmd, 2);
    if (next == nullptr) {
        return;
    }
    hub->rdp().texRectAligned(high16(next[0].w0), low16(next[0].w0), high16(next[0].w1), low16(next[0].w1),
                              uint8_t(bits(w1, 0, 3)), int16_t(high16(next[1].w0)),
                              int16_t(low16(next[1].w0)), int16_t(high16(next[1].w1)),
                              int16_t(low16(next[1].w1)), bits(w1, 7, 1) != 0,
                              originsOnly(uint16_t(bits(w1, 3, 12)), uint16_t(bits(w1, 15, 12))));
}

void fillRectangle(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    const DisplayListCommand* next = followers(hub, cmd, 1);
    if (next == nullptr) {
        return;
    }
    // The origins are two 12-bit fields side by side in w1: 0x00400200 gives left 0x200 and right
    // 0x400. The edges are signed and come from the follower.
    hub->rdp().fillRectAligned(high16(next->w0), low16(next->w0), high16(next->w1), low16(next->w1),
                               originsOnly(uint16_t(bits(w1, 0, 12)), uint16_t(bits(w1, 12, 12))));
}

void setViewport(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    const DisplayListCommand* next = followers(hub, cmd, 1);
    if (next != nullptr) {
        // Only the follower's w1 is used, and both offsets are passed as zero.
        // `setViewportAlignment` is the command that supplies offsets.
        hub->rsp().setViewportAligned(next->w1, uint16_t(bits(w1, 0, 12)), 0, 0);
    }
}

void setScissor(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    const DisplayListCommand* next = followers(hub, cmd, 1);
    if (next == nullptr) {
        return;
    }
    // The two lowest bits of w1 hold a separate value here, so the origins start at bits 2 and 14
    // instead of 0 and 12 as in `fillRectangle`.
    hub->rdp().setScissorAligned(uint8_t(bits(w1, 0, 2)), high16(next->w0), low16(next->w0), high16(next->w1),
                                 low16(next->w1),
                                 originsOnly(uint16_t(bits(w1, 2, 12)), uint16_t(bits(w1, 14, 12))));
}

// Origins from w1, offsets from the next command.
RectAlignment alignmentOf(uint32_t w1, const DisplayListCommand& next) {
    RectAlignment a = originsOnly(uint16_t(bits(w1, 0, 12)), uint16_t(bits(w1, 12, 12)));
    a.leftOffset = high16(next.w0);
    a.topOffset = low16(next.w0);
    a.rightOffset = high16(next.w1);
    a.bottomOffset = low16(next.w1);
    return a;
}

void setRectAlignment(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    if (const DisplayListCommand* next = followers(hub, cmd, 1)) {
        hub->rdp().setRectAlignment(alignmentOf(w1, next[0]));
    }
}

void setViewportAlignment(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    if (const DisplayListCommand* next = followers(hub, cmd, 1)) {
        // A viewport takes one origin and one pair of offsets, so the follower's w1 is consumed
        // but not read.
        hub->rsp().setViewportAlign(uint16_t(bits(w1, 0, 12)), int16_t(high16(next->w0)),
                                    int16_t(low16(next->w0)));
    }
}

void setScissorAlignment(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    const DisplayListCommand* next = followers(hub, cmd, 2);
    if (next == nullptr) {
        return;
    }
    // The first follower has the same layout as in `setRectAlignment`; the second adds the signed
    // bounds, minimum in w0 and maximum in w1.
    RectAlignment a = alignmentOf(w1, next[0]);
    a.minX = high16(next[1].w0);
    a.minY = low16(next[1].w0);
    a.maxX = high16(next[1].w1);
    a.maxY = low16(next[1].w1);
    hub->rdp().setScissorAlignment(a);
}

void setDisplayRate(StateHub* hub, const DisplayListCommand** cmd) {
    // All 16 bits are stored, so a list can send 0xFFFF to go back to the detected rate within the
    // frame.
    values(hub).workloadValueOverride = uint16_t(bits((*cmd)->w1, 0, 16));
}

void vertexZTest(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().beginVertexTest(uint8_t(bits((*cmd)->w1, 0, 8)));
}
void endVertexZTest(StateHub* hub, const DisplayListCommand**) {
    hub->rsp().endVertexTest();
}

// The group settings packed into the next command's w0, in record order.
void groupSettings(uint32_t w, uint8_t settings[12], uint8_t& editable) {
    // Bit position of each setting, indexed by its place in the record. The order is not
    // ascending: settings 7 and 9 sit above the rest, at bits 22 and 24. Setting 0 is one bit wide
    // and the others two, so a word of 0x200000 gives settings[11] = 2. Bits 0 and 1 belong to
    // `matrixGroup`, and bit 19 is the editable flag.
    static constexpr uint8_t kShift[12] = {2, 3, 5, 7, 9, 11, 13, 22, 15, 24, 17, 20};
    for (int i = 0; i < 12; i++) {
        settings[i] = uint8_t(bits(w, kShift[i], i == 0 ? 1 : 2));
    }
    editable = uint8_t(bits(w, 19, 1));
}

// One body serves two table entries: 12 sets a group and 19 edits one. The group id takes the
// whole of w1, which is why the settings need a follower.
template <bool Edit> void matrixGroup(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t id = (*cmd)->w1;
    const DisplayListCommand* next = followers(hub, cmd, 1);
    if (next == nullptr) {
        return;
    }
    uint8_t settings[12];
    uint8_t editable;
    groupSettings(next->w0, settings, editable);
    // Bit 0 is honoured only when setting a group; an edit passes false for it whatever the list
    // says. Bit 1 is passed on in both forms.
    hub->rsp().setMatrixGroup(id, !Edit && bits(next->w0, 0, 1) != 0, bits(next->w0, 1, 1) != 0, settings,
                              editable, Edit);
}

void popMatrixGroup(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().popMatrixGroup(bits((*cmd)->w1, 0, 8), bits((*cmd)->w0, 8, 1) != 0);
}

void setUpscaleOptIn(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setExtendedFlag0(bits((*cmd)->w1, 0, 1) != 0);
}
void setFilterMode(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setExtendedFlags12(bits((*cmd)->w1, 0, 2));
}
void setLodScaleOptIn(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setExtendedFlag3(bits((*cmd)->w1, 0, 1) != 0);
}
void forceBranch(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setForceBranch(uint8_t(bits((*cmd)->w1, 0, 1)));
}
void setRenderToRam(StateHub* hub, const DisplayListCommand** cmd) {
    // Can store only 0 or 1, never the 0xFF that stands for the user's option, so that default
    // returns only with `resetFrameValues`.
    values(hub).configFlagOverride = uint8_t(bits((*cmd)->w1, 0, 1));
}

void vertex(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    if (const DisplayListCommand* next = followers(hub, cmd, 1)) {
        // The follower's w1 is passed whole, then bits 8 to 15 of the command's w1, then bits 0 to
        // 7.
        hub->rsp().setVertexWithPrevious(next->w1, bits(w1, 8, 8), bits(w1, 0, 8));
    }
}

// Push and pop of one piece of state.
template <typename Unit, void (Unit::*Operation)()> void stackOp(StateHub* hub, const DisplayListCommand**) {
    if constexpr (std::is_same_v<Unit, RSP>) {
        (hub->rsp().*Operation)();
    } else {
        (hub->rdp().*Operation)();
    }
}

void setWorkloadScale(StateHub* hub, const DisplayListCommand** cmd) {
    // Unsigned fixed point with ten fraction bits: 0x0400 gives 1.0, the default, and 0x0600 gives
    // 1.5. The largest value is just under 64.
    values(hub).workloadScale = float(bits((*cmd)->w1, 0, 16)) / 1024.0f;
}
void setExtendedAddressing(StateHub* hub, const DisplayListCommand** cmd) {
    // Kept in the hub rather than among the interpreter's values, so `resetFrameValues` clears it
    // separately.
    hub->extendedAddressing = bits((*cmd)->w1, 0, 1) != 0;
}
void setRebaseProjection(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setRebaseProjectionMatrix((*cmd)->w1);
}
void setRebaseView(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rsp().setRebaseViewMatrix((*cmd)->w1);
}
void setNearClipping(StateHub* hub, const DisplayListCommand** cmd) {
    // The sense is inverted: the command's bit says that near clipping is on, while the RSP flag
    // says that it is off. A 1 in the list therefore stores 0.
    hub->rsp().setNoN(uint8_t(bits((*cmd)->w1, 0, 1) == 0));
}

void floatMatrix(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    if (const DisplayListCommand* next = followers(hub, cmd, 1)) {
        RSP& rsp = hub->rsp();
        // Bits set in `pushFlag` are flipped in the parameters, so one encoding works whichever
        // sense of the push bit the RSP is set up for. With a `pushFlag` of 1, parameters 0x03
        // become 0x02; with 0 they pass unchanged.
        rsp.loadFloatMatrix(next->w1, uint8_t(bits(w1, 0, 8) ^ rsp.pushFlag));
    }
}

void setVertexSource(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    if (const DisplayListCommand* next = followers(hub, cmd, 1)) {
        // The follower is consumed even when bit 0 is clear, so a list must send both commands in
        // either case.
        hub->rsp().setVertexSource(bits(w1, 0, 1) != 0, bits(w1, 1, 4), next->w0, next->w1);
    }
}

void setWorkloadPair(StateHub* hub, const DisplayListCommand** cmd) {
    const uint32_t w1 = (*cmd)->w1;
    // Signed quarters, from -8192 to 8191.75. The default of 8092 corresponds to 0x7E70 (32368 /
    // 4), so 0x7E707E70 restores both values.
    values(hub).workloadPair[0] = float(high16(w1)) * 0.25f;
    values(hub).workloadPair[1] = float(low16(w1)) * 0.25f;
}

void setRectangleMode(StateHub* hub, const DisplayListCommand** cmd) {
    hub->rdp().setExtendedRectMode(uint8_t(bits((*cmd)->w1, 0, 2)));
}

// The position in this table is the index a display list encodes, so reordering or removing an
// entry changes the meaning of existing lists. New entries go at the end together with a larger
// `kCommandCount`: too many initialisers fail to compile, but too few leave null handlers that
// `dispatch` would call.
constexpr std::array<CommandHandler, ExtendedGBI::kCommandCount> kCommands = {
    noop,                                 // 0
    noop,                                 // 1
    textureRectangle,                     // 2
    fillRectangle,                        // 3
    setViewport,                          // 4
    setScissor,                           // 5
    setRectAlignment,                     // 6
    setViewportAlignment,                 // 7
    setScissorAlignment,                  // 8
    setDisplayRate,                       // 9
    vertexZTest,                          // 10
    endVertexZTest,                       // 11
    matrixGroup<false>,                   // 12
    popMatrixGroup,                       // 13
    setUpscaleOptIn,                      // 14
    setFilterMode,                        // 15
    setLodScaleOptIn,                     // 16
    forceBranch,                          // 17
    setRenderToRam,                       // 18
    matrixGroup<true>,                    // 19
    vertex,                               // 20
    stackOp<RSP, &RSP::pushViewport>,     // 21
    stackOp<RSP, &RSP::popViewport>,      // 22
    stackOp<RDP, &RDP::pushScissor>,      // 23
    stackOp<RDP, &RDP::popScissor>,       // 24
    stackOp<RSP, &RSP::pushOtherMode>,    // 25
    stackOp<RSP, &RSP::popOtherMode>,     // 26
    stackOp<RDP, &RDP::pushCombine>,      // 27
    stackOp<RDP, &RDP::popCombine>,       // 28
    stackOp<RSP, &RSP::pushProjection>,   // 29
    stackOp<RSP, &RSP::popProjection>,    // 30
    stackOp<RDP, &RDP::pushEnvColor>,     // 31
    stackOp<RDP, &RDP::popEnvColor>,      // 32
    stackOp<RDP, &RDP::pushBlendColor>,   // 33
    stackOp<RDP, &RDP::popBlendColor>,    // 34
    stackOp<RDP, &RDP::pushFogColor>,     // 35
    stackOp<RDP, &RDP::popFogColor>,      // 36
    stackOp<RDP, &RDP::pushFillColor>,    // 37
    stackOp<RDP, &RDP::popFillColor>,     // 38
    stackOp<RDP, &RDP::pushPrimColor>,    // 39
    stackOp<RDP, &RDP::popPrimColor>,     // 40
    stackOp<RSP, &RSP::pushGeometryMode>, // 41
    stackOp<RSP, &RSP::popGeometryMode>,  // 42
    setWorkloadScale,                     // 43
    setExtendedAddressing,                // 44
    setRebaseProjection,                  // 45
    setRebaseView,                        // 46
    setNearClipping,                      // 47
    floatMatrix,                          // 48
    setVertexSource,                      // 49
    setWorkloadPair,                      // 50
    setRectangleMode,                     // 51
};

} // namespace

namespace ExtendedGBI {

void control(StateHub* hub, const DisplayListCommand** cmd) {
    const DisplayListCommand& c = **cmd;
    if (bits(c.w0, 0, 24) != kMagic) {
        return; // the microcode's own no-op
    }
    // w1 splits into a 4-bit operation on top and a 28-bit argument: 0x10000064 is operation 1
    // with argument 0x64. An address passed this way has no room for its top four bits.
    const uint32_t arg = bits(c.w1, 0, 28);
    switch (bits(c.w1, 28, 4)) {
    case 0: { // lets the game detect us; the word must lie in console memory
        const uint32_t address = hub->rsp().fromSegmentedAligned(arg);
        // An address outside console memory gives null and the write is skipped, but the walk goes
        // on. The value is stored in the host's byte order.
        if (uint8_t* word = hub->rdramPointer(address, 4)) {
            const uint32_t one = 1;
            std::memcpy(word, &one, 4);
        }
        break;
    }
    case 1:
        // Only the low byte of the argument is kept. Zero is the disabled state, so enabling with
        // a low byte of 0 has the same effect as operation 2.
        hub->interpreter()->extendedOpcode = uint8_t(arg);
        break;
    case 2:
        hub->interpreter()->extendedOpcode = 0;
        break;
    case 3:
        // The push has to come before the jump, while `*cmd` still points at this command and so
        // marks where to resume. If it fails, the walk ends instead of entering a list it could
        // not return from.
        if (!hub->pushDisplayList(*cmd)) {
            *cmd = nullptr;
            return;
        }
        handlers::jumpTo(hub, arg, cmd);
        break;
    case 4:
        // Nothing is pushed, so the end of the target list returns to the caller of the current
        // one, not to the command after this.
        handlers::jumpTo(hub, arg, cmd);
        break;
    default:
        break;
    }
}

void dispatch(StateHub* hub, const DisplayListCommand** cmd) {
    // A skipped index leaves `*cmd` where it is, so any followers meant for it are then read as
    // commands in their own right.
    const uint32_t index = bits((*cmd)->w0, 0, 24);
    if (index < kCommandCount) {
        kCommands[index](hub, cmd);
    }
}

void resetFrameValues(StateHub* hub) {
    // The interpreter may be absent here, in which case only the hub's own flag is reset.
    if (DisplayListInterpreter* interpreter = hub->interpreter()) {
        interpreter->extendedValues = ExtendedGBIValues();
        interpreter->extendedOpcode = 0;
    }
    hub->extendedAddressing = false;
}

} // namespace ExtendedGBI

namespace handlers {
void extendedControl(StateHub* hub, const DisplayListCommand** cmd) {
    ExtendedGBI::control(hub, cmd);
}
} // namespace handlers

} // namespace RO64
