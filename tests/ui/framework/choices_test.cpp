// Choice widgets and the small widgets the program's pages use: radio rows, selects, toggles, icon
// buttons, images, and the colour values style sheets accept.
#include <map>

#include "ui/core/color_parser.h"
#include "ui/engine/controls.h"
#include "ui/framework/framework_fixture.h"
#include "ui/widgets/choice.h"
#include "ui/widgets/pulse.h"
#include "ui/widgets/radio.h"

namespace {

using namespace recompui;

// Works on the open context and root element of the base fixture. Index changes reported by the
// radios made here collect in one vector, which a test reads to prove both reports and silence.
class ChoiceTest : public framework_test::OpenContextTest {
protected:
    void TearDown() override {
        // The toggle test installs a clock that refers to one of its local variables. That
        // variable is gone by now, so the clock must be cleared before the base tears the UI down.
        set_pulse_clock(nullptr);
        OpenContextTest::TearDown();
    }
    // The callback is added after the options, so whatever happens while they are added does not
    // show up in indexes.
    Radio* radio(std::initializer_list<const char*> labels) {
        auto* r = ctx.create_element<Radio>(root);
        for (const char* l : labels)
            r->add_option(l);
        r->add_index_changed_callback([this](uint32_t i) { indexes.push_back(i); });
        return r;
    }
    static bool checked(Element* e) { return e->is_style_enabled(checked_state); }
    // The lookup skips inheritance and property defaults, so null means that nothing set the
    // property on this very element.
    static const Rml::Property* local(Element* e, Rml::PropertyId id) {
        return e->get_base()->GetLocalProperty(id);
    }
    // A theme colour as the engine holds it, with the theme's alpha or the one given.
    static Rml::Colourb colour(ThemeColor c, int alpha = -1) {
        // A given alpha replaces the theme's alpha and does not scale it: colour(c, 128) has alpha
        // 128 whatever the theme holds. The default of -1 lies outside the byte range, so 0 stays
        // usable as a real alpha.
        const Color& t = get_theme_color(c);
        return Rml::Colourb(t.r, t.g, t.b, alpha < 0 ? t.a : uint8_t(alpha));
    }
    std::vector<uint32_t> indexes;
};

TEST_F(ChoiceTest, RadioClickSelectsAndReportsOnce) {
    Radio* r = radio({"Off", "On"});
    auto& o = r->get_options();
    // No selection was made yet: adding the first option already chose index 0 and checked it.
    EXPECT_EQ(r->get_index(), 0u);
    EXPECT_TRUE(checked(o[0]));
    o[1]->handle_event(Event::click(0, 0));
    EXPECT_EQ(r->get_index(), 1u);
    EXPECT_TRUE(checked(o[1]));
    EXPECT_FALSE(checked(o[0]));
    EXPECT_EQ(indexes, (std::vector<uint32_t>{1}));
    o[1]->handle_event(Event::click(0, 0));
    EXPECT_EQ(indexes.size(), 1u) << "clicking the selected option reports nothing";
}

TEST_F(ChoiceTest, RadioProgramSelectionIsSilent) {
    struct Case {
        InputValue value;
        uint32_t expected;
    } cases[] = {
        {uint32_t(5), 5},                         // names no option: none checked, the index is kept
        {1.9, 1},                                 // doubles truncate toward zero
        {2.5f, 2},         {std::monostate{}, 2}, // the none alternative changes nothing
        {std::nan(""), 2},                        // neither does a number without an integer part
    };
    // The rows run in order on one radio, so the kept value carries over: 5, then 1 from 1.9, then
    // 2 from 2.5, and 2 again for the two rows that change nothing. NaN has to be caught before
    // the conversion, since C++ leaves casting it to an integer undefined.
    Radio* r = radio({"A", "B", "C"});
    for (const Case& c : cases) {
        r->set_input_value(c.value);
        EXPECT_EQ(std::get<uint32_t>(r->get_input_value()), c.expected);
    }
    // With three options, index 5 leaves no option to check, and the previously checked one has to
    // lose its mark.
    r->set_index(5);
    for (RadioOption* o : r->get_options())
        EXPECT_FALSE(checked(o));
    // Covers both ways a program selects, set_input_value and set_index: neither runs the index
    // callbacks, unlike a click.
    EXPECT_TRUE(indexes.empty());
}

TEST_F(ChoiceTest, RadioNavigationReachesTheRowEnds) {
    Radio* r = radio({"A", "B", "C"});
    auto& o = r->get_options();
    // Tells whether a link is set on the element at all, so "none" and "auto" both count as
    // present.
    auto nav = [&](Element* e, Rml::PropertyId id) { return local(e, id) != nullptr; };
    // Left leaves the row through its first option alone, so the setting goes to the radio and to
    // option 0. Option 1 must keep its link to option 0, or the keys could no longer walk back
    // through the row.
    r->set_nav_none(NavDirection::Left);
    EXPECT_TRUE(nav(r, Rml::PropertyId::NavLeft));
    EXPECT_TRUE(nav(o[0], Rml::PropertyId::NavLeft));
    EXPECT_EQ(local(o[1], Rml::PropertyId::NavLeft)->Get<std::string>(), "#" + o[0]->get_id())
        << "links between neighbours stay";
    // Down leaves the row from whichever option has focus, so here the setting must reach the
    // whole row and not just one end.
    r->set_nav_auto(NavDirection::Down);
    for (RadioOption* option : o)
        EXPECT_TRUE(nav(option, Rml::PropertyId::NavDown));
}

TEST_F(ChoiceTest, DisabledRadioDisablesItsOptions) {
    Radio* r = radio({"A", "B"});
    // Disabling goes through the radio alone; the options must follow in both their enabled flag
    // and their disabled look.
    r->set_enabled(false);
    for (RadioOption* o : r->get_options()) {
        EXPECT_FALSE(o->is_enabled());
        EXPECT_TRUE(o->is_style_enabled(disabled_state));
    }
    // A radio without options reports index 0. Index 3 is then set while it names nothing, and
    // adding an option must bring the index back to 0 and check that option.
    Radio* empty = radio({});
    EXPECT_EQ(empty->get_index(), 0u);
    empty->set_index(3);
    empty->add_option("First");
    EXPECT_EQ(empty->get_index(), 0u) << "the first option is selected whatever the index held";
    EXPECT_TRUE(checked(empty->get_options()[0]));
}

// Builds on the choice fixture and adds a log of select changes, each entry being the option's
// value with the reported index.
class SelectTest : public ChoiceTest {
protected:
    // Options 1 and 2 share the value "2" on purpose. Selection goes by value, so this is the list
    // that shows what happens when one value matches twice.
    Select* select(std::string value) {
        auto* s = ctx.create_element<Select>(
            root, std::vector<SelectOption>{{"One", "1"}, {"Two", "2"}, {"Again", "2"}}, std::move(value));
        s->add_change_callback([this](SelectOption& o, int i) { changes.emplace_back(o.value, i); });
        return s;
    }
    std::vector<std::pair<std::string, int>> changes;
};

TEST_F(SelectTest, ChoicesMarkEveryMatchAndReportTheLast) {
    // A value that matches no option is accepted and gives index -1, with no option marked active.
    Select* s = select("none");
    EXPECT_EQ(s->get_selected_index(), -1);
    for (Option* o : s->get_option_elements())
        EXPECT_FALSE(o->is_style_enabled(active_state));
    // The event carries a value, not an index. "2" matches indexes 1 and 2, so both are marked,
    // the index ends at 2, and a single change {"2", 2} is reported.
    s->handle_event(Event::text("2"));
    EXPECT_EQ(s->get_selected_index(), 2);
    EXPECT_TRUE(s->get_option_elements()[1]->is_style_enabled(active_state));
    EXPECT_TRUE(s->get_option_elements()[2]->is_style_enabled(active_state));
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, int>>{{"2", 2}}));
    // A value without a match runs no callback, so the log still holds the one earlier entry.
    s->handle_event(Event::text("unknown"));
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(SelectTest, RebuildingOptionsIsSilentAndKeepsFocusOnTheSelect) {
    Select* s = select("1");
    EXPECT_EQ(s->get_selected_index(), 0);
    EXPECT_EQ(s->get_wrapper()->get_children().front(), s) << "the select lives in its wrapper";
    // The new list and its selection arrive together: "3" is looked up among the new options and
    // gives index 0. The change callback stays quiet, because the program made the choice and not
    // the user.
    s->set_options({{"Three", "3"}}, "3");
    EXPECT_EQ(s->get_selected_index(), 0);
    EXPECT_EQ(s->get_option_elements().size(), 1u);
    EXPECT_TRUE(changes.empty());
    // An unknown tag throws and does not return null, so callers use the result without a null
    // check but must pass a tag that exists.
    EXPECT_THROW(s->get_element_by_tag("nothing"), std::runtime_error);
}

