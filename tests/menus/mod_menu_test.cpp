// The mods page against a fake mod system: the list in the game's order, selection and the enable
// switch, drag reordering written to the mod system, outside requests to rebuild, the configuration
// modal's guard, and installing files through the prompts.
#include <fstream>

#include "menus/menus_fixture.h"
#include "menus/mod_installer.h"
#include "menus/mod_menu.h"

namespace {

using namespace recompui;
namespace fs = std::filesystem;

// Fixture with three mods in three states: Alpha is enabled, Beta is off, and Gamma is off itself
// but enabled automatically, which the page shows as required by another mod. Tests that need
// other details change the fake before `open_mods()`, so the page is built from them.
class ModMenuTest : public menus_test::MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        mods.add("alpha", "Alpha", false, true);
        mods.add("beta", "Beta", false, false);
        mods.add("gamma", "Gamma", false, false);
        mods.find("gamma")->auto_enabled = true;
        set_mod_queries(mods.queries());
        // The mods page throws when it is built without a game mod id, so the id is set before the
        // tabs and the modal are made.
        update_game_mod_id(menus_test::kModGameId);
        build_settings();
    }
    // Selects the tab, opens the modal and runs two update passes so that the page is filled. It
    // also sets `ctx`, which `shown_names` and the tests rely on, so it has to be called first.
    ModMenu* open_mods() {
        config::set_config_tab("mods");
        config::open_config_modal();
        ctx = config::get_config_modal_context();
        update(ctx, 2);
        return ModMenu::live_page;
    }
    std::vector<std::string> shown_names(ModMenu* page) {
        update(ctx);
        std::vector<std::string> names;
        for (ModEntryButton* entry : page->get_entries())
            names.push_back(text_of(entry->get_view()->get_name_label()));
        return names;
    }
    // Refers to the settings modal's context, but only once `open_mods()` has run.
    ContextId ctx;
};

