// F3DEX2 display lists end to end: matrices, viewport, vertices, triangles, lights and the
// display-processor state they record, checked against values computed here from the list's inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "console_fixture.h"
#include "testgame/gfx.h"
#include "testgame/gfx_f3dex.h"

namespace RO64 {
namespace {

using test::Console;
using test::toFixed;
using test::Vertex;
using test::writeMatrix;
using test::writeVertices;
using test::writeViewport;

using M = double[4][4];

// The matrices lie 0x40 bytes apart because one takes 64 bytes: sixteen 16.16 values, stored as 32
// bytes of integer halves followed by 32 bytes of fractions. A further matrix needs the same
// spacing or it overwrites its neighbour.
constexpr uint32_t kProjection = 0x30000, kModelView = 0x30040, kModelView2 = 0x30080, kViewport = 0x300C0;
constexpr uint32_t kVertices = 0x31000, kLights = 0x32000, kList = 0x10000;

// A perspective-free projection (scales x and y by 1/160 and 1/120, z by 1/1000) and a model-view
// that moves by (16, -8, 4) and scales x by 2.
const M kProjectionM = {{1.0 / 160, 0, 0, 0}, {0, 1.0 / 120, 0, 0}, {0, 0, 1.0 / 1000, 0}, {0, 0, 0, 1}};
// Matrices here multiply row vectors, so the translation sits in row 3 and a point comes out as x'
// = 2x + 16, y' = y - 8, z' = z + 4.
const M kModelViewM = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {16, -8, 4, 1}};
const M kModelView2M = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-32, 0, 0, 1}};

// A combiner of TEXEL0 x SHADE in cycle 1 (one-cycle reads cycle 1): a = 1, c = 4.
constexpr uint32_t kTexel0Low = (1u << 5) | 4u,
                   kTexel0High = (15u << 24) | (7u << 6) | (7u << 21) | (7u << 3) | 7u;

// Screen position of a model-space point, as the console's viewport maps it.
// The matrices are those the console reads: 16.16 fixed point.
std::array<double, 3> screenOf(const Vertex& v, const M& mv, const M& p) {
    // Carries the point through model-view and projection as a row vector. The first vertex of the
    // test triangle, (-40, 30, 100), becomes eye (-64, 22, 104), then about (-0.4, 0.183) in clip
    // space, and lands near pixel (96, 98). The y term is negated because clip y points up and
    // screen y points down. The point must not have a clip w of 0, since the result divides by it.
    double model[4] = {double(v.x), double(v.y), double(v.z), 1}, eye[4] = {}, clip[4] = {};
    for (int j = 0; j < 4; j++) {
        for (int k = 0; k < 4; k++) {
            // Rounding through 16.16 matters at the tolerance the tests use. 1/160 is 409.6 /
            // 65536 and has no exact form, and for an eye x of -64 the rounded entry alone moves
            // the screen position by more than 0.05 pixels, against a tolerance of 0.001.
            eye[j] += model[k] * (toFixed(mv[k][j]) / 65536.0);
        }
    }
    for (int j = 0; j < 4; j++) {
        for (int k = 0; k < 4; k++) {
            clip[j] += eye[k] * (toFixed(p[k][j]) / 65536.0);
        }
    }
    // Viewport: scale (640, 480, 511) / 4 and translate (640, 480, 511) / 4 in quarter pixels.
    return {clip[0] / clip[3] * 160 + 160, -clip[1] / clip[3] * 120 + 120,
            clip[2] / clip[3] * (511.0 / 1024) + 511.0 / 1024};
}

// Shared ground for the tests: SetUp places the matrices, viewport and triangle in console memory,
// head starts a list that points at them, the test appends its own commands, and run ends and
// executes the list. After that calls and data read the newest workload. A test that runs several
// lists clears the workloads between them, because run accepts exactly one.
class F3DEX2 : public testing::Test {
protected:
    void SetUp() override {
        console.startTask();
        // Only memory is filled here; the RSP reads it when the list runs. A test can therefore
        // overwrite a matrix between SetUp and run, as the one with w = 0 does.
        writeMatrix(console, kProjection, kProjectionM);
        writeMatrix(console, kModelView, kModelViewM);
        writeMatrix(console, kModelView2, kModelView2M);
        writeViewport(console, kViewport, 640, 480, 511, 640, 480, 511);
        writeVertices(console, kVertices, kTriangle);
    }

