/*
 * Turns typed style calls into engine properties kept in the style's property map. The setters
 * convert lengths, keywords and colours through a few small helpers that end in set_property,
 * where a new value replaces the old one for the same property. Reading goes through properties()
 * and depends on the value types the setters store. Two parts build on earlier state: hiding and
 * unhiding hand the last visible display over in saved_display, and transforms are merged by kind
 * of primitive instead of being overwritten.
 */
#include "ui/core/style.h"

#include <algorithm>
#include <stdexcept>

#include "ui/core/element.h"

namespace recompui {

using P = Rml::PropertyId;

namespace {

Rml::Property::Unit to_rml_unit(Unit u) {
    switch (u) {
    case Unit::Px:
        return Rml::Property::PX;
    case Unit::Dp:
        return Rml::Property::DP;
    case Unit::Percent:
        return Rml::Property::PERCENT;
    }
    // Reached only by a value cast from an integer that matches no enumerator.
    return Rml::Property::UNKNOWN;
}

P nav_property(NavDirection d) {
    switch (d) {
    case NavDirection::Up:
        return P::NavUp;
    case NavDirection::Right:
        return P::NavRight;
    case NavDirection::Down:
        return P::NavDown;
    case NavDirection::Left:
        return P::NavLeft;
    }
    return P::Invalid;
}

// Index of a framework keyword in the engine's list, by name, so the two numberings never drift.
int keyword(P id, const char* name) {
    return Rml::StyleSheetSpecification::GetKeywordIndex(id, name);
}

} // namespace

PropertyList::const_iterator PropertyList::find(P id) const {
    // A miss is answered by the engine's own test; a hit is then found by walking the list,
    // because callers need an iterator to the pair.
    if (!entries->Has(id))
        return end();
    return std::find_if(begin(), end(), [&](const Entry& e) { return e.first == id; });
}

// For callers that know the property is set: where find returns end(), this throws.
const Rml::Property& PropertyList::at(P id) const {
    const Rml::Property* p = entries->GetProperty(id);
    if (!p)
        throw std::out_of_range("property not set");
    return *p;
}

Color theme_color_with_alpha(ThemeColor c, int alpha) {
    Color out = get_theme_color(c);
    // An alpha of -1 keeps the theme colour's own alpha. Other values are cut to their low byte,
    // so 128 gives 128 but 300 gives 44.
    if (alpha != -1)
        out.a = uint8_t(alpha & 0xFF);
    return out;
}

void Style::set_property(P id, const Rml::Property& property) {
    property_map.SetProperty(id, property);
}
void Style::remove_property(P id) {
    property_map.RemoveProperty(id);
}

void Style::set_length(P id, float v, Unit u) {
    set_property(id, Rml::Property(v, to_rml_unit(u)));
}
void Style::set_keyword(P id, int k) {
    set_property(id, Rml::Property(k, Rml::Property::KEYWORD));
}
void Style::set_auto(P id) {
    // Relies on auto being keyword 0 of the properties passed here. The number is stored as
    // int64_t while set_keyword stores an int, so code that reads a keyword back has to accept
    // both types.
    set_property(id, Rml::Property(int64_t(0), Rml::Property::KEYWORD));
}
void Style::set_colour(P id, const Color& c) {
    set_property(id, Rml::Property(Rml::Colourb(c.r, c.g, c.b, c.a), Rml::Property::COLOUR));
}

void Style::set_nav_auto(NavDirection d) {
    // In the engine's keywords for the navigation properties, 1 is auto and 0 is none.
    set_keyword(nav_property(d), 1);
}
void Style::set_nav_none(NavDirection d) {
    set_keyword(nav_property(d), 0);
}
void Style::set_nav(NavDirection d, Element& target) {
    // The target's id is copied into a "#id" selector now. The style keeps no link to the element,
    // so an id changed later is not followed.
    set_property(nav_property(d), Rml::Property("#" + target.get_id(), Rml::Property::STRING));
}
void Style::set_nav_manual(NavDirection d, const std::string& target) {
    // The text is passed on as it is, so the caller supplies the leading "#" that set_nav adds by
    // itself.
    set_property(nav_property(d), Rml::Property(target, Rml::Property::STRING));
}

// Each use defines one member function, so a new length property needs a line below and a matching
// declaration in the class.
#define LENGTH_SETTER(name, id)                                                                              \
    void Style::name(float v, Unit u) {                                                                      \
        set_length(id, v, u);                                                                                \
    }
LENGTH_SETTER(set_left, P::Left)
LENGTH_SETTER(set_top, P::Top)
LENGTH_SETTER(set_right, P::Right)
LENGTH_SETTER(set_bottom, P::Bottom)
LENGTH_SETTER(set_width, P::Width)
LENGTH_SETTER(set_height, P::Height)
LENGTH_SETTER(set_min_width, P::MinWidth)
LENGTH_SETTER(set_min_height, P::MinHeight)
LENGTH_SETTER(set_max_width, P::MaxWidth)
LENGTH_SETTER(set_max_height, P::MaxHeight)
LENGTH_SETTER(set_padding_left, P::PaddingLeft)
LENGTH_SETTER(set_padding_top, P::PaddingTop)
LENGTH_SETTER(set_padding_right, P::PaddingRight)
LENGTH_SETTER(set_padding_bottom, P::PaddingBottom)
LENGTH_SETTER(set_margin_left, P::MarginLeft)
LENGTH_SETTER(set_margin_top, P::MarginTop)
LENGTH_SETTER(set_margin_right, P::MarginRight)
LENGTH_SETTER(set_margin_bottom, P::MarginBottom)
LENGTH_SETTER(set_border_left_width, P::BorderLeftWidth)
LENGTH_SETTER(set_border_top_width, P::BorderTopWidth)
LENGTH_SETTER(set_border_right_width, P::BorderRightWidth)
LENGTH_SETTER(set_border_bottom_width, P::BorderBottomWidth)
LENGTH_SETTER(set_border_top_left_radius, P::BorderTopLeftRadius)
LENGTH_SETTER(set_border_top_right_radius, P::BorderTopRightRadius)
LENGTH_SETTER(set_border_bottom_left_radius, P::BorderBottomLeftRadius)
LENGTH_SETTER(set_border_bottom_right_radius, P::BorderBottomRightRadius)
LENGTH_SETTER(set_flex_basis, P::FlexBasis)
LENGTH_SETTER(set_font_size, P::FontSize)
LENGTH_SETTER(set_letter_spacing, P::LetterSpacing)
LENGTH_SETTER(set_line_height, P::LineHeight)
LENGTH_SETTER(set_row_gap, P::RowGap)
LENGTH_SETTER(set_column_gap, P::ColumnGap)
#undef LENGTH_SETTER

void Style::clear_left() {
    // Removing the entry is not the same as setting auto: this style then says nothing about left,
    // and a value from elsewhere can apply.
    remove_property(P::Left);
}
void Style::set_inset(float v, Unit u) {
    for (P id : {P::Top, P::Left, P::Right, P::Bottom})
        set_length(id, v, u);
}
void Style::set_padding(float v, Unit u) {
    for (P id : {P::PaddingLeft, P::PaddingTop, P::PaddingRight, P::PaddingBottom})
        set_length(id, v, u);
}
void Style::set_margin(float v, Unit u) {
    for (P id : {P::MarginLeft, P::MarginTop, P::MarginRight, P::MarginBottom})
        set_length(id, v, u);
}
void Style::set_border_width(float v, Unit u) {
    for (P id : {P::BorderLeftWidth, P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth})
        set_length(id, v, u);
}
void Style::set_border_radius(float v, Unit u) {
    for (P id : {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomLeftRadius,
                 P::BorderBottomRightRadius})
        set_length(id, v, u);
}
void Style::set_gap(float v, Unit u) {
    set_length(P::RowGap, v, u);
    set_length(P::ColumnGap, v, u);
}
void Style::set_width_auto() {
    set_auto(P::Width);
}
void Style::set_height_auto() {
    set_auto(P::Height);
}
void Style::set_margin_auto() {
    for (P id : {P::MarginLeft, P::MarginTop, P::MarginRight, P::MarginBottom})
        set_auto(id);
}
void Style::set_margin_left_auto() {
    set_auto(P::MarginLeft);
}
void Style::set_margin_top_auto() {
    set_auto(P::MarginTop);
}
void Style::set_margin_right_auto() {
    set_auto(P::MarginRight);
}
void Style::set_margin_bottom_auto() {
    set_auto(P::MarginBottom);
}
void Style::set_flex_basis_auto() {
    set_auto(P::FlexBasis);
}

void Style::set_opacity(float v) {
    set_property(P::Opacity, Rml::Property(v, Rml::Property::NUMBER));
}
void Style::set_flex_grow(float v) {
    set_property(P::FlexGrow, Rml::Property(v, Rml::Property::NUMBER));
}
void Style::set_flex_shrink(float v) {
    set_property(P::FlexShrink, Rml::Property(v, Rml::Property::NUMBER));
}
void Style::set_flex(float grow, float shrink) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    // Written even though the caller gave no basis; otherwise a length from an earlier set_flex or
    // set_flex_basis would stay in force.
    set_flex_basis_auto();
}
void Style::set_flex(float grow, float shrink, float basis, Unit u) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis(basis, u);
}

