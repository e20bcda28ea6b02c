// The interpolation policy on the Graphics page: the target table, the test override, and the pending and
// committed sides through edits, applies, reverts and loads.
#include "game/options/interpolation_policy.h"

#include "options_fixture.h"

#include <cmath>
#include <limits>

namespace {

using recomp::config::ConfigValueVariant;
using velto_menu::FramerateTarget;
using velto_test::write_text;
using namespace velto_options;

TEST(FramerateTarget, FollowsTheTable) {
    // NaN compares false with every number, so a plain "rate below the minimum" check would let it
    // through. The table has a row for it, which must end at 60.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        bool on;
        FramerateTarget current;
        // An override rate that has already been parsed; nullopt means none is in force.
        std::optional<uint32_t> forced;
        FramerateTarget expected;
    };
    // Off gives {2, 30} whatever the current target or override is. When on, a forced rate
    // replaces both mode and rate, so {1, 144} with 120 becomes {2, 120}. Without one, mode 0
    // turns into {2, 60}, mode 2 keeps 144 but lifts 24 and 30 to 60, and mode 1 passes through
    // untouched, even with a rate of 24.
    const Case cases[] = {
        {false, {1, 144}, std::nullopt, {2, 30}}, {false, {0, 60}, 120u, {2, 30}},
        {true, {1, 144}, 120u, {2, 120}},         {true, {0, 45}, std::nullopt, {2, 60}},
        {true, {2, 144}, std::nullopt, {2, 144}}, {true, {2, 30}, std::nullopt, {2, 60}},
        {true, {2, 24}, std::nullopt, {2, 60}},   {true, {2, nan}, std::nullopt, {2, 60}},
        {true, {1, 24}, std::nullopt, {1, 24}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velto_menu::framerate_target(c.on, c.current, c.forced), c.expected)
            << c.on << " " << c.current.mode << " " << c.current.rate;
    }
}

TEST(InterpolationOverride, OnlyAWholeSixtyOrHundredTwentyCounts) {
    // A leading blank or plus sign is accepted, but anything after the digits is not, so " 120"
    // counts and "120 " does not. "060" is refused as well, and the twenty-digit entry checks that
    // a number too large for the result type gives nullopt instead of a wrapped value.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {{"60", 60u},
                                                                     {"120", 120u},
                                                                     {" 120", 120u},
                                                                     {"+60", 60u},
                                                                     {"90", std::nullopt},
                                                                     {"060", std::nullopt},
                                                                     {"120a", std::nullopt},
                                                                     {"", std::nullopt},
                                                                     {"-60", std::nullopt},
                                                                     {"120 ", std::nullopt},
                                                                     {"99999999999999999999", std::nullopt}};
    for (const auto& [text, expected] : cases) {
        ::setenv("VELTO_TEST_INTERPOLATION_FPS", text, 1);
        // The variable changes on each turn of the loop, so this passes only if the function reads
        // the environment again on every call.
        EXPECT_EQ(velto_menu::interpolation_fps_override(), expected) << '"' << text << '"';
    }
    ::unsetenv("VELTO_TEST_INTERPOLATION_FPS");
    EXPECT_EQ(velto_menu::interpolation_fps_override(), std::nullopt);
}

class InterpolationPolicy : public velto_test::ProgramOptions {
protected:
    // The edited values that are not yet applied. std::get throws if an option holds another type,
    // so the mode must be stored as uint32_t and the rate as double.
    FramerateTarget pending() {
        return {std::get<uint32_t>(graphics().get_temp_option_value(kRefreshRateOption)),
                std::get<double>(graphics().get_temp_option_value(kRefreshRateManualValue))};
    }
    FramerateTarget committed() {
        return {std::get<uint32_t>(graphics().get_option_value(kRefreshRateOption)),
                std::get<double>(graphics().get_option_value(kRefreshRateManualValue))};
    }
    // Returns the state of the mode option, after checking that the manual rate is disabled or
    // enabled along with it and that the lock text shows only while disabled. Those checks don't
    // stop the test, so a mismatch is reported and the caller still gets an answer.
    bool locked() {
        const auto& by_id = graphics().get_schema().options_by_id;
        const size_t rr = by_id.at(kRefreshRateOption);
        const size_t manual = by_id.at(kRefreshRateManualValue);
        EXPECT_EQ(graphics().is_option_disabled(rr), graphics().is_option_disabled(manual));
        EXPECT_EQ(graphics().get_option_value_override_text(rr),
                  graphics().is_option_disabled(rr) ? "Locked to 30 FPS" : "");
        return graphics().is_option_disabled(rr);
    }
};

