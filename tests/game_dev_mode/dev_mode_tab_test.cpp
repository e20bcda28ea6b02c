// The Dev Mode tab and its warp modal in the settings modal, headless: the locked page, unlocking,
// settings controls writing "dev_cheats.json", the warp list's actions and the focus the page picks.
#include <nlohmann/json.hpp>

#include "game/dev_mode/character_menu.h"
#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/warps.h"
#include "game/dev_mode_ui/character_menu_overlay.h"
#include "game/dev_mode_ui/dev_mode_tab.h"
#include "game/dev_mode_ui/warp_modal.h"
#include "menus/menus_fixture.h"
#include "ui/engine/element.h"
#include "ui/widgets/choice.h"

namespace {

using namespace recompui;
namespace fs = std::filesystem;
using velto_dev_mode_ui::ui_state;

class DevTab : public menus_test::MenusTest {
protected:
    // The order is fixed: developer state is put back before the tab is created, the tabs are all
    // created before finalize, and the modal is set up last, from the finished list.
    void SetUp() override {
        MenusTest::SetUp();
        reset_dev_state();
        config::create_general_tab({true, false, false}, "General");
        config::create_mods_tab("Mods");
        velto_dev_mode_ui::create_tab();
        config::finalize();
        config::init_modal();
    }
    // Two updates run after the close, while the developer state and the menus still exist; the
    // base class takes its own part down last.
    void TearDown() override {
        config::close_config_modal();
        update(config::get_config_modal_context(), 2);
        reset_dev_state();
        MenusTest::TearDown();
    }
    // The state is process-wide and would pass from test to test. The character menu's state is
    // not part of this reset, so a test that opens that menu has to reset it itself.
    static void reset_dev_state() {
        velto_dev_mode_ui::reset_ui_state();
        velto_dev_cheats::set_unlocked(false);
        velto_dev_cheats::set_settings({});
        velto_warps::reset_teleport_state();
    }
    fs::path app() const { return dir / "app"; }

    // The returned view is good only until the page is rebuilt, which presses can cause. Tests
    // therefore read ui_state().view again after such a press.
    Element* open_page() {
        config::set_config_tab("dev_mode");
        config::open_config_modal();
        settle();
        return ui_state().view;
    }
    // Enough update passes for a rebuild and the focus two updates after it.
    void settle() { update(config::get_config_modal_context(), 5); }
    // A missing element ends only this helper, as ASSERT_NE returns from the function it stands
    // in; the calling test goes on. After the settle, pointers to elements of a rebuilt page must
    // not be used any more.
    void press(Element* e) {
        ASSERT_NE(e, nullptr);
        click(config::get_config_modal_context(), e);
        settle();
    }

