// Widgets: the slider's value rules (snapping, clamping, the guarded conversions), buttons, text
// inputs, clickable areas, focus borders and the pulse.
#include <cmath>
#include <limits>

#include "ui/framework/framework_fixture.h"
#include "ui/widgets/basic.h"
#include "ui/widgets/pulse.h"
#include "ui/widgets/slider.h"

namespace {

using namespace recompui;
using framework_test::FrameworkTest;

// Each test builds its widgets under root in the context that the base fixture holds open. Sliders
// made with the helper all report into one shared list, so a test with several of them clears it
// in between.
class WidgetTest : public framework_test::OpenContextTest {
protected:
    // The pulse clock is global, and a test may install a lambda that refers to its own local
    // variable. It is dropped here so that nothing calls it after that variable is gone.
    void TearDown() override {
        set_pulse_clock(nullptr);
        OpenContextTest::TearDown();
    }
    // Lays the document out so geometry queries answer.
    void layout() {
        // The context is closed while it is shown and updated, then opened again, so a test can go
        // on changing widgets after the call. Showing it only when hidden lets a test call this
        // more than once.
        ctx.close();
        if (!is_context_shown(ctx))
            show_context(ctx);
        ui_state()->context->Update();
        ctx.open();
    }
    std::string text_of(Element* e) {
        // Queued updates run first, otherwise the markup read back could still be the text from
        // before the change.
        ctx.process_updates();
        return e->get_base()->GetInnerRML();
    }
    Slider* slider(SliderType type = SliderType::Decimal) {
        auto* s = ctx.create_element<Slider>(root, type);
        s->set_width(600, Unit::Px);
        s->add_value_changed_callback([this](double v) { reported.push_back(v); });
        return s;
    }

    // The values passed to the change callbacks, in order. An empty list is how tests prove that a
    // change was silent or did not happen.
    std::vector<double> reported;
};

// No range is set here, so this pins the defaults: 50 drawn at 50% fits a range of 0 to 100.
TEST_F(WidgetTest, SliderStartsAtFiftyInTheMiddle) {
    Slider* s = slider();
    EXPECT_EQ(s->get_value(), 50);
    EXPECT_FLOAT_EQ(s->handle_percent(), 50);
    EXPECT_EQ(text_of(s->get_value_label()), "50");
}

// On the default range, 43% of the track is 43; with a step of 5 that is 8.6 steps, which rounds
// to 9 and gives 45. The handle follows the snapped value and not the pointer, and the callback
// hears only the snapped value.
TEST_F(WidgetTest, SliderPointerSnapsAndReports) {
    Slider* s = slider();
    s->set_step_value(5);
    layout();
    Clickable* track = s->get_track();
    float left = track->get_absolute_left(), width = track->get_client_width();
    // A track without width ignores the pointer, so the checks below would fail for the wrong
    // reason if layout had not run.
    ASSERT_GT(width, 0);
    s->pointer_at(left + width * 0.43f);
    EXPECT_EQ(s->get_value(), 45);
    EXPECT_FLOAT_EQ(s->handle_percent(), 45);
    EXPECT_EQ(reported, (std::vector<double>{45}));
    s->pointer_at(left - 50);
    EXPECT_EQ(s->get_value(), 0) << "left of the track: the minimum";
    s->pointer_at(left + width + 50);
    EXPECT_EQ(s->get_value(), 100);
}

TEST_F(WidgetTest, SliderIgnoresACollapsedTrack) {
    Slider* s = slider();
    // Both settings are needed: with the width at 0 but flex growth left on, the track could still
    // be stretched. With no width, a pointer position cannot be turned into a fraction of the
    // range, so the value stays and nothing is reported.
    s->get_track()->set_width(0, Unit::Px);
    s->get_track()->set_flex(0, 0);
    layout();
    s->pointer_at(10);
    EXPECT_EQ(s->get_value(), 50);
    EXPECT_TRUE(reported.empty());
}

// A key adds or takes one step, then the result is clamped and snapped: 75 + 25 gives 100. When
// that ends at the old value, no report is made.
TEST_F(WidgetTest, SliderKeys) {
    struct Case {
        double min, max, step, value;
        NavDirection dir;
        double expected;
        bool reports;
    } cases[] = {
        {0, 100, 0, 50, NavDirection::Right, 50, false}, // no step: nothing moves
        {0, 10, 3, 9, NavDirection::Right, 9, false},    // 12 clamps to 10, snaps back to 9
        {0, 100, 10, 50, NavDirection::Left, 40, true},  {0, 100, 25, 75, NavDirection::Right, 100, true},
        {0, 100, 10, 50, NavDirection::Up, 50, false}, // up and down move focus, not the value
    };
    for (const Case& c : cases) {
        Slider* s = slider();
        s->set_min_value(c.min);
        s->set_max_value(c.max);
        s->set_step_value(c.step);
        s->set_value(c.value);
        // The list still holds what the sliders of earlier rows reported, so it is emptied just
        // before the key whose report is being checked.
        reported.clear();
        s->handle_event(Event::navigate(c.dir));
        EXPECT_EQ(s->get_value(), c.expected) << c.min << ".." << c.max << " step " << c.step;
        EXPECT_EQ(!reported.empty(), c.reports);
    }
}

// A value set by code may lie outside the range: 150 is kept and shown as text, while the handle
// stops at 100%. Neither setter calls the callback.
TEST_F(WidgetTest, SliderProgramChangesAreSilentAndUnclamped) {
    Slider* s = slider();
    s->set_value(150);
    EXPECT_EQ(s->get_value(), 150);
    EXPECT_FLOAT_EQ(s->handle_percent(), 100);
    EXPECT_EQ(text_of(s->get_value_label()), "150");
    s->set_input_value(uint32_t(7));
    EXPECT_EQ(s->get_value(), 7);
    EXPECT_TRUE(reported.empty());
}

TEST_F(WidgetTest, SliderGuardsItsNumbers) {
    Slider* s = slider(SliderType::Integer);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        s->set_value(bad);
        EXPECT_EQ(s->get_value(), 50) << "non-finite values are ignored";
    }
    // 1e300 is finite, so it passes the guard above, but it does not fit the integer used for the
    // label, which stops at the largest 32-bit value.
    s->set_value(1e300);
    EXPECT_EQ(text_of(s->get_value_label()), "2147483647") << "the text saturates";
    // Snapping 1.0 to this step means about 1e300 steps, more than an integer type can count. Only
    // a finite result is required, not a particular one.
    s->set_step_value(1e-300);
    s->set_value(1.0);
    EXPECT_TRUE(std::isfinite(s->get_value())) << "the step count saturates instead of overflowing";