// A select in a context shown later: the engine updates its hidden document along with the shown
// ones before the option labels get their text, which arrives with the context's first frame.
TEST_F(SelectTest, ShownValueFollowsTheSelectedLabelFromTheFirstFrame) {
    auto* s = ctx.create_element<Select>(root, std::vector<SelectOption>{{"One", "1"}, {"Two", "2"}}, "2");
    Rml::Element* shown = s->get_element_by_tag("selectvalue")->get_base();
    ctx.close();
    // Showing a second context gives the engine a pass in which this one is still hidden, the
    // situation in which the shown value could be taken from labels that are still empty.
    show_context(create_context());
    frame_pass();
    show_context(ctx);
    frame_pass();
    EXPECT_EQ(shown->GetInnerRML(), "Two");

    std::map<std::string, int> ids;
    // The lambda receives itself as self because it cannot name itself in its own body. The
    // explicit void return type is needed too, as a recursive call cannot wait for a deduced one.
    auto count_ids = [&](auto& self, Rml::Element* e) -> void {
        if (!e->GetId().empty())
            ++ids[e->GetId()];
        // Passing true counts the children outside the normal DOM as well. Form controls keep
        // their own parts there, such as the value and the box, so a repeated id inside them would
        // otherwise be missed.
        for (int i = 0; i < e->GetNumChildren(true); ++i)
            self(self, e->GetChild(i));
    };
    count_ids(count_ids, ctx.get_document());
    for (const auto& [id, n] : ids)
        EXPECT_EQ(n, 1) << "id " << id << " is in the document " << n << " times";

    // A label changing its text in place, and another choice.
    ctx.open();
    // The first child of an option element is its label, which makes the cast valid. The option
    // itself stays selected, so the shown value has to notice the new text without any change of
    // selection.
    static_cast<Label*>(s->get_option_elements()[1]->get_children().front())->set_text("Deux");
    ctx.close();
    frame_pass();
    EXPECT_EQ(shown->GetInnerRML(), "Deux");
    ctx.open();
    // Here the label texts stay as they are and the selection moves, the other way the shown value
    // can go out of date.
    s->set_selected_value("1");
    ctx.close();
    frame_pass();
    EXPECT_EQ(shown->GetInnerRML(), "One");
    // Hands the context back open, as it was when the test began.
    ctx.open();
}

