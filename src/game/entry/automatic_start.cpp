/*
 * Counts launcher frames up to a wait fixed at construction, then lets the image check give the
 * answer once.
 */
#include "game/entry/automatic_start.h"

#include <utility>

namespace velto_entry {

AutomaticStart::AutomaticStart(MenusState menus, AutomaticStartSwitches switches,
                               std::function<bool()> image_valid)
    : wait_(frames_before_start(menus, switches)), image_valid_(std::move(image_valid)) {}

uint32_t AutomaticStart::frames_before_start(MenusState menus, AutomaticStartSwitches switches) {
    if (switches.music_smoke) {
        return 180;
    }
    return switches.auto_start || menus == MenusState::LeftOut ? 30 : 0;
}

bool AutomaticStart::frame() {
    // With wait_ at 30 the 30th call gets past this line; with 0 no call does.
    if (done_ || wait_ == 0 || ++frames_ < wait_) {
        return false;
    }
    done_ = true;
    return image_valid_();
}

} // namespace velto_entry
