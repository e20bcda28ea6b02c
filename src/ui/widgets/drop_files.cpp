/*
 * Keeps one process-wide set of installer hooks and runs each drop through them in a fixed order.
 * What start puts in the pending lists decides the path: errors lead to a rollback, an existing
 * target leads to a question, and anything else is committed at once. The direct path and the
 * Overwrite button both end in commit, which shows errors and then rescans the mods.
 */
#include "ui/widgets/drop_files.h"

#include <memory>

#include "ui/core/services.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/widgets/prompt.h"

namespace recompui {
namespace {

// Every hook is empty until set_mod_installer runs, so each one is tested before it is called.
ModInstaller installer;

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != 0)
            text += "\n";
        text += lines[i];
    }
    return text;
}

// What the commit could not do is shown like the installer's own problems.
void report_errors(const std::vector<std::string>& errors) {
    if (!errors.empty())
        open_info_prompt("Error Installing Mods", join_lines(errors), "OK", {}, ButtonStyle::Tertiary);
}

void rescan_mod_list() {
    ScopedContextRelease release;
    if (installer.update_mod_list)
        installer.update_mod_list(true);
}

// The rescan runs even when finish reports errors, because some files may already have been moved
// into place.
void commit(PendingInstallation& pending) {
    std::vector<std::string> errors;
    if (installer.finish)
        installer.finish(pending, errors);
    report_errors(errors);
    rescan_mod_list();
}

void roll_back(PendingInstallation& pending) {
    std::vector<std::string> errors;
    if (installer.cancel)
        installer.cancel(pending, errors);
}

} // namespace

std::string ModVersion::to_string() const {
    std::string text = std::to_string(major);
    text += ".";
    text += std::to_string(minor);
    text += ".";
    text += std::to_string(patch);
    text += suffix;
    return text;
}

void set_mod_installer(ModInstaller value) {
    installer = std::move(value);
}

void drop_files(const std::vector<std::filesystem::path>& paths) {
    if (services::is_game_started() || !installer.start)
        return;
    // Must come before open_config_modal, since the chosen tab applies to the next opening.
    if (installer.set_config_tab)
        installer.set_config_tab("mods");
    hide_all_contexts();
    if (menu_services().open_config_modal)
        menu_services().open_config_modal();

    open_notification("Installing Mods", "Please Wait");
    PendingInstallation pending;
    installer.start(paths, pending);
    close_prompt();

    // One error rejects the whole batch, including files that were prepared without a problem.
    if (!pending.errors.empty()) {
        open_info_prompt("Error Installing Mods", join_lines(pending.errors), "OK", {},
                         ButtonStyle::Tertiary);
        roll_back(pending);
        return;
    }

    std::vector<std::string> lines;
    for (const PendingModInstall& install : pending.installs) {
        if (!install.target_exists)
            continue;
        // Used when no known mod matches the file: the version defaults to 0.0.0, giving a line
        // such as "? (0.0.0) -> Foo (1.2.0)".
        InstalledMod old{"?", {}};
        if (installer.installed_mod_for_file) {
            if (std::optional<InstalledMod> known =
                    installer.installed_mod_for_file(install.target.filename().string()))
                old = *known;
        }
        std::string line;
        if (old.display_name != install.display_name) {
            line = old.display_name + " (" + old.version.to_string() + ") -> ";
            line += install.display_name + " (" + install.version.to_string() + ")";
        } else {
            line = install.display_name + " (" + old.version.to_string() + " -> ";
            line += install.version.to_string() + ")";
        }
        lines.push_back(std::move(line));
    }

    if (lines.empty()) {
        commit(pending);
        return;
    }
    // The button callbacks can outlive this call, so they own heap copies instead of referring to
    // the local. The copy has to be made first, because the next line moves pending away.
    auto for_confirm = std::make_shared<PendingInstallation>(pending);
    auto for_cancel = std::make_shared<PendingInstallation>(std::move(pending));
    open_choice_prompt(
        "Overwrite Mods?", join_lines(lines), "Overwrite", "Cancel",
        [for_confirm] {
            // Installed mods hold their files open, so they are closed before commit replaces
            // them.
            if (installer.close_mods)
                installer.close_mods();
            commit(*for_confirm);
        },
        [for_cancel] { roll_back(*for_cancel); }, ButtonStyle::Success, ButtonStyle::Danger, 1);
}

} // namespace recompui