// The option elements are built by the first click, before the engine opens the box; until then the
// select shows the chosen text alone, and the keys then walk the options the click built.
TEST_F(SelectTest, FirstClickBuildsTheOptionsTheBoxOpensWith) {
    struct Case {
        const char* value;
        const char* shown;
        bool down_changes; // Down then Return chooses another option
    };
    show_context(ctx);
    // "2" ends on the last match, "Again", so Down has nowhere to go. "none" matches nothing and
    // shows the first option, as "1" does; from there Down reaches "Two".
    for (const Case& c : {Case{"2", "Again", false}, Case{"none", "One", true}, Case{"1", "One", true}}) {
        SCOPED_TRACE(c.value);
        // The selects of all three rows report into the same vector, so entries of an earlier row
        // must go first.
        changes.clear();
        Select* s = select(c.value);
        // The checks below need the engine's own control, not the wrapper class. A failed cast
        // gives null, so the test stops before using it.
        auto* control = dynamic_cast<Rml::ElementFormControlSelect*>(s->get_base());
        ASSERT_NE(control, nullptr);
        Rml::Element* shown = s->get_element_by_tag("selectvalue")->get_base();
        EXPECT_EQ(control->GetNumOptions(), 0) << "no option is built before the box opens";
        EXPECT_EQ(shown->GetInnerRML(), c.shown);

        // Dispatched to the engine's control and not through handle_event, so that both the option
        // building and the engine's opening of the box run in their real order.
        control->DispatchEvent(Rml::EventId::Click);
        ASSERT_TRUE(control->IsSelectBoxVisible());
        // Both options with the value "2" are built; duplicates are not merged.
        ASSERT_EQ(control->GetNumOptions(), 3);
        // The box opens in its own look, styled with the options it holds.
        Rml::Element* box = s->get_element_by_tag("selectbox")->get_base();
        const Color& fill = get_theme_color(ThemeColor::Background3);
        ASSERT_NE(box->GetLocalProperty(Rml::PropertyId::BackgroundColor), nullptr);
        EXPECT_EQ(box->GetLocalProperty(Rml::PropertyId::BackgroundColor)->Get<Rml::Colourb>(),
                  Rml::Colourb(fill.r, fill.g, fill.b, fill.a));
        EXPECT_FLOAT_EQ(box->GetLocalProperty(Rml::PropertyId::PaddingTop)->Get<float>(), 8);
        // The context is closed around the frame pass and opened again for the key events, which
        // change the widget.
        ctx.close();
        frame_pass(); // brings the labels' texts before it draws
        ctx.open();
        EXPECT_EQ(shown->GetInnerRML(), c.shown);
        // The engine must have a real selection even for "none", where the value matches no
        // option. Otherwise there would be no option to ask for its checked state.
        EXPECT_TRUE(control->GetOption(control->GetSelection())->IsPseudoClassSet("checked"));
        // Sent as engine key events, so the control's own key handling moves the selection and
        // closes the box.
        for (auto key : {Rml::Input::KI_DOWN, Rml::Input::KI_RETURN})
            control->DispatchEvent(Rml::EventId::Keydown, {{"key_identifier", int(key)}});
        EXPECT_FALSE(control->IsSelectBoxVisible());
        // Down lands on index 1, but its value "2" also matches index 2, and the last match is the
        // one reported.
        if (c.down_changes)
            EXPECT_EQ(changes, (std::vector<std::pair<std::string, int>>{{"2", 2}}));
        else
            EXPECT_TRUE(changes.empty()) << "Down from the last option stays there";
    }
}