    // The common head of every list: images, scissor, modes, matrices and viewport.
    Console::List head() {
        // The list has to begin at kList, the address at which run starts the console. The
        // geometry mode command clears the 24 mode bits before it sets shading, so tests add bits
        // with a clear mask of 0 and keep the shading ones.
        Console::List l = console.list(kList);
        l << tg_set_color_image(0, 2, 320, 0x80000) << tg_set_depth_image(0x90000)
          << tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4) << tg_set_combine(0x127E03, 0xFFFFF3F8) /* shade */
          << tg_f3dex2_viewport(kViewport)
          << tg_f3dex2_matrix(kProjection, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD)
          << tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD)
          << tg_f3dex2_geometry_mode(0xFFFFFF, TG_F3DEX2_SHADE | TG_F3DEX2_SHADING_SMOOTH);
        return l;
    }
    void run(Console::List& l) {
        // The full sync closes the workload, which is what makes it appear in the console's list;
        // the end command stops the interpreter.
        l << tg_full_sync() << tg_f3dex2_end();
        console.run(kList);
        // A failed ASSERT returns from run alone, and the calling test carries on with its next
        // line.
        ASSERT_EQ(console.workloads.size(), 1u);
    }
    std::vector<DrawCall> calls() const {
        // Flattens the framebuffer pairs and their projections into one list in visiting order.
        // The calls are copied, so they stay usable after the workloads are cleared.
        std::vector<DrawCall> out;
        console.workloads.back().forEachDrawCall(
            [&](const FramebufferPair&, const Projection&, const DrawCall& c) { out.push_back(c); });
        return out;
    }
    // The reference points into the newest workload, so it must not be kept across a clear of the
    // workloads or another run.
    const DrawData& data() const { return console.workloads.back().drawData; }

    // Fields are x, y, z, then s, t, then r, g, b, a. Red, green and blue corners with different
    // alphas and texture coordinates make swapped vertices or channels show up in the checks.
    static constexpr std::initializer_list<Vertex> kTriangle = {{-40, 30, 100, 32, 64, 255, 0, 0, 255},
                                                                {40, 30, -50, 1024, 64, 0, 255, 0, 128},
                                                                {0, -30, 0, 512, 2048, 0, 0, 255, 0}};
    // GoogleTest builds a new fixture for each test, so console state passes between the cases of
    // one test but not from one test to the next.
    Console console;
};

TEST_F(F3DEX2, TriangleVerticesAreTransformedAndRecorded) {
    Console::List l = head();
    l << tg_f3dex2_texture(0x8000, 0x4000, 0, 0, 1) << tg_f3dex2_vertex(kVertices, 3, 0)
      << tg_f3dex2_tri1(0, 1, 2);
    run(l);
    const auto c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].triangleCount, 1u);
    // The recorded word keeps the command byte: 0xFC above the 0x127E03 that head passes.
    EXPECT_EQ(c[0].colorCombiner[0], 0xFC127E03u);
    EXPECT_EQ(c[0].geometryMode, uint32_t(TG_F3DEX2_SHADE | TG_F3DEX2_SHADING_SMOOTH));
    EXPECT_EQ(c[0].scissorRect, FixedPointRect(0, 0, 1280, 960));
    EXPECT_EQ(c[0].textureOn, 1);
    const DrawData& dd = data();
    ASSERT_EQ(dd.faceIndices, (std::vector<uint32_t>{0, 1, 2}));
    int i = 0;
    for (const Vertex& v : kTriangle) {
        const auto expected = screenOf(v, kModelViewM, kProjectionM);
        EXPECT_NEAR(dd.screenPositions[i].x, expected[0], 1e-3) << i;
        EXPECT_NEAR(dd.screenPositions[i].y, expected[1], 1e-3) << i;
        EXPECT_NEAR(dd.screenPositions[i].z, expected[2], 1e-3) << i;
        EXPECT_EQ(dd.positions[i], (Float3{float(v.x), float(v.y), float(v.z)}));
        // Red is in the lowest byte: the first vertex gives 0xFF0000FF, and the second, green with
        // alpha 128, gives 0x8000FF00.
        EXPECT_EQ(dd.colors[i],
                  uint32_t(v.r) | uint32_t(v.g) << 8 | uint32_t(v.b) << 16 | uint32_t(v.a) << 24);
        // s, t are S10.5 texels scaled by the G_TEXTURE scales (0x8000 = 1/2, 0x4000 = 1/4).
        EXPECT_FLOAT_EQ(dd.texcoords[i].x, float(v.s) / 32.0f * 0.5f);
        // For the three vertices this gives t = 0.5, 0.5 and 16: 64 / 32 is 2 texels and a quarter
        // of that is 0.5, while 2048 / 32 is 64 and gives 16.
        EXPECT_FLOAT_EQ(dd.texcoords[i].y, float(v.t) / 32.0f * 0.25f);
        i++;
    }
    // The projection record: the loaded matrix, with the default entry 0 before it.
    ASSERT_EQ(dd.viewProjectionMatrices.size(), 2u);
    // The tolerance covers the fixed-point form of the matrix, whose step is 1/65536, about
    // 0.000015.
    EXPECT_NEAR(dd.viewProjectionMatrices[1][0][0], 1.0 / 160, 1e-4);
    // The viewport was written in quarter pixels, so 640 is recorded as 160 pixels.
    EXPECT_EQ(dd.viewports[1].scale[0], 160.0f);
    EXPECT_EQ(dd.clipRatios[1], (DrawData::ClipRatios{{2, 2, -2, -2}}));
    ASSERT_EQ(dd.worldTransforms.size(), 2u);
    EXPECT_EQ(dd.worldTransforms[1][3][0], 16.0f);
    // The pair covers the triangle's bounds.
    const FramebufferPair& pair = console.workloads.back().framebufferPairs.at(0);
    EXPECT_EQ(pair.colorImage.address, 0x80000u);
    EXPECT_EQ(pair.depthImageAddress, 0x90000u);
    EXPECT_FALSE(pair.drawColorRect.isNull());
}

