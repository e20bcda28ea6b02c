// The value side of a configuration: defaults, the pending/committed cycle, change contexts and callbacks.
#include "config/config.h"
#include "config/config_location.h"
#include "runtime/app_folder.h"

#include "config/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using recomp::config::Config;
using recomp::config::ConfigOption;
using recomp::config::ConfigOptionType;
using recomp::config::ConfigValueVariant;
using recomp::config::EnumValues;
using recomp::config::OptionChangeContext;

// Checks how option values move between the committed and the pending state, and which callbacks
// fire on the way. The fixture registers one option of each of four kinds and records every
// callback as a Change, so a test can compare the new value, the old value and the context in
// order. It runs both with confirmation, where a set is staged until it is applied, saved or
// reverted, and without, where a set commits at once. The plain tests after it cover saving,
// lookups and their errors, construction, enum helpers and numeric conversions.
struct Change {
    std::string id;
    ConfigValueVariant new_value;
    ConfigValueVariant old_value;
    OptionChangeContext context;
    // Comparison goes member by member, so a record that holds NaN is unequal even to itself; such
    // changes can be counted but not matched.
    bool operator==(const Change&) const = default;
};

const EnumValues kModes{{0, "Original", "Original"}, {1, "Display", "Display"}, {2, "Manual", "Manual"}};

// One option of every kind, with a recorder on each.
class ConfigValues : public ::testing::TestWithParam<bool> {
protected:
    // Registration order gives mode, rate, flag and text the indices 0 to 3, which the tests on
    // changed indices and the update queue rely on.
    ConfigValues() : config("Graphics", "graphics", GetParam()) {
        config.add_enum_option("mode", "Mode", "", kModes, 1);
        config.add_number_option("rate", "Rate", "", 20, 240, 1, 0, false, 60);
        config.add_bool_option("flag", "Flag", "", false);
        // The declared type and the alternative held in the data must agree, otherwise add_option
        // throws.
        config.add_option(ConfigOption{"text", "Text", "", false, ConfigOptionType::String,
                                       recomp::config::ConfigOptionStringData{"abc"}});
        // The recorders are attached after the options exist, because a callback for an unknown id
        // is not kept. Capturing id by value is sound beyond the loop, as it points to a string
        // literal.
        for (const char* id : {"mode", "rate", "flag", "text"}) {
            config.add_option_change_callback(
                id, [this, id](ConfigValueVariant n, ConfigValueVariant o, OptionChangeContext c) {
                    changes.push_back(Change{id, std::move(n), std::move(o), c});
                });
        }
    }
    bool confirming() const { return GetParam(); }

    Config config;
    std::vector<Change> changes;
};

TEST_P(ConfigValues, NewOptionsHoldTheirDefaultsAndUnknownIdsHoldNone) {
    EXPECT_EQ(config.get_option_value("mode"), ConfigValueVariant{1u});
    EXPECT_EQ(config.get_option_value("rate"), ConfigValueVariant{60.0});
    EXPECT_EQ(config.get_option_value("flag"), ConfigValueVariant{false});
    EXPECT_EQ(config.get_option_value("text"), ConfigValueVariant{std::string("abc")});
    // Before any change the pending value reads the same as the committed one in both modes.
    EXPECT_EQ(config.get_temp_option_value("rate"), ConfigValueVariant{60.0});
    EXPECT_EQ(config.get_option_default_value("mode"), ConfigValueVariant{1u});
    // A lookup of an unknown id yields the empty alternative rather than throwing, unlike
    // find_option and get_option.
    for (auto value : {config.get_option_value("nope"), config.get_temp_option_value("nope"),
                       config.get_option_default_value("nope")}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(value));
    }
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_TRUE(changes.empty()) << "adding options calls no callback";
}

TEST_P(ConfigValues, SettingAValueStagesItOrCommitsItByTheConfirmationFlag) {
    config.set_option_value("rate", 90.0);
    if (confirming()) {
        EXPECT_EQ(config.get_option_value("rate"), ConfigValueVariant{60.0});
        EXPECT_EQ(config.get_temp_option_value("rate"), ConfigValueVariant{90.0});
        EXPECT_TRUE(config.has_pending_changes());
        // The callback already runs while the value is only staged; the context is what tells a
        // listener that 90 may still be reverted.
        EXPECT_EQ(changes, (std::vector<Change>{{"rate", 90.0, 60.0, OptionChangeContext::Temporary}}));
    } else {
        EXPECT_EQ(config.get_option_value("rate"), ConfigValueVariant{90.0});
        EXPECT_EQ(config.get_temp_option_value("rate"), ConfigValueVariant{60.0})
            << "pending reads the default";
        EXPECT_FALSE(config.has_pending_changes());
        EXPECT_EQ(changes, (std::vector<Change>{{"rate", 90.0, 60.0, OptionChangeContext::Permanent}}));
    }
}