TEST_F(ChoiceTest, ToggleSlidesAtItsSpeedAndJumpsSilently) {
    uint64_t now_ms = 1000;
    // The clock reads now_ms by reference, so time moves only where the test adds to it and the
    // positions below are exact.
    set_pulse_clock([&] { return now_ms; });
    auto* t = ctx.create_element<Toggle>(root, 0u);
    std::vector<bool> seen;
    t->add_checked_callback([&](bool on) { seen.push_back(on); });
    ctx.process_updates();
    // The knob rests at 6 when unchecked and at 34 when checked, a way of 28.
    EXPECT_FLOAT_EQ(t->get_floater_left(), 6);
    t->handle_event(Event::click(0, 0));
    EXPECT_EQ(seen, (std::vector<bool>{true})) << "callbacks run at once";
    EXPECT_FLOAT_EQ(t->get_floater_left(), 6) << "the knob starts where it was";
    now_ms += 20;
    ctx.process_updates();
    // At 740 units a second, 20 ms moves the knob 14.8, from 6 to 20.8.
    EXPECT_NEAR(t->get_floater_left(), 6 + 740 * 0.020, 1e-3);
    now_ms += 20;
    ctx.process_updates();
    // Another 14.8 would give 35.6, so the step is cut off at 34.
    EXPECT_FLOAT_EQ(t->get_floater_left(), 34) << "never past the target";
    // A program's change puts the knob in place at once, without process_updates, and runs no
    // callback, so the log keeps its single entry.
    t->set_checked(false);
    EXPECT_FLOAT_EQ(t->get_floater_left(), 6);
    EXPECT_EQ(seen.size(), 1u);
    // A disabled toggle ignores clicks, so the unchecked state set above remains.
    t->set_enabled(false);
    t->handle_event(Event::click(0, 0));
    EXPECT_FALSE(t->is_checked());
}

