// The F3D command set, its three variants and F3DEX: vertex and triangle encodings per family,
// move-word and move-memory records, matrix pops, depth branches and microcode switches. Triangles
// are checked as the vertex-buffer slots they reference, mapped back from the workload's indices.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "testgame/gfx_f3dex.h"

namespace RO64 {
namespace {

using test::Console;
using test::Vertex;
using test::writeMatrix;
using test::writeVertices;
using test::writeViewport;

// Runs short lists through a console set up for one microcode family at a time and checks that the
// family's own encodings lead to the expected vertices, triangles, stacks and jumps. head() fills
// console memory and opens a list in the family's matrix and viewport commands; the test appends
// what it examines, ends the list itself and runs it from kList. Most checks read the hub before
// any full sync, and the depth-branch test reads the delivered workload. Consoles are local to a
// test or a pass of its loop, so no microcode state passes between cases.
constexpr uint32_t kProjection = 0x30000, kModelView = 0x30040, kViewport = 0x300C0;
constexpr uint32_t kVertices = 0x31000, kColorTable = 0x31800, kList = 0x10000, kOther = 0x18000;

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
const double kOrtho[4][4] = {{1.0 / 160, 0, 0, 0}, {0, 1.0 / 120, 0, 0}, {0, 0, 1.0 / 1000, 0}, {0, 0, 0, 1}};

// Twelve vertices in a row, slot i at x = 10 i; all at z = 0.
void writeRow(Console& c) {
    std::vector<Vertex> row;
    for (int i = 0; i < 12; i++) {
        // The fields are x, y, z, s, t and the colour. y alternates between -20 and 20, so three
        // neighbouring vertices never lie on one line, and red repeats the record's number.
        row.push_back({int16_t(10 * i), int16_t(i % 2 ? 20 : -20), 0, 0, 0, uint8_t(i), 0, 0, 255});
    }
    for (size_t i = 0; i < row.size(); i++) {
        // A vertex takes 16 bytes, so record i lies at kVertices + 16 i.
        writeVertices(c, kVertices + uint32_t(16 * i), {row[i]});
    }
}

// Images, scissor, matrices and viewport, in the family's own matrix and view commands.
Console::List head(Console& c, uint32_t family) {
    writeMatrix(c, kProjection, kOrtho);
    writeMatrix(c, kModelView, kIdentity);
    writeViewport(c, kViewport, 640, 480, 511, 640, 480, 511);
    writeRow(c);
    Console::List l = c.list(kList);
    l << tg_set_color_image(0, 2, 320, 0x80000) << tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4);
    // F3DEX2 has its own opcodes and flag values for viewport and matrices; the other families
    // tested here share the F3D forms in the second branch.
    if (family == GBIF3DEX2) {
        l << tg_f3dex2_viewport(kViewport)
          << tg_f3dex2_matrix(kProjection, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD)
          << tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_LOAD);
    } else {
        l << tg_f3d_move_mem(TG_F3D_MV_VIEWPORT, 16, kViewport)
          << tg_f3d_matrix(kProjection, TG_F3D_MTX_PROJECTION | TG_F3D_MTX_LOAD)
          << tg_f3d_matrix(kModelView, TG_F3D_MTX_LOAD);
    }
    return l;
}

// The slots each recorded triangle references, in order.
std::vector<std::array<uint32_t, 3>> triangleSlots(Console& c, uint32_t firstSlot) {
    const DrawData& dd = c.hubWorkload().drawData;
    std::vector<std::array<uint32_t, 3>> out;
    // The distance between slot numbers and workload indices, constant as long as one load filled
    // the slots. With slot 4 at workload index 0 it is 0 - 4, which wraps, and subtracting it from
    // index 0 wraps back to 4. A second vertex load in the list would break this mapping.
    const uint32_t base = c.hub.rsp().vertexWorkloadIndex[firstSlot] - firstSlot;
    // The bound leaves out an incomplete last triangle instead of reading past the end.
    for (size_t i = 0; i + 2 < dd.faceIndices.size(); i += 3) {
        out.push_back({dd.faceIndices[i] - base, dd.faceIndices[i + 1] - base, dd.faceIndices[i + 2] - base});
    }
    return out;
}