    // With min equal to max, the handle's fraction would be 0 divided by 0, so this case needs its
    // own answer.
    Slider* flat = slider();
    flat->set_min_value(5);
    flat->set_max_value(5);
    flat->set_value(5);
    EXPECT_FLOAT_EQ(flat->handle_percent(), 0) << "min = max: the handle at 0%";
}

// Percent and Integer labels cut the fraction off towards zero: 99.9 reads 99% and not 100%, and
// -2.7 reads -2 and not -3. Decimal pads to the precision, so 0.5 with two places is 0.50.
TEST_F(WidgetTest, SliderLabelFormats) {
    struct Case {
        SliderType type;
        int precision;
        double value;
        const char* text;
    } cases[] = {
        {SliderType::Percent, 0, 99.9, "99%"},
        {SliderType::Integer, 0, -2.7, "-2"},
        {SliderType::Decimal, 2, 0.5, "0.50"},
    };
    for (const Case& c : cases) {
        Slider* s = slider(c.type);
        s->set_precision(c.precision);
        s->set_value(c.value);
        EXPECT_EQ(text_of(s->get_value_label()), c.text);
    }
}

TEST_F(WidgetTest, DisabledSliderIgnoresKeys) {
    Slider* s = slider();
    // Without a step a key moves nothing even on an enabled slider, so the step is what makes this
    // test mean something: enabled, it would go to 60.
    s->set_step_value(10);
    s->set_enabled(false);
    s->handle_event(Event::navigate(NavDirection::Right));
    EXPECT_EQ(s->get_value(), 50);
}

// The expected padding is the nominal inset less two border widths. The second half checks that a
// disabled button takes neither clicks nor the hover style.
TEST_F(WidgetTest, ButtonSizesAndDisabledClicks) {
    struct Case {
        int size;
        float padding;
        float font_size;
    } cases[] = {{48, 12 - 2 * theme_border_width, 20},
                 {72, 24 - 2 * theme_border_width, 28},
                 {32, 12 - 2 * theme_border_width, 18}};
    for (const Case& c : cases) {
        auto* b = ctx.create_element<Button>(root, "Go", ButtonStyle::Primary, c.size);
        EXPECT_FLOAT_EQ(b->properties().at(Rml::PropertyId::PaddingLeft).Get<float>(), c.padding);
        EXPECT_FLOAT_EQ(b->get_label()->properties().at(Rml::PropertyId::FontSize).Get<float>(), c.font_size);
    }
    auto* b = ctx.create_element<Button>(root, "Go", ButtonStyle::Primary);
    int pressed = 0;
    b->add_pressed_callback([&] { ++pressed; });
    b->handle_event(Event::click(1, 1));
    EXPECT_EQ(pressed, 1);
    b->set_enabled(false);
    b->handle_event(Event::click(1, 1));
    b->handle_event(Event::hover(true));
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(b->is_style_enabled(hover_state));
    auto border = b->get_base()->GetLocalProperty(Rml::PropertyId::BorderTopColor)->Get<Rml::Colourb>();
    // The enabled border's alpha is 204, so a quarter of it is 51.
    EXPECT_EQ(border.alpha, 204 / 4) << "disabled quarters the border alpha";
}

