/*
 * Looks up tile copies by id, giving null for unknown ids, and drops them all together.
 */
#include "renderer/render/tile_copies.h"

namespace RO64 {

TileCopyStore::~TileCopyStore() {
    clearTileCopies();
}

TileCopy* TileCopyStore::find(uint64_t id) {
    auto it = copies_.find(id);
    return it == copies_.end() ? nullptr : &it->second;
}

void TileCopyStore::clearTileCopies() {
    copies_.clear();
}

} // namespace RO64