void Style::set_background_color(const Color& c) {
    set_colour(P::BackgroundColor, c);
}
void Style::set_background_color(ThemeColor c, int a) {
    set_background_color(theme_color_with_alpha(c, a));
}
void Style::set_border_color(const Color& c) {
    for (P id : {P::BorderLeftColor, P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor})
        set_colour(id, c);
}
void Style::set_border_color(ThemeColor c, int a) {
    set_border_color(theme_color_with_alpha(c, a));
}
void Style::set_border_left_color(const Color& c) {
    set_colour(P::BorderLeftColor, c);
}
void Style::set_border_left_color(ThemeColor c, int a) {
    set_border_left_color(theme_color_with_alpha(c, a));
}
void Style::set_border_top_color(const Color& c) {
    set_colour(P::BorderTopColor, c);
}
void Style::set_border_top_color(ThemeColor c, int a) {
    set_border_top_color(theme_color_with_alpha(c, a));
}
void Style::set_border_right_color(const Color& c) {
    set_colour(P::BorderRightColor, c);
}
void Style::set_border_bottom_color(const Color& c) {
    set_colour(P::BorderBottomColor, c);
}
void Style::set_border_bottom_color(ThemeColor c, int a) {
    set_border_bottom_color(theme_color_with_alpha(c, a));
}
void Style::set_color(const Color& c) {
    set_colour(P::Color, c);
}
void Style::set_color(ThemeColor c, int a) {
    set_color(theme_color_with_alpha(c, a));
}
void Style::set_image_color(ThemeColor c, int a) {
    set_colour(P::ImageColor, theme_color_with_alpha(c, a));
}

