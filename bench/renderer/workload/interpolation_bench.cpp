// The CPU cost of frames between game frames, on a synthetic pair of frames: W world matrices (each a turn
// and a translation that move a little from one frame to the next), three draw calls per matrix of a few
// kinds, V vertices spread over the matrices, one camera.
//
// Figures, each against a bare reference timed in alternating rounds of the same run:
// - matching per game frame: `build_frame_state` of the current frame (projection groups, draws'
//   signatures) and `pair_frame_states` with the previous frame's state, built when it was current
//   (cameras, the ordered stages and scored candidates, each pair's state update), against a loop that
//   decomposes each current matrix once and XXH3-hashes each matrix's vertex range. Target: at most 2x,
//   and no allocation once warm.
// - per display frame: what velto's renderer runs on the CPU for a frame between two game frames (the
//   world-lerp pass `build_world_lerp_pairs`, then `interpolate_display_transforms`: every world matrix
//   and camera at the frame's weight, the worlds' inverse-transposes for the normals, and the worlds and
//   cameras at the weight of the frame shown before; the vertex pass places the vertices on the GPU) against
//   a loop of `lerpMatrix` and `inverse` over the same matrices. Target: at most 1.5x, with the world-lerp
//   guards off; with them on beside it. Also beside it: one `interpolateTransforms` alone, and the frame with
//   its vertices placed on the CPU
//   (`interpolateClipPositions`, what the debugger's free camera takes).
// Sizes: 1k matrices, 3k draws, 60k vertices; then 10k, 30k, 500k.
// Run: build-release/bench/renderer/workload/bench_interpolation [ROUNDS [PART [1k|10k]]]   (default 15;
// "matching" runs only the matching, "display" only the display frame with the guards off, ROUNDS times
// per size, for a profiler; "bare-matching" and "bare-display" their references alike)
#include <xxhash.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "../../allocation_counter.h"
#include "../../best_of_rounds.h"
#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/world_lerp.h"
#include "renderer/workload/interpolation/world_pairs.h"

using namespace RO64;

