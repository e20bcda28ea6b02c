// The program's option registration: order, defaults, states, getters, callbacks and the page files.
#include "options_fixture.h"

#include "config/backup_files.h"
#include "game/options/player_mode.h"

#include <string>
#include <vector>

namespace {

using recomp::config::ConfigValueVariant;
using recomp::config::OptionChangeContext;
using velto_test::read_text;
using velto_test::write_text;
using namespace velto_options;

// Each test starts the options, usually with init_port_options, and inspects the pages that come
// out of it. Saved settings have to be written as page files before the init, because loading
// happens inside it; the persistence tests save, restart and init a second time. What the option
// callbacks do is seen through the fixture's services record, while bindings, profiles and player
// counts are read back from recompinput. General and sound edits count at once, whereas most
// effects of a graphics edit wait until it is applied.
std::vector<std::string> ids_of(const recomp::config::Config& config) {
    std::vector<std::string> ids;
    for (const auto& option : config.get_schema().options) {
        ids.push_back(option.id);
    }
    return ids;
}

// Adds nothing to the fixture; it only gives these tests their own suite name.
class Registration : public velto_test::ProgramOptions {};

TEST_F(Registration, PagesAndOptionsComeInTheirFixedOrder) {
    // The path is two levels deep, so creating it means creating its parent as well.
    services->app_folder = folder / "nested" / "app";
    init_port_options();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "nested" / "app"));
    EXPECT_TRUE(services->fps_overlay_registered);
    EXPECT_EQ(services->tabs,
              (std::vector<std::string>{"general", "graphics", "controls", "sound", "mods", "dev_mode"}));
    EXPECT_EQ(ids_of(general()), (std::vector<std::string>{
                                     "debug_mode", "rumble_strength", "joystick_deadzone",
                                     "background_input_mode", kMultiplayerMode, kLanguage, kNoteSavingMode,
                                     kAnalogCamMode, kAnalogCameraSensitivity, kThirdPersonCameraInvertMode,
                                     kFirstPersonInvertMode, kFlyingAndSwimmingInvertMode, kExpandedMemory}));
    const auto graphics_ids = ids_of(graphics());
    const std::vector<std::string> own{"graphics_backend", kObjectDistance,          kDistantDetail,
                                       kTextureStreaming,  kCutsceneAspectRatioMode, kShowFpsCounter,
                                       kInterpolation};
    // Only the tail is compared: the last seven ids must be these, and the options before them are
    // left open. The page needs at least seven options for the start iterator to be valid.
    EXPECT_TRUE(std::equal(own.begin(), own.end(), graphics_ids.end() - own.size()));
    EXPECT_EQ(ids_of(sound()), (std::vector<std::string>{"main_volume", kBgmVolume}));
    EXPECT_EQ(services->analog_camera_installs, 1);
}

TEST_F(Registration, AnEmptyApplicationFolderIsNotCreated) {
    // An empty path names no folder to create, and the init has to carry on without throwing.
    services->app_folder.clear();
    EXPECT_NO_THROW(init_port_options());
}

TEST_F(Registration, FreshStartGivesTheDefaultsAndWritesEveryPage) {
    init_port_options();
    EXPECT_EQ(get_language_option(), 0u);
    EXPECT_EQ(get_multiplayer_mode_option(), 0u);
    EXPECT_EQ(get_camera_invert_option(), 1u);
    EXPECT_EQ(get_analog_camera_invert_option(), 1u);
    // Index 1 is Off for this option, because On is choice 0. The multiplayer and expanded memory
    // options number them the other way round.
    EXPECT_EQ(get_analog_cam_mode_option(), 1u);
    EXPECT_EQ(get_bgm_volume_option(), 100);
    EXPECT_EQ(get_cutscene_aspect_ratio_option(), 1u);
    // The default volume reaches the music even though there is no sound file to load.
    EXPECT_EQ(services->music_volume, 100);

    const auto index = [](recomp::config::Config& c, const char* id) {
        return c.get_schema().options_by_id.at(id);
    };
    // Choice values need not be 0 and 1: here On is 0 and Off is 3, as the written file shows
    // below.
    EXPECT_EQ(general().get_option_value(kNoteSavingMode), ConfigValueVariant{3u});
    EXPECT_TRUE(general().is_option_hidden(index(general(), kNoteSavingMode)));
    EXPECT_EQ(general().get_option_value(kAnalogCameraSensitivity), ConfigValueVariant{3.0});
    // These two are pinned to choice 2 and disabled, so the player sees them but cannot change
    // them.
    for (const char* id : {kFirstPersonInvertMode, kFlyingAndSwimmingInvertMode}) {
        EXPECT_EQ(general().get_option_value(id), ConfigValueVariant{2u}) << id;
        EXPECT_TRUE(general().is_option_disabled(index(general(), id))) << id;
    }
    EXPECT_TRUE(graphics().is_option_disabled(index(graphics(), kCutsceneAspectRatioMode)));
    EXPECT_TRUE(graphics().is_option_disabled(index(graphics(), kHudRatioOption)));
    EXPECT_EQ(graphics().find_option(kHudRatioOption).description, "Currently unavailable in Pomki-Velto.");
    // The note about the lock is put in front of the option's normal text, where the HUD ratio's
    // description above is nothing but its notice.
    EXPECT_EQ(graphics().find_option(kRefreshRateManualValue).description,
              "Locked to 30 FPS while Interpolation is off.<br /><br />Sets the game's output framerate. "
              "This option "
              "does not affect gameplay.");
    // The init writes the pages itself; nothing has been edited or saved by the test.
    for (const char* page : {"general.json", "graphics.json", "sound.json"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / page)) << page;
    }
    // Choices are stored by key and not by number, so the values 3, 1 and 1 appear as Off, Off and
    // InvertX.
    const auto written = nlohmann::json::parse(read_text(folder / "general.json"));
    EXPECT_EQ(written.at(kNoteSavingMode), "Off");
    EXPECT_EQ(written.at(kAnalogCamMode), "Off");
    EXPECT_EQ(written.at(kThirdPersonCameraInvertMode), "InvertX");
    EXPECT_TRUE(services->language_changes.empty()) << "no file: no Load callback";
}