    static std::string label_text(Element* e) {
        if (auto* button = dynamic_cast<Button*>(e)) {
            return text_of(button->get_label());
        }
        return text_of(e);
    }
    // The first element of type T under `root` whose text (a button's label) is `text`.
    template <typename T> static T* find(Element* root, const std::string& text = "") {
        if (root == nullptr) {
            return nullptr;
        }
        // The search goes depth first and tests a child before what is inside it; `root` itself is
        // not tested. An empty `text` accepts the first element of the type.
        for (Element* child : root->get_children()) {
            if (auto* typed = dynamic_cast<T*>(child);
                typed != nullptr && (text.empty() || label_text(child) == text)) {
                return typed;
            }
            if (T* found = find<T>(child, text)) {
                return found;
            }
        }
        return nullptr;
    }
    // Gathers in document order, parents before their children, so an index into `out` follows the
    // order on the page. Unlike find, it needs a root that is not null.
    template <typename T> static void collect(Element* root, std::vector<T*>& out) {
        for (Element* child : root->get_children()) {
            if (auto* typed = dynamic_cast<T*>(child)) {
                out.push_back(typed);
            }
            collect(child, out);
        }
    }
    // Hidden labels count too, as the display state is not looked at, and the whole text has to be
    // equal.
    static bool has_label(Element* root, const std::string& text) {
        std::vector<Label*> labels;
        collect(root, labels);
        return std::any_of(labels.begin(), labels.end(), [&](Label* l) { return text_of(l) == text; });
    }
    // The view is read again after the press, because unlocking replaces the page that held the
    // button.
    Element* unlock() {
        Element* view = open_page();
        press(find<Button>(view, "Accept and unlock"));
        return ui_state().view;
    }
    // Reads the disk at each call, so it shows what the last control wrote. A file that is not
    // there reads as empty text, and the parser throws on that, which fails the test.
    nlohmann::json cheats_file() { return nlohmann::json::parse(velto_test_read(app() / "dev_cheats.json")); }
    // Binary mode keeps the bytes as they are, for the comparisons with broken files kept aside.
    static std::string velto_test_read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The navigation row of an entry (the save row is there only while a position is published).
    static const velto_dev_mode_ui::NavRow& entry_row(velto_dev_mode_ui::WarpModal* modal, int index) {
        // Looked up by entry number and not by place in the list, since the save row shifts the
        // places when it is there.
        for (const velto_dev_mode_ui::NavRow& row : modal->nav_rows()) {
            if (row.index == index) {
                return row;
            }
        }
        // ADD_FAILURE does not stop the test, so a valid reference must still be returned. The
        // first row will do, because the modal has at least its "Close" row.
        ADD_FAILURE() << "no row for entry " << index;
        return modal->nav_rows().front();
    }
    // Plays the part of the running game: it hands over a position on `map`, stamped with the
    // current time. Tests call it again before later steps that need a current position.
    void publish(int16_t map) {
        velto_warps::WarpPosition target;
        velto_warps::exchange_teleport_state({1, 0, 0x80200000, {map, 2, 1.5f, 2.5f, 3.5f, 45.0f}},
                                             velto_warps::now_seconds(), target);
    }
};

TEST_F(DevTab, LockedPageHoldsOnlyTheWarning) {
    Element* view = open_page();
    ASSERT_NE(view, nullptr);
    // Exactly three children means that the controls of the unlocked page are not built at all,
    // rather than built and hidden.
    ASSERT_EQ(view->get_children().size(), 3u);
    EXPECT_EQ(text_of(view->get_children()[0]), "Dev Mode");
    EXPECT_EQ(label_text(view->get_children()[2]), "Accept and unlock");
    EXPECT_FALSE(velto_dev_cheats::is_unlocked());
}

TEST_F(DevTab, UnlockingRebuildsReadsTheSettingsOnceAndStays) {
    // Written before the unlock, which is the moment the file is read. The stream is a temporary,
    // so it is closed and its text is on disk when this statement ends.
    std::ofstream(app() / "dev_cheats.json") << R"({"fly": {"enabled": true, "direction": "left"}})";
    Element* view = unlock();
    EXPECT_TRUE(velto_dev_cheats::is_unlocked());
    EXPECT_GT(view->get_children().size(), 3u);
    Button* warp = find<Button>(view, "Warp");
    ASSERT_NE(warp, nullptr);
    // The pressed button is gone with the old page: the focus moves to the new page's first control.
    ContextId modal = config::get_config_modal_context();
    modal.open();
    EXPECT_EQ(modal.get_focused_element(), warp);
    modal.close();
    EXPECT_TRUE(velto_dev_cheats::get_settings().cheats[0].enabled);
    EXPECT_EQ(velto_dev_cheats::get_settings().cheats[0].direction, velto_dev_cheats::Direction::left);
    std::vector<Toggle*> toggles;
    collect(view, toggles);
    ASSERT_EQ(toggles.size(), 4u); // fly, blaster, character selection, two players
    // Fly is on because of the file. The other toggles have no key there and show their defaults:
    // blaster off, character selection on.
    EXPECT_TRUE(toggles[0]->is_checked());
    EXPECT_FALSE(toggles[1]->is_checked());
    EXPECT_TRUE(toggles[2]->is_checked());
    // Later edits on disk are not seen; closing and opening keeps the unlocked page.
    std::ofstream(app() / "dev_cheats.json") << "{}";
    config::close_config_modal();
    settle();
    view = open_page();
    EXPECT_NE(find<Button>(view, "Warp"), nullptr);
    // The file now holds "{}", which would give fly switched off, so this value can only come from
    // the settings kept in memory.
    EXPECT_TRUE(velto_dev_cheats::get_settings().cheats[0].enabled);
}

// The text of a label as the layout placed it: every fragment of its text, in order.
std::string laid_out_text(Element* label) {
    std::string text;
    Rml::Element* base = label->get_base();
    for (int i = 0; i < base->GetNumChildren(); ++i) {
        if (auto* run = dynamic_cast<Rml::ElementText*>(base->GetChild(i))) {
            // Fragments hold the text after layout has dealt with its white space. Blanks that
            // were collapsed are gone here, although the label's own text still has them.
            for (const Rml::ElementText::Fragment& fragment : run->fragments()) {
                text += fragment.text;
            }
        }
    }
    return text;
}

TEST_F(DevTab, BlanksOfTheHintsAndRowsStayAsWritten) {
    // The tab's hint: four blanks between its parts.
    Element* view = unlock();
    std::vector<Label*> labels;
    collect(view, labels);
    const std::string tab_hint = "D-pad / stick: select    A: transform    B: cancel";
    // The label is found by its text as written and then checked by its text as laid out, so lost
    // blanks fail the second comparison and not the search.
    const auto hint =
        std::find_if(labels.begin(), labels.end(), [&](Label* l) { return text_of(l) == tab_hint; });
    ASSERT_NE(hint, labels.end());
    // The frame pass has to come first, because the layout is what fills the fragments.
    frame_pass();
    EXPECT_EQ(laid_out_text(*hint), tab_hint);

    // The character menu over the game: five blanks in its hint; the rows off the cursor start with the
    // two blanks that keep them in line with the cursor's "> ".
    velto_dev_cheats::CharacterMenuOverlay overlay;
    // Only player 0's menu is open, with the cursor on row 3. Row 0 is therefore off the cursor
    // and must start with the two blanks.
    std::array<velto_dev_cheats::PlayerView, 2> views{};
    views[0].open = 1;
    views[0].available = 1;
    views[0].cursor = 3;
    config::close_config_modal();
    settle();
    ASSERT_TRUE(overlay.frame(false, false, views));
    frame_pass();
    labels.clear();
    collect(overlay.context().get_root_element(), labels);
    std::vector<std::string> shown;
    for (Label* label : labels) {
        // Hidden and empty labels are left out, so `shown` holds only text that the overlay really
        // displays.
        if (label->get_display() != Display::None && !laid_out_text(label).empty()) {
            shown.push_back(laid_out_text(label));
        }
    }
    ASSERT_GE(shown.size(), 3u);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "A: Transform     B: Cancel"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), overlay.row_text(0, 0)), shown.end());
    EXPECT_EQ(overlay.row_text(0, 0).substr(0, 2), "  ");
    overlay.frame(true, false, views);
}

