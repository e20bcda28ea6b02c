// The settings modal: registry and access errors, the program's tabs with their defaults and files,
// the graphics tab's values, texts and entry points, the options page and its rows, and the
// apply-or-discard prompt on leaving a tab with pending edits.
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <thread>

#include "config/test_files.h"
#include "menus/menus_fixture.h"
#include "menus/options_page.h"

namespace {

using namespace recompui;
using menus_test::MenusTest;
using recomp::config::Config;
using recomp::config::ConfigValueVariant;
namespace fs = std::filesystem;

// Parses whatever the file holds at the moment of the call, so a test that checks a write reads
// the file again each time. A missing or malformed file makes the parser throw, which ends the
// test as a failure.
nlohmann::json read_json(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text is on disk before the next line runs. It creates no folder, and a failed open goes
// unreported here.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Turns a throwing call into comparable text. Only std::runtime_error and its subclasses are
// caught; another exception type, such as std::bad_variant_access, passes through and fails the
// test, which is why the tests that expect that one use EXPECT_THROW.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// Fixture that records each graphics configuration given to the sink, so tests can check both the
// values the runtime would get and how many times it was told.
class SettingsTest : public MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        // The sink has to be in place before a test builds the settings, because writing the
        // defaults or loading a file already hands a configuration over. It captures this fixture,
        // so it must not outlive it.
        config::set_graphics_config_sink(
            [this](const guestos::renderer::GraphicsConfig& c) { handed.push_back(c); });
    }
    void TearDown() override {
        // Both callbacks are global and may refer to things that belong to one test: the sink to
        // this fixture, the level query to locals of a test body that has already returned. They
        // are cleared before the base class tears down the rest.
        config::set_graphics_config_sink({});
        config::set_max_msaa_level_query({});
        MenusTest::TearDown();
    }
    fs::path app() const { return dir / "app"; }
    // The modal's body page once the shown tab is built.
    ConfigPageOptionsMenu* page() {
        TabbedModal* modal = config::get_config_modal();
        // The tab's content is read only after the updates, as choosing a tab does not by itself
        // mean that its page has been built.
        update(modal->get_context(), 2);
        if (modal->body->get_children().empty())
            return nullptr;
        // Gives null for a tab whose first child is another kind of element, just as for an empty
        // body, so callers that depend on the page should check it first.
        return dynamic_cast<ConfigPageOptionsMenu*>(modal->body->get_children().front());
    }
    // Chooses the tab first and then opens the modal. It also serves to switch tabs while the
    // modal is open, but then leaving a graphics tab with pending edits brings up the prompt
    // instead of the new page.
    ConfigPageOptionsMenu* open_tab(const std::string& id) {
        config::set_config_tab(id);
        config::open_config_modal();
        return page();
    }
    // In order of arrival: back() is the latest configuration, and a difference in size() between
    // two points counts the hand-overs between them.
    std::vector<guestos::renderer::GraphicsConfig> handed;
};

// ---- registry and access ----

TEST_F(SettingsTest, CallsBeforeTheirSetUpThrowTheTextsThatNameTheFix) {
    // These calls have to run before build_settings(), while neither a tab nor the modal exists.
    // Each row pairs a call with its complete error text, so a changed word or full stop fails the
    // test.
    struct {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[] { config::get_general_config(); },
         "General config has not been created yet. Call create_general_tab() first."},
        {[] { config::get_debug_mode(); },
         "General config has not been created yet. Call create_general_tab() first."},
        {[] { config::get_main_volume(); },
         "sound config has not been created yet. Call create_sound_tab() first."},
        {[] { config::get_graphics_config(); },
         "Graphics config has not been created yet. Call create_graphics_tab() first."},
        {[] { config::toggle_window_mode(); },
         "Graphics config has not been created yet. Call create_graphics_tab() first."},
        {[] { config::get_config_modal_context(); }, "Config modal has not been initialized."},
        {[] { config::get_config_modal(); }, "Config modal has not been initialized."},
        {[] { config::open_config_modal(); }, "Config modal has not been initialized."},
        {[] { config::close_config_modal(); }, "Config modal has not been initialized."},
        {[] { config::set_config_tab("mods"); }, "No tab with ID 'mods' has been added to the config modal."},
        {[] { config::find_config("nope"); }, "Could not find config with ID 'nope'."},
        {[] { config::init_modal(); },
         "Configurations have not been loaded. Call recompui::config::finalize() first."},
    };
    for (auto& c : cases)
        EXPECT_EQ(error_of(c.call), c.text);

    // From here the set-up has been done once, and the same set-up functions must refuse a second
    // run with a different text.
    build_settings();
    EXPECT_EQ(error_of([] { config::finalize(); }), "Configurations have already been loaded.");
    EXPECT_EQ(error_of([] { config::init_modal(); }), "Config modal has already been initialized.");
    // The same function that threw for "mods" above now ignores an id it does not know: with the
    // modal built, the shown tab simply stays at index 0.
    EXPECT_EQ(error_of([] { config::set_config_tab("unknown"); }), "(no error)");
    EXPECT_EQ(config::get_config_modal()->get_tab_set()->active_tab, 0) << "an unknown id changes nothing";
}

