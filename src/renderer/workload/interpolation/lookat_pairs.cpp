/*
 * Reduces a frame's environment-mapped draws to sorted references, pairs the references of two
 * frames, and moves paired vectors back towards the previous frame. Collection first puts a face
 * index in each reference and remapping replaces it with a lookAt, so a list must be remapped only
 * once. Pairing relies on the sort order that remapping leaves. Claims live in the caller's states
 * and taken arrays, so later calls on the same arrays cannot use a lookAt twice.
 */
#include "renderer/workload/interpolation/lookat_pairs.h"

#include <algorithm>

#include "renderer/display_list/rsp.h"
#include "renderer/workload/interpolation/dropped_indices.h"

namespace RO64 {

void collect_lookat_refs(const DrawData& dd, const DrawSignatureMap& map, const CallSpan* spans,
                         uint32_t spanCount, std::vector<LookAtRef>& refs) {
    refs.clear();
    if (dd.lookAtRecords.empty()) {
        return; // no draw of the frame generates texture coordinates
    }
    constexpr uint32_t kTextureGenerating = GeometryMode::Lighting | GeometryMode::TextureGen;
    for (const DrawSignatureMap::Entry& entry : map.entries()) {
        const uint32_t position = DrawRef::position(entry.ref), d = DrawRef::draw(entry.ref);
        // Skips references outside the spans, which keeps the reads of the span and its call in
        // range.
        if (position >= spanCount || d >= spans[position].count) {
            continue;
        }
        const DrawCall& call = spans[position].calls[d];
        // Both bits must be set: a draw with lighting alone gives no reference.
        if ((call.geometryMode & kTextureGenerating) == kTextureGenerating) {
            refs.push_back({entry.signature, call.triangleFaceIndexStart});
        }
    }
    remap_lookat_refs(dd, refs);
}

void remap_lookat_refs(const DrawData& dd, std::vector<LookAtRef>& refs) {
    size_t kept = 0;
    for (const LookAtRef& r : refs) {
        const uint32_t face = r.lookAt;
        if (face >= dd.faceIndices.size() || dd.faceIndices[face] >= dd.texGenWords.size()) {
            continue;
        }
        const uint32_t lookAt = dd.texGenWords[dd.faceIndices[face]] >> 2;
        if (lookAt < dd.lookAtRecords.size()) {
            // Compacts in place: kept never runs ahead of the reference being read, so no unread
            // one is overwritten.
            refs[kept++] = {r.signature, lookAt};
        } else {
            note_dropped_index(DroppedIndex::lookAt);
        }
    }
    refs.resize(kept);
    // Grouping by signature is what the merge in pair_lookats needs, and equal references become
    // neighbours, as unique requires.
    std::sort(refs.begin(), refs.end(), [](const LookAtRef& a, const LookAtRef& b) {
        return a.signature != b.signature ? a.signature < b.signature : a.lookAt < b.lookAt;
    });
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
}

bool pair_lookats(const DrawData& current, const std::vector<LookAtRef>& now, const DrawData& previous,
                  const std::vector<LookAtRef>& before, const std::vector<LookAtDelta>* carried,
                  std::vector<LookAtDelta>& states, std::vector<uint8_t>& taken) {
    thread_local std::vector<std::pair<uint32_t, uint32_t>> candidates;
    candidates.clear();
    for (size_t i = 0, j = 0; i < now.size() && j < before.size();) {
        const uint64_t a = now[i].signature, b = before[j].signature;
        // Advances the list with the smaller signature, so a signature found in one frame only
        // yields no candidates.
        if (a != b) {
            (a < b ? i : j)++;
            continue;
        }
        size_t iEnd = i, jEnd = j;
        while (iEnd < now.size() && now[iEnd].signature == a) {
            iEnd++;
        }
        while (jEnd < before.size() && before[jEnd].signature == a) {
            jEnd++;
        }
        for (size_t x = i; x < iEnd; x++) {
            for (size_t y = j; y < jEnd; y++) {
                candidates.emplace_back(now[x].lookAt, before[y].lookAt);
            }
        }
        i = iEnd;
        j = jEnd;
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    bool paired = false;
    // Greedy in ascending order: with lookAts 0 and 1 on both sides, (0,0) is taken, (0,1) and
    // (1,0) are refused, and (1,1) is taken.
    for (const auto& [c, p] : candidates) {
        if (c >= states.size() || c >= current.lookAtRecords.size() || p >= taken.size() ||
            p >= previous.lookAtRecords.size() || states[c].valid || taken[p]) {
            continue;
        }
        LookAtDelta& e = states[c];
        if (carried != nullptr && p < carried->size()) {
            e = (*carried)[p];
        }
        const LookAtRecord& x = current.lookAtRecords[c];
        const LookAtRecord& y = previous.lookAtRecords[p];
        e.xDelta = {x.x.x - y.x.x, x.x.y - y.x.y, x.x.z - y.x.z, 0};
        e.yDelta = {x.y.x - y.y.x, x.y.y - y.y.y, x.y.z - y.y.z, 0};
        e.valid = 1;
        taken[p] = 1;
        paired = true;
    }
    return paired;
}

void interpolate_lookats(const std::vector<LookAtRecord>& current, const std::vector<LookAtDelta>& deltas,
                         float weight, std::vector<LookAtRecord>& out) {
    out.assign(current.begin(), current.end());
    // The deltas are subtracted from the current vectors, so weight 1 gives the current frame and
    // weight 0 the previous one. A component going from 0.4 to 0.8 has delta 0.4; at weight 0.25
    // it becomes 0.8 - 0.4 * 0.75 = 0.5.
    const float back = 1.0f - weight;
    for (size_t i = 0; i < out.size() && i < deltas.size(); i++) {
        if (!deltas[i].valid) {
            continue;
        }
        auto step = [back](Float4& v, const Float4& d) {
            v.x -= d.x * back;
            v.y -= d.y * back;
            v.z -= d.z * back;
        };
        step(out[i].x, deltas[i].xDelta);
        step(out[i].y, deltas[i].yDelta);
    }
}

} // namespace RO64
