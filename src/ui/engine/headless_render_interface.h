// A render interface that rasterises into an RGBA8 buffer on the CPU, for tests and tools.
//
// Triangles are sampled at pixel centres (no anti-aliasing), textures with nearest sampling, and
// blended source-over with straight alpha. Scissor regions and transforms are honoured.
#pragma once

#include <map>

#include "ui/engine/interfaces.h"

namespace Rml {

class HeadlessRenderInterface : public RenderInterface {
public:
    HeadlessRenderInterface(int width, int height);
    void Clear(Colourb colour);
    const std::vector<uint8_t>& GetPixels() const { return pixels_; }
    Colourb GetPixel(int x, int y) const;
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    size_t GetNumTextures() const { return textures_.size(); }
    int GetNumDrawCalls() const { return draw_calls_; }

    void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        TextureHandle texture, const Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override { scissor_enabled_ = enable; }
    void SetScissorRegion(int x, int y, int width, int height) override { scissor_ = {x, y, width, height}; }
    bool LoadTexture(TextureHandle& handle, Vector2i& dimensions, const String& source) override;
    bool GenerateTexture(TextureHandle& handle, const uint8_t* source, const Vector2i& dimensions) override;
    void ReleaseTexture(TextureHandle texture) override { textures_.erase(texture); }
    void SetTransform(const Matrix4f* transform) override;

private:
    struct Texture {
        Vector2i size;
        std::vector<uint8_t> pixels;
    };
    int width_, height_;
    std::vector<uint8_t> pixels_;
    std::map<TextureHandle, Texture> textures_;
    TextureHandle next_handle_ = 1;
    bool scissor_enabled_ = false;
    struct {
        int x, y, w, h;
    } scissor_{0, 0, 0, 0};
    bool transformed_ = false;
    Matrix4f transform_;
    int draw_calls_ = 0;
};

} // namespace Rml
