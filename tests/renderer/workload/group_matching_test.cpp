// Matching two frames by projection group: how projections group and groups pair, cameras by their
// position in a group, the ordered stages (in order, alignment, reordering) and the scored assignment of
// world matrices, and the texture-coordinate deltas of paired matrices. Switches read once per process are
// turned off in child processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/group_matching.h"
#include "renderer/workload/interpolation/ordered_matching.h"
#include "renderer/workload/interpolation/projection_groups.h"
#include "renderer/workload/interpolation/world_pairs.h"

namespace RO64::test {
namespace {

// The translation lands in row 3 of the matrix, so tests read a moved x back as `m[3][0]`.
Matrix4 at(float x, float y = 0, float z = 0) {
    return translationMatrix(Float4{x, y, z, 1.0f});
}

// Scales x, y and z and leaves the w row and column as in the identity. As a projection it gives a
// camera matrices that differ from the identity's without moving its view.
Matrix4 uniform(float k) {
    Matrix4 m = Matrix4::identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = k;
    return m;
}

// A recorded frame: cameras, world matrices (each with one vertex at its origin), framebuffer pairs with
// their projections, and draws of one matrix each whose kind (the combiner) sets their signature.
struct Scene {
    DrawData dd;
    std::vector<DrawCall> calls;
    std::vector<FramebufferPair> pairs;
    std::vector<RDPTile> tiles;
    uint32_t addresses; // where its matrices load from unless given: no two scenes share them

    // After `reset()` the frame already holds entry 0 of its lists (the default camera, world
    // matrix and group), so the first `camera()`, `world()` and `group()` each return 1. Expected
    // partner lists in the tests therefore start with an entry for index 0.
    Scene() : addresses(nextAddresses()) { dd.reset(); }
    static uint32_t nextAddresses() {
        static uint32_t next = 0;
        // Each scene gets a window of 0x100000 bytes. `world()` steps through it by 64, so a scene
        // stays inside its own window for up to 16383 matrices, and two frames never share a load
        // address unless a test asks for it.
        return 0x100000 * ++next;
    }