TEST_F(SettingsTest, TabsAppearInRegistrationOrderAndTheFirstIsShown) {
    build_settings();
    std::vector<std::string> ids;
    for (const auto& tab : config::get_tab_registrations())
        ids.push_back(tab.id);
    // Comparing the whole vector checks the order, the count and the absence of duplicates
    // together; the next check makes sure the modal's tab set has as many tabs as the registry.
    EXPECT_EQ(ids, (std::vector<std::string>{"general", "graphics", "controls", "sound", "mods"}));
    EXPECT_EQ(config::get_config_modal()->get_tab_set()->get_tabs().size(), 5u);
    EXPECT_FALSE(is_context_shown(config::get_config_modal_context())) << "built closed";
}

TEST_F(SettingsTest, FreshFolderGetsTheDefaultsInItsFiles) {
    build_settings(false);
    EXPECT_EQ(config::get_rumble_strength(), 25);
    EXPECT_EQ(config::get_joystick_deadzone(), 5);
    EXPECT_TRUE(config::get_background_input_mode());
    EXPECT_FALSE(config::get_debug_mode());
    EXPECT_EQ(config::get_main_volume(), 100);
    EXPECT_FALSE(config::has_mouse_sensitivity_option());
    // The getter of an option that was left out throws std::bad_variant_access rather than a
    // descriptive error, so code that may run without the option has to ask the matching has_
    // function first.
    EXPECT_THROW(config::get_mouse_sensitivity(), std::bad_variant_access);
    nlohmann::json general = read_json(app() / "general.json");
    EXPECT_EQ(general.dump().find("rumble_strength") != std::string::npos, true) << general.dump();
    EXPECT_TRUE(fs::exists(app() / "sound.json"));
    nlohmann::json graphics = read_json(app() / "graphics.json");
    // dump() without arguments writes compact JSON with no space after the colon, so this text
    // matches only the bare number 0. The enum options of the same file are stored by name, for
    // example "Auto" for "res_option".
    EXPECT_NE(graphics.dump().find("\"ds_option\":0"), std::string::npos)
        << "stored as a number: " << graphics.dump();
    ASSERT_FALSE(handed.empty()) << "writing the defaults hands them to the runtime";
}

TEST_F(SettingsTest, GeneralTabWithoutOptionalOptions) {
    // With all three flags off, only the options that are not optional remain, in schema order.
    // "rumble_strength" is then missing from the schema, so its has_ function says no and its
    // getter throws.
    Config& general = config::create_general_tab({false, false, false}, "General");
    std::vector<std::string> ids;
    for (const auto& option : general.get_schema().options)
        ids.push_back(option.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"debug_mode", "joystick_deadzone", "background_input_mode"}));
    EXPECT_FALSE(config::has_rumble_strength_option());
    EXPECT_THROW(config::get_rumble_strength(), std::bad_variant_access);
}

// ---- graphics tab ----

TEST_F(SettingsTest, GraphicsValuesReachTheRuntimeInMemberOrder) {
    // The file is written before the settings are built, so that building loads it instead of
    // creating defaults. Enum options are given by name, and the two numbers have fractions in
    // order to show that they are cut, not rounded: 59.9 becomes 59 and 2.7 becomes 2.
    write_text(app() / "graphics.json",
               R"({"developer_mode": true, "res_option": "Original4x", "ds_option": 2.7,
        "ar_option": "Original", "wm_option": "Fullscreen", "rr_option": "Manual", "rr_manual_value": 59.9,
        "msaa_option": "MSAA4X", "hr_option": "Expand", "api_option": "Vulkan", "hpfb_option": "On"})");
    build_settings(false);
    ASSERT_FALSE(handed.empty());
    // Every option in the file has its counterpart here, and the whole structure is compared at
    // once. Two members swapped on the way to the runtime would therefore show up, as long as
    // their values differ.
    guestos::renderer::GraphicsConfig expected;
    expected.developer_mode = true;
    expected.res_option = 4;
    expected.wm_option = 1;
    expected.hr_option = 2;
    expected.api_option = 2;
    expected.ar_option = 0;
    expected.msaa_option = 2;
    expected.rr_option = 2;
    expected.hpfb_option = 1;
    expected.rr_manual_value = 59;
    expected.ds_option = 2;
    EXPECT_TRUE(handed.back() == expected);
    Config& graphics = config::get_graphics_config();
    // Option 2 is the downsampling factor. "Original4x" is 4 times 240p, so 960p; the factor 2
    // renders at twice that, 1920p, and scales back to 960p.
    EXPECT_EQ(graphics.get_option_value_override_text(2), "Rendered in 1920p and scaled to 960p")
        << "loading runs the change callbacks";
}

