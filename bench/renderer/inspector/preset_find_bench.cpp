// CPU cost of the draw-call preset library's `find` for a key resolved before, as full sync calls it
// for every draw call: 1,000 keys of distinct calls, each looked up again, with 64 presets in the library.
//
// Reference measured in the same run: XXH3-64 of the same 88-byte keys plus one `unordered_map::find` per
// key in a map of the same size, the least a hashed cache of the resolutions can cost.
//
// Target: `find` at most 1.3 times the reference.
// Run: build-release/bench/renderer/inspector/bench_inspector_presets
#include <cstdio>
#include <unordered_map>
#include <vector>

#include <xxhash.h>

#include "best_of_rounds.h"
#include "renderer/state_hub/presets.h"

using namespace RO64;

int main() {
    constexpr int kKeys = 1000, kPasses = 2000, kRounds = 15;
    PresetLibrary library;
    for (int p = 0; p < 64; p++) {
        PresetDrawCall& preset = library.drawCalls.presets["preset " + std::to_string(p)];
        preset.key.combineL = uint32_t(p * 3);
        preset.mask.attribute = DrawCallMask::Combine;
        preset.materialPresetName = "m";
    }
    library.materials["m"].lightScale = 2.0f;
    std::vector<DrawCallKey> keys(kKeys);
    for (int k = 0; k < kKeys; k++) {
        keys[k].combineL = uint32_t(k);
        keys[k].tmemHashes[0] = 0x9E3779B97F4A7C15ull * uint64_t(k + 1);
        library.drawCalls.find(keys[k], library.materials); // resolved once
    }
    std::unordered_map<uint64_t, std::vector<uint32_t>> reference;
    for (const DrawCallKey& key : keys) {
        reference[XXH3_64bits(&key, sizeof(key))].push_back(0);
    }

    size_t sink = 0;
    const auto [findSeconds, referenceSeconds] = bench::best_pair(
        kRounds,
        [&] {
            for (int pass = 0; pass < kPasses; pass++) {
                for (const DrawCallKey& key : keys) {
                    sink += library.drawCalls.find(key, library.materials).size();
                }
            }
        },
        [&] {
            for (int pass = 0; pass < kPasses; pass++) {
                for (const DrawCallKey& key : keys) {
                    sink += reference.find(XXH3_64bits(&key, sizeof(key)))->second.size();
                }
            }
        });
    const double calls = double(kKeys) * kPasses;
    std::printf("find of a resolved key: %.1f ns; XXH3-64 of 88 bytes + unordered_map::find: %.1f ns; "
                "ratio %.2f (target <= 1.3)\n",
                findSeconds / calls * 1e9, referenceSeconds / calls * 1e9, findSeconds / referenceSeconds);
    return sink == 0 ? 1 : 0;
}