// One load and the triangle commands that follow it. An empty expected list means that the
// commands must record no triangle at all.
struct TriangleCase {
    const char* name;
    uint32_t family;
    TgGfx load;                   // loads vertices from kVertices
    uint32_t firstSlot;           // where it puts the first one
    std::vector<TgGfx> triangles; // the commands under test
    std::vector<std::array<uint32_t, 3>> expected;
};

TEST(F3DFamilies, VertexAndTriangleEncodings) {
    // In the four-bit form, triangle i takes two indices from byte i of the second word, low digit
    // first, and its third from digit i of the first word. For 0x65 and 0x2143, byte 0x43 with
    // digit 5 gives 3, 4, 5, and byte 0x21 with digit 6 gives 1, 2, 6. For 0x10000010 the top byte
    // is non-zero, so the zero bytes below it still give triangles such as 0, 0, 2. A quad 0, 1,
    // 2, 3 is split into 0, 1, 2 and 0, 2, 3.
    const std::vector<TriangleCase> cases = {
        {"F3D one triangle, indices times 10",
         GBIF3D,
         tg_f3d_vertex(kVertices, 8, 0),
         0,
         {tg_f3d_tri1(0, 1, 2)},
         {{0, 1, 2}}},
        {"F3D indices that are not multiples of 10 are truncated",
         GBIF3D,
         tg_f3d_vertex(kVertices, 8, 0),
         0,
         {tg_gfx(0xBFu << 24, 5u << 16 | 19u << 8 | 29u)},
         {{0, 1, 2}}},
        {"F3D quad",
         GBIF3D,
         tg_f3d_vertex(kVertices, 8, 0),
         0,
         {tg_gfx(0xB5u << 24, 0u << 24 | 10u << 16 | 20u << 8 | 30u)},
         {{0, 1, 2}, {0, 2, 3}}},
        {"F3D has no two-triangle command",
         GBIF3D,
         tg_f3d_vertex(kVertices, 8, 0),
         0,
         {tg_f3dex_tri2(0, 1, 2, 3, 4, 5)},
         {}},
        {"variant A four-bit triangles",
         GBIF3DVariantA,
         tg_f3d_vertex(kVertices, 8, 0),
         0,
         {tg_f3d_four_bit_triangles(0x65, 0x00002143)},
         {{3, 4, 5}, {1, 2, 6}}},
        {"variant A four-bit triangles with w1 = 0 draw nothing",
         GBIF3DVariantA,
         tg_f3d_vertex(kVertices, 8, 0),
         0,
         {tg_f3d_four_bit_triangles(0x65, 0)},
         {}},
        {"variant B four-bit triangles stop at the highest non-zero byte",
         GBIF3DVariantB,
         tg_f3d_vertex(kVertices, 8, 0),
         0,
         {tg_f3d_four_bit_triangles(0x4321, 0x10000010)},
         {{0, 1, 1}, {0, 0, 2}, {0, 0, 3}, {0, 1, 4}}},
        {"variant C indices times 5",
         GBIF3DVariantC,
         tg_f3dc_vertex(kVertices, 8, 2),
         2,
         {tg_f3dc_tri1(2, 3, 4), tg_f3dc_tri2(5, 6, 7, 7, 8, 9)},
         {{2, 3, 4}, {5, 6, 7}, {7, 8, 9}}},
        {"F3DEX loads n vertices at the doubled start index",
         GBIF3DEX,
         tg_f3dex_vertex(kVertices, 8, 4),
         4,
         {tg_f3dex_tri1(4, 5, 6)},
         {{4, 5, 6}}},
        {"F3DEX two triangles, both halves equal draw twice",
         GBIF3DEX,
         tg_f3dex_vertex(kVertices, 8, 4),
         4,
         {tg_f3dex_tri2(4, 5, 6, 9, 10, 11), tg_f3dex_tri2(7, 8, 9, 7, 8, 9)},
         {{4, 5, 6}, {9, 10, 11}, {7, 8, 9}, {7, 8, 9}}},
        {"F3DEX quad",
         GBIF3DEX,
         tg_f3dex_vertex(kVertices, 8, 4),
         4,
         {tg_f3dex_quad(4, 5, 6, 7)},
         {{4, 5, 6}, {4, 6, 7}}},
    };
    for (const TriangleCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        Console c(tc.family);
        c.startTask();
        Console::List l = head(c, tc.family);
        l << tc.load;
        for (const TgGfx& g : tc.triangles) {
            l << g;
        }
        // The end command is 0xDF in F3DEX2 and 0xB8 in the older sets.
        l << tg_gfx(tc.family == GBIF3DEX2 ? 0xDFu << 24 : 0xB8u << 24, 0);
        c.run(kList);
        if (tc.expected.empty()) {
            EXPECT_TRUE(c.hubWorkload().drawData.faceIndices.empty());
            continue;
        }
        EXPECT_EQ(triangleSlots(c, tc.firstSlot), tc.expected);
        // The loaded vertices carry their slot's colour: slot i has red = i.
        const DrawData& dd = c.hubWorkload().drawData;
        // Checks the start of the load. The first record goes to firstSlot whatever its number, so
        // a load at slot 4 puts record 0 there, with red 0 and x = 0; a load that also offset its
        // source address would find 4 and 40.
        const uint32_t n = c.hub.rsp().vertexWorkloadIndex[tc.firstSlot];
        EXPECT_EQ(dd.colors[n] & 0xFF, 0u);
        EXPECT_EQ(dd.positions[n].x, 0.0f);
    }
}