// Loads the same three vertices three times. The second load finds the matrices unchanged and
// shares the records of the first; the multiplication before the third adds one world transform
// and leaves the view matrices alone.
TEST_F(F3DEX2, RecordsAreAppendedOnlyWhenTheyChange) {
    Console::List l = head();
    l << tg_f3dex2_vertex(kVertices, 3, 0) << tg_f3dex2_tri1(0, 1, 2) << tg_f3dex2_vertex(kVertices, 3, 3)
      << tg_f3dex2_tri1(3, 4, 5) << tg_f3dex2_matrix(kModelView2, TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_MUL)
      << tg_f3dex2_vertex(kVertices, 3, 0) << tg_f3dex2_tri1(0, 1, 2);
    run(l);
    const DrawData& dd = data();
    EXPECT_EQ(dd.worldTransforms.size(), 3u); // default, first model-view, the product
    EXPECT_EQ(dd.viewMatrices.size(), 2u);
    EXPECT_EQ(dd.transformIndices[0], 1);
    EXPECT_EQ(dd.transformIndices[3], 1);
    // Transform indices are kept per workload vertex. The third load reuses slots 0 to 2 but
    // appends vertices 6 to 8, so index 6 is its first vertex.
    EXPECT_EQ(dd.transformIndices[6], 2);
    // Multiplying applies the new matrix first: x' = (x - 32) * 2 + 16.
    const Vertex v = *kTriangle.begin();
    // The product is formed in doubles, yet matches the console's because the entries of both
    // matrices are whole numbers and exact in 16.16. Its translation in x is -32 * 2 + 16 = -48.
    M product = {};
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            for (int k = 0; k < 4; k++) {
                product[r][c] += kModelView2M[r][k] * kModelViewM[k][c];
            }
        }
    }
    // With x = -40 the eye position is (-40 - 32) * 2 + 16 = -128, close to pixel 32. The opposite
    // order would give -40 * 2 + 16 - 32 = -96 and pixel 64, so the check tells the two orders
    // apart.
    EXPECT_NEAR(dd.screenPositions[6].x, screenOf(v, product, kProjectionM)[0], 1e-3);
    EXPECT_EQ(calls().size(), 1u); // the state never changed between the triangles
}

TEST_F(F3DEX2, CullingAndWinding) {
    struct Case {
        const char* name;
        uint32_t mode;
        std::vector<uint32_t> faces;
    };
    const Case cases[] = {
        {"no culling", 0, {0, 1, 2}},
        {"front culling reverses the winding", TG_F3DEX2_CULL_FRONT, {2, 1, 0}},
        {"back culling keeps it", TG_F3DEX2_CULL_BACK, {0, 1, 2}},
        {"both faces culled drops the triangle", TG_F3DEX2_CULL_FRONT | TG_F3DEX2_CULL_BACK, {}},
    };
    for (const Case& c : cases) {
        // The workloads of the previous case have to go first, since run expects one. Its culling
        // bits cannot linger either: head clears the mode before this case adds its own.
        console.workloads.clear();
        console.hub.rsp().reset();
        console.interpreter.setupMicrocode(Console::kText, Console::kData, true);
        Console::List l = head();
        l << tg_f3dex2_geometry_mode(0, c.mode) << tg_f3dex2_vertex(kVertices, 3, 0)
          << tg_f3dex2_tri1(0, 1, 2);
        run(l);
        EXPECT_EQ(data().faceIndices, c.faces) << c.name;
    }
}

TEST_F(F3DEX2, LightCountsAndIndicesStayInsideTheLightRecords) {
    // Light record: colour 10 20 30, kc 0, copy 10 20 30, kl 0, direction (0, 0, 127).
    for (uint32_t n = 0; n < 8; n++) {
        // Records are 16 bytes apart. Adding n to the colours makes them distinct: light 3 holds
        // 13, 23, 33.
        const uint32_t a = kLights + 16 * n;
        for (uint32_t k = 0; k < 3; k++) {
            console.byte(a + k, uint8_t(10 * (k + 1) + n));
            console.byte(a + 4 + k, uint8_t(10 * (k + 1) + n));
        }
        // The direction starts at byte 8 as signed bytes, so byte 10 is z.
        console.byte(a + 10, 127);
    }
    struct Case {
        const char* name;
        uint32_t count;     // G_MW_NUMLIGHT value / 24
        uint32_t loadLight; // light number given to G_MV_LIGHT
        size_t records;
    };
    // The expected number is the count plus one for the ambient light, held to 8: 2 gives 3, 1
    // gives 2, and 200 would give 201 but stops at 8. The light index of 40 must leave the count
    // alone, hence 2 there as well.
    const Case cases[] = {
        {"two lights and the ambient one", 2, 1, 3},
        {"a count past the records is clamped", 200, 3, 8},
        {"a light index past the records is ignored", 1, 40, 2},
    };
    for (const Case& c : cases) {
        console.workloads.clear();
        console.hub.rsp().reset();
        console.interpreter.setupMicrocode(Console::kText, Console::kData, true);
        Console::List l = head();
        // Each case also writes a light colour at entry 300, far beyond the records, and the sizes
        // checked below must not move because of it.
        l << tg_f3dex2_geometry_mode(0, TG_F3DEX2_LIGHTING) << tg_f3dex2_light_count(c.count)
          << tg_f3dex2_light(c.loadLight, kLights + 16 * c.loadLight)
          << tg_f3dex2_move_word(TG_MW_LIGHTCOL, 24 * 300, 0x11223344) << tg_f3dex2_vertex(kVertices, 3, 0)
          << tg_f3dex2_tri1(0, 1, 2);
        run(l);
        EXPECT_EQ(data().lightRecords.size(), c.records) << c.name;
        // The record count is also stored per vertex; entry 0 belongs to the first vertex loaded.
        EXPECT_EQ(data().lightCounts[0], c.records) << c.name;
    }
}

