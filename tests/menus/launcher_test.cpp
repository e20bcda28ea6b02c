// The launcher: its default rows, the one-time start, game-image selection with every answer of the
// check, the game-mode chooser and the rows that open the settings modal.
#include "menus/game_mode_menu.h"
#include "menus/menus_fixture.h"
#include "menus/path_prompt.h"
#include "runtime/stored_image.h"
#include "ui/core/document.h"
#include "ui/widgets/prompt.h"

namespace {

using namespace recompui;
using menus_test::FakeMods;
using menus_test::MenusTest;

// Fixture for the launcher tests. It adds the settings modal to the menus' set-up and offers
// helpers that build the launcher, read its rows and answer its file dialog. A file dialog answer
// stays in force until the base tear-down clears it, so a test may replace it halfway to change
// what the next click gets.
class LauncherTest : public MenusTest {
protected:
    // The base set-up comes first because it selects the fresh application folder and registers
    // the game. Only then are the settings tabs created and loaded, and the config rows need those
    // tabs when they open the modal.
    void SetUp() override {
        MenusTest::SetUp();
        build_settings();
    }
    // Builds the launcher with the default rows for a game (the first registered one by default) and
    // runs its first updates.
    GameOptionsMenu* build_launcher(const std::string& game_id = {}) {
        // With a game id, an init callback takes the place of the default content, so the menu
        // holds the start row alone and `get_options().front()` is that row. The callback has to
        // be set before `init_launcher_menu()`, which runs it.
        if (!game_id.empty()) {
            set_launcher_init_callback([game_id](LauncherMenu* launcher) {
                GameOptionsMenu* options = launcher->init_game_options_menu(
                    game_id, menus_test::kModGameId, "G", {}, GameOptionsMenuLayout::Center);
                options->add_start_game_or_load_rom_option("Load ROM", "Start Game");
            });
        }
        init_launcher_menu();
        update(get_launcher_context_id());
        return get_launcher_menu()->game_options_menu;
    }
    // Runs one update pass first, so that a label changed by a preceding click is read in its new
    // state. The texts are inner markup, so a character such as `&` would come back escaped.
    std::vector<std::string> row_texts(GameOptionsMenu* menu) {
        update(get_launcher_context_id());
        std::vector<std::string> texts;
        for (GameOption* row : menu->get_options())
            texts.push_back(text_of(row->get_label()));
        return texts;
    }
    // Makes the "Load ROM" row's dialog answer with this file (or cancel when empty).
    void dialog_answers(const menus_test::fs::path& file) {
        // The path is captured by value because the dialog runs later, on a click, when the
        // argument may be gone. `done` is called before the dialog function returns, so the answer
        // has been handled by the time `click` comes back.
        set_launcher_file_dialog([file](const auto& done) {
            if (file.empty())
                done(false, {}, "cancelled");
            else
                done(true, file, "");
        });
    }
    // Stores the image for the shared game id, not for a fresh one. Valid images stay valid for
    // the rest of the process, so this also affects later tests that use `kGameId`. A failed
    // ASSERT here leaves only this helper, and the calling test goes on.
    void store_good_image() {
        menus_test::write_bytes(dir / "good.z64", good_image);
        ASSERT_EQ(recomp::select_rom(dir / "good.z64", menus_test::kGameId),
                  recomp::ImageCheckResult::Accepted);
        recomp::check_all_stored_roms();
    }
};

TEST_F(LauncherTest, DefaultContentListsTheFirstGamesRowsInOrder) {
    GameOptionsMenu* menu = build_launcher();
    ASSERT_NE(menu, nullptr);
    // The expected first label depends on what ran before: if an earlier test in the same process
    // had an image accepted for `kGameId`, the row already says "Start Game".
    std::string start = recomp::is_rom_valid(menus_test::kGameId) ? "Start Game" : "Load ROM";
    EXPECT_EQ(row_texts(menu), (std::vector<std::string>{start, "Controls", "Settings", "Mods", "Exit"}));
    EXPECT_EQ(get_game_mod_id(), menus_test::kModGameId);
    EXPECT_EQ(menu->get_start_option(), menu->get_options().front());
    ContextId ctx = get_launcher_context_id();
    ctx.open();
    EXPECT_EQ(ctx.get_autofocus_element(), menu->get_start_option());
    ctx.close();
    // `rfind("v", 0)` can match only at position 0, so this is a starts-with check: "v1.0" gives
    // 0, while "1.0v" gives `npos`.
    EXPECT_EQ(text_of(get_launcher_menu()->version_label).rfind("v", 0), 0u);
}

// A stored copy that no longer matches is removed, and the launcher says why "Load ROM" is back.
TEST_F(LauncherTest, AStoredImageThatNoLongerMatchesIsSaidOnTheLauncher) {
    // A fresh id has never had an image accepted, so the row's text below can come only from this
    // test's stored file.
    const std::string game = fresh_game_id();
    std::vector<uint8_t> changed = good_image;
    // The flipped byte lies inside the 0x2000-byte image but well past the header name at 0x20.
    // The name still matches and only the content hash differs.
    changed[0x1000] ^= 0xFF;
    // The file is written straight to the stored path because `select_rom` would refuse these
    // bytes.
    menus_test::write_bytes(recomp::stored_rom_path(game), changed);
    testing::internal::CaptureStderr();
    recomp::check_all_stored_roms();
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find(recomp::stored_rom_path(game).string() +
                            ": the stored game image no longer matches; load it again"),
              std::string::npos)
        << messages;
    GameOptionsMenu* menu = build_launcher(game);
    EXPECT_EQ(row_texts(menu).front(), "Load ROM");
    // Exactly one notice can be expected because the set-up discards those left by earlier tests.
    // It waits until it is shown explicitly, hence the call below.
    ASSERT_EQ(posted_notices_waiting(), 1u);
    show_posted_notice();
    update(get_prompt_context());
    EXPECT_EQ(get_prompt_text(), (std::pair<std::string, std::string>{
                                     "Load ROM", "the stored game image no longer matches; load it again"}));
    close_prompt();