TEST(F3DFamilies, ColorIndexedVerticesTakeTheirColoursFromTheTable) {
    Console c(GBIF3DVariantB);
    c.startTask();
    Console::List l = head(c, GBIF3DVariantB);
    // Two 12-byte vertices: x, y, z, pad, colour offset, s, t.
    const uint32_t kSmall = 0x33000;
    const int16_t xyz[2][3] = {{5, -6, 7}, {-8, 9, -10}};
    // Byte offsets into the table, in falling order, so vertices that took colours in sequence
    // from the start would fail.
    const uint8_t offsets[2] = {8, 0};
    for (uint32_t v = 0; v < 2; v++) {
        const uint32_t a = kSmall + 12 * v;
        c.half(a + 0, uint16_t(xyz[v][0]));
        c.half(a + 2, uint16_t(xyz[v][1]));
        c.half(a + 4, uint16_t(xyz[v][2]));
        // The colour offset is the byte at 7, after the pad byte at 6; s and t follow at 8 and 10.
        c.byte(a + 7, offsets[v]);
        c.half(a + 8, uint16_t(64 * (v + 1)));
        c.half(a + 10, 32);
    }
    for (uint32_t i = 0; i < 12; i++) {
        // Each table byte differs from the others, so a wrong offset or byte order shows in the
        // colour.
        c.byte(kColorTable + i, uint8_t(0xA0 + i));
    }
    l << tg_f3d_color_table(kColorTable) << tg_f3d_color_indexed_vertex(kSmall, 2, 3) << tg_f3d_end();
    c.run(kList);
    const DrawData& dd = c.hubWorkload().drawData;
    ASSERT_EQ(dd.vertexCount(), 2u);
    for (uint32_t v = 0; v < 2; v++) {
        const uint32_t o = offsets[v];
        // Red is the lowest byte. Vertex 0 has offset 8 and takes the bytes 0xA8 to 0xAB, giving
        // 0xABAAA9A8.
        const uint32_t rgba = (0xA0 + o) | (0xA1 + o) << 8 | (0xA2 + o) << 16 | (0xA3 + o) << 24;
        EXPECT_EQ(dd.colors[v], rgba) << v;
        EXPECT_EQ(dd.positions[v], (Float3{float(xyz[v][0]), float(xyz[v][1]), float(xyz[v][2])}));
        // The load starts at slot 3, while workload vertices count from 0.
        EXPECT_EQ(c.hub.rsp().vertexWorkloadIndex[3 + v], v);
    }
}