// Values of "ds_option" in the file: anything but 0, 2 or 4 after truncation reads as 0.
TEST_F(SettingsTest, DownsamplingReadsOnlyItsThreeFactors) {
    // The fraction is dropped before the value is compared with the allowed factors: 4.99 becomes
    // 4 and is kept, while 3 is a valid number but no factor and gives 0. Negative, huge and
    // non-numeric values give 0 as well and must not throw.
    struct {
        const char* json;
        uint32_t value;
    } cases[] = {{"0", 0},  {"2", 2},    {"4", 4},      {"2.7", 2},  {"4.99", 4}, {"3", 0},
                 {"-2", 0}, {"1e12", 0}, {"\"2x\"", 0}, {"true", 0}, {"null", 0}};
    build_settings(false);
    Config& graphics = config::get_graphics_config();
    for (auto& c : cases) {
        write_text(app() / "graphics.json", std::string(R"({"ds_option": )") + c.json + "}");
        // Committing a 4 first gives load() something to replace: in the cases that expect 0 or 2,
        // a load that left the old value alone would be noticed.
        graphics.set_option_value("ds_option", ConfigValueVariant{uint32_t{4}});
        graphics.save();
        // save() has just written the committed 4 to this same file, so the case's text has to go
        // in again before load() reads it.
        write_text(app() / "graphics.json", std::string(R"({"ds_option": )") + c.json + "}");
        graphics.load();
        EXPECT_EQ(std::get<uint32_t>(graphics.get_option_value("ds_option")), c.value) << c.json;
    }
}

// A graphics file without the downsampling factor (one written by hand or by an older version) takes
// 0 without a report: only a value that is there and wrong is worth one.
TEST_F(SettingsTest, DownsamplingMissingFromTheFileTakesItsDefaultQuietly) {
    build_settings(false);
    Config& graphics = config::get_graphics_config();
    const struct {
        const char* file;
        bool reported;
    } cases[] = {{R"({"res_option": "Auto"})", false}, {R"({"ds_option": 3})", true}};
    for (const auto& c : cases) {
        graphics.set_option_value("ds_option", ConfigValueVariant{uint32_t{4}});
        write_text(app() / "graphics.json", c.file);
        // Only load() runs while the error stream is captured, so what is found there comes from
        // reading the file and not from the edit or from building the settings.
        testing::internal::CaptureStderr();
        graphics.load();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::get<uint32_t>(graphics.get_option_value("ds_option")), 0u) << c.file;
        // The search includes the quotation marks, so the report has to name the option as it is
        // spelled in the file. The first case must stay silent about it, the second must mention
        // it.
        EXPECT_EQ(said.find("\"ds_option\"") != std::string::npos, c.reported) << c.file << ": " << said;
    }
}

TEST_F(SettingsTest, DownsamplingTextFollowsResolutionAndFactor) {
    build_settings(false);
    Config& graphics = config::get_graphics_config();
    struct {
        // Resolutions are enum values, not multipliers: 2 is Auto, and 0, 1, 3 and 4 stand for 1,
        // 2, 3 and 4 times 240p. For resolution 3 with factor 4 that gives 720p as the target and
        // 4 x 720 = 2880p as the rendered height. Factor 0 leaves the text empty.
        uint32_t res, factor;
        const char* text;
    } cases[] = {{2, 2, "Downsampling is not available at auto resolution"},
                 {0, 2, "Rendered in 480p and scaled to 240p"},
                 {1, 2, "Rendered in 960p and scaled to 480p"},
                 {3, 4, "Rendered in 2880p and scaled to 720p"},
                 {4, 4, "Rendered in 3840p and scaled to 960p"},
                 {0, 0, ""}};
    for (auto& c : cases) {
        // The factor is set before the resolution, so the text has to be worked out again when the
        // resolution changes, from both current values. Only Auto disables the option; factor 0
        // does not.
        graphics.set_option_value("ds_option", ConfigValueVariant{c.factor});
        graphics.set_option_value("res_option", ConfigValueVariant{c.res});
        EXPECT_EQ(graphics.get_option_value_override_text(2), c.text) << c.res << " " << c.factor;
        EXPECT_EQ(graphics.is_option_disabled(2), c.res == 2);
    }
}

