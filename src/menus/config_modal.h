// The settings modal: the registry of configurations and tabs filled at start-up, the one-time
// loading of every configuration and the input profiles, and the modal built from the registered
// tabs with the operations through which the rest of the program reaches it.
//
// Registration runs on the main thread before the runtime starts; the modal is built and used on
// the menus' thread. Configurations sit at stable addresses: a reference returned at registration
// stays valid for the life of the program.
#pragma once

#include <functional>
#include <string>

#include "config/config.h"
#include "ui/widgets/modal.h"

namespace recompui::config {

using TabCreateFunction = std::function<void(ContextId, Element*)>;
using TabCanCloseFunction = std::function<bool(TabCloseContext)>;
using TabOnCloseFunction = std::function<void(TabCloseContext)>;

struct TabRegistration {
    std::string name;
    std::string id;
    TabCreateFunction create;
    TabCanCloseFunction can_close;
    TabOnCloseFunction on_close;
};

void create_tab(const std::string& name, const std::string& id, TabCreateFunction create,
                TabCanCloseFunction can_close = {}, TabOnCloseFunction on_close = {});
recomp::config::Config& create_config_tab(const std::string& name, const std::string& id,
                                          bool needs_confirmation);
// Loads every registered configuration, then "controls.json"; throws when called twice.
void finalize();
// Builds the modal from the registered tabs; throws before finalize and when called twice.
void init_modal();
// The first registered configuration with the id; throws std::runtime_error when there is none.
recomp::config::Config& find_config(const std::string& id);
const std::vector<TabRegistration>& get_tab_registrations();

bool config_modal_exists();
// Access to the built modal; each throws "Config modal has not been initialized." before init_modal.
ContextId get_config_modal_context();
TabbedModal* get_config_modal();
// Selects a tab by id with notification; an unknown id is ignored. Before init_modal it throws.
void set_config_tab(const std::string& id);
void open_config_modal();
bool close_config_modal();

// Empties both registries and forgets the modal (tests; the modal's context must be gone already).
void reset_config_registry_for_tests();

} // namespace recompui::config
