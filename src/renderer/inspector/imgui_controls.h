// Small Dear ImGui controls the inspector's tabs share.
#pragma once

#include <initializer_list>

#include <imgui.h>

namespace RO64 {

// A combo over `labels` on an enumeration (item i is value i); true when a different item was chosen.
template <typename Enum>
bool enumCombo(const char* label, Enum& value, std::initializer_list<const char*> labels) {
    int index = int(value);
    if (!ImGui::Combo(label, &index, labels.begin(), int(labels.size())) || index == int(value)) {
        return false;
    }
    value = Enum(index);
    return true;
}

} // namespace RO64
