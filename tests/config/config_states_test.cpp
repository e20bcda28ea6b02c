// Option states: dependencies that disable and hide options, override texts, disabled choices and the
// update queue through which the options page learns of them.
#include "config/config.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using recomp::config::Config;
using recomp::config::ConfigOptionUpdate;
using recomp::config::ConfigOptionUpdateType;
using recomp::config::ConfigValueVariant;
using Type = ConfigOptionUpdateType;

// Builds a small configuration in which one option disables or hides the others, changes that
// option, and checks both the resulting flags and the entries left in the update queue. The
// fixture is parameterised on confirmation, because dependents follow a new value even while it is
// only pending. Two plain tests do without it: one pins down how the queue groups updates, the
// other calls the static dependency functions on bare maps. Options are set by id but their states
// are read by registration index, so reordering the registrations breaks the expectations.
const recomp::config::EnumValues kResolution{{0, "Original"}, {1, "Original2x"}, {2, "Auto"}};

// res (0) controls ds (1) and manual (2); secret (3) is statically hidden and also follows res.
class ConfigStates : public ::testing::TestWithParam<bool> {
protected:
    // The options must be registered before the dependencies, since a dependency that names an
    // unknown id is dropped.
    ConfigStates() : config("Graphics", "graphics", GetParam()) {
        config.add_enum_option("res", "Resolution", "", kResolution, 2);
        config.add_enum_option("ds", "Downsampling", "", {{0, "Off"}, {2, "2x"}}, 0);
        config.add_number_option("manual", "", "", 20, 240, 1, 0, false, 60);
        config.add_bool_option("secret", "Secret", "", false, true);
        // The u suffix matters: values compare by variant alternative as well as content, so 2.0
        // would not match the unsigned value an enum option holds.
        config.add_disable_dependency("ds", "res", {2u});
        config.add_hide_dependency("manual", "res", {0u, 1u});
        config.add_hide_dependency("secret", "res", {2u});
    }
    // What the dependencies would do after a load: evaluate from the current values.
    void settle() {
        // The revert evaluates the dependents even with nothing pending, but it also queues Value
        // updates; clearing the queue lets a test count from zero.
        config.revert_pending_changes();
        config.update_queue.clear();
    }
    // Counts repeats as well, so a state that flips twice yields 2 for its type.
    size_t queued(size_t index, Type type) const {
        size_t count = 0;
        for (const ConfigOptionUpdate& entry : config.update_queue) {
            if (entry.option_index == index) {
                count += std::count(entry.updates.begin(), entry.updates.end(), type);
            }
        }
        return count;
    }
    Config config;
};

TEST_P(ConfigStates, NothingIsEvaluatedBeforeTheFirstChange) {
    EXPECT_FALSE(config.is_option_disabled(1)) << "res is 2 (Auto), but registration evaluates nothing";
    EXPECT_TRUE(config.update_queue.empty());
}

TEST_P(ConfigStates, AChangeOfTheControllingOptionUpdatesItsDependentsAtOnce) {
    // Moving from 2 to 0 makes the hide rule for manual true, while the disable rule for ds stays
    // false and therefore queues nothing.
    config.set_option_value("res", 0u);
    EXPECT_FALSE(config.is_option_disabled(1));
    EXPECT_TRUE(config.is_option_hidden(2));
    EXPECT_EQ(queued(2, Type::Hidden), 1u);
    EXPECT_EQ(queued(1, Type::Disabled), 0u) << "ds was already enabled";

    config.set_option_value("res", 2u);
    EXPECT_TRUE(config.is_option_disabled(1));
    EXPECT_FALSE(config.is_option_hidden(2));
    EXPECT_EQ(queued(1, Type::Disabled), 1u);
    // Hidden marks a change in either direction: one entry for hiding manual at 0 and one for
    // showing it again at 2.
    EXPECT_EQ(queued(2, Type::Hidden), 2u);
    // The statically hidden option never enters the run-time set and is never queued.
    EXPECT_TRUE(config.is_option_hidden(3));
    EXPECT_EQ(queued(3, Type::Hidden), 0u);
}

TEST_P(ConfigStates, RevertRestoresTheDependentStates) {
    if (!GetParam()) {
        GTEST_SKIP() << "revert needs confirmation";
    }
    settle(); // res 2: ds disabled
    ASSERT_TRUE(config.is_option_disabled(1));
    config.set_option_value("res", 1u); // pending only, yet dependents follow at once
    EXPECT_FALSE(config.is_option_disabled(1));
    EXPECT_TRUE(config.is_option_hidden(2));
    config.revert_pending_changes();
    EXPECT_TRUE(config.is_option_disabled(1));
    EXPECT_FALSE(config.is_option_hidden(2));
    // The one Value update comes from the revert; setting res queues none for itself, and settle()
    // discarded those of the first revert.
    EXPECT_EQ(queued(0, Type::Value), 1u);
}