TEST_F(DevTab, EveryControlWritesTheWholeSettingsAtOnce) {
    Element* view = unlock();
    std::vector<Toggle*> toggles;
    collect(view, toggles);
    ASSERT_EQ(toggles.size(), 4u);
    // Pairs a toggle's place on the page with the JSON path it must write. These three start as
    // false, so one click has to give true; character selection starts as true and is checked on
    // its own below.
    const std::pair<int, const char*> keys[] = {
        {0, "/fly/enabled"}, {1, "/blaster/enabled"}, {3, "/two_players"}};
    for (const auto& [index, pointer] : keys) {
        // A plain click without the update passes of press: the file has to be written by the time
        // the click returns.
        click(config::get_config_modal_context(), toggles[index]);
        EXPECT_EQ(cheats_file()[nlohmann::json::json_pointer(pointer)], true) << pointer;
    }
    click(config::get_config_modal_context(), toggles[2]);
    EXPECT_EQ(cheats_file()["character_menu"], false);
    EXPECT_EQ(cheats_file()["version"], 1);
    // The file and the settings in use must change together, so the value in memory is checked as
    // well.
    EXPECT_TRUE(velto_dev_cheats::two_players_enabled());
}

TEST_F(DevTab, OpenForPlayerTwoTurnsTheMenuOnAndHidesTheMenus) {
    velto_dev_cheats::Settings off;
    off.character_menu = false;
    // Saved before the unlock, which loads it. With the menu switched off, the button has
    // something to turn on.
    velto_dev_cheats::save_settings(app() / "dev_cheats.json", off);
    Element* view = unlock();
    EXPECT_TRUE(has_label(view, "Player 2 - Waiting for gameplay"));
    press(find<Button>(view, "Open for Player 2"));
    EXPECT_EQ(cheats_file()["character_menu"], true);
    EXPECT_FALSE(is_context_shown(config::get_config_modal_context()));
    // The request waits for the player: opened by the next available update.
    const float whole[4] = {0, 0, 1, 1};
    // Index 1 is Player 2. The press only left a request behind, and this first update with the
    // player available is what opens the menu.
    velto_dev_cheats::character_menu_state().update_player(1, true, whole, 1, false);
    EXPECT_TRUE(velto_dev_cheats::character_menu_state().snapshot()[1].open);
    // The fixture does not reset this state, so a menu left open would carry over into the tests
    // that follow.
    velto_dev_cheats::character_menu_state().reset(false);
}

