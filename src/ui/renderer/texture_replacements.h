// The texture cache's replacement packs as the texture-pack actions use them.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace recompui::renderer {

// A mod's file or folder and the root of its content inside it.
using ReplacementSource = std::pair<std::filesystem::path, std::string>;

class TextureReplacements {
public:
    virtual ~TextureReplacements() = default;
    // Replaces whatever was loaded by these packs, opened in the order given. The cache reports its own
    // failures.
    virtual void load_replacements(const std::vector<ReplacementSource>& sources) = 0;
    virtual void clear_replacements() = 0;
};

} // namespace recompui::renderer
