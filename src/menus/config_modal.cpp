/*
 * Collects the tabs and configurations of the settings modal, loads the saved values and builds
 * the modal from them. The order is fixed: register tabs with create_tab or create_config_tab,
 * then call finalize, then init_modal, and only then open, close or switch tabs. All of them share
 * one registry, and tab callbacks look configurations up in it by id. Saving, reverting and
 * loading a configuration here happens under settings_mutex, while prompts and closing run without
 * it.
 */
#include "menus/config_modal.h"

#include <deque>
#include <memory>
#include <stdexcept>

#include "guestos/run_state.h"
#include "input/input.h"
#include "menus/options_page.h"
#include "runtime/app_folder.h"
#include "ui/core/ui_context.h"
#include "ui/widgets/prompt.h"

namespace recompui::config {

using recomp::config::Config;

namespace {

// The Config sits on the heap, so the reference create_config_tab returns stays valid as more
// entries are added.
struct ConfigEntry {
    std::string id;
    std::unique_ptr<Config> config;
};

struct Registry {
    // Configurations first: they are destroyed after the tabs that name them.
    std::deque<ConfigEntry> configs;
    std::vector<TabRegistration> tabs;
    // Set at the end of finalize and required by init_modal.
    bool loaded = false;
    TabbedModal* modal = nullptr;
};

// The registry is built on first use, so tabs can be registered at any point of start-up.
Registry& registry() {
    static Registry state;
    return state;
}

[[noreturn]] void throw_not_initialized() {
    throw std::runtime_error("Config modal has not been initialized.");
}

TabbedModal* modal_or_throw() {
    if (registry().modal == nullptr) {
        throw_not_initialized();
    }
    return registry().modal;
}

// Runs f with the modal's context open on this thread, closing the caller's context for the time.
template <typename F> auto with_modal_context(F&& f) {
    TabbedModal* modal = modal_or_throw();
    // Declared before the closer and so destroyed after it: the modal's context is closed before
    // the caller's is restored. Both also happen when f throws.
    ScopedContextRelease release;
    ContextId ctx = modal->get_context();
    ctx.open();
    struct Closer {
        ContextId ctx;
        ~Closer() { ctx.close(); }
    } closer{ctx};
    return f(modal);
}

// Decides whether a tab may be left. True means at once: the configuration needs no confirmation
// or has nothing pending. Otherwise it returns false to keep the tab and opens a prompt, whose
// answer saves or reverts the changes later.
bool ask_to_apply(const std::string& name, const std::string& id, TabCloseContext why) {
    Config* config = nullptr;
    {
        // Held only for the check and released before the prompt opens.
        std::lock_guard lock(settings_mutex());
        config = &find_config(id);
        if (!config->requires_confirmation() || !config->has_pending_changes()) {
            return true;
        }
    }
    // The refused close is repeated once the player has answered. For any other reason the answer
    // only settles the changes, and the tab switch isn't repeated.
    auto finish = [why] {
        if (why == TabCloseContext::ModalClose) {
            close_config_modal();
        }
    };
    open_choice_prompt(
        name + " options have unapplied changes.", "Would you like to apply or discard the changes?", "Apply",
        "Discard",
        [id, finish] {
            {
                // The lock ends with this block, before finish runs, because closing the modal can
                // lead to the tab's on_close handler, which takes the same lock.
                std::lock_guard lock(settings_mutex());
                find_config(id).save();
            }
            finish();
        },
        [id, finish] {
            {
                std::lock_guard lock(settings_mutex());
                find_config(id).revert_pending_changes();
            }
            finish();
        },
        ButtonStyle::Success, ButtonStyle::Danger, 1);
    return false;
}

} // namespace

// Only records the tab. init_modal reads the list once, so a tab has to be registered before that
// to appear.
void create_tab(const std::string& name, const std::string& id, TabCreateFunction create,
                TabCanCloseFunction can_close, TabOnCloseFunction on_close) {
    registry().tabs.push_back(
        TabRegistration{name, id, std::move(create), std::move(can_close), std::move(on_close)});
}

// Creates an empty configuration and a tab for it. The caller adds options through the returned
// reference, which has to happen before finalize loads the saved values. The callbacks capture the
// id, not the Config, and look it up when they run.
Config& create_config_tab(const std::string& name, const std::string& id, bool needs_confirmation) {
    Registry& r = registry();
    r.configs.push_back(ConfigEntry{id, std::make_unique<Config>(name, id, needs_confirmation)});
    Config& config = *r.configs.back().config;
    create_tab(
        name, id,
        [id](ContextId context, Element* parent) {
            Config* found = nullptr;
            for (ConfigEntry& entry : registry().configs) {
                if (entry.id == id) {
                    found = entry.config.get();
                    break;
                }
            }
            if (found == nullptr) {
                throw std::runtime_error("No config with ID '" + id +
                                         "' has been added to the config modal.");
            }
            context.create_element<ConfigPageOptionsMenu>(parent, *found, true);
        },
        [name, id](TabCloseContext why) { return ask_to_apply(name, id, why); },
        [id](TabCloseContext) {
            // Configurations without confirmation are saved as their tab closes. The others are
            // left alone here, as ask_to_apply has them saved or reverted through its prompt.
            std::lock_guard lock(settings_mutex());
            Config& found = find_config(id);
            if (!found.requires_confirmation()) {
                found.save();
            }
        });
    return config;
}

// Reads the saved settings of every registered configuration, then the controls. It may succeed
// only once.
void finalize() {
    Registry& r = registry();
    if (r.loaded) {
        throw std::runtime_error("Configurations have already been loaded.");
    }
    for (ConfigEntry& entry : r.configs) {
        // Taken anew for each entry, so other users of the settings can get in between two loads.
        std::lock_guard lock(settings_mutex());
        entry.config->load();
    }
    recompinput::load_controls(recomp::get_app_folder() / "controls.json");
    // A problem with the controls file is shown as a notice and doesn't stop the start-up.
    if (const std::string problem = recompinput::load_controls_problem(); !problem.empty()) {
        post_notice("Controls File Damaged", problem);
    }
    // Set last, so an exception from a load leaves the registry marked as not loaded.
    r.loaded = true;
}

// Builds the modal once, after finalize. Both wrong orders throw: calling it too early, or a
// second time.
void init_modal() {
    Registry& r = registry();
    if (!r.loaded) {
        throw std::runtime_error(
            "Configurations have not been loaded. Call recompui::config::finalize() first.");
    }
    if (r.modal != nullptr) {
        throw std::runtime_error("Config modal has already been initialized.");
    }
    // A settings change the disk refused is told where it was made.
    recomp::config::set_write_failure_reporter(
        [](const std::string& text) { post_notice("Settings Not Saved", text); });
    // Closes the caller's context for the rest of the function, as the modal's own is opened
    // below.
    ScopedContextRelease release;
    TabbedModal* modal = TabbedModal::create(ModalType::Default);
    r.modal = modal;
    ContextId ctx = modal->get_context();
    ctx.open();
    // Tabs appear in the order they were registered, and the first one is selected.
    for (const TabRegistration& tab : r.tabs) {
        modal->add_tab(tab.name, tab.id, tab.create, tab.can_close, tab.on_close);
    }
    modal->select_tab(0);
    IconButton* quit = ctx.create_element<IconButton>(modal->header->right_container, "icons/Quit.svg",
                                                      ButtonStyle::Basic, 56);
    // Whether a game is running is checked at the press, not when the button is built. A running
    // game gets a confirmation prompt first, otherwise the program exits directly.
    quit->add_pressed_callback([] {
        if (recomp::is_game_started()) {
            open_quit_game_prompt();
        } else {
            recomp::request_exit();
        }
    });
    IconButton* close =
        ctx.create_element<IconButton>(modal->header->right_container, "icons/X.svg", ButtonStyle::Basic, 56);
    close->add_pressed_callback([] { close_config_modal(); });
    ctx.close();
}

// A linear search in which the first entry with the id wins, so ids should be unique. An unknown
// id throws. It takes no lock itself: callers that go on to use the settings hold settings_mutex.
Config& find_config(const std::string& id) {
    for (ConfigEntry& entry : registry().configs) {
        if (entry.id == id) {
            return *entry.config;
        }
    }
    throw std::runtime_error("Could not find config with ID '" + id + "'.");
}

const std::vector<TabRegistration>& get_tab_registrations() {
    return registry().tabs;
}

bool config_modal_exists() {
    return registry().modal != nullptr;
}

ContextId get_config_modal_context() {
    return modal_or_throw()->get_context();
}

TabbedModal* get_config_modal() {
    return modal_or_throw();
}

void set_config_tab(const std::string& id) {
    // Checked here ahead of with_modal_context so that the error names the requested tab.
    if (registry().modal == nullptr) {
        throw std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
    }
    with_modal_context([&](TabbedModal* modal) { modal->select_tab_by_id(id); });
}

void open_config_modal() {
    with_modal_context([](TabbedModal* modal) { modal->open(); });
}

bool close_config_modal() {
    return with_modal_context([](TabbedModal* modal) { return modal->close(); });
}

void reset_config_registry_for_tests() {
    // Only forgets the modal, without destroying it. The tabs go before the configurations their
    // callbacks refer to.
    registry().modal = nullptr;
    registry().tabs.clear();
    registry().configs.clear();
    registry().loaded = false;
}

} // namespace recompui::config
