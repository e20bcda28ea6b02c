// Texture packs switched on and off from any thread, applied on the graphics thread.
//
// The mod system enables, disables and reorders mods wherever the player's action runs, but the texture
// cache may only change on the graphics thread. Every change is queued as an action; the renderer context
// drains the queue at the start of each graphics task and, when anything was taken, hands the texture cache
// the packs that are on, in the mods' order.
//
// A mod may carry a switch of its own, the option "_recomp_texture_pack_enabled" (a boolean, or an
// enumeration with exactly two values), that turns its pack off while the mod stays enabled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <variant>

#include "config/config_schema.h"

namespace recomp::mods {
class ModContext;
class ModHandle;
} // namespace recomp::mods

namespace recompui::renderer {

class TextureReplacements;

inline constexpr const char kTexturePackEnableOption[] = "_recomp_texture_pack_enabled";

struct TexturePackEnableAction {
    std::string mod_id;
};
struct TexturePackDisableAction {
    std::string mod_id;
};
struct TexturePackSecondaryEnableAction {
    std::string mod_id;
};
struct TexturePackSecondaryDisableAction {
    std::string mod_id;
};
struct TexturePackUpdateAction {};

using TexturePackAction =
    std::variant<TexturePackEnableAction, TexturePackDisableAction, TexturePackSecondaryEnableAction,
                 TexturePackSecondaryDisableAction, TexturePackUpdateAction>;

// Producers: any thread. One thread's actions apply in the order it queued them.
void enable_texture_pack(recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod);
// The same for a mod known by id, schema and a reader of its option values.
void enable_texture_pack(
    const std::string& mod_id, const recomp::config::ConfigSchema& schema,
    const std::function<recomp::config::ConfigValueVariant(const std::string&)>& value_of);
void disable_texture_pack(const recomp::mods::ModHandle& mod);
void disable_texture_pack(const std::string& mod_id);
void trigger_texture_pack_update();
void secondary_enable_texture_pack(const std::string& mod_id);
void secondary_disable_texture_pack(const std::string& mod_id);

// Whether the option is a usable pack switch. With `report_errors`, a switch of the wrong shape is shown
// in the error message box.
bool is_texture_pack_enable_option(const recomp::config::ConfigOption& option, bool report_errors);

// The pack state the graphics thread keeps (in the renderer context).
struct TexturePackState {
    std::set<std::string> enabled;
    std::set<std::string> secondarily_disabled;
};

// What the pack list is built from; the mod system's queries unless replaced (tests).
struct TexturePackModQueries {
    std::function<int64_t(const std::string&)> find_mod_index;
    std::function<std::filesystem::path(const std::string&)> get_mod_filename;
    std::function<std::string(const std::string&)> get_mod_content_root;
};
void set_texture_pack_mod_queries(TexturePackModQueries queries);

// Consumer: the graphics thread. Takes every queued action; when any was taken, loads the packs that are
// on into `replacements` (or clears them when none is), unless `replacements` is null. Returns whether
// anything was taken.
bool apply_texture_pack_actions(TexturePackState& state, TextureReplacements* replacements);

} // namespace recompui::renderer
