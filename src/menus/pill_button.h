// A compact, fully rounded button with an optional icon and an optional text, coloured by one of the
// button styles and sized by its outer height (20, 32, 56 or 72 dp). The assign-players modal's waiting
// card uses one to add the keyboard as a player.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/widgets/basic.h"

namespace recompui {

class PillButton : public Element {
public:
    PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& svg_src,
               ButtonStyle button_style, int size);
    std::string_view get_type_name() const override { return "PillButton"; }
    void process_event(const Event& e) override;

    void add_pressed_callback(std::function<void()> callback) {
        pressed_callbacks.push_back(std::move(callback));
    }
    // A value outside the enumeration is stored and changes no colour.
    void set_button_style(ButtonStyle button_style);

    ButtonStyle get_button_style() const { return button_style; }
    Svg* get_icon() const { return icon; }
    Label* get_label() const { return label; }

private:
    ButtonStyle button_style = ButtonStyle::Primary;
    int size = 56;
    ButtonStateStyles states;
    std::vector<std::function<void()>> pressed_callbacks;
    Svg* icon = nullptr;
    Label* label = nullptr;
};

} // namespace recompui
