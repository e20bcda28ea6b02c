// The panel the debugger shows under each texture it lists: the texture's hash, "Copy hash", "Replace"
// with an image of the loaded pack folder, and the shift and operation of its replacement entry.
//
// Runs on the graphics thread inside the inspector's frame; the texture cache takes its own locks. The
// three refusals are modal popups opened by ID, so the panels of one frame share them: the debugger
// builds the context (which takes the IDs in its own ID scope) and draws the popups once per frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "renderer/app/file_dialog_filter.h"
#include "renderer/packs/replacement_database.h"

namespace RO64 {

class TextureCache;

inline constexpr const char* kSingleDirectoryNote =
    "Properties can only be edited when loading a texture pack as a single directory.";

// A file dialog the panels ask for a path (empty: cancelled).
using PathDialog = std::function<std::filesystem::path(const std::vector<FileDialogFilter>&)>;

struct ReplacementPanelContext {
    TextureCache* cache = nullptr;
    PathDialog openFile;
    ImGuiID directoryOnlyPopup = 0;
    ImGuiID outdatedPopup = 0;
    ImGuiID errorPopup = 0;
};

// Takes the popups' IDs in the current ID scope, where `replacementPopups` must draw them.
ReplacementPanelContext makeReplacementPanelContext(TextureCache* cache, PathDialog openFile);
void replacementPopups(const ReplacementPanelContext& context);

// The panel of one texture; the caller gives it its own ID scope.
void textureReplacementPanel(const ReplacementPanelContext& context, uint64_t hash,
                             ReplacementShift shiftHint);

// `file` relative to `directory` once both are made weakly canonical, with forward slashes; empty when
// no relative path exists. A file outside the folder comes back starting with "..".
std::string packRelativePath(const std::filesystem::path& file, const std::filesystem::path& directory);

} // namespace RO64
