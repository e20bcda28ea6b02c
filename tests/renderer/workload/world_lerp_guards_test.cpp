// The world-lerp pass and its guards on small frames made of translated worlds: what each guard repairs
// and where its thresholds lie, that pairs whose partner or previous slot lies outside the previous frame
// count as unmatched, and how each switch reads its value (in child processes, where the switches are
// read for the first time).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/switches.h"
#include "renderer/workload/interpolation/world_lerp.h"
#include "renderer/workload/interpolation/world_lerp_switches.h"

namespace RO64::test {
namespace {

Matrix4 at(float x, float y = 0, float z = 0) {
    return translationMatrix(Float4{x, y, z, 1.0f});
}

// Two frames of `n` worlds. Worlds move from `before` to `after` (translations); faces join worlds
// given by their vertices. Every world's pair is matched with the same index and interpolates its
// translation unless `held` says otherwise.
struct Frames {
    DrawData current, previous;
    std::vector<TransformPairState> pairs;
    WorldLerpArrays arrays;
    WorldLerpSwitches switches; // the defaults
    bool endpointCurrent = false;

    Frames(const std::vector<Float3>& before, const std::vector<Float3>& after) {
        current.reset();
        previous.reset();
        current.worldTransforms.clear();
        previous.worldTransforms.clear();
        for (size_t k = 0; k < after.size(); k++) {
            current.worldTransforms.push_back(at(after[k].x, after[k].y, after[k].z));
            previous.worldTransforms.push_back(at(before[k].x, before[k].y, before[k].z));
            TransformPairState s;
            s.paired = 1;
            s.previousIndex = uint32_t(k);
            s.lerpTranslation = 1;
            s.decompose = 0;
            pairs.push_back(s);
        }
    }
    // A vertex at local `p` of world `w`; returns its index.
    uint32_t vertex(uint16_t w, Float3 p = {}) {
        current.positions.push_back(p);
        current.transformIndices.push_back(w);
        current.projectionIndices.push_back(0);
        current.lightCounts.push_back(0);
        return uint32_t(current.positions.size() - 1);
    }
    void face(uint32_t a, uint32_t b, uint32_t c) {
        current.faceIndices.insert(current.faceIndices.end(), {a, b, c});
    }
    void hold(size_t k) { pairs[k].lerpTranslation = 0; }

