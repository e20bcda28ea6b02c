// The program's theme values and the launcher's intro: keyframe tracks, frame timing in whole
// milliseconds, the layout phase, and the one-time skip by input.
#include "game/theme/launcher_look.h"
#include "menus/menus_fixture.h"
#include "ui/core/theme.h"
#include "ui/engine/texture_database.h"

namespace {

using namespace recompui;
using launcher_look::Key2;
using launcher_look::TrackState;

// The Elevated colour is read before apply_theme_colors() and compared after it, so the test fails
// if that call starts writing a slot it should leave alone. The alpha values are shares of 255: 51
// is 0.2, 204 is 0.8, and 128 is one half rounded up.
TEST(ThemeTest, ProgramValuesAndUntouchedSlots) {
    Color elevated = get_theme_color(ThemeColor::Elevated);
    apply_theme_colors();
    EXPECT_EQ(get_theme_color(ThemeColor::TextA50), (Color{0xF2, 0xF2, 0xF2, 128}));
    EXPECT_EQ(get_theme_color(ThemeColor::AA20), (Color{0x33, 0x33, 0xFF, 51}));
    EXPECT_EQ(get_theme_color(ThemeColor::WhiteA80), (Color{0xFF, 0xFF, 0xFF, 204}));
    EXPECT_EQ(get_theme_color(ThemeColor::Transparent), (Color{0, 0, 0, 0}));
    EXPECT_EQ(get_theme_color(ThemeColor::ModalOverlay), (Color{0x0A, 0x0A, 0x0B, 242}));
    EXPECT_EQ(get_theme_color(ThemeColor::Elevated), elevated);
    EXPECT_EQ(theme_radius_small, 12);
    EXPECT_EQ(theme_radius_large, 24);
    EXPECT_FLOAT_EQ(theme_border_width, 1.1f);
    const TypographyEntry& label = get_typography(Typography::Header3Wide);
    EXPECT_EQ(label.font_size, 36);
    EXPECT_FLOAT_EQ(label.letter_spacing, 1.8f);
    EXPECT_EQ(label.font_weight, 500);
}

TEST(LauncherTrackTest, LoopingTrackWrapsOnceAndKeepsTheOvershoot) {
    // Cloud 1's bob: 0 -> 3 s -> 6 s, looping to key 0.
    std::vector<Key2> track = {{0, 600, -445}, {3, 600, -455}, {6, 600, -445}};
    // evaluate_track moves the state it is given, so each evaluation gets its own. At 6.25 s the
    // looping track is 0.25 s past its last key at 6 s; wrapping must carry that remainder over
    // and land where a fresh state lands at 0.25 s.
    TrackState wrapped{.loop_key_index = 0, .smooth = 1}, direct{.loop_key_index = 0, .smooth = 1};
    float x = 0, y = 0, dx = 0, dy = 0;
    launcher_look::evaluate_track(track, wrapped, 6.25f, x, y);
    launcher_look::evaluate_track(track, direct, 0.25f, dx, dy);
    EXPECT_FLOAT_EQ(y, dy);
    EXPECT_EQ(wrapped.key_index, 0u);

    std::vector<Key2> once = {{0, 0, 0}, {1, 10, 20}};
    TrackState stop;
    launcher_look::evaluate_track(once, stop, 5, x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20) << "a track without a loop holds its last key";
    // An empty track writes no output, so the caller's values survive; 7 and 8 are merely
    // recognisable starting values.
    float untouched_a = 7, untouched_b = 8;
    launcher_look::evaluate_track({}, stop, 1, untouched_a, untouched_b);
    EXPECT_EQ(untouched_a, 7);
}

class IntroTest : public menus_test::MenusTest {
protected:
    // The clock and both callbacks are in place before init_launcher_menu(), so the launcher is
    // built with the two test rows and reads now_ns from its first frame.
    void SetUp() override {
        MenusTest::SetUp();
        build_settings();
        launcher_look::reset();
        launcher_look::set_clock([this] { return now_ns; });
        set_launcher_init_callback([](LauncherMenu* launcher) {
            GameOptionsMenu* menu =
                launcher->init_game_options_menu("g", "", "G", {}, GameOptionsMenuLayout::Center);
            menu->add_option("One", [] {});
            menu->add_option("Two", [] {});
            launcher->remove_title();
            customize_launcher_screen(launcher);
        });
        set_launcher_update_callback([](LauncherMenu* launcher) { animate_launcher_screen(launcher); });
        init_launcher_menu();
    }
    // The clock lambda holds this fixture's pointer, so it is removed before the fixture goes
    // away.
    void TearDown() override {
        launcher_look::reset();
        launcher_look::set_clock(nullptr);
        MenusTest::TearDown();
    }
    // One frame at the given time in milliseconds (fractions allowed).
    void frame_at(double ms) {
        // The time is absolute, not a step: frame_at(500) followed by frame_at(516) makes a 16 ms
        // frame.
        now_ns = int64_t(ms * 1e6);
        update_launcher_menu();
    }
    bool rows_usable() {
        for (GameOption* row : get_launcher_menu()->game_options_menu->get_options())
            if (!row->is_enabled())
                return false;
        return true;
    }
    // Hands the event straight to the watch, without SDL's queue. In these tests 0 means the input
    // started the skip and 1 that it was passed over.
    static int key_event(SDL_Scancode code, uint16_t mod) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        return launcher_look::skip_intro_event_watch(nullptr, &e);
    }
    int64_t now_ns = 0;
};