TEST_F(SettingsTest, MsaaAvailabilityByDeviceLevel) {
    struct {
        int level;
        bool two_x, four_x;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {3, true, true}};
    for (auto& c : cases) {
        // Each case needs a graphics tab with no availability left over from the case before, so
        // both the registry and the tabs are reset before the tab is created again.
        config::reset_config_registry_for_tests();
        config::reset_settings_tabs_for_tests();
        Config& graphics = config::create_graphics_tab("Graphics");
        // The query has to be set before update_msaa_availability(), which turns the level into
        // enabled and disabled values: level 1 allows value 1 (2x) only, and from level 2 on value
        // 2 (4x) is allowed too.
        config::set_max_msaa_level_query([&] { return c.level; });
        config::update_msaa_availability(true);
        EXPECT_EQ(graphics.is_enum_value_disabled(7, 1), !c.two_x) << c.level;
        EXPECT_EQ(graphics.is_enum_value_disabled(7, 2), !c.four_x) << c.level;
        EXPECT_FALSE(graphics.is_option_disabled(7));
    }
    // Without sample positions the option is disabled as a whole, whatever the device level. Its
    // stored value is not lowered to 0, so the player's choice is still there if support is
    // reported later.
    config::update_msaa_availability(false);
    Config& graphics = config::get_graphics_config();
    EXPECT_TRUE(graphics.is_option_disabled(7));
    EXPECT_EQ(graphics.get_option_value_override_text(7), "Not available (missing sample positions support)");
    EXPECT_EQ(std::get<uint32_t>(graphics.get_option_value("msaa_option")), 1u) << "the stored value stays";
}

TEST_F(SettingsTest, RefreshRateTextByteForByte) {
    const std::string fixed =
        "Sets the game's output framerate. This option does not affect gameplay.<br /><br />Note: If you "
        "have "
        "issues with <recomp-color primary>Display</recomp-color> mode while using an external frame "
        "limiter, "
        "use <recomp-color primary>Manual</recomp-color> mode instead and configure it to that same frame "
        "limit.<br /><br /><recomp-color primary>Detected display refresh rate: ";
    // Checks the expected literal itself: it is glued together from many pieces, and a space lost
    // or doubled between two of them would change the length.
    EXPECT_EQ(fixed.size(), 370u);
    EXPECT_EQ(config::make_refresh_rate_description(144), fixed + "144hz</recomp-color>");
    Config& graphics = config::create_graphics_tab("Graphics");
    // Before a rate has been reported the text shows 60. A report then rewrites the description of
    // the rate mode and of the manual value, which share one text.
    EXPECT_EQ(graphics.find_option("rr_option").description, fixed + "60hz</recomp-color>");
    config::set_refresh_rate_text(144);
    EXPECT_EQ(graphics.find_option("rr_option").description, fixed + "144hz</recomp-color>");
    EXPECT_EQ(graphics.find_option("rr_manual_value").description, fixed + "144hz</recomp-color>");
}

TEST_F(SettingsTest, WindowToggleCommitsOnlyTheWindowModeAndTellsThePage) {
    build_settings(false);
    Config& graphics = config::get_graphics_config();
    graphics.set_option_value("res_option", ConfigValueVariant{uint32_t{1}});
    // The resolution edit may have queued updates of its own. Emptying the queue here makes the
    // single entry checked at the end belong to the toggle.
    graphics.update_queue.clear();
    size_t handed_before = handed.size();
    config::toggle_window_mode();
    EXPECT_EQ(std::get<uint32_t>(graphics.get_option_value("wm_option")), 1u);
    EXPECT_TRUE(graphics.has_pending_changes()) << "the resolution edit stays pending";
    // get_option_value() gives the committed value, still 2 (Auto), although 1 has been chosen.
    // The toggle must save its own option without taking this edit along, in memory, in the file
    // and in what the runtime receives.
    EXPECT_EQ(std::get<uint32_t>(graphics.get_option_value("res_option")), 2u);
    EXPECT_EQ(read_json(app() / "graphics.json")["wm_option"], "Fullscreen");
    EXPECT_EQ(read_json(app() / "graphics.json")["res_option"], "Auto");
    ASSERT_EQ(handed.size(), handed_before + 1);
    EXPECT_EQ(handed.back().wm_option, 1u);
    ASSERT_EQ(graphics.update_queue.size(), 1u) << "an open page shows the new mode";
    // Option 4 is the window mode. A second entry would mean that the toggle had also touched
    // another option's row.
    EXPECT_EQ(graphics.update_queue[0].option_index, 4u);
}

// ---- the options page ----

