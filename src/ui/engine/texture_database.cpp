/*
 * Keeps one map from render interface and key to a weak reference, so the map never keeps a
 * texture alive. Acquire returns a live entry or makes a texture and records it, while Find only
 * looks. Both release calls go through ReleaseWhere, which empties matching textures that are
 * still held, drops their entries and marks the documents' geometry dirty. Each public function
 * takes the document lock before it touches the map.
 */
#include "ui/engine/texture_database.h"

#include <map>
#include <mutex>
#include <utility>

#include "ui/engine/context.h"
#include "ui/engine/core.h"
#include "ui/engine/element_document.h"
#include "ui/engine/interfaces.h"

namespace Rml {

struct TextureDatabaseAccess {
    static void Release(SharedTexture& texture) { texture.Release(); }
};

namespace {

using Key = std::pair<RenderInterface*, String>;

// An entry outlives its texture: it stays, expired, until Acquire is called for the same key or a
// release matches it.
std::map<Key, std::weak_ptr<SharedTexture>>& Entries() {
    static std::map<Key, std::weak_ptr<SharedTexture>> entries;
    return entries;
}

// Holders draw their released textures again.
void MarkAllGeometryDirty() {
    for (int i = 0; i < GetNumContexts(); ++i) {
        Element* root = GetContext(i)->GetRootElement();
        // The cast is unchecked, so a context's root may have only documents as children.
        for (int d = 0; d < root->GetNumChildren(); ++d)
            static_cast<ElementDocument*>(root->GetChild(d))->MarkGeometryDirty();
    }
}

template <typename Match> bool ReleaseWhere(Match match) {
    std::lock_guard lock(GetDocumentLock());
    bool any = false;
    auto& entries = Entries();
    for (auto it = entries.begin(); it != entries.end();) {
        if (!match(it->first)) {
            ++it;
            continue;
        }
        // An expired entry has no handle left to give back; it is erased without counting as a
        // release.
        if (std::shared_ptr<SharedTexture> texture = it->second.lock()) {
            TextureDatabaseAccess::Release(*texture);
            any = true;
        }
        it = entries.erase(it);
    }
    if (any)
        MarkAllGeometryDirty();
    return any;
}

} // namespace

SharedTexture::~SharedTexture() {
    Release();
}

void SharedTexture::Release() {
    // The zero handle marks a texture as handed back, so the destructor of one released earlier
    // does not touch its owner again.
    if (handle_ != 0 && owner_ != nullptr)
        owner_->ReleaseTexture(handle_);
    handle_ = 0;
}

namespace TextureDatabase {

std::shared_ptr<SharedTexture> Acquire(RenderInterface* render_interface, const String& key,
                                       const std::function<bool(TextureHandle&, Vector2i&)>& make) {
    if (render_interface == nullptr || key.empty())
        return nullptr;
    std::lock_guard lock(GetDocumentLock());
    auto& entries = Entries();
    const Key entry_key{render_interface, key};
    if (auto found = entries.find(entry_key); found != entries.end()) {
        if (std::shared_ptr<SharedTexture> texture = found->second.lock(); texture && !texture->released())
            return texture;
        entries.erase(found);
    }
    TextureHandle handle = 0;
    Vector2i dimensions;
    // A failed make leaves no entry behind, so the next call for this key tries again. The
    // document lock is held while make runs.
    if (!make(handle, dimensions) || handle == 0)
        return nullptr;
    auto texture = std::make_shared<SharedTexture>(render_interface, key, handle, dimensions);
    entries[entry_key] = texture;
    return texture;
}

std::shared_ptr<SharedTexture> Find(RenderInterface* render_interface, const String& key) {
    std::lock_guard lock(GetDocumentLock());
    auto found = Entries().find(Key{render_interface, key});
    if (found == Entries().end())
        return nullptr;
    std::shared_ptr<SharedTexture> texture = found->second.lock();
    return texture && !texture->released() ? texture : nullptr;
}

std::shared_ptr<SharedTexture> Acquire(RenderInterface* render_interface, const String& source) {
    return Acquire(render_interface, source, [&](TextureHandle& handle, Vector2i& dimensions) {
        return render_interface->LoadTexture(handle, dimensions, source);
    });
}

bool ReleaseSource(const String& source) {
    return ReleaseWhere([&](const Key& key) { return key.second == source; });
}

void ReleaseAll(RenderInterface* render_interface) {
    ReleaseWhere(
        [&](const Key& key) { return render_interface == nullptr || key.first == render_interface; });
}

size_t LiveCount() {
    std::lock_guard lock(GetDocumentLock());
    size_t live = 0;
    // Counts entries, not distinct names: one source held through two render interfaces gives 2.
    for (const auto& [key, texture] : Entries())
        live += texture.expired() ? 0 : 1;
    return live;
}

} // namespace TextureDatabase

} // namespace Rml
