// World-matrix pairs between two recorded frames and the clip positions of the frames between them: which
// matrices pair, where a vertex lands at a weight, and that indices outside the frames' lists leave a
// vertex where the interpreter put it instead of reading past a list.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/camera_cut.h"
#include "renderer/workload/interpolation/world_pairs.h"

namespace RO64::test {
namespace {

Matrix4 translation(float x, float y, float z) {
    return translationMatrix(Float4{x, y, z, 1.0f});
}

// A draw of two triangles with one matrix, of a kind given by its combiner.
DrawCall draw(uint16_t matrix, uint32_t combine) {
    DrawCall call;
    call.colorCombiner[0] = combine;
    call.triangleCount = 2;
    call.minTransformIndex = call.maxTransformIndex = matrix;
    return call;
}

// A frame as the interpreter records it: world matrices loaded from `addresses` (entry 0 the default),
// one camera (view-projection 1: the view `camera`, an identity projection), and one vertex at (1, 2, 3)
// per world matrix with its CPU clip position, each matrix drawn by a draw of its own of kind 7. Every
// matrix is in the default group unless `pos` says which POS mode the group has.
struct Frame {
    DrawData dd;
    std::vector<DrawCall> calls;

    Frame(const std::vector<uint32_t>& addresses, const std::vector<Matrix4>& worlds,
          const Matrix4& camera = Matrix4::identity(), uint8_t pos = kModeOn) {
        dd.reset();
        dd.transformGroups[0].settings[kGroupPos] = pos;
        dd.viewMatrices.push_back(camera);
        dd.projectionMatrices.push_back(Matrix4::identity());
        dd.viewProjectionMatrices.push_back(camera);
        dd.projectionGroupIndices.push_back(0);
        for (size_t i = 0; i < addresses.size(); i++) {
            dd.worldTransforms.push_back(worlds[i]);
            dd.transformAddresses.push_back(addresses[i]);
            dd.transformGroupIndices.push_back(0);
            const size_t n = dd.vertexCount();
            dd.resizeVertices(n + 1);
            dd.positions[n] = {1.0f, 2.0f, 3.0f};
            dd.transformIndices[n] = uint16_t(i + 1);
            dd.projectionIndices[n] = 1;
            dd.clipPositions[n] = transformPoint(Float4{1.0f, 2.0f, 3.0f, 1.0f}, multiply(worlds[i], camera));
            calls.push_back(draw(uint16_t(i + 1), 7));
        }
    }
};

WorkloadPairTables paired(const Frame& current, const Frame& previous,
                          const WorkloadPairTables* carried = nullptr) {
    WorkloadPairTables pairs;
    pair_frame_states(current.dd, previous.dd, carried, pairs, FrameDraws{&current.calls, &previous.calls});
    return pairs;
}

std::vector<int> partners(const std::vector<TransformPairState>& pairs) {
    std::vector<int> out;
    for (const TransformPairState& p : pairs) {
        out.push_back(p.paired ? int(p.previousIndex) : -1);
    }
    return out;
}

TEST(WorldPairs, VerticesMoveWithTheirInterpolatedWorldMatrices) {
    const Matrix4 camera = translation(0, 0, 5);
    Frame previous({0x100, 0x200}, {translation(0, 0, 0), translation(10, 0, 0)}, camera);
    // The first matrix moved by 8 in x; the second's draw is of another kind now, and has no partner.
    Frame current({0x100, 0x200}, {translation(8, 0, 0), translation(20, 0, 0)}, camera);
    current.calls[1].colorCombiner[0] = 8;
    previous.calls[1].colorCombiner[0] = 9;
    const WorkloadPairTables pairs = paired(current, previous);
    EXPECT_TRUE(pairTablesMove(pairs));
    struct Case {
        float weight;
        float x; // the first vertex's clip x
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{0.25f, 3.0f}, Case{0.5f, 5.0f}, Case{0.75f, 7.0f}}) {
        SCOPED_TRACE(c.weight);
        std::vector<Float4> clip;
        interpolateClipPositions(current.dd, previous.dd, pairs, c.weight, clip);
        ASSERT_EQ(clip.size(), 2u);
        EXPECT_FLOAT_EQ(clip[0].x, c.x);
        EXPECT_FLOAT_EQ(clip[0].z, 8.0f);
        // The unpaired vertex under an unchanged camera stays where the interpreter put it, bit for bit.
        EXPECT_EQ(clip[1].x, current.dd.clipPositions[1].x);
    }
    // The current frame itself is the interpreter's own positions.
    std::vector<Float4> clip;
    interpolateClipPositions(current.dd, previous.dd, pairs, 1.0f, clip);
    EXPECT_EQ(clip[0].x, current.dd.clipPositions[0].x);
}

// Under POS automatic a step is interpolated once it follows a step like it: the first pair of a
// translating matrix has no last step and shows the current position; the next pair, carrying the state
// of the first, moves.
TEST(WorldPairs, AutomaticTranslationFollowsTheLastStep) {
    const Frame first({0x100}, {translation(0, 0, 0)}, Matrix4::identity(), kModeAutomatic);
    const Frame second({0x100}, {translation(8, 0, 0)}, Matrix4::identity(), kModeAutomatic);
    const Frame third({0x100}, {translation(16, 0, 0)}, Matrix4::identity(), kModeAutomatic);
    const WorkloadPairTables early = paired(second, first);
    const WorkloadPairTables steady = paired(third, second, &early);
    std::vector<Float4> clip;
    interpolateClipPositions(second.dd, first.dd, early, 0.5f, clip);
    EXPECT_FLOAT_EQ(clip[0].x, 9.0f);
    interpolateClipPositions(third.dd, second.dd, steady, 0.5f, clip);
    EXPECT_FLOAT_EQ(clip[0].x, 13.0f);
    // Without the carried state the same pair has no last step either.
    interpolateClipPositions(third.dd, second.dd, paired(third, second), 0.5f, clip);
    EXPECT_FLOAT_EQ(clip[0].x, 17.0f);
}

// Frame states as the renderer keeps them: each built once, when its frame is current, and paired with the
// state before it, whose pairs continue only while that state holds its own pairing.
TEST(WorldPairs, FrameStatesContinueThePairsOfAPairedPreviousState) {
    const Frame first({0x100}, {translation(0, 0, 0)}, Matrix4::identity(), kModeAutomatic);
    const Frame second({0x100}, {translation(8, 0, 0)}, Matrix4::identity(), kModeAutomatic);
    const Frame third({0x100}, {translation(16, 0, 0)}, Matrix4::identity(), kModeAutomatic);
    auto workloadOf = [](const Frame& f, uint64_t id) {
        return FrameWorkload{&f.dd, &f.calls, nullptr, nullptr, nullptr, id};
    };
    WorkloadFrameState a, b, c;
    build_frame_state(a, workloadOf(first, 1));
    build_frame_state(b, workloadOf(second, 2));
    pair_frame_states(b, a);
    build_frame_state(c, workloadOf(third, 3));
    pair_frame_states(c, b);
    EXPECT_EQ(a.prepared, 0);
    EXPECT_EQ(c.prepared, 1);
    EXPECT_EQ(c.pairTables.workloadId, 3u);
    std::vector<Float4> clip;
    interpolateClipPositions(second.dd, first.dd, b.pairTables, 0.5f, clip);
    EXPECT_FLOAT_EQ(clip[0].x, 9.0f);
    interpolateClipPositions(third.dd, second.dd, c.pairTables, 0.5f, clip);
    EXPECT_FLOAT_EQ(clip[0].x, 13.0f);
    // Built again, the previous state has lost its pairs: nothing continues. The tables' scene preset
    // starts again at its defaults.
    build_frame_state(b, workloadOf(second, 2));
    c.pairTables.scene.enabled = false;
    c.pairTables.scene.tonemapExposure = 2.0f;
    pair_frame_states(c, b);
    EXPECT_TRUE(c.pairTables.scene.enabled);
    EXPECT_EQ(c.pairTables.scene.tonemapExposure, PresetScene().tonemapExposure);
    interpolateClipPositions(third.dd, second.dd, c.pairTables, 0.5f, clip);
    EXPECT_FLOAT_EQ(clip[0].x, 17.0f);
}

// Tables paired again without the pairs of the frame before hold what fresh tables would: nothing of the
// states their last pairing left (a last step, the older decomposition) carries over.
TEST(WorldPairs, TablesPairedAgainKeepNothingOfTheirLastPairing) {
    const Frame first({0x100}, {translation(0, 0, 0)}, Matrix4::identity(), kModeAutomatic);
    const Frame second({0x100}, {translation(8, 0, 0)}, Matrix4::identity(), kModeAutomatic);
    const Frame third({0x100}, {translation(16, 0, 0)}, Matrix4::identity(), kModeAutomatic);
    const WorkloadPairTables early = paired(second, first);
    WorkloadPairTables reused;
    const FrameDraws draws{&third.calls, &second.calls};
    pair_frame_states(third.dd, second.dd, &early, reused, draws);
    ASSERT_EQ(reused.worldStates.size(), 2u);
    EXPECT_EQ(reused.worldStates[1].lerpTranslation, 1); // the continued pair moves
    pair_frame_states(third.dd, second.dd, nullptr, reused, draws);
    const WorkloadPairTables fresh = paired(third, second);
    ASSERT_EQ(fresh.worldStates.size(), 2u);
    for (size_t w = 0; w < 2; w++) {
        SCOPED_TRACE(w);
        const TransformPairState& a = reused.worldStates[w];
        const TransformPairState& b = fresh.worldStates[w];
        EXPECT_EQ(a.paired, b.paired);
        EXPECT_EQ(a.lerpTranslation, b.lerpTranslation);
        EXPECT_EQ(a.translationSteady, b.translationSteady);
        EXPECT_EQ(blends_decompositions(a), blends_decompositions(b));
        EXPECT_EQ(a.lastTranslationDelta.x, b.lastTranslationDelta.x);
    }
}

TEST(WorldPairs, TheCameraMovesWithItsViewWhenBothFramesHaveTheSameCount) {
    const Frame previous({0x100}, {Matrix4::identity()}, translation(0, 4, 0));
    const Frame current({0x100}, {Matrix4::identity()}, translation(0, 8, 0));
    std::vector<Float4> clip;
    interpolateClipPositions(current.dd, previous.dd, paired(current, previous), 0.5f, clip);
    EXPECT_FLOAT_EQ(clip[0].y, 2.0f + 6.0f);
}

// Without their projections a frame's draws form one group: a cut leaves all of it.
TEST(WorldPairs, ACameraCutInAFrameOfOneGroupLeavesItWhereTheInterpreterPutIt) {
    const Matrix4 turned = {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const Frame previous({0x100}, {translation(0, 0, 0)});
    const Frame current({0x100}, {translation(8, 0, 0)}, turned);
    const uint32_t cutsBefore = cameraCutCount().load();
    const WorkloadPairTables pairs = paired(current, previous);
    EXPECT_TRUE(pairs.cameraCut);
    EXPECT_EQ(cameraCutCount().load(), cutsBefore + 1);
    EXPECT_FALSE(pairTablesMove(pairs));
    EXPECT_EQ(partners(pairs.worldStates), (std::vector<int>{0, -1}));
    EXPECT_EQ(countPaired(pairs.viewProjStates), 0u);
    std::vector<Float4> clip;
    interpolateClipPositions(current.dd, previous.dd, pairs, 0.5f, clip);
    EXPECT_EQ(clip[0].x, current.dd.clipPositions[0].x);
}

// Two frames of three matrices moving 2 along x; the second loads the first two from other addresses.
Frame firstOfTwo() {
    return Frame({0x1000, 0x1040, 0x1080},
                 {translation(0, 0, 0), translation(10, 0, 0), translation(20, 0, 0)});
}
Frame secondOfTwo() {
    return Frame({0x2000, 0x2040, 0x1080},
                 {translation(2, 0, 0), translation(12, 0, 0), translation(22, 0, 0)});
}

// A game that builds its matrices in memory of its own every frame: the loads' addresses change, the draws
// stay. Each draw's matrix pairs with the matrix of the draw at its place among equal draws. A matrix no
// draw pairs stays unpaired, even when it was loaded from the same address as a previous one: an address
// says nothing of what a game keeps there from frame to frame.
TEST(WorldPairs, MatricesOfEqualDrawsPairInTheirOrderWhateverTheirAddresses) {
    const Frame previous = firstOfTwo();
    const Frame current = secondOfTwo();
    const std::vector<DrawCall> previousCalls = {draw(1, 7), draw(2, 7), draw(3, 9)};
    // The third draw changed its combiner: no signature partner, though its address is the same.
    const std::vector<DrawCall> currentCalls = {draw(1, 7), draw(2, 7), draw(3, 8)};
    WorkloadPairTables pairs;
    pair_frame_states(current.dd, previous.dd, nullptr, pairs, FrameDraws{&currentCalls, &previousCalls});
    EXPECT_EQ(partners(pairs.worldStates), (std::vector<int>{0, 1, 2, -1}));
    // Without the draws only the default entry pairs.
    pair_frame_states(current.dd, previous.dd, nullptr, pairs);
    EXPECT_EQ(partners(pairs.worldStates), (std::vector<int>{0, -1, -1, -1}));
    // Two draws now, three before: the two align with the first two; the third matrix, drawn by none,
    // stays.
    const std::vector<DrawCall> fewer = {draw(1, 7), draw(2, 7)};
    const std::vector<DrawCall> more = {draw(1, 7), draw(2, 7), draw(3, 7)};
    pair_frame_states(current.dd, previous.dd, nullptr, pairs, FrameDraws{&fewer, &more});
    EXPECT_EQ(partners(pairs.worldStates), (std::vector<int>{0, 1, 2, -1}));
}

// Numbered frames sign their draws once: the previous frame's signatures are those signed when it was the
// current frame, and only when it was the last one signed; otherwise they are signed again.
TEST(WorldPairs, NumberedFramesTakeOverThePreviousFramesSignatures) {
    const Frame first = firstOfTwo();
    const Frame second = secondOfTwo();
    const std::vector<DrawCall> inOrder = {draw(1, 7), draw(2, 7), draw(3, 9)};
    const std::vector<DrawCall> swapped = {draw(2, 7), draw(1, 7), draw(3, 9)};
    const struct {
        const char* name;
        const Frame& current;
        const std::vector<DrawCall>& currentCalls;
        uint64_t currentId;
        const Frame& previous;
        const std::vector<DrawCall>& previousCalls;
        uint64_t previousId;
        std::vector<int> partners;
    } steps[] = {
        {"frame 2 after frame 1", second, swapped, 2, first, inOrder, 1, {0, 2, 1, 3}},
        {"frame 3 after frame 2, signed last", first, inOrder, 3, second, swapped, 2, {0, 2, 1, 3}},
        {"frame 3 after frame 1, signed before", first, inOrder, 3, first, inOrder, 1, {0, 1, 2, 3}},
    };
    for (const auto& step : steps) {
        WorkloadPairTables numbered, unnumbered;
        pair_frame_states(step.current.dd, step.previous.dd, nullptr, numbered,
                          FrameDraws{&step.currentCalls, &step.previousCalls, nullptr, nullptr,
                                     step.currentId, step.previousId});
        EXPECT_EQ(partners(numbered.worldStates), step.partners) << step.name;
        pair_frame_states(step.current.dd, step.previous.dd, nullptr, unnumbered,
                          FrameDraws{&step.currentCalls, &step.previousCalls});
        EXPECT_EQ(partners(unnumbered.worldStates), step.partners) << step.name;
    }
}

// A partner whose basis is mirrored, or 8 times larger in volume or more, is another object.
TEST(WorldPairs, MirroredOrSwollenBasesDoNotPair) {
    auto scaled = [](float x, float y, float z) {
        Matrix4 m = translation(1, 0, 0);
        m.m[0][0] = x;
        m.m[1][1] = y;
        m.m[2][2] = z;
        return m;
    };
    struct Case {
        const char* name;
        Matrix4 before, now;
        int partner;
    };
    const Case cases[] = {
        {"same basis", scaled(1, 1, 1), scaled(1, 1, 1), 1},
        {"mirrored", scaled(1, 1, 1), scaled(-1, 1, 1), -1},
        {"twice as long on each axis: 8 times the volume", scaled(1, 1, 1), scaled(2, 2, 2), -1},
        {"7 times the volume", scaled(1, 1, 1), scaled(7, 1, 1), 1},
        {"both flat", scaled(0, 1, 1), scaled(0, 2, 1), 1},
    };
    for (const Case& c : cases) {
        const Frame previous({0x100}, {c.before});
        const Frame current({0x100}, {c.now});
        EXPECT_EQ(partners(paired(current, previous).worldStates), (std::vector<int>{0, c.partner}))
            << c.name;
    }
}

TEST(WorldPairs, IndicesOutsideTheFramesLeaveTheVertexInPlace) {
    const Frame previous({0x100}, {translation(0, 0, 0)});
    struct Case {
        const char* name;
        uint16_t transform, projection;
        uint32_t partner;
        uint32_t group;
    };
    for (const Case& c : {Case{"transform index", 9, 1, 1, 0}, Case{"projection index", 1, 7, 1, 0},
                          Case{"partner index", 1, 1, 40, 0}, Case{"group index", 1, 1, 1, 12}}) {
        SCOPED_TRACE(c.name);
        Frame current({0x100}, {translation(6, 0, 0)});
        current.dd.transformIndices[0] = c.transform;
        current.dd.projectionIndices[0] = c.projection;
        current.dd.transformGroupIndices[1] = c.group;
        WorkloadPairTables pairs = paired(current, previous);
        pairs.worldStates[1].previousIndex = c.partner;
        std::vector<Float4> clip;
        interpolateClipPositions(current.dd, previous.dd, pairs, 0.5f, clip);
        ASSERT_EQ(clip.size(), 1u);
        // A group index past the list reads as no group: the matrix stays unpaired, under a camera
        // that does not move.
        EXPECT_FLOAT_EQ(clip[0].x, current.dd.clipPositions[0].x);
    }
    // A per-vertex list shorter than the positions: the vertices past it keep their positions too.
    Frame current({0x100, 0x100}, {translation(6, 0, 0), translation(6, 0, 0)});
    current.dd.transformIndices.resize(1);
    std::vector<Float4> clip;
    interpolateClipPositions(current.dd, previous.dd, paired(current, previous), 0.5f, clip);
    ASSERT_EQ(clip.size(), 2u);
    EXPECT_FLOAT_EQ(clip[0].x, 4.0f);
    EXPECT_EQ(clip[1].x, current.dd.clipPositions[1].x);
}

} // namespace
} // namespace RO64::test