TEST_F(SettingsTest, PageBuildsARowPerOptionByKindAndHidesHiddenOnes) {
    build_settings();
    ConfigPageOptionsMenu* p = open_tab("graphics");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> kinds;
    for (ConfigOptionElement* row : p->get_rows())
        kinds.push_back(std::string(row->get_type_name()) + (row->get_display() == Display::None ? "-" : ""));
    EXPECT_EQ(kinds, (std::vector<std::string>{"ConfigOptionBool-", "ConfigOptionEnum", "ConfigOptionEnum",
                                               "ConfigOptionEnum", "ConfigOptionEnum", "ConfigOptionEnum",
                                               "ConfigOptionNumber-", "ConfigOptionEnum", "ConfigOptionEnum",
                                               "ConfigOptionEnum-", "ConfigOptionEnum-"}));
    EXPECT_FALSE(p->get_rows()[0]->is_enabled()) << "hidden rows are disabled";
    ASSERT_NE(p->get_apply_button(), nullptr);
    EXPECT_FALSE(p->get_apply_button()->is_enabled());
    EXPECT_EQ(open_tab("general")->get_apply_button(), nullptr) << "no confirmation, no footer";
}

// A page with more rows than the panel holds scrolls inside the panel: its footer with "Apply" stays in
// the panel (a page that grew with its rows pushed the footer out of the window and drew rows over
// the panel's edge).
TEST_F(SettingsTest, ALongPageScrollsInsideThePanelAndKeepsItsApplyButton) {
    // The settings are put together by hand here because the extra options have to join the
    // graphics schema before finalize() and init_modal(). With 24 more rows the page is taller
    // than the panel.
    config::create_general_tab({true, false, false}, "General");
    recomp::config::Config& graphics = config::create_graphics_tab("Graphics");
    for (int i = 0; i < 24; ++i) {
        graphics.add_bool_option("extra_" + std::to_string(i), "Extra " + std::to_string(i), "", false,
                                 false);
    }
    config::finalize();
    config::init_modal();
    ConfigPageOptionsMenu* p = open_tab("graphics");
    ASSERT_NE(p, nullptr);
    frame_pass();
    frame_pass();
    TabbedModal* modal = config::get_config_modal();
    ContextId ctx = modal->get_context();
    // The context is opened around direct reads of element geometry and closed again before the
    // next frame runs; the rest of the test keeps to the same pattern.
    ctx.open();
    const float panel_bottom = modal->panel->get_absolute_top() + modal->panel->get_client_height();
    Button* apply = p->get_apply_button();
    const float apply_bottom = apply->get_absolute_top() + apply->get_client_height();
    ConfigOptionElement* last = p->get_rows().back();
    const float last_top = last->get_absolute_top();
    ctx.close();
    EXPECT_GT(apply->get_client_height(), 0.0f);
    EXPECT_LE(apply_bottom, panel_bottom) << "the footer left the panel";
    EXPECT_LE(panel_bottom, float(height)) << "the panel left the window";
    EXPECT_GT(last_top, panel_bottom) << "the last row waits below, reached by scrolling";

    // The rows' list as the player sees it, and where a row sits in it.
    Rml::Element* list = last->get_base()->GetParentNode();
    const auto view = [&] {
        std::lock_guard lock(Rml::GetDocumentLock());
        const float top = list->GetAbsoluteOffset(Rml::BoxArea::Padding).y;
        return std::pair{top, top + list->GetClientHeight()};
    };
    const auto row_box = [&](ConfigOptionElement* row) {
        std::lock_guard lock(Rml::GetDocumentLock());
        const float top = row->get_base()->GetAbsoluteOffset(Rml::BoxArea::Border).y;
        return std::pair{top, top + row->get_base()->GetBox().GetSize(Rml::BoxArea::Border).y};
    };
    // Runs a frame after each event, so the measurements that follow see the scrolled and newly
    // laid out page.
    const auto send = [&](SDL_Event event) {
        queue_event(event);
        frame_pass();
    };

    // The wheel over the list, the pointer moving over the rows between its steps (each hover
    // restyles a row and shows its description: a new layout), brings the last row up.
    ctx.open();
    const float list_left = list->GetAbsoluteOffset(Rml::BoxArea::Padding).x;
    ctx.close();
    // Stops as soon as the last row's lower edge is inside the list; the limit of 30 steps turns a
    // list that does not scroll into a failed check instead of an endless loop.
    for (int step = 0; step < 30 && row_box(last).second > view().second; ++step) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        // The pointer alternates between 40 and 190 pixels from the list's left edge and goes 0,
        // 30 or 60 pixels below its middle, so consecutive steps hover different places.
        motion.motion.x = int(list_left) + 40 + (step % 2) * 150;
        motion.motion.y = int((view().first + view().second) / 2) + (step % 3) * 30;
        send(motion);
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = -1; // towards the player: down the page
        send(wheel);
    }
    EXPECT_LE(row_box(last).second, view().second) << "the wheel left the last row below the panel";

    // Down from the first row walks every row, each shown whole with 16 dp to spare when the focus,
    // on a control inside the row, reaches it.
    const float margin = 16 * ui_state()->context->GetDensityIndependentPixelRatio();
    const std::vector<ConfigOptionElement*>& rows = p->get_rows();
    // The focus usually sits on a control within a row, so a row counts as focused when it is the
    // focused element or one of its ancestors. The result is -1 if the focus is outside the rows.
    const auto focused_row = [&] {
        std::lock_guard lock(Rml::GetDocumentLock());
        const Rml::Element* focus = ui_state()->context->GetFocusElement();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->get_base() == focus || rows[i]->get_base()->IsAncestorOf(focus))
                return int(i);
        return -1;
    };
    ctx.open();
    rows.front()->get_base()->Focus(true);
    ctx.close();
    frame_pass();
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.scancode = SDL_SCANCODE_DOWN;
    down.key.keysym.sym = SDLK_DOWN;
    int reached = focused_row();
    // A press may stay within a row or jump over hidden ones, so the row index may repeat or skip
    // but must not fall. Two presses per row are allowed before the walk counts as stuck.
    for (size_t press = 0; press < 2 * rows.size() && reached + 1 < int(rows.size()); ++press) {
        send(down);
        const int row = focused_row();
        ASSERT_GE(row, reached) << "Down went up, to row " << row;
        reached = row;
        const auto [top, bottom] = row_box(rows[size_t(row)]);
        // Half a pixel of tolerance absorbs rounding in the layout; the margin itself is still
        // required on both sides of the row.
        EXPECT_GE(top - margin, view().first - 0.5f) << "row " << row << " above the list";
        EXPECT_LE(bottom + margin, view().second + 0.5f) << "row " << row << " below the list";
    }
    EXPECT_EQ(reached + 1, int(rows.size())) << "Down never reached the last row";
}