TEST_F(F3DEX2, MoveWordsOutsideTheirArraysAreIgnored) {
    RSP& rsp = console.hub.rsp();
    // Starting from the identity makes the untouched entries known, so a word written to the wrong
    // place shows up as a changed 0 or 1.
    rsp.modelViewProj = Matrix4::identity();
    // G_MW_MATRIX at an offset with bits 1-2 set writes the aligned word: [0][2] and [0][3] here.
    Console::List l = console.list(kList);
    // Offset 0x0006 aligns down to byte 4, the second word of row 0, whose halves are the integer
    // parts 3 and 4. Offset 0x003E aligns to byte 60; fractions start at byte 32 with two bytes
    // per entry, so that word holds entries 14 and 15. Clip entry i sits at 4 + 8 * i: 0x0C is
    // entry 1, and entry 4 is one past the last.
    l << tg_f3dex2_move_word(TG_MW_MATRIX, 0x0006, 0x00030004) // integer parts of [0][0], [0][1]
      << tg_f3dex2_move_word(TG_MW_MATRIX, 0x003E, 0x12345678) // last fraction word: [3][2], [3][3]
      << tg_f3dex2_move_word(TG_MW_CLIP, 0x04 + 8 * 4, 7)      // clip entry 4: ignored
      << tg_f3dex2_move_word(TG_MW_CLIP, 0x0C, 5) << tg_f3dex2_end();
    // This list has no full sync and produces no workload to inspect; the checks read the RSP
    // registers directly, which is why run is not used.
    console.run(kList);
    EXPECT_EQ(rsp.modelViewProj[0][0], 1.0f);
    EXPECT_EQ(rsp.modelViewProj[0][2], 3.0f);
    EXPECT_EQ(rsp.modelViewProj[0][3], 4.0f);
    EXPECT_FLOAT_EQ(rsp.modelViewProj[3][2], float(0x1234) / 65536.0f);
    // Only the fraction is replaced, so the integer 1 of the identity stays in the sum.
    EXPECT_FLOAT_EQ(rsp.modelViewProj[3][3], 1.0f + float(0x5678) / 65536.0f);
    EXPECT_EQ(rsp.clipRatio[1], 5);
    // Entries 2 and 3 still hold their starting value of -2, so the write aimed at entry 4 did not
    // land on a neighbour.
    EXPECT_EQ(rsp.clipRatio[2], -2);
    EXPECT_EQ(rsp.clipRatio[3], -2);
}

TEST_F(F3DEX2, RecordsOutsideConsoleMemoryEndTheirCommand) {
    Console::List l = head();
    // Four commands name records that run past the end of memory. The triangle then uses slots 0
    // to 2, which the failed vertex load never filled.
    l << tg_f3dex2_vertex(0x00FFFFF0, 3, 0) << tg_f3dex2_matrix(0x00FFFFF8, TG_F3DEX2_MTX_MODELVIEW)
      << tg_f3dex2_viewport(0x00FFFFF8) << tg_f3dex2_light(0, 0x00FFFFF8) << tg_f3dex2_tri1(0, 1, 2);
    // The capture keeps messages out of the test output; its text is dropped and not checked.
    testing::internal::CaptureStderr();
    run(l);
    testing::internal::GetCapturedStderr();
    // One count per command: the vertex command asks for three vertices but adds a single access,
    // as the matrix, viewport and light commands do.
    EXPECT_EQ(console.hub.outOfRangeAccesses(), 4u);
    EXPECT_EQ(data().vertexCount(), 0u);
    EXPECT_TRUE(data().faceIndices.empty()); // the slots were never loaded
}

