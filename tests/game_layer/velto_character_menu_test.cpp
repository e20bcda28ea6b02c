// The developer character menu on the real `velto` (Xvfb, lavapipe, the test game with its developer
// fixture): once the game plays its fixture frames, developer mode is unlocked through its tab by keys
// and "Open for Player 1" returns to the game, where player 1's menu is drawn over player 1's view. The
// fixture's view routine gives player 1 the right half of the screen, so the menu's box fills that half
// and its header and highlighted row, drawn in the menu's yellow, lie inside it; no yellow is on the
// screen before.
#include "game_entry/velto_fixture.h"

#include <cstdlib>

#include "support/screenshot.h"

using namespace velto_e2e;

namespace {

// The menu's text colour for its header and highlighted row, rgba(255, 221, 90), inside its glyphs
// (their edges blend into the box).
bool menu_yellow(const velto_test::Rgb& c) {
    return c.r >= 248 && c.g >= 213 && c.g <= 229 && c.b >= 80 && c.b <= 100;
}

struct Yellow {
    int count = 0;
    int left = 1 << 30, right = -1;
};

Yellow yellow_in(const velto_test::Screenshot& shot, const Area& window) {
    Yellow found;
    for (int y = window.y; y < window.y + window.height; ++y) {
        for (int x = window.x; x < window.x + window.width; ++x) {
            if (menu_yellow(shot.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)))) {
                found.count++;
                found.left = std::min(found.left, x);
                found.right = std::max(found.right, x);
            }
        }
    }
    return found;
}

TEST_F(Velto, CharacterMenuShowsOverPlayerOnesView) {
    environment["VELTO_AUTO_START"] = "1";
    environment["VELTO_TESTGAME_DEV"] = "1";
    // One still scene of black and white under the menu, not the scenes in turn, some of which hold
    // colours near the menu's yellow.
    environment["VELTO_TESTGAME_SCENE"] = "0";
    const std::filesystem::path out = folder / "output.txt";
    const pid_t pid = start(kBin + "velto", {}, out);
    const std::string id = shown_game_window(300);
    ASSERT_FALSE(id.empty()) << read_output(out);
    ASSERT_TRUE(eventually([&] { return report_finished(read_output(out)); }, 600)) << read_output(out);
    const Area window = window_area(display->name(), id);
    ASSERT_GT(window.width, 0) << id;

    velto_test::Screenshot before;
    std::string error;
    ASSERT_TRUE(velto_test::takeScreenshot(display->name(), before, error)) << error;
    velto_test::saveScreenshot(
        before, (std::filesystem::path(VELTO_BINARY_DIR) / "character-menu-before.ppm").string());
    ASSERT_EQ(yellow_in(before, window).count, 0) << "the game's own picture holds the menu's yellow";

    // The settings from the game, the Dev Mode tab (the tab bar's last), "Accept and unlock", then down
    // past the cheats and the character selection's switch to "Open for Player 1".
    press_keys(
        {"Escape", "Down", "Up", "Right", "Right", "Right", "Right", "Right", "Return", "Down", "Return"});
    press_keys({"Down", "Down", "Down", "Down", "Return"});

    velto_test::Screenshot shot;
    const bool shown = velto_test::waitForScreenshot(
        display->name(), [&](const velto_test::Screenshot& s) { return yellow_in(s, window).count > 200; },
        60, shot);
    velto_test::saveScreenshot(shot,
                               (std::filesystem::path(VELTO_BINARY_DIR) / "character-menu.ppm").string());
    const std::string log = read_output(out);
    wait(pid, 0, [] { return true; });
    ASSERT_TRUE(shown) << log;

    // The header and the highlighted row lie in the right half, centred there.
    const Yellow text = yellow_in(shot, window);
    const int half = window.x + window.width / 2;
    EXPECT_GE(text.left, half) << text.left << ".." << text.right;
    EXPECT_LT(text.right, window.x + window.width);
    EXPECT_NEAR((text.left + text.right) / 2, window.x + window.width * 3 / 4, window.width / 16);
    // The box's dark background, rgba(8, 12, 24, 225), fills the half to its corners, over whatever the
    // game drew there.
    const auto dark = [](const velto_test::Rgb& c) {
        return c.r <= 40 && c.g <= 45 && c.b <= 55 && c.b > c.r;
    };
    for (const auto& [x, y] :
         {std::pair{half + 4, window.y + 4}, std::pair{window.x + window.width - 5, window.y + 4},
          std::pair{half + 4, window.y + window.height - 5},
          std::pair{window.x + window.width - 5, window.y + window.height - 5}}) {
        EXPECT_TRUE(dark(shot.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)))) << x << "," << y;
    }
}

} // namespace
