/*
 * Draws the library window from the library's present contents on each call and writes edits
 * straight back into it. A picked draw call takes a detour: `selectDrawCall` parks it in `preset`
 * and raises `drawCallSelected`, and it joins the library's map only when Add is pressed under a
 * typed name. Edits to stored presets are gathered in one flag during the frame and acted on once
 * at its end.
 */
#include "renderer/inspector/preset_editor.h"

#include <cinttypes>
#include <cstdio>

#include <imgui.h>

namespace RO64 {

// The material chosen for an earlier preset is kept, since just the key and the mask are replaced
// here.
void PresetEditor::selectDrawCall(const DrawCallKey& key) {
    preset.key = key;
    preset.mask.otherModeL = preset.mask.otherModeH = preset.mask.geometryMode = 0xFFFFFFFFu;
    preset.mask.attribute = ~uint64_t(0);
    drawCallSelected = true;
    // A collapsed window makes `Begin` return false and `libraryWindow` leave early, so it is
    // opened before it gets the focus.
    ImGui::SetWindowCollapsed(kLibraryWindowName, false);
    ImGui::SetWindowFocus(kLibraryWindowName);
}

namespace {

// A text field over a std::string (1.86's core has no string-backed input).
bool inputString(const char* label, std::string& text) {
    // Holds 256 characters and a terminator. `copy` writes no terminator, so the zero fill
    // supplies it. Longer text is cut in the field, but `text` itself is replaced only once the
    // user edits it.
    char buffer[257] = {};
    text.copy(buffer, sizeof(buffer) - 1);
    if (!ImGui::InputText(label, buffer, sizeof(buffer))) {
        return false;
    }
    text = buffer;
    return true;
}

// Returns true on any pick, even of the entry already chosen. With an empty map nothing can be
// picked and `name` stays as it is.
bool materialCombo(const char* label, std::string& name,
                   const std::map<std::string, PresetMaterial>& materials) {
    bool changed = false;
    if (ImGui::BeginCombo(label, name.empty() ? "(none)" : name.c_str())) {
        for (const auto& [materialName, material] : materials) {
            if (ImGui::Selectable(materialName.c_str(), materialName == name)) {
                name = materialName;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

} // namespace

void PresetEditor::libraryWindow(PresetLibrary& library, const std::filesystem::path& file) {
    if (!ImGui::Begin(kLibraryWindowName)) {
        // Dear ImGui wants `End` after every `Begin`, whatever it returned, unlike `EndCombo`,
        // which is called only for an open combo.
        ImGui::End();
        return;
    }
    bool changed = false;
    // Removal waits until after the loop, because erasing the current map entry would invalidate
    // the iterator the loop still has to advance.
    std::string erase;
    for (auto& [name, drawCall] : library.drawCalls.presets) {
        // The widgets of every row share the same labels, so the preset's name in the ID stack is
        // what tells them apart.
        ImGui::PushID(name.c_str());
        changed |= ImGui::Checkbox("##enabled", &drawCall.enabled);
        ImGui::SameLine();
        ImGui::TextUnformatted(name.c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(160.0f);
        changed |= materialCombo("##material", drawCall.materialPresetName, library.materials);
        ImGui::SameLine();
        if (ImGui::SmallButton("Delete")) {
            erase = name;
        }
        ImGui::PopID();
    }
    if (!erase.empty()) {
        library.drawCalls.presets.erase(erase);
        changed = true;
    }

    ImGui::Separator();
    if (drawCallSelected) {
        ImGui::Text("New preset from the draw call with combiner %08X %08X", preset.key.combineH,
                    preset.key.combineL);
        // Results are ignored here: the pending preset is not in the library yet, so editing it
        // changes no match.
        inputString("Name", newPresetName);
        materialCombo("Material", preset.materialPresetName, library.materials);
        ImGui::BeginDisabled(newPresetName.empty());
        if (ImGui::Button("Add")) {
            // A name already in the map has its preset overwritten by the new one.
            library.drawCalls.presets[newPresetName] = preset;
            newPresetName.clear();
            drawCallSelected = false;
            changed = true;
        }
        ImGui::EndDisabled();
    } else {
        ImGui::TextUnformatted("Pick a draw call in the debugger to make a preset of it.");
    }

    ImGui::Separator();
    std::string error;
    if (ImGui::Button("Save")) {
        message = writePresetFile(file, library, error) ? "Saved " + file.string() : error;
    }
    ImGui::SameLine();
    if (ImGui::Button("Load")) {
        if (readPresetFile(file, library, error)) {
            message = "Loaded " + file.string();
        } else {
            message = error;
            std::fprintf(stderr, "[RO64] Presets: %s\n", error.c_str());
        }
    }
    if (!message.empty()) {
        ImGui::TextWrapped("%s", message.c_str());
    }
    if (changed) {
        library.drawCalls.forgetResolutions();
    }
    ImGui::End();
}

} // namespace RO64