    // Loading it again clears the reason: a later launcher has nothing to say.
    menus_test::write_bytes(dir / "good.z64", good_image);
    ASSERT_EQ(recomp::select_rom(dir / "good.z64", game), recomp::ImageCheckResult::Accepted);
    EXPECT_EQ(recomp::stored_rom_problem(game), "");
}

// Two options menus are made in one callback to show that the later one replaces the earlier: one
// child remains in the container, and the game mod id is "b_mods", not "a_mods".
TEST_F(LauncherTest, InitCallbackReplacesTheDefaultContentAndUpdatesRunIt) {
    int updates = 0;
    set_launcher_init_callback([](LauncherMenu* launcher) {
        GameOptionsMenu* first =
            launcher->init_game_options_menu("a", "a_mods", "A", {}, GameOptionsMenuLayout::Left);
        first->add_option("One", [] {});
        GameOptionsMenu* second = launcher->init_game_options_menu(menus_test::kGameId, "b_mods", "B", {},
                                                                   GameOptionsMenuLayout::Right);
        second->add_exit_option("Quit");
        launcher->remove_title();
        launcher->remove_title(); // the second call does nothing
    });
    set_launcher_update_callback([&](LauncherMenu* launcher) {
        ++updates;
        // The test opens no context itself, so this shows that `update_launcher_menu()` makes the
        // launcher's context current before it runs the callback.
        EXPECT_EQ(get_current_context(), get_launcher_context_id());
        EXPECT_EQ(launcher, get_launcher_menu());
    });
    init_launcher_menu();
    LauncherMenu* launcher = get_launcher_menu();
    EXPECT_EQ(launcher->title_container, nullptr);
    EXPECT_EQ(launcher->game_options_container->get_children().size(), 1u) << "one options menu remains";
    EXPECT_EQ(get_game_mod_id(), "b_mods");
    update_launcher_menu();
    update_launcher_menu();
    // Exactly two, one for each explicit call: building the launcher does not run the update
    // callback.
    EXPECT_EQ(updates, 2);
}