TEST_F(SettingsTest, ApplyFollowsPendingEditsAndWritesTheFile) {
    build_settings();
    ConfigPageOptionsMenu* p = open_tab("graphics");
    auto* res = dynamic_cast<ConfigOptionEnum*>(p->find_row("res_option"));
    ContextId ctx = config::get_config_modal_context();
    // The index is the button's position on screen, which differs from the enum value: button 3 is
    // Original 4x with value 4, and button 4 is Auto with value 2.
    click(ctx, res->get_radio()->get_options()[0]); // Original
    EXPECT_TRUE(p->get_apply_button()->is_enabled());
    EXPECT_EQ(std::get<uint32_t>(config::get_graphics_config().get_temp_option_value("res_option")), 0u);
    EXPECT_EQ(read_json(app() / "graphics.json")["res_option"], "Auto") << "pending until applied";
    click(ctx, res->get_radio()->get_options()[4]); // back to Auto: nothing pending
    EXPECT_FALSE(p->get_apply_button()->is_enabled());
    click(ctx, res->get_radio()->get_options()[3]); // Original 4x
    click(ctx, p->get_apply_button());
    EXPECT_FALSE(p->get_apply_button()->is_enabled());
    EXPECT_EQ(read_json(app() / "graphics.json")["res_option"], "Original4x");
    EXPECT_EQ(handed.back().res_option, 4u);
    size_t before = handed.size();
    // The menu action takes the same route as a controller or key press would, without the button,
    // so the button being disabled does not stop it. One more hand-over shows that a save took
    // place.
    send(ctx, p, Event::menu_action(MenuAction::Apply));
    EXPECT_EQ(handed.size(), before + 1) << "the Apply action saves even with nothing pending";
}

TEST_F(SettingsTest, QueuedStateChangesReachTheRowsOnTheNextFrame) {
    build_settings();
    ConfigPageOptionsMenu* p = open_tab("graphics");
    Config& graphics = config::get_graphics_config();
    auto* ds = dynamic_cast<ConfigOptionEnum*>(p->find_row("ds_option"));
    auto* msaa = dynamic_cast<ConfigOptionEnum*>(p->find_row("msaa_option"));
    auto* manual = p->find_row("rr_manual_value");
    ContextId ctx = config::get_config_modal_context();
    EXPECT_FALSE(ds->get_radio()->get_options()[1]->is_enabled()) << "Auto resolution disables downsampling";

    ctx.open();
    // The description has to be on show before the refresh rate changes, since the last check is
    // that the visible text is replaced, not just the stored one.
    p->show_option_description("rr_option");
    ctx.close();
    // These calls change only the configuration and its queue. The rows keep their old state until
    // update() lets the page work through the queue, which must be empty afterwards.
    graphics.set_option_value("res_option", ConfigValueVariant{uint32_t{0}});             // kinds 0 and 2
    graphics.set_option_value("rr_option", ConfigValueVariant{uint32_t{2}});              // kind 1
    graphics.set_enum_value_disabled("msaa_option", 2, true);                             // kind 3
    graphics.set_option_value_and_notify("msaa_option", ConfigValueVariant{uint32_t{0}}); // kind 4
    config::set_refresh_rate_text(75);                                                    // kind 5
    update(ctx);
    EXPECT_TRUE(graphics.update_queue.empty());
    EXPECT_TRUE(ds->get_radio()->get_options()[1]->is_enabled());
    EXPECT_EQ(text_of(ds->get_override_text_label()), "");
    EXPECT_NE(manual->get_display(), Display::None);
    EXPECT_FALSE(msaa->get_radio()->get_options()[2]->is_enabled());
    EXPECT_TRUE(msaa->get_radio()->get_options()[1]->is_enabled());
    EXPECT_EQ(msaa->get_radio()->get_index(), 0u);
    EXPECT_NE(p->get_description_element()->get_base()->GetInnerRML().find("75hz"), std::string::npos);

    // The end of a hover clears the description, so the text of an option does not linger once the
    // pointer has left.
    send(ctx, p, Event::hover(false));
    update(ctx);
    EXPECT_EQ(p->get_description_element()->get_base()->GetInnerRML(), "");
}

