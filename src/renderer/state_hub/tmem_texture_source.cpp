/*
 * Stores each distinct texture-memory content once, by hash, and makes it a GPU texture in a
 * second step that records the copy into a command list. An image's position in the list is the
 * index that lookups return and snapshot entries follow, so images are only appended. Clearing
 * restarts the positions, and indices handed out before it no longer hold.
 */
#include "renderer/state_hub/tmem_texture_source.h"

#include <cstring>

#include <xxhash.h>

namespace RO64 {

using namespace rhi;

uint64_t TMEMTextureSource::add(const uint8_t* tmem, bool* added) {
    const uint64_t hash = XXH3_64bits(tmem, kTMEMBytes);
    const bool fresh = byHash_.count(hash) == 0;
    if (added != nullptr) {
        *added = fresh;
    }
    if (fresh) {
        byHash_[hash] = uint32_t(images_.size());
        Image image;
        image.hash = hash;
        image.bytes.assign(tmem, tmem + kTMEMBytes);
        images_.push_back(std::move(image));
    }
    return hash;
}

bool TMEMTextureSource::upload(RenderCommandList* list) {
    // Frees the buffers of the previous call, so the list that call recorded into must have
    // finished executing by now.
    staging_.clear();
    bool ok = true;
    for (Image& image : images_) {
        if (image.texture != nullptr || image.bytes.empty()) {
            continue;
        }
        RenderTextureDesc desc = RenderTextureDesc::Texture2D(kTMEMBytes, 1, 1, RenderFormat::R8_UINT);
        desc.dimension = RenderTextureDimension::TEXTURE_1D;
        std::unique_ptr<RenderTexture> texture = device_->createTexture(desc);
        std::unique_ptr<RenderBuffer> staging =
            device_->createBuffer(RenderBufferDesc::Make(kTMEMBytes, RenderHeapType::UPLOAD));
        void* mapped = staging != nullptr ? staging->map() : nullptr;
        if (texture == nullptr || mapped == nullptr) {
            // The image keeps its bytes and stays without a texture, so the next call tries it
            // again.
            ok = false;
            continue;
        }
        std::memcpy(mapped, image.bytes.data(), kTMEMBytes);
        staging->unmap();
        const RenderTextureBarrier toCopy{texture.get(), RenderTextureLayout::COPY_DEST};
        list->barriers(RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(
                                    staging.get(), RenderFormat::R8_UINT, kTMEMBytes, 1, 1, kTMEMBytes));
        const RenderTextureBarrier toRead{texture.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toRead, 1);
        image.texture = std::move(texture);
        image.bytes.clear();
        image.bytes.shrink_to_fit();
        staging_.push_back(std::move(staging));
        // Snapshot entries all carry this one counter, so a single new texture changes the version
        // of every entry.
        version_++;
    }
    return ok;
}

void TMEMTextureSource::clear() {
    images_.clear();
    byHash_.clear();
    version_++;
}

void TMEMTextureSource::snapshot(TextureSnapshot& s) {
    s = TextureSnapshot();
    // Images without a texture get an entry too, with a null pointer: leaving them out would shift
    // the index of those after them.
    for (const Image& image : images_) {
        s.versions.push_back(version_);
        TextureSnapshotEntry entry;
        entry.tmemTexture = image.texture.get();
        s.entries.push_back(entry);
    }
    s.changeCounter = version_;
}

bool TMEMTextureSource::getTextureIndex(uint64_t hash, uint64_t, TileTextureLookup& lookup) {
    auto it = byHash_.find(hash);
    if (it == byHash_.end() || images_[it->second].texture == nullptr) {
        return false;
    }
    lookup = TileTextureLookup();
    lookup.index = it->second;
    return true;
}

} // namespace RO64