TEST_F(Registration, GettersBeforeThePagesExistThrow) {
    // There is no init in this test, so the getters have no page to read. The General message is
    // matched word for word because it tells the caller which function to call first.
    try {
        get_language_option();
        // FAIL leaves the test when the getter returns normally, so a missing exception cannot
        // pass unnoticed.
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "General config has not been created yet. Call create_general_tab() first.");
    }
    EXPECT_THROW(get_bgm_volume_option(), std::runtime_error);
    EXPECT_THROW(get_cutscene_aspect_ratio_option(), std::runtime_error);
}

TEST_F(Registration, GettersFailOnAValueOfAnotherKind) {
    init_port_options();
    // The page keeps the double as given, although the option is a choice. The mismatch shows only
    // when the getter unpacks the variant.
    general().set_option_value(kLanguage, 2.0);
    EXPECT_THROW(get_language_option(), std::bad_variant_access);
}

TEST_F(Registration, BgmVolumeTruncatesAndSaturates) {
    init_port_options();
    struct Case {
        double stored;
        int32_t got;
    };
    // Fractions are cut toward zero, so 57.9 gives 57 and -0.5 gives 0. 1e20 does not fit an
    // int32_t, and a plain cast of it would be undefined behaviour, so the getter stops at the
    // type's limits.
    for (Case c :
         {Case{57.9, 57}, Case{99.9, 99}, Case{-0.5, 0}, Case{1e20, INT32_MAX}, Case{-1e20, INT32_MIN}}) {
        sound().set_option_value(kBgmVolume, c.stored);
        EXPECT_EQ(get_bgm_volume_option(), c.got) << c.stored;
    }
}

TEST(LanguageCode, ChoicesOneToSixHaveCodes) {
    // 0 and 7 lie just outside the range on either side, and 0xFFFFFFFF shows that a huge value
    // also ends in the empty code.
    const std::vector<std::pair<uint32_t, std::string>> cases{{0, ""},   {1, "pt-BR"}, {2, "fr"},
                                                              {3, "de"}, {4, "es"},    {5, "it"},
                                                              {6, "ja"}, {7, ""},      {0xFFFFFFFFu, ""}};
    for (const auto& [value, code] : cases) {
        EXPECT_EQ(get_language_code(value), code) << value;
    }
}

// A value per page that differs from its default; written, then read by a new process.
struct RoundTripCase {
    const char* page;
    const char* key;
    // The alternative has to suit the option: uint32_t for a choice, double for a number, bool for
    // a switch. The comparison after the restart covers the variant's type as well as its value.
    ConfigValueVariant value;
    // Both sides are parsed before they are compared, so "7" matches however the number is laid
    // out in the file.
    const char* stored; // JSON text in the file
};