namespace {

struct SyntheticFrame {
    DrawData dd;
    std::vector<DrawCall> calls;
    std::vector<FramebufferPair> pairs; // one, whose one perspective projection holds every draw
};

SyntheticFrame makeFrame(uint32_t worlds, uint32_t vertices, uint32_t frame) {
    SyntheticFrame f;
    DrawData& dd = f.dd;
    dd.reset();
    const Matrix4 view = translationMatrix(Float4{-0.5f * float(frame), 0, -300, 1});
    dd.viewMatrices.push_back(view);
    dd.projectionMatrices.push_back(Matrix4::identity());
    dd.viewProjectionMatrices.push_back(view);
    dd.projectionGroupIndices.push_back(0);
    for (uint32_t w = 0; w < worlds; w++) {
        const float angle = 0.01f * float(w) + 0.05f * float(frame);
        Matrix4 m = rotationYMatrix(angle);
        m.m[3][0] = float(w % 100) * 4 + float(frame);
        m.m[3][1] = float(w / 100) * 4;
        m.m[3][2] = -float(w % 7);
        dd.worldTransforms.push_back(m);
        dd.transformAddresses.push_back(0x100000 + 64 * w + (frame % 2) * 0x80000);
        dd.transformGroupIndices.push_back(0);
        dd.transformFirstVertices.push_back(uint32_t(uint64_t(w) * vertices / worlds));
        for (uint32_t k = 0; k < 3; k++) {
            DrawCall call;
            call.colorCombiner[0] = 0x10 + (w + k) % 7;
            call.triangleCount = 4;
            call.minTransformIndex = call.maxTransformIndex = uint16_t(1 + w);
            f.calls.push_back(call);
        }
    }
    f.pairs.emplace_back();
    f.pairs[0].addProjection(1, ProjectionType::Perspective, 0);
    f.pairs[0].projections[0].callCount = uint32_t(f.calls.size());
    dd.resizeVertices(vertices);
    for (uint32_t v = 0; v < vertices; v++) {
        const uint32_t w = uint32_t(uint64_t(v) * worlds / vertices);
        dd.positions[v] = {float(v % 13), float(v % 5), float(v % 3)};
        dd.transformIndices[v] = uint16_t(1 + w);
        dd.projectionIndices[v] = 1;
        dd.clipPositions[v] = {};
    }
    return f;
}

// What a run measures: every figure, or one part alone ROUNDS times per size, for a profiler.
enum class Only { Nothing, Matching, DisplayFrame, BareMatching, BareDisplayFrame };

void run(uint32_t worlds, uint32_t vertices, int rounds, Only only) {
    const SyntheticFrame before = makeFrame(worlds, vertices, 10);
    const SyntheticFrame now = makeFrame(worlds, vertices, 11);
    const SyntheticFrame earlier = makeFrame(worlds, vertices, 9);
    WorkloadPairTables carried, pairs;
    auto draws = [&](uint64_t currentId, uint64_t previousId, const SyntheticFrame& a,
                     const SyntheticFrame& b) {
        return FrameDraws{&a.calls, &b.calls, nullptr, nullptr, currentId, previousId, &a.pairs, &b.pairs};
    };
    pair_frame_states(before.dd, earlier.dd, nullptr, carried, draws(0, 0, before, earlier));
    pair_frame_states(now.dd, before.dd, &carried, pairs, draws(0, 0, now, before)); // warm-up
    std::vector<Float4> clip;
    interpolateClipPositions(now.dd, before.dd, pairs, 0.5f, clip);

    volatile uint64_t sink = 0;
    // Each round is the next game frame as the renderer pairs it: the current workload's frame state is
    // built and paired with the previous one's, built when that was current.
    auto workloadOf = [](const SyntheticFrame& f, uint64_t id) {
        return FrameWorkload{&f.dd, &f.calls, nullptr, &f.pairs, nullptr, id};
    };
    WorkloadFrameState earlierState, beforeState, nowState;
    build_frame_state(earlierState, workloadOf(earlier, 9));
    build_frame_state(beforeState, workloadOf(before, 10));
    pair_frame_states(beforeState, earlierState);
    auto matching = [&] {
        build_frame_state(nowState, workloadOf(now, 11));
        pair_frame_states(nowState, beforeState);
    };
    matching(); // warm-up
    auto bareMatching = [&] {
        uint64_t h = 0;
        const size_t n = now.dd.worldTransforms.size();
        for (size_t w = 1; w < n; w++) {
            const DecomposedTransform d(now.dd.worldTransforms[w]);
            const uint32_t first = now.dd.transformFirstVertices[w];
            const uint32_t end = w + 1 < n ? now.dd.transformFirstVertices[w + 1] : uint32_t(vertices);
            h ^= XXH3_64bits(&now.dd.positions[first], size_t(end - first) * sizeof(Float3)) +
                 uint64_t(d.valid);
        }
        sink = sink + h;
    };
    if (only == Only::Matching || only == Only::BareMatching) {
        for (int r = 0; r < rounds; r++) {
            only == Only::Matching ? matching() : bareMatching();
        }
        return;
    }
    FrameTransforms transforms;
    interpolateTransforms(now.dd, before.dd, pairs, 0.5f, transforms);
    auto perFrame = [&] { interpolateTransforms(now.dd, before.dd, pairs, 0.5f, transforms); };
    // The renderer's own display frame between two game frames, at weight 0.5 after one at 0.25.
    WorldLerpArrays arrays;
    FrameTransforms previousTransforms;
    std::vector<Matrix4> normals;
    WorldLerpSwitches guardsOff;
    guardsOff.translationCoherence = guardsOff.segmentCoherence = false;
    guardsOff.jointCoherence = guardsOff.spikeGuard = false;
    const WorldLerpSwitches guardsOn;
    auto veltoFrame = [&](const WorldLerpSwitches& switches) {
        WorldLerpPass pass;
        pass.workload = WorldLerpWorkload{11, &now.dd, &arrays};
        pass.table = WorldPairTable{&pairs.worldStates, 0, true};
        pass.previous = &before.dd;
        pass.previousWorkloadId = 10;
        pass.previousValid = true;
        pass.wp = 0.25f;
        pass.wc = 0.5f;
        build_world_lerp_pairs(pass, WorldLerpContext{&switches, false, nullptr, nullptr, nullptr});
        interpolate_display_transforms(now.dd, before.dd, pairs, arrays, 0.5f, 0.25f, transforms, normals,
                                       previousTransforms);
    };
    veltoFrame(guardsOn);
    auto barePerFrame = [&] {
        float s = 0;
        const size_t n = now.dd.worldTransforms.size();
        for (size_t w = 1; w < n; w++) {
            const Matrix4 m = lerpMatrix(before.dd.worldTransforms[w], now.dd.worldTransforms[w], 0.5f);
            s += inverse(m).m[0][0];
        }
        sink = sink + uint64_t(s);
    };
    if (only == Only::DisplayFrame || only == Only::BareDisplayFrame) {
        for (int r = 0; r < rounds; r++) {
            only == Only::DisplayFrame ? veltoFrame(guardsOff) : barePerFrame();
        }
        return;
    }
    auto veltoFrameGuardsOff = [&] { veltoFrame(guardsOff); };
    auto veltoFrameGuardsOn = [&] { veltoFrame(guardsOn); };
    auto perFrameOnCpu = [&] { interpolateClipPositions(now.dd, before.dd, pairs, 0.5f, clip); };
    const long allocationsBefore = bench::allocations();
    const auto [match, bareMatch] = bench::best_pair(rounds, matching, bareMatching);
    const long matchAllocations = bench::allocations() - allocationsBefore;
    // The pairing of two frames given as lists, unnumbered: both frames' states are built every time.
    auto matchingUnnumbered = [&] {
        pair_frame_states(now.dd, before.dd, &carried, pairs, draws(0, 0, now, before));
    };
    const auto [numbered, unnumbered] = bench::best_pair(rounds, matching, matchingUnnumbered);
    const auto [frame, bareFrame] = bench::best_pair(rounds, veltoFrameGuardsOff, barePerFrame);
    const auto [guarded, bareGuarded] = bench::best_pair(rounds, veltoFrameGuardsOn, barePerFrame);
    const auto [transformsOnce, bareOnce] = bench::best_pair(rounds, perFrame, barePerFrame);
    const auto [frameOnCpu, bareFrameAgain] = bench::best_pair(rounds, perFrameOnCpu, barePerFrame);
    const double matchRatio = match / bareMatch, frameRatio = frame / bareFrame;
    std::printf("%u matrices, %zu draws, %u vertices (paired %u of %zu)\n", worlds, now.calls.size(),
                vertices, countPaired(pairs.worldStates), pairs.worldStates.size());
    std::printf(
        "  matching per game frame: %.3f ms, bare %.3f ms: %.2fx (target 2x) %s; %ld allocations in %d "
        "warm rounds (target 0) %s\n",
        match * 1e3, bareMatch * 1e3, matchRatio, matchRatio <= 2.0 ? "met" : "MISSED", matchAllocations,
        rounds, matchAllocations == 0 ? "met" : "MISSED");
    std::printf("  matching with the previous frame's state kept: %.2fx of building both\n",
                numbered / unnumbered);
    std::printf("  per display frame, guards off: %.3f ms, bare %.3f ms: %.2fx (target 1.5x) %s\n",
                frame * 1e3, bareFrame * 1e3, frameRatio, frameRatio <= 1.5 ? "met" : "MISSED");
    std::printf("  per display frame, guards on: %.3f ms: %.2fx of bare\n", guarded * 1e3,
                guarded / bareGuarded);
    std::printf("  one interpolateTransforms alone: %.3f ms: %.2fx of bare\n", transformsOnce * 1e3,
                transformsOnce / bareOnce);
    std::printf("  per display frame with the vertices placed on the CPU: %.3f ms: %.2fx of bare\n",
                frameOnCpu * 1e3, frameOnCpu / bareFrameAgain);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    // "matching": only the matching, ROUNDS times per size, for a profiler.
    // "display": only the display frame with the guards off, likewise; "bare-matching" and "bare-display"
    // their references, so that a profiler's counts of the two can be set against each other.
    const std::string_view part = argc > 2 ? argv[2] : "";
    const Only only = part == "matching"        ? Only::Matching
                      : part == "display"       ? Only::DisplayFrame
                      : part == "bare-matching" ? Only::BareMatching
                      : part == "bare-display"  ? Only::BareDisplayFrame
                                                : Only::Nothing;
    // A third argument, "1k" or "10k", runs that size alone.
    const std::string_view size = argc > 3 ? argv[3] : "";
    if (size != "10k") {
        run(1000, 60000, rounds, only);
    }
    if (size != "1k") {
        run(10000, 500000, rounds, only);
    }
    return 0;
}