    WorldLerpContext context() const {
        return WorldLerpContext{&switches, endpointCurrent, nullptr, nullptr, nullptr};
    }
    void run(float wc, float wp = 0.0f, uint32_t previousSlot = 0) {
        WorldLerpPass pass;
        pass.workload = WorldLerpWorkload{7, &current, &arrays};
        pass.table = WorldPairTable{&pairs, previousSlot, true};
        pass.previous = &previous;
        pass.previousWorkloadId = 6;
        pass.previousValid = true;
        pass.wp = wp;
        pass.wc = wc;
        build_world_lerp_pairs(pass, context());
    }
    float x(size_t k) const { return arrays.interpolatedWorldTransforms[k].m[3][0]; }
    float previousX(size_t k) const { return arrays.previousInterpolatedWorldTransforms[k].m[3][0]; }
};

TEST(WorldLerpPass, MatchedWorldsMeetAtTheWeightAndUnusablePairsKeepTheirCurrentMatrix) {
    struct Case {
        const char* name;
        uint32_t previousIndex;
        uint8_t paired;
        uint32_t previousSlot;
        float expected; // x of world 0 at 0.25, moving from 0 to 8
    } cases[] = {
        {"matched", 0, 1, 0, 2.0f},
        {"unmatched", 0, 0, 0, 8.0f},
        {"partner past the previous frame", 5, 1, 0, 8.0f},
        {"previous slot outside the ring", 0, 1, 4, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f({{0, 0, 0}}, {{8, 0, 0}});
        f.pairs[0].previousIndex = c.previousIndex;
        f.pairs[0].paired = c.paired;
        f.run(0.25f, 0.0f, c.previousSlot);
        ASSERT_EQ(f.arrays.interpolatedWorldTransforms.size(), 1u);
        EXPECT_FLOAT_EQ(f.x(0), c.expected);
        EXPECT_FLOAT_EQ(f.arrays.interpolatedWorldInverses[0].m[3][0], -c.expected);
        EXPECT_FLOAT_EQ(f.arrays.worldTransformPairs[0].m[3][0], c.expected == 8.0f ? 8.0f : 0.0f);
        EXPECT_FLOAT_EQ(f.arrays.worldTransformPairs[1].m[3][0], 8.0f);
    }
}

// The pairs are kept between display frames of the same two game frames: anything that names other frames
// or another matching writes them again.
TEST(WorldLerpPass, ThePairsAreWrittenAgainForOtherFramesOrAnotherMatching) {
    struct Case {
        const char* name;
        uint64_t workloadId, previousWorkloadId;
        uint32_t previousSlot;
        bool paired;
        float previousX; // of world 0's pair after the second pass
    } cases[] = {
        {"the next game frame", 8, 7, 0, true, 3.0f},
        {"a workload without an id", 0, 0, 0, true, 3.0f},
        {"another previous slot", 7, 6, 4, true, 9.0f},
        {"pairs of another matching", 7, 6, 0, false, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f({{0, 0, 0}}, {{8, 0, 0}});
        f.run(0.5f);
        f.current.worldTransforms[0] = at(9);
        f.previous.worldTransforms[0] = at(3);
        std::vector<TransformPairState> other = f.pairs;
        other[0].paired = c.paired ? 1 : 0;
        WorldLerpPass pass;
        pass.workload = WorldLerpWorkload{c.workloadId, &f.current, &f.arrays};
        pass.table = WorldPairTable{c.paired ? &f.pairs : &other, c.previousSlot, true};
        pass.previous = &f.previous;
        pass.previousWorkloadId = c.previousWorkloadId;
        pass.previousValid = true;
        pass.wc = 0.5f;
        build_world_lerp_pairs(pass, f.context());
        EXPECT_FLOAT_EQ(f.arrays.worldTransformPairs[0].m[3][0], c.previousX);
        EXPECT_FLOAT_EQ(f.arrays.worldTransformPairs[1].m[3][0], 9.0f);
    }
}

TEST(WorldLerpPass, AnInvalidTableGivesOnlyInversesAndAWorkloadWithoutWorldsNothing) {
    Frames f({{0, 0, 0}}, {{8, 0, 0}});
    WorldLerpPass pass;
    pass.workload = WorldLerpWorkload{7, &f.current, &f.arrays};
    pass.table = WorldPairTable{&f.pairs, 0, false};
    pass.previous = &f.previous;
    pass.previousValid = true;
    pass.wc = 0.5f;
    build_world_lerp_pairs(pass, f.context());
    EXPECT_TRUE(f.arrays.interpolatedWorldTransforms.empty());
    EXPECT_TRUE(f.arrays.previousInterpolatedWorldTransforms.empty());
    ASSERT_EQ(f.arrays.interpolatedWorldInverses.size(), 1u);
    EXPECT_FLOAT_EQ(f.arrays.worldTransformPairs[0].m[3][0], 8.0f);

    Frames empty({}, {});
    empty.run(0.5f);
    EXPECT_TRUE(empty.arrays.interpolatedWorldTransforms.empty());
    EXPECT_TRUE(empty.arrays.worldTransformPairs.empty());
}

// World 0 slides from 0 to 10; world 1 stays held by the matching while it moves from 20 to 30.
// The normals' matrices come from the pass's inverses where the frame's worlds are the pass's own, so a
// world a guard moved must have its inverse moved with it; without pairs the frame's worlds are its own.
TEST(WorldLerpPass, TheNormalsTurnWithTheWorldsTheGuardsLeft) {
    struct Case {
        const char* name;
        bool pairs;
    } cases[] = {{"a held world the coherence forces", true}, {"no pair table", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f({{0, 0, 0}, {20, 0, 0}}, {{10, 0, 0}, {30, 0, 0}});
        f.hold(1);
        f.switches.segmentCoherence = f.switches.jointCoherence = f.switches.spikeGuard = false;
        f.face(f.vertex(0), f.vertex(1), f.vertex(1, {1, 0, 0}));
        std::vector<Matrix4> worlds;
        if (c.pairs) {
            f.run(0.5f);
            ASSERT_FLOAT_EQ(f.x(1), 25.0f); // moved by the guard, not the pair's own 30
            worlds = f.arrays.interpolatedWorldTransforms;
        } else {
            WorldLerpPass pass;
            pass.workload = WorldLerpWorkload{7, &f.current, &f.arrays};
            pass.previous = &f.previous;
            pass.wc = 0.5f;
            build_world_lerp_pairs(pass, f.context());
            worlds = {at(5), at(25)}; // what a frame interpolating its worlds itself would place
        }
        std::vector<Matrix4> normals;
        world_normal_transforms(f.arrays, worlds, normals);
        ASSERT_EQ(normals.size(), worlds.size());
        for (size_t w = 0; w < worlds.size(); w++) {
            EXPECT_EQ(normals[w], inverseTranspose(worlds[w])) << "world " << w;
        }
    }
}

// The display frame's one walk must give what its three calls give one after the other, for every kind of
// world (matched, unpaired, partner past the previous frame, a pair record missing) and camera, and when
// it falls back to the three calls.
TEST(WorldLerpPass, TheDisplayFrameTransformsAreWhatTheThreeCallsGive) {
    struct Case {
        const char* name;
        float wc, wp;
        uint32_t previousSlot;
        bool cameraPaired;
        bool tableValid;
    } cases[] = {
        {"between, cameras still", 0.5f, 0.25f, 0, false, true},
        {"between, the camera moving", 0.75f, 0.5f, 0, true, true},
        {"previous slot outside the ring", 0.5f, 0.25f, 4, true, true},
        {"the current frame", 1.0f, 0.5f, 0, true, true},
        {"the frame shown before at the previous game frame's weight", 0.5f, 1.0f, 0, false, true},
        {"no usable table", 0.5f, 0.25f, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f({{0, 0, 0}, {4, 0, 0}, {8, 0, 0}, {12, 0, 0}},
                 {{2, 0, 0}, {6, 2, 0}, {10, 0, 4}, {14, 1, 0}});
        f.pairs[1].paired = 0;
        f.pairs[2].previousIndex = 9;
        f.pairs.pop_back(); // the last world has no pair record
        f.current.viewMatrices[0] = at(0, 0, -10);
        f.current.viewProjectionMatrices[0] = f.current.viewMatrices[0];
        f.previous.viewMatrices[0] = at(1, 0, -10);
        WorkloadPairTables tables;
        tables.worldStates = f.pairs;
        TransformPairState camera;
        camera.paired = c.cameraPaired ? 1 : 0;
        camera.lerpTranslation = 1;
        camera.decompose = 0;
        tables.viewProjStates = {camera};

        WorldLerpPass pass;
        pass.workload = WorldLerpWorkload{7, &f.current, &f.arrays};
        pass.table = WorldPairTable{&f.pairs, c.previousSlot, c.tableValid};
        pass.previous = &f.previous;
        pass.previousValid = true;
        pass.wp = c.wp;
        pass.wc = c.wc;
        build_world_lerp_pairs(pass, f.context());

        FrameTransforms now, before, nowApart, beforeApart;
        std::vector<Matrix4> normals, normalsApart;
        const bool moves = interpolate_display_transforms(f.current, f.previous, tables, f.arrays, c.wc, c.wp,
                                                          now, normals, before);
        const bool movesApart = interpolateTransforms(f.current, f.previous, tables, c.wc, nowApart,
                                                      &f.arrays.interpolatedWorldTransforms);
        world_normal_transforms(f.arrays, nowApart.worlds, normalsApart);
        interpolateTransforms(f.current, f.previous, tables, c.wp, beforeApart,
                              &f.arrays.previousInterpolatedWorldTransforms);
        EXPECT_EQ(moves, movesApart);
        EXPECT_EQ(now.worlds, nowApart.worlds);
        EXPECT_EQ(now.viewProjections, nowApart.viewProjections);
        EXPECT_EQ(now.moves, nowApart.moves);
        EXPECT_EQ(normals, normalsApart);
        EXPECT_EQ(before.worlds, beforeApart.worlds);
        EXPECT_EQ(before.viewProjections, beforeApart.viewProjections);
        EXPECT_EQ(before.moves, beforeApart.moves);
    }
}

TEST(TranslationCoherence, AHeldWorldJoinedToAMovingOneIsForcedAndAnIsolatedOneKeepsItsMatrices) {
    struct Case {
        const char* name;
        bool joined;
        bool coherence;
        float expected;
        uint32_t forced, heldToCurrent;
    } cases[] = {
        {"joined by a face", true, true, 25.0f, 1, 0},
        {"no face to another world", false, true, 30.0f, 0, 1},
        {"coherence off", true, false, 30.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f({{0, 0, 0}, {20, 0, 0}}, {{10, 0, 0}, {30, 0, 0}});
        f.hold(1);
        f.switches.translationCoherence = c.coherence;
        f.switches.segmentCoherence = f.switches.jointCoherence = f.switches.spikeGuard = false;
        const uint32_t a = f.vertex(c.joined ? 0 : 1), b = f.vertex(1), d = f.vertex(1, {1, 0, 0});
        f.face(a, b, d);
        f.run(0.5f);
        EXPECT_FLOAT_EQ(f.x(1), c.expected);
        WorldLerpWorkload w{7, &f.current, &f.arrays};
        const TranslationCoherenceCounters counters = apply_translation_coherence(
            w, WorldPairTable{&f.pairs, 0, true}, &f.previous, 0.0f, 0.5f, f.context());
        EXPECT_EQ(counters.coherenceForced, c.forced);
        EXPECT_EQ(counters.heldToCurrent, c.heldToCurrent);
    }
}

TEST(TranslationCoherence, HeldWorldsJoinedOnlyToHeldOnesSnapToAnEndpointAndTheGateReleasesSteadyOnes) {
    Frames f({{0, 0, 0}, {20, 0, 0}}, {{10, 0, 0}, {30, 0, 0}});
    f.hold(0);
    f.hold(1);
    f.switches.segmentCoherence = f.switches.jointCoherence = f.switches.spikeGuard = false;
    f.face(f.vertex(0), f.vertex(1), f.vertex(1, {1, 0, 0}));
    f.run(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(f.x(0), 10.0f);        // the current endpoint at wc 0.5
    EXPECT_FLOAT_EQ(f.previousX(0), 0.0f); // the previous one at wp 0

    f.pairs[1].translationSteady = 1; // the matching found world 1's speed plausible
    f.run(0.5f);
    EXPECT_FLOAT_EQ(f.x(1), 25.0f);
    EXPECT_FLOAT_EQ(f.x(0), 5.0f); // joined to a moving world now: forced
    f.switches.gateSpeedOnly = false;
    f.run(0.5f);
    EXPECT_FLOAT_EQ(f.x(1), 30.0f);
}

TEST(TranslationCoherence, ASelectiveElementwiseSwitchLeavesThePassAlone) {
    Frames f({{0, 0, 0}, {20, 0, 0}}, {{10, 0, 0}, {30, 0, 0}});
    f.hold(1);
    f.switches.selectiveElementwise = true;
    f.switches.segmentCoherence = f.switches.jointCoherence = f.switches.spikeGuard = false;
    f.face(f.vertex(0), f.vertex(1), f.vertex(0, {1, 0, 0}));
    f.run(0.5f);
    EXPECT_FLOAT_EQ(f.x(1), 30.0f);
}

// World 0 moves with its translation held (it ends at the current endpoint); world 1 glides `distance`
// away; world 2 optionally also held and moving, near world 0.
TEST(SegmentCoherence, AHeldSegmentAmongGlidingNeighboursIsReleased) {
    struct Case {
        const char* name;
        float neighbour;    // current x of the gliding world (world 0 is at 100)
        float jump;         // how far world 0 moved
        int heldNeighbours; // further held, moving worlds next to world 0
        bool released;
    } cases[] = {
        {"neighbour 50 away", 150, 10, 0, true},     {"neighbour 80 away", 180, 10, 0, true},
        {"neighbour 81 away", 181, 10, 0, false},    {"moved 151", 150, 151, 0, false},
        {"one gliding, one held", 150, 10, 1, true}, {"one gliding, two held", 150, 10, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Float3> before = {{100 - c.jump, 0, 0}, {c.neighbour - 10, 0, 0}};
        std::vector<Float3> after = {{100, 0, 0}, {c.neighbour, 0, 0}};
        for (int h = 0; h < c.heldNeighbours; h++) {
            before.push_back({90, 5.0f + h, 0});
            after.push_back({100, 5.0f + h, 0});
        }
        Frames f(before, after);
        f.switches.translationCoherence = f.switches.jointCoherence = f.switches.spikeGuard = false;
        f.hold(0);
        for (int h = 0; h < c.heldNeighbours; h++) {
            f.hold(2 + h);
        }
        f.run(0.5f);
        EXPECT_FLOAT_EQ(f.x(0), c.released ? 100 - c.jump / 2 : 100.0f);
    }
    Frames f({{90, 0, 0}, {140, 0, 0}}, {{100, 0, 0}, {150, 0, 0}});
    f.hold(0);
    WorldLerpWorkload w{7, &f.current, &f.arrays};
    f.run(1.0f);
    EXPECT_EQ(
        apply_segment_coherence(w, WorldPairTable{&f.pairs, 0, true}, &f.previous, 0, 1.0f, f.context()), 0u);
}

// A limb (world 1) rides on its joint (world 0): both move by 10 in x between the frames, but the
// limb's translation is held, so without the guard it stays at its current place.
TEST(JointCoherence, ALimbFollowsItsJointAndACycleIsBroken) {
    Frames f({{0, 0, 0}, {5, 0, 0}}, {{10, 0, 0}, {15, 0, 0}});
    f.hold(1);
    f.switches.translationCoherence = f.switches.segmentCoherence = f.switches.spikeGuard = false;
    f.run(0.5f);
    EXPECT_FLOAT_EQ(f.x(0), 5.0f);
    EXPECT_FLOAT_EQ(f.x(1), 10.0f); // on its joint, at the joint's weight
    WorldLerpWorkload w{7, &f.current, &f.arrays};
    const WorldPairTable table{&f.pairs, 0, true};
    // Each world rides on the other (a cycle of two): world 0 loses its parent, world 1 follows it.
    f.run(0.5f);
    EXPECT_EQ(apply_joint_coherence(w, table, &f.previous, 0, 0.5f, f.context()), 1u);

    f.switches.jointCoherence = false;
    f.run(0.5f);
    EXPECT_FLOAT_EQ(f.x(1), 15.0f);

    // A limb that drifts 0.5 or more against every neighbour keeps its matrices.
    Frames drift({{0, 0, 0}, {5, 0, 0}}, {{10, 0, 0}, {15.5f, 0, 0}});
    drift.hold(1);
    drift.switches.translationCoherence = drift.switches.segmentCoherence = drift.switches.spikeGuard = false;
    drift.run(0.5f);
    EXPECT_FLOAT_EQ(drift.x(1), 15.5f);

    Frames single({{0, 0, 0}}, {{10, 0, 0}});
    WorldLerpWorkload one{7, &single.current, &single.arrays};
    single.run(0.5f);
    EXPECT_EQ(apply_joint_coherence(one, WorldPairTable{&single.pairs, 0, true}, &single.previous, 0, 0.5f,
                                    single.context()),
              0u);
}

// A face between two worlds whose edge is `length` long in the current frame and `stretched` long in
// the interpolated one (world 1's interpolated matrix is set by hand after the pass).
TEST(SpikeGuard, AStretchedFaceSendsItsBodyToElementwiseOrCurrentMatrices) {
    struct Case {
        const char* name;
        float length, stretched;
        bool elementwise;
        bool spikes;
    } cases[] = {
        {"0 to 4.5", 0.0f, 4.5f, true, true},
        {"3 to 6.5", 3.0f, 6.5f, true, false},
        {"3 to 7.5", 3.0f, 7.5f, true, true},
        {"3 to 7.5, element-wise off", 3.0f, 7.5f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f({{0, 0, 0}, {c.length, 0, 0}}, {{0, 0, 0}, {c.length, 0, 0}});
        f.switches.translationCoherence = f.switches.segmentCoherence = f.switches.jointCoherence = false;
        f.switches.spikeElementwise = c.elementwise;
        f.face(f.vertex(0), f.vertex(1), f.vertex(1));
        f.run(0.5f);
        f.arrays.interpolatedWorldTransforms[1] = at(c.stretched);
        WorldLerpWorkload w{7, &f.current, &f.arrays};
        const uint32_t replaced =
            apply_spike_guard(w, WorldPairTable{&f.pairs, 0, true}, &f.previous, 0.0f, 0.5f, f.context());
        EXPECT_EQ(replaced, c.spikes ? 2u : 0u);
        EXPECT_FLOAT_EQ(f.x(1), c.spikes ? c.length : c.stretched);
    }
    // At the current endpoint nothing is tested.
    Frames f({{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}});
    f.face(f.vertex(0), f.vertex(1), f.vertex(1));
    f.run(0.5f);
    f.arrays.interpolatedWorldTransforms[1] = at(50);
    WorldLerpWorkload w{7, &f.current, &f.arrays};
    EXPECT_EQ(apply_spike_guard(w, WorldPairTable{&f.pairs, 0, true}, &f.previous, 0, 1.0f, f.context()), 0u);
}

TEST(SpikeGuard, WorldsMovingRigidlyTogetherFormOneBody) {
    // Worlds 0 and 1 share a face; world 2 shares none but moves rigidly with world 1, 5 units away.
    Frames f({{0, 0, 0}, {0, 0, 0}, {5, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {5, 0, 0}});
    f.switches.translationCoherence = f.switches.segmentCoherence = f.switches.jointCoherence = false;
    f.face(f.vertex(0), f.vertex(1), f.vertex(1));
    f.run(0.5f);
    f.arrays.interpolatedWorldTransforms[1] = at(9);
    f.arrays.interpolatedWorldTransforms[2] = at(40);
    WorldLerpWorkload w{7, &f.current, &f.arrays};
    EXPECT_EQ(apply_spike_guard(w, WorldPairTable{&f.pairs, 0, true}, &f.previous, 0, 0.5f, f.context()), 3u);
    EXPECT_FLOAT_EQ(f.x(2), 5.0f);
}

// How each switch reads its value.
TEST(WorldLerpSwitches, EachRuleReadsTheValuesItsSwitchIsDocumentedFor) {
    const char* values[] = {nullptr, "", "0", "00", "1", "yes", "0x"};
    struct Rule {
        const char* name;
        bool (*read)(const char*);
        bool expected[7];
    } rules[] = {
        {"not exactly 0", onUnlessExactlyZero, {true, true, false, true, true, true, true}},
        {"exactly 1", onOnlyWhenExactlyOne, {false, false, false, false, true, false, false}},
        {"set at all", onWhenSet, {false, true, true, true, true, true, true}},
        {"first character not 0", testSwitchOn, {true, true, false, false, true, true, false}},
        {"set, not empty, not 0", diagnosticSwitchOn, {false, false, false, false, true, true, false}},
    };
    for (const Rule& r : rules) {
        for (size_t i = 0; i < 7; i++) {
            EXPECT_EQ(r.read(values[i]), r.expected[i])
                << r.name << " with " << (values[i] ? values[i] : "unset");
        }
    }
}

TEST(WorldLerpSwitches, TheSnapshotFolderIsTheFirstSetFolderWithoutTrailingSlashes) {
    struct Case {
        std::map<std::string, std::string> environment;
        const char* folder;
    } cases[] = {
        {{}, "."},
        {{{"VELTO_DIAG_P09_LOCAL_PAIR_DIR", ""}, {"TEMP", "/t"}, {"TMP", "/u"}}, "/t"},
        {{{"TMPDIR", "/a/b//"}}, "/a/b"},
        {{{"TMP", "C:\\tmp\\"}}, "C:\\tmp"},
        {{{"VELTO_DIAG_P09_LOCAL_PAIR_DIR", "/"}}, "/"},
        {{{"VELTO_DIAG_P09_LOCAL_PAIR_DIR", "/d"}, {"TMPDIR", "/e"}}, "/d"},
    };
    for (const Case& c : cases) {
        static const std::map<std::string, std::string>* env;
        env = &c.environment;
        auto lookup = [](const char* name) -> const char* {
            auto it = env->find(name);
            return it == env->end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(resolve_snapshot_dir(lookup), c.folder);
        EXPECT_EQ(snapshot_arm_path(lookup, c.folder),
                  std::string(c.folder) + "/p09-local-pair-snapshot.arm");
    }
}

// In a child process, with `name` set to `value` (or unset), the first read of the switches gives
// `check`'s answer; a value set after that read changes nothing.
bool readInChild(const char* name, const char* value, bool (*check)(const WorldLerpSwitches&)) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
        const bool first = check(worldLerpSwitches());
        setenv(name, first ? "0" : "1", 1);
        const bool again = check(worldLerpSwitches());
        _exit(first == again ? (first ? 1 : 0) : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << name << ": read again after the first use";
    return WEXITSTATUS(status) == 1;
}

TEST(WorldLerpSwitches, SwitchesReadTheirVariableOnceInTheProcess) {
    struct Case {
        const char* name;
        const char* value;
        bool (*check)(const WorldLerpSwitches&);
        bool expected;
    } cases[] = {
        {"VELTO_TEST_P09_TRANSLATION_COHERENCE", "00",
         [](const WorldLerpSwitches& s) { return s.translationCoherence; }, true},
        {"VELTO_TEST_P09_TRANSLATION_COHERENCE", "0",
         [](const WorldLerpSwitches& s) { return s.translationCoherence; }, false},
        {"VELTO_TEST_P09_CLOSURE_GUARD", "yes", [](const WorldLerpSwitches& s) { return s.closureGuard; },
         false},
        {"VELTO_TEST_P09_SEGMENT_COHERENCE", "",
         [](const WorldLerpSwitches& s) { return s.segmentCoherence; }, true},
        {"VELTO_TEST_P09_JOINT_COHERENCE", "0", [](const WorldLerpSwitches& s) { return s.jointCoherence; },
         false},
        {"VELTO_DIAG_P09_JOINT", "0", [](const WorldLerpSwitches& s) { return s.jointLines; }, true},
        {"VELTO_TEST_P09_SPIKE_GUARD", "0", [](const WorldLerpSwitches& s) { return s.spikeGuard; }, false},
        {"VELTO_TEST_P09_SPIKE_ELEMENTWISE", "",
         [](const WorldLerpSwitches& s) { return s.spikeElementwise; }, true},
        {"VELTO_TEST_P09_GATE_SPEED_ONLY", "", [](const WorldLerpSwitches& s) { return s.gateSpeedOnly; },
         true},
        {"VELTO_DIAG_P09_WORLD_LERP_SHADOW", "", [](const WorldLerpSwitches& s) { return s.shadow; }, false},
        {"VELTO_DIAG_P09_WORLD_LERP_SHADOW", "on", [](const WorldLerpSwitches& s) { return s.shadow; }, true},
        {"VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT", "0",
         [](const WorldLerpSwitches& s) { return s.localPairSnapshot; }, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readInChild(c.name, c.value, c.check), c.expected) << c.name << "=" << c.value;
    }
}

} // namespace
} // namespace RO64::test

namespace RO64::test {
namespace {

// A limb strip spanning two worlds: the parent slides from 0 to 10, the child (its translation held by
// the matching, as a group with POS 0) rides 5 units further along. With the guards the strip keeps its
// width between the worlds in the frame between; with all four switched off the child stays at its
// current place and the strip tears.
TEST(WorldLerpGuards, TheLimbStripStaysWholeWithTheGuardsAndTearsWithoutThem) {
    for (const bool guards : {true, false}) {
        SCOPED_TRACE(guards ? "guards on" : "guards off");
        Frames f({{0, 0, 0}, {5, 0, 0}}, {{10, 0, 0}, {15, 0, 0}});
        f.hold(1);
        f.switches.translationCoherence = f.switches.segmentCoherence = f.switches.jointCoherence =
            f.switches.spikeGuard = guards;
        for (int k = 0; k < 4; k++) {
            const uint32_t a = f.vertex(0, {0, float(k), 0}), b = f.vertex(1, {0, float(k), 0});
            const uint32_t c = f.vertex(0, {0, float(k + 1), 0}), d = f.vertex(1, {0, float(k + 1), 0});
            f.face(a, b, c);
            f.face(c, b, d);
        }
        f.run(0.5f);
        const float width = f.x(1) - f.x(0);
        EXPECT_FLOAT_EQ(width, guards ? 5.0f : 10.0f);
    }
}

} // namespace
} // namespace RO64::test

namespace RO64::test {
namespace {

// The closure guard alone (translation coherence off): world 0 slides, world 1 is held at its current
// place, one face joins them. Where the held world's result stretches the edge between them by more
// than a quarter of its rest length and more than a unit, it takes the element-wise blend instead.
TEST(ClosureGuard, AnEdgeStretchedBetweenWorldsSendsTheWorldThatDiffersToElementwise) {
    struct Case {
        const char* name;
        float w0Before, w0After, w1Before, w1After;
        bool flagged;
    } cases[] = {
        // rest 0.0005 (taken as 0.001), stretched to 1.2005
        {"0.0005 to 1.2", 0.0f, 2.4f, 0.0005f, 2.4005f, true},
        // rest 10, stretched to 12: not above 12.5
        {"10 to 12", 0.0f, 4.0f, 10.0f, 14.0f, false},
        {"10 to 20", 0.0f, 20.0f, 10.0f, 30.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frames f({{c.w0Before, 0, 0}, {c.w1Before, 0, 0}}, {{c.w0After, 0, 0}, {c.w1After, 0, 0}});
        f.hold(1);
        f.switches.translationCoherence = f.switches.gateSpeedOnly = false;
        f.switches.segmentCoherence = f.switches.jointCoherence = f.switches.spikeGuard = false;
        f.switches.closureGuard = true;
        f.face(f.vertex(0), f.vertex(1), f.vertex(1));
        f.run(0.5f);
        EXPECT_FLOAT_EQ(f.x(1), c.flagged ? (c.w1Before + c.w1After) / 2 : c.w1After);
    }
}

} // namespace
} // namespace RO64::test