TEST_F(ChoiceTest, LargeIconToggleIconsAndOpacities) {
    auto* t = ctx.create_element<IconToggle>(root, "icons/A.svg", "icons/B.svg", 1u);
    // In this size each icon is 40 wide and sits 16 from its own side: the unchecked one is placed
    // from the left, the checked one from the right.
    Svg* left = t->get_unchecked_icon();
    EXPECT_FLOAT_EQ(left->properties().at(Rml::PropertyId::Width).Get<float>(), 40);
    EXPECT_FLOAT_EQ(left->properties().at(Rml::PropertyId::Left).Get<float>(), 16);
    EXPECT_FLOAT_EQ(t->get_checked_icon()->properties().at(Rml::PropertyId::Right).Get<float>(), 16);
    // The icon of the current state is fully opaque and the other drops to half, without an update
    // pass in between.
    t->set_checked(true);
    EXPECT_FLOAT_EQ(left->properties().at(Rml::PropertyId::Opacity).Get<float>(), 0.5f);
    EXPECT_FLOAT_EQ(t->get_checked_icon()->properties().at(Rml::PropertyId::Opacity).Get<float>(), 1.0f);
}

// The colours each part of a toggle shows in each state, for the plain toggle and the icon variant
// (which differs unchecked only). Toggles of the same colours share their state styles: a look reached
// through another toggle, or made before a theme change, must not leak into this one.
TEST_F(ChoiceTest, ToggleColoursInEachState) {
    // A marker colour stands for a property that is not set, so the comparison gets a value and no
    // null pointer is read.
    auto shown = [](Element* e, Rml::PropertyId id) {
        const Rml::Property* p = e->get_base()->GetLocalProperty(id);
        return p ? p->Get<Rml::Colourb>() : Rml::Colourb(1, 2, 3, 4);
    };
    using P = Rml::PropertyId;
    // In these rows the edge has the border's colour, and the fill is transparent unless the
    // toggle is hovered. Disabled rows use alpha 128, and for checked and icon toggles the knob
    // also moves to the D colour. A checked icon toggle looks like a checked plain one.
    struct Case {
        const char* name;
        bool icon, checked, hover, disabled;
        Rml::Colourb border, fill, edge, knob;
    } cases[] = {
        {"plain", false, false, false, false, colour(ThemeColor::BW50), colour(ThemeColor::Transparent),
         colour(ThemeColor::BW50), colour(ThemeColor::TextDim)},
        {"plain hovered", false, false, true, false, colour(ThemeColor::BW50), colour(ThemeColor::WhiteA5),
         colour(ThemeColor::BW50), colour(ThemeColor::TextDim)},
        {"plain disabled", false, false, false, true, colour(ThemeColor::BW50, 128),
         colour(ThemeColor::Transparent), colour(ThemeColor::BW50, 128), colour(ThemeColor::TextDim, 128)},
        {"checked", false, true, false, false, colour(ThemeColor::Primary), colour(ThemeColor::Transparent),
         colour(ThemeColor::Primary), colour(ThemeColor::Primary)},
        {"checked hovered", false, true, true, false, colour(ThemeColor::Primary),
         colour(ThemeColor::PrimaryA30), colour(ThemeColor::Primary), colour(ThemeColor::Primary)},
        {"checked disabled", false, true, false, true, colour(ThemeColor::Primary, 128),
         colour(ThemeColor::Transparent), colour(ThemeColor::Primary, 128),
         colour(ThemeColor::PrimaryD, 128)},
        {"icon", true, false, false, false, colour(ThemeColor::Secondary), colour(ThemeColor::Transparent),
         colour(ThemeColor::Secondary), colour(ThemeColor::Secondary)},
        {"icon hovered", true, false, true, false, colour(ThemeColor::Secondary),
         colour(ThemeColor::SecondaryA30), colour(ThemeColor::Secondary), colour(ThemeColor::Secondary)},
        {"icon disabled", true, false, false, true, colour(ThemeColor::Secondary, 128),
         colour(ThemeColor::Transparent), colour(ThemeColor::Secondary, 128),
         colour(ThemeColor::SecondaryD, 128)},
        {"icon checked hovered", true, true, true, false, colour(ThemeColor::Primary),
         colour(ThemeColor::PrimaryA30), colour(ThemeColor::Primary), colour(ThemeColor::Primary)},
    };
    for (const Case& c : cases) {
        // Twice each: the second toggle reuses the look the first made.
        for (int copy = 0; copy < 2; ++copy) {
            Toggle* t = c.icon ? ctx.create_element<IconToggle>(root, "icons/A.svg", "icons/B.svg")
                               : ctx.create_element<Toggle>(root);
            // The checked state comes first and hover or disabled goes on top, so the rows test
            // styles that need several states at once.
            t->set_checked(c.checked);
            if (c.hover)
                t->handle_event(Event::hover(true));
            if (c.disabled)
                t->handle_event(Event::enable(false));
            EXPECT_EQ(shown(t, P::BorderTopColor), c.border) << c.name;
            EXPECT_EQ(shown(t, P::BackgroundColor), c.fill) << c.name;
            EXPECT_EQ(shown(t->get_edge(), P::BorderTopColor), c.edge) << c.name;
            EXPECT_EQ(shown(t->get_floater(), P::BackgroundColor), c.knob) << c.name;
            // Back to the plain look when the states go.
            t->set_checked(false);
            // Hover and disabled are both cleared whichever of them the row had set; clearing one
            // that was off must change nothing.
            t->handle_event(Event::hover(false));
            t->handle_event(Event::enable(true));
            EXPECT_EQ(shown(t->get_floater(), P::BackgroundColor),
                      colour(c.icon ? ThemeColor::Secondary : ThemeColor::TextDim))
                << c.name;
        }
    }

    // A toggle made after the theme changed shows the new colour; one made before keeps its own.
    Toggle* before = ctx.create_element<Toggle>(root);
    // A copy and not a reference, because the next line overwrites this theme entry and the old
    // value is needed to restore it.
    const Color primary = get_theme_color(ThemeColor::Primary);
    set_theme_color(ThemeColor::Primary, Color{10, 20, 30, 255});
    Toggle* after = ctx.create_element<Toggle>(root);
    // The theme is restored before either toggle is checked. That the second one still turns to
    // 10, 20, 30 shows that colours are taken when a toggle is made, not when its state changes.
    set_theme_color(ThemeColor::Primary, primary);
    before->set_checked(true);
    after->set_checked(true);
    EXPECT_EQ(shown(after, P::BorderTopColor), Rml::Colourb(10, 20, 30, 255));
    EXPECT_EQ(shown(before, P::BorderTopColor), colour(ThemeColor::Primary));
    EXPECT_EQ(shown(ctx.create_element<Toggle>(root), P::BorderTopColor), colour(ThemeColor::BW50));
}