TEST_P(ConfigValues, AnEqualValueCallsNoCallbackButStillClearsThePendingState) {
    // mode already holds 1, its default, so this set is no change in either mode.
    config.set_option_value("mode", 1u);
    EXPECT_TRUE(changes.empty());
    config.set_option_value("mode", 2u);
    // The comparison is with the latest value, not the committed one: going 1 to 2 and back to 1
    // is two changes, yet nothing is left pending.
    config.set_option_value("mode", 1u); // back to the committed value
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_EQ(changes.size(), 2u);
}

TEST_P(ConfigValues, UnknownIdsChangeNothing) {
    config.set_option_value("nope", 1u);
    config.apply_option("nope");
    config.set_option_value_and_notify("nope", 1u);
    config.add_option_change_callback("nope", [](auto, auto, auto) { FAIL(); });
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(config.has_option("nope"));
    EXPECT_TRUE(config.update_queue.empty());
}

TEST_P(ConfigValues, ApplyCommitsOneOptionAndRevertDropsTheRest) {
    if (!confirming()) {
        config.set_option_value("rate", 30.0);
        // The set has already committed 30 and made its one callback; neither this call nor the
        // revert adds a second, and the revert queues no updates.
        config.apply_option("rate"); // nothing to commit without confirmation
        config.revert_pending_changes();
        EXPECT_EQ(changes.size(), 1u);
        EXPECT_TRUE(config.update_queue.empty());
        return;
    }
    config.set_option_value("rate", 30.0);
    config.set_option_value("flag", true);
    // Drops the two Temporary records of the sets, so that what follows shows only what applying
    // does.
    changes.clear();
    config.apply_option("rate");
    EXPECT_EQ(config.get_option_value("rate"), ConfigValueVariant{30.0});
    // The old value is the committed 60, not the 30 that was already pending.
    EXPECT_EQ(changes, (std::vector<Change>{{"rate", 30.0, 60.0, OptionChangeContext::Permanent}}));
    // Index 2 is flag; applying rate leaves the other staged change alone.
    EXPECT_EQ(config.get_changed_option_indices(), (std::unordered_set<size_t>{2}));

    changes.clear();
    config.revert_pending_changes();
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_EQ(config.get_temp_option_value("flag"), ConfigValueVariant{false});
    // A revert reports the dropped pending value as the old one and the committed value as the new
    // one, so listeners can undo what they did for the staged value.
    EXPECT_EQ(changes, (std::vector<Change>{{"flag", false, true, OptionChangeContext::Temporary}}));
    ASSERT_EQ(config.update_queue.size(), 4u) << "every option gets a Value update, changed or not";
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(config.update_queue[i].option_index, i);
        EXPECT_EQ(config.update_queue[i].updates, std::vector<recomp::config::ConfigOptionUpdateType>{
                                                      recomp::config::ConfigOptionUpdateType::Value});
    }
}

