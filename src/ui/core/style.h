// A set of style properties: a standalone style resource, a widget's state style, and the base of
// every element (whose overrides of the two property operations also write its engine element).
//
// The setters translate the framework's own enumerations and units into engine properties. Mods pass
// numbers straight to them, so the numbering of every enumeration here is part of the mod interface;
// values outside a table behave as that setter's comment says.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/core/handles.h"
#include "ui/core/theme.h"
#include "ui/engine/property.h"
#include "ui/engine/recycled_blocks.h"
#include "ui/engine/transform.h"

namespace recompui {

enum class Unit : uint32_t { Px = 0, Dp = 1, Percent = 2 };
enum class Display : uint32_t {
    None,
    Block,
    Inline,
    InlineBlock,
    FlowRoot,
    Flex,
    InlineFlex,
    Table,
    InlineTable,
    TableRow,
    TableRowGroup,
    TableColumn,
    TableColumnGroup,
    TableCell
};
enum class Visibility : uint32_t { Visible, Hidden };
enum class Position : uint32_t { Absolute, Relative };
enum class JustifyContent : uint32_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class FlexDirection : uint32_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : uint32_t { Nowrap, Wrap, WrapReverse };
enum class AlignItems : uint32_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class Overflow : uint32_t { Visible, Hidden, Auto, Scroll };
enum class TextAlign : uint32_t { Left, Right, Center, Justify };
enum class WhiteSpace : uint32_t { Normal, Pre, Nowrap, PreWrap, PreLine };
enum class TextTransform : uint32_t { None, Capitalize, Uppercase, Lowercase };
enum class Drag : uint32_t { None, Drag, DragDrop, Block, Clone };
enum class TabIndex : uint32_t { None, Auto };
enum class Focus : uint32_t { None, Auto };
enum class PointerEvents : uint32_t { None, Auto };
enum class Cursor : uint32_t { None, Pointer };
enum class NavDirection : uint32_t { Up = 0, Right = 1, Down = 2, Left = 3 };

// A view of a style's own properties, kept in the order first set. Its iterators stay valid while
// the style's properties are not changed, even when the view itself is gone.
class PropertyList {
public:
    using Entry = std::pair<Rml::PropertyId, Rml::Property>;
    using const_iterator = Rml::PropertyDictionary::Entries::const_iterator;

