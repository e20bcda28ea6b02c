// What the program supplies: the system interface (time, clipboard, cursors, log) and the render
// interface (triangle meshes, scissor, transforms, textures).
#pragma once

#include "ui/engine/core.h"
#include "ui/engine/types.h"

namespace Rml {

class SystemInterface {
public:
    virtual ~SystemInterface() = default;
    virtual double GetElapsedTime();
    virtual void SetMouseCursor(const String&) {}
    virtual void SetClipboardText(const String& text) { clipboard_ = text; }
    virtual void GetClipboardText(String& text) { text = clipboard_; }
    // Returns true to let the engine print the message itself.
    virtual bool LogMessage(Log::Type, const String&) { return true; }
    virtual void ActivateKeyboard(Vector2f, float) {}
    virtual void DeactivateKeyboard() {}

private:
    String clipboard_;
};

// Immediate-mode drawing calls; the engine's own geometry cache sits above it.
class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // The vertices and indices are the engine's cached geometry: they stay as they are at least until
    // the context's Render returns (and beyond, while GetGeometryGeneration does not change).
    virtual void RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                TextureHandle texture, const Vector2f& translation) = 0;
    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(int x, int y, int width, int height) = 0;
    // Loads a texture by source name (relative sources already resolved against the document).
    virtual bool LoadTexture(TextureHandle& texture_handle, Vector2i& texture_dimensions,
                             const String& source) = 0;
    // Makes a texture from tightly packed RGBA8 pixels (glyph atlases, rasterised SVG).
    virtual bool GenerateTexture(TextureHandle& texture_handle, const uint8_t* source,
                                 const Vector2i& source_dimensions) = 0;
    // Makes a texture from tightly packed BGRA8 pixels whose colour is multiplied by their alpha (what
    // a picture rasteriser writes). By default they are turned into straight RGBA for GenerateTexture.
    virtual bool GeneratePremultipliedTexture(TextureHandle& texture_handle, const uint8_t* source,
                                              const Vector2i& source_dimensions);
    virtual void ReleaseTexture(TextureHandle texture) = 0;
    // Null restores the identity.
    virtual void SetTransform(const Matrix4f* transform) = 0;
};

// The name programs written against the older drawing interface use.
using RenderInterfaceCompatibility = RenderInterface;

} // namespace Rml
