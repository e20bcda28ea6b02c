// The present-rate overlay on the headless menu framework: what the label says over a run of frames,
// showing and hiding with the switch, the focus it leaves alone, and the shutdown.
#include <gtest/gtest.h>

#include "game/window/fps_overlay.h"
#include "ui/framework/framework_fixture.h"
#include "ui/widgets/basic.h"

namespace {

using velto::FpsOverlay;

constexpr int64_t kSecond = 1000000000;

class FpsOverlayTest : public framework_test::FrameworkTest {
protected:
    std::string text() const { return overlay.label()->get_base()->GetInnerRML(); }
    FpsOverlay overlay;
};

TEST_F(FpsOverlayTest, LabelFollowsTheRateOverWholeSeconds) {
    struct Frame {
        bool enabled;
        int64_t now;
        uint64_t count;
        const char* text; // null: the overlay is hidden
    };
    const Frame frames[] = {
        {true, 0, 0, "-- FPS"}, // first frame: the document is built
        {true, kSecond / 2, 60, "-- FPS"},
        {true, kSecond + 1, 120, "120 FPS"},           // 120 presents over 1.000000001 s
        {true, 2 * kSecond + 1, 120 + 119, "119 FPS"}, // a new rate changes the text
        {true, 3 * kSecond + 2, 239 + 120, "120 FPS"},
        {true, 5 * kSecond + 2, 359 + 239, "120 FPS"},        // a 2 s stall: the rate over those 2 s
        {true, 8 * kSecond + kSecond / 2 + 3, 700, "-- FPS"}, // 3.5 s: sampling starts again
        {true, 9 * kSecond + kSecond / 2 + 4, 760, "60 FPS"},
        {true, 10 * kSecond, 10, "-- FPS"},     // the count went back
        {false, 10 * kSecond + 1, 20, nullptr}, // switched off: hidden, sample discarded
        {true, 10 * kSecond + 2, 30, "-- FPS"}, // on again: "-- FPS" for the first second
        {true, 10 * kSecond + kSecond / 2, 60, "-- FPS"},
        {true, 11 * kSecond + 3, 30 + 120, "120 FPS"},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.now);
        // The UI keeps drawing while the overlay shows, and only then.
        EXPECT_EQ(overlay.frame(false, f.enabled, f.now, f.count), f.enabled);
        EXPECT_EQ(overlay.shown(), f.text != nullptr);
        EXPECT_EQ(recompui::is_context_shown(overlay.context()), f.text != nullptr);
        if (f.text != nullptr) {
            EXPECT_EQ(text(), f.text);
        }
    }
}

TEST_F(FpsOverlayTest, RoundsTheRateToTheNearestWhole) {
    // 299 presents over 2.5 s is 119.6 per second.
    overlay.frame(false, true, 0, 0);
    overlay.frame(false, true, 5 * kSecond / 2, 299);
    EXPECT_EQ(text(), "120 FPS");
}

TEST_F(FpsOverlayTest, ShowingTakesNeitherFocusNorInput) {
    recompui::ContextId menu = recompui::create_context();
    menu.open();
    auto* button = menu.create_element<recompui::Button>(menu.get_root_element(), "Apply",
                                                         recompui::ButtonStyle::Primary);
    menu.close();
    recompui::show_context(menu);
    menu.open();
    button->focus();
    menu.close();
    Rml::Context* engine = menu.get_document()->GetContext();
    Rml::Element* focused = engine->GetFocusElement();
    ASSERT_NE(focused, nullptr);

    overlay.frame(false, true, 0, 0);
    frame_pass();
    EXPECT_EQ(engine->GetFocusElement(), focused);
    EXPECT_EQ(recompui::top_context(), menu);
    EXPECT_FALSE(overlay.context().captures_input());
}

TEST_F(FpsOverlayTest, ShutdownForgetsTheDocumentAndAStartedUiGetsANewOne) {
    overlay.frame(false, true, 0, 0);
    EXPECT_FALSE(overlay.frame(true, true, 1, 0));
    EXPECT_EQ(overlay.context(), recompui::ContextId::null());
    EXPECT_EQ(overlay.label(), nullptr);
    EXPECT_FALSE(overlay.shown());

    // The framework destroys the contexts after the call; the next frame builds a fresh document.
    recompui::destroy_all_contexts();
    EXPECT_TRUE(overlay.frame(false, true, 2, 0));
    EXPECT_TRUE(recompui::context_exists(overlay.context()));
    EXPECT_TRUE(recompui::is_context_shown(overlay.context()));
    EXPECT_EQ(text(), "-- FPS");
}

TEST_F(FpsOverlayTest, ThePredicateDrivesTheOverlayThroughTheFramework) {
    velto::register_fps_overlay();
    velto::set_fps_overlay_enabled(true);
    frame_pass();
    EXPECT_TRUE(recompui::is_any_context_shown());
    velto::set_fps_overlay_enabled(false);
    frame_pass();
    EXPECT_FALSE(recompui::is_any_context_shown());
}

} // namespace
