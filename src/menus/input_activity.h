// A dot and a text that say whether a device produced input in the last 250 ms: "Input: <device>" in
// the success colours while it does, "Input: Idle" otherwise. Texts and colours are written only when
// they change, so a page may update it every frame.
#pragma once

#include <cstdint>
#include <string>

#include "ui/widgets/basic.h"

namespace recompui {

class InputActivity : public Element {
public:
    static constexpr int64_t kActiveWindowNs = 250'000'000;

    InputActivity(ResourceId id, Element* parent);
    std::string_view get_type_name() const override { return "InputActivity"; }

    // ns_since_input as the input mapping gives it; its largest value means "never".
    void update(int64_t ns_since_input, const std::string& activity_label);

    const std::string& get_shown_text() const { return shown_text; }
    bool is_active() const { return active; }
    Element* get_dot() const { return dot; }
    Label* get_label() const { return label; }

private:
    Element* dot = nullptr;
    Label* label = nullptr;
    std::string shown_text = "Input: Idle";
    bool active = false;
};

} // namespace recompui