TEST_F(WidgetTest, BasicButtonIsTransparentUntilHovered) {
    auto* b = ctx.create_element<Button>(root, "Go", ButtonStyle::Basic);
    // Reads the property afresh on each call, since hovering replaces it.
    auto background = [&] {
        return b->get_base()->GetLocalProperty(Rml::PropertyId::BackgroundColor)->Get<Rml::Colourb>().alpha;
    };
    EXPECT_EQ(background(), 0);
    b->handle_event(Event::hover(true));
    EXPECT_EQ(background(), get_theme_color(ThemeColor::Elevated).a);
}

TEST_F(WidgetTest, TextInputKeepsRawTextAndReportsTyping) {
    auto* hidden = ctx.create_element<TextInput>(root, false);
    EXPECT_EQ(hidden->get_base()->GetAttribute("type"), "password");
    std::vector<std::string> seen;
    hidden->add_text_changed_callback([&](const std::string& t) { seen.push_back(t); });
    // The text holds a character that would open a tag if it were handled as markup, so reading it
    // back unchanged shows that it is not.
    hidden->set_text("a<b");
    EXPECT_EQ(hidden->get_input_text(), "a<b");
    EXPECT_TRUE(seen.empty()) << "program changes are silent";
    // A text event carries the whole new content: the result is "typed", not the old text with
    // more added.
    hidden->handle_event(Event::text("typed"));
    EXPECT_EQ(hidden->get_text(), "typed");
    EXPECT_EQ(seen, (std::vector<std::string>{"typed"}));
}

TEST_F(WidgetTest, ClickablePressesOnLeftMouseDown) {
    auto* c = ctx.create_element<Clickable>(root, true);
    std::vector<std::pair<float, float>> presses;
    std::vector<DragPhase> drags;
    c->add_pressed_callback([&](float x, float y) { presses.emplace_back(x, y); });
    c->add_dragged_callback([&](float, float, DragPhase p) { drags.push_back(p); });
    // Of these three events only the first counts: the second is a release and the third is
    // another button. The drags that follow add no press either, which leaves the single press at
    // 3, 4.
    c->handle_event(Event::mouse_button(3, 4, 0, true));
    c->handle_event(Event::mouse_button(3, 4, 0, false));
    c->handle_event(Event::mouse_button(3, 4, 1, true));
    c->handle_event(Event::drag(1, 1, DragPhase::Start));
    c->handle_event(Event::drag(1, 1, DragPhase::End));
    EXPECT_EQ(presses, (std::vector<std::pair<float, float>>{{3, 4}}));
    EXPECT_EQ(drags, (std::vector<DragPhase>{DragPhase::Start, DragPhase::End}));
}

// 7500 is ten whole periods of 750, so the phase there is 0 and the colour SecondaryL. Half a
// period later it reaches Secondary, and a full period later it is back.
TEST(Pulse, TriangleBetweenTheTwoSecondaryShades) {
    uint64_t now = 0;
    set_pulse_clock([&] { return now; });
    struct Case {
        uint64_t ms;
        Color expected;
    } cases[] = {
        {7500, get_theme_color(ThemeColor::SecondaryL)},
        {7500 + 375, get_theme_color(ThemeColor::Secondary)},
        {7500 + 750, get_theme_color(ThemeColor::SecondaryL)},
    };
    for (const Case& c : cases) {
        now = c.ms;
        EXPECT_EQ(get_pulse_color(750), c.expected) << c.ms;
    }
    // This test does not use the fixture, so no TearDown clears the clock, which refers to the
    // local above.
    set_pulse_clock(nullptr);
    // Each channel is cut to a whole number: halfway between 0 and 255 is 127.5, which gives 127,
    // whichever way the channel runs.
    EXPECT_EQ(lerp_color({0, 10, 255, 0}, {255, 20, 0, 255}, 0.5f), (Color{127, 15, 127, 127}));
}

TEST_F(WidgetTest, FocusBorderPulsesWhileItsParentIsFocused) {
    // Half of the 750 ms period, where the pulse is exactly Secondary and the colour can be
    // compared without a tolerance.
    uint64_t now = 375;
    set_pulse_clock([&] { return now; });
    auto* b = ctx.create_element<Button>(root, "Go", ButtonStyle::Primary);
    ctx.process_updates();
    // The focus border is the button's first child. It is transparent until the button gets focus,
    // and takes the pulse colour when updates are processed.
    Element* border = b->get_children()[0];
    auto colour = [&] {
        return border->properties().at(Rml::PropertyId::BorderTopColor).Get<Rml::Colourb>();
    };
    EXPECT_EQ(colour().alpha, 0);
    b->handle_event(Event::focus(true));
    ctx.process_updates();
    const Color& s = get_theme_color(ThemeColor::Secondary);
    EXPECT_EQ(colour(), Rml::Colourb(s.r, s.g, s.b, s.a));
}

} // namespace
