/*
 * Draws the hash, copy and replace controls of one texture and edits its replacement entry through
 * the texture cache. A context built once per frame carries the cache, the file dialog and the IDs
 * of three refusal popups. The panels open those popups by ID, and one later or earlier call to
 * replacementPopups in the same ID scope draws them. Edits need a pack loaded as a single
 * directory.
 */
#include "renderer/inspector/texture_replacement_panel.h"

#include <cinttypes>
#include <cstdio>
#include <system_error>

#include <imgui_internal.h>

#include "renderer/inspector/imgui_controls.h"
#include "renderer/textures/texture_cache.h"

namespace RO64 {
namespace {

constexpr const char* kDirectoryOnly = "Replace directory only";
constexpr const char* kOutdated = "Replace outdated";
constexpr const char* kError = "Replace error";

// Packs of this hash version or older must be rehashed before entries can be added by hand.
constexpr uint32_t kOutdatedHashVersion = 4;

// BeginPopupModal returns true only while the popup is open, and EndPopup may be called only then.
// No open flag is passed, so the title bar has no close button and the button below closes it.
void modal(const char* name, const char* text, const char* close) {
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(text);
        if (ImGui::Button(close)) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Checks the pack before asking for a file, so the player is not sent through a dialog whose
// answer would be refused. A missing dialog or a cancelled one ends without a message.
void replace(const ReplacementPanelContext& context, uint64_t hash, ReplacementShift shiftHint) {
    const TextureCache::ReplacementSummary summary = context.cache->replacementSummary();
    if (!summary.singleDirectory || summary.sources.empty()) {
        // Opened by the stored ID: opening by name here would hash the name with the panel's own
        // ID scope and miss the popup drawn outside it.
        ImGui::OpenPopupEx(context.directoryOnlyPopup);
        return;
    }
    if (summary.configuration.hashVersion <= kOutdatedHashVersion) {
        ImGui::OpenPopupEx(context.outdatedPopup);
        return;
    }
    if (!context.openFile) {
        return;
    }
    // The summary was taken before this dialog, and the folder used below is the one it named
    // then.
    const std::filesystem::path file = context.openFile({FileDialogFilter("Image Files", "dds,png")});
    if (file.empty()) {
        return;
    }
    // Outside the folder (no relative path, or one through "..") the cache loads nothing; neither does it
    // take a file it cannot read as an image. Both say so instead of doing nothing.
    const std::string relative = packRelativePath(file, summary.sources.front().dirOrZipPath);
    if (relative.empty() || !context.cache->replaceTexture(hash, relative, shiftHint)) {
        ImGui::OpenPopupEx(context.errorPopup);
    }
}

} // namespace

ReplacementPanelContext makeReplacementPanelContext(TextureCache* cache, PathDialog openFile) {
    ReplacementPanelContext context;
    context.cache = cache;
    context.openFile = std::move(openFile);
    // GetID hashes the name with the current ID stack, so these match the popups only if modal()
    // runs under the same stack.
    context.directoryOnlyPopup = ImGui::GetID(kDirectoryOnly);
    context.outdatedPopup = ImGui::GetID(kOutdated);
    context.errorPopup = ImGui::GetID(kError);
    return context;
}

void replacementPopups(const ReplacementPanelContext&) {
    modal(kError, "The texture must be relative to the current texture pack's directory.",
          "Close##replaceError");
    modal(
        kOutdated,
        "The texture database must be upgraded before being able to do manual replacements (use the texture "
        "hasher tool).",
        "Close##replaceOutdated");
    modal(kDirectoryOnly, "Textures can only be replaced when loading a texture pack as a single directory.",
          "Close##replaceDirectoryOnly");
}

void textureReplacementPanel(const ReplacementPanelContext& context, uint64_t hash,
                             ReplacementShift shiftHint) {
    // Sixteen hex digits and the terminator. Hash 0x1a becomes "000000000000001a"; the clipboard
    // gets these digits without the "0x" shown in the window.
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016" PRIx64, hash);
    ImGui::Text("Hash: 0x%s", digits);
    if (context.cache != nullptr) {
        ImGui::SameLine();
        if (ImGui::Button("Replace")) {
            replace(context, hash, shiftHint);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) {
        ImGui::SetClipboardText(digits);
    }
    if (context.cache == nullptr) {
        return;
    }
    // Looked up after the Replace button, so a replacement made in this frame can already show
    // below.
    std::optional<ReplacementResolvedPath> entry = context.cache->replacementEntry(hash);
    if (!entry) {
        return;
    }
    const bool editable = context.cache->replacementSummary().singleDirectory;
    ImGui::BeginDisabled(!editable);
    ImGui::Text("Replacement: %s", entry->relativePath.c_str());
    // The combo works on the local entry; the choice reaches the cache only through the setter.
    if (enumCombo("Shift", entry->databaseShift, {"None", "Half", "Auto"})) {
        context.cache->setReplacementShift(hash, entry->databaseShift);
    }
    if (enumCombo("Operation", entry->databaseOperation, {"Preload", "Stream", "Stall", "Auto"})) {
        context.cache->setReplacementOperation(hash, entry->databaseOperation);
    }
    ImGui::EndDisabled();
    if (!editable) {
        ImGui::TextUnformatted(kSingleDirectoryNote);
    }
}

std::string packRelativePath(const std::filesystem::path& file, const std::filesystem::path& directory) {
    std::error_code error;
    // Weakly canonical paths have their links resolved but may end in parts that do not exist. For
    // directory /p/tex, the file /p/tex/a/b.png gives "a/b.png" and /p/c.png gives "../c.png".
    const std::filesystem::path canonicalFile = std::filesystem::weakly_canonical(file, error);
    if (error) {
        return {};
    }
    const std::filesystem::path canonicalDirectory = std::filesystem::weakly_canonical(directory, error);
    if (error) {
        return {};
    }
    const std::u8string relative = canonicalFile.lexically_relative(canonicalDirectory).generic_u8string();
    // A u8string may have its own character type, so its bytes are copied one by one into a plain
    // string that holds the same UTF-8.
    return std::string(relative.begin(), relative.end());
}

} // namespace RO64