TEST_F(ChoiceTest, SelectColoursInEachState) {
    using P = Rml::PropertyId;
    // Disabled wins over hover: the last row, with both on, expects the same colours as the plain
    // disabled one. Focus differs from hover in the border alone, and the disabled border keeps
    // the theme's alpha while the text drops to 128.
    struct Case {
        const char* name;
        bool hover, focus, disabled;
        Rml::Colourb text, fill, border;
    } cases[] = {
        {"plain", false, false, false, colour(ThemeColor::Text), colour(ThemeColor::Transparent),
         colour(ThemeColor::ElevatedBorder)},
        {"hovered", true, false, false, colour(ThemeColor::TextActive), colour(ThemeColor::Elevated),
         colour(ThemeColor::ElevatedBorder)},
        {"focused", false, true, false, colour(ThemeColor::TextActive), colour(ThemeColor::Elevated),
         colour(ThemeColor::ElevatedBorderHard)},
        {"disabled", false, false, true, colour(ThemeColor::TextDim, 128), colour(ThemeColor::Transparent),
         colour(ThemeColor::ElevatedBorder)},
        {"hovered, then disabled", true, false, true, colour(ThemeColor::TextDim, 128),
         colour(ThemeColor::Transparent), colour(ThemeColor::ElevatedBorder)},
    };
    for (const Case& c : cases) {
        // The second select of a row would show a state style that the first one had changed.
        for (int copy = 0; copy < 2; ++copy) {
            auto* s = ctx.create_element<Select>(root, std::vector<SelectOption>{{"A", "a"}}, "a");
            if (c.hover)
                s->handle_event(Event::hover(true));
            if (c.focus)
                s->handle_event(Event::focus(true));
            if (c.disabled)
                s->handle_event(Event::enable(false));
            // These properties are read without a null check, so a select must set all three on
            // itself in each of the states listed.
            EXPECT_EQ(local(s, P::Color)->Get<Rml::Colourb>(), c.text) << c.name;
            EXPECT_EQ(local(s, P::BackgroundColor)->Get<Rml::Colourb>(), c.fill) << c.name;
            EXPECT_EQ(local(s, P::BorderTopColor)->Get<Rml::Colourb>(), c.border) << c.name;
        }
    }
}