TEST_F(LauncherTest, FirstStartWinsAndRunsTheCallbackOnce) {
    int started = 0;
    EXPECT_TRUE(mark_game_started()) << "the first call answers true without a callback too";
    // The start can be marked only once, so the state has to be reset before the same sequence is
    // tried with a callback set.
    reset_launcher_for_tests();
    set_game_started_callback([&] { ++started; });
    EXPECT_TRUE(mark_game_started());
    // The second call answers false and must not run the callback again, which the count of 1
    // confirms.
    EXPECT_FALSE(mark_game_started());
    EXPECT_EQ(started, 1);
}

// Every answer of the image check: the message shown, and the row keeps "Load ROM".
struct RomCase {
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char* name;
    // A plain function pointer, so only lambdas without captures fit. It receives the good image
    // at run time because the fixture's image does not exist yet when the cases are listed.
    std::vector<uint8_t> (*bytes)(const std::vector<uint8_t>& good);
    // The bare message: the test adds the "[ERROR] " prefix and the final line break.
    const char* message;
};

// `LauncherTest` is already a gtest fixture, so only the parameter interface is added to it, which
// provides `GetParam()`.
class LauncherRomTest : public LauncherTest, public ::testing::WithParamInterface<RomCase> {};

TEST_P(LauncherRomTest, RejectedImageShowsItsMessageAndKeepsTheLoadText) {
    const RomCase& c = GetParam();
    menus_test::write_bytes(dir / "pick.z64", c.bytes(good_image));
    dialog_answers(dir / "pick.z64");
    std::string game = fresh_game_id();
    GameOptionsMenu* menu = build_launcher(game);
    // The capture starts after the launcher is built and spans only the click. The comparison
    // below is exact, so any other output during the click would fail the test. For the "empty"
    // case the whole text is "[ERROR] Failed to open ROM file." and a line break.
    testing::internal::CaptureStdout();
    click(get_launcher_context_id(), menu->get_start_option());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string("[ERROR] ") + c.message + "\n");
    EXPECT_EQ(row_texts(menu).front(), "Load ROM");
    EXPECT_FALSE(menu->is_rom_valid());
    // A refused image must leave no copy behind, or the next check of the stored images would find
    // it.
    EXPECT_FALSE(menus_test::fs::exists(recomp::stored_rom_path(game)));
    EXPECT_EQ(guestos::start_state(), guestos::StartState::Idle);
}

// The cases go from unusable data to a near match: no bytes at all, too few bytes for a header, a
// well-formed image with another name, and the right name with other contents. An empty file is
// expected to give the same answer as one that cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    Answers, LauncherRomTest,
    ::testing::Values(
        RomCase{"empty", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; },
                "Failed to open ROM file."},
        RomCase{"not_an_image",
                [](const std::vector<uint8_t>&) {
                    // Five bytes end long before the header name at 0x20.
                    return std::vector<uint8_t>{1, 2, 3, 4, 5};
                },
                "This is not a valid ROM file."},
        RomCase{"other_game",
                [](const std::vector<uint8_t>&) { return menus_test::make_image("OTHER GAME", 9); },
                "This ROM is not the correct game."},
        RomCase{"wrong_version",
                [](const std::vector<uint8_t>& good) {
                    std::vector<uint8_t> b = good;
                    b[0x1000] ^= 0xFF; // same header name, other contents
                    return b;
                },
                "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 "
                "version of the game."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherTest, AcceptedImageTurnsTheRowIntoStartWithoutStarting) {
    std::vector<uint8_t> swapped = good_image; // the same image with swapped byte pairs
    // The bound `i + 1 < size` keeps the swap inside the buffer even for an odd length. The first
    // four bytes 80 37 12 40 become 37 80 40 12, and the image must still be recognised as the
    // registered one.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    menus_test::write_bytes(dir / "swapped.v64", swapped);
    dialog_answers(dir / "swapped.v64");
    std::string game = fresh_game_id();
    GameOptionsMenu* menu = build_launcher(game);
    click(get_launcher_context_id(), menu->get_start_option());
    EXPECT_TRUE(menu->is_rom_valid());
    EXPECT_EQ(row_texts(menu).front(), "Start Game");
    EXPECT_EQ(guestos::start_state(), guestos::StartState::Idle) << "choosing the image does not start";
    EXPECT_TRUE(menus_test::fs::exists(recomp::stored_rom_path(game)));

    // The dialog would now answer with a cancel, so if the second click asked for a file, the
    // state would stay `Idle` and the check below would fail.
    dialog_answers({}); // a second click must not ask again
    click(get_launcher_context_id(), menu->get_start_option());
    EXPECT_EQ(guestos::start_state(), guestos::StartState::Started);
    EXPECT_EQ(guestos::current_game_id(), std::optional<std::string>(game));
    // The fake mod system holds no custom game modes here, so the click starts the base game,
    // whose mode id is the empty string, without showing a chooser.
    EXPECT_EQ(guestos::current_game_mode(), "");
    EXPECT_FALSE(is_any_context_shown());
}

