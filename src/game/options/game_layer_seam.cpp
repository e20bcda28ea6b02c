/*
 * Keeps one set of feature functions for the whole program and reports each absent feature once.
 */
#include "game/options/game_layer_seam.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace velto_options {

namespace {

// Built on first use, so it does not depend on the initialisation order of other files.
GameLayerHooks& hooks() {
    static GameLayerHooks installed;
    return installed;
}

} // namespace

void install_game_layer_hooks(GameLayerHooks hooks_to_install) {
    hooks() = std::move(hooks_to_install);
}

const GameLayerHooks& game_layer_hooks() {
    return hooks();
}

void report_missing_feature(const char* feature) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    // insert tells whether the name is new, so repeated calls stay silent.
    if (reported.insert(feature).second) {
        std::fprintf(stderr,
                     "[velto] %s: not built into this program; its options are kept but not applied\n",
                     feature);
    }
}

} // namespace velto_options