TEST_F(IntroTest, FramesAdvanceByWholeMilliseconds) {
    frame_at(0);
    // The 0.9 ms is dropped, not rounded, which would give 0.017.
    frame_at(16.9);
    EXPECT_FLOAT_EQ(launcher_look::intro_state().elapsed, 0.016f);
}

TEST_F(IntroTest, RowsStayHiddenUntilTheLayoutPhaseAndUsableFromTwoSeconds) {
    frame_at(0);
    frame_at(1200);
    EXPECT_EQ(launcher_look::intro_state().last_progress, 0);
    EXPECT_FALSE(rows_usable());
    // Half way through the layout phase the rows are still disabled; they become usable with the
    // end of the intro, which also removes the event watch.
    frame_at(1625);
    EXPECT_FLOAT_EQ(launcher_look::intro_state().last_progress, 0.5f);
    EXPECT_FALSE(rows_usable());
    frame_at(2000);
    EXPECT_TRUE(rows_usable());
    EXPECT_TRUE(launcher_look::intro_state().finished);
    EXPECT_FALSE(launcher_look::intro_state().watch_registered);
}

// At the intro's first frames every picture is scaled flat or off the screen: none is rasterised then.
// Each is made once it shows (the characters, the ring and the logo by 1.5 s; the clouds and the shine
// by 3 s), and the cloud drawn twice at one size only once.
TEST_F(IntroTest, PicturesAreRasterisedOnlyOnceTheyShow) {
    width = 1280;
    height = 720;
    show_context(get_launcher_context_id());
    struct Case {
        double ms;
        size_t pictures;
    } cases[] = {{0, 0}, {16, 0}, {1500, 5}, {3000, 9}};
    // The times must ascend, because one intro runs through all the cases and the count is of
    // textures alive at that moment.
    for (const Case& c : cases) {
        frame_at(c.ms);
        frame_pass();
        EXPECT_EQ(Rml::TextureDatabase::LiveCount(), c.pictures) << c.ms << " ms";
    }
}

TEST_F(IntroTest, ShineShowsOnlyWhileItSweeps) {
    struct {
        double ms;
        float scale;
    } cases[] = {{0, 0}, {2500, 0}, {3000, 1}, {3500, 0}};
    frame_at(0);
    for (auto& c : cases) {
        frame_at(c.ms);
        // Evaluating a copy with a step of 0 reads the current scale without moving the sprite's
        // own state. The -1 start values match no expected scale, so a track that wrote nothing
        // would fail.
        launcher_look::TrackState copy = launcher_look::sprites()[3].scale_state;
        float sx = -1, sy = -1;
        launcher_look::evaluate_track(launcher_look::sprites()[3].scale_track, copy, 0, sx, sy);
        EXPECT_EQ(sx, c.scale) << c.ms;
    }
}

TEST_F(IntroTest, OneInputSkipsToTenSecondsAltReturnDoesNot) {
    frame_at(0);
    frame_at(500);
    EXPECT_EQ(key_event(SDL_SCANCODE_RETURN, KMOD_LALT), 1) << "Alt+Return toggles the window instead";
    frame_at(516);
    EXPECT_LT(launcher_look::intro_state().elapsed, 1);
    EXPECT_EQ(key_event(SDL_SCANCODE_RETURN, 0), 0);
    // The skip takes effect at the next frame and sets the time to exactly 10 s, without adding
    // that frame's 16 ms. Normal counting resumes afterwards: the frame at 548 ms gives 10.016,
    // which also shows that the click did not restart anything.
    frame_at(532);
    EXPECT_FLOAT_EQ(launcher_look::intro_state().elapsed, 10);
    EXPECT_TRUE(rows_usable());
    EXPECT_EQ(launcher_look::intro_state().last_progress, 1);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    EXPECT_EQ(launcher_look::skip_intro_event_watch(nullptr, &click), 1) << "a second skip changes nothing";
    frame_at(548);
    EXPECT_FLOAT_EQ(launcher_look::intro_state().elapsed, 10.016f);
}

} // namespace