TEST_F(ChoiceTest, IconButtonSizes) {
    // The icon size follows steps and is no fixed share of the button: 16 in 20, 24 in 32, 32 in
    // 56, 40 in 72.
    struct Case {
        int size;
        float icon;
    } cases[] = {{20, 16}, {32, 24}, {72, 40}, {56, 32}};
    for (const Case& c : cases) {
        auto* b = ctx.create_element<IconButton>(root, "icons/X.svg", ButtonStyle::Primary, c.size);
        EXPECT_FLOAT_EQ(b->get_icon()->properties().at(Rml::PropertyId::Width).Get<float>(), c.icon)
            << c.size;
        // The size given is the outer one. The width property leaves out the border, so the border
        // is taken off once for each side.
        EXPECT_FLOAT_EQ(b->properties().at(Rml::PropertyId::Width).Get<float>(),
                        c.size - 2 * theme_border_width);
    }
    auto* b = ctx.create_element<IconButton>(root, "icons/X.svg", ButtonStyle::Primary);
    int pressed = 0;
    b->add_pressed_callback([&] { ++pressed; });
    // A disabled button drops the click and also the hover, so the hover style cannot appear on a
    // button that does nothing.
    b->set_enabled(false);
    b->handle_event(Event::click(0, 0));
    b->handle_event(Event::hover(true));
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(b->is_style_enabled(hover_state));
    auto before = b->properties().at(Rml::PropertyId::BorderTopColor).Get<Rml::Colourb>();
    // 9 names no style. Such a value must leave the current colours alone, which is why the border
    // colour was read just before.
    b->apply_button_style(ButtonStyle(9));
    EXPECT_EQ(b->properties().at(Rml::PropertyId::BorderTopColor).Get<Rml::Colourb>(), before);
    EXPECT_EQ(ctx.create_element<Image>(root, "x.png")->get_type_name(), "ImageView");
}

