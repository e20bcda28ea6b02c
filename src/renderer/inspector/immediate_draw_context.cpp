/*
 * Collects vertices per layer and primitive kind and turns them into draw lists that point into
 * that storage. A frame runs `newFrame`, then `pushLayer` and `submit`, then `endFrame`, which
 * lists the unsorted set first, then the depth-sorted set, then the auxiliary records. Layers are
 * numbered by first use in `registry_`, and that number indexes the vertex and auxiliary lists.
 * The resulting draw lists own no vertices, so they must be used before the next `newFrame` clears
 * the storage.
 */
#include "renderer/inspector/immediate_draw_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RO64 {
namespace {

// Indexed by ImmediatePrimitive: a triangle takes three vertices, a line two, a point one.
constexpr uint32_t kVerticesPer[3] = {3, 2, 1};

struct SortKey {
    float key;
    const ImmediateVertex* first;
};

// The depth sort's buffers, one per primitive kind, kept across frames.
std::array<std::vector<SortKey>, 3>& keyBuffers() {
    static std::array<std::vector<SortKey>, 3> buffers;
    return buffers;
}

float squaredDistance(const ImmediateVertex& v, const float point[3]) {
    const float dx = v.position[0] - point[0], dy = v.position[1] - point[1], dz = v.position[2] - point[2];
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

ImmediateDrawContext::ImmediateDrawContext() : depth(std::numeric_limits<float>::max()) {
    // An infinite fourth component marks a plane as unset, so no plane is active until the owner
    // fills one in.
    planes.fill(Plane{INFINITY, INFINITY, INFINITY, INFINITY});
    std::array<float, 16> identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    transformStack_.push_back(identity);
    // Layer 0 is registered at once, which gives `submit` a valid current layer even if nobody
    // pushes one.
    pushLayer(0);
}

ImmediateDrawContext& ImmediateDrawContext::current() {
    static ImmediateDrawContext context;
    return context;
}

void ImmediateDrawContext::pushLayer(uint32_t layerId) {
    auto found = std::find(registry_.begin(), registry_.end(), layerId);
    // An ID seen before gets its existing lists back. A new one adds three vertex lists to both
    // sets and one auxiliary list, which keeps the index 3 * layer + kind valid everywhere.
    if (found == registry_.end()) {
        registry_.push_back(layerId);
        for (uint32_t kind = 0; kind < 3; kind++) {
            for (auto& set : sets_) {
                set.push_back(std::make_unique<VertexList>());
            }
        }
        auxiliary_.push_back(std::make_unique<std::vector<uint8_t>>());
        // The push_back may have moved the registry's storage, so the iterator is taken again.
        found = registry_.end() - 1;
    }
    layerStack_.push_back(layerId);
    currentLayer_ = uint32_t(found - registry_.begin());
}

void ImmediateDrawContext::resetInteraction() {
    std::fill(std::begin(ids), std::end(ids), 0u);
    depth = std::numeric_limits<float>::max();
}

void ImmediateDrawContext::newFrame() {
    primitiveKind_ = ImmediatePrimitive::None;
    primitiveVertices_ = 0;
    // The lists are emptied but not removed: layers stay registered and the vectors keep their
    // capacity. The draw lists are cleared too, since they point at these vertices.
    for (auto& set : sets_) {
        for (auto& list : set) {
            list->clear();
        }
    }
    for (auto& list : auxiliary_) {
        list->clear();
    }
    drawLists_.clear();
    shared_.clear();
    auxiliaryDrawLists_.clear();
    sorted_ = ended_ = false;
    // A zero direction stays zero: divided by its length it would be NaN in every frame.
    const float length = std::sqrt(viewDirection[0] * viewDirection[0] + viewDirection[1] * viewDirection[1] +
                                   viewDirection[2] * viewDirection[2]);
    if (length > 0.0f) {
        for (float& component : viewDirection) {
            component /= length;
        }
    }
    // The old state must move to `previousKeys_` before the new inputs arrive; the other way round
    // both arrays would be equal and no press would be noticed.
    std::copy(std::begin(currentKeys_), std::end(currentKeys_), std::begin(previousKeys_));
    std::copy(std::begin(keys), std::end(keys), std::begin(currentKeys_));
    activePlanes_.clear();
    for (uint32_t i = 0; i < planes.size(); i++) {
        if (!std::isinf(planes[i][3]) && !(i == 0 && planeZeroOff)) {
            activePlanes_.push_back(planes[i]);
        }
    }
    auto wentDown = [&](uint32_t key) { return currentKeys_[key] && !previousKeys_[key]; };
    // A press counts only in the frame where the key goes down, so holding it doesn't repeat. If
    // several go down together, key 4 wins over key 2 and key 2 over key 3.
    if (wentDown(4) || wentDown(2) || wentDown(3)) {
        mode = wentDown(4) ? 0 : wentDown(2) ? 1 : 2;
        resetInteraction();
    }
    if (wentDown(1)) {
        local = !local;
        resetInteraction();
    }
}

void ImmediateDrawContext::submit(ImmediatePrimitive kind, const std::vector<ImmediateVertex>& vertices,
                                  bool sorted) {
    const uint32_t k = uint32_t(kind);
    // Rejects None, which has no vertex list and no entry in `kVerticesPer`.
    if (k > 2) {
        return;
    }
    VertexList& list = *sets_[sorted ? 1 : 0][3 * currentLayer_ + k];
    // Leftover vertices that don't complete a primitive are dropped: 8 vertices sent as triangles
    // keep 8 - 8 % 3 = 6. This keeps each list a whole number of primitives, which the sort relies
    // on.
    const size_t whole = vertices.size() - vertices.size() % kVerticesPer[k];
    list.insert(list.end(), vertices.begin(), vertices.begin() + ptrdiff_t(whole));
}

void ImmediateDrawContext::endFrame() {
    ended_ = true;
    const auto& first = sets_[0];
    for (uint32_t position = 0; position < first.size(); position++) {
        if (!first[position]->empty()) {
            // The position encodes layer and kind: 7 is registry entry 7 / 3 = 2 and kind 7 % 3 =
            // 1, lines.
            drawLists_.push_back({registry_[position / 3], ImmediatePrimitive(position % 3),
                                  first[position]->data(), uint32_t(first[position]->size())});
        }
    }
    // Skipped if `sortPrimitives` already ran this frame, as a second run would append the same
    // draws again.
    if (!sorted_) {
        sortPrimitives();
    }
    for (uint32_t position = 0; position < auxiliary_.size(); position++) {
        if (!auxiliary_[position]->empty()) {
            auxiliaryDrawLists_.push_back({registry_[position], auxiliary_[position]->data(),
                                           uint32_t(auxiliary_[position]->size()), &shared_});
        }
    }
}

void ImmediateDrawContext::sortPrimitives() {
    auto& buffers = keyBuffers();
    for (uint32_t layer = 0; layer < registry_.size(); layer++) {
        for (uint32_t k = 0; k < 3; k++) {
            // This local hides the member `keys`, the input key states. It is cleared before the
            // empty check so the merge below can't see primitives of the previous layer.
            std::vector<SortKey>& keys = buffers[k];
            keys.clear();
            VertexList& list = *sets_[1][3 * layer + k];
            if (list.empty()) {
                continue;
            }
            const uint32_t v = kVerticesPer[k];
            for (size_t i = 0; i + v <= list.size(); i += v) {
                float sum = 0.0f;
                for (uint32_t j = 0; j < v; j++) {
                    sum += squaredDistance(list[i + j], viewPoint);
                }
                // The key is the mean squared distance of the primitive's vertices. A line with
                // ends at distances 1 and 3 gets (1 + 9) / 2 = 5 and so comes before a point at
                // distance 2, whose key is 4.
                keys.push_back({sum / float(v), &list[i]});
            }
            std::sort(keys.begin(), keys.end(),
                      [](const SortKey& a, const SortKey& b) { return a.key > b.key; });
            // The keys point into `list`, so the new order is built in a second vector and swapped
            // in afterwards.
            VertexList rebuilt;
            rebuilt.reserve(std::max<size_t>(8, list.size()));
            for (const SortKey& key : keys) {
                rebuilt.insert(rebuilt.end(), key.first, key.first + v);
            }
            list.swap(rebuilt);
            // The keys now name the rebuilt list's primitives in its order.
            for (size_t i = 0; i < keys.size(); i++) {
                keys[i].first = &list[i * v];
            }
        }
        // Back to front across the three kinds: a run of one kind shares a draw list.
        size_t cursor[3] = {0, 0, 0};
        auto live = [&](uint32_t k) { return cursor[k] < buffers[k].size(); };
        uint32_t c = 0;
        bool first = true;
        while (live(0) || live(1) || live(2)) {
            uint32_t s = c;
            while (!live(s)) {
                s = (s + 1) % 3;
            }
            uint32_t chosen = s;
            for (uint32_t step = 1; step < 3; step++) {
                const uint32_t other = (s + step) % 3;
                // The search starts at the kind drawn last and needs a strictly greater key to
                // leave it, so equal depths extend the current run and don't split it.
                if (live(other) && buffers[other][cursor[other]].key > buffers[chosen][cursor[chosen]].key) {
                    chosen = other;
                }
            }
            const uint32_t v = kVerticesPer[chosen];
            // Joining a run works because consecutive primitives of a kind are now adjacent in
            // memory. `first` stops the layer's first sorted primitive from extending a draw list
            // of the unsorted set, whose vertices live elsewhere. Triangles with keys 9 and 4 and
            // a line with key 6 give three draw lists; with key 3 for the line, the triangles
            // merge into one list of 6 vertices.
            if (!first && !drawLists_.empty() && drawLists_.back().layerId == registry_[layer] &&
                drawLists_.back().kind == ImmediatePrimitive(chosen)) {
                drawLists_.back().vertexCount += v;
            } else {
                drawLists_.push_back(
                    {registry_[layer], ImmediatePrimitive(chosen), buffers[chosen][cursor[chosen]].first, v});
            }
            cursor[chosen]++;
            c = chosen;
            first = false;
        }
    }
    sorted_ = true;
}

} // namespace RO64
