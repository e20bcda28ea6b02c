// Ready-made widgets for text, buttons, images, scrolling areas and text entry, plus the small
// building blocks other widgets and the program's pages use: focus borders, clickable areas and flex
// containers. Each builds its look from Style setters in theme colours and reacts only to converted
// UI events; user changes call the widget's callbacks, program changes are silent.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/core/element.h"

namespace recompui {

enum class LabelStyle : uint32_t { Small = 0, Normal = 1, Large = 2, Header = 3 };
enum class ButtonStyle : uint32_t { Primary, Secondary, Tertiary, Success, Warning, Danger, Basic };
enum class ScrollDirection : uint32_t { Horizontal = 0, Vertical = 1 };

class Label : public Element {
public:
    Label(ResourceId id, Element* parent, LabelStyle style);
    Label(ResourceId id, Element* parent, const std::string& text, Typography typography);
    Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style);
    std::string_view get_type_name() const override { return "Label"; }
};

class PseudoBorder : public Element {
public:
    PseudoBorder(ResourceId id, Element* parent, bool inside, float width, float gap);
    std::string_view get_type_name() const override { return "PseudoBorder"; }
};

// Invisible until its parent shows the "focus" state; then it pulses.
class FocusBorder : public PseudoBorder {
public:
    FocusBorder(ResourceId id, Element* parent, bool wide);
    std::string_view get_type_name() const override { return "FocusBorder"; }
    void process_event(const Event& e) override;
};

// The looks a button takes when hovered, focused, disabled, and hovered while disabled.
struct ButtonStateStyles {
    Style hover, focus, disabled, hover_disabled;
    // The button's border and fill in `color` (filled or outlined, as the button styles have them), the
    // same brighter when hovered or focused, then the four looks attached to their states.
    void attach(Element& button, ThemeColor color, bool filled);
    // Text bright when hovered or focused; dim, half transparent and without the pointer when disabled.
    void set_text_looks_fading_when_disabled();
};

// An Enable event on a button: the "disabled" state, the pointer cursor and taking the focus follow it.
void show_enabled(Element& button, bool on);

class Button : public Element {
public:
    Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style, int32_t size = 72);
    std::string_view get_type_name() const override { return "Button"; }
    void add_pressed_callback(std::function<void()> callback) {
        pressed_callbacks.push_back(std::move(callback));
    }
    void apply_button_style(ButtonStyle style);
    void set_text(std::string_view text) override;
    void process_event(const Event& e) override;
    Label* get_label() const { return label; }

private:
    void apply_theme_colors(ThemeColor color, bool filled);

    ButtonStyle button_style;
    int32_t size;
    ButtonStateStyles states;
    std::vector<std::function<void()>> pressed_callbacks;
    Label* label = nullptr;
};

class ScrollContainer : public Element {
public:
    ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction);
    std::string_view get_type_name() const override { return "ScrollContainer"; }
    // For content with nothing to focus (a long text): the container itself takes the focus, framed
    // while it has it, and the arrows along its direction scroll it a step at a time; at its end they
    // move the focus on as usual. A keyboard or controller player reads it all this way.
    void enable_key_scrolling();
    bool handle_navigation_key(Rml::Event& event) override;
    void process_event(const Event& e) override;

private:
    ScrollDirection direction;
    bool key_scrolling = false;
    Style focus_style;
};

class Svg : public Element {
public:
    Svg(ResourceId id, Element* parent, const std::string& src);
    std::string_view get_type_name() const override { return "Svg"; }
};

class TextInput : public Element {
public:
    TextInput(ResourceId id, Element* parent, bool text_visible = true);
    std::string_view get_type_name() const override { return "TextInput"; }
    void set_text(std::string_view text) override;
    const std::string& get_text() const { return text; }
    void add_text_changed_callback(std::function<void(const std::string&)> cb) {
        text_changed_callbacks.push_back(std::move(cb));
    }
    void set_focus_callback(std::function<void(bool)> cb) { focus_callback = std::move(cb); }
    void process_event(const Event& e) override;

private:
    std::string text;
    std::vector<std::function<void(const std::string&)>> text_changed_callbacks;
    std::function<void(bool)> focus_callback;
    Style focus_style;
};

// A plain area that reports left-button presses (on mouse-down) and drags with pointer positions.
class Clickable : public Element {
public:
    Clickable(ResourceId id, Element* parent, bool draggable = false);
    std::string_view get_type_name() const override { return "Clickable"; }
    void add_pressed_callback(std::function<void(float, float)> cb) { pressed.push_back(std::move(cb)); }
    void add_dragged_callback(std::function<void(float, float, DragPhase)> cb) {
        dragged.push_back(std::move(cb));
    }
    void process_event(const Event& e) override;

private:
    std::vector<std::function<void(float, float)>> pressed;
    std::vector<std::function<void(float, float, DragPhase)>> dragged;
};

// A flex row or column that subscribes to no events; an optional mask makes it listen (radio groups).
class Container : public Element {
public:
    Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
              uint32_t events = 0);
    std::string_view get_type_name() const override { return "Container"; }
};

// An image by path or by the name of an image registered from memory; callers size it.
class Image : public Element {
public:
    Image(ResourceId id, Element* parent, std::string_view source);
    std::string_view get_type_name() const override { return "ImageView"; }
};

// A round button showing an SVG icon; the Button's colour rules, but a disabled one only dims.
class IconButton : public Element {
public:
    IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style,
               int32_t size = 56);
    std::string_view get_type_name() const override { return "IconButton"; }
    void add_pressed_callback(std::function<void()> callback) {
        pressed_callbacks.push_back(std::move(callback));
    }
    void apply_button_style(ButtonStyle style);
    void apply_theme_colors(ThemeColor color, bool filled);
    void process_event(const Event& e) override;
    Svg* get_icon() const { return icon; }

private:
    ButtonStyle button_style;
    int32_t size;
    ButtonStateStyles states;
    std::vector<std::function<void()>> pressed_callbacks;
    Svg* icon = nullptr;
};

} // namespace recompui
