// The "Textures" tab of the game editor: the loaded replacement packs with their database's defaults,
// loading packs and folders (one or several), saving and pruning the folder's database, unloading, and
// texture dumping into a folder the player picks.
//
// Runs on the graphics thread inside the inspector's frame; the file dialogs block it while they are
// open (the application keeps input away from the inspector meanwhile).
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "renderer/inspector/texture_replacement_panel.h"
#include "renderer/textures/replacement_store.h"

namespace RO64 {

class TextureCache;
class TextureLoadFeed;

struct TexturesTabInputs {
    TextureCache* cache = nullptr;
    TextureLoadFeed* loads = nullptr; // where dumps go; null: no dump switch
    PathDialog openFile;
    std::function<std::filesystem::path()> openFolder;
    // Replaces the loaded packs by these sources, in order.
    std::function<bool(const std::vector<ReplacementDirectory>&)> loadPacks;
};

void texturesTab(const TexturesTabInputs& inputs);

} // namespace RO64