TEST_F(LauncherTest, WithoutADialogThePathIsTyped) {
    menus_test::write_bytes(dir / "typed.z64", good_image);
    // The reason "unavailable" is what sends the launcher to its own path prompt in place of the
    // system dialog.
    set_launcher_file_dialog([](const auto& done) { done(false, {}, "unavailable"); });
    GameOptionsMenu* menu = build_launcher(fresh_game_id());
    click(get_launcher_context_id(), menu->get_start_option());
    ASSERT_NE(get_path_prompt(), nullptr);
    EXPECT_TRUE(get_path_prompt()->is_modal_open());
    // The prompt has a context of its own. It is opened by hand to set the text and closed again
    // before the click, because `click` opens and closes the context itself.
    ContextId prompt = get_path_prompt()->get_context();
    prompt.open();
    get_path_prompt_input()->set_text((dir / "typed.z64").string());
    prompt.close();
    click(prompt, get_path_prompt_ok());
    EXPECT_FALSE(get_path_prompt()->is_modal_open());
    EXPECT_TRUE(menu->is_rom_valid());
    EXPECT_EQ(row_texts(menu).front(), "Start Game");
}

TEST_F(LauncherTest, CancelledDialogChangesNothing) {
    dialog_answers({});
    GameOptionsMenu* menu = build_launcher(fresh_game_id());
    testing::internal::CaptureStdout();
    click(get_launcher_context_id(), menu->get_start_option());
    // A cancel is not an error, so nothing is printed, unlike the refused images above.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(row_texts(menu).front(), "Load ROM");
}

TEST_F(LauncherTest, StartAfterAnAutomaticStartOnlyHidesTheMenus) {
    store_good_image();
    GameOptionsMenu* menu = build_launcher();
    EXPECT_EQ(row_texts(menu).front(), "Start Game") << "a stored image shows the start text at once";
    show_context(get_launcher_context_id());
    // Stands for an automatic start: it takes the one-time mark without calling `start_game`, so
    // the run state stays `Idle`. A click that started the game regardless would change that
    // state.
    ASSERT_TRUE(mark_game_started());
    click(get_launcher_context_id(), menu->get_start_option());
    EXPECT_EQ(guestos::start_state(), guestos::StartState::Idle) << "no second start";
    EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
}

TEST_F(LauncherTest, DisabledRowIgnoresClicksAndFocus) {
    int clicks = 0;
    set_launcher_init_callback([&](LauncherMenu* launcher) {
        GameOptionsMenu* menu =
            launcher->init_game_options_menu("g", "", "G", {}, GameOptionsMenuLayout::Center);
        menu->add_option("A", [&] { ++clicks; })->set_enabled(false);
    });
    init_launcher_menu();
    GameOption* row = get_launcher_menu()->game_options_menu->get_options().front();
    // The click goes directly to the row's event handler, so the row itself has to refuse it; no
    // hit testing filters it out beforehand.
    click(get_launcher_context_id(), row);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(row->is_style_enabled(disabled_state));
}