    explicit PropertyList(const Rml::PropertyDictionary& properties) : entries(&properties) {}
    const_iterator begin() const { return entries->GetProperties().begin(); }
    const_iterator end() const { return entries->GetProperties().end(); }
    size_t size() const { return entries->GetNumProperties(); }
    bool empty() const { return size() == 0; }
    const_iterator find(Rml::PropertyId id) const;
    size_t count(Rml::PropertyId id) const { return entries->Has(id) ? 1 : 0; }
    // Throws std::out_of_range when the id is not set.
    const Rml::Property& at(Rml::PropertyId id) const;

private:
    const Rml::PropertyDictionary* entries;
};

class Style {
public:
    explicit Style(ResourceId id = ResourceId{}) : resource_id(id) {}
    virtual ~Style() = default;
    // Styles and elements are made and dropped by the hundred as menus open and close.
    static void* operator new(std::size_t size) { return Rml::TakeRecycledBlock(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        Rml::GiveRecycledBlock(block, size);
    }

    virtual void set_property(Rml::PropertyId id, const Rml::Property& property);
    virtual void remove_property(Rml::PropertyId id);
    virtual void set_nav_auto(NavDirection direction);
    virtual void set_nav_none(NavDirection direction);
    virtual void set_nav(NavDirection direction, Element& target);
    virtual void set_nav_manual(NavDirection direction, const std::string& target);
    virtual bool is_element() const { return false; }

    ResourceId get_resource_id() const { return resource_id; }
    virtual PropertyList properties() const { return PropertyList(property_map); }

    // Lengths; a unit above 2 stores the value with no unit.
    void set_left(float v, Unit u = Unit::Dp);
    void set_top(float v, Unit u = Unit::Dp);
    void set_right(float v, Unit u = Unit::Dp);
    void set_bottom(float v, Unit u = Unit::Dp);
    void clear_left();
    void set_inset(float v, Unit u = Unit::Dp);
    void set_width(float v, Unit u = Unit::Dp);
    void set_height(float v, Unit u = Unit::Dp);
    void set_min_width(float v, Unit u = Unit::Dp);
    void set_min_height(float v, Unit u = Unit::Dp);
    void set_max_width(float v, Unit u = Unit::Dp);
    void set_max_height(float v, Unit u = Unit::Dp);
    void set_width_auto();
    void set_height_auto();
    void set_padding(float v, Unit u = Unit::Dp);
    void set_padding_left(float v, Unit u = Unit::Dp);
    void set_padding_top(float v, Unit u = Unit::Dp);
    void set_padding_right(float v, Unit u = Unit::Dp);
    void set_padding_bottom(float v, Unit u = Unit::Dp);
    void set_margin(float v, Unit u = Unit::Dp);
    void set_margin_left(float v, Unit u = Unit::Dp);
    void set_margin_top(float v, Unit u = Unit::Dp);
    void set_margin_right(float v, Unit u = Unit::Dp);
    void set_margin_bottom(float v, Unit u = Unit::Dp);
    void set_margin_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_border_width(float v, Unit u = Unit::Dp);
    void set_border_left_width(float v, Unit u = Unit::Dp);
    void set_border_top_width(float v, Unit u = Unit::Dp);
    void set_border_right_width(float v, Unit u = Unit::Dp);
    void set_border_bottom_width(float v, Unit u = Unit::Dp);
    void set_border_radius(float v, Unit u = Unit::Dp);
    void set_border_top_left_radius(float v, Unit u = Unit::Dp);
    void set_border_top_right_radius(float v, Unit u = Unit::Dp);
    void set_border_bottom_left_radius(float v, Unit u = Unit::Dp);
    void set_border_bottom_right_radius(float v, Unit u = Unit::Dp);
    void set_flex_basis(float v, Unit u = Unit::Dp);
    void set_flex_basis_auto();
    void set_font_size(float v, Unit u = Unit::Dp);
    void set_letter_spacing(float v, Unit u = Unit::Dp);
    void set_line_height(float v, Unit u = Unit::Dp);
    void set_row_gap(float v, Unit u = Unit::Dp);
    void set_column_gap(float v, Unit u = Unit::Dp);
    void set_gap(float v, Unit u = Unit::Dp);

    // Numbers.
    void set_opacity(float v);
    void set_flex_grow(float v);
    void set_flex_shrink(float v);
    void set_flex(float grow, float shrink);
    void set_flex(float grow, float shrink, float basis, Unit u = Unit::Percent);

    // Colours; the theme forms take the theme's alpha when alpha is -1, else its low 8 bits.
    void set_background_color(const Color& c);
    void set_background_color(ThemeColor c, int alpha = -1);
    void set_border_color(const Color& c);
    void set_border_color(ThemeColor c, int alpha = -1);
    void set_border_left_color(const Color& c);
    void set_border_left_color(ThemeColor c, int alpha = -1);
    void set_border_top_color(const Color& c);
    void set_border_top_color(ThemeColor c, int alpha = -1);
    void set_border_right_color(const Color& c);
    void set_border_bottom_color(const Color& c);
    void set_border_bottom_color(ThemeColor c, int alpha = -1);
    void set_color(const Color& c);
    void set_color(ThemeColor c, int alpha = -1);
    void set_image_color(ThemeColor c, int alpha = -1);

    // Keywords.
    void set_visibility(Visibility v);          // out of range: ignored
    void set_position(Position v);              // ignored
    void set_display(Display v);                // block
    void set_justify_content(JustifyContent v); // flex-start
    void set_flex_direction(FlexDirection v);   // ignored
    void set_flex_wrap(FlexWrap v);             // ignored
    void set_align_items(AlignItems v);         // flex-start
    void set_overflow(Overflow v);              // visible
    void set_overflow_x(Overflow v);
    void set_overflow_y(Overflow v);
    void set_font_style(FontStyle v);         // ignored
    void set_text_align(TextAlign v);         // left
    void set_white_space(WhiteSpace v);       // normal
    void set_text_transform(TextTransform v); // none
    void set_drag(Drag v);                    // none
    void set_tab_index(TabIndex v);           // none
    void set_tab_index_auto();
    void set_tab_index_none();
    void set_focus(Focus v);                  // low 8 bits
    void set_pointer_events(PointerEvents v); // ignored
    void set_font_weight(uint32_t weight);
    void set_cursor(Cursor v); // ignored
    void set_font_family(std::string_view family);
    void set_typography(Typography t);

    Display get_display() const;
    void hide();
    void unhide();

    Rml::TransformPtr get_transform() const;
    void add_transform(const Rml::TransformPrimitive& primitive);
    void set_translate_2D(float x, float y, Unit u = Unit::Dp);
    void set_scale_2D(float x, float y);
    void set_rotation(float degrees);

protected:
    void set_length(Rml::PropertyId id, float v, Unit u);
    void set_keyword(Rml::PropertyId id, int keyword);
    void set_auto(Rml::PropertyId id);
    void set_colour(Rml::PropertyId id, const Color& c);

    // One block per style rather than a node per property, as building a menu sets a dozen on each
    // element.
    Rml::PropertyDictionary property_map;
    Display saved_display = Display::Block;
    ResourceId resource_id;
};

Color theme_color_with_alpha(ThemeColor c, int alpha);

} // namespace recompui
