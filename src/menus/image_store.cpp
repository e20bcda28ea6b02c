/*
 * Forwards menu images and their release to one process-wide pair of hooks; installing a new pair
 * replaces both.
 */
#include "menus/image_store.h"

namespace recompui {

namespace {
ImageStoreHooks& hooks() {
    static ImageStoreHooks installed;
    return installed;
}
} // namespace

void set_image_store_hooks(ImageStoreHooks new_hooks) {
    hooks() = std::move(new_hooks);
}

void queue_menu_image(const std::string& name, std::vector<char> bytes) {
    // Each hook is checked separately, so a pair with only one filled in works.
    if (hooks().queue_image_from_bytes) {
        hooks().queue_image_from_bytes(name, std::move(bytes));
    }
}

void release_menu_image(const std::string& name) {
    if (hooks().release_image) {
        hooks().release_image(name);
    }
}

} // namespace recompui
