// Textures loaded from a source (a file path or a name the render interface knows), shared by every
// element that shows the same source through the same render interface.
//
// An element holds a reference; the texture goes back to its render interface when the last holder lets
// go. Releasing a source (ReleaseTexture in core.h) hands its textures back at once: holders see
// `released()` and load the source again the next time they draw, which picks up new content under the
// same name. All of it runs under the document lock.
#pragma once

#include <functional>
#include <memory>

#include "ui/engine/types.h"

namespace Rml {

class RenderInterface;

class SharedTexture {
public:
    SharedTexture(RenderInterface* owner, String source, TextureHandle handle, Vector2i dimensions)
        : owner_(owner), source_(std::move(source)), handle_(handle), dimensions_(dimensions) {}
    ~SharedTexture();
    SharedTexture(const SharedTexture&) = delete;
    SharedTexture& operator=(const SharedTexture&) = delete;

    TextureHandle handle() const { return handle_; }
    Vector2i dimensions() const { return dimensions_; }
    const String& source() const { return source_; }
    bool released() const { return handle_ == 0; }

private:
    friend struct TextureDatabaseAccess;
    void Release();

    RenderInterface* owner_;
    String source_;
    TextureHandle handle_;
    Vector2i dimensions_;
};

namespace TextureDatabase {

// The source's texture for this render interface, loaded on first use; null when it cannot be loaded.
std::shared_ptr<SharedTexture> Acquire(RenderInterface* render_interface, const String& source);
// The same for a texture the caller makes (a rasterised picture at one size): `make` runs only when no
// live texture is known under `key`.
std::shared_ptr<SharedTexture> Acquire(RenderInterface* render_interface, const String& key,
                                       const std::function<bool(TextureHandle&, Vector2i&)>& make);
// The live texture under `key`, without making one.
std::shared_ptr<SharedTexture> Find(RenderInterface* render_interface, const String& key);
// Hands back every texture loaded from `source`; true when there was one.
bool ReleaseSource(const String& source);
// Hands back every texture of this render interface (null: of all).
void ReleaseAll(RenderInterface* render_interface);
// Sources with a live texture (tests).
size_t LiveCount();

} // namespace TextureDatabase

} // namespace Rml
