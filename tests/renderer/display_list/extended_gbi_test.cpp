// The renderer's own command set inside F3DEX2 lists: the control command, every entry's effect,
// the stacks' limits, transform groups and their edits, and the per-frame values the full sync
// restores.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "console_fixture.h"
#include "renderer/display_list/matrix_math.h"
#include "testgame/gfx_ext.h"

namespace RO64 {
namespace {

using test::Console;
using test::Vertex;
using test::writeMatrix;
using test::writeVertices;
using test::writeViewport;

// Builds F3DEX2 display lists in a test console's memory, runs them, and compares the hub, the
// processors' state and the recorded workloads with worked values. The fixture starts a task and
// stores matrices, a viewport and vertices; head() opens a list with the usual setup, a test
// appends its commands, and run() ends the list and walks it. State carries over between runs on
// one console, so several tests send a short second list that relies on the opcode enabled by the
// first. A full sync moves the frame into c.workloads and drops that opcode; before one, results
// are read from c.hub and c.hubWorkload().
constexpr uint32_t kList = 0x10000, kCalled = 0x18000, kProjection = 0x30000, kModelView = 0x30040;
constexpr uint32_t kViewport = 0x300C0, kVertices = 0x31000, kFloats = 0x32000, kWide = 0x33000;
constexpr uint32_t kNoop = 0xE0, kOp = 0x70; // F3DEX2's no-op; an opcode F3DEX2 leaves empty
constexpr uint32_t kWidth = 320;             // colour image width

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// Maps x in -160..160 and y in -120..120 to -1..1 and leaves w at 1, so with an identity model
// view a clip position is the model position times the scale.
const double kOrtho[4][4] = {{1.0 / 160, 0, 0, 0}, {0, 1.0 / 120, 0, 0}, {0, 0, 1.0 / 1000, 0}, {0, 0, 0, 1}};

// googletest builds a new fixture for each test, so the console and its extended opcode start
// afresh there, but not between two run() calls inside one test.
struct Ext : testing::Test {
    void SetUp() override {
        c.startTask();
        writeMatrix(c, kProjection, kOrtho);
        writeMatrix(c, kModelView, kIdentity);
        // Scale and translation are in quarter pixels: 640 / 4 = 160 and 480 / 4 = 120, the centre
        // of a 320 by 240 screen.
        writeViewport(c, kViewport, 640, 480, 511, 640, 480, 511);
        writeVertices(c, kVertices,
                      {{0, 0, 0, 0, 0, 255, 0, 0, 255},
                       {40, 0, 0, 0, 0, 0, 255, 0, 255},
                       {0, 40, 0, 0, 0, 0, 0, 255, 255},
                       {40, 40, 0, 0, 0, 9, 9, 9, 255}});
    }
    // Returns the list still open, for the caller to append to. The extended opcode is enabled
    // last, so a test can use kOp right after head(). A list that follows a full sync has to
    // enable it again, which starting from head() does.
    Console::List head() {
        Console::List l = c.list(kList);
        l << tg_set_color_image(0, 2, kWidth, 0x80000) << tg_set_scissor(0, 0, 0, kWidth * 4, 240 * 4)
          << tg_f3dex2_viewport(kViewport)
          << tg_f3dex2_matrix(kProjection, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD)
          << tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_LOAD) << tg_ext_enable(kNoop, kOp);
        return l;
    }
    // Takes the list by reference because it appends the end command itself; callers must not add
    // their own. The walk starts at kList, so the list passed in has to be one opened there.
    void run(Console::List& l) {
        l << tg_f3dex2_end();
        c.run(kList);
    }
    Console c{GBIF3DEX2};
};

TEST_F(Ext, ControlNeedsItsMagic) {
    Console::List l = c.list(kList);
    // The first command has the control opcode and a well-formed enable word but a different
    // magic; the second is a proper enable under opcode 0x00. Either one being accepted would
    // leave extendedOpcode non-zero.
    l << tg_gfx(kNoop << 24 | 0x525465, 1u << 28 | kOp)
      << tg_ext_enable(0x00, kOp); // wrong magic, wrong opcode
    run(l);
    EXPECT_EQ(c.interpreter.extendedOpcode, 0u);
    Console::List m = c.list(kList);
    m << tg_ext_enable(kNoop, kOp);
    run(m);
    EXPECT_EQ(c.interpreter.extendedOpcode, kOp);
}

TEST_F(Ext, DetectionWriteStaysInsideConsoleMemory) {
    // Cleared first, so the 1 found afterwards can only come from the detection command.
    c.word(0x20000, 0);
    Console::List l = c.list(kList);
    // Segment 5 at 0x20000; then a segment whose base lies beyond console memory.
    l << tg_f3dex2_segment(5, 0x1F000) << tg_ext_detect(kNoop, 0x05001000) << tg_f3dex2_segment(6, 0xFFFF000)
      << tg_ext_detect(kNoop, 0x06FFFFF8) << tg_ext_detect(kNoop, 0x0FFFFFFC);
    run(l);
    // Segment 5 resolves 0x05001000 to 0x1F000 + 0x1000 = 0x20000. The memory array holds 32-bit
    // words, hence the division by 4.
    EXPECT_EQ(c.memory[0x20000 / 4], 1u);
    // The two later detections resolve past the end of memory: each is counted and dropped instead
    // of being written.
    EXPECT_EQ(c.hub.outOfRangeAccesses(), 2u);
}

TEST_F(Ext, OurOpcodeShadowsTheMicrocodesUntilDisabledOrFullSync) {
    // A bit that tells whether set-other-mode reached the display processor: its opcode is 0xEF,
    // the same one the extended set is moved to below.
    const uint32_t copyMode = 0x200000;
    Console::List l = head();
    l << tg_ext(kOp, 0, 0) << tg_ext_enable(kNoop, 0xEF) << tg_set_other_mode(copyMode, 0);
    run(l);
    // With 0xEF taken by the extended set, the set-other-mode command is read as an extended
    // entry, so the bit never arrives.
    EXPECT_EQ(c.hub.rdp().otherModeHigh & copyMode, 0u);
    Console::List m = c.list(kList);
    // The opcode is still 0xEF from the previous run, since no full sync came between. The disable
    // goes through the no-op's opcode and so is still recognised.
    m << tg_ext_disable(kNoop) << tg_set_other_mode(copyMode, 0);
    run(m);
    EXPECT_EQ(c.hub.rdp().otherModeHigh & copyMode, copyMode);
    Console::List n = c.list(kList);
    n << tg_ext_enable(kNoop, 0xEF) << tg_full_sync() << tg_set_other_mode(0, 0);
    run(n);
    EXPECT_EQ(c.interpreter.extendedOpcode, 0u);
    // The second list left the bit set, so finding it clear shows that the set-other-mode with
    // zeros ran as the microcode's own command after the sync.
    EXPECT_EQ(c.hub.rdp().otherModeHigh & copyMode, 0u);
}

TEST_F(Ext, CallReturnsAfterTheControlCommandAndBranchDoesNot) {
    for (const bool call : {true, false}) {
        SCOPED_TRACE(call);
        Console::List l = head();
        l << (call ? tg_ext_call(kNoop, kCalled) : tg_ext_branch(kNoop, kCalled))
          << tg_fill_rect(0, 0, 40, 40) << tg_full_sync();
        c.list(kCalled) << tg_fill_rect(100, 100, 140, 140) << tg_f3dex2_end();
        // Drops the workload that the closing fullSync() of the previous pass may have delivered;
        // otherwise the branch case could not expect an empty list.
        c.workloads.clear();
        run(l);
        if (call) {
            ASSERT_EQ(c.workloads.size(), 1u);
            // The called list's rectangle and the caller's own, both before the caller's full
            // sync.
            EXPECT_EQ(c.workloads[0].drawCalls.size(), 2u);
        } else {
            // The branch leaves no return address, so the end command at kCalled stops the walk
            // before the caller's rectangle and full sync. The called rectangle stays behind as
            // the hub's pending draw call.
            EXPECT_TRUE(c.workloads.empty());
            EXPECT_EQ(c.hub.drawCall().rect.left, 100);
        }
        // Closes whatever the branch left pending.
        c.hub.fullSync();
    }
}

TEST_F(Ext, MultiCommandEntriesConsumeTheirFollowers) {
    Console::List l = head();
    // The texture rectangle takes two followers; the fill rectangle after them must run.
    l << tg_ext(kOp, TG_EXT_TEXRECT, 0) << tg_ext_quad(0, 0, 40, 40) << tg_ext_quad(0, 0, 1024, 1024)
      << tg_fill_rect(100, 100, 140, 140) << tg_full_sync();
    run(l);
    ASSERT_EQ(c.workloads.size(), 1u);
    ASSERT_EQ(c.workloads[0].drawCalls.size(), 2u);
    // Had the two followers been run as commands of their own, the walk would have lost its place;
    // left = 100 identifies the fill rectangle as the second call.
    EXPECT_EQ(c.workloads[0].drawCalls[1].rect.left, 100);
}

TEST_F(Ext, FollowersPastTheEndOfMemoryEndTheWalk) {
    Console small(GBIF3DEX2, false, 0x20000);
    small.startTask();
    // The last 8-byte command slot of a 0x20000-byte memory, 0x1FFF8. The texture rectangle sits
    // there, so its first follower would be read from 0x20000, just outside.
    const uint32_t last = 0x20000 - 8;
    // The 1 makes this a branch, so nothing is left to return to when the walk breaks off.
    small.list(0x100) << tg_ext_enable(kNoop, kOp) << tg_f3dex2_display_list(last, 1);
    small.list(last) << tg_ext(kOp, TG_EXT_TEXRECT, 0);
    small.run(0x100);
    EXPECT_EQ(small.hub.drawCall().triangleCount, 0u);
}

// Each entry with a one-line effect, checked on the state it sets.
TEST_F(Ext, EntriesSetTheirState) {
    // The commands are appended to a short setup list and the check runs after the walk. Cases
    // without a full sync inspect live hub state; those with one look in workloads.
    struct Case {
        const char* name;
        std::vector<TgGfx> commands;
        std::function<void(Console&)> check;
    };
    // Origins are fractions of the image width in units of 1/0x400: 0x000 is the left edge, 0x200
    // the middle and 0x400 the right edge, while 0x800 means no origin and adds nothing. Edges are
    // in quarter pixels, so the right edge adds 320 * 4 = 1280. Alignment entries add their
    // offsets to later commands: 0, 0, 40, 40 plus 4, 8, 12, 16 gives 4, 8, 52, 56. A scissor is
    // offset first and then bounded: its right edge goes from 1000 to 1008 and ends at 400.
    const std::vector<Case> cases = {
        {"fill rectangle with a right origin at the right edge",
         {tg_ext(kOp, TG_EXT_FILLRECT, 0x400 << 12 | 0x800), tg_ext_quad(-40, 0, -4, 40), tg_full_sync()},
         [](Console& c) {
             ASSERT_EQ(c.workloads.size(), 1u);
             // The right edge becomes -4 + 1280 = 1276; the left edge has origin 0x800 and stays
             // at -40, outside the image.
             EXPECT_EQ(c.workloads[0].drawCalls[0].rect,
                       FixedPointRect(-40, 0, -4 + int32_t(kWidth) * 4, 40));
         }},
        {"scissor aligned to both edges",
         {tg_ext(kOp, TG_EXT_SCISSOR, 0x400 << 14 | 0x000 << 2 | 1), tg_ext_quad(16, 8, -16, 200)},
         [](Console& c) {
             // The left origin is 0x000, so 16 stays, and the right edge becomes -16 + 1280 =
             // 1264.
             EXPECT_EQ(c.hub.rdp().scissor(), FixedPointRect(16, 8, -16 + int32_t(kWidth) * 4, 200));
             // The lowest two bits of the entry's word are the scissor mode, here 1.
             EXPECT_EQ(c.hub.rdp().scissorModeStack[c.hub.rdp().scissorDepth], 1u);
         }},
        {"rectangle alignment applies to later rectangles",
         {tg_ext(kOp, TG_EXT_RECT_ALIGN, 0x800 << 12 | 0x800), tg_ext_quad(4, 8, 12, 16),
          tg_fill_rect(0, 0, 40, 40), tg_full_sync()},
         [](Console& c) { EXPECT_EQ(c.workloads[0].drawCalls[0].rect, FixedPointRect(4, 8, 52, 56)); }},
        {"scissor alignment offsets and bounds apply to later scissors",
         {tg_ext(kOp, TG_EXT_SCISSOR_ALIGN, 0x800 << 12 | 0x800), tg_ext_quad(-8, 0, 8, 0),
          tg_ext_quad(0, 0, 400, 1000), tg_set_scissor(0, 0, 0, 1000, 100)},
         [](Console& c) { EXPECT_EQ(c.hub.rdp().scissor(), FixedPointRect(0, 0, 400, 100)); }},
        {"viewport with an origin",
         {tg_ext(kOp, TG_EXT_VIEWPORT, 0x400), tg_gfx(0, kViewport)},
         [](Console& c) {
             // The origin is added in quarter pixels before the division: (640 + 1280) / 4 = 480.
             EXPECT_EQ(c.hub.rsp().viewportStack[0].translate[0], (640.0f + kWidth * 4) / 4);
             EXPECT_EQ(c.hub.rsp().viewportOriginStack[0], 0x400u);
         }},
        {"viewport alignment applies to later viewports",
         {tg_ext(kOp, TG_EXT_VIEWPORT_ALIGN, 0x200), tg_ext_quad(8, -4, 0, 0), tg_f3dex2_viewport(kViewport)},
         [](Console& c) {
             // The middle of the image adds 320 * 2 = 640 and the offset 8 more: (640 + 640 + 8) /
             // 4 = 322.
             EXPECT_EQ(c.hub.rsp().viewportStack[0].translate[0], (640.0f + kWidth * 2 + 8) / 4);
             EXPECT_EQ(c.hub.rsp().viewportStack[0].translate[1], (480.0f - 4) / 4);
         }},
        {"per-frame values",
         {tg_ext(kOp, TG_EXT_DISPLAY_RATE, 30), tg_ext(kOp, TG_EXT_RENDER_TO_RAM, 1),
          tg_ext(kOp, TG_EXT_WORKLOAD_SCALE, 2048), tg_ext(kOp, TG_EXT_WORKLOAD_PAIR, 0xFFF80010)},
         [](Console& c) {
             const ExtendedGBIValues& v = c.interpreter.extendedValues;
             EXPECT_EQ(v.workloadValueOverride, 30u);
             EXPECT_EQ(v.configFlagOverride, 1u);
             // Fixed point with 1024 as one: 2048 / 1024 = 2.
             EXPECT_EQ(v.workloadScale, 2.0f);
             // Two signed halves in quarters: 0xFFF8 is -8, giving -2, and 0x0010 is 16, giving 4.
             // An unsigned read of the upper half would give 16382.
             EXPECT_EQ(v.workloadPair[0], -2.0f);
             EXPECT_EQ(v.workloadPair[1], 4.0f);
         }},
        {"display rate 0xFFFF is the same as never set",
         {tg_ext(kOp, TG_EXT_DISPLAY_RATE, 0xFFFF)},
         [](Console& c) { EXPECT_EQ(c.interpreter.extendedValues, ExtendedGBIValues()); }},
        {"extended flags",
         {tg_ext(kOp, TG_EXT_UPSCALE, 1), tg_ext(kOp, TG_EXT_FILTER, 2), tg_ext(kOp, TG_EXT_LOD_SCALE, 1)},
         [](Console& c) { EXPECT_EQ(c.hub.rdp().extendedFlags, 0b1101u); }},
        {"rectangle mode, force branch, near clipping off",
         {tg_ext(kOp, TG_EXT_RECT_MODE, 2), tg_ext(kOp, TG_EXT_FORCE_BRANCH, 1),
          tg_ext(kOp, TG_EXT_NEAR_CLIPPING, 0)},
         [](Console& c) {
             EXPECT_EQ(c.hub.rdp().extendedRectMode, 2u);
             EXPECT_EQ(c.hub.rsp().forceBranch, 1u);
             // The stored flag is the inverse of the entry's argument: clipping 0 sets noN to 1.
             EXPECT_EQ(c.hub.rsp().noN, 1u);
         }},
        {"extended addressing uses bit-31 addresses as they are",
         {tg_ext(kOp, TG_EXT_EXTENDED_ADDRESSING, 1), tg_f3dex2_segment(0, 0x1000),
          tg_f3dex2_vertex(0x80000000u | kVertices, 4, 0)},
         [](Console& c) {
             EXPECT_TRUE(c.hub.extendedAddressing);
             ASSERT_EQ(c.hubWorkload().drawData.vertexCount(), 4u);
             // Segment 0 has base 0x1000, so a segmented lookup would have read 0x32000. Finding x
             // = 40 shows that 0x80031000 went to 0x31000 directly.
             EXPECT_EQ(c.hubWorkload().drawData.positions[1].x, 40.0f);
         }},
        {"indices above 51 are skipped",
         {tg_ext(kOp, 52, 0), tg_ext(kOp, 0xFFFFFF, 0)},
         [](Console& c) { EXPECT_EQ(c.hub.outOfRangeAccesses(), 0u); }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A console per case keeps origins, alignments and flags set by one entry from reaching
        // the next.
        Console fresh(GBIF3DEX2);
        fresh.startTask();
        writeMatrix(fresh, kProjection, kOrtho);
        writeMatrix(fresh, kModelView, kIdentity);
        writeViewport(fresh, kViewport, 640, 480, 511, 640, 480, 511);
        writeVertices(fresh, kVertices,
                      {{0, 0, 0, 0, 0, 1, 2, 3, 4},
                       {40, 0, 0, 0, 0, 1, 2, 3, 4},
                       {0, 40, 0, 0, 0, 1, 2, 3, 4},
                       {40, 40, 0, 0, 0, 1, 2, 3, 4}});
        Console::List l = fresh.list(kList);
        // Unlike head(), this loads neither viewport nor matrices, so what a check finds in the
        // viewport stack comes from its own case.
        l << tg_set_color_image(0, 2, kWidth, 0x80000) << tg_set_scissor(0, 0, 0, kWidth * 4, 240 * 4)
          << tg_ext_enable(kNoop, kOp);
        for (const TgGfx& g : tc.commands) {
            l << g;
        }
        l << tg_f3dex2_end();
        fresh.run(kList);
        tc.check(fresh);
    }
}

TEST_F(Ext, FullSyncRestoresPerFrameValues) {
    Console::List l = head();
    // Each value here differs from its default, so a value the sync failed to restore would show.
    // The second full sync follows at once and sends a frame in which nothing was set.
    l << tg_ext(kOp, TG_EXT_WORKLOAD_SCALE, 4096) << tg_ext(kOp, TG_EXT_EXTENDED_ADDRESSING, 1)
      << tg_ext(kOp, TG_EXT_FORCE_BRANCH, 1) << tg_ext(kOp, TG_EXT_WORKLOAD_PAIR, 0xFFF80010)
      << tg_ext(kOp, TG_EXT_RENDER_TO_RAM, 0) << tg_full_sync() << tg_full_sync();
    run(l);
    // The frame's values went with its workload; the next frame has the defaults.
    ASSERT_EQ(c.workloads.size(), 2u);
    const Workload::ExtendedValues& sent = c.workloads[0].extended;
    EXPECT_EQ(sent.scale, 4.0f);
    EXPECT_EQ(sent.pair[0], -2.0f);
    EXPECT_EQ(sent.pair[1], 4.0f);
    EXPECT_EQ(sent.renderToRAM, 0u);
    const Workload::ExtendedValues& next = c.workloads[1].extended;
    EXPECT_EQ(next.scale, 1.0f);
    EXPECT_EQ(next.pair[0], 8092.0f);
    // 0xFF stands for not set, which is why the first frame sends 0: a frame that asked for 0
    // stays distinct from one that did not ask.
    EXPECT_EQ(next.renderToRAM, 0xFFu);
    EXPECT_EQ(c.interpreter.extendedValues, ExtendedGBIValues());
    EXPECT_FALSE(c.hub.extendedAddressing);
    EXPECT_EQ(c.hub.rsp().forceBranch, 0u);
}

// Pushes copy the top up to depth 16; pops stop at the base entry and restore the value under it.
TEST_F(Ext, StacksPushAndPopWithinTheirLimits) {
    // The depth is read through a function because the counters differ: some hold the number of
    // entries and start at 1, others hold the index of the top entry.
    struct Stack {
        const char* name;
        uint32_t push, pop;
        std::function<int(Console&)> depth;
    };
    const std::vector<Stack> stacks = {
        {"viewport", TG_EXT_PUSH_VIEWPORT, TG_EXT_POP_VIEWPORT,
         [](Console& c) { return c.hub.rsp().viewportStackSize; }},
        {"scissor", TG_EXT_PUSH_SCISSOR, TG_EXT_POP_SCISSOR,
         [](Console& c) { return c.hub.rdp().scissorDepth; }},
        {"other mode", TG_EXT_PUSH_OTHER_MODE, TG_EXT_POP_OTHER_MODE,
         [](Console& c) { return c.hub.rsp().otherModeStackSize; }},
        {"combine", TG_EXT_PUSH_COMBINE, TG_EXT_POP_COMBINE,
         [](Console& c) { return c.hub.rdp().combineDepth; }},
        {"projection", TG_EXT_PUSH_PROJECTION, TG_EXT_POP_PROJECTION,
         [](Console& c) { return c.hub.rsp().projectionStackSize; }},
        {"environment", TG_EXT_PUSH_ENV, TG_EXT_POP_ENV,
         [](Console& c) { return c.hub.rdp().envColorDepth; }},
        {"blend", TG_EXT_PUSH_BLEND, TG_EXT_POP_BLEND,
         [](Console& c) { return c.hub.rdp().blendColorDepth; }},
        {"fog", TG_EXT_PUSH_FOG, TG_EXT_POP_FOG, [](Console& c) { return c.hub.rdp().fogColorDepth; }},
        {"fill", TG_EXT_PUSH_FILL, TG_EXT_POP_FILL, [](Console& c) { return c.hub.rdp().fillColorDepth; }},
        {"primitive", TG_EXT_PUSH_PRIM, TG_EXT_POP_PRIM,
         [](Console& c) { return c.hub.rdp().primColorDepth; }},
        {"geometry mode", TG_EXT_PUSH_GEOMETRY, TG_EXT_POP_GEOMETRY,
         [](Console& c) { return c.hub.rsp().geometryModeStackSize; }},
    };
    for (const Stack& s : stacks) {
        SCOPED_TRACE(s.name);
        c.startTask();
        // Together with startTask() this brings the stacks back to their base, so base is a true
        // starting depth on each pass.
        c.hub.rdp().reset();
        const int base = s.depth(c);
        Console::List l = c.list(kList);
        // The pop comes before any push, so it must leave the base entry alone. The opcode enabled
        // here also serves the two lists that follow.
        l << tg_ext_enable(kNoop, kOp) << tg_ext(kOp, s.pop, 0);
        run(l);
        EXPECT_EQ(s.depth(c), base);
        Console::List m = c.list(kList);
        for (int i = 0; i < 20; i++) {
            m << tg_ext(kOp, s.push, 0);
        }
        run(m);
        // The base entry plus 15 copies fill the 16 places; the last 5 of the 20 pushes have no
        // effect.
        EXPECT_EQ(s.depth(c), base + 15);
        Console::List n = c.list(kList);
        n << tg_ext(kOp, s.pop, 0);
        run(n);
        // One pop takes effect at once. If the refused pushes had been counted, the depth would
        // still be at its limit here.
        EXPECT_EQ(s.depth(c), base + 14);
    }
}

TEST_F(Ext, PoppedValuesComeBack) {
    Console::List l = head();
    // Each push is followed by a different value, so the old one can only return through the pop.
    // The list has no full sync, which keeps the popped state in the hub for the checks.
    l << tg_set_env_color(0x11223344) << tg_ext(kOp, TG_EXT_PUSH_ENV, 0) << tg_set_env_color(0x55667788)
      << tg_set_other_mode(0x100000, 0x20) << tg_ext(kOp, TG_EXT_PUSH_OTHER_MODE, 0)
      << tg_set_other_mode(0x200000, 0x30) << tg_ext(kOp, TG_EXT_POP_ENV, 0)
      << tg_ext(kOp, TG_EXT_POP_OTHER_MODE, 0) << tg_ext(kOp, TG_EXT_POP_PROJECTION, 0);
    run(l);
    RDP& rdp = c.hub.rdp();
    EXPECT_EQ(rdp.envColorStack[rdp.envColorDepth].x, float(0x11) / 255.0f);
    // The other-mode pop sends the restored words on to the display processor.
    EXPECT_EQ(rdp.otherModeHigh, 0x100000u);
    EXPECT_EQ(rdp.otherModeLow, 0x20u);
    // A projection pop at depth 1 leaves the projection as it was.
    EXPECT_EQ(c.hub.rsp().projectionStackSize, 1);
    // The matrix is stored in 16.16 fixed point, where 1 / 160 becomes 410 / 65536, so the
    // expected value is rounded the same way.
    EXPECT_EQ(c.hub.rsp().viewProjectionStack[0].m[0][0], float(std::lround(65536.0 / 160) / 65536.0));
}

TEST_F(Ext, VertexTestDrawsOneCallAtEachEnd) {
    Console::List l = head();
    // The first load takes workload vertices 0 to 3 and the second 4 to 7, so slot 2 stands for
    // vertex 2 when the test begins and for vertex 6 when it ends.
    l << tg_f3dex2_vertex(kVertices, 4, 0) << tg_ext(kOp, TG_EXT_VERTEX_TEST, 2)
      << tg_f3dex2_vertex(kVertices, 4, 0) << tg_f3dex2_tri1(0, 1, 3)
      << tg_ext(kOp, TG_EXT_END_VERTEX_TEST, 0) << tg_full_sync();
    run(l);
    ASSERT_EQ(c.workloads.size(), 1u);
    const Workload& w = c.workloads[0];
    ASSERT_EQ(w.drawCalls.size(), 3u);
    EXPECT_EQ(w.drawCalls[0].vertexTestMode, VertexTestMode::Begin);
    EXPECT_EQ(w.drawCalls[2].vertexTestMode, VertexTestMode::End);
    // Both ends draw the vertex of the first load, though slot 2 was loaded again in between.
    const auto& faces = w.drawData.faceIndices;
    // Three indices for each of the three calls: 0 to 2 belong to the begin call, 3 to 5 to the
    // ordinary triangle, 6 to 8 to the end call.
    ASSERT_EQ(faces.size(), 9u);
    EXPECT_EQ(faces[0], 2u);
    EXPECT_EQ(faces[6], 2u);
    EXPECT_EQ(faces[8], 2u);
}

// A group record carries its id and thirteen bytes into the workload; edits reach only editable
// records of transforms sent from the edited address.
TEST_F(Ext, TransformGroupsTagTransformsAndCanBeEdited) {
    // Settings bits: setting0 = 1 (bit 2), setting1 = 3 (bits 3-4), editable (bit 19).
    const uint32_t editable = 1u << 2 | 3u << 3 | 1u << 19;
    const uint32_t plain = 1u << 2 | 3u << 3;
    // Writes setting0 = 0, setting1 = 1 and setting7 = 2 (from bit 22), with the editable bit
    // clear.
    const uint32_t edited = 0u << 2 | 1u << 3 | 2u << 22;
    const uint32_t kModelView2 = 0x30100;
    writeMatrix(c, kModelView2, kIdentity);
    Console::List l = head();
    // Each group comes before the matrix load it is to tag, and the vertex load after that sends
    // the transform. The edits come last because they look for transforms already sent from the
    // given address.
    l << tg_ext(kOp, TG_EXT_MATRIX_GROUP, 0xABCD) << tg_gfx(editable | 1 /* push */, 0)
      << tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_LOAD) << tg_f3dex2_vertex(kVertices, 4, 0)
      << tg_ext(kOp, TG_EXT_MATRIX_GROUP, 0x5555) << tg_gfx(plain, 0)
      << tg_f3dex2_matrix(kModelView2, TG_F3DEX2_MTX_LOAD) << tg_f3dex2_vertex(kVertices, 4, 0)
      << tg_ext(kOp, TG_EXT_EDIT_MATRIX_GROUP, kModelView) << tg_gfx(edited, 0)
      << tg_ext(kOp, TG_EXT_EDIT_MATRIX_GROUP, kModelView2) << tg_gfx(edited, 0);
    run(l);
    const DrawData& dd = c.hubWorkload().drawData;
    ASSERT_EQ(dd.transformGroups.size(), 3u); // the default and two pushed
    // The first group pushes and the second, without the push bit, replaces the top: the stack
    // holds two entries although the workload has three records.
    EXPECT_EQ(c.hub.rsp().modelViewGroups.size, 2);
    const TransformGroup& first = dd.transformGroups[1];
    EXPECT_EQ(first.groupId, 0xABCDu);
    EXPECT_EQ(first.settings[0], 0u); // edited
    EXPECT_EQ(first.settings[1], 1u);
    EXPECT_EQ(first.settings[7], 2u);
    // The edit replaces this flag as well, and its word has bit 19 clear.
    EXPECT_EQ(first.editable, 0u);
    const TransformGroup& second = dd.transformGroups[2];
    EXPECT_EQ(second.groupId, 0x5555u);
    EXPECT_EQ(second.settings[0], 1u); // not editable: unchanged
    EXPECT_EQ(second.settings[1], 3u);
    // One entry per transform, starting with the default one, so the two loaded matrices are at 1
    // and 2.
    ASSERT_EQ(dd.transformGroupIndices.size(), 3u);
    EXPECT_EQ(dd.transformGroupIndices[1], 1u);
    EXPECT_EQ(dd.transformGroupIndices[2], 2u);

    // Pops stop at the base record.
    Console::List m = c.list(kList);
    // Asks for three pops with two entries on the stack. The opcode still holds from the first
    // list, which had no full sync.
    m << tg_ext_w0(kOp, TG_EXT_POP_MATRIX_GROUP, 0, 3);
    run(m);
    EXPECT_EQ(c.hub.rsp().modelViewGroups.size, 1);
}

TEST_F(Ext, VerticesWithPreviousPositionsAndFloatSources) {
    // Two 24-byte vertices: the standard 16 bytes and an earlier position.
    const int16_t now[2][3] = {{10, 20, 30}, {-5, 0, 5}}, before[2][3] = {{10, 18, 33}, {-5, 0, 5}};
    for (uint32_t v = 0; v < 2; v++) {
        for (uint32_t k = 0; k < 3; k++) {
            // Position at byte 0 of the vertex, earlier position at byte 16; the bytes between are
            // left as they were, since no check reads them.
            c.half(kWide + 24 * v + 2 * k, uint16_t(now[v][k]));
            c.half(kWide + 24 * v + 16 + 2 * k, uint16_t(before[v][k]));
        }
    }
    const float replaced[6] = {1.5f, 2.5f, 3.5f, -1.0f, -2.0f, -3.0f};
    std::memcpy(c.bytes() + kFloats, replaced, sizeof(replaced));
    Console::List l = head();
    // The entry's word holds the count above bit 8 and the first slot below it: two vertices into
    // slots 4 and 5. The follower carries their address.
    l << tg_ext(kOp, TG_EXT_VERTEX, 2 << 8 | 4) << tg_gfx(0, kWide);
    // The follower pairs the float data with kVertices, the address the next vertex command loads
    // from.
    l << tg_ext(kOp, TG_EXT_VERTEX_SOURCE, 0 << 1 | 1) << tg_gfx(kFloats, kVertices)
      << tg_f3dex2_vertex(kVertices, 2, 0);
    run(l);
    const DrawData& dd = c.hubWorkload().drawData;
    ASSERT_EQ(dd.vertexCount(), 4u);
    EXPECT_EQ(dd.positions[0], (Float3{10, 20, 30}));
    // A delta is the present position minus the earlier one: 20 - 18 = 2 and 30 - 33 = -3.
    EXPECT_EQ(dd.positionDeltas[0], (Float3{0, 2, -3}));
    EXPECT_EQ(dd.positionDeltas[1], (Float3{0, 0, 0}));
    EXPECT_EQ(c.hub.rsp().vertexWorkloadIndex[4], 0u);
    // The float source replaces the next batch's positions, and its clip positions follow.
    EXPECT_EQ(dd.positions[2], (Float3{1.5f, 2.5f, 3.5f}));
    // The source is tightly packed, three floats per vertex, so the second vertex starts at
    // replaced[3].
    EXPECT_EQ(dd.positions[3], (Float3{-1.0f, -2.0f, -3.0f}));
    EXPECT_FLOAT_EQ(dd.clipPositions[2].x, 1.5f * float(std::lround(65536.0 / 160) / 65536.0));
}

TEST_F(Ext, FloatMatricesAndRebasing) {
    // A float model-view that moves by (5, 6, 7), and a view re-base that doubles x. The push bit of
    // the float matrix is inverted, as in G_MTX.
    Matrix4 move = Matrix4::identity();
    // Vectors are rows multiplied from the left, so a translation sits in row 3.
    move.m[3][0] = 5;
    move.m[3][1] = 6;
    move.m[3][2] = 7;
    Matrix4 twice = Matrix4::identity();
    twice.m[0][0] = 2;
    std::memcpy(c.bytes() + kFloats, &move, 64);
    std::memcpy(c.bytes() + kFloats + 64, &twice, 64);
    Console::List l = head();
    // Since the push bit is inverted, flipping it here asks for a plain load, and the result is
    // expected in entry 0 of the model-view stack.
    l << tg_ext(kOp, TG_EXT_REBASE_VIEW, kFloats + 64)
      << tg_ext(kOp, TG_EXT_FLOAT_MATRIX, TG_F3DEX2_MTX_LOAD ^ TG_F3DEX2_MTX_PUSH) << tg_gfx(0, kFloats)
      << tg_f3dex2_vertex(kVertices, 4, 0);
    run(l);
    const DrawData& dd = c.hubWorkload().drawData;
    EXPECT_EQ(c.hub.rsp().modelViewStack[0], move);
    // The world transform carries the re-based space, the projection its inverse.
    EXPECT_EQ(dd.worldTransforms.back(), multiply(move, twice));
    const Matrix4& sent = dd.viewProjectionMatrices.back();
    // The inverse of doubling x halves the projection's x scale, so the product of world and
    // projection is the same as without the re-base.
    EXPECT_FLOAT_EQ(sent.m[0][0], c.hub.rsp().viewProjectionStack[0].m[0][0] / 2);
    // Screen positions are computed from the game's own matrices, unchanged by the re-base.
    EXPECT_FLOAT_EQ(dd.clipPositions[1].x, (40 + 5) * c.hub.rsp().viewProjectionStack[0].m[0][0]);
}

} // namespace
} // namespace RO64