TEST_F(ChoiceTest, ColourValues) {
    // The parser is called directly here, without a document or style sheet.
    PropertyParserColorHack parser;
    const Color& text = get_theme_color(ThemeColor::Text);
    const Color& white = get_theme_color(ThemeColor::White);
    // Short hex digits are doubled, so "a" becomes 0xAA, 170, and a fourth digit "d" gives alpha
    // 221. Fractions are cut, not rounded: 0.5 and 50% of 255 are 127.5 and give 127. Numbers
    // outside 0 to 255 are clamped, however long they are. rgb takes three items and rgba four.
    // Theme names ignore case, but the function names do not.
    struct Case {
        const char* value;
        bool ok;
        Rml::Colourb expected;
    } cases[] = {
        {"#abc", true, {170, 187, 204, 255}},
        {"#abcd", true, {170, 187, 204, 221}},
        {"#AABBCC80", true, {170, 187, 204, 128}},
        {"#abcde", false, {}},
        {"#ggg", false, {}},
        {"rgb(255, 0, 0)", true, {255, 0, 0, 255}},
        {"rgba(255, 0, 0, 0.5)", true, {255, 0, 0, 127}},
        {"rgba(100%, 50%, 0%, 100%)", true, {255, 127, 0, 255}},
        {"rgb(300, -5, 0)", true, {255, 0, 0, 255}},
        {"rgb(1, 2, 3,)", true, {1, 2, 3, 255}}, // an empty last item is dropped
        {"rgb(99999999999999999999, 0, 0)", true, {255, 0, 0, 255}},
        {"rgba(1, 2, 3)", false, {}},
        {"rgb(1, 2, 3, 4)", false, {}},
        {"rgb 1, 2, 3", false, {}},
        {"RGB(1, 2, 3)", false, {}},
        {"Text", true, {text.r, text.g, text.b, text.a}},
        {"TEXT", true, {text.r, text.g, text.b, text.a}},
        {"White", true, {white.r, white.g, white.b, white.a}},
        {"whitesmoke", true, {245, 245, 245, 255}},
        {"rebeccapurple", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Starts from a colour that no accepted row expects, so a parser that reports success
        // without writing a result is caught.
        Rml::Colourb out{1, 1, 1, 1};
        EXPECT_EQ(parser.parse(c.value, out), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(out, c.expected) << c.value;
        }
    }
}

TEST_F(ChoiceTest, SheetsTakeThemeNamesThroughTheInstalledParser) {
    // Two ways of naming a theme colour go through the engine's own markup and style parsing: a
    // style attribute and the recomp-color tag.
    root->replace_inner_markup(
        "<div id='t' style='color: TextDim;'>x<recomp-color danger>y</recomp-color></div>");
    ctx.close();
    show_context(ctx);
    // Computed colours are settled by the engine's update, so reading them before this call would
    // give old values.
    ui_state()->context->Update();
    Rml::Element* t = ctx.get_document()->GetElementById("t");
    ASSERT_NE(t, nullptr);
    const Color& dim = get_theme_color(ThemeColor::TextDim);
    EXPECT_EQ(t->GetComputedValues().color, Rml::Colourb(dim.r, dim.g, dim.b, dim.a));
    const Color& danger = get_theme_color(ThemeColor::Danger);
    // Child 0 is the text "x", so the coloured tag is child 1.
    EXPECT_EQ(t->GetChild(1)->GetComputedValues().color,
              Rml::Colourb(danger.r, danger.g, danger.b, danger.a));
    ctx.open();
}

} // namespace