// NaN never equals the stored value, so setting it twice counts as two changes, and the pending
// value keeps differing from the committed one.
TEST_P(ConfigValues, ANanValueStaysPendingAndNotifiesEveryTime) {
    if (!confirming()) {
        GTEST_SKIP() << "pending state exists only with confirmation";
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    config.set_option_value("rate", nan);
    config.set_option_value("rate", nan);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_TRUE(config.has_pending_changes());
}

TEST_P(ConfigValues, AWrongAlternativeIsStoredAsGiven) {
    // Setting a value does not check it against the option's kind. The mismatch surfaces only when
    // a reader asks for a double, as the std::get below shows.
    config.set_option_value("rate", std::string("fast"));
    const auto value = confirming() ? config.get_temp_option_value("rate") : config.get_option_value("rate");
    EXPECT_EQ(value, ConfigValueVariant{std::string("fast")});
    EXPECT_THROW((void)std::get<double>(value), std::bad_variant_access);
}

INSTANTIATE_TEST_SUITE_P(Confirmation, ConfigValues, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pending" : "Immediate"; });

TEST(ConfigSave, CommitsPendingValuesInIndexOrderWithPermanentCallbacks) {
    velto_test::TempFolder folder;
    // Saving writes a file, so the application folder is pointed at a temporary one before save()
    // runs.
    recomp::set_app_folder(folder.path());
    Config config{"Graphics", "graphics", true};
    config.add_bool_option("a", "A", "", false);
    config.add_bool_option("b", "B", "", false);
    config.add_bool_option("c", "C", "", false);
    std::vector<std::string> order;
    for (const char* id : {"a", "b", "c"}) {
        config.add_option_change_callback(id, [&order, id](auto, auto, OptionChangeContext context) {
            // The sets below also call back, with the Temporary context; the filter keeps just the
            // commits made by save().
            if (context == OptionChangeContext::Permanent) {
                order.push_back(id);
            }
        });
    }
    config.set_option_value("c", true);
    config.set_option_value("a", true);
    EXPECT_TRUE(config.save());
    // The values were staged as c, then a, but are committed by index. Option b never changed and
    // gets no callback.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_EQ(config.get_option_value("c"), ConfigValueVariant{true});
}

TEST(ConfigSchemaQueries, LookupsAndTheirErrors) {
    Config config{"General", "general", false};
    config.add_bool_option("dup", "First", "", false);
    config.add_percent_option("dup", "Second", "", 25);
    // Both options stay in the list and remain reachable by index; only the id lookup moves to the
    // second.
    ASSERT_EQ(config.get_schema().options.size(), 2u);
    EXPECT_EQ(config.find_option("dup").name, "Second") << "a later option takes over the id";
    EXPECT_EQ(config.get_option_value("dup"), ConfigValueVariant{25.0});
    // A percent option is an ordinary number option with a fixed range of 0 to 100 and its percent
    // flag set.
    const auto& percent = std::get<recomp::config::ConfigOptionNumberData>(config.get_option(1).kind_data);
    EXPECT_EQ(percent.min, 0);
    EXPECT_EQ(percent.max, 100);
    EXPECT_EQ(percent.step, 1);
    EXPECT_EQ(percent.precision, 0);
    EXPECT_TRUE(percent.percent);

    // A try block is used because the message is checked too; FAIL() leaves the test if nothing is
    // thrown.
    try {
        (void)config.get_option(2);
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Option index out of range: 2");
    }
    try {
        (void)config.find_option("zzz");
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Option ID not found: zzz");
    }
    EXPECT_THROW(config.add_option(ConfigOption{"bad", "", "", false, ConfigOptionType::Enum,
                                                recomp::config::ConfigOptionBoolData{true}}),
                 std::bad_variant_access);
    // The failed add leaves no id behind, so the configuration does not list a half-registered
    // option.
    EXPECT_FALSE(config.has_option("bad"));
}

TEST(ConfigConstruction, ProgramAndModConfigurations) {
    Config page{"Graphics", "graphics", true};
    EXPECT_EQ(page.get_file_name(), "graphics.json");
    EXPECT_FALSE(page.is_mod_config());
    EXPECT_TRUE(page.requires_confirmation());

    // A mod configuration starts without the caller giving an id. The file name follows the id set
    // afterwards, and the version takes no part in it.
    Config mod = Config::construct_mod_config();
    EXPECT_EQ(mod.get_name(), "Mod Config");
    EXPECT_TRUE(mod.is_mod_config());
    EXPECT_FALSE(mod.requires_confirmation());
    mod.set_id("author_mod");
    mod.set_mod_version("1.2.0");
    EXPECT_EQ(mod.get_file_name(), "author_mod.json");

    Config moved = std::move(page);
    EXPECT_EQ(moved.get_id(), "graphics");
}

TEST(EnumHelpers, KeysMatchIgnoringAsciiCaseOnly) {
    // The last value, 7, differs from its index, 2, so a helper that confused the two would be
    // caught.
    const EnumValues values{{0, "On", "On"}, {1, "Off", "Off"}, {7, "Ünïcode", "U"}};
    struct Case {
        const char* key;
        int expected; // index, or -1 for none
    };
    // Letters outside ASCII must match byte for byte: the exact key is found at index 2, while the
    // one starting with a lower-case ü is not, although its ASCII letters would match. The lone O
    // shows that a prefix is not enough.
    for (Case c : {Case{"on", 0}, Case{"OFF", 1}, Case{"Ünïcode", 2}, Case{"üNïCODE", -1}, Case{"O", -1}}) {
        auto found = recomp::config::find_enum_value_by_key(values, c.key);
        EXPECT_EQ(found == values.end() ? -1 : found - values.begin(), c.expected) << c.key;
        EXPECT_EQ(recomp::config::find_enum_value(values, c.key).has_value(), c.expected >= 0) << c.key;
    }
    EXPECT_EQ(recomp::config::find_enum_value_by_value(values, 7) - values.begin(), 2);
    EXPECT_EQ(recomp::config::find_enum_value_by_value(values, 3), values.end());

    // A new entry needs both an unused key and an unused value: oN clashes with On despite the
    // free value 5, and New clashes through the value 1.
    EXPECT_TRUE(recomp::config::enum_value_is_free({}, "On", 0));
    EXPECT_FALSE(recomp::config::enum_value_is_free(values, "oN", 5));
    EXPECT_FALSE(recomp::config::enum_value_is_free(values, "New", 1));
    EXPECT_TRUE(recomp::config::enum_value_is_free(values, "New", 5));
}

TEST(SaturatingConversions, NeverLeaveTheTargetRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int32_t i32;
        uint32_t u32;
    };
    for (Case c : {Case{2.9, 2, 2}, Case{-2.9, -2, 0}, Case{1e12, INT32_MAX, UINT32_MAX},
                   Case{-1e12, INT32_MIN, 0}, Case{inf, INT32_MAX, UINT32_MAX}, Case{-inf, INT32_MIN, 0},
                   Case{std::nan(""), 0, 0}, Case{4294967295.5, INT32_MAX, UINT32_MAX}}) {
        EXPECT_EQ(recomp::config::saturate_to_i32(c.in), c.i32) << c.in;
        EXPECT_EQ(recomp::config::saturate_to_u32(c.in), c.u32) << c.in;
    }
}

} // namespace