namespace RO64 {
namespace {

// Our texture rectangle takes 16-bit edges, so a rectangle 16384 pixels wide with the largest s and
// step reaches a texture coordinate whose fixed-point product needs more than 32 bits.
TEST_F(Ext, TextureCoordinateProductsDoNotOverflow) {
    // Origin 0x800 for both edges, so neither is shifted and the extreme 16-bit values arrive as
    // written.
    const uint32_t noOrigins = 0x800u << 15 | 0x800u << 3;
    Console::List l = head();
    l << tg_ext(kOp, TG_EXT_TEXRECT, noOrigins) << tg_ext_quad(-32768, 0, 32767, 64)
      << tg_ext_quad(0x7FFF, 0, 0x7FFF, 1024);
    run(l);
    const DrawData& dd = c.hubWorkload().drawData;
    ASSERT_EQ(dd.rectTexcoords.size(), 6u);
    // Edges are quarter pixels rounded up to whole ones: 8192 - (-8192) = 16384 pixels.
    const int64_t width = ((32767 + 3) >> 2) - ((-32768 + 3) >> 2);
    // s has 5 fractional bits and the step 10; times 128 and times 4 bring both to 12, and the
    // shift by 7 returns to 5. The sum is 4194176 + 2147418112 = 2151612288, just above INT32_MAX,
    // and gives 16809471 after the shift.
    const int64_t fixed = (int64_t(0x7FFF) * 128 + width * 0x7FFF * 4) >> 7;
    EXPECT_GT(int64_t(0x7FFF) * 128 + width * 0x7FFF * 4, int64_t(INT32_MAX));
    EXPECT_EQ(dd.rectTexcoords[0].x, float(0x7FFF) / 32.0f);
    // In 32 bits the sum would wrap to a negative number and the right edge would land far to the
    // left of the first coordinate.
    EXPECT_EQ(dd.rectTexcoords[1].x, float(fixed) / 32.0f);
}

} // namespace
} // namespace RO64
