// The inspector's immediate-mode 3D drawing context: triangles, lines and points submitted during an
// inspector frame, grouped into layers, become draw lists when the frame ends. Primitives of the first
// vertex-list set keep their submission order; those of the second are sorted back to front by their
// distance from the view point. Five keys drive a small interaction state (a mode and a local switch).
//
// One context exists for the process (`current`); the inspector runs its frame cycle inside its frame
// lock. Nothing in the program submits primitives yet, so each frame ends with no draw lists. List
// storage is kept from frame to frame; the sort's key buffers are the process's, so two contexts must
// not sort at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace RO64 {

// Three position floats and eight bytes that travel with the vertex.
struct ImmediateVertex {
    float position[3] = {};
    uint8_t payload[8] = {};
};
static_assert(sizeof(ImmediateVertex) == 20);

enum class ImmediatePrimitive : uint32_t { Triangles = 0, Lines = 1, Points = 2, None = 3 };

struct ImmediateDrawList {
    uint32_t layerId = 0;
    ImmediatePrimitive kind = ImmediatePrimitive::Triangles;
    const ImmediateVertex* vertices = nullptr;
    uint32_t vertexCount = 0;
};

struct ImmediateAuxiliaryDrawList {
    uint32_t layerId = 0;
    const uint8_t* records = nullptr;
    uint32_t count = 0;
    const std::vector<uint8_t>* shared = nullptr;
};

class ImmediateDrawContext {
public:
    static constexpr uint32_t kKeys = 5;
    using Plane = std::array<float, 4>; // a, b, c, d

    ImmediateDrawContext();

    static ImmediateDrawContext& current();

    void pushLayer(uint32_t layerId);
    void newFrame();
    void endFrame();
    void sortPrimitives();

    // Appends whole primitives to the current layer's list of that kind in the first or second set.
    void submit(ImmediatePrimitive kind, const std::vector<ImmediateVertex>& vertices, bool sorted);

    // Inputs, read by the next `newFrame`.
    bool keys[kKeys] = {};
    std::array<Plane, 6> planes;
    float viewPoint[3] = {};
    float viewDirection[3] = {};
    bool planeZeroOff = false;

    // Interaction state.
    bool local = false;
    uint32_t mode = 0;
    uint32_t ids[4] = {};
    float depth;

    const std::vector<ImmediateDrawList>& drawLists() const { return drawLists_; }
    const std::vector<ImmediateAuxiliaryDrawList>& auxiliaryDrawLists() const { return auxiliaryDrawLists_; }
    const std::vector<Plane>& activePlanes() const { return activePlanes_; }
    size_t layerCount() const { return registry_.size(); }
    bool ended() const { return ended_; }

private:
    using VertexList = std::vector<ImmediateVertex>;
    void resetInteraction();

    std::vector<uint32_t> valueStack_{0xFFFFFFFF};
    std::vector<float> firstFloatStack_{1.0f};
    std::vector<float> secondFloatStack_{1.0f};
    std::vector<uint8_t> flagStack_{0};
    std::vector<std::array<float, 16>> transformStack_;
    std::vector<uint32_t> idSeedStack_{0x811C9DC5};
    std::vector<uint32_t> layerStack_;
    // Three lists a layer (by kind) in each set, one auxiliary list a layer.
    std::vector<std::unique_ptr<VertexList>> sets_[2];
    uint32_t currentSet_ = 0;
    std::vector<uint32_t> registry_;
    uint32_t currentLayer_ = 0;
    std::vector<ImmediateDrawList> drawLists_;
    bool sorted_ = false;
    bool ended_ = false;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> auxiliary_;
    std::vector<uint8_t> shared_;
    std::vector<ImmediateAuxiliaryDrawList> auxiliaryDrawLists_;
    uint32_t primitiveVertices_ = 0;
    ImmediatePrimitive primitiveKind_ = ImmediatePrimitive::None;
    bool currentKeys_[kKeys] = {};
    bool previousKeys_[kKeys] = {};
    std::vector<Plane> activePlanes_;
};

} // namespace RO64