// The F3D-encoded records every pre-F3DEX2 family shares: pops, lights, clip ratios, the matrix that
// rides in four commands, the half-word command of variant C.
TEST(F3DFamilies, MoveWordsMoveMemoryAndPops) {
    // The check is a plain function pointer, so the lambdas below cannot capture; they work from
    // the console they are given.
    struct Case {
        const char* name;
        uint32_t family;
        std::vector<TgGfx> commands;
        void (*check)(Console&);
    };
    // The light count arrives as 0x80000000 + 32 (n + 1): 32 * 3 means 2 lights, and 32 * 200
    // would mean 199 and is held at 7. A light colour's offset has the record number from bit 5
    // up, so 7 << 5 reaches record 7 and 9 << 5 lies beyond the last.
    const std::vector<Case> cases = {
        {"G_POPMTX of the projection changes neither stack",
         GBIF3D,
         {tg_f3d_matrix(kModelView, TG_F3D_MTX_PUSH), tg_f3d_pop_matrix(4)},
         [](Console& c) {
             // The push raised the model-view stack to 2. A pop that ignored its argument would
             // have brought it back to 1.
             EXPECT_EQ(c.hub.rsp().modelViewStackSize, 2);
             EXPECT_EQ(c.hub.rsp().projectionStackSize, 1);
         }},
        {"G_POPMTX of the model view pops one",
         GBIF3DEX,
         {tg_f3d_matrix(kModelView, TG_F3D_MTX_PUSH), tg_f3d_pop_matrix(0)},
         [](Console& c) { EXPECT_EQ(c.hub.rsp().modelViewStackSize, 1); }},
        {"variant A's 0xBD is a move word, not a pop",
         GBIF3DVariantA,
         {tg_f3d_matrix(kModelView, TG_F3D_MTX_PUSH), tg_gfx(0xBDu << 24 | 2, 0x80000000u + 32 * 3)},
         [](Console& c) {
             // Still 2 after the push, where a pop would leave 1; the same command has to set the
             // light count instead.
             EXPECT_EQ(c.hub.rsp().modelViewStackSize, 2);
             EXPECT_EQ(c.hub.rsp().lightsInUse, 2u);
         }},
        {"G_MW_NUMLIGHT of n lights",
         GBIF3D,
         {tg_f3d_move_word(2, 0, 0x80000000u + 32 * 3)},
         [](Console& c) { EXPECT_EQ(c.hub.rsp().lightsInUse, 2u); }},
        {"G_MW_NUMLIGHT beyond the records is clamped",
         GBIF3D,
         {tg_f3d_move_word(2, 0, 0x80000000u + 32 * 200)},
         [](Console& c) { EXPECT_EQ(c.hub.rsp().lightsInUse, 7u); }},
        {"G_MW_CLIP offsets select the four ratios; others are ignored",
         GBIF3DEX,
         {tg_f3d_move_word(4, 0x04, 5), tg_f3d_move_word(4, 0x0C, 6), tg_f3d_move_word(4, 0x14, 0xFFF9),
          tg_f3d_move_word(4, 0x1C, 0xFFF8), tg_f3d_move_word(4, 0x24, 9), tg_f3d_move_word(4, 0x7FC, 9)},
         [](Console& c) {
             const int16_t* r = c.hub.rsp().clipRatio;
             // Zero-extended, then stored in 16 bits.
             EXPECT_EQ((std::array<int16_t, 4>{r[0], r[1], r[2], r[3]}),
                       (std::array<int16_t, 4>{5, 6, -7, -8}));
         }},
        {"G_MW_LIGHTCOL beyond the records is ignored",
         GBIF3D,
         {tg_f3d_move_word(10, 7 << 5, 0x11223300), tg_f3d_move_word(10, 9 << 5, 0x44556600)},
         [](Console& c) {
             uint32_t word;
             // The record's first four bytes are compared as one word, the way the command
             // delivered them.
             std::memcpy(&word, c.hub.rsp().lights[7], 4);
             EXPECT_EQ(word, 0x11223300u);
         }},
        {"a light index of G_MOVEMEM beyond the records is ignored",
         GBIF3D,
         {tg_f3d_move_mem(0x96, 16, kViewport)},
         [](Console& c) { EXPECT_FALSE(c.hub.rsp().lightsChanged); }},
        {"variant C takes G_RDPHALF_1 at 0xB3 and ignores 0xB4",
         GBIF3DVariantC,
         {tg_f3dc_rdp_half_1(0x1234), tg_gfx(0xB4u << 24, 0x9999)},
         [](Console& c) { EXPECT_EQ(c.hub.rdpHalf1, 0x1234u); }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Console c(tc.family);
        c.startTask();
        Console::List l = head(c, tc.family);
        for (const TgGfx& g : tc.commands) {
            l << g;
        }
        l << tg_f3d_end();
        c.run(kList);
        tc.check(c);
    }
}

TEST(F3DFamilies, MatrixInFourCommandsSkipsItsCarriers) {
    Console c(GBIF3D);
    c.startTask();
    // Small whole numbers, exact in fixed point, with a different value for each scale so that a
    // swapped row shows.
    const double m[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}};
    writeMatrix(c, 0x34000, m);
    Console::List l = head(c, GBIF3D);
    // The three carriers would each draw a rectangle if they ran.
    l << tg_f3d_move_mem(TG_F3D_MV_MATRIX_1, 16, 0x34000) << tg_fill_rect(0, 0, 40, 40)
      << tg_fill_rect(0, 0, 40, 40) << tg_fill_rect(0, 0, 40, 40) << tg_f3d_end();
    c.run(kList);
    // No rectangle means that the walk stepped over the three commands after the first, which
    // alone supplies the address of the full matrix.
    EXPECT_TRUE(c.drawCalls().empty());
    const Matrix4& forced = c.hub.rsp().modelViewProj;
    // The matrix is taken as the finished product: 3 and not 3 / 120, as it would be after
    // multiplication by the projection that head() loaded.
    EXPECT_EQ(forced.m[1][1], 3.0f);
    EXPECT_EQ(forced.m[3][2], 3.0f);
    EXPECT_TRUE(c.hub.rsp().modelViewProjInserted);
}