void Style::set_visibility(Visibility v) {
    // The enumerator's number goes to the engine unchanged, so it must equal the engine's keyword
    // index. Other values leave the property as it was.
    if (v == Visibility::Visible || v == Visibility::Hidden)
        set_keyword(P::Visibility, int(v));
}
void Style::set_position(Position v) {
    // Looked up by name at the first call and then kept, so the engine's property list has to be
    // in place by then.
    static const int absolute = keyword(P::Position, "absolute");
    static const int relative = keyword(P::Position, "relative");
    if (v == Position::Absolute)
        set_keyword(P::Position, absolute);
    else if (v == Position::Relative)
        set_keyword(P::Position, relative);
}
void Style::set_display(Display v) {
    // The unsigned cast turns negative values into huge ones, so one comparison catches both ends
    // of the range.
    if (uint32_t(v) > uint32_t(Display::TableCell))
        v = Display::Block;
    // None is never remembered, so unhide has a visible display to go back to: after Flex and then
    // None, it restores Flex.
    if (v != Display::None)
        saved_display = v;
    set_keyword(P::Display, int(v));
}
void Style::set_justify_content(JustifyContent v) {
    // An unknown value resets the property to keyword 0 here, whereas set_flex_wrap and
    // set_flex_direction ignore it and keep the earlier setting.
    set_keyword(P::JustifyContent, uint32_t(v) <= uint32_t(JustifyContent::SpaceEvenly) ? int(v) : 0);
}
void Style::set_flex_direction(FlexDirection v) {
    // The places in this table follow the numbers of FlexDirection, not the engine's: value 1
    // picks the keyword of "column", whatever index the engine gives it. Reordering the enum means
    // reordering the table.
    static const int keywords[] = {keyword(P::FlexDirection, "row"), keyword(P::FlexDirection, "column"),
                                   keyword(P::FlexDirection, "row-reverse"),
                                   keyword(P::FlexDirection, "column-reverse")};
    if (uint32_t(v) < 4)
        set_keyword(P::FlexDirection, keywords[uint32_t(v)]);
}
void Style::set_flex_wrap(FlexWrap v) {
    if (uint32_t(v) <= uint32_t(FlexWrap::WrapReverse))
        set_keyword(P::FlexWrap, int(v));
}
void Style::set_align_items(AlignItems v) {
    set_keyword(P::AlignItems, uint32_t(v) <= uint32_t(AlignItems::Stretch) ? int(v) : 0);
}
void Style::set_overflow(Overflow v) {
    set_overflow_x(v);
    set_overflow_y(v);
}
void Style::set_overflow_x(Overflow v) {
    set_keyword(P::OverflowX, uint32_t(v) <= 3 ? int(v) : 0);
}
void Style::set_overflow_y(Overflow v) {
    set_keyword(P::OverflowY, uint32_t(v) <= 3 ? int(v) : 0);
}
void Style::set_font_style(FontStyle v) {
    if (uint32_t(v) <= 1)
        set_keyword(P::FontStyle, int(v));
}
void Style::set_text_align(TextAlign v) {
    set_keyword(P::TextAlign, uint32_t(v) <= 3 ? int(v) : 0);
}
void Style::set_white_space(WhiteSpace v) {
    set_keyword(P::WhiteSpace, uint32_t(v) <= 4 ? int(v) : 0);
}
void Style::set_text_transform(TextTransform v) {
    set_keyword(P::TextTransform, uint32_t(v) <= 3 ? int(v) : 0);
}
void Style::set_drag(Drag v) {
    set_keyword(P::Drag, uint32_t(v) <= 4 ? int(v) : 0);
}
void Style::set_tab_index(TabIndex v) {
    // For tab-index, keyword 1 is auto and 0 is none; a value other than Auto counts as none.
    set_keyword(P::TabIndex, v == TabIndex::Auto ? 1 : 0);
}
void Style::set_tab_index_auto() {
    set_keyword(P::TabIndex, 1);
}
void Style::set_tab_index_none() {
    set_keyword(P::TabIndex, 0);
}
void Style::set_focus(Focus v) {
    set_keyword(P::Focus, int(uint32_t(v) & 0xFF));
}
void Style::set_pointer_events(PointerEvents v) {
    if (uint32_t(v) <= 1)
        set_keyword(P::PointerEvents, int(v));
}
void Style::set_font_weight(uint32_t weight) {
    // A weight is stored as a keyword whose number is the weight itself, so 700 stays 700. Only
    // the low 16 bits are kept.
    set_keyword(P::FontWeight, int(weight & 0xFFFF));
}
void Style::set_cursor(Cursor v) {
    // Made once: every copy shares the text.
    static const Rml::Property none(std::string(), Rml::Property::STRING);
    static const Rml::Property pointer(std::string("pointer"), Rml::Property::STRING);
    // Cursor values other than these two leave the property unchanged.
    if (v == Cursor::None)
        set_property(P::Cursor, none);
    else if (v == Cursor::Pointer)
        set_property(P::Cursor, pointer);
}
void Style::set_font_family(std::string_view family) {
    set_property(P::FontFamily, Rml::Property(std::string(family), Rml::Property::UNKNOWN));
}
void Style::set_typography(Typography t) {
    // Overwrites five properties at once, so a single override, such as another font size, must
    // come after this call. The line height is a length in dp here, not a multiple of the font
    // size.
    const TypographyEntry& e = get_typography(t);
    set_font_size(e.font_size, Unit::Dp);
    set_letter_spacing(e.letter_spacing, Unit::Dp);
    set_line_height(e.line_height, Unit::Dp);
    set_font_weight(uint32_t(e.font_weight));
    set_font_style(e.font_style);
}

