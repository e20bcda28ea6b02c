#include "game/entry/registration.h"

#include "game/audio_packs/pack_callbacks.h"
#include "game/audio_packs/sequence_hooks.h"
#include "game/data_api/data_api.h"
#include "game/options/player_mode.h"
#include "game/options/settings_exports.h"
#include "guestos/run_state.h"
#include "guestos/start.h"
#include "mods/mod_api.h"
#include "runtime/base_exports.h"
#include "ui/core/ui_state.h"
#include "ui/renderer/texture_packs.h"

namespace velto_entry {

void install_mod_system(const recomp::Version& version) {
    recompui::register_primary_font("InterVariable.ttf", "Inter Variable");
    recompui::register_extra_font("Suplexmentary Comic NC.ttf");
    recomp::mods::install_mod_context(version);
}

void register_program_services() {
    // Reason 2: the mod works again once it is updated past this version.
    recomp::mods::register_incompatible_mod("ps_recomp_mod_fov_slider", 2, recomp::Version{1, 1, 0, ""});
    for (const velto_options::SettingsExport& entry : velto_options::settings_exports()) {
        recomp::register_base_export(entry.name, entry.function);
    }
    recomp::data_api::register_data_api_exports();

    init_port_options_and_player_mode();

    // Texture and audio packs are recognised by their content files so the mods menu can list and
    // order them. Switching a texture pack queues an action the renderer applies at its next graphics
    // task; audio packs are parsed and checked when enabled and reach the mixer through the runtime.
    recomp::mods::ModContentType texture_pack;
    texture_pack.content_filename = "ro64.json";
    texture_pack.allow_runtime_toggle = true;
    texture_pack.on_enabled = recompui::renderer::enable_texture_pack;
    texture_pack.on_disabled = [](recomp::mods::ModContext&, const recomp::mods::ModHandle& mod) {
        recompui::renderer::disable_texture_pack(mod);
    };
    texture_pack.on_reordered = [](recomp::mods::ModContext&) {
        recompui::renderer::trigger_texture_pack_update();
    };
    const recomp::mods::ModContentTypeId textures = recomp::mods::register_content_type(texture_pack);
    recomp::mods::ModContentType audio_pack;
    audio_pack.content_filename = "audio.json";
    audio_pack.allow_runtime_toggle = true;
    audio_pack.on_enabled = velto_audio_mod::on_enabled;
    audio_pack.on_disabled = velto_audio_mod::on_disabled;
    audio_pack.on_reordered = velto_audio_mod::on_reordered;
    const recomp::mods::ModContentTypeId audio = recomp::mods::register_content_type(audio_pack);
    velto_audio_mod::install_sequence_hooks();
    velto_audio_mod::register_game_hooks();
    recomp::mods::register_container_type("rtz", {textures}, false, false);
    recomp::mods::register_container_type("zip", {textures, audio}, false, true);
}

void add_mod_preparation() {
    guestos::GameServices services = guestos::current_game_services();
    services.prepare_mods = recomp::mods::prepare_mods;
    services.load_mods = recomp::mods::load_mods_for_start;
    guestos::set_game_services(std::move(services));
    // Each start's game mode becomes the mod system's latest one, which "mods.json" keeps and the
    // game-mode menu focuses the next time.
    guestos::set_game_mode_listener(
        [](const std::string& game_mode_id) { recomp::mods::set_latest_game_mode(game_mode_id); });
}

} // namespace velto_entry