    // Returns the index into `transformGroups`, not the id: cameras and worlds refer to groups by
    // index. Id 0 is the case the tests call a group without id, which differs from leaving the
    // group argument at index 0, the default group.
    uint32_t group(uint32_t id, uint8_t order = 1) {
        TransformGroup g;
        g.groupId = id;
        g.settings[kGroupOrder] = order;
        g.settings[kGroupPos] = kModeOn;
        dd.transformGroups.push_back(g);
        return uint32_t(dd.transformGroups.size() - 1);
    }
    // Pushes one entry onto each of four parallel lists. The index returned is valid for all of
    // them only while they stay equally long, so nothing else should push onto just one.
    uint32_t camera(const Matrix4& view, const Matrix4& projection = Matrix4::identity(),
                    uint32_t group = 0) {
        dd.viewMatrices.push_back(view);
        dd.projectionMatrices.push_back(projection);
        // Vectors are rows here, so the view comes first in the product and its translation passes
        // through the projection.
        dd.viewProjectionMatrices.push_back(multiply(view, projection));
        dd.projectionGroupIndices.push_back(group);
        return uint32_t(dd.viewProjectionMatrices.size() - 1);
    }
    uint16_t world(const Matrix4& m, uint32_t group = 0, uint32_t address = 0) {
        dd.worldTransforms.push_back(m);
        dd.transformGroupIndices.push_back(group);
        // Address 0 means "choose one". The matrix has already been pushed at this point, so the
        // size counts it: the first matrix added after the default one loads from `addresses` +
        // 128.
        dd.transformAddresses.push_back(address != 0 ? address
                                                     : addresses + 64 * uint32_t(dd.worldTransforms.size()));
        // The count is taken before resizing because the old count is the index of the new vertex.
        // That index is what `transformFirstVertices` records and what `litDraw` later looks up.
        const size_t n = dd.vertexCount();
        dd.transformFirstVertices.push_back(uint32_t(n));
        dd.resizeVertices(n + 1);
        dd.transformIndices[n] = uint16_t(dd.worldTransforms.size() - 1);
        // The vertex names camera 1, the first one `camera()` adds, whichever projection its draw
        // is recorded under.
        dd.projectionIndices[n] = 1;
        return uint16_t(dd.worldTransforms.size() - 1);
    }
    // Starts a new framebuffer pair. `projection()` and the draw methods write to the last pair,
    // so this has to be called before them. Size and width are fixed, which leaves the addresses
    // and the depth use as the differences between pairs.
    void pair(uint32_t color = 0x100000, uint32_t depth = 0, bool usesDepth = false) {
        FramebufferPair p;
        p.colorImage.address = color;
        p.colorImage.siz = 2;
        p.colorImage.width = 320;
        p.depthImageAddress = depth;
        p.depthRead = p.depthWrite = usesDepth;
        pairs.push_back(p);
    }
    void projection(uint32_t transform, ProjectionType type = ProjectionType::Perspective) {
        // The number of calls so far is the index the next draw will get, so a projection must be
        // added before the draws that belong to it.
        pairs.back().addProjection(transform, type, uint32_t(calls.size()));
    }
    void draw(uint16_t world, uint32_t kind = 7) {
        DrawCall call;
        call.colorCombiner[0] = kind;
        call.triangleCount = 2;
        // Equal bounds make the draw cover exactly one matrix, which keeps the expected partners
        // readable per draw.
        call.minTransformIndex = call.maxTransformIndex = world;
        calls.push_back(call);
        pairs.back().addDrawCall(call);
    }
    // A draw of a texture tile of its own, wrapping every 8 texels, at `uls`.
    void tiledDraw(uint16_t world, float uls) {
        RDPTile tile;
        tile.masks = tile.maskt = 8;
        tile.uls = uls;
        // The lower-right edge is inclusive: `uls` + 7 spans 8 texels, the same as the wrap.
        tile.lrs = uls + 7;
        tiles.push_back(tile);
        draw(world);
        // The tile is attached after `draw()` has already handed the call to the pair, so only the
        // entry in `calls` names it.
        calls.back().tileIndex = uint32_t(tiles.size() - 1);
        calls.back().tileCount = 1;
    }
    void lookAt(float x, float y) { dd.lookAtRecords.push_back({{x, 0, 0, 0}, {0, y, 0, 0}}); }
    // A draw of one triangle whose first vertex (world `world`'s) names lookAt `index`.
    void litDraw(uint16_t world, uint32_t index, uint32_t geometryMode = 0x00060000) {
        // Relies on `world()` having run for this matrix, since that is where its first vertex is
        // recorded.
        const uint32_t vertex = dd.transformFirstVertices[world];
        // The lookAt index sits above the two low bits and bit 0 is set: index 0 gives 1, index 1
        // gives 5, index 2 gives 9.
        dd.texGenWords[vertex] = uint16_t(index << 2 | 1);
        DrawCall call;
        call.colorCombiner[0] = 7;
        call.triangleCount = 1;
        call.geometryMode = geometryMode;
        // The start is read before the three indices are appended, so it points at this draw's own
        // triangle. All three corners are the same vertex, which is enough to name the lookAt.
        call.triangleFaceIndexStart = uint32_t(dd.faceIndices.size());
        call.minTransformIndex = call.maxTransformIndex = world;
        dd.faceIndices.insert(dd.faceIndices.end(), {vertex, vertex, vertex});
        calls.push_back(call);
        pairs.back().addDrawCall(call);
    }
};

// Pairs two scenes as consecutive frames and returns fresh tables. The draws, tiles and pairs are
// handed over by pointer from the scenes. `carried` would be the tables of the preceding match,
// and null means there is no earlier motion to build on.
WorkloadPairTables match(const Scene& current, const Scene& previous,
                         const WorkloadPairTables* carried = nullptr) {
    WorkloadPairTables out;
    pair_frame_states(current.dd, previous.dd, carried, out,
                      FrameDraws{&current.calls, &previous.calls, &current.tiles, &previous.tiles, 0, 0,
                                 &current.pairs, &previous.pairs});
    return out;
}

// Flattens the states to previous indices. -1 marks an unpaired entry, which has to stay distinct
// from 0, a real partner (the default matrix).
std::vector<int> partners(const std::vector<TransformPairState>& pairs) {
    std::vector<int> out;
    for (const TransformPairState& p : pairs) {
        out.push_back(p.paired ? int(p.previousIndex) : -1);
    }
    return out;
}

// Partners of worlds 1.. as digits (previous index + 1, 0 unpaired), for a child's exit status.
int encode(const std::vector<int>& partners) {
    // Base 4 leaves room for previous indices up to 2. Partners {0, 2, 1, -1} skip entry 0 and
    // give digits 3, 2, 0: 3, then 3 * 4 + 2 = 14, then 14 * 4 + 0 = 56. Three worlds reach at
    // most 63, well within the 8 bits of an exit status.
    int code = 0;
    for (size_t i = 1; i < partners.size(); i++) {
        code = code * 4 + (partners[i] + 1);
    }
    return code;
}

TEST(ProjectionGroups, ProjectionsGroupByTheirMatricesAndTargets) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> build; // after camera 1 (identity) and camera 2 (view at x 5)
        std::vector<size_t> perspective;   // group sizes
        size_t others;                     // groups of other triangle projections
    };
    const Case cases[] = {
        {"two pairs of the same colour image, neither with depth",
         [](Scene& s) {
             s.pair();
             s.projection(1);
             s.pair();
             s.projection(1);
         },
         {2},
         0},
        {"both with depth, at different depth images",
         [](Scene& s) {
             // Same colour image and same camera, but both pairs use depth and name different
             // images, so the two projections stay apart.
             s.pair(0x100000, 0x200000, true);
             s.projection(1);
             s.pair(0x100000, 0x300000, true);
             s.projection(1);
         },
         {1, 1},
         0},
        {"only one with depth",
         [](Scene& s) {
             s.pair(0x100000, 0x200000, true);
             s.projection(1);
             // `usesDepth` stays false here, so the differing depth address does not count and the
             // projection joins the first pair's group.
             s.pair(0x100000, 0x300000);
             s.projection(1);
         },
         {2},
         0},
        {"another colour image",
         [](Scene& s) {
             s.pair(0x100000);
             s.projection(1);
             s.pair(0x180000);
             s.projection(1);
         },
         {1, 1},
         0},
        {"another view in the same pair",
         [](Scene& s) {
             // The third projection returns to camera 1 after camera 2 came between. It joins the
             // first group rather than opening a third, which gives sizes 2 and 1 in order of
             // first appearance.
             s.pair();
             s.projection(1);
             s.projection(2);
             s.projection(1);
         },
         {2, 1},
         0},
        {"pairs without projections, rectangles and raw triangles join nothing",
         [](Scene& s) {
             // The first pair stays empty on purpose. The two `Triangles` projections have
             // different views and so form two groups, while the rectangle and raw triangle
             // projections show up in neither the perspective nor the other list.
             s.pair();
             s.pair();
             s.projection(0, ProjectionType::Rectangle);
             s.projection(0, ProjectionType::RawTriangle);
             s.projection(1, ProjectionType::Triangles);
             s.projection(2, ProjectionType::Triangles);
         },
         {},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.camera(Matrix4::identity());
        s.camera(at(5));
        c.build(s);
        ProjectionGroups perspective, others;
        const FrameProjections frame{&s.dd, &s.pairs};
        // A `ProjectionGroups` holds projections of one type, so the same frame is built twice,
        // once per type.
        perspective.build(frame, ProjectionType::Perspective);
        others.build(frame, ProjectionType::Triangles);
        std::vector<size_t> sizes;
        for (size_t g = 0; g < perspective.size(); g++) {
            sizes.push_back(perspective.count(g));
        }
        EXPECT_EQ(sizes, c.perspective);
        EXPECT_EQ(others.size(), c.others);
    }
}

TEST(ProjectionGroups, GroupsPairClosestFirstEachOnce) {
    // Three current groups (views at x 0, 10, 30) against two previous ones (29 and 2).
    auto frame = [](std::initializer_list<float> xs, Scene& s) {
        s.pair();
        for (float x : xs) {
            // Each x gets a camera of its own, and the differing views keep the projections in
            // separate groups though they share one pair.
            s.projection(s.camera(at(x)));
        }
    };
    Scene now, before;
    frame({0, 10, 30}, now);
    frame({29, 2}, before);
    ProjectionGroups a, b;
    a.build({&now.dd, &now.pairs}, ProjectionType::Perspective);
    b.build({&before.dd, &before.pairs}, ProjectionType::Perspective);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    pair_projection_groups({&now.dd, &now.pairs}, a, {&before.dd, &before.pairs}, b, pairs);
    // Distance 1 (30 to 29) is settled first, then 2 (0 to 2), and the result lists the pairs in
    // that order. The view at 10 is left over because both previous groups are taken. Going
    // through the current groups in order would instead have given it the one at 29.
    EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {0, 1}}));
}