TEST_F(LauncherTest, DownOnTheLastRowWrapsToTheFirst) {
    GameOptionsMenu* menu = build_launcher();
    ContextId ctx = get_launcher_context_id();
    show_context(ctx);
    // A frame has to lay out the shown launcher before the focus is moved to the last row.
    frame_pass();
    ctx.open();
    menu->get_options().back()->focus();
    ctx.close();
    frame_pass();
    ctx.open();
    Document* doc = ctx.get_root_element();
    // `navigate` returns true when it has handled the key. The first row must then hold the focus,
    // not merely the last one have lost it.
    EXPECT_TRUE(doc->navigate(Rml::Input::KI_DOWN));
    EXPECT_EQ(ctx.get_focused_element(), menu->get_options().front());
    ctx.close();
}

TEST_F(LauncherTest, ConfigRowsOpenTheModalOnTheirTab) {
    GameOptionsMenu* menu = build_launcher();
    struct {
        size_t row;
        // The indices follow the default order: 0 is the start row, 1 Controls, 2 Settings and 3
        // Mods. "Settings" opens the tab whose id is "general".
        const char* tab;
    } cases[] = {{1, "controls"}, {2, "general"}, {3, "mods"}};
    for (auto& c : cases) {
        // Opening the modal hides the launcher, so it has to be shown again for each case.
        show_context(get_launcher_context_id());
        click(get_launcher_context_id(), menu->get_options()[c.row]);
        TabbedModal* modal = config::get_config_modal();
        EXPECT_TRUE(modal->is_modal_open()) << c.tab;
        EXPECT_FALSE(is_context_shown(get_launcher_context_id())) << c.tab;
        EXPECT_EQ(config::get_tab_registrations()[size_t(modal->get_current_tab())].id, c.tab);
        // The modal must really be closed before the next case, otherwise that case would find it
        // open already and prove nothing.
        ASSERT_TRUE(config::close_config_modal());
    }
}

TEST_F(LauncherTest, ExitRowRequestsTheEnd) {
    GameOptionsMenu* menu = build_launcher();
    click(get_launcher_context_id(), menu->get_options().back());
    EXPECT_TRUE(guestos::exit_requested());
}

// ---- the game-mode chooser ----

class ChooserTest : public LauncherTest {
protected:
    // Prepares four mods of which two count as active modes: "mode_a" is enabled and "mode_auto"
    // is auto-enabled. "plain" is no game mode and "mode_off" is switched off. The image is stored
    // before the launcher is built, so the first row is "Start Game" and a click on it leads to
    // the chooser instead of the file dialog.
    void SetUp() override {
        LauncherTest::SetUp();
        store_good_image();
        mods.add("plain", "Plain Mod", false, true);
        mods.add("mode_a", "Mode A", true, true);
        mods.add("mode_off", "Mode Off", true, false);
        mods.add("mode_auto", "Mode Auto", true, false);
        // `find` returns a pointer into the fake's vector, which a later `add` could move, so
        // these changes come after the last mod is added.
        mods.find("mode_auto")->auto_enabled = true;
        mods.find("mode_a")->thumbnail = {'p', 'n', 'g'};
        set_mod_queries(mods.queries());
        // The hooks replace the image store with two lists of names, so the tests can compare what
        // was queued with what was released.
        set_image_store_hooks({[this](const std::string& name, std::vector<char>) { queued.push_back(name); },
                               [this](const std::string& name) { released.push_back(name); }});
        menu = build_launcher();
        show_context(get_launcher_context_id());
    }
    void TearDown() override {
        // The hooks write to this fixture's vectors, so they are removed before the launcher is
        // torn down.
        set_image_store_hooks({});
        LauncherTest::TearDown();
    }
    // Clicks the start row and runs three update passes before cards or focus are read. The result
    // is null if no chooser was made, as when no custom mode is active.
    GameModeMenu* open_chooser() {
        click(get_launcher_context_id(), menu->get_start_option());
        update(get_launcher_context_id(), 3);
        return get_launcher_menu()->game_mode_menu;
    }
    std::vector<std::string> card_ids(GameModeMenu* chooser) {
        std::vector<std::string> ids;
        for (GameModeOption* card : chooser->get_options())
            ids.push_back(card->get_mode_id());
        return ids;
    }
    Element* focused() {
        ContextId ctx = get_launcher_context_id();
        ctx.open();
        Element* e = ctx.get_focused_element();
        ctx.close();
        return e;
    }