TEST_F(F3DEX2, VerticesAtInfinityDoNotBreakTheBounds) {
    // A projection whose w column is 0 for every vertex: w = 0 after the transform.
    const M zeroW = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    // Replaces the projection that SetUp wrote, at the address head loads it from. This must
    // happen before run, when the list reads it.
    writeMatrix(console, kProjection, zeroW);
    Console::List l = head();
    l << tg_f3dex2_vertex(kVertices, 3, 0) << tg_f3dex2_tri1(0, 1, 2);
    run(l);
    // The triangle is still recorded, but a vertex with w = 0 has no screen position to grow the
    // bounds with, so the drawn area stays null.
    EXPECT_EQ(calls().at(0).triangleCount, 1u);
    EXPECT_TRUE(console.workloads.back().framebufferPairs.at(0).drawColorRect.isNull());
}

// Tiles of a call follow the combiner and the G_TEXTURE tile.
TEST_F(F3DEX2, DrawCallTilesFollowCombinerAndTextureTile) {
    struct Case {
        const char* name;
        uint32_t combineLow, combineHigh, cycle, tile;
        uint32_t tileCount;
        std::vector<uint8_t> numbers;
    };
    // The expected numbers are RDP tiles, starting at the G_TEXTURE tile. The two-cycle case adds
    // a = 1 and c = 2 for the first cycle, TEXEL0 x TEXEL1, so it also needs the next tile, (7 +
    // 1) & 7 = 0.
    const Case cases[] = {
        {"shade only uses no tile", 0x127E03, 0xFFFFF3F8, 0, 0, 0, {}},
        {"one texel in one-cycle mode", kTexel0Low, kTexel0High, 0, 3, 1, {3}},
        {"two-cycle reading both wraps 7 to 0",
         (1u << 20) | (2u << 15) | kTexel0Low,
         kTexel0High,
         1,
         7,
         2,
         {7, 0}},
    };
    for (const Case& c : cases) {
        console.workloads.clear();
        console.hub.rsp().reset();
        console.interpreter.setupMicrocode(Console::kText, Console::kData, true);
        Console::List l = head();
        for (uint32_t t = 0; t < 8; t++) {
            // Each tile gets its own line value, 4 + t, by which the checks below recognise the
            // tile a call picked.
            l << tg_set_tile(0, 2, 4 + t, 0, t, 0, 0, 5, 0, 0, 5, 0);
        }
        // This combiner replaces the shade-only one from head, and the cycle type goes to bits 20
        // and 21 of the other mode: 0 is one-cycle, 1 two-cycle.
        l << tg_set_combine(c.combineLow, c.combineHigh) << tg_set_other_mode(c.cycle << 20, 0)
          << tg_f3dex2_texture(0xFFFF, 0xFFFF, 0, c.tile, 1) << tg_f3dex2_vertex(kVertices, 3, 0)
          << tg_f3dex2_tri1(0, 1, 2);
        run(l);
        const DrawCall call = calls().at(0);
        EXPECT_EQ(call.tileCount, c.tileCount) << c.name;
        const Workload& w = console.workloads.back();
        // The loop is bounded by both lengths, so a wrong tile count fails the check above and
        // does not index past the expected numbers.
        for (uint32_t i = 0; i < call.tileCount && i < c.numbers.size(); i++) {
            const DrawCallTile& t = w.drawCallTiles.at(call.tileIndex + i);
            EXPECT_EQ(t.line, 4 + c.numbers[i]) << c.name;
            // tileNumber is the position within the call, 0 or 1, and not the RDP tile: in the
            // wrapping case tile 7 has number 0 and tile 0 has number 1.
            EXPECT_EQ(t.tileNumber, i) << c.name;
            // A mask of 5 bits is recorded as the size it wraps at, 1 << 5 = 32.
            EXPECT_EQ(w.rdpTiles.at(call.tileIndex + i).masks, 32u) << c.name;
        }
    }
}