// G_BRANCH_Z compares its value with the vertex's screen depth times 1024 (here 511, from the
// viewport's z scale and translation at z = 0) and jumps to the last G_RDPHALF_1's address.
TEST(F3DFamilies, BranchZFollowsTheDepthTest) {
    struct Case {
        uint32_t value;
        bool branches;
    };
    // The value is in 16.16 and the comparison is strict: 0x2000000 is 512, above 511, and
    // branches; 0x1FF0000 is exactly 511 and does not.
    for (const Case tc :
         {Case{0x2000000, true}, Case{0x1FF0000, false}, Case{0x1000000, false}, Case{0, false}}) {
        SCOPED_TRACE(tc.value);
        Console c(GBIF3DEX);
        c.startTask();
        Console::List l = head(c, GBIF3DEX);
        // The command between G_RDPHALF_1 and the branch shows that the address is held until it
        // is used. What follows the branch runs only if the branch is not taken.
        l << tg_f3dex_vertex(kVertices, 4, 0) << tg_f3dex_rdp_half_1(kOther)
          << tg_gfx(0xE7u << 24, 0) // any command
          << tg_f3dex_branch_z(0, tc.value) << tg_fill_rect(0, 0, 40, 40) << tg_full_sync() << tg_f3d_end();
        // The target has its own full sync and end, since a branch does not come back. Either path
        // therefore delivers one workload.
        c.list(kOther) << tg_fill_rect(100, 100, 180, 180) << tg_full_sync() << tg_f3d_end();
        c.run(kList);
        ASSERT_EQ(c.workloads.size(), 1u);
        std::vector<DrawCall> calls;
        c.workloads[0].forEachDrawCall(
            [&](const FramebufferPair&, const Projection&, const DrawCall& call) { calls.push_back(call); });
        // One call rules out a branch that also ran the rest of the first list.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].rect.left, tc.branches ? 100 : 0);
    }
}

TEST(F3DFamilies, LoadMicrocodeSwitchesTheCommandSetMidList) {
    Console c(GBIF3DEX);
    constexpr uint32_t kText2 = 0x5000, kData2 = 0x6000;
    // A second microcode has to be known to the console before the list asks for it by its text
    // and data addresses.
    c.registerBlob(GBIF3DEX2, kText2, kData2, 77);
    c.startTask();
    Console::List l = head(c, GBIF3DEX);
    // Under F3DEX 0x05 is empty; under F3DEX2 it is one triangle.
    l << tg_f3dex_vertex(kVertices, 4, 0) << tg_f3dex2_tri1(0, 1, 2) << tg_f3dex_rdp_half_1(kData2)
      << tg_f3dex_load_ucode(kText2, 0x800) << tg_f3dex2_vertex(kVertices, 4, 0) << tg_f3dex2_tri1(0, 1, 2)
      << tg_f3dex2_end();
    c.run(kList);
    ASSERT_NE(c.interpreter.currentGBI(), nullptr);
    EXPECT_EQ(c.interpreter.currentGBI()->family, uint32_t(GBIF3DEX2));
    // One triangle: the 0x05 sent before the switch drew nothing, and the one after it did.
    EXPECT_EQ(c.hubWorkload().drawData.faceIndices.size(), 3u);
    // The switch applies the new set's constants: F3DEX2 pushes with 0x01.
    EXPECT_EQ(c.hub.rsp().pushFlag, 0x01u);
}

