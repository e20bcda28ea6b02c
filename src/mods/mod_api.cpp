#include "mods/mod_api.h"

#include <memory>
#include <mutex>

#include "mods/config_exports.h"
#include "mods/hooks_events.h"
#include "mods/mod_symbols.h"
#include "runtime/cartridge.h"

namespace recomp::mods {

ModContext& program_mod_context() {
    static const std::unique_ptr<ModContext> context = std::make_unique<ModContext>();
    return *context;
}

void install_mod_context(const Version& program_version) {
    ModContext& context = program_mod_context();
    context.set_program_version(program_version);
    install_mod_system(&context);
    register_hook_exports();
    register_mod_config_exports(&context);
}

void prepare_mods() {
    static const bool decoder_checked = configure_instruction_decoder(); // reports a mismatch itself
    (void)decoder_checked;
    init_mod_folders();
    scan_mods();
}

namespace {
template <typename F> auto locked(F&& call) {
    std::lock_guard lock(mod_mutex());
    return call(program_mod_context());
}
} // namespace

guestos::ModLoadResult load_mods_for_start(uint8_t* rdram, const guestos::GameBoot& game,
                                           const std::string& game_mode, uint32_t load_address) {
    guestos::ModLoadResult result;
    std::lock_guard lock(mod_mutex());
    ModContext& context = program_mod_context();
    // The image mods see is the runtime's own, unpatched: the load keeps it alive when an image patch
    // replaces it, so a game's image is not held twice for every start.
    const std::vector<ModLoadErrorDetails> errors =
        context.load_mods(game.mod_game_id, game_mode, rdram, static_cast<int32_t>(load_address),
                          result.bytes_used, recomp::get_rom());
    for (const ModLoadErrorDetails& error : errors) {
        std::string name = error.mod_id;
        for (size_t i = 0; i < context.num_opened_mods(); ++i) {
            if (context.opened_mod(i).manifest.mod_id == error.mod_id) {
                name = context.opened_mod(i).manifest.display_name;
                break;
            }
        }
        result.failures.push_back({name, load_error_text(error.error), error.error_param});
    }
    return result;
}

void unload_mods() {
    locked([](ModContext& c) { c.unload_mods(); });
}

ModContentTypeId register_content_type(const ModContentType& type) {
    return locked([&](ModContext& c) { return c.register_content_type(type); });
}
bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                             bool requires_manifest, bool find_content_root) {
    return locked([&](ModContext& c) {
        return c.register_container_type(extension, content_types, requires_manifest, find_content_root);
    });
}
void register_incompatible_mod(const std::string& mod_id, int32_t reason, const Version& max_version) {
    locked([&](ModContext& c) { c.register_incompatible_mod(mod_id, reason, max_version); });
}
void close_mods() {
    locked([](ModContext& c) { c.close_mods(); });
}
void enable_mod(const std::string& mod_id, bool enabled) {
    locked([&](ModContext& c) { c.enable_mod(mod_id, enabled, true); });
}
bool is_mod_enabled(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.is_mod_enabled(mod_id); });
}
bool is_mod_auto_enabled(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.is_mod_auto_enabled(mod_id); });
}
bool is_mod_incompatible(const std::string& mod_id, const Version& version) {
    return locked([&](ModContext& c) { return c.is_mod_incompatible(mod_id, version); });
}
int32_t get_incompatibility_reason(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_incompatibility_reason(mod_id); });
}
std::string get_mod_display_name(size_t mod_index) {
    return locked([&](ModContext& c) { return c.get_mod_display_name(mod_index); });
}
std::filesystem::path get_mod_path(size_t mod_index) {
    return locked([&](ModContext& c) { return c.get_mod_path(mod_index); });
}
std::string get_mod_id(size_t mod_index) {
    return locked([&](ModContext& c) { return c.get_mod_id(mod_index); });
}
Version get_mod_version(size_t mod_index) {
    return locked([&](ModContext& c) { return c.get_mod_version(mod_index); });
}
DependencyStatus is_dependency_met(size_t mod_index, const std::string& dependency_id) {
    return locked([&](ModContext& c) { return c.is_dependency_met(mod_index, dependency_id); });
}
config::Config* get_mod_config(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_mod_config(mod_id); });
}
config::ConfigValueVariant get_mod_config_value(size_t mod_index, const std::string& option_id) {
    return locked([&](ModContext& c) { return c.get_mod_config_value(mod_index, option_id); });
}
config::ConfigValueVariant get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    return locked([&](ModContext& c) { return c.get_mod_config_value_by_id(mod_id, option_id); });
}
config::ConfigSchema get_mod_config_schema(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_mod_config_schema(mod_id); });
}
std::vector<char> get_mod_thumbnail(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_mod_thumbnail(mod_id); });
}
std::string get_latest_game_mode() {
    return locked([](ModContext& c) { return c.get_latest_game_mode(); });
}
void set_latest_game_mode(const std::string& game_mode_id) {
    locked([&](ModContext& c) { c.set_latest_game_mode(game_mode_id); });
}
std::string get_mod_id_from_filename(const std::filesystem::path& filename) {
    return locked([&](ModContext& c) { return c.get_mod_id_from_filename(filename); });
}
std::filesystem::path get_mod_filename(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_mod_filename(mod_id); });
}
std::string get_mod_content_root(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_mod_content_root(mod_id); });
}
int64_t find_mod_index(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.find_mod_index(mod_id); });
}
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    return locked([&](ModContext& c) { return c.get_details_for_mod(mod_id); });
}
std::vector<ModDetails> get_all_mod_details(const std::string& game_id) {
    return locked([&](ModContext& c) { return c.get_all_mod_details(game_id); });
}
uint64_t count_custom_gamemode_mods(const std::string& game_id, bool include_inactive) {
    return locked([&](ModContext& c) { return c.count_custom_gamemode_mods(game_id, include_inactive); });
}
void set_mod_index(const std::string& game_id, const std::string& mod_id, uint64_t target) {
    locked([&](ModContext& c) { c.set_mod_index(game_id, mod_id, target); });
}

} // namespace recomp::mods