namespace RO64::test {
namespace {

// A frame of one world matrix at `address` whose vertices (their first at `firstVertex`) lie at
// `positions`, its group moving vertices when `vert` is not 0.
DrawData meshFrame(const std::vector<Float3>& positions, uint8_t vert, uint32_t firstVertex = 0) {
    DrawData dd;
    dd.reset();
    dd.transformGroups.push_back(TransformGroup{});
    dd.transformGroups[1].settings[kGroupVert] = vert;
    dd.viewMatrices.push_back(Matrix4::identity());
    dd.projectionMatrices.push_back(Matrix4::identity());
    dd.viewProjectionMatrices.push_back(Matrix4::identity());
    dd.projectionGroupIndices.push_back(0);
    dd.worldTransforms.push_back(translation(0, 0, -5));
    dd.transformAddresses.push_back(0x1000);
    dd.transformGroupIndices.push_back(1);
    dd.transformFirstVertices.push_back(firstVertex);
    dd.resizeVertices(positions.size());
    for (size_t n = 0; n < positions.size(); n++) {
        dd.positions[n] = positions[n];
        dd.transformIndices[n] = 1;
        dd.projectionIndices[n] = 1;
        dd.clipPositions[n] = transformPoint(Float4{positions[n].x, positions[n].y, positions[n].z, 1.0f},
                                             dd.worldTransforms[1]);
    }
    return dd;
}

// The vertices of a paired matrix whose group moves vertices carry their move from the previous frame,
// and a frame between the two places them part of the way; a range of another length, one past the
// vertices, unchanged positions or VERT 0 leave them without deltas.
TEST(WorldPairs, VerticesOfAMovingMeshCarryTheirDeltas) {
    const std::vector<Float3> before = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<Float3> moved = {{0, 0, 2}, {1, 0, 0}, {0, 3, 0}};
    struct Case {
        const char* name;
        std::vector<Float3> previous, current;
        uint8_t vert;
        uint32_t firstVertex; // of the current frame's matrix
        bool deltas;
    };
    const Case cases[] = {
        {"moved vertices", before, moved, 1, 0, true},
        {"automatic mode", before, moved, 2, 0, true},
        {"VERT 0", before, moved, 0, 0, false},
        {"unchanged positions", before, before, 1, 0, false},
        {"another vertex count", {{0, 0, 0}, {1, 0, 0}}, moved, 1, 0, false},
        {"a range past the vertices", before, moved, 1, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DrawData previous = meshFrame(c.previous, c.vert);
        DrawData current = meshFrame(c.current, c.vert, c.firstVertex);
        WorkloadPairTables pairs;
        const std::vector<DrawCall> calls = {draw(1, 7)};
        pair_frame_states(current, previous, nullptr, pairs, FrameDraws{&calls, &calls});
        ASSERT_EQ(partners(pairs.worldStates), (std::vector<int>{0, 1}));
        EXPECT_EQ(pairVertexDeltas(current, previous, pairs).positions, c.deltas);
        std::vector<Float4> clip;
        interpolateClipPositions(current, previous, pairs, 0.5f, clip);
        for (size_t n = 0; n < c.current.size(); n++) {
            const Float3 d = c.deltas
                                 ? Float3{c.current[n].x - c.previous[n].x, c.current[n].y - c.previous[n].y,
                                          c.current[n].z - c.previous[n].z}
                                 : Float3{};
            EXPECT_EQ(current.positionDeltas[n], d) << n;
            // The matrix does not move: the vertex lies halfway along its delta.
            const Float4 want =
                transformPoint(Float4{c.current[n].x - 0.5f * d.x, c.current[n].y - 0.5f * d.y,
                                      c.current[n].z - 0.5f * d.z, 1.0f},
                               current.worldTransforms[1]);
            EXPECT_EQ(clip[n], want) << n;
        }
    }
}

} // namespace
} // namespace RO64::test