// Reads this style's own entry only, not what the engine computes for an element. With no entry
// the answer is Block. A value that is not an integer reads as None, which makes hide() do
// nothing.
Display Style::get_display() const {
    const PropertyList own = properties();
    auto it = own.find(P::Display);
    if (it == own.end())
        return Display::Block;
    const Rml::Variant& value = it->second.value;
    int64_t v;
    // Both integer types are accepted because the property can hold either; set_keyword stores an
    // int.
    if (auto* i = value.GetIf<int>())
        v = *i;
    else if (auto* l = value.GetIf<int64_t>())
        v = *l;
    else
        return Display::None;
    // Only the low byte counts, and numbers from 14 up read as Block: 13 is returned as that
    // Display, 14 is not.
    uint32_t low = uint32_t(v) & 0xFF;
    return low >= 14 ? Display::Block : Display(low);
}
void Style::hide() {
    Display d = get_display();
    // A second hide() must stop here. Going on would save None, and unhide() would then leave the
    // style hidden.
    if (d == Display::None)
        return;
    saved_display = d;
    set_keyword(P::Display, int(Display::None));
}
void Style::unhide() {
    // Writes the saved display even when hide() was not called before, so it can also replace a
    // display entry that was removed or set by another route.
    set_display(saved_display);
}

