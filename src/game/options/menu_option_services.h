// The option services with the real settings pages: the tabs, their loading and the page lookups go
// to the settings modal's registry, the present-rate overlay is drawn through the menus; everything not
// built yet keeps the standalone stand-ins.
#pragma once

#include "game/options/standalone_services.h"

namespace velto_options {

class MenuOptionServices : public StandaloneOptionServices {
public:
    recomp::config::Config& create_general_tab(bool rumble, bool gyro, bool mouse,
                                               const std::string& title) override;
    recomp::config::Config& create_graphics_tab(const std::string& title) override;
    void create_controls_tab(const std::string& title) override;
    recomp::config::Config& create_sound_tab(const std::string& title) override;
    void create_mods_tab(const std::string& title) override;
    void finalize() override;
    recomp::config::Config& get_general_config() override;
    recomp::config::Config& get_graphics_config() override;
    recomp::config::Config& get_sound_config() override;
    std::filesystem::path get_app_folder() override;
    void register_fps_overlay() override;
    void set_fps_overlay_enabled(bool enabled) override;
    // The percent also reaches the music hooks, the pack mixer and the launcher music.
    void set_music_volume(double percent) override;
    void create_dev_mode_tab() override;
};

} // namespace velto_options