TEST_F(DevTab, ABrokenSettingsFileIsShownAsAWarning) {
    std::ofstream(app() / "dev_cheats.json") << "[1,";
    // The capture starts before the unlock because unlocking reads the file and reports the error.
    testing::internal::CaptureStderr();
    Element* view = unlock();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[velto-cheat] dev_cheats.json: "), std::string::npos) << err;
    EXPECT_NE(ui_state().settings_problem.find("dev_cheats.json: "), std::string::npos);
    EXPECT_TRUE(has_label(view, ui_state().settings_problem));
    std::vector<Toggle*> toggles;
    collect(view, toggles);
    // Any control saves the whole settings, and that first save moves the broken file aside. The
    // warning has then done its work and is cleared.
    click(config::get_config_modal_context(), toggles[0]);
    EXPECT_EQ(velto_test_read(app() / "dev_cheats.json.broken"), "[1,");
    EXPECT_EQ(ui_state().settings_problem, "");
}

TEST_F(DevTab, WarpListSaveRenameDeleteAndClose) {
    Element* view = unlock();
    press(find<Button>(view, "Warp"));
    // Opening the modal rebuilds the page, so both the view and the modal are looked up again.
    view = ui_state().view;
    auto* modal = find<velto_dev_mode_ui::WarpModal>(view);
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(
        has_label(modal, "Pomki is not in a level right now (title screen, pause, loading or a cutscene)."));
    EXPECT_TRUE(has_label(modal, "No saved positions."));
    ASSERT_EQ(modal->nav_rows().size(), 1u); // only "Close": nothing to save
    // The button is still on the page but disabled, and it has no navigation row, so the focus
    // cannot land on it.
    EXPECT_FALSE(find<Button>(modal, "Save current position")->is_enabled());

    press(find<Button>(view, "Close"));
    // Published while the modal is closed, so that opening it again shows the map and enables
    // saving.
    publish(344);
    press(find<Button>(ui_state().view, "Warp"));
    modal = find<velto_dev_mode_ui::WarpModal>(ui_state().view);
    EXPECT_TRUE(has_label(modal, "Pomki is in GAME Select (344)."));
    press(find<Button>(modal, "Save current position"));
    publish(344);
    press(find<Button>(find<velto_dev_mode_ui::WarpModal>(ui_state().view), "Save current position"));
    // The first save was named "GAME Select #1"; with one entry on the same map, the second
    // becomes "#2".
    ASSERT_EQ(ui_state().warps.size(), 2u);
    EXPECT_EQ(ui_state().warps[1].name, "GAME Select #2");
    EXPECT_EQ(ui_state().status_message, "Saved \"GAME Select #2\".");
    nlohmann::json file = nlohmann::json::parse(velto_test_read(app() / "dev_warps.json"));
    ASSERT_EQ(file["positions"].size(), 2u);
    EXPECT_EQ(file["positions"][1]["x"], 1.5);

    modal = find<velto_dev_mode_ui::WarpModal>(ui_state().view);
    // Among an entry's controls, 1 is Rename and 2 is Delete.
    press(entry_row(modal, 1).controls[1]); // Rename the second entry
    // While a name is edited this is the entry's index in `warps`; otherwise it is -1, as after
    // the save below.
    EXPECT_EQ(ui_state().editing_index, 1);
    modal = find<velto_dev_mode_ui::WarpModal>(ui_state().view);
    auto* input = find<TextInput>(modal);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->get_text(), "GAME Select #2");
    // Changing the text alone renames nothing; "Save" carries it into the list and the file.
    input->set_text("Tower top");
    press(find<Button>(modal, "Save"));
    EXPECT_EQ(ui_state().warps[1].name, "Tower top");
    EXPECT_EQ(ui_state().editing_index, -1);
    file = nlohmann::json::parse(velto_test_read(app() / "dev_warps.json"));
    EXPECT_EQ(file["positions"][1]["name"], "Tower top");

    modal = find<velto_dev_mode_ui::WarpModal>(ui_state().view);
    // Deleting asks first. The entry goes only after the prompt, which has a context of its own,
    // is confirmed.
    press(entry_row(modal, 0).controls[2]); // Delete the first entry
    ASSERT_TRUE(is_prompt_open());
    EXPECT_EQ(get_prompt_text().second, "Delete &quot;GAME Select #1&quot;?"); // as escaped for the document
    click(get_prompt_context(), get_prompt_confirm_button());
    settle();
    ASSERT_EQ(ui_state().warps.size(), 1u);
    // The list closes up, so the entry that had index 1 now has index 0.
    EXPECT_EQ(ui_state().warps[0].name, "Tower top");
    EXPECT_EQ(nlohmann::json::parse(velto_test_read(app() / "dev_warps.json"))["positions"].size(), 1u);

    press(find<Button>(find<velto_dev_mode_ui::WarpModal>(ui_state().view), "Close"));
    EXPECT_FALSE(ui_state().warp_modal_open);
    // The modal is taken out of the page, not just hidden.
    EXPECT_EQ(find<velto_dev_mode_ui::WarpModal>(ui_state().view), nullptr);
}