TEST_F(InterpolationPolicy, FreshStartLocksTheFramerateAndReportsOffBeforeTheLoad) {
    add_graphics_options(services->create_graphics_tab("Graphics"));
    // The fixture sets this value to -1, so reading 1 proves that adding the options reported
    // "off" by itself.
    EXPECT_EQ(interpolation_disabled.load(), 1) << "reported at installation, before any load";
    services->finalize();
    EXPECT_EQ(pending(), (FramerateTarget{2, 30}));
    EXPECT_EQ(committed(), (FramerateTarget{2, 30}));
    EXPECT_TRUE(locked());
    EXPECT_EQ(interpolation_disabled.load(), 1);
}

TEST_F(InterpolationPolicy, EditingApplyingAndSwitchingBack) {
    init_port_options();
    // Kept for comparison after the pending edit, since startup has already made its own report by
    // now.
    const int32_t before = interpolation_disabled;
    graphics().set_option_value(kInterpolation, true); // pending only
    // The locked 30 is not carried over: switching on raises it to 60, as in the {2, 30} row of
    // the table.
    EXPECT_EQ(pending(), (FramerateTarget{2, 60}));
    EXPECT_EQ(committed(), (FramerateTarget{2, 30}));
    EXPECT_FALSE(locked());
    EXPECT_EQ(interpolation_disabled.load(), before) << "no report for a pending edit";

    graphics().set_option_value(kInterpolation, false); // switched back before applying
    EXPECT_EQ(pending(), (FramerateTarget{2, 30}));
    EXPECT_TRUE(locked());

    graphics().set_option_value(kInterpolation, true);
    // Saving moves the pending target to the committed side, and only then does the reported value
    // drop to 0.
    EXPECT_TRUE(graphics().save());
    EXPECT_EQ(committed(), (FramerateTarget{2, 60}));
    EXPECT_EQ(interpolation_disabled.load(), 0);
}

TEST_F(InterpolationPolicy, FramerateChoicesWhileInterpolationIsOn) {
    // The file has to exist before init_port_options, which loads it.
    write_text(folder / "graphics.json",
               R"({"interpolation": true, "rr_option": "Manual", "rr_manual_value": 144})");
    init_port_options();
    EXPECT_EQ(committed(), (FramerateTarget{2, 144}));
    struct Step {
        const char* key;
        // The literals must match the stored types, 0u for the mode and 24.0 for the rate, because
        // the variant takes its alternative from them.
        ConfigValueVariant value;
        FramerateTarget expected;
    };
    // The steps build on each other, starting from {2, 144}. Choosing mode 0 is turned into {2,
    // 60}, mode 1 is kept with that 60, and going back to mode 2 keeps it too. A manual 24 is
    // lifted to 60, while 144 stands.
    const Step steps[] = {
        {kRefreshRateOption, 0u, {2, 60}},          {kRefreshRateOption, 1u, {1, 60}},
        {kRefreshRateOption, 2u, {2, 60}},          {kRefreshRateManualValue, 24.0, {2, 60}},
        {kRefreshRateManualValue, 144.0, {2, 144}},
    };
    for (const Step& step : steps) {
        graphics().set_option_value(step.key, step.value);
        EXPECT_EQ(pending(), step.expected) << step.key;
    }
    EXPECT_FALSE(locked());
}