class PageRoundTrip : public velto_test::ProgramOptions,
                      public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(PageRoundTrip, AValueSurvivesARestart) {
    const RoundTripCase& c = GetParam();
    init_port_options();
    // A page name other than general or graphics falls through to sound, so a misspelt one would
    // look for its key on the wrong page.
    recomp::config::Config& page = std::string(c.page) == "general"    ? general()
                                   : std::string(c.page) == "graphics" ? graphics()
                                                                       : sound();
    page.set_option_value(c.key, c.value);
    // The file and restart checks mean nothing if the save failed, so the test stops here in that
    // case.
    ASSERT_TRUE(page.save());
    EXPECT_EQ(nlohmann::json::parse(read_text(folder / (std::string(c.page) + ".json"))).at(c.key),
              nlohmann::json::parse(c.stored));

    restart();
    init_port_options();
    // The page is looked up again because the earlier reference dates from before the restart.
    recomp::config::Config& again = std::string(c.page) == "general"    ? general()
                                    : std::string(c.page) == "graphics" ? graphics()
                                                                        : sound();
    EXPECT_EQ(again.get_option_value(c.key), c.value);
}

// The final lambda names each case from page and key, for example sound_main_volume. GoogleTest
// wants unique names made of letters, digits and underscores, so a page and key pair can be listed
// only once.
INSTANTIATE_TEST_SUITE_P(
    EveryPage, PageRoundTrip,
    ::testing::Values(RoundTripCase{"general", kLanguage, 6u, R"("Japanese")"},
                      RoundTripCase{"general", kMultiplayerMode, 1u, R"("On")"},
                      RoundTripCase{"general", kNoteSavingMode, 0u, R"("On")"},
                      RoundTripCase{"general", kAnalogCamMode, 0u, R"("On")"},
                      RoundTripCase{"general", kAnalogCameraSensitivity, 7.0, "7"},
                      RoundTripCase{"general", kThirdPersonCameraInvertMode, 3u, R"("InvertBoth")"},
                      RoundTripCase{"general", kExpandedMemory, 1u, R"("On")"},
                      RoundTripCase{"general", kJoystickDeadzone, 12.0, "12"},
                      RoundTripCase{"graphics", kCutsceneAspectRatioMode, 2u, R"("Expand")"},
                      RoundTripCase{"graphics", kShowFpsCounter, true, "true"},
                      RoundTripCase{"graphics", kInterpolation, true, "true"},
                      RoundTripCase{"graphics", kObjectDistance, 3u, R"("Unlimited")"},
                      RoundTripCase{"graphics", kDistantDetail, 1u, R"("On")"},
                      RoundTripCase{"graphics", kTextureStreaming, 5u, R"("Maximum")"},
                      RoundTripCase{"graphics", "ds_option", 4u, "4"},
                      RoundTripCase{"sound", kBgmVolume, 37.0, "37"},
                      RoundTripCase{"sound", "main_volume", 80.0, "80"}),
    [](const auto& info) { return std::string(info.param.page) + "_" + info.param.key; });

TEST_F(Registration, ChoiceKeysInAnotherCaseStillSelectTheChoice) {
    // Keys are matched without regard to case: "portuguesebrazil" selects choice 1 and "ON"
    // selects choice 0.
    write_text(folder / "general.json", R"({"language": "portuguesebrazil", "analog_cam_mode": "ON"})");
    init_port_options();
    EXPECT_EQ(get_language_option(), 1u);
    EXPECT_EQ(get_analog_cam_mode_option(), 0u);
    // A file that holds a language triggers the callback once, with the Load context; a fresh
    // start triggers none.
    EXPECT_EQ(services->language_changes, std::vector<OptionChangeContext>{OptionChangeContext::Load});
}

TEST_F(Registration, MusicVolumeFollowsBgmVolumeOnEveryContext) {
    write_text(folder / "sound.json", R"({"bgm_volume": 64})");
    init_port_options();
    // The value from the file has already reached the music by the end of the init.
    EXPECT_EQ(services->music_volume, 64);
    sound().set_option_value(kBgmVolume, 37.0);
    // No save is needed on the sound page: the edit changes the music at once.
    EXPECT_EQ(services->music_volume, 37);
    sound().set_option_value(kBgmVolume, std::string("loud")); // another alternative is ignored
    EXPECT_EQ(services->music_volume, 37);
}

TEST_F(Registration, FpsOverlayFollowsPendingEditsAndReverts) {
    init_port_options();
    graphics().set_option_value(kShowFpsCounter, true);
    EXPECT_TRUE(services->fps_overlay_enabled) << "shown before the change is applied";
    // The overlay was switched on by a pending value, so dropping that value has to switch it off
    // again.
    graphics().revert_pending_changes();
    EXPECT_FALSE(services->fps_overlay_enabled);
}