Rml::TransformPtr Style::get_transform() const {
    const PropertyList own = properties();
    auto it = own.find(P::Transform);
    if (it == own.end())
        return nullptr;
    // Hands out shared ownership of the stored transform, or null when the entry holds another
    // type. Callers should treat it as read-only, since the property still refers to the same
    // object.
    if (auto* t = it->second.value.GetIf<Rml::TransformPtr>())
        return *t;
    return nullptr;
}
// Sets one primitive while keeping the others. A new transform is built from the old one because
// the old one is held by shared pointers and may still be in use elsewhere.
void Style::add_transform(const Rml::TransformPrimitive& primitive) {
    // Built in place: a transform keeps the few primitives a menu sets inside itself.
    auto transform = std::make_shared<Rml::Transform>();
    bool replaced = false;
    if (Rml::TransformPtr old = get_transform()) {
        for (const Rml::TransformPrimitive& p : old->GetPrimitives()) {
            // A primitive of the same type is replaced at its own place, because the order of
            // primitives changes the result. With a translation followed by a rotation of 15
            // degrees, set_rotation(90) gives the same translation followed by 90 degrees.
            if (p.type == primitive.type) {
                transform->AddPrimitive(primitive);
                replaced = true;
            } else {
                transform->AddPrimitive(p);
            }
        }
    }
    // A type not yet present goes to the end, so the order of the first calls fixes the order in
    // which the primitives combine.
    if (!replaced)
        transform->AddPrimitive(primitive);
    set_property(P::Transform,
                 Rml::Property(Rml::TransformPtr(std::move(transform)), Rml::Property::TRANSFORM));
}
void Style::set_translate_2D(float x, float y, Unit u) {
    // Both axes share one unit; a percentage on one axis and dp on the other cannot be expressed
    // through this call.
    Rml::Property::Unit unit = to_rml_unit(u);
    add_transform(Rml::Transforms::Translate2D{{x, unit}, {y, unit}});
}
void Style::set_scale_2D(float x, float y) {
    add_transform(Rml::Transforms::Scale2D{x, y});
}
void Style::set_rotation(float degrees) {
    // The angle is absolute: 30 and then 45 leaves a rotation of 45 degrees, not 75.
    add_transform(Rml::Transforms::Rotate2D{{degrees, Rml::Property::DEG}});
}

} // namespace recompui
