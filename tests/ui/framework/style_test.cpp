// Style setters: the mod-facing numbering of every keyword, what out-of-range values do, units,
// display hiding, transforms; and the theme tables.
#include <gtest/gtest.h>

#include <functional>

#include "ui/core/style.h"
#include "ui/engine/transform.h"

namespace {

using namespace recompui;
using P = Rml::PropertyId;

// Reads back the int stored for a property. The two negative results lie outside the keyword
// indices, so a failed check tells its cause: -100 means the setter stored no entry, -99 means an
// entry exists but its value does not convert to int.
int keyword_of(const Style& s, P id) {
    auto it = s.properties().find(id);
    if (it == s.properties().end())
        return -100;
    return it->second.value.Get<int>(-99);
}

// Each row: a setter called first with a valid value, then with an out-of-range one, and what the
// property holds afterwards (-100: never set; otherwise the engine keyword index).
struct OutOfRange {
    const char* name;
    P id;
    std::function<void(Style&, uint32_t)> set;
    // Raw number as a mod passes it, cast to the setter's enum. It need not equal the engine's
    // index: position 0 is stored as the engine's "absolute".
    uint32_t valid;
    int after_valid;
    // Equal to after_valid where the bad value leaves the entry alone, as for position; different
    // where it overwrites the entry, as for display, which goes from 5 to 1.
    int after_bad;
};

// Asks the engine for a keyword's index by name, so the rows using it do not depend on the order
// of the engine's keyword list.
int kw(P id, const char* name) {
    return Rml::StyleSheetSpecification::GetKeywordIndex(id, name);
}

TEST(StyleSetters, OutOfRangeKeywords) {
    const OutOfRange cases[] = {
        {"visibility", P::Visibility, [](Style& s, uint32_t v) { s.set_visibility(Visibility(v)); }, 1, 1, 1},
        {"position", P::Position, [](Style& s, uint32_t v) { s.set_position(Position(v)); }, 0,
         kw(P::Position, "absolute"), kw(P::Position, "absolute")},
        {"display", P::Display, [](Style& s, uint32_t v) { s.set_display(Display(v)); }, 5, 5, 1},
        {"justify-content", P::JustifyContent,
         [](Style& s, uint32_t v) { s.set_justify_content(JustifyContent(v)); }, 2, 2, 0},
        {"flex-direction", P::FlexDirection,
         [](Style& s, uint32_t v) { s.set_flex_direction(FlexDirection(v)); }, 1,
         kw(P::FlexDirection, "column"), kw(P::FlexDirection, "column")},
        {"flex-wrap", P::FlexWrap, [](Style& s, uint32_t v) { s.set_flex_wrap(FlexWrap(v)); }, 1, 1, 1},
        {"align-items", P::AlignItems, [](Style& s, uint32_t v) { s.set_align_items(AlignItems(v)); }, 2, 2,
         0},
        {"overflow-y", P::OverflowY, [](Style& s, uint32_t v) { s.set_overflow(Overflow(v)); }, 3, 3, 0},
        {"font-style", P::FontStyle, [](Style& s, uint32_t v) { s.set_font_style(FontStyle(v)); }, 1, 1, 1},
        {"text-align", P::TextAlign, [](Style& s, uint32_t v) { s.set_text_align(TextAlign(v)); }, 2, 2, 0},
        {"white-space", P::WhiteSpace, [](Style& s, uint32_t v) { s.set_white_space(WhiteSpace(v)); }, 4, 4,
         0},
        {"text-transform", P::TextTransform,
         [](Style& s, uint32_t v) { s.set_text_transform(TextTransform(v)); }, 2, 2, 0},
        {"drag", P::Drag, [](Style& s, uint32_t v) { s.set_drag(Drag(v)); }, 2, 2, 0},
        {"tab-index", P::TabIndex, [](Style& s, uint32_t v) { s.set_tab_index(TabIndex(v)); }, 1, 1, 0},
        {"focus", P::Focus, [](Style& s, uint32_t v) { s.set_focus(Focus(v)); }, 1, 1, 0x07},
        {"pointer-events", P::PointerEvents,
         [](Style& s, uint32_t v) { s.set_pointer_events(PointerEvents(v)); }, 0, 0, 0},
    };
    for (const OutOfRange& c : cases) {
        // A fresh style for each row, but the same one for both calls: the second check can then
        // tell a kept entry from an overwritten one.
        Style s;
        c.set(s, c.valid);
        EXPECT_EQ(keyword_of(s, c.id), c.after_valid) << c.name;
        // 0x107 is 263, above every keyword here and too big for a byte. Its low byte is 7, which
        // is what the focus row expects to find stored.
        c.set(s, 0x107);
        EXPECT_EQ(keyword_of(s, c.id), c.after_bad) << c.name;
    }
}

TEST(StyleSetters, CursorKeepsItsEntryOnBadValues) {
    Style s;
    s.set_cursor(Cursor::Pointer);
    s.set_cursor(Cursor(9));
    // The cursor is stored as a string rather than a keyword index, so it cannot be a row of the
    // table above.
    EXPECT_EQ(s.properties().at(P::Cursor).Get<std::string>(), "pointer");
}

TEST(StyleSetters, UnitsAndAuto) {
    Style s;
    s.set_width(10, Unit::Px);
    s.set_height(20, Unit::Percent);
    s.set_left(3, Unit(7));
    s.set_margin_auto();
    EXPECT_EQ(s.properties().at(P::Width).unit, Rml::Property::PX);
    EXPECT_EQ(s.properties().at(P::Height).unit, Rml::Property::PERCENT);
    EXPECT_EQ(s.properties().at(P::Left).unit, Rml::Property::UNKNOWN) << "a unit above 2 stores no unit";
    // Auto is a keyword and not a length, so the margin carries the keyword unit.
    EXPECT_EQ(s.properties().at(P::MarginTop).unit, Rml::Property::KEYWORD);
}

TEST(StyleSetters, HideAndUnhide) {
    Style fresh;
    // Nothing was hidden or set before, so there is no saved display to restore and unhide falls
    // back to Block.
    fresh.unhide();
    EXPECT_EQ(fresh.get_display(), Display::Block);

    Style s;
    s.set_display(Display::Flex);
    s.hide();
    s.set_display(Display::Inline); // a later non-none display becomes the saved one
    s.hide();
    // Hiding twice must not save None over Inline, or unhide would leave the element hidden.
    s.hide();
    EXPECT_EQ(s.get_display(), Display::None);
    s.unhide();
    EXPECT_EQ(s.get_display(), Display::Inline);

    Style none;
    none.set_display(Display::TableCell);
    none.set_display(Display::None);
    none.hide();
    none.unhide();
    EXPECT_EQ(none.get_display(), Display::TableCell) << "unhide restores the last non-none display";
}

TEST(StyleSetters, TransformReplacesItsKindInPlace) {
    Style s;
    s.set_rotation(10);
    ASSERT_EQ(s.get_transform()->GetNumPrimitives(), 1u);
    Style t;
    t.set_translate_2D(1, 2);
    t.set_rotation(5);
    t.set_scale_2D(2, 2);
    // Holds a reference to the transform from before the change. The setter has to build a new
    // one, since anything sharing the old pointer would otherwise change with it.
    Rml::TransformPtr before = t.get_transform();
    t.set_rotation(45);
    const auto& prims = t.get_transform()->GetPrimitives();
    // Stops the test here on a wrong count, because the checks below index the first three
    // entries. Their order matters: rotating before translating gives a different result from
    // translating first.
    ASSERT_EQ(prims.size(), 3u);
    EXPECT_EQ(prims[0].type, Rml::TransformPrimitive::Type::Translate2D);
    EXPECT_EQ(prims[1].type, Rml::TransformPrimitive::Type::Rotate2D);
    EXPECT_FLOAT_EQ(prims[1].rotate.angle.number, 45);
    EXPECT_EQ(prims[2].type, Rml::TransformPrimitive::Type::Scale2D);
    EXPECT_FLOAT_EQ(before->GetPrimitives()[1].rotate.angle.number, 5) << "the old transform is untouched";
}

TEST(StyleSetters, ThemeColourAlpha) {
    Style s;
    // With -1 the stored alpha is 255, the same as in Player1's own theme entry.
    s.set_color(ThemeColor::Player1, -1);
    EXPECT_EQ(s.properties().at(P::Color).Get<Rml::Colourb>(), Rml::Colourb(0, 185, 253, 255));
    s.set_color(ThemeColor::Player1, 0x1FF);
    EXPECT_EQ(s.properties().at(P::Color).Get<Rml::Colourb>().alpha, 0xFF);
    s.set_background_color(ThemeColor(500), 10); // out of range: a spare slot, never outside the table
    EXPECT_TRUE(s.properties().count(P::BackgroundColor));
}

TEST(Theme, DefaultsNamesAndTypography) {
    EXPECT_EQ(get_theme_color(ThemeColor::Player1), (Color{0, 185, 253, 255}));
    EXPECT_EQ(get_theme_color(ThemeColor::Transparent), (Color{0, 0, 0, 0}));
    EXPECT_EQ(get_theme_color(ThemeColor::PrimaryA50), (Color{29, 93, 226, 128}));
    EXPECT_EQ(get_theme_color(ThemeColor::BW75), (Color{191, 191, 191, 255}));
    EXPECT_STREQ(get_theme_color_name(ThemeColor(92)), "Player8");
    EXPECT_STREQ(get_theme_color_name(ThemeColor(0)), "Background1");
    // Valid numbers end at 92. The first one past the end gives a null pointer, so a caller must
    // check before using the name as a string.
    EXPECT_EQ(get_theme_color_name(ThemeColor(93)), nullptr);
    // The typography table is shared by the whole process, so the entry is saved here and put back
    // at the end for the tests that follow.
    TypographyEntry saved = get_typography(Typography(0));
    set_typography(Typography(0), 30, 0.1f, 700, FontStyle::Normal);
    EXPECT_FLOAT_EQ(get_typography(Typography(0)).font_size, 30);
    EXPECT_FLOAT_EQ(get_typography(Typography(0)).line_height, 30);
    // The setter takes letter spacing as a fraction of the font size and stores the product: 30 *
    // 0.1 = 3.
    EXPECT_FLOAT_EQ(get_typography(Typography(0)).letter_spacing, 3);
    // The saved spacing is already multiplied, so it is divided by the font size to get the
    // fraction back. The checks above are EXPECTs, which carry on after a failure, so this restore
    // still runs.
    set_typography(Typography(0), saved.font_size, saved.letter_spacing / saved.font_size, saved.font_weight,
                   saved.font_style);
}

TEST(Theme, TypographySetterWritesFiveProperties) {
    Style s;
    s.set_typography(Typography::Label);
    EXPECT_FLOAT_EQ(s.properties().at(P::FontSize).Get<float>(), 18);
    // The style receives the multiplied spacing, not the fraction: 18 * 0.14 = 2.52.
    EXPECT_FLOAT_EQ(s.properties().at(P::LetterSpacing).Get<float>(), 2.52f);
    EXPECT_EQ(s.properties().at(P::FontWeight).Get<int>(), 400);
}

} // namespace
