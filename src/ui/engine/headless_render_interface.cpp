// CPU rasteriser behind the headless render interface.
#include "ui/engine/headless_render_interface.h"

#include <cmath>

#include "ui/engine/core.h"
#include "ui/engine/image_loader.h"

namespace Rml {

// Draws in software into an in-memory RGBA buffer, four bytes per pixel, row by row from y 0.
// LoadTexture and GenerateTexture store pixels under numeric handles; RenderGeometry looks the
// handle up, applies the translation, transform and scissor in force at that moment, and blends
// the triangles straight into pixels_. Scissor and transform settings stay until changed, so they
// have to be set before the draw they affect. Both dimensions are raised to at least 1, so the
// buffer is not empty.
HeadlessRenderInterface::HeadlessRenderInterface(int width, int height)
    : width_(std::max(1, width)), height_(std::max(1, height)),
      pixels_(size_t(width_) * size_t(height_) * 4, 0) {}

// Overwrites the buffer without blending and ignores the scissor region.
void HeadlessRenderInterface::Clear(Colourb c) {
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = c.red;
        pixels_[i + 1] = c.green;
        pixels_[i + 2] = c.blue;
        pixels_[i + 3] = c.alpha;
    }
}

Colourb HeadlessRenderInterface::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    const uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The matrix is copied, so the caller's object need not outlive the call. Null just turns the flag
// off; the old matrix stays stored but unused.
void HeadlessRenderInterface::SetTransform(const Matrix4f* t) {
    transformed_ = t != nullptr;
    if (t)
        transform_ = *t;
}

bool HeadlessRenderInterface::LoadTexture(TextureHandle& handle, Vector2i& dims, const String& source) {
    Texture t;
    String error;
    if (!ImageLoader::LoadRGBA(source, t.pixels, t.size, error))
        return false;
    // Handles count up from 1, because RenderGeometry takes 0 to mean untextured. A released
    // handle is not given out again.
    handle = next_handle_++;
    dims = t.size;
    textures_[handle] = std::move(t);
    return true;
}

bool HeadlessRenderInterface::GenerateTexture(TextureHandle& handle, const uint8_t* source,
                                              const Vector2i& dims) {
    if (dims.x <= 0 || dims.y <= 0)
        return false;
    Texture t;
    t.size = dims;
    // The source must hold x * y * 4 bytes; nothing here can check that.
    t.pixels.assign(source, source + size_t(dims.x) * size_t(dims.y) * 4);
    handle = next_handle_++;
    textures_[handle] = std::move(t);
    return true;
}

void HeadlessRenderInterface::RenderGeometry(Vertex* v, int nv, int* idx, int ni, TextureHandle texture,
                                             const Vector2f& translation) {
    ++draw_calls_;
    const Texture* tex = nullptr;
    if (texture) {
        // An unknown or released handle leaves tex null, so the mesh is drawn with its vertex
        // colours alone.
        auto it = textures_.find(texture);
        if (it != textures_.end())
            tex = &it->second;
    }
    int clip_x0 = 0, clip_y0 = 0, clip_x1 = width_, clip_y1 = height_;
    if (scissor_enabled_) {
        clip_x0 = std::max(0, scissor_.x);
        clip_y0 = std::max(0, scissor_.y);
        clip_x1 = std::min(width_, scissor_.x + scissor_.w);
        clip_y1 = std::min(height_, scissor_.y + scissor_.h);
    }
    for (int t = 0; t + 2 < ni; t += 3) {
        Vector2f p[3];
        const Vertex* vv[3];
        bool bad = false;
        for (int k = 0; k < 3; ++k) {
            int i = idx[t + k];
            if (i < 0 || i >= nv) {
                bad = true;
                break;
            }
            vv[k] = &v[i];
            Vector2f q = v[i].position + translation;
            p[k] = transformed_ ? transform_.Apply(q) : q;
        }
        if (bad)
            continue;
        // Twice the signed area: (0,0), (4,0), (0,4) gives 16, and the opposite winding gives -16.
        // Dividing by the signed value below makes the weights positive inside for both windings.
        // Slivers near zero are skipped to avoid that division blowing up.
        float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (std::abs(area) < 1e-6f)
            continue;
        int x0 = std::max(clip_x0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        int x1 = std::min(clip_x1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        int y0 = std::max(clip_y0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        int y1 = std::min(clip_y1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                float px = float(x) + 0.5f, py = float(y) + 0.5f;
                // Barycentric weights at the pixel centre. For the triangle above, pixel (0,0) is
                // sampled at (0.5,0.5): w0 is (12.25 - 0.25) / 16 = 0.75, w1 and w2 are 0.125.
                float w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
                float w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
                float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                float c[4];
                // Indexing from red relies on the four colour bytes lying next to each other in
                // red, green, blue, alpha order.
                const uint8_t* ch[3] = {&vv[0]->colour.red, &vv[1]->colour.red, &vv[2]->colour.red};
                for (int k = 0; k < 4; ++k)
                    c[k] = (w0 * ch[0][k] + w1 * ch[1][k] + w2 * ch[2][k]) / 255.f;
                if (tex) {
                    float u = w0 * vv[0]->tex_coord.x + w1 * vv[1]->tex_coord.x + w2 * vv[2]->tex_coord.x;
                    float vcoord =
                        w0 * vv[0]->tex_coord.y + w1 * vv[1]->tex_coord.y + w2 * vv[2]->tex_coord.y;
                    // Coordinates outside 0 to 1 stick to the edge texel instead of repeating; u =
                    // 1 on a 64-wide texture gives 64, clamped to 63.
                    int tx = std::clamp(int(u * float(tex->size.x)), 0, tex->size.x - 1);
                    int ty = std::clamp(int(vcoord * float(tex->size.y)), 0, tex->size.y - 1);
                    const uint8_t* s = &tex->pixels[(size_t(ty) * size_t(tex->size.x) + size_t(tx)) * 4];
                    for (int k = 0; k < 4; ++k)
                        c[k] *= float(s[k]) / 255.f;
                }
                uint8_t* d = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
                float a = c[3];
                float da = float(d[3]) / 255.f;
                // The colour is divided by the resulting alpha because the buffer holds straight
                // alpha. White at alpha 0.5 over opaque black gives out_a 1 and val 0.5, stored as
                // 128.
                float out_a = a + da * (1 - a);
                for (int k = 0; k < 3; ++k) {
                    float dst = float(d[k]) / 255.f;
                    float val = out_a > 0 ? (c[k] * a + dst * da * (1 - a)) / out_a : 0;
                    d[k] = uint8_t(std::lround(std::clamp(val, 0.f, 1.f) * 255.f));
                }
                d[3] = uint8_t(std::lround(out_a * 255.f));
            }
    }
}

} // namespace Rml
