// Installing mod files dropped onto the window or picked in the mods page's "Install Mods" dialog: the
// configuration modal on its mods tab in front of everything else, a wait notice while the installer
// copies each file beside its target as ".new", then one notice listing every problem (and nothing
// installed), the commit, or a question before installed mods are overwritten whose answer commits
// or rolls back. A commit closes open mods first when it replaces any and ends with a rescan of the
// mods folder for the mods page.
//
// Runs on the thread that received the drop or the dialog's answer; the question's answer runs later
// on the thread that pumps the menus, on its own copy of the pending installation. Does nothing once
// the game has started.
#pragma once

#include <filesystem>
#include <vector>

namespace recompui {

void drop_files(const std::vector<std::filesystem::path>& paths);

} // namespace recompui
