// The IDs of Dear ImGui items that tests press by ID (as keyboard navigation would activate them),
// hashed the way the window, tab bar, tab and control scopes stack them.
#pragma once

#include <initializer_list>

#include <imgui.h>
#include <imgui_internal.h>

namespace RO64::test {

// The ID of the item reached by `path` from a window: each name hashed into the ID of the one before.
inline ImGuiID idOf(std::initializer_list<const char*> path) {
    ImGuiID id = 0;
    for (const char* name : path) {
        id = ImHashStr(name, 0, id);
    }
    return id;
}

// The ID of item `index` of the combo popup that is open (a combo's items sit in its own popup window,
// each under the ID scope of its index).
inline ImGuiID comboItemId(int index, const char* label) {
    return ImHashStr(label, 0, ImHashData(&index, sizeof(index), ImHashStr("##Combo_00")));
}

inline ImGuiID selectableInCombo(const char* label) {
    return ImHashStr(label, 0, ImHashStr("##Combo_00"));
}

} // namespace RO64::test