TEST_P(ConfigStates, ALaterRegistrationReplacesTheDependentsList) {
    // The same pair was registered with {2} in the constructor. The new list takes its place
    // instead of being merged, so 0 now disables ds and 2 no longer does.
    config.add_disable_dependency("ds", "res", {0u});
    config.set_option_value("res", 0u);
    EXPECT_TRUE(config.is_option_disabled(1));
    config.set_option_value("res", 2u);
    EXPECT_FALSE(config.is_option_disabled(1));
}

TEST_P(ConfigStates, UnknownIdsRegisterNoDependency) {
    config.add_disable_dependency("ds", "missing", {0u});
    config.add_disable_dependency("missing", "res", {0u});
    // The single entry is the constructor's rule for ds and res; an unknown id on either side
    // leaves both maps untouched.
    EXPECT_EQ(config.get_schema().disable_dependencies.size(), 1u);
    EXPECT_EQ(config.get_schema().disable_dependency_values.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Confirmation, ConfigStates, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pending" : "Immediate"; });

TEST(ConfigUpdateQueue, OneEntryPerOptionInOrderOfFirstUpdate) {
    Config config{"General", "general", false};
    config.add_bool_option("a", "A", "", false);
    config.add_enum_option("b", "B", "", {{0, "X"}, {1, "Y"}}, 0);

    config.set_option_disabled("b", true);
    config.set_option_disabled("b", true); // unchanged: nothing queued
    config.set_option_value_override_text("b", "Locked");
    config.set_option_value_override_text("b", "Locked"); // queued again even when unchanged
    config.set_enum_value_disabled("b", 1, true);
    config.set_enum_value_disabled("b", 1, true); // queued again even when unchanged
    config.set_option_description("a", "New text");
    config.set_option_value_and_notify("a", false); // unchanged value: still a Value update

    // Seven queued updates collapse into two entries. Option b comes first because it was updated
    // first, although its index is 1, and within an entry the updates keep call order with their
    // repeats.
    ASSERT_EQ(config.update_queue.size(), 2u);
    EXPECT_EQ(config.update_queue[0].option_index, 1u);
    EXPECT_EQ(config.update_queue[0].updates,
              (std::vector<Type>{Type::Disabled, Type::OverrideText, Type::OverrideText,
                                 Type::EnumValueDisabled, Type::EnumValueDisabled}));
    EXPECT_EQ(config.update_queue[1].option_index, 0u);
    EXPECT_EQ(config.update_queue[1].updates, (std::vector<Type>{Type::Description, Type::Value}));

    EXPECT_TRUE(config.is_option_disabled(1));
    EXPECT_EQ(config.get_option_value_override_text(1), "Locked");
    EXPECT_EQ(config.get_option_value_override_text(0), "");
    EXPECT_TRUE(config.is_enum_value_disabled(1, 1));
    EXPECT_FALSE(config.is_enum_value_disabled(1, 0));
    // Asking about an option that has no enum values answers false instead of throwing.
    EXPECT_FALSE(config.is_enum_value_disabled(0, 1));
    EXPECT_EQ(config.get_option(0).description, "New text");
}

TEST(ConfigDependencyEvaluation, ValuesCompareByAlternativeAndContent) {
    using recomp::config::ConfigSchema;
    recomp::config::DependencyMap deps;
    recomp::config::DependencyValueMap values;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The dependent's index comes before the controlling one, so these calls make 1, 2 and 3
    // depend on option 0.
    ConfigSchema::add_dependency(deps, values, 1, 0, {nan});
    ConfigSchema::add_dependency(deps, values, 2, 0, {1u});
    ConfigSchema::add_dependency(deps, values, 3, 0, {std::monostate{}});
    deps[0].insert(4); // a dependent without a list of values

    struct Case {
        ConfigValueVariant value;
        std::vector<size_t> true_for;
    };
    // NaN equals nothing, itself included, so dependent 1 stays false. 1u matches only dependent
    // 2, because 1.0 and true are other alternatives, and an empty value matches the empty value
    // listed for 3.
    for (const Case& c :
         {Case{nan, {}}, Case{1u, {2}}, Case{1.0, {}}, Case{true, {}}, Case{std::monostate{}, {3}}}) {
        auto result = ConfigSchema::evaluate_dependencies(deps, values, 0, c.value);
        // Each dependent gets an entry even when its rule is false; 4, which has no list, is
        // present and false.
        ASSERT_EQ(result.size(), 4u);
        for (size_t dependent = 1; dependent <= 4; dependent++) {
            const bool expected =
                std::find(c.true_for.begin(), c.true_for.end(), dependent) != c.true_for.end();
            EXPECT_EQ(result.at(dependent), expected)
                << "value index " << c.value.index() << " dependent " << dependent;
        }
    }
    EXPECT_TRUE(ConfigSchema::evaluate_dependencies(deps, values, 9, 1u).empty());
}

} // namespace
