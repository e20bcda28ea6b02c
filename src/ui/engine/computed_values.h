// The resolved style of one element: keywords as enums, lengths in px (dp and em applied),
// percentages kept for layout to resolve against the containing block.
#pragma once

#include "ui/engine/property.h"

namespace Rml {

struct LengthValue {
    enum Type : uint8_t { Px, Percent, Auto, None };
    float value = 0;
    Type type = Px;
    bool IsAuto() const { return type == Auto; }
    bool IsDefinite(bool base_known) const { return type == Px || (type == Percent && base_known); }
    bool operator==(const LengthValue&) const = default;
    // Px of the value against a base; Auto and None read as the fallback.
    float Resolve(float base, float fallback = 0) const {
        return type == Px ? value : type == Percent ? value * base * 0.01f : fallback;
    }
};

struct NavValue {
    enum Type : uint8_t { None, Auto, Selector };
    Type type = None;
    std::shared_ptr<const String> selector; // set for Selector
    bool operator==(const NavValue& o) const {
        return type == o.type &&
               (selector == o.selector || (selector && o.selector && *selector == *o.selector));
    }
};

// A text of a style that few distinct values take (font families, cursor names): each distinct text
// is kept once for the program's life, so styles copy and compare it as a pointer.
class StyleString {
public:
    StyleString() : text_(&kEmptyText) {}
    explicit StyleString(std::string_view text) : text_(&Intern(text)) {}
    const String& str() const { return *text_; }
    operator const String&() const { return *text_; }
    bool empty() const { return text_->empty(); }
    bool operator==(const StyleString& o) const { return text_ == o.text_; }

private:
    static const String& Intern(std::string_view text);
    static inline const String kEmptyText;
    const String* text_;
};

struct ComputedValues {
    // First: an element keeps it in the cache line of its own that moving its transform reads.
    TransformPtr transform;
    Style::Display display = Style::Display::Inline;
    Style::Position position = Style::Position::Static;
    Style::BoxSizing box_sizing = Style::BoxSizing::ContentBox;
    Style::Overflow overflow_x = Style::Overflow::Visible, overflow_y = Style::Overflow::Visible;
    Style::Visibility visibility = Style::Visibility::Visible;
    Style::FontStyle font_style = Style::FontStyle::Normal;
    Style::TextAlign text_align = Style::TextAlign::Left;
    Style::TextTransform text_transform = Style::TextTransform::None;
    Style::WhiteSpace white_space = Style::WhiteSpace::Normal;
    Style::Drag drag = Style::Drag::None;
    Style::TabIndex tab_index = Style::TabIndex::None;
    Style::Focus focus = Style::Focus::Auto;
    Style::PointerEvents pointer_events = Style::PointerEvents::Auto;
    Style::FlexDirection flex_direction = Style::FlexDirection::Row;
    Style::FlexWrap flex_wrap = Style::FlexWrap::Nowrap;
    Style::AlignItems align_items = Style::AlignItems::Stretch;
    Style::AlignContent align_content = Style::AlignContent::Stretch;
    Style::AlignSelf align_self = Style::AlignSelf::Auto;
    Style::JustifyContent justify_content = Style::JustifyContent::FlexStart;

    LengthValue margin[4], padding[4], radius[4];
    float border_width[4] = {0, 0, 0, 0};
    LengthValue inset[4] = {
        {0, LengthValue::Auto}, {0, LengthValue::Auto}, {0, LengthValue::Auto}, {0, LengthValue::Auto}};
    LengthValue width{0, LengthValue::Auto}, height{0, LengthValue::Auto};
    LengthValue min_width{0, LengthValue::Auto}, min_height{0, LengthValue::Auto};
    LengthValue max_width{0, LengthValue::None}, max_height{0, LengthValue::None};
    LengthValue flex_basis{0, LengthValue::Auto};
    LengthValue row_gap, column_gap;
    float flex_grow = 0, flex_shrink = 1;

    Colourb border_color[4];
    Colourb background_color{0, 0, 0, 0};
    Colourb color{255, 255, 255, 255};
    Colourb image_color{255, 255, 255, 255};
    float opacity = 1;

    StyleString font_family;
    int font_weight = 400;
    float font_size = 16;
    float letter_spacing = 0;
    // Line height: a px value, or "normal" (font metrics) when line_height_normal is set.
    float line_height = 0;
    bool line_height_normal = true;
    bool z_index_auto = true;
    int z_index = 0;
    StyleString cursor;
    NavValue nav[4]; // up, right, down, left

    // The property value each field came from, for GetProperty().
    bool IsScrollContainer() const {
        return overflow_x != Style::Overflow::Visible || overflow_y != Style::Overflow::Visible;
    }
    bool operator==(const ComputedValues&) const = default;
};

// True when two styles of one element place and size it alike, so a change from one to the other
// needs new geometry but no layout: they differ at most in colours, opacity, visibility, transform,
// cursor or navigation targets.
bool SameLayout(const ComputedValues& a, const ComputedValues& b);
// True when the two differ in their transform alone, and both have one.
bool OnlyTransformMoved(const ComputedValues& a, const ComputedValues& b);

} // namespace Rml