TEST_F(SettingsTest, EditsOfADisabledOptionAreRefused) {
    build_settings();
    ConfigPageOptionsMenu* p = open_tab("graphics");
    // Calls the page's handler directly, as a click on the disabled buttons would not get that
    // far. The resolution is Auto by default, so downsampling is disabled and the handler itself
    // must turn the edit away, leaving not even a pending value.
    p->on_option_changed("ds_option", ConfigValueVariant{uint32_t{4}});
    EXPECT_EQ(std::get<uint32_t>(config::get_graphics_config().get_temp_option_value("ds_option")), 0u);
    EXPECT_FALSE(p->get_apply_button()->is_enabled());
}

TEST_F(SettingsTest, ChoosingAGeneralOptionCommitsAtOnceAndLeavingWritesIt) {
    build_settings();
    ConfigPageOptionsMenu* p = open_tab("general");
    auto* row = dynamic_cast<ConfigOptionEnum*>(p->find_row("background_input_mode"));
    // Without a confirmation step the choice takes effect in memory at once, but the file still
    // says "On" until the tab is left. Memory and file therefore differ between the click and the
    // tab change.
    click(config::get_config_modal_context(), row->get_radio()->get_options()[0]);
    EXPECT_FALSE(config::get_background_input_mode());
    EXPECT_EQ(read_json(app() / "general.json")["background_input_mode"], "On");
    config::set_config_tab("sound");
    EXPECT_EQ(read_json(app() / "general.json")["background_input_mode"], "Off");
}

// A change the disk refuses is told in the menus, with the system's reason, and leaves no temporary
// file; the previous file stays.
TEST_F(SettingsTest, AFullDiskShowsTheFailedWriteInTheMenus) {
    // The tiny file system is mounted over the settings folder before the settings are built, so
    // that their files land on it. Mounting needs rights that a test machine may not grant, hence
    // the skip.
    velto_test::Tmpfs disk{app(), "size=16k"};
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    build_settings();
    ConfigPageOptionsMenu* p = open_tab("general");
    auto* row = dynamic_cast<ConfigOptionEnum*>(p->find_row("background_input_mode"));
    click(config::get_config_modal_context(), row->get_radio()->get_options()[0]);
    // Taken before the disk fills up. The click above is committed in memory only, so this is
    // still the text written while building, and the failed write must leave it byte for byte.
    const std::string before = velto_test::read_text(app() / "general.json");
    {
        std::ofstream filler(app() / "filler", std::ios::binary);
        const std::string page(4096, 'x');
        // flush() pushes each block to the system, so a full disk ends the loop here instead of
        // the data waiting in the stream's buffer. The enclosing braces close the file before the
        // test goes on.
        while (filler.write(page.data(), std::streamsize(page.size())) && filler.flush()) {
        }
    }
    testing::internal::CaptureStderr();
    click(config::get_config_modal_context(), row->get_radio()->get_options()[1]);
    // Leaving the tab is what triggers the write, and so the failure. The notice is only posted at
    // that point; it appears in the prompt when show_posted_notice() is called.
    config::set_config_tab("sound");
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(velto_test::read_text(app() / "general.json"), before);
    EXPECT_FALSE(fs::exists(app() / "general.json.temp"));
    ASSERT_EQ(posted_notices_waiting(), 1u) << messages;
    show_posted_notice();
    update(get_prompt_context());
    const auto [header, body] = get_prompt_text();
    EXPECT_EQ(header, "Settings Not Saved");
    EXPECT_EQ(body, (app() / "general.json").string() +
                        " could not be written (No space left on device); the change is not saved and the "
                        "previous file is kept.");
    EXPECT_NE(messages.find(body), std::string::npos) << "said on the standard error stream too";
    close_prompt();
    config::close_config_modal();
    fs::remove(app() / "filler");
}