TEST_F(DevTab, TeleportNeedsAPositionAndClosesTheMenus) {
    // The flag marks the list as already loaded, so opening the modal keeps this entry instead of
    // reading a file.
    ui_state().warps = {{"far", {424, 1, 0, 0, 0, 0}}};
    ui_state().warps_loaded = true;
    Element* view = unlock();
    press(find<Button>(view, "Warp"));
    press(find<Button>(ui_state().view, "Teleport"));
    EXPECT_EQ(ui_state().status_message,
              "Teleporting needs Pomki in a level, unpaused and outside cutscenes.");
    // A refused teleport must leave no request behind that could fire once a position is there.
    EXPECT_FALSE(velto_warps::teleport_pending());
    publish(200);
    press(find<Button>(ui_state().view, "Close"));
    press(find<Button>(ui_state().view, "Warp"));
    // This save is made for its message, which the teleport's message must replace further down.
    press(find<Button>(ui_state().view, "Save current position"));
    publish(200);
    ASSERT_TRUE(ui_state().status_message.starts_with("Saved \"")) << ui_state().status_message;
    // As the document escapes it.
    const std::string saved = "Saved &quot;" + ui_state().warps.back().name + "&quot;.";
    ASSERT_TRUE(has_label(ui_state().view, saved));
    // New entries are added at the end, so the first "Teleport" button still belongs to "far".
    press(find<Button>(ui_state().view, "Teleport"));
    EXPECT_EQ(ui_state().status_message, "Teleporting to far.");
    EXPECT_TRUE(velto_warps::teleport_pending());
    EXPECT_FALSE(is_context_shown(config::get_config_modal_context()));
    // The menus are hidden but the modal stays marked as open, which is why it is back at once
    // when they open again.
    EXPECT_TRUE(ui_state().warp_modal_open);
    // The menus opened again show the modal with the teleport's message, not the save's before it.
    open_page();
    EXPECT_TRUE(has_label(ui_state().view, "Teleporting to far."));
    EXPECT_FALSE(has_label(ui_state().view, saved));
}