// Cameras pair by their position in their groups, whatever their indices; once a position pairs, later
// positions take its state.
TEST(GroupMatching, CamerasPairByTheirPositionInTheirGroups) {
    struct Case {
        const char* name;
        std::function<void(Scene& now, Scene& before)> build;
        std::vector<int> cameras; // partner per current view-projection
    };
    const Case cases[] = {
        {"a projection more under the same camera",
         [](Scene& now, Scene& before) {
             // Two cameras with equal matrices form one group of two, against a group of one.
             // Position 0 pairs with previous camera 1, and position 1, having no counterpart,
             // takes the same partner. Entry 0 stays at -1 because no projection uses the default
             // camera.
             now.pair();
             now.projection(now.camera(at(4)));
             now.projection(now.camera(at(4)));
             before.pair();
             before.projection(before.camera(at(0)));
         },
         {-1, 1, 1}},
        {"the camera at another index",
         [](Scene& now, Scene& before) {
             // The previous frame's camera 1 belongs to a projection of another type, so the
             // perspective group's first position is camera 2 there. Pairing by index would pick
             // the wrong one.
             now.pair();
             now.projection(now.camera(at(4)));
             before.pair();
             before.projection(before.camera(Matrix4::identity(), uniform(2)), ProjectionType::Triangles);
             before.projection(before.camera(at(0)));
         },
         {-1, 2}},
        {"a group without id",
         [](Scene& now, Scene& before) {
             // The group passed here has id 0, while the previous camera stays in the default
             // group. Views and type would otherwise match, so the id alone prevents the pair.
             now.pair();
             now.projection(now.camera(at(4), Matrix4::identity(), now.group(0)));
             before.pair();
             before.projection(before.camera(at(0)));
         },
         {-1, -1}},
        {"a real id pairs only with the same id",
         [](Scene& now, Scene& before) {
             now.pair();
             now.projection(now.camera(at(4), Matrix4::identity(), now.group(9)));
             before.pair();
             before.projection(before.camera(at(0), Matrix4::identity(), before.group(8)));
         },
         {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene now, before;
        c.build(now, before);
        const WorkloadPairTables pairs = match(now, before);
        EXPECT_EQ(partners(pairs.viewProjStates), c.cameras);
    }
    // The camera at another index moves from that index's view.
    Scene now, before;
    cases[1].build(now, before);
    now.world(Matrix4::identity());
    before.world(Matrix4::identity());
    FrameTransforms transforms;
    ASSERT_TRUE(interpolateTransforms(now.dd, before.dd, match(now, before), 0.5f, transforms));
    EXPECT_FLOAT_EQ(transforms.viewProjections[1].m[3][0], 2.0f);
}

// Frames never reset hold not even the default camera: with or without their projections, nothing pairs
// and nothing is read past a list.
TEST(GroupMatching, FramesWithoutCamerasPairNothing) {
    std::vector<DrawCall> calls(1);
    // Matrix 0 and, below, camera 3 both lie past the end of the lists in a `DrawData` that was
    // never reset. Pairing has to check these indices before it reads through them.
    calls[0].minTransformIndex = calls[0].maxTransformIndex = 0;
    std::vector<FramebufferPair> pairs(1);
    pairs[0].addProjection(3, ProjectionType::Perspective, 0);
    pairs[0].addDrawCall(calls[0]);
    const DrawData empty;
    for (const bool grouped : {true, false}) {
        SCOPED_TRACE(grouped ? "with projections" : "without");
        WorkloadPairTables out;
        pair_frame_states(empty, empty, nullptr, out,
                          FrameDraws{&calls, &calls, nullptr, nullptr, 0, 0, grouped ? &pairs : nullptr,
                                     grouped ? &pairs : nullptr});
        EXPECT_TRUE(out.worldStates.empty());
        EXPECT_TRUE(out.viewProjStates.empty());
    }
}

// Two cameras, each a group of its own: a perspective one drawing world 1 and a flat one drawing world 2,
// each draw with a tile that scrolls by 2. A camera cut in one group leaves that group's camera, world and
// tile where the current frame has them; the other group still moves. The previous frame draws its groups
// in the other order, so tiles paired over the whole frame would take each other's partner.
TEST(GroupMatching, ACameraCutPartsOnlyItsOwnPairOfGroups) {
    // A half turn about z. Its determinant is +1, so this is a real rotation and no mirroring, and
    // it is far enough from the identity to count as a camera cut.
    const Matrix4 turned = {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const Matrix4 flat = uniform(0.5f);
    auto build = [&](Scene& s, const Matrix4& view, float x, float uls, bool flatFirst) {
        const uint32_t perspective = s.camera(view);
        const uint32_t other = s.camera(Matrix4::identity(), flat);
        // Each world gets a separate group entry, but both carry the id `kGroupByOrder`, so they
        // are matched by draw order and not by a real id.
        const uint16_t a = s.world(at(x), s.group(kGroupByOrder));
        const uint16_t b = s.world(at(x, 5), s.group(kGroupByOrder));
        s.pair();
        for (int k = 0; k < 2; k++) {
            // Picks which camera is drawn in each round. With `flatFirst` true, k = 0 takes the
            // flat branch and k = 1 the perspective one; with false it is the other way round.
            if ((k == 0) == flatFirst) {
                s.projection(other, ProjectionType::Triangles);
                // The offset of 20 tells the two groups' tiles apart. Paired across groups, the
                // scroll would be 2 - 20 = -18 or 22 - 0 = 22, both equal to -2 after wrapping by
                // 8, so the later check for +2 catches a wrong partner.
                s.tiledDraw(b, uls + 20);
            } else {
                s.projection(perspective);
                s.tiledDraw(a, uls);
            }
        }
    };
    struct Case {
        const char* name;
        Matrix4 view; // of the current frame's perspective camera (the previous one's is the identity)
        std::vector<int> cameras, worlds;
        std::vector<uint8_t> tiles; // valid, per current tile: the perspective draw's first
        bool cut;
    };
    // In the second case only entry 1 of the cameras and worlds and tile 0 lose their partner. The
    // flat camera, its world and its tile keep theirs, although the frame as a whole reports a
    // cut.
    const Case cases[] = {
        {"no cut", at(1), {-1, 1, 2}, {0, 1, 2}, {1, 1}, false},
        {"a cut in the perspective group", turned, {-1, -1, 2}, {0, -1, 2}, {0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene now, before;
        build(before, Matrix4::identity(), 0, 0, true);
        build(now, c.view, 4, 2, false);
        const WorkloadPairTables pairs = match(now, before);
        EXPECT_EQ(pairs.cameraCut, c.cut);
        EXPECT_EQ(partners(pairs.viewProjStates), c.cameras);
        EXPECT_EQ(partners(pairs.worldStates), c.worlds);
        ASSERT_EQ(pairs.tileStates.size(), 2u);
        for (size_t t = 0; t < 2; t++) {
            EXPECT_EQ(pairs.tileStates[t].valid, c.tiles[t]) << t;
            if (c.tiles[t]) {
                EXPECT_EQ(pairs.tileStates[t].scrollOffset[0], 2.0f) << t; // from its own group's tile
            }
        }
        // The flat group still moves in both cases, so these frame-wide flags stay true even with
        // a cut in the other group.
        EXPECT_TRUE(pairs.tileDeltas);
        EXPECT_TRUE(pairTablesMove(pairs));
        // Halfway, the flat group's world lies halfway along its move; the cut group's stays current.
        FrameTransforms transforms;
        // Both worlds go from x 0 to x 4. A paired one is at 2 halfway. The cut one has no partner
        // to blend with, so it stays at 4 and its `moves` entry is 0.
        ASSERT_TRUE(interpolateTransforms(now.dd, before.dd, pairs, 0.5f, transforms));
        EXPECT_FLOAT_EQ(transforms.worlds[2].m[3][0], 2.0f);
        EXPECT_FLOAT_EQ(transforms.worlds[1].m[3][0], c.cut ? 4.0f : 2.0f);
        EXPECT_EQ(transforms.moves[1], c.cut ? 0u : 1u);
    }
}

// Ranges of one signature: `first` is the first world matrix; the frames' worlds lie at the x given.
struct Ranges {
    DrawData frame;
    std::vector<GroupRange> ranges;

    // Builds one range per x, with `count` matrices all at that x. `ordered` 0 makes ranges that
    // the alignment must ignore. No vertices are added, so the translation is all that places a
    // matrix.
    Ranges(std::initializer_list<float> xs, uint32_t count = 1, uint8_t ordered = 1) {
        frame.reset();
        for (float x : xs) {
            // The size is read before the matrices are pushed, so it is the index of the range's
            // first matrix: 1 for the first range, as `reset()` holds entry 0. The signature 42 is
            // the same everywhere, so position, count and order decide.
            ranges.push_back({42, uint32_t(frame.worldTransforms.size()), count, ordered});
            for (uint32_t k = 0; k < count; k++) {
                frame.worldTransforms.push_back(at(x));
            }
        }
    }
};

TEST(OrderedMatching, AlignmentMatchesListsOfDifferentLength) {
    struct Case {
        const char* name;
        Ranges current, previous;
        IndexPairSet pairs;
    };
    Ranges unordered({0, 50}, 1, 0);
    // Alignment keeps the order, prefers more matches and then the smaller total distance. For 0,
    // 50, 100 against 52, 101, pairing the last two costs 2 + 1 = 3, pairing the first two 52 + 51
    // = 103. For 0, 90, 500 against 90, 180, two matches of 90 each beat the single exact one at
    // 90. The limit is inclusive: 200 to 296 pairs, 200 to 300 does not.
    const Case cases[] = {
        {"three now, two before", Ranges({0, 50, 100}), Ranges({52, 101}), {{2, 1}, {3, 2}}},
        {"two now, three before", Ranges({52, 101}), Ranges({0, 50, 100}), {{1, 2}, {2, 3}}},
        {"more matches win over a smaller distance",
         Ranges({0, 90, 500}),
         Ranges({90, 180}),
         {{1, 1}, {2, 2}}},
        {"beyond 96 units", Ranges({0, 200}), Ranges({300}), {}},
        {"at 96 units", Ranges({0, 200}), Ranges({296}), {{2, 1}}},
        {"unordered draws", unordered, Ranges({0}), {}},
        {"other matrix counts", Ranges({0, 50}, 2), Ranges({0}, 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexPairSet pairs;
        align_ranges(c.current.ranges.data(), c.current.ranges.size(), c.previous.ranges.data(),
                     c.previous.ranges.size(), c.current.frame, c.previous.frame, pairs);
        EXPECT_EQ(pairs, c.pairs);
    }
    // A table of more than 262144 cells is left alone.
    std::vector<float> many(600, 0.0f), fewer(500, 0.0f);
    Ranges big({}), small({});
    for (size_t i = 0; i < many.size(); i++) {
        big.ranges.push_back({42, 1, 1, 1});
    }
    for (size_t i = 0; i < fewer.size(); i++) {
        small.ranges.push_back({42, 1, 1, 1});
    }
    big.frame.worldTransforms.push_back(at(0));
    small.frame.worldTransforms.push_back(at(0));
    IndexPairSet pairs;
    align_ranges(big.ranges.data(), 600, small.ranges.data(), 500, big.frame, small.frame, pairs);
    EXPECT_TRUE(pairs.empty());
    align_ranges(big.ranges.data(), 500, small.ranges.data(), 500 - 1, big.frame, small.frame, pairs);
    EXPECT_FALSE(pairs.empty());
}

TEST(OrderedMatching, ReorderingReassignsDrawsThatTradedPlaces) {
    struct Case {
        const char* name;
        Ranges current, previous;
        IndexPairSet pairs; // after the in-order pairs
    };
    // A suspect is a draw that moved far under its in-order pair. In the three-draw case the moves
    // are 20, 0 and 20, so the first and third trade partners and the middle one stays. With moves
    // of 95 and 0 there is one suspect and nobody to trade with, and moves of 10 are below the
    // threshold.
    const Case cases[] = {
        {"two swapped", Ranges({100, 0}), Ranges({0, 100}), {{1, 2}, {2, 1}}},
        {"two of three swapped", Ranges({20, 100, 0}), Ranges({0, 100, 20}), {{1, 3}, {2, 2}, {3, 1}}},
        {"a single suspect changes nothing", Ranges({95, 100}), Ranges({0, 100}), {{1, 1}, {2, 2}}},
        {"moves under 16 units are no suspects", Ranges({10, 0}), Ranges({0, 10}), {{1, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexPairSet pairs;
        // The in-order pairs must be in the set first, because `reorder_ranges` revises them and
        // does not start from nothing.
        pair_ranges_by_signature(c.current.ranges, c.previous.ranges, pairs);
        // One cache per frame: entries are kept per matrix index, and the same index means a
        // different matrix in the other frame.
        CentroidCache a, b;
        reorder_ranges(c.current.ranges.data(), c.previous.ranges.data(), c.current.ranges.size(),
                       c.current.frame, c.previous.frame, a, b, pairs);
        EXPECT_EQ(pairs, c.pairs);
    }
}

TEST(OrderedMatching, CentroidsAverageTheFirst64VerticesOfAMatrix) {
    struct Case {
        const char* name;
        size_t vertices;  // of matrix 1, at x = their index
        size_t positions; // entries of the position list
        float x;          // the centroid's x (the matrix translates by 1000)
    };
    // Vertices 0, 1, 2 average to 1, and 0 to 63 average to 31.5; the translation adds 1000. When
    // the position list ends inside the vertex range, the result falls back to the plain
    // translation instead of averaging the two positions present, which would give 1000.5.
    const Case cases[] = {
        {"no vertices: the translation", 0, 0, 1000.0f},
        {"three vertices", 3, 3, 1001.0f},
        {"only the first 64 count", 100, 100, 1031.5f},
        {"a position list shorter than the range", 3, 2, 1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawData dd;
        dd.reset();
        dd.worldTransforms.push_back(at(1000));
        dd.transformFirstVertices.push_back(0);
        dd.resizeVertices(c.vertices);
        for (size_t v = 0; v < c.vertices; v++) {
            dd.positions[v] = {float(v), 0, 0};
        }
        // Shortens the positions alone, after they are filled, so the vertex count and the
        // position list disagree in the last case.
        dd.positions.resize(c.positions);
        CentroidCache cache;
        EXPECT_FLOAT_EQ(world_matrix_centroid(dd, 1, cache).x, c.x);
        // Memoised for the run.
        dd.worldTransforms[1] = at(0);
        EXPECT_FLOAT_EQ(world_matrix_centroid(dd, 1, cache).x, c.x);
        cache.clear();
        EXPECT_FLOAT_EQ(world_matrix_centroid(dd, 1, cache).x, c.x - 1000.0f);
    }
}

TEST(GroupMatching, ScoresWeighDistanceTurnAndScreen) {
    Matrix4 turned = rotationYMatrix(3.14159265f / 2);
    Matrix4 mirrored = at(0);
    // Negating one axis makes the determinant negative, which no rotation between two frames can
    // produce. Such a pair is scored invalid with both measures at `FLT_MAX`.
    mirrored.m[0][0] = -1;
    TransformPairState last;
    // The previous step is carried forward as a prediction: 4 + 6 = 10 is exactly where the
    // current matrix lies, so the distance drops from 6 to 0.
    last.lastTranslationDelta = {6, 0, 0, 0};
    struct Case {
        const char* name;
        Matrix4 current, previous;
        const TransformPairState* state;
        float distance, rotation;
        bool valid;
    };
    // The quarter turn scores 2, which equals one minus the cosine summed over the axes: 1 for x,
    // 0 for y and 1 for z.
    const Case cases[] = {
        {"a step", at(10), at(4), nullptr, 6.0f, 0.0f, true},
        {"the step the last one predicts", at(10), at(4), &last, 0.0f, 0.0f, true},
        {"a quarter turn about y", turned, at(0), nullptr, 0.0f, 2.0f, true},
        {"a mirrored basis", mirrored, at(0), nullptr, FLT_MAX, FLT_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix4 vp = uniform(2);
        const WorldPairScore w = score_world_pair(c.current, vp, c.previous, vp, c.state);
        EXPECT_EQ(w.valid, c.valid ? 1 : 0);
        EXPECT_NEAR(w.distance, c.distance, 1e-5f);
        EXPECT_NEAR(w.rotation, c.rotation, 1e-5f);
        if (c.valid) {
            // The origins on screen: translations through the view-projection (twice as far).
            EXPECT_NEAR(w.screen, 2.0f * std::fabs(c.current.m[3][0] - c.previous.m[3][0]), 1e-5f);
        }
    }
}

// Two frames with two equal draws each; the worlds lie at the x given.
void equalDraws(Scene& s, std::initializer_list<float> xs, uint32_t group = 0) {
    // An empty list still sets up the pair, camera and projection, so a case can start from that
    // and add draws of its own kind, group or address.
    s.pair();
    s.projection(s.camera(Matrix4::identity()));
    for (float x : xs) {
        s.draw(s.world(at(x), group));
    }
}

TEST(GroupMatching, WorldsPairByScoreTheOrderedStagesFirst) {
    struct Case {
        const char* name;
        std::function<void(Scene& now, Scene& before)> build;
        std::vector<int> worlds;
    };
    const Case cases[] = {
        {"in order, though the other partner is closer",
         [](Scene& now, Scene& before) {
             // World 1 lies at 10, exactly where previous world 2 was, but draw order wins and
             // both worlds simply move by 10.
             equalDraws(now, {10, 20});
             equalDraws(before, {0, 10});
         },
         {0, 1, 2}},
        {"swapped draws traded places",
         [](Scene& now, Scene& before) {
             equalDraws(now, {100, 0});
             equalDraws(before, {0, 100});
         },
         {0, 2, 1}},
        {"a third draw: the aligned two pair, though crossing partners are closer",
         [](Scene& now, Scene& before) {
             // In order, 0 to 60 and 50 to 20 cost 60 + 30 = 90, the cheapest way to match two
             // without crossing, and the third draw stays alone. The crossing pairs would cost
             // only 20 + 10.
             equalDraws(now, {0, 50, 110});
             equalDraws(before, {60, 20});
         },
         {0, 1, 2, -1}},
        {"a mirrored partner is none: the other takes it",
         [](Scene& now, Scene& before) {
             // The mirrored matrix is at distance 0 and comes first, yet it is invalid as a
             // partner, so the draw pairs with the one 40 away.
             equalDraws(now, {0});
             Matrix4 mirrored = at(0);
             mirrored.m[1][1] = -1;
             equalDraws(before, {});
             before.draw(before.world(mirrored));
             before.draw(before.world(at(40)));
         },
         {0, 2}},
        {"a draw of another kind pairs nothing",
         [](Scene& now, Scene& before) {
             equalDraws(now, {});
             now.draw(now.world(at(0)), 8);
             equalDraws(before, {0});
         },
         {0, -1}},
        {"not even when its matrix loads from the same address",
         [](Scene& now, Scene& before) {
             equalDraws(now, {});
             now.draw(now.world(at(0), 0, 0x5000), 8);
             equalDraws(before, {});
             before.draw(before.world(at(0), 0, 0x5000));
         },
         {0, -1}},
        {"real ids of ORDER 0 pair by id",
         [](Scene& now, Scene& before) {
             // All four matrices are at x 0 and the ids appear in opposite order, so only the ids
             // can produce the crossed result.
             equalDraws(now, {});
             now.draw(now.world(at(0), now.group(5, 0)));
             now.draw(now.world(at(0), now.group(7, 0)));
             equalDraws(before, {});
             before.draw(before.world(at(0), before.group(7, 0)));
             before.draw(before.world(at(0), before.group(5, 0)));
         },
         {0, 2, 1}},
        {"a group without id never pairs",
         [](Scene& now, Scene& before) {
             // The draws are identical in both frames, and id 0 alone keeps them apart.
             equalDraws(now, {0}, now.group(0));
             equalDraws(before, {0}, before.group(0));
         },
         {0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene now, before;
        c.build(now, before);
        EXPECT_EQ(partners(match(now, before).worldStates), c.worlds);
    }
}

// Cases with one matching switch off: scores alone decide, each matrix taking its closest free partner.
struct SwitchCase {
    const char* variable;
    std::vector<float> now, before;
    std::vector<int> worlds;
};
// Without the ordered stage, 10 takes the previous 10 and 20 is left with 0. Without reordering,
// the in-order pairs stand although each draw moves by 100. Without alignment, 50 takes 60, 0
// takes 20, and 110 finds nobody. Every expected list differs from what the same positions give
// with the switches on.
const SwitchCase kSwitchCases[] = {
    {"VELTO_TEST_P09_ORDERED_MATCH", {10, 20}, {0, 10}, {0, 2, 1}},
    {"VELTO_TEST_P09_REORDER_MATCH", {100, 0}, {0, 100}, {0, 1, 2}},
    {"VELTO_TEST_P09_ALIGN_MATCH", {0, 50, 110}, {60, 20}, {0, 2, 1, -1}},
};

// Meant for the restarted process: it gives the intended answer only if the case's variable was
// set before anything in the process read the switches.
int switchCasePartners(const SwitchCase& c) {
    Scene now, before;
    equalDraws(now, {});
    for (float x : c.now) {
        now.draw(now.world(at(x)));
    }
    equalDraws(before, {});
    for (float x : c.before) {
        before.draw(before.world(at(x)));
    }
    return encode(partners(match(now, before).worldStates));
}

// The switches are read once per process: each case runs in this program started again, with the case's
// variable at 0 (the answer comes back as its exit status).
TEST(GroupMatching, SwitchesTurnTheOrderedStagesOff) {
    for (size_t i = 0; i < std::size(kSwitchCases); i++) {
        const SwitchCase& c = kSwitchCases[i];
        SCOPED_TRACE(c.variable);
        const pid_t pid = fork();
        if (pid == 0) {
            // Set in the child after the fork, so the parent's environment, and with it the other
            // tests, stays as it was.
            setenv(c.variable, "0", 1);
            setenv("VELTO_TEST_SWITCH_CASE", std::to_string(i).c_str(), 1);
            // Forking alone would keep the switch values already read by the parent. Executing the
            // program again starts with fresh statics, and the filter limits it to the one test
            // that answers.
            execl("/proc/self/exe", "/proc/self/exe",
                  "--gtest_filter=GroupMatchingChild.AnswersOneSwitchCase", static_cast<char*>(nullptr));
            // Reached only if `execl` fails. 255 cannot be mistaken for an answer, as the encoded
            // partners stay below 64.
            _exit(255);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal has no exit status to compare, so that is reported as a
        // failure first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), encode(c.worlds));
    }
}

TEST(GroupMatchingChild, AnswersOneSwitchCase) {
    const char* index = std::getenv("VELTO_TEST_SWITCH_CASE");
    // In an ordinary run the variable is unset and the test skips itself. It acts only as the
    // child's entry point.
    if (index == nullptr) {
        GTEST_SKIP() << "run by GroupMatching.SwitchesTurnTheOrderedStagesOff";
    }
    // Leaves the process at once, so the status is the encoded answer and not the test runner's
    // own result.
    _exit(switchCasePartners(kSwitchCases[std::atoi(index)]));
}

TEST(GroupMatching, LookAtsOfTextureGeneratingDrawsPairAndKeepTheirChange) {
    struct Lit {
        uint16_t world;
        uint32_t lookAt;
        // Leaving out 0x00040000 gives the 0x00020000 of the case that is lit but has no texture
        // generation, where lookAts must not pair.
        uint32_t geometryMode = 0x00060000; // lit, with texture generation
    };
    struct Side {
        std::vector<std::pair<float, float>> lookAts; // x along x, y along y
        std::vector<Lit> draws;
    };
    struct Case {
        const char* name;
        Side now, before;
        std::vector<int> paired; // per current lookAt
        bool deltas;
    };
    const Side turned{{{0.5f, 1}}, {{1, 0}}};
    // The flag tells that a lookAt was paired, not that it changed: equal vectors give zero deltas
    // and still set it. A previous lookAt serves one current lookAt, so the second stays unpaired.
    // Index 7 with a list of one must be dropped without being read.
    const Case cases[] = {
        {"a lookAt that turned", {{{1, 2}}, {{1, 0}}}, turned, {1}, true},
        {"unchanged vectors still count", {{{0.5f, 1}}, {{1, 0}}}, turned, {1}, true},
        {"two current lookAts for one previous: the first takes it",
         {{{1, 2}, {3, 4}}, {{1, 0}, {2, 1}}},
         turned,
         {1, 0},
         true},
        {"lit without texture generation",
         {{{1, 2}}, {{1, 0, 0x00020000}}},
         {{{0.5f, 1}}, {{1, 0, 0x00020000}}},
         {0},
         false},
        {"a lookAt past the frame's list is dropped", {{{1, 2}}, {{1, 7}}}, turned, {0}, false},
    };
    auto build = [](const Side& side, Scene& s) {
        s.pair();
        s.projection(s.camera(Matrix4::identity()));
        // Both worlds are added whether or not a draw uses them, and before the draws, because
        // `litDraw` looks up their first vertices.
        s.world(at(0));
        s.world(at(5));
        for (const auto& [x, y] : side.lookAts) {
            s.lookAt(x, y);
        }
        for (const Lit& d : side.draws) {
            s.litDraw(d.world, d.lookAt, d.geometryMode);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene now, before;
        build(c.now, now);
        build(c.before, before);
        const WorkloadPairTables pairs = match(now, before);
        EXPECT_EQ(pairs.lookAtDeltas, c.deltas);
        ASSERT_EQ(pairs.lookAtStates.size(), c.paired.size());
        for (size_t i = 0; i < pairs.lookAtStates.size(); i++) {
            EXPECT_EQ(pairs.lookAtStates[i].valid, c.paired[i]) << i;
        }
        // Deltas are current minus previous. For the lookAt that turned, x gives 1 - 0.5 = 0.5 and
        // y gives 2 - 1 = 1.
        if (c.paired[0] == 1) {
            const LookAtRecord& x = now.dd.lookAtRecords[0];
            const LookAtRecord& y = before.dd.lookAtRecords[0];
            EXPECT_EQ(pairs.lookAtStates[0].xDelta, (Float4{x.x.x - y.x.x, 0, 0, 0}));
            EXPECT_EQ(pairs.lookAtStates[0].yDelta, (Float4{0, x.y.y - y.y.y, 0, 0}));
        }
    }
}

// A mesh of one matrix whose vertices have the texture coordinates given, in a group of these modes.
DrawData texturedMesh(const std::vector<Float2>& texcoords, const std::vector<Float3>& positions,
                      uint8_t vert, uint8_t tc) {
    DrawData dd;
    dd.reset();
    TransformGroup g;
    g.settings[kGroupVert] = vert;
    g.settings[kGroupTc] = tc;
    g.settings[kGroupPos] = kModeOn;
    dd.transformGroups.push_back(g);
    dd.viewMatrices.push_back(Matrix4::identity());
    dd.projectionMatrices.push_back(Matrix4::identity());
    dd.viewProjectionMatrices.push_back(Matrix4::identity());
    dd.projectionGroupIndices.push_back(0);
    dd.worldTransforms.push_back(at(0, 0, -5));
    dd.transformAddresses.push_back(0x1000);
    // Index 1 is the group pushed above, behind the default one. Camera 1 and matrix 1 follow the
    // same pattern.
    dd.transformGroupIndices.push_back(1);
    dd.transformFirstVertices.push_back(0);
    dd.resizeVertices(texcoords.size());
    for (size_t n = 0; n < texcoords.size(); n++) {
        dd.texcoords[n] = texcoords[n];
        // Vertices beyond the given positions are placed at the origin, so the lists may differ in
        // length.
        dd.positions[n] = n < positions.size() ? positions[n] : Float3{};
        dd.transformIndices[n] = 1;
        dd.projectionIndices[n] = 1;
    }
    return dd;
}

TEST(GroupMatching, TextureCoordinatesOfPairedMatricesCarryTheirDeltas) {
    const std::vector<Float2> before = {{0, 0}, {7, 1}};
    const std::vector<Float2> after = {{2, 0}, {1, 1}};
    const std::vector<Float3> still = {{0, 0, 0}, {1, 0, 0}};
    const std::vector<Float3> moved = {{0, 0, 1}, {1, 0, 0}};
    struct Case {
        const char* name;
        uint8_t vert, tc;
        std::vector<Float2> previous;
        std::vector<Float3> positions; // of the current frame
        float period;
        std::vector<Float2> deltas; // empty: none written
        bool flag;
    };
    // The second vertex goes from 7 to 1, a delta of -6, or +2 when the coordinate wraps every 8;
    // period 0 means no wrapping. TC 2 writes deltas only while the vertices stay. The last column
    // is separate from whether deltas are written: it holds for unchanged coordinates too, but not
    // when the vertex counts differ.
    const Case cases[] = {
        {"VERT 0, TC 1", 0, 1, before, still, 0, {{2, 0}, {-6, 0}}, true},
        {"a wrapping period: the short way round", 0, 1, before, still, 8, {{2, 0}, {2, 0}}, true},
        {"TC 2 while the vertices stay", 0, 2, before, still, 0, {{2, 0}, {-6, 0}}, true},
        {"TC 2 with moved vertices", 1, 2, before, moved, 0, {}, true},
        {"TC 0", 0, 0, before, still, 0, {}, false},
        {"unchanged coordinates", 0, 1, after, still, 0, {}, true},
        {"another vertex count", 0, 1, {{0, 0}}, still, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DrawData previous = texturedMesh(c.previous, still, c.vert, c.tc);
        DrawData current = texturedMesh(after, c.positions, c.vert, c.tc);
        current.texcoordPeriod = {c.period, c.period};
        WorkloadPairTables pairs;
        std::vector<DrawCall> calls(1);
        calls[0].minTransformIndex = calls[0].maxTransformIndex = 1;
        calls[0].triangleCount = 1;
        pair_frame_states(current, previous, nullptr, pairs, FrameDraws{&calls, &calls});
        // Texture coordinates get deltas only through a paired matrix, so the rest of the case
        // would mean nothing without this pair.
        ASSERT_EQ(partners(pairs.worldStates), (std::vector<int>{0, 1}));
        // This call also fills `texcoordDeltas` in the current frame and sets the flag in the
        // tables, so it has to come before the checks below.
        EXPECT_EQ(pairVertexDeltas(current, previous, pairs).texcoords, c.flag);
        EXPECT_EQ(pairs.texcoordDeltas, !c.deltas.empty());
        // When no deltas are written, the list is still as long as the vertices and holds zeros.
        const std::vector<Float2> want = c.deltas.empty() ? std::vector<Float2>(after.size()) : c.deltas;
        EXPECT_EQ(current.texcoordDeltas, want);
        // Halfway between the frames, each coordinate lies half its delta back.
        std::vector<Float2> between;
        // With the period of 8, the second vertex lies at 1 - 0.5 * 2 = 0 halfway; without it, at
        // 1 + 3 = 4.
        interpolateTexcoords(current, 0.5f, between);
        for (size_t n = 0; n < after.size(); n++) {
            EXPECT_EQ(between[n], (Float2{after[n].x - 0.5f * want[n].x, after[n].y - 0.5f * want[n].y}))
                << n;
        }
    }
}

} // namespace
} // namespace RO64::test
