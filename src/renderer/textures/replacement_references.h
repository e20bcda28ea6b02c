// The replacement textures the store owns and how many slots show each of them.
//
// A slot that shows a store texture always holds one reference on it (whatever operation brought
// the texture in: preload, stream or a cacheable texture), so the store can only let go of a
// texture no slot shows. Runs under the texture cache's slot table lock, like the table.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "renderer/textures/texture.h"

namespace RO64 {

class ReplacementReferences {
public:
    // The store took ownership of `texture`, loaded for the replacement `key`.
    void track(Texture* texture, uint64_t key) { loadedByTexture_[texture] = {key, 0}; }
    bool tracks(const Texture* texture) const {
        return loadedByTexture_.count(const_cast<Texture*>(texture)) != 0;
    }
    uint32_t references(const Texture* texture) const {
        auto found = loadedByTexture_.find(const_cast<Texture*>(texture));
        return found == loadedByTexture_.end() ? 0 : found->second.references;
    }
    void acquire(Texture* texture) { loadedByTexture_.at(texture).references++; }
    void release(Texture* texture) {
        auto found = loadedByTexture_.find(texture);
        if (found != loadedByTexture_.end() && found->second.references > 0) {
            found->second.references--;
        }
    }
    // Hands over the tracked textures no slot shows (oldest key order is the caller's business),
    // for destruction once no frame in flight samples them.
    void releaseUnreferenced(std::vector<Texture*>& released) {
        for (auto it = loadedByTexture_.begin(); it != loadedByTexture_.end();) {
            if (it->second.references == 0) {
                released.push_back(it->first);
                it = loadedByTexture_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    struct Entry {
        uint64_t key = 0;
        uint32_t references = 0;
    };
    std::unordered_map<Texture*, Entry> loadedByTexture_;
};

} // namespace RO64