TEST_F(Registration, AspectRatioRequestsOnlyWhenApplied) {
    write_text(folder / "graphics.json", R"({"ar_option": "Original"})");
    init_port_options();
    EXPECT_EQ(pending_window_aspect_ratio.load(), 0.0) << "loading never resizes the window";

    struct Step {
        uint32_t choice;
        // The ratio left in pending_window_aspect_ratio after the step. The steps depend on their
        // order: Manual expects 4:3 only because the step before it asked for that.
        double requested;
    };
    // Manual (2) requests nothing and leaves the earlier request in place.
    for (Step step : {Step{1, 16.0 / 9.0}, Step{0, 4.0 / 3.0}, Step{2, 4.0 / 3.0}}) {
        graphics().set_option_value(kAspectRatioOption, step.choice);
        graphics().apply_option(kAspectRatioOption);
        EXPECT_EQ(pending_window_aspect_ratio.load(), step.requested) << step.choice;
    }
}

TEST_F(Registration, InputDefaultsAndDescriptions) {
    init_port_options();
    using recompinput::GameInput;
    using B = recompinput::InputField;
    auto controller = [](GameInput input) {
        return recompinput::get_default_mapping(recompinput::InputDevice::Controller, input);
    };
    // C_DOWN and C_UP share their first binding apart from its sign, and so do C_LEFT and C_RIGHT.
    // The vectors are compared in order, so the first and second binding may not be swapped.
    EXPECT_EQ(controller(GameInput::C_DOWN), (std::vector<B>{{4, 4}, {3, 9}}));
    EXPECT_EQ(controller(GameInput::C_UP), (std::vector<B>{{4, -4}, {3, 10}}));
    EXPECT_EQ(controller(GameInput::C_LEFT), (std::vector<B>{{4, -3}, {3, 3}}));
    EXPECT_EQ(controller(GameInput::C_RIGHT), (std::vector<B>{{4, 3}, {3, 1}}));
    EXPECT_EQ(controller(GameInput::L), (std::vector<B>{{3, 8}}));
    // DEBUG has the same controller binding as L, so one press counts for both.
    EXPECT_EQ(controller(GameInput::DEBUG), (std::vector<B>{{3, 8}}));
    EXPECT_EQ(controller(GameInput::A), (std::vector<B>{{3, 0}})) << "the built-in default stays";
    EXPECT_EQ(recompinput::get_default_mapping(recompinput::InputDevice::Keyboard, GameInput::DEBUG),
              (std::vector<B>{{1, 23}}));
    EXPECT_EQ(recompinput::get_input_description(GameInput::DPAD_LEFT),
              "Unused. Mods may use it for additional features.");
    EXPECT_EQ(recompinput::get_input_description(GameInput::TOGGLE_MENU),
              "Open or close this configuration menu from in game.");
    // Counts the inputs from 0 to 24 whose description is not empty; one blank text would bring
    // the total down to 24.
    int replaced = 0;
    for (int i = 0; i < 25; i++) {
        replaced += recompinput::get_input_description(static_cast<GameInput>(i)).empty() ? 0 : 1;
    }
    EXPECT_EQ(replaced, 25) << "0 to 17 and DEBUG get the game's texts; the menu inputs keep their own";
    // Finalising the pages loaded the controls file: the single-player profiles exist, with these defaults.
    const int pad = recompinput::get_sp_controller_profile();
    // The profile is used as an index on the next line, so the test stops if there is none.
    ASSERT_GE(pad, 0);
    // Index 1 is the second binding of C_DOWN, {3, 9} in the defaults above, so the profile took
    // over more than the first.
    EXPECT_EQ(recompinput::get_input_binding(pad, GameInput::C_DOWN, 1), (B{3, 9}));
}

} // namespace

// The saved "multiplayer_mode" decides the players the input layer starts with: On offers one to four
// players, anything else (nothing saved, Off, a key no choice has) keeps the single player, whatever an
// earlier start left.
TEST_F(Registration, TheSavedMultiplayerModeChoosesThePlayersAtStart) {
    struct Case {
        const char* saved; // general.json's text, or null for no file
        bool single_player;
        int players;
    };
    const Case cases[] = {
        {nullptr, true, 1},
        {R"({"multiplayer_mode": "Off"})", true, 1},
        {R"({"multiplayer_mode": "On"})", false, 4},
        {R"({"multiplayer_mode": "Maybe"})", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved != nullptr ? c.saved : "nothing saved");
        // Removing the file first keeps the previous case's text from reaching a case that saves
        // nothing.
        std::filesystem::remove(folder / "general.json");
        if (c.saved != nullptr) {
            write_text(folder / "general.json", c.saved);
        }
        restart();
        // The input layer is put in the opposite mode with limits of 2, so a start that leaves
        // either of them alone fails the checks below.
        recompinput::set_single_player(!c.single_player);
        recompinput::set_player_limits(2, 2);
        init_port_options_and_player_mode();
        EXPECT_EQ(recompinput::is_single_player(), c.single_player);
        // On starts with 4 players, the top of its range; the other cases end at 1 despite the
        // limit of 2 set above.
        EXPECT_EQ(recompinput::get_player_count(), c.players);
    }
}