// The texels a triangle may reach: its vertices' coordinates, or for generated coordinates anything
// from the origin to the reach of the G_TEXTURE scales, wherever the look-at turns.
TEST_F(F3DEX2, TrianglesGrowTheSampledAreaOfTheirTiles) {
    struct Case {
        const char* name;
        uint32_t geometryMode;
        FixedPointRect area;
    };
    // Scales 1/2 and 1/4: the triangle's coordinates span s 0.5..16 and t 0.5..16 texels; generated
    // ones reach 1024 x 0x8000 / 65536 = 512 and 256 texels.
    const Case cases[] = {
        {"given coordinates", 0, {0, 0, 16, 16}},
        {"generated coordinates", TG_F3DEX2_LIGHTING | TG_F3DEX2_TEXTURE_GEN, {0, 0, 512, 256}},
        {"linearly generated coordinates",
         TG_F3DEX2_LIGHTING | TG_F3DEX2_TEXTURE_GEN | 0x00080000u,
         {0, 0, 512, 256}},
        {"generation without lighting keeps the given coordinates", TG_F3DEX2_TEXTURE_GEN, {0, 0, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new workload per case matters here, because the area grows with the triangles drawn
        // and has to start empty.
        console.workloads.clear();
        console.startTask();
        Console::List l = head();
        l << tg_set_tile(0, 2, 4, 0, 0, 0, 0, 5, 0, 0, 5, 0) << tg_set_combine(kTexel0Low, kTexel0High)
          << tg_f3dex2_geometry_mode(0, c.geometryMode) << tg_f3dex2_texture(0x8000, 0x4000, 0, 0, 1)
          << tg_f3dex2_vertex(kVertices, 3, 0) << tg_f3dex2_tri1(0, 1, 2);
        run(l);
        const DrawCall call = calls().at(0);
        ASSERT_EQ(call.tileCount, 1u);
        EXPECT_EQ(console.workloads.back().drawCallTiles.at(call.tileIndex).sampledArea, c.area);
    }
}

TEST_F(F3DEX2, RectanglesRecordTheirArea) {
    struct Case {
        const char* name;
        uint32_t cycle;
        TgGfx command;
        FixedPointRect rect;
        uint32_t calls;
    };
    // Coordinates are quarter pixels. In fill mode the last pixel is drawn too, so 1276, the start
    // of pixel 319, becomes 1276 + 3 = 1279, and 956 becomes 959.
    const Case cases[] = {
        {"fill mode makes the lower right inclusive", 3, tg_fill_rect(0, 0, 1276, 956), {0, 0, 1279, 959}, 1},
        {"one-cycle keeps it", 0, tg_fill_rect(0, 0, 1276, 956), {0, 0, 1276, 956}, 1},
        {"an inverted fill is dropped", 3, tg_fill_rect(40, 40, 20, 20), {}, 0},
    };
    for (const Case& c : cases) {
        console.workloads.clear();
        Console::List l = head();
        l << tg_set_other_mode(c.cycle << 20, 0) << c.command;
        run(l);
        const auto all = calls();
        ASSERT_EQ(all.size(), c.calls) << c.name;
        // The dropped rectangle leaves no call to look at, so its empty expected area is never
        // compared.
        if (c.calls) {
            EXPECT_EQ(all[0].rect, c.rect) << c.name;
            EXPECT_EQ(all[0].triangleCount, 2u) << c.name;
        }
    }
}

// The scissor of `head` ends at (1280, 960) quarter pixels; with the fix, edges within a pixel and a quarter
// of it move onto it.
TEST_F(F3DEX2, RectanglesEndingNearTheScissorReachIt) {
    struct Case {
        const char* name;
        bool fix;
        TgGfx command;
        FixedPointRect rect;
    };
    // The limit is 5 quarter pixels and is itself excluded: 1277 is 3 short of 1280 and moves,
    // 1275 is 5 short and stays. Edges are judged one by one, so 950, 10 short of 960, stays
    // beside a widened right edge. A rectangle that starts at 1280 is left as it is; moving its
    // right edge there would leave it no width.
    const Case cases[] = {
        {"three units short is widened", true, tg_fill_rect(0, 0, 1277, 950), {0, 0, 1280, 950}},
        {"five units short is not", true, tg_fill_rect(0, 0, 1275, 950), {0, 0, 1275, 950}},
        {"the bottom likewise", true, tg_fill_rect(8, 8, 600, 957), {8, 8, 600, 960}},
        {"just past the edge comes back to it", true, tg_fill_rect(0, 0, 1283, 962), {0, 0, 1280, 960}},
        {"a rectangle right of the edge stays", true, tg_fill_rect(1280, 0, 1282, 40), {1280, 0, 1282, 40}},
        {"without the fix nothing moves", false, tg_fill_rect(0, 0, 1277, 957), {0, 0, 1277, 957}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.workloads.clear();
        // The flag lives in the RDP and outlasts a run, so each case sets it before its list
        // executes.
        console.hub.rdp().fixRectLR = c.fix;
        Console::List l = head();
        // One-cycle mode keeps the lower right corner as given, so a moved edge comes from the
        // scissor rule alone.
        l << tg_set_other_mode(0, 0) << c.command;
        run(l);
        const auto all = calls();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].rect, c.rect);
    }
}

TEST_F(F3DEX2, TextureRectangleInCopyModeTakesItsHalfWords) {
    Console::List l = head();
    // The texture rectangle takes its start coordinates and steps from the two commands after it.
    // The second is given as raw words: 0x1000 is the step in s and 0x0400 the step in t, in
    // S5.10, so 4 and 1.
    l << tg_set_other_mode(2u << 20, 0) << tg_set_tile(0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0)
      << tg_tex_rect(0, 0, 16 * 4, 8 * 4, 0, 0) << tg_f3dex2_rdp_half_1(0) << TgGfx{0xF1000000, 0x10000400}
      << tg_fill_rect(0, 0, 4, 4);
    run(l);
    const auto all = calls();
    // The closing fill is counted as a call of its own, so the two half words were consumed and
    // the list went on at the right command.
    ASSERT_EQ(all.size(), 2u);
    // Copy mode includes the last pixel as fill mode does: 64 + 3 = 67 and 32 + 3 = 35.
    EXPECT_EQ(all[0].rect, FixedPointRect(0, 0, 67, 35));
    EXPECT_EQ(all[0].rectDsdx, 0x400); // four texels per step in copy mode
    EXPECT_EQ(all[0].rectDtdy, 0x400);
    // The combiner is still the shade-only one from head, yet a tile is recorded: copy mode reads
    // texels without the combiner.
    EXPECT_EQ(all[0].tileCount, 1u);
}

} // namespace
} // namespace RO64