TEST_F(ModMenuTest, ListsTheGamesModsAndSelectsTheFirst) {
    ModMenu* page = open_mods();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(shown_names(page), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(page->get_spacers().size(), 5u);
    EXPECT_EQ(page->get_selected_index(), 0);
    EXPECT_EQ(text_of(page->get_details_panel()->get_title_label()), "Alpha");
    EXPECT_TRUE(page->get_details_panel()->get_enable_toggle()->is_checked());
    EXPECT_FALSE(page->get_details_panel()->get_configure_button()->is_enabled())
        << "no options, no Configure";
    EXPECT_EQ(page->get_entries()[1]->get_view()->get_display(), Display::Flex);
}

TEST_F(ModMenuTest, RequiredModsAreLockedOnAndTogglingWritesTheMod) {
    ModMenu* page = open_mods();
    // `mod_selected` is called directly, not through an event, so the test has to open the context
    // that the helpers would otherwise open. Index 2 is Gamma.
    ctx.open();
    page->mod_selected(2);
    ctx.close();
    // The switch shows on although Gamma's own `enabled` flag is false: being enabled
    // automatically is enough, and it also locks the switch.
    EXPECT_TRUE(page->get_details_panel()->get_enable_toggle()->is_checked());
    EXPECT_FALSE(page->get_details_panel()->get_enable_toggle()->is_enabled());
    update(ctx);
    Label* reason = page->get_details_panel()->get_reason_label();
    EXPECT_EQ(text_of(reason), "A currently enabled mod requires this mod");
    EXPECT_EQ(reason->get_display(), Display::Block);

    ctx.open();
    page->mod_selected(1);
    ctx.close();
    // The panel keeps the same label for each selected mod and only hides it, so the pointer taken
    // above is still good.
    EXPECT_EQ(reason->get_display(), Display::None) << "a free switch has no reason line";
    click(ctx, page->get_details_panel()->get_enable_toggle());
    EXPECT_TRUE(mods.find("beta")->enabled);
}

// Once the game runs, the page takes no new mods and no rescan until the next start, and a mod that
// cannot be switched while the game runs is locked; one that can keeps its switch.
TEST_F(ModMenuTest, InGameInstallAndRescanWaitAndAModThatCannotSwitchWhileRunningIsLocked) {
    mods.find("alpha")->details.runtime_toggleable = true;
    mods.find("beta")->details.runtime_toggleable = false;
    // The game is started before the page opens, so the page is built in its in-game state.
    recomp::start_game(menus_test::kGameId, "");
    ModMenu* page = open_mods();
    update(ctx);
    EXPECT_FALSE(page->get_install_button()->is_enabled());
    EXPECT_FALSE(page->get_refresh_button()->is_enabled());
    Toggle* toggle = page->get_details_panel()->get_enable_toggle();
    EXPECT_TRUE(toggle->is_enabled()) << "Alpha switches while the game runs";
    ctx.open();
    page->mod_selected(1);
    ctx.close();
    update(ctx);
    EXPECT_FALSE(toggle->is_enabled()) << "Beta cannot switch while the game runs";
    // The click reaches the locked switch directly. It must not write through to the mod system,
    // so Beta stays off.
    click(ctx, toggle);
    EXPECT_FALSE(mods.find("beta")->enabled);
}

// Needs no fixture because `authors_line` only turns a list into text. An empty list gives
// "Authors:" without a trailing space, and the comma stands only between names.
TEST(ModDetailsTexts, AuthorsLine) {
    const struct {
        std::vector<std::string> authors;
        const char* line;
    } cases[] = {{{}, "Authors:"}, {{"A"}, "Authors: A"}, {{"A", "B", "C"}, "Authors: A, B, C"}};
    for (const auto& c : cases)
        EXPECT_EQ(authors_line(c.authors), c.line);
}

TEST_F(ModMenuTest, DetailsShowAuthorsVersionAndTheLockReason) {
    mods.find("alpha")->details.authors = {"Ann", "Bo"};
    // The suffix brings its own hyphen and is appended as it is: 1, 2, 3 and "-rc1" give
    // "1.2.3-rc1".
    mods.find("alpha")->details.version = {1, 2, 3, "-rc1"};
    ModMenu* page = open_mods();
    update(ctx);
    ModDetailsPanel* panel = page->get_details_panel();
    EXPECT_EQ(text_of(panel->get_authors_label()), "Authors: Ann, Bo");
    EXPECT_EQ(text_of(panel->get_version_label()), "1.2.3-rc1");
    EXPECT_EQ(panel->get_reason_label()->get_display(), Display::None);
}

// A description longer than the panel is read by keys (a controller's D-pad gives the same arrows): Up
// from the switch focuses the body, Down scrolls it a step at a time to its end and only then moves on
// to the switch; a short one gives the focus back at once.
TEST_F(ModMenuTest, TheArrowsScrollALongDescriptionBeforeTheyLeaveIt) {
    std::string long_text;
    for (int line = 0; line < 80; ++line)
        long_text += "Line " + std::to_string(line) + " of a description that goes on and on. ";
    mods.find("alpha")->details.description = long_text;
    mods.find("beta")->details.description = "Short.";
    ModMenu* page = open_mods();
    frame_pass();
    frame_pass();
    ModDetailsPanel* panel = page->get_details_panel();
    Rml::Element* body = panel->get_body()->get_base();
    Rml::Element* toggle = panel->get_enable_toggle()->get_base();
    // Sends a key press through the event queue and runs one frame, so each call is one complete
    // step from input to updated focus and scroll position.
    const auto press = [&](SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        queue_event(e);
        frame_pass();
    };
    // Focus and scroll position are read under the document lock because these helpers go to the
    // RmlUi elements directly, without opening a context.
    const auto focus = [] {
        std::lock_guard lock(Rml::GetDocumentLock());
        return ui_state()->context->GetFocusElement();
    };
    const auto scroll = [&] {
        std::lock_guard lock(Rml::GetDocumentLock());
        return body->GetScrollTop();
    };
    ctx.open();
    panel->get_enable_toggle()->focus();
    ctx.close();
    frame_pass();
    press(SDLK_UP);
    ASSERT_EQ(focus(), body) << "Up from the switch";
    float end = 0;
    {
        std::lock_guard lock(Rml::GetDocumentLock());
        // The furthest scroll position is the content height less the visible height: 900 of text
        // in a body of 300 would give 600.
        end = body->GetScrollHeight() - body->GetClientHeight();
    }
    ASSERT_GT(end, 0.0f) << "the description fits: nothing to scroll";
    float last = scroll();
    int steps = 0;
    // The limit of 100 steps ends the test with a failure, not an endless loop, if the focus never
    // leaves the body.
    while (focus() == body && steps < 100) {
        press(SDLK_DOWN);
        ++steps;
        // The last press moves the focus instead of scrolling, so the position is compared only
        // while the body still has the focus. `last` therefore keeps the position from just before
        // the focus left.
        if (focus() == body) {
            EXPECT_GT(scroll(), last) << "step " << steps;
            last = scroll();
        }
    }
    EXPECT_EQ(focus(), toggle) << "Down at the end moves on";
    EXPECT_NEAR(last, end, 0.5f) << "the focus left before the end of the text";
    // At least three presses, the last of which leaves the body, so the text was not scrolled to
    // its end in one jump.
    EXPECT_GT(steps, 2);
    press(SDLK_UP);
    EXPECT_EQ(focus(), body);
    // Stops as soon as the top is reached, so no further Up is pressed there that could move the
    // focus out of the body.
    for (int i = 0; i < 100 && scroll() > 0; ++i)
        press(SDLK_UP);
    EXPECT_EQ(scroll(), 0.0f);
    EXPECT_EQ(focus(), body) << "Up scrolled back without leaving";

    ctx.open();
    page->mod_selected(1);
    panel->get_enable_toggle()->focus();
    ctx.close();
    // The new, shorter description has to be laid out before the keys are tried, since the height
    // of the text decides whether Down scrolls or leaves.
    frame_pass();
    frame_pass();
    press(SDLK_UP);
    ASSERT_EQ(focus(), body);
    press(SDLK_DOWN);
    EXPECT_EQ(focus(), toggle) << "a short description gives the focus back at once";
}

TEST_F(ModMenuTest, DraggingTheFirstEntryBelowTheLastMovesItThere) {
    ModMenu* page = open_mods(); // the settings modal is shown, and laid out by the frame
    frame_pass();
    ctx.open();
    float first = page->get_entries()[0]->get_offset_top();
    float last = page->get_entries()[2]->get_offset_top();
    page->mod_dragged(0, EventDrag{0, 100, DragPhase::Start});
    // The pointer moves by the distance between the two entries plus one pixel. With entries at 0,
    // 40 and 80 it goes from 100 to 181, just past the last entry's place.
    page->mod_dragged(0, EventDrag{0, 100 + (last - first) + 1, DragPhase::Move});
    EXPECT_EQ(page->get_drop_index(), 2);
    page->mod_dragged(0, EventDrag{0, 100 + (last - first) + 1, DragPhase::End});
    ctx.close();
    // The whole drag results in a single write to the mod system, not one for each move.
    ASSERT_EQ(mods.index_requests.size(), 1u);
    // Index 2 counts positions after the mod is taken out: without Alpha, Beta and Gamma remain,
    // and inserting at 2 puts it behind them.
    EXPECT_EQ(mods.index_requests[0], (std::pair<std::string, uint64_t>{"alpha", 2}));
    EXPECT_EQ(shown_names(page), (std::vector<std::string>{"Beta", "Gamma", "Alpha"}));
    // The selection follows the mod and not the position: Alpha was selected at 0 and is now at 2.
    EXPECT_EQ(page->get_selected_index(), 2);
}

TEST_F(ModMenuTest, OutsideRequestsRebuildAtTheNextUpdate) {
    ModMenu* page = open_mods();
    mods.add("delta", "Delta", false, true);
    update_mod_list(true); // no context open here: the call opens the modal's own
    EXPECT_EQ(page->get_entries().size(), 3u) << "nothing changes before the page's update";
    update(ctx);
    EXPECT_EQ(mods.scans, 1);
    EXPECT_EQ(shown_names(page).back(), "Delta");
    refresh_mod_menu();
    // `refresh_mod_menu()` asks for a rebuild only, so the count stays at the one scan requested
    // above.
    EXPECT_EQ(mods.scans, 1);
}

TEST_F(ModMenuTest, EmptyListShowsTheNotice) {
    mods.mods.clear();
    ModMenu* page = open_mods();
    EXPECT_EQ(page->get_body()->get_display(), Display::None);
    EXPECT_EQ(page->get_empty_notice()->get_display(), Display::Flex);
}

TEST_F(ModMenuTest, ConfigurationWithoutAConfigBuildsNothing) {
    ModMenu* page = open_mods();
    ctx.open();
    page->mod_configure_requested(); // the fake's mods have no configuration in the mod system
    // Index -1 clears the selection, so the second request has no mod at all, while the first had
    // one without a configuration. Both must leave the modal closed and empty.
    page->mod_selected(-1);
    page->mod_configure_requested();
    ctx.close();
    ASSERT_NE(get_mod_config_modal(), nullptr);
    EXPECT_FALSE(get_mod_config_modal()->is_modal_open());
    EXPECT_TRUE(get_mod_config_modal()->body->get_children().empty());
}

TEST_F(ModMenuTest, ModsPageNeedsAGameModId) {
    update_game_mod_id("");
    ContextId c = create_context();
    c.open();
    EXPECT_THROW(c.create_element<ModMenu>(c.get_root_element()), std::runtime_error);
    // The exception is caught by the macro, so the test goes on and must still close the context
    // it opened.
    c.close();
}

TEST_F(ModMenuTest, InstallingABrokenArchiveShowsTheErrorAndKeepsTheFolder) {
    fs::create_directories(recomp::get_mods_folder());
    std::ofstream(recomp::get_mods_folder() / "keep.nrm") << "kept";
    std::ofstream(dir / "broken.nrm") << "not a zip";
    ModMenu* page = open_mods();
    set_mods_file_dialog([this](const auto& done) { done(true, {dir / "broken.nrm"}, ""); });
    click(ctx, page->get_install_button());
    // The dialog captures this fixture, so it is removed as soon as the click has used it.
    set_mods_file_dialog({});
    EXPECT_TRUE(is_prompt_open());
    update(get_prompt_context());
    EXPECT_NE(
        get_prompt_context().get_document()->GetInnerRML().find("broken.nrm is not a valid zip or mod."),
        std::string::npos);
    std::vector<std::string> files;
    for (auto& e : fs::directory_iterator(recomp::get_mods_folder()))
        files.push_back(e.path().filename().string());
    // The exact list shows that the existing mod survived and that nothing of the broken archive
    // was left in the folder.
    EXPECT_EQ(files, std::vector<std::string>{"keep.nrm"});
    // Nothing was installed, so there is no reason to scan the mods again.
    EXPECT_EQ(mods.scans, 0);
}

} // namespace