TEST(F3DFamilies, LoadMicrocodeToTheSameAddressesRunsOnlyThePartialReset) {
    Console c(GBIF3DEX);
    c.startTask();
    const GBI* before = c.interpreter.currentGBI();
    Console::List l = head(c, GBIF3DEX);
    // F3DEX's partial reset restores the fog factors and the look-at directions.
    l << tg_f3d_move_word(8, 0, 0x00100020) << tg_f3dex_rdp_half_1(Console::kData)
      << tg_f3dex_load_ucode(Console::kText, 0x800) << tg_f3d_end();
    c.run(kList);
    // The same pointer, not just the same family: the set in use was kept.
    EXPECT_EQ(c.interpreter.currentGBI(), before);
    EXPECT_EQ(c.hub.rsp().fogFactors.multiplier, 256.0f);
    EXPECT_EQ(c.hub.rsp().fogFactors.offset, 0.0f);
}

TEST(F3DFamilies, LoadMicrocodeToUnknownMicrocodeEndsTheList) {
    Console c(GBIF3DEX);
    c.startTask();
    Console::List l = head(c, GBIF3DEX);
    // No microcode is registered at these addresses. The rectangle after the load shows whether
    // the walk went on.
    l << tg_f3dex_rdp_half_1(0x7000) << tg_f3dex_load_ucode(0x7800, 0x800) << tg_fill_rect(0, 0, 40, 40)
      << tg_f3d_end();
    // Capturing has to start before the run, so that the message can be checked and does not reach
    // the test's own output.
    testing::internal::CaptureStderr();
    c.run(kList);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to find a matching GBI"),
              std::string::npos);
    EXPECT_TRUE(c.drawCalls().empty());
}

} // namespace
} // namespace RO64

namespace RO64 {
namespace {

// A perspective triangle wholly left of the scissor counts as drawn across the scissor's width only
// when the screen is wider than the console's.
TEST(F3DFamilies, WideScreenWidensBoundsBesideTheScissor) {
    // w becomes -z, so at z = -10 the vertices have w = 10 and x from -300 to -290 lands at -30 to
    // -29, far left of the visible -1 to 1.
    const double perspective[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        Console c(GBIF3DEX2);
        c.startTask();
        c.hub.rsp().wideScreen = wide;
        Console::List l = head(c, GBIF3DEX2);
        // Replaces the orthographic matrix and the row of vertices that head() stored; the list
        // already points at these addresses and reads them when it runs.
        writeMatrix(c, kProjection, perspective);
        writeVertices(c, kVertices,
                      {{-300, 0, -10, 0, 0, 0, 0, 0, 0},
                       {-290, 10, -10, 0, 0, 0, 0, 0, 0},
                       {-295, -10, -10, 0, 0, 0, 0, 0, 0}});
        l << tg_f3dex2_vertex(kVertices, 3, 0) << tg_f3dex2_tri1(0, 1, 2) << tg_f3dex2_end();
        c.run(kList);
        const auto& pairs = c.hubWorkload().framebufferPairs;
        ASSERT_EQ(pairs.size(), 1u);
        const FixedPointRect& drawn = pairs[0].drawColorRect;
        if (wide) {
            // Both edges are the scissor's own, in quarter pixels: 0 and 1280.
            EXPECT_EQ(drawn.left, 0);
            EXPECT_EQ(drawn.right, 320 * 4);
        } else {
            // On a screen of the console's shape the triangle is cut away entirely, so nothing
            // counts as drawn.
            EXPECT_TRUE(drawn.isNull());
        }
    }
    UserConfiguration configuration;
    // The flag set by hand above corresponds to this decision: the default configuration does not
    // widen, a manual target of 4:3 equals the console's shape and does not either, and 1.5 is
    // above 1.333 and does.
    EXPECT_FALSE(RSP::widensScreen(configuration));
    configuration.aspectRatio = UserConfiguration::AspectRatio::Manual;
    configuration.aspectTarget = 4.0 / 3.0;
    EXPECT_FALSE(RSP::widensScreen(configuration));
    configuration.aspectTarget = 1.5;
    EXPECT_TRUE(RSP::widensScreen(configuration));
}

} // namespace
} // namespace RO64