namespace RO64 {
namespace {

// Packs the attribute offset into bits 16 to 23 and twice the slot number into the low 16 bits,
// the form the microcode expects: slot 1 is sent as 2.
TgGfx modifyVertex(uint32_t slot, uint32_t offset, uint32_t value) {
    return tg_gfx(TG_F3DEX2_MODIFYVTX << 24 | tg_field(offset, 16, 8) | tg_field(slot * 2, 0, 16), value);
}

// Each edit of a vertex no triangle used yet changes it in place.
TEST_F(F3DEX2, VertexEditsChangeTheirAttribute) {
    struct Case {
        const char* name;
        uint32_t offset, value;
        std::function<void(const DrawData&)> check;
    };
    const std::vector<Case> cases = {
        {"colour, which also drops lighting and fog", TG_MWO_POINT_RGBA, 0x11223344,
         [](const DrawData& dd) {
             // The command carries red in its top byte while the record keeps it in the lowest, so
             // the bytes come out reversed.
             EXPECT_EQ(dd.colors[1], 0x44332211u);
             EXPECT_EQ(dd.lightCounts[1], 0u);
             EXPECT_EQ(dd.fogIndices[1], 0u);
         }},
        {"texture coordinates in S10.5", TG_MWO_POINT_ST, 0xFFE00050,
         [](const DrawData& dd) {
             // The halves are signed: 0xFFE0 is -32, or -1 texel, and 0x0050 is 80, or 2.5.
             EXPECT_EQ(dd.texcoords[1], (Float2{-1.0f, 2.5f}));
         }},
        {"screen x and y in quarter pixels", TG_MWO_POINT_XYSCREEN, 0x0190FFF8,
         [](const DrawData& dd) {
             // 0x0190 is 400 quarter pixels, or 100, and 0xFFF8 is -8, or -2.
             EXPECT_EQ(dd.screenPositions[1].x, 100.0f);
             EXPECT_EQ(dd.screenPositions[1].y, -2.0f);
             // Screen edits are also logged as a key and the raw value. For vertex 1 the key is 2
             // for x and y, and 3 for the depth in the next case.
             EXPECT_EQ(dd.screenPositionEdits, (std::vector<uint32_t>{2, 0x0190FFF8}));
         }},
        {"screen depth in 16.16", TG_MWO_POINT_ZSCREEN, 0x00018000,
         [](const DrawData& dd) {
             EXPECT_EQ(dd.screenPositions[1].z, 1.5f);
             EXPECT_EQ(dd.screenPositionEdits, (std::vector<uint32_t>{3, 0x00018000}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.workloads.clear();
        console.startTask();
        Console::List l = head();
        // Lighting and fog are switched on so that the colour case has a light count and fog index
        // to drop.
        l << tg_f3dex2_geometry_mode(0, TG_F3DEX2_LIGHTING | TG_F3DEX2_FOG)
          << tg_f3dex2_vertex(kVertices, 3, 0) << modifyVertex(1, c.offset, c.value)
          << tg_f3dex2_tri1(0, 1, 2);
        run(l);
        // Still three vertices: with no triangle drawn yet, the edit needs no copy.
        EXPECT_EQ(data().vertexCount(), 3u);
        c.check(data());
    }
}

// After a triangle used the vertex, an edit makes a new workload vertex: the earlier triangle keeps
// the old colour, later ones take the edited copy.
TEST_F(F3DEX2, EditsOfAnUsedVertexMakeACopy) {
    Console::List l = head();
    // The first edit copies vertex 2 to workload vertex 3 and points the slot at it. No triangle
    // has used the copy when the second edit comes, so that one changes it in place. The edit of
    // slot 300 lies outside the vertex slots and must do nothing.
    l << tg_f3dex2_vertex(kVertices, 3, 0) << tg_f3dex2_tri1(0, 1, 2)
      << modifyVertex(2, TG_MWO_POINT_RGBA, 0xAABBCCDD) << modifyVertex(2, TG_MWO_POINT_ST, 0x00200020)
      << tg_f3dex2_tri1(2, 1, 0) << modifyVertex(300, TG_MWO_POINT_RGBA, 0);
    run(l);
    const DrawData& dd = data();
    ASSERT_EQ(dd.vertexCount(), 4u); // one copy, however many edits before the next triangle
    EXPECT_EQ(dd.faceIndices, (std::vector<uint32_t>{0, 1, 2, 3, 1, 0}));
    EXPECT_EQ(dd.colors[2], 0x00FF0000u); // the original blue vertex
    EXPECT_EQ(dd.colors[3], 0xDDCCBBAAu);
    EXPECT_EQ(dd.texcoords[3], (Float2{1.0f, 1.0f}));
    // Attributes that were not edited come over from the original.
    EXPECT_EQ(dd.screenPositions[3], dd.screenPositions[2]);
}

} // namespace
} // namespace RO64

namespace RO64 {
namespace {

// How F3DEX2 handlers read their fields, each case checked on the state the command leaves.
TEST_F(F3DEX2, CommandFieldsDecode) {
    struct Case {
        const char* name;
        std::vector<TgGfx> commands;
        std::function<void(Console&)> check;
    };
    // The lists here end without a full sync, so the checks look at the RSP and the workload still
    // being built, not at a finished one.
    const std::vector<Case> cases = {
        {"G_VTX with count 8 and end 16 fills slots 8 to 15",
         {tg_f3dex2_vertex(kVertices, 8, 8)},
         [](Console& c) {
             // Slots and workload vertices are numbered apart: slot 8 holds the first vertex of
             // the workload, index 0, and slot 15 holds index 7.
             EXPECT_EQ(c.hubWorkload().drawData.vertexCount(), 8u);
             EXPECT_EQ(c.hub.rsp().vertexWorkloadIndex[8], 0u);
             EXPECT_EQ(c.hub.rsp().vertexWorkloadIndex[15], 7u);
         }},
        {"G_POPMTX of 128 bytes pops two matrices",
         {tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_PUSH), tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_PUSH),
          tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_PUSH), tg_f3dex2_pop_matrix(2)},
         [](Console& c) { EXPECT_EQ(c.hub.rsp().modelViewStackSize, 2); }},
        {"G_POPMTX of fewer than 64 bytes pops none",
         {tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_PUSH), tg_gfx(TG_F3DEX2_POPMTX << 24 | 0x380002, 63)},
         [](Console& c) { EXPECT_EQ(c.hub.rsp().modelViewStackSize, 2); }},
        {"G_GEOMETRYMODE keeping everything and setting nothing changes nothing",
         {tg_f3dex2_geometry_mode(0, 0)},
         [](Console& c) {
             EXPECT_EQ(c.hub.rsp().geometryMode(), uint32_t(TG_F3DEX2_SHADE | TG_F3DEX2_SHADING_SMOOTH));
         }},
        {"G_MOVEWORD G_MW_NUMLIGHT of 48 sets two lights",
         {tg_f3dex2_move_word(TG_MW_NUMLIGHT, 0, 48)},
         [](Console& c) { EXPECT_EQ(c.hub.rsp().lightsInUse, 2u); }},
        {"G_MOVEMEM G_MV_LIGHT at byte 48 loads light 0",
         {tg_f3dex2_move_mem(16, TG_MV_LIGHT, 48, kLights)},
         [](Console& c) { EXPECT_EQ(c.hub.rsp().lights[0][0 ^ 3], 10u); }}, // console byte 0: red
        {"G_MOVEMEM G_MV_LIGHT at byte 24 loads look-at direction 1",
         {tg_f3dex2_move_mem(16, TG_MV_LIGHT, 24, kLights)},
         [](Console& c) {
             // Light slots are 24 bytes wide and the first two belong to the look-at directions,
             // so byte 24 is look-at 1 and byte 48 is light 0. The direction is stored at unit
             // length: (0, 0, 90) becomes (0, 0, 1).
             EXPECT_EQ(c.hub.rsp().lookAt[1], (Float4{0, 0, 1, 0}));
             EXPECT_EQ(c.hub.rsp().lights[0][0 ^ 3], 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own console and leaves the fixture's unused, so matrix stack depth,
        // vertex slots and lights start from the same state. The stack starts at one matrix: three
        // pushes make 4 and popping two leaves 2.
        Console fresh(GBIF3DEX2);
        fresh.startTask();
        writeMatrix(fresh, kModelView, kModelViewM);
        writeVertices(fresh, kVertices,
                      {{0, 0, 0, 0, 0, 1, 2, 3, 4},
                       {1, 0, 0, 0, 0, 1, 2, 3, 4},
                       {2, 0, 0, 0, 0, 1, 2, 3, 4},
                       {3, 0, 0, 0, 0, 1, 2, 3, 4},
                       {4, 0, 0, 0, 0, 1, 2, 3, 4},
                       {5, 0, 0, 0, 0, 1, 2, 3, 4},
                       {6, 0, 0, 0, 0, 1, 2, 3, 4},
                       {7, 0, 0, 0, 0, 1, 2, 3, 4}});
        // A light record: colour 10 20 30, direction (0, 0, 90). The RSP keeps records as host-order
        // words, so console byte k sits at k ^ 3.
        fresh.byte(kLights + 0, 10);
        fresh.byte(kLights + 1, 20);
        fresh.byte(kLights + 2, 30);
        fresh.byte(kLights + 10, 90);
        Console::List l = fresh.list(kList);
        l << tg_f3dex2_geometry_mode(0xFFFFFF, TG_F3DEX2_SHADE | TG_F3DEX2_SHADING_SMOOTH);
        for (const TgGfx& g : c.commands) {
            l << g;
        }
        l << tg_f3dex2_end();
        fresh.run(kList);
        // The check runs while the console still exists, since it reads the registers directly.
        c.check(fresh);
    }
}

} // namespace
} // namespace RO64
