/*
 * Takes one batch of mod files from staging to its end. drop_files brings up the mods tab, has the
 * installer fill a ModInstallation, and hands that to commit or roll_back. With no problems and
 * nothing to overwrite, the commit follows at once. Otherwise the decision is left to prompt
 * callbacks that run after drop_files has returned, so they own the installation data they need.
 */
#include "menus/drop_files.h"

#include <memory>
#include <string>

#include "guestos/run_state.h"
#include "menus/config_modal.h"
#include "menus/mod_installer.h"
#include "menus/mod_menu.h"
#include "menus/mod_queries.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/widgets/prompt.h"

namespace recompui {
namespace {

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += "\n";
        }
        text += line;
    }
    return text;
}

void show_errors(const std::vector<std::string>& errors) {
    open_info_prompt("Error Installing Mods", join_lines(errors), "OK", {}, ButtonStyle::Tertiary);
}

// Puts every staged copy in place and has the mods page rescan. What the commit could not do is
// shown like the installer's own problems rather than passed over.
void commit(const ModInstallation& installation) {
    std::vector<std::string> errors;
    finish_pending_mod_installs(installation, errors);
    {
        // The inner block ends the release before show_errors runs, so the context is given up for
        // the rescan alone.
        ScopedContextRelease release;
        update_mod_list(true);
    }
    if (!errors.empty()) {
        show_errors(errors);
    }
}

void roll_back(const ModInstallation& installation) {
    std::vector<std::string> ignored;
    cancel_pending_mod_installs(installation, ignored);
}

// "old (1.0.0) -> new (1.1.0)", or "name (1.0.0 -> 1.1.0)" when the names agree.
std::string overwrite_line(const PendingModInstall& install) {
    // The question mark and 0.0.0 stay when the target's file name leads to no mod id or no
    // details are found, giving "? (0.0.0) -> New (1.1.0)".
    std::string old_name = "?";
    recomp::Version old_version{0, 0, 0, {}};
    const std::string old_id = mod_queries().get_mod_id_from_filename(install.target_path.filename());
    if (!old_id.empty()) {
        if (std::optional<recomp::mods::ModDetails> details = mod_queries().get_details_for_mod(old_id)) {
            old_name = details->display_name;
            old_version = details->version;
        }
    }
    if (old_name == install.display_name) {
        return old_name + " (" + old_version.to_string() + " -> " + install.version.to_string() + ")";
    }
    return old_name + " (" + old_version.to_string() + ") -> " + install.display_name + " (" +
           install.version.to_string() + ")";
}

} // namespace

void drop_files(const std::vector<std::filesystem::path>& paths) {
    if (recomp::is_game_started()) {
        return;
    }
    ScopedContextRelease caller;
    config::set_config_tab("mods");
    hide_all_contexts();
    config::open_config_modal();

    open_notification("Installing Mods", "Please Wait");
    ModInstallation installation;
    start_mod_installation(paths, installation);
    close_prompt();

    // One bad file stops the whole batch: of three files with one error, the two good ones are
    // rolled back too.
    if (!installation.errors.empty()) {
        show_errors(installation.errors);
        roll_back(installation);
        return;
    }
    std::vector<std::string> overwrites;
    for (const PendingModInstall& install : installation.pending_installs) {
        if (install.replaces_existing) {
            overwrites.push_back(overwrite_line(install));
        }
    }
    if (overwrites.empty()) {
        commit(installation);
        return;
    }
    // The copy has to come before the move, which gives the installation's contents away. Shared
    // ownership keeps each copy alive as long as its callback.
    auto for_confirm = std::make_shared<const ModInstallation>(installation);
    auto for_cancel = std::make_shared<const ModInstallation>(std::move(installation));
    open_choice_prompt(
        "Overwrite Mods?", join_lines(overwrites), "Overwrite", "Cancel",
        [for_confirm] {
            // Mods are closed before their files are replaced; the direct commit above needs no
            // such step because it replaces nothing.
            mod_queries().close_mods();
            commit(*for_confirm);
        },
        [for_cancel] { roll_back(*for_cancel); }, ButtonStyle::Success, ButtonStyle::Danger, 1);
}

} // namespace recompui
