// Images the menus register from memory (game and mod thumbnails) under a name that image elements
// then use as their source. The framework's image store does the decoding; until it offers the two
// calls, the menus reach it through these hooks, which do nothing when none are installed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace recompui {

struct ImageStoreHooks {
    std::function<void(const std::string& name, std::vector<char> bytes)> queue_image_from_bytes;
    std::function<void(const std::string& name)> release_image;
};

void set_image_store_hooks(ImageStoreHooks hooks);
void queue_menu_image(const std::string& name, std::vector<char> bytes);
void release_menu_image(const std::string& name);

} // namespace recompui