TEST_F(SettingsTest, ControlsTabWritesTheControlsFileWhenLeft) {
    build_settings();
    open_tab("controls");
    // The file is removed first, so that finding it afterwards proves that leaving the tab wrote
    // it. The second removal does the same for the mods tab, where it must stay missing.
    fs::remove(app() / "controls.json");
    config::set_config_tab("mods");
    EXPECT_TRUE(fs::exists(app() / "controls.json"));
    fs::remove(app() / "controls.json");
    config::set_config_tab("general");
    EXPECT_FALSE(fs::exists(app() / "controls.json")) << "the mods tab writes nothing";
}

// Leaving the graphics tab or closing the modal with pending edits asks first.
TEST_F(SettingsTest, PendingEditsAskToApplyOrDiscard) {
    struct {
        bool close_modal;
        bool apply;
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    build_settings();
    Config& graphics = config::get_graphics_config();
    for (auto& c : cases) {
        open_tab("graphics");
        graphics.set_option_value("ar_option", ConfigValueVariant{uint32_t{0}});
        if (c.close_modal) {
            EXPECT_FALSE(config::close_config_modal());
        } else {
            config::set_config_tab("sound");
        }
        EXPECT_TRUE(is_prompt_open());
        // Until the prompt is answered nothing moves: the graphics tab stays current and the modal
        // stays open, even when closing was asked for.
        EXPECT_EQ(config::get_tab_registrations()[size_t(config::get_config_modal()->get_current_tab())].id,
                  "graphics");
        EXPECT_TRUE(config::get_config_modal()->is_modal_open());
        click(get_prompt_context(), c.apply ? get_prompt_confirm_button() : get_prompt_cancel_button());
        EXPECT_FALSE(graphics.has_pending_changes());
        EXPECT_EQ(read_json(app() / "graphics.json")["ar_option"], c.apply ? "Original" : "Expand");
        // Either answer completes what was interrupted: the modal closes if that was the request
        // and stays open for a tab change.
        EXPECT_EQ(config::get_config_modal()->is_modal_open(), !c.close_modal);
        // Puts "Expand" (value 1) back and saves it, so the next case starts from the same file
        // and its change to 0 counts as a pending edit again.
        graphics.set_option_value("ar_option", ConfigValueVariant{uint32_t{1}});
        graphics.save();
        config::close_config_modal();
    }
}

// The graphics thread's reports, the main thread's window toggle and the menus' Apply at once: the
// settings lock keeps the configuration and its file whole.
TEST_F(SettingsTest, GraphicsEntryPointsFromThreeThreadsKeepTheFileValid) {
    build_settings();
    ConfigPageOptionsMenu* p = open_tab("graphics");
    ContextId ctx = config::get_config_modal_context();
    Config& graphics = config::get_graphics_config();
    std::atomic<bool> stop{false};
    std::thread graphics_thread([&] {
        for (uint32_t i = 0; !stop; ++i) {
            config::set_refresh_rate_text(60 + i % 100);
            config::update_msaa_availability(true);
        }
    });
    std::thread main_thread([&] {
        for (int i = 0; i < 40; ++i)
            config::toggle_window_mode();
    });
    for (int i = 0; i < 40; ++i) {
        {
            // The lock covers only the direct edit of the configuration, which the other threads
            // change at the same time. It is released before Apply is sent and the page is
            // updated.
            std::lock_guard lock(settings_mutex());
            graphics.set_option_value("res_option", ConfigValueVariant{uint32_t(i % 2)});
        }
        send(ctx, p, Event::menu_action(MenuAction::Apply));
        update(ctx);
    }
    // The toggling thread ends by itself after 40 rounds, while the reporting thread runs until
    // told to stop, so it is stopped last and competes with all the toggles. The file is read once
    // both have ended.
    main_thread.join();
    stop = true;
    graphics_thread.join();
    nlohmann::json file = read_json(app() / "graphics.json");
    EXPECT_EQ(file["wm_option"], "Windowed") << "an even number of toggles";
    // The last pass has i = 39, and 39 % 2 = 1 is the value of "Original2x". The 40 toggles cancel
    // out in pairs and end on the starting mode.
    EXPECT_EQ(file["res_option"], "Original2x");
}

TEST_F(SettingsTest, PlainTextDescriptionsAreEscaped) {
    Config config_plain("Mod", "mod_plain", false);
    config_plain.add_bool_option("b", "B", "<b>bold</b>", false);
    ContextId ctx = create_context();
    ctx.open();
    // The page is built straight on a context of its own, without the modal or the tab registry,
    // so it depends only on the configuration passed in. The graphics texts keep their tags as
    // markup; here the tags must reach the player as visible characters.
    auto* p = ctx.create_element<ConfigPageOptionsMenu>(ctx.get_root_element(), config_plain, false);
    p->show_option_description("b");
    ctx.process_updates();
    EXPECT_EQ(p->get_description_element()->get_base()->GetInnerRML(), "&lt;b&gt;bold&lt;/b&gt;");
    ctx.close();
}

} // namespace
