// Geometry generation for backgrounds, rounded borders, text, clipping, opacity and transforms.
#include "ui/engine/geometry.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "ui/engine/context.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/interfaces.h"
#include "ui/engine/scratch_vector.h"
#include "ui/engine/string_utilities.h"
#include "ui/engine/transform.h"

namespace Rml {

// Bounds the four mapped corners and tests that box against the view. The bounding box can be
// larger than the shape, so a rotated rectangle may pass although no part of it lies inside, but a
// visible one is not dropped. The comparisons are strict: a rectangle that only touches the view's
// edge does not show.
bool GeometryBuilder::Shows(Rectanglef r) const {
    float left = r.x, top = r.y, right = r.x + r.width, bottom = r.y + r.height;
    if (transformed) {
        const float* m = transform.m;
        left = top = std::numeric_limits<float>::max();
        // lowest() rather than min(), which for floats is the smallest positive value and would
        // give a wrong maximum when all corners have negative coordinates.
        right = bottom = std::numeric_limits<float>::lowest();
        for (Vector2f corner : {Vector2f{r.x, r.y}, Vector2f{r.x + r.width, r.y},
                                Vector2f{r.x, r.y + r.height}, Vector2f{r.x + r.width, r.y + r.height}}) {
            const float w = m[3] * corner.x + m[7] * corner.y + m[15];
            if (w <= 0.f)
                return true; // behind the eye: leave it to the device
            const float x = (m[0] * corner.x + m[4] * corner.y + m[12]) / w;
            const float y = (m[1] * corner.x + m[5] * corner.y + m[13]) / w;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right > view.x && bottom > view.y && left < view.x + view.width && top < view.y + view.height;
}

// Finds the batch for the next shape under the builder's current state. Only the last batch is a
// candidate: adding to an earlier one would paint the shape beneath what came in between. The
// returned reference holds only until the next call, as a new batch can move the others.
GeometryBatch& GeometryBuilder::Batch(TextureHandle texture) {
    if (!batches_.empty()) {
        GeometryBatch& b = batches_.back();
        bool same_clip = b.scissor == scissor && (!scissor || (b.clip[0] == int(std::floor(clip.x)) &&
                                                               b.clip[1] == int(std::floor(clip.y)) &&
                                                               b.clip[2] == int(std::ceil(clip.width)) &&
                                                               b.clip[3] == int(std::ceil(clip.height))));
        // The owner is compared as well as the matrix. Two elements may share equal matrices now
        // and move apart later, and UpdateTransforms can set only one matrix per batch.
        if (b.texture == texture && same_clip && b.transformed == transformed &&
            (!transformed || (b.transform_owner == transform_owner && b.transform == transform)))
            return b;
    }
    GeometryBatch& b = batches_.emplace_back();
    // Room for a few dozen shapes: a batch's lists would otherwise grow a step at a time.
    b.vertices.reserve(64);
    b.indices.reserve(96);
    b.texture = texture;
    b.scissor = scissor;
    if (scissor) {
        b.clip[0] = int(std::floor(clip.x));
        b.clip[1] = int(std::floor(clip.y));
        b.clip[2] = int(std::ceil(clip.width));
        b.clip[3] = int(std::ceil(clip.height));
    }
    b.transformed = transformed;
    b.transform = transform;
    b.transform_owner = transformed ? transform_owner : nullptr;
    b.transform_index = transformed ? transform_index : -1;
    return b;
}

// The alpha test looks at the colour before opacity is applied. Every vertex has uv 0,0 and the
// batch has texture 0, so solid shapes of one state share a batch until a textured one comes
// between them.
void GeometryBuilder::AddPolygon(std::span<const Vector2f> pts, Colourb colour) {
    if (pts.size() < 3 || colour.alpha == 0)
        return;
    GeometryBatch& b = Batch(0);
    // Indices count from the start of the batch's vertex list, so the base has to be read before
    // this shape's vertices are added.
    int base = int(b.vertices.size());
    Colourb c = Apply(colour);
    for (auto& p : pts)
        b.vertices.push_back({p, c, {0, 0}});
    // A fan of n points makes n - 2 triangles: four points at base 8 give 8,9,10 and 8,10,11. This
    // fills the outline correctly only when it is convex.
    for (int i = 1; i + 1 < int(pts.size()); ++i)
        b.indices.insert(b.indices.end(), {base, base + i, base + i + 1});
}

void GeometryBuilder::AddRect(Rectanglef r, Colourb colour) {
    if (r.width <= 0 || r.height <= 0)
        return;
    AddPolygon({{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}},
               colour);
}

void GeometryBuilder::AddTexturedRect(Rectanglef r, Vector2f uv0, Vector2f uv1, Colourb colour,
                                      TextureHandle texture) {
    if (r.width <= 0 || r.height <= 0 || colour.alpha == 0)
        return;
    GeometryBatch& b = Batch(texture);
    int base = int(b.vertices.size());
    Colourb c = Apply(colour);
    b.vertices.push_back({{r.x, r.y}, c, uv0});
    b.vertices.push_back({{r.x + r.width, r.y}, c, {uv1.x, uv0.y}});
    b.vertices.push_back({{r.x + r.width, r.y + r.height}, c, uv1});
    b.vertices.push_back({{r.x, r.y + r.height}, c, {uv0.x, uv1.y}});
    b.indices.insert(b.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

namespace {

// Outline of a rounded rectangle, clockwise from the top-left corner; radii tl, tr, br, bl as
// (x, y) pairs. Each corner contributes the same number of points so outlines can be paired.
constexpr int kArcSegments = 8;
using Outline = std::array<Vector2f, 4 * (kArcSegments + 1)>;
// A corner with radius 0 still yields nine points, all at the same place. Every outline therefore
// has 36 points, and point i of an outer outline matches point i of an inner one, which AddBox
// relies on.
Outline RoundedOutline(Rectanglef r, const Vector2f radii[4]) {
    Outline pts;
    size_t n = 0;
    const Vector2f centres[4] = {{r.x + radii[0].x, r.y + radii[0].y},
                                 {r.x + r.width - radii[1].x, r.y + radii[1].y},
                                 {r.x + r.width - radii[2].x, r.y + r.height - radii[2].y},
                                 {r.x + radii[3].x, r.y + r.height - radii[3].y}};
    const float start_angle[4] = {float(M_PI), float(M_PI) * 1.5f, 0, float(M_PI) * 0.5f};
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s <= kArcSegments; ++s) {
            // With y pointing down, a growing angle runs clockwise on screen. The top-left corner
            // goes from its left end (180 degrees) to its top end (270): with radius 10 and centre
            // 10,10, step 4 is at 225 degrees, about 2.9,2.9.
            float a = start_angle[c] + float(M_PI) * 0.5f * float(s) / kArcSegments;
            pts[n++] = {centres[c].x + std::cos(a) * radii[c].x, centres[c].y + std::sin(a) * radii[c].y};
        }
    return pts;
}

} // namespace

// Draws the background within the inner edge of the borders, then the borders around it. Square
// boxes take a short path of at most five quads; one rounded corner sends the whole box through
// the outlines.
void GeometryBuilder::AddBox(Rectanglef r, const float border[4], const float radii_in[4], Colourb background,
                             const Colourb colours[4]) {
    if (r.width <= 0 || r.height <= 0)
        return;
    // Radii are scaled down together when adjacent ones would overlap.
    float f = 1;
    // One factor serves all four corners, so their proportions stay. Radii of 80 and 80 on a side
    // of 100 give 100 / 160 = 0.625, and each becomes 50; the side with the smallest quotient
    // decides.
    auto fit = [&](float a, float b, float len) {
        if (a + b > len && a + b > 0)
            f = std::min(f, len / (a + b));
    };
    fit(radii_in[0], radii_in[1], r.width);
    fit(radii_in[3], radii_in[2], r.width);
    fit(radii_in[0], radii_in[3], r.height);
    fit(radii_in[1], radii_in[2], r.height);
    float rad[4];
    bool rounded = false;
    for (int i = 0; i < 4; ++i) {
        rad[i] = std::max(0.f, radii_in[i] * f);
        rounded |= rad[i] > 0;
    }
    // Border edges: top, right, bottom, left.
    Rectanglef inner{r.x + border[3], r.y + border[0], std::max(0.f, r.width - border[1] - border[3]),
                     std::max(0.f, r.height - border[0] - border[2])};
    if (!rounded) {
        // The background stops at the borders' inner edge, so a translucent border does not show
        // it beneath. When the borders take up the whole box, inner has no width or height and
        // AddRect draws nothing.
        AddRect(inner, background);
        // A side without width has no area to draw.
        if (border[0] > 0)
            AddPolygon(
                {{r.x, r.y}, {r.x + r.width, r.y}, {inner.x + inner.width, inner.y}, {inner.x, inner.y}},
                colours[0]);
        if (border[1] > 0)
            AddPolygon({{r.x + r.width, r.y},
                        {r.x + r.width, r.y + r.height},
                        {inner.x + inner.width, inner.y + inner.height},
                        {inner.x + inner.width, inner.y}},
                       colours[1]);
        if (border[2] > 0)
            AddPolygon({{r.x + r.width, r.y + r.height},
                        {r.x, r.y + r.height},
                        {inner.x, inner.y + inner.height},
                        {inner.x + inner.width, inner.y + inner.height}},
                       colours[2]);
        if (border[3] > 0)
            AddPolygon(
                {{r.x, r.y + r.height}, {r.x, r.y}, {inner.x, inner.y}, {inner.x, inner.y + inner.height}},
                colours[3]);
        return;
    }
    // The outer corners are circular, while the inner ones can be elliptical because the two
    // borders at a corner may differ. Radius 10 with a left border of 4 and a top border of 12
    // leaves inner radii 6 and 0, which makes a square inner corner.
    Vector2f outer_r[4] = {{rad[0], rad[0]}, {rad[1], rad[1]}, {rad[2], rad[2]}, {rad[3], rad[3]}};
    // Inner radii shrink by the adjoining border widths.
    Vector2f inner_r[4] = {{std::max(0.f, rad[0] - border[3]), std::max(0.f, rad[0] - border[0])},
                           {std::max(0.f, rad[1] - border[1]), std::max(0.f, rad[1] - border[0])},
                           {std::max(0.f, rad[2] - border[1]), std::max(0.f, rad[2] - border[2])},
                           {std::max(0.f, rad[3] - border[3]), std::max(0.f, rad[3] - border[2])}};
    const Outline outer = RoundedOutline(r, outer_r);
    const Outline in = RoundedOutline(inner, inner_r);
    AddPolygon(in, background);
    bool any_border = border[0] > 0 || border[1] > 0 || border[2] > 0 || border[3] > 0;
    if (!any_border)
        return;
    // Strip between the outlines; each quad takes the colour of the side its midpoint faces.
    size_t n = outer.size();
    // Walks both outlines together. The last point of a corner (step 8) pairs with the first of
    // the next, so that quad is the straight side between them; the modulo closes the ring from
    // point 35 to point 0.
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        int corner = int(i) / (kArcSegments + 1);
        int s = int(i) % (kArcSegments + 1);
        // First half of a corner's arc belongs to the previous side, second half to the next.
        static const int side_before[4] = {3, 0, 1, 2};
        static const int side_after[4] = {0, 1, 2, 3};
        // In the top-left corner steps 0 to 3 take the left colour and steps 4 to 8 the top
        // colour, step 8 being the straight top side.
        int side = s < kArcSegments / 2 ? side_before[corner] : side_after[corner];
        if (s == kArcSegments)
            side = side_after[corner];
        if (border[side] <= 0)
            continue;
        AddPolygon({outer[i], outer[j], in[j], in[i]}, colours[side]);
    }
}

// Walks the text twice with the same glyph lookups. Texture coordinates are fractions of the atlas
// size, so all the run's glyphs must be in the atlas before its texture and size are read; a glyph
// added midway could make the earlier coordinates wrong.
void GeometryBuilder::AddText(FontFaceHandle* font, std::string_view text, Vector2f baseline, Colourb colour,
                              float letter_spacing) {
    if (!font || colour.alpha == 0)
        return;
    TextureHandle tex = 0;
    float x = baseline.x;
    // Glyphs first (the atlas may grow), then the texture.
    for (size_t i = 0; i < text.size();)
        font->GetGlyph(StringUtilities::NextCodepoint(text, i));
    tex = font->GetTexture(render_interface_);
    Vector2i atlas = font->GetAtlasSize();
    for (size_t i = 0; i < text.size();) {
        const GlyphInfo& g = font->GetGlyph(StringUtilities::NextCodepoint(text, i));
        // A glyph without a bitmap, such as a space, draws nothing but still moves the pen. The
        // same goes for the whole run when there is no texture.
        if (g.width > 0 && tex) {
            // Only the drawn position is rounded to whole pixels; x keeps its fraction, so
            // rounding errors do not add up along the run. A pen at 10.6 with bitmap_left 1 draws
            // at 12. The top is subtracted because y grows downwards.
            Rectanglef r{std::round(x) + float(g.bitmap_left), std::round(baseline.y) - float(g.bitmap_top),
                         float(g.width), float(g.height)};
            Vector2f uv0(float(g.atlas_x) / float(atlas.x), float(g.atlas_y) / float(atlas.y));
            Vector2f uv1(float(g.atlas_x + g.width) / float(atlas.x),
                         float(g.atlas_y + g.height) / float(atlas.y));
            AddTexturedRect(r, uv0, uv1, colour, tex);
        }
        x += g.advance + letter_spacing;
    }
}

// A text node draws with the font colour and spacing of its parent, so one without a parent draws
// nothing. Fragment positions are relative to the node's absolute position and are passed on as
// baseline points.
void ElementText::GenerateContentGeometry(GeometryBuilder& builder) {
    Element* styled = GetParentNode();
    if (!styled)
        return;
    const ComputedValues& v = styled->computed();
    FontFaceHandle* font = GetFontFaceHandle();
    if (!font)
        return;
    Vector2f origin = layout().absolute;
    for (auto& f : fragments_)
        builder.AddText(font, f.text, origin + f.position, v.color, v.letter_spacing);
}

namespace {

// The product of two matrices of plane transforms (all a transform makes): the terms the general
// product would add for the third and fourth rows and columns are zero, and the sums run in the same order.
PlaneTransform PlaneProduct(const PlaneTransform& l, const PlaneTransform& r) {
    // The right operand acts on a point first, then the left one. With l a scale by 2 and r a move
    // by 5, the resulting offset is 10; with the two swapped it would be 5, so callers must keep
    // the order.
    return {l.a * r.a + l.c * r.b, l.b * r.a + l.d * r.b,       l.a * r.c + l.c * r.d,
            l.b * r.c + l.d * r.d, l.a * r.x + l.c * r.y + l.x, l.b * r.x + l.d * r.y + l.y};
}

// An element's own transform about the centre of its border box.
PlaneTransform LocalTransform(const Transform& transform, Vector2f centre, Vector2f size, float dp) {
    // Moves the centre to the origin, transforms, and moves it back. Scaling by 2 about a centre
    // at x = 50 gives an offset of 50 - 100 = -50, so that x = 50 stays at 50.
    const PlaneTransform to_centre{1, 0, 0, 1, centre.x, centre.y};
    const PlaneTransform from_centre{1, 0, 0, 1, -centre.x, -centre.y};
    return PlaneProduct(PlaneProduct(to_centre, transform.GetPlaneTransform(size, dp)), from_centre);
}

// The determinant of the x and y part is the factor by which areas scale; near zero, everything
// collapses to a line or a point. A rotation has 1, while a scale of 1 by 0 has 0. Build and
// UpdateTransforms must share this test to agree on what was left out.
bool IsFlat(const Matrix4f& m) {
    return std::fabs(m.m[0] * m.m[5] - m.m[1] * m.m[4]) < 1e-6f;
}

// Draws an element, then its subtree, depth first in painting order. The builder's state is
// changed on the way down and must be as it was found on every return, or later siblings would
// inherit this element's opacity, clip or transform.
void BuildElement(Element* e, GeometryBuilder& b) {
    const ComputedValues& v = e->computed();
    if (!e->IsTextNode() && (v.display == Style::Display::None))
        return;
    float saved_opacity = b.opacity;
    bool saved_scissor = b.scissor;
    Rectanglef saved_clip = b.clip;
    bool saved_transformed = b.transformed;
    Matrix4f saved_transform = b.transform;
    Element* saved_owner = b.transform_owner;
    const int saved_index = b.transform_index;
    Vector2f pos = e->layout().absolute;
    Vector2f size = e->box_ref().GetSize(BoxArea::Border);
    if (!e->IsTextNode()) {
        // Opacity multiplies down the tree: 0.5 inside 0.5 gives 0.25. It goes into each shape's
        // alpha, so overlapping shapes of one element blend with each other too.
        b.opacity *= v.opacity;
        if (v.transform) {
            const Vector2f centre = pos + size * 0.5f;
            const PlaneTransform local = LocalTransform(*v.transform, centre, size, b.dp_ratio);
            // Composes from the parent's stored frame, with the same product that UpdateTransforms
            // uses, so both reach the same matrix for the same transforms.
            const PlaneTransform composed =
                b.transformed ? PlaneProduct(b.transform_frames[size_t(b.transform_index)].composed, local)
                              : local;
            b.transform = composed.ToMatrix();
            b.transformed = true;
            b.transform_owner = e;
            // The index still names the enclosing transformed element here and becomes this
            // entry's parent, so it may be advanced only after the push. Both lists grow together,
            // and a parent always has a lower index than its children.
            b.transform_owners.push_back({e, b.transform_index});
            b.transform_frames.push_back({centre, size, local, composed});
            b.transform_index = int(b.transform_owners.size()) - 1;
        }
        // Nothing of an element shows while it is fully transparent or scaled flat: its subtree makes no
        // geometry (and no picture is rasterised for it) until that changes, which rebuilds the geometry.
        const bool flat = b.transformed && IsFlat(b.transform);
        // The owner and frame entries just added stay in the lists even though the subtree is
        // skipped, since the culled entry refers to them by index. Transformed elements further
        // down get no entries.
        if (b.opacity <= 0.f || flat) {
            // Recorded only when flatness alone hides the subtree. With zero opacity as well,
            // another transform would not bring it back.
            if (flat && b.opacity > 0.f)
                b.transform_culled.push_back({e, true, b.transform_index});
            // Scissor and clip need no restoring here, as they have not been changed yet.
            b.opacity = saved_opacity;
            b.transformed = saved_transformed;
            b.transform = saved_transform;
            b.transform_owner = saved_owner;
            b.transform_index = saved_index;
            return;
        }
    }
    bool visible = e->IsTextNode() ? e->GetParentNode()->computed().visibility == Style::Visibility::Visible
                                   : v.visibility == Style::Visibility::Visible;
    // An element wholly off the target draws neither its box nor its content (its children may still
    // show). Text runs can reach past their box and are always drawn.
    if (visible && !e->IsTextNode() && b.view.width > 0 && b.view.height > 0 &&
        !b.Shows({pos.x, pos.y, size.x, size.y})) {
        // Turns off only this element's own box and content; its clip and its children are still
        // handled below.
        visible = false;
        // Without a transform in effect, only a change of layout or view can bring the element in,
        // and a change of matrices alone has nothing to check.
        if (b.transformed)
            b.transform_culled.push_back({e, false, b.transform_index});
    }
    if (visible && !e->IsTextNode()) {
        const Box& box = e->box_ref();
        float border[4], radii[4];
        for (int s = 0; s < 4; ++s) {
            border[s] = box.GetEdge(BoxArea::Border, BoxEdge(s));
            // Each corner has a single radius for both axes, resolved against the shorter side of
            // the border box.
            radii[s] = v.radius[s].Resolve(std::min(size.x, size.y));
        }
        // The box goes first so that the element's content and children are painted over it.
        b.AddBox({pos.x, pos.y, size.x, size.y}, border, radii, v.background_color, v.border_color);
    }
    if (visible)
        e->GenerateContentGeometry(b);
    // Scroll containers (and overflow: hidden) clip their content to the padding box.
    if (!e->IsTextNode() && v.IsScrollContainer()) {
        Vector2f p = pos + e->box_ref().GetPosition(BoxArea::Padding);
        Vector2f s = e->box_ref().GetSize(BoxArea::Padding);
        Rectanglef r{p.x, p.y, s.x, s.y};
        // The clip is set after the element's own box and content have been added, so its borders
        // are not cut. Intersecting with the clip in force means that a nested container can only
        // narrow the area.
        b.clip = b.scissor ? b.clip.Intersect(r) : r;
        b.scissor = true;
    }
    // Children: in-flow first, then positioned ones by z-index (stable: an insertion sort, as few are
    // positioned and it needs no room of its own).
    ScratchVector<Element*> positioned;
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        // Scrollbar children are skipped here and built at the end, once the container's own clip
        // is gone.
        if (!c->IsDomElement() && c->GetTagName().rfind("scrollbar", 0) == 0)
            continue;
        // Text nodes and static children are drawn at once, while positioned ones wait. Even a
        // negative z-index is therefore painted after the in-flow children.
        if (c->IsTextNode() || c->computed().position == Style::Position::Static) {
            BuildElement(c, b);
            continue;
        }
        // Stops at the first entry whose z-index is not greater, so equal values keep document
        // order: A with 1, B with 0 and C with 1 end up as B, A, C.
        auto at = positioned->end();
        while (at != positioned->begin() && (*(at - 1))->computed().z_index > c->computed().z_index)
            --at;
        positioned->insert(at, c);
    }
    for (Element* c : *positioned)
        BuildElement(c, b);
    // Scrollbars sit above the content but are not clipped by it.
    b.scissor = saved_scissor;
    b.clip = saved_clip;
    // Starts past the ordinary children, at those counted only when GetNumChildren is passed true.
    // Scrollbars without width are left out. The element's opacity and transform still apply to
    // them.
    for (int i = e->GetNumChildren(); i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (c->GetTagName().rfind("scrollbar", 0) == 0 && c->box_ref().GetSize().x > 0)
            BuildElement(c, b);
    }
    b.opacity = saved_opacity;
    b.transformed = saved_transformed;
    b.transform = saved_transform;
    b.transform_owner = saved_owner;
    b.transform_index = saved_index;
}

} // namespace

namespace {
// Shared by all documents, hence atomic: builds on different threads do not lose a count.
std::atomic<uint64_t> geometry_generation{0};
} // namespace

uint64_t GetGeometryGeneration() {
    // Relaxed order is enough for the number itself, but reading it does not make another thread's
    // geometry visible.
    return geometry_generation.load(std::memory_order_relaxed);
}

// Replaces everything kept from the previous build. The culled, owner, frame and batch lists refer
// to each other by index, so they must all come from the same build.
void DocumentGeometry::Build(ElementDocument* document, RenderInterface* ri) {
    GeometryBuilder builder(ri);
    // A document without a context keeps the builder's default view and a ratio of 1.
    if (Context* context = document->GetDocumentContext()) {
        builder.view = {0, 0, float(context->GetDimensions().x), float(context->GetDimensions().y)};
        builder.dp_ratio = context->GetDensityIndependentPixelRatio();
    }
    BuildElement(document, builder);
    batches_ = std::move(builder.batches());
    transform_culled_ = std::move(builder.transform_culled);
    transform_owners_ = std::move(builder.transform_owners);
    transform_frames_ = std::move(builder.transform_frames);
    view_ = builder.view;
    dp_ratio_ = builder.dp_ratio;
    // Lists the transformed batches with their owners once, so that UpdateTransforms need not
    // search all batches.
    transformed_batches_.clear();
    for (size_t i = 0; i < batches_.size(); ++i)
        if (batches_[i].transformed)
            transformed_batches_.push_back({uint32_t(i), uint32_t(batches_[i].transform_index)});
    // Sized here to match the owners, so that an update only refills it.
    changed_.assign(transform_owners_.size(), 0);
    geometry_generation.fetch_add(1, std::memory_order_relaxed);
}

// Works in three steps: mark and recompose the frames, check whether anything left out would now
// show, then write the matrices into the batches. A false return can come after frames were
// overwritten but before any batch was touched, so the kept geometry is consistent again only
// after a Build.
bool DocumentGeometry::UpdateTransforms(const std::vector<Element*>* moved, float dp_ratio) {
    // Lengths in dp scale with the ratio: the build that follows a change of it works them out.
    if (dp_ratio != dp_ratio_)
        return false;
    const size_t n = transform_owners_.size();
    if (moved) {
        std::fill(changed_.begin(), changed_.end(), uint8_t(0));
        // Elements that are not among the owners are passed over, for instance those inside a
        // subtree the build skipped.
        for (Element* e : *moved)
            for (size_t i = 0; i < n; ++i)
                if (transform_owners_[i].element == e) {
                    changed_[i] = 1;
                    break;
                }
    } else {
        std::fill(changed_.begin(), changed_.end(), uint8_t(1));
    }
    // Each changed element's transform composed onto the one it is in, in the order a build composes
    // them (an element comes after the one it is in), so a kept mesh moves exactly where a build puts
    // it. An element in a changed one is composed again on its own unchanged transform.
    for (size_t i = 0; i < n; ++i) {
        const GeometryBuilder::TransformOwner& o = transform_owners_[i];
        // Parents come earlier in the list, so their flag and composed transform are already final
        // here.
        const bool parent_changed = o.parent >= 0 && changed_[size_t(o.parent)];
        GeometryBuilder::TransformFrame& f = transform_frames_[i];
        if (changed_[i]) {
            const Transform* transform = o.element->computed().transform.get();
            // An element that lost its transform: not a change of matrices alone.
            if (!transform)
                return false;
            // The centre and size come from the build, which holds as long as the layout has not
            // changed since.
            f.local = LocalTransform(*transform, f.centre, f.size, dp_ratio);
        } else if (!parent_changed) {
            continue;
        }
        // Marking an element composed again only because of its parent passes the change on to its
        // own descendants. If A holds B and B holds C, a move of A alone marks all three, and the
        // checks and batches below see them as changed.
        changed_[i] = 1;
        f.composed =
            o.parent >= 0 ? PlaneProduct(transform_frames_[size_t(o.parent)].composed, f.local) : f.local;
    }
    for (const GeometryBuilder::Culled& c : transform_culled_) {
        // What an unchanged transform left out stays out.
        if (!changed_[size_t(c.owner)])
            continue;
        const Matrix4f m = transform_frames_[size_t(c.owner)].composed.ToMatrix();
        if (c.flat) {
            // A subtree that is no longer flat has no mesh at all, so new matrices cannot show it.
            if (!IsFlat(m))
                return false;
            continue;
        }
        // A throwaway builder that only carries the view and the new matrix into Shows. No render
        // interface is needed, as nothing is drawn through it.
        GeometryBuilder probe(nullptr);
        probe.view = view_;
        probe.transformed = true;
        probe.transform = m;
        const Vector2f pos = c.element->layout().absolute;
        const Vector2f size = c.element->box_ref().GetSize(BoxArea::Border);
        if (probe.Shows({pos.x, pos.y, size.x, size.y}))
            return false;
    }
    // Only matrices are written: vertex and index lists keep their addresses and contents, and the
    // geometry generation therefore stays as it is.
    for (const auto& [batch, owner] : transformed_batches_)
        if (changed_[owner])
            batches_[batch].transform = transform_frames_[owner].composed.ToMatrix();
    return true;
}

// Replays the batches in the order they were built, which is the painting order. It assumes that
// the render interface starts with scissoring off and no transform, and leaves it that way at the
// end.
void DocumentGeometry::Render(RenderInterface* ri) {
    bool scissor = false;
    bool transformed = false;
    for (auto& b : batches_) {
        if (b.scissor != scissor) {
            ri->EnableScissorRegion(b.scissor);
            scissor = b.scissor;
        }
        if (b.scissor)
            ri->SetScissorRegion(b.clip[0], b.clip[1], b.clip[2], b.clip[3]);
        // The second condition clears a transform left by the previous batch. For a transformed
        // batch followed by two plain ones, the calls are the matrix, then null, then none.
        if (b.transformed || transformed) {
            ri->SetTransform(b.transformed ? &b.transform : nullptr);
            transformed = b.transformed;
        }
        ri->RenderGeometry(b.vertices.data(), int(b.vertices.size()), b.indices.data(), int(b.indices.size()),
                           b.texture, Vector2f(0, 0));
    }
    if (scissor)
        ri->EnableScissorRegion(false);
    if (transformed)
        ri->SetTransform(nullptr);
}

// Primitives are multiplied from left to right, so the last in the list acts on a point first. A
// move by 10 followed by a scale of 2 takes x = 3 to 3 * 2 + 10 = 16.
PlaneTransform Transform::GetPlaneTransform(Vector2f box, float dp) const {
    PlaneTransform m;
    for (const TransformPrimitive& p : GetPrimitives()) {
        switch (p.type) {
        case TransformPrimitive::Type::Translate2D: {
            // Percentages refer to the box's own width or height: 50% of 200 is 100. Lengths in dp
            // are multiplied by the ratio, so 10 at 1.5 gives 15; a number in any other unit is
            // used as it is.
            auto res = [&](NumericValue n, float base) {
                if (n.unit == Property::PERCENT)
                    return n.number * base * 0.01f;
                if (n.unit == Property::DP)
                    return n.number * dp;
                return n.number;
            };
            m = PlaneProduct(m, {1, 0, 0, 1, res(p.translate.x, box.x), res(p.translate.y, box.y)});
            break;
        }
        case TransformPrimitive::Type::Scale2D:
            m = PlaneProduct(m, {p.scale.x, 0, 0, p.scale.y, 0, 0});
            break;
        case TransformPrimitive::Type::Rotate2D: {
            float a = p.rotate.angle.number;
            // Any unit other than radians is read as degrees. With y pointing down, a positive
            // angle turns clockwise: 90 degrees takes the point 1,0 to 0,1.
            if (p.rotate.angle.unit != Property::RAD)
                a = a * float(M_PI) / 180.f;
            const float c = std::cos(a), s = std::sin(a);
            m = PlaneProduct(m, {c, s, -s, c, 0, 0});
            break;
        }
        }
    }
    return m;
}

Matrix4f Transform::GetMatrix(Vector2f box, float dp) const {
    return GetPlaneTransform(box, dp).ToMatrix();
}

} // namespace Rml