TEST_F(InterpolationPolicy, APageFileWithInterpolationOnAndOriginalLoadsAsManualSixty) {
    write_text(folder / "graphics.json", R"({"interpolation": true, "rr_option": "Original"})");
    init_port_options();
    EXPECT_EQ(pending(), (FramerateTarget{2, 60}));
    EXPECT_EQ(committed(), (FramerateTarget{2, 60}));
    EXPECT_FALSE(locked());
    EXPECT_EQ(interpolation_disabled.load(), 0);
    // The correction from Original reaches both sides during the load, so the page doesn't open
    // with an unsaved change the player never made.
    EXPECT_FALSE(graphics().has_pending_changes());
}

TEST_F(InterpolationPolicy, TheTestOverrideForcesInterpolationOnAtItsRate) {
    ::setenv("VELTO_TEST_INTERPOLATION_FPS", "120", 1);
    // Capturing starts before startup because the message is written during it.
    testing::internal::CaptureStderr();
    init_port_options();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        log.find("[velto] VELTO_TEST_INTERPOLATION_FPS=120 overrides the Interpolation setting (forced ON at "
                 "that rate)\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(pending(), (FramerateTarget{2, 120}));
    EXPECT_EQ(committed(), (FramerateTarget{2, 120}));
    EXPECT_EQ(interpolation_disabled.load(), 0);
    ::unsetenv("VELTO_TEST_INTERPOLATION_FPS");
}

TEST_F(InterpolationPolicy, AnIgnoredOverrideWritesNothing) {
    ::setenv("VELTO_TEST_INTERPOLATION_FPS", "90", 1);
    testing::internal::CaptureStderr();
    init_port_options();
    // Searches only for the variable's name, so unrelated startup output doesn't fail the test.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("VELTO_TEST_INTERPOLATION_FPS"), std::string::npos);
    EXPECT_EQ(committed(), (FramerateTarget{2, 30}));
    ::unsetenv("VELTO_TEST_INTERPOLATION_FPS");
}

TEST(InterpolationPolicyInstall, AMissingOptionFailsBeforeAnyCallbackIsRegistered) {
    recomp::config::Config config{"Graphics", "graphics", true};
    config.add_enum_option("rr", "", "", {{0, "A"}, {2, "M"}}, 0);
    config.add_bool_option("interp", "", "", false);
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the policy would not act on this config.
    EXPECT_THROW(velto_menu::install_interpolation_policy([&]() -> recomp::config::Config& { return config; },
                                                          "rr", "missing", "interp", [](bool) {}),
                 std::out_of_range);
    bool called = false;
    config.add_option_change_callback("rr", [&](auto, auto, auto) { called = true; });
    config.set_option_value("rr", 2u);
    EXPECT_TRUE(called) << "the earlier callback is still in place";
}

TEST(InterpolationPolicyInstall, ReportsOnlyChangesOfTheCommittedState) {
    recomp::config::Config config{"Graphics", "graphics", true};
    config.add_enum_option("rr", "", "", {{0, "O"}, {1, "D"}, {2, "M"}}, 1);
    config.add_number_option("rate", "", "", 20, 240, 1, 0, false, 60);
    config.add_bool_option("interp", "", "", false);
    std::vector<bool> reports;
    velto_menu::install_interpolation_policy([&]() -> recomp::config::Config& { return config; }, "rr",
                                             "rate", "interp", [&](bool on) { reports.push_back(on); });
    // Installation makes one report of the current state, so the list starts with a single false.
    EXPECT_EQ(reports, std::vector<bool>{false});
    config.set_option_value("interp", true);
    config.revert_pending_changes();
    EXPECT_EQ(reports, std::vector<bool>{false}) << "pending edits and reverts report nothing";
    config.set_option_value("interp", true);
    // Applying this one option commits it, which adds the single true.
    config.apply_option("interp");
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
    config.set_option_value("rr", 1u);
    config.apply_option("rr");
    // Interpolation stays on while the mode is applied, so this commit adds no report.
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
}

} // namespace
