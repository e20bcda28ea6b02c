// A number between a minimum and a maximum: a text showing the value, then a rail with a round
// handle. Clicks and drags on the rail area and the left/right keys change it, snapped to a step.
// Non-finite values are ignored, integer conversions saturate, and a track with no width is ignored.
#pragma once

#include <functional>
#include <vector>

#include "ui/widgets/basic.h"

namespace recompui {

enum class SliderType : uint32_t { Decimal = 0, Percent = 1, Integer = 2 };

class Slider : public Element {
public:
    Slider(ResourceId id, Element* parent, SliderType type);
    std::string_view get_type_name() const override { return "Slider"; }

    void set_value(double v) { set_value_internal(v, false, false); }
    double get_value() const { return value; }
    void set_min_value(double v) { min_value = v; }
    void set_max_value(double v) { max_value = v; }
    void set_step_value(double v) { step_value = v; }
    void set_precision(int32_t p) { precision = p; }
    void add_value_changed_callback(std::function<void(double)> cb) {
        value_changed_callbacks.push_back(std::move(cb));
    }
    void set_focus_callback(std::function<void(bool)> cb) { focus_callback = std::move(cb); }

    void process_event(const Event& e) override;
    InputValue get_input_value() const override { return value; }
    void set_input_value(const InputValue& v) override;

    // The value for a pointer at x (engine pixels) over the track; the user path of clicks and drags.
    void pointer_at(float x);
    Clickable* get_track() const { return track; }
    Clickable* get_handle() const { return handle; }
    Label* get_value_label() const { return value_label; }
    // Where the handle stands, 0 to 100 (percent of the rail).
    float handle_percent() const;

private:
    void set_value_internal(double v, bool force, bool notify);
    void update_label_text();

    SliderType slider_type;
    Label* value_label = nullptr;
    Clickable* track = nullptr;
    Clickable* rail = nullptr;
    Clickable* handle = nullptr;
    double value = 50;
    double min_value = 0;
    double max_value = 100;
    double step_value = 0;
    int32_t precision = 0;
    std::vector<std::function<void(double)>> value_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace recompui