TEST_F(DevTab, ABrokenWarpFileIsReportedAndItsUnreadableEntriesKept) {
    // The first entry has a map that is not a whole number and cannot be read; the second is good.
    const std::string bytes = R"({"positions": [{"map": 5.5}, {"map": 200, "name": "ok"}]})";
    std::ofstream(app() / "dev_warps.json") << bytes;
    Element* view = unlock();
    testing::internal::CaptureStderr();
    press(find<Button>(view, "Warp"));
    testing::internal::GetCapturedStderr();
    // One bad entry does not cost the others. The message counts from 1, so index 0 is "position
    // 1".
    ASSERT_EQ(ui_state().warps.size(), 1u);
    EXPECT_TRUE(ui_state().status_message.starts_with("dev_warps.json: position 1 "))
        << ui_state().status_message;
    press(find<Button>(ui_state().view, "Close"));
    publish(200);
    press(find<Button>(ui_state().view, "Warp"));
    press(find<Button>(ui_state().view, "Save current position"));
    // The save keeps the old file byte for byte under the ".broken" name and also carries the
    // unreadable entry into the new file.
    EXPECT_EQ(velto_test_read(app() / "dev_warps.json.broken"), bytes);
    const nlohmann::json file = nlohmann::json::parse(velto_test_read(app() / "dev_warps.json"));
    // Three entries: the unreadable one, still first and with its 5.5, then "ok", then the newly
    // saved one.
    ASSERT_EQ(file["positions"].size(), 3u);
    EXPECT_EQ(file["positions"][0]["map"], 5.5);
}

TEST(WarpNames, CountPerMapAndListHeight) {
    const std::vector<velto_warps::WarpEntry> warps = {
        {"a", {344, 0, 0, 0, 0, 0}}, {"b", {500, 0, 0, 0, 0, 0}}, {"c", {344, 0, 0, 0, 0, 0}}};
    // The number is one more than the entries already on that map: two on 344 give #3, one on 500
    // gives #2, and an empty list gives #1. A map without a known name is called by its number.
    EXPECT_EQ(velto_dev_mode_ui::new_warp_name(warps, 344), "GAME Select #3");
    EXPECT_EQ(velto_dev_mode_ui::new_warp_name(warps, 500), "Map 500 #2");
    EXPECT_EQ(velto_dev_mode_ui::new_warp_name({}, 161), "CS Intro #1");
    // An empty list is as high as one row of 76, and three rows give 3 x 76 = 228. Eight rows
    // would need 608, so the height stops at 420.
    EXPECT_EQ(velto_dev_mode_ui::warp_list_height(0), 76.0f);
    EXPECT_EQ(velto_dev_mode_ui::warp_list_height(3), 228.0f);
    EXPECT_EQ(velto_dev_mode_ui::warp_list_height(8), 420.0f);
}

} // namespace