    // Set once in `SetUp` and owned by the launcher, not by the fixture.
    GameOptionsMenu* menu = nullptr;
    std::vector<std::string> queued, released;
};

TEST_F(ChooserTest, CardsListTheBaseGameThenActiveModesAndFocusTheLatest) {
    // The latest mode has to be set before the chooser opens, since that is when it picks the card
    // to focus.
    mods.latest_game_mode = "mode_auto";
    GameModeMenu* chooser = open_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(is_context_shown(get_launcher_context_id())) << "the launcher stays shown";
    // The empty id is the base game's card. "plain" is missing because it is not a game mode,
    // "mode_off" because it is not active.
    EXPECT_EQ(card_ids(chooser), (std::vector<std::string>{"", "mode_a", "mode_auto"}));
    EXPECT_EQ(focused(), chooser->get_options()[2]);
    EXPECT_EQ(chooser->get_scroll_target_id(), "mode_auto");
    EXPECT_EQ(queued, (std::vector<std::string>{"?/mods/mode_a/thumb"})) << "no thumbnail, no image";
}

TEST_F(ChooserTest, AStaleLatestModeFocusesTheBaseCard) {
    // Three ways for the remembered mode to be unusable: installed but switched off, not
    // installed, and never set. In each case the focus falls back to card 0.
    for (const char* latest : {"mode_off", "gone", ""}) {
        mods.latest_game_mode = latest;
        GameModeMenu* chooser = open_chooser();
        EXPECT_EQ(focused(), chooser->get_options()[0]) << latest;
        EXPECT_EQ(chooser->get_scroll_target_id(), "") << latest;
        click(get_launcher_context_id(), chooser->get_back_button());
    }
}

TEST_F(ChooserTest, BackActionsCloseTheChooserOtherActionsDoNot) {
    struct {
        MenuAction action;
        bool closes;
    } cases[] = {{MenuAction::Accept, false},   {MenuAction::Apply, false}, {MenuAction::TabLeft, false},
                 {MenuAction::TabRight, false}, {MenuAction::Back, true},   {MenuAction::Toggle, true}};
    for (auto& c : cases) {
        GameModeMenu* chooser = open_chooser();
        send(get_launcher_context_id(), chooser, Event::menu_action(c.action));
        // Closing only hides the chooser, so the pointer stays usable after the event.
        EXPECT_EQ(chooser->get_display() == Display::None, c.closes) << int(c.action);
        if (c.closes) {
            EXPECT_EQ(focused(), menu->get_start_option()) << int(c.action);
            EXPECT_NE(menu->get_display(), Display::None);
            // The lists are not cleared between cases, so equality also covers the openings of the
            // earlier cases.
            EXPECT_EQ(released, queued) << "closing releases the thumbnails";
        } else {
            // These actions leave the chooser open, so it is closed by its button to let the next
            // case start from the launcher's rows.
            click(get_launcher_context_id(), chooser->get_back_button());
        }
    }
}

TEST_F(ChooserTest, ChoosingACardStartsThatModeOnce) {
    GameModeMenu* chooser = open_chooser();
    click(get_launcher_context_id(), chooser->get_options()[1]);
    EXPECT_EQ(guestos::start_state(), guestos::StartState::Started);
    EXPECT_EQ(guestos::current_game_mode(), "mode_a");
    EXPECT_FALSE(is_any_context_shown());
}

TEST_F(ChooserTest, DisabledCustomModesStartTheBaseGameDirectly) {
    // The modes are switched off after the launcher was built, so the choice between chooser and
    // direct start has to be made at the click. Three custom modes are still installed, but none
    // is active.
    mods.find("mode_a")->enabled = false;
    mods.find("mode_auto")->auto_enabled = false;
    click(get_launcher_context_id(), menu->get_start_option());
    EXPECT_EQ(get_launcher_menu()->game_mode_menu, nullptr);
    EXPECT_EQ(guestos::start_state(), guestos::StartState::Started);
    EXPECT_EQ(guestos::current_game_mode(), "");
}

} // namespace
