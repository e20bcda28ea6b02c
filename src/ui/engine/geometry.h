// Geometry generation: turns laid-out elements into batches of triangles for a render interface.
//
// A document's geometry is rebuilt only when its layout, positions or paint properties changed;
// an unchanged frame only replays the cached batches (no allocation, no layout work). When only
// transforms changed, the batches stay and their matrices are worked out again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "ui/engine/transform.h"
#include "ui/engine/types.h"

namespace Rml {

class Element;
class ElementDocument;
class RenderInterface;

struct GeometryBatch {
    std::vector<Vertex> vertices;
    std::vector<int> indices;
    TextureHandle texture = 0;
    bool scissor = false;
    int clip[4] = {0, 0, 0, 0};
    bool transformed = false;
    Matrix4f transform;
    // The innermost transformed element the batch's shapes belong to (transformed batches only), and
    // its place in the build's list of transformed elements.
    Element* transform_owner = nullptr;
    int transform_index = -1;
};

// Receives shapes from elements during a geometry build.
class GeometryBuilder {
public:
    explicit GeometryBuilder(RenderInterface* ri) : render_interface_(ri) {}
    RenderInterface* GetRenderInterface() const { return render_interface_; }
    // Solid convex polygon (fan from the first point).
    void AddPolygon(std::span<const Vector2f> points, Colourb colour);
    void AddPolygon(std::initializer_list<Vector2f> points, Colourb colour) {
        AddPolygon(std::span<const Vector2f>(points.begin(), points.size()), colour);
    }
    void AddRect(Rectanglef r, Colourb colour);
    // Textured rectangle; uv in 0..1.
    void AddTexturedRect(Rectanglef r, Vector2f uv0, Vector2f uv1, Colourb colour, TextureHandle texture);
    // Background and borders of a box with per-corner radii.
    void AddBox(Rectanglef border_box, const float border[4], const float radii[4], Colourb background,
                const Colourb border_colours[4]);
    // Text of one run at a baseline position.
    void AddText(class FontFaceHandle* font, std::string_view text, Vector2f baseline, Colourb colour,
                 float letter_spacing);

    // State applied to shapes that follow.
    float dp_ratio = 1;
    float opacity = 1;
    bool scissor = false;
    Rectanglef clip;
    bool transformed = false;
    Matrix4f transform;
    Element* transform_owner = nullptr;
    int transform_index = -1;
    // The transformed elements met, each after the transformed element it is in (`parent`, its index in
    // this list, -1 for none): what a move of transforms alone works out again.
    struct TransformOwner {
        Element* element;
        int parent;
    };
    // Where the build found each one's border box (a move of transforms alone keeps the layout), its
    // own transform about that box's centre, and that composed onto the parent's; by the same index.
    struct alignas(64) TransformFrame {
        Vector2f centre;
        Vector2f size;
        PlaneTransform local;
        PlaneTransform composed;
    };
    std::vector<TransformFrame> transform_frames;
    std::vector<TransformOwner> transform_owners;
    // What was left out for where a transform put it: elements wholly off the view (their box and
    // content) and subtrees scaled flat. Another transform may bring them back.
    struct Culled {
        Element* element;
        bool flat;
        int owner; // the innermost transformed element it is in, as an index in transform_owners
    };
    std::vector<Culled> transform_culled;
    // The target's area; an empty one shows everything.
    Rectanglef view;
    // Whether the rectangle, under the current transform, reaches into the view.
    bool Shows(Rectanglef r) const;

    std::vector<GeometryBatch>& batches() { return batches_; }

private:
    GeometryBatch& Batch(TextureHandle texture);
    Colourb Apply(Colourb c) const {
        return Colourb(c.red, c.green, c.blue, uint8_t(std::lround(c.alpha * opacity)));
    }
    RenderInterface* render_interface_;
    std::vector<GeometryBatch> batches_;
};

// Counts the geometry builds of every document in the process. The meshes an unchanged frame hands the
// render interface are the ones it handed before, at the same addresses and with the same contents, as
// long as this count stays the same; a render interface may keep what it made of them.
uint64_t GetGeometryGeneration();

class DocumentGeometry {
public:
    void Build(ElementDocument* document, RenderInterface* ri);
    void Render(RenderInterface* ri);
    size_t GetNumBatches() const { return batches_.size(); }
    // After a restyle that changed transforms alone (same elements transformed, same layout): works
    // out the transformed batches' matrices again from their elements, keeping every mesh. `moved`
    // lists the elements whose transforms may have changed (null: any of them); the matrices of the
    // others, and of the batches under none of them, stay. False when a transform brings back something
    // the last build left out for where a transform put it; the caller then builds again. What the new
    // transforms take off the view or flatten stays in the meshes and shows nothing.
    bool UpdateTransforms(const std::vector<Element*>* moved, float dp_ratio);

private:
    std::vector<GeometryBatch> batches_;
    std::vector<GeometryBuilder::Culled> transform_culled_;
    std::vector<GeometryBuilder::TransformOwner> transform_owners_;
    std::vector<GeometryBuilder::TransformFrame> transform_frames_;
    // Whether the update under way changed a transformed element's matrices, by its index.
    std::vector<uint8_t> changed_;
    // The transformed batches, by index, with their elements' indexes.
    std::vector<std::pair<uint32_t, uint32_t>> transformed_batches_;
    Rectanglef view_;
    float dp_ratio_ = 1;
};

} // namespace Rml
