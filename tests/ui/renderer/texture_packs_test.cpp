// Texture-pack actions: what a mod's own switch queues, how the graphics thread turns the queue into the
// ordered pack list (or a clear), and the reports of a switch of the wrong shape.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_named.h"
#include "ui/renderer/texture_packs.h"
#include "ui/renderer/texture_replacements.h"

namespace {

using namespace recompui::renderer;
using recomp::config::ConfigOption;
using recomp::config::ConfigOptionType;
using recomp::config::ConfigSchema;
using recomp::config::ConfigValueVariant;

// Records loads and clears in one list, so a test sees both the final pack order and which of the
// two was chosen. The root is added after a colon just when there is one.
class RecordingReplacements final : public TextureReplacements {
public:
    void load_replacements(const std::vector<ReplacementSource>& sources) override {
        std::string text = "load";
        for (const auto& [path, root] : sources) {
            text += " " + path.string() + (root.empty() ? "" : ":" + root);
        }
        calls.push_back(text);
    }
    void clear_replacements() override { calls.push_back("clear"); }
    std::vector<std::string> calls;
};

// A well-formed switch under the reserved option id. Its default is on, so the cases that expect
// "off" depend on the value passed to enable().
ConfigOption bool_switch() {
    ConfigOption option;
    option.id = kTexturePackEnableOption;
    option.type = ConfigOptionType::Bool;
    option.kind_data = recomp::config::ConfigOptionBoolData{true};
    return option;
}

// The number of choices is a parameter because exactly two are accepted as a switch. They are
// numbered from 0, and in a two-value switch 1 means on.
ConfigOption enum_switch(size_t values) {
    ConfigOption option;
    option.id = kTexturePackEnableOption;
    option.type = ConfigOptionType::Enum;
    recomp::config::ConfigOptionEnumData data;
    for (size_t i = 0; i < values; ++i) {
        data.values.emplace_back(uint32_t(i), "choice" + std::to_string(i));
    }
    option.kind_data = data;
    return option;
}

ConfigSchema schema_with(const ConfigOption& option) {
    ConfigSchema schema;
    schema.options.push_back(option);
    // The map holds positions in the options list, so 0 is right as long as this is the sole
    // option added.
    schema.options_by_id[option.id] = 0;
    return schema;
}

class TexturePacks : public ::testing::Test {
protected:
    void SetUp() override {
        // Mods "a", "b", "c" in the order c, a, b; anything else is unknown.
        set_texture_pack_mod_queries(
            {[](const std::string& id) -> int64_t {
                 static const std::map<std::string, int64_t> order{{"c", 0}, {"a", 1}, {"b", 2}};
                 const auto found = order.find(id);
                 // Unknown mods get -1, which has to sort behind the known ones and not in front
                 // of 0.
                 return found != order.end() ? found->second : -1;
             },
             [](const std::string& id) { return std::filesystem::path("mods/" + id); },
             [](const std::string& id) { return id == "b" ? std::string("root") : ""; }});
        // The queue of actions lives outside the fixture, so anything an earlier test left in it
        // is consumed before the test body starts.
        drain();
    }
    void TearDown() override { set_texture_pack_mod_queries({}); }

    void drain() {
        RecordingReplacements ignored;
        apply_texture_pack_actions(state, &ignored);
    }
    // Uses a new recorder for each call, so the result holds the calls of this step alone, while
    // state carries over from step to step.
    std::vector<std::string> apply() {
        RecordingReplacements replacements;
        apply_texture_pack_actions(state, &replacements);
        return replacements.calls;
    }
    void enable(const std::string& id, const ConfigSchema& schema, ConfigValueVariant value) {
        // The getter ignores which option it is asked for and returns a copy of the value, so it
        // stays valid however long it is kept.
        enable_texture_pack(id, schema, [value](const std::string&) { return value; });
    }

    // Holds two sets: packs whose mods are enabled and packs turned off by their own switch. A
    // pack loads when it is in the first and not in the second.
    TexturePackState state;
};

using Calls = std::vector<std::string>;

TEST_F(TexturePacks, NothingQueuedLeavesTheCacheAlone) {
    RecordingReplacements replacements;
    EXPECT_FALSE(apply_texture_pack_actions(state, &replacements));
    EXPECT_TRUE(replacements.calls.empty());
}

// The queue order b, x, a, c must not matter: the list follows the mods' order, with the unknown x
// at the end. These mods have no switch, so their packs count as on. Several queued actions still
// result in a single load.
TEST_F(TexturePacks, PacksLoadInTheModsOrderWithUnknownModsLast) {
    const ConfigSchema none;
    enable("b", none, {});
    enable("x", none, {});
    enable("a", none, {});
    enable("c", none, {});
    EXPECT_EQ(apply(), (Calls{"load mods/c mods/a mods/b:root mods/x"}));
    // An update alone reloads the same list.
    trigger_texture_pack_update();
    EXPECT_EQ(apply(), (Calls{"load mods/c mods/a mods/b:root mods/x"}));
    disable_texture_pack("x");
    disable_texture_pack("c");
    EXPECT_EQ(apply(), (Calls{"load mods/a mods/b:root"}));
    // One thread's actions apply in their order: enable then disable leaves the pack off.
    enable("c", none, {});
    disable_texture_pack("c");
    EXPECT_EQ(apply(), (Calls{"load mods/a mods/b:root"}));
}

// A value of the wrong type turns the pack off, even a number 1 in a bool switch. An enum with
// three choices is no switch at all, so its value 0 does not keep the pack from loading.
TEST_F(TexturePacks, TheModsOwnSwitchTurnsThePackOff) {
    struct Case {
        const char* name;
        ConfigOption option;
        ConfigValueVariant value;
        bool loads;
    };
    const Case cases[] = {
        {"bool on", bool_switch(), true, true},
        {"bool off", bool_switch(), false, false},
        {"bool holding a number counts as off", bool_switch(), uint32_t(1), false},
        {"two-value enum on", enum_switch(2), uint32_t(1), true},
        {"two-value enum off", enum_switch(2), uint32_t(0), false},
        {"two-value enum holding a text counts as off", enum_switch(2), std::string("x"), false},
        {"three-value enum is ignored", enum_switch(3), uint32_t(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case; the same mod id is used throughout, so an old entry could
        // otherwise decide the result.
        state = {};
        enable("a", schema_with(c.option), c.value);
        // With no pack left to load the cache is cleared explicitly instead of being given an
        // empty list.
        EXPECT_EQ(apply(), c.loads ? Calls{"load mods/a"} : Calls{"clear"});
    }
}

TEST_F(TexturePacks, DisablingKeepsTheSwitchUntilTheModIsEnabledAgain) {
    enable("a", schema_with(bool_switch()), false);
    EXPECT_EQ(apply(), (Calls{"clear"}));
    disable_texture_pack("a");
    apply();
    EXPECT_TRUE(state.enabled.empty());
    // Disabling the mod removes it from the enabled set but leaves its switch entry alone.
    // Enabling it again reads the switch afresh, and the value true then erases the entry.
    EXPECT_EQ(state.secondarily_disabled.count("a"), 1u);
    enable("a", schema_with(bool_switch()), true);
    EXPECT_EQ(apply(), (Calls{"load mods/a"}));
    EXPECT_TRUE(state.secondarily_disabled.empty());
    // The mod configuration page flips the switch directly.
    secondary_disable_texture_pack("a");
    EXPECT_EQ(apply(), (Calls{"clear"}));
}

// Without a cache the call still returns true, unlike with an empty queue, and the queued action
// is already recorded in state although nothing could be loaded.
TEST_F(TexturePacks, ActionsWaitWhileThereIsNoCache) {
    enable("a", {}, {});
    EXPECT_TRUE(apply_texture_pack_actions(state, nullptr));
    EXPECT_EQ(state.enabled.count("a"), 1u);
}

TEST_F(TexturePacks, SwitchOptionsOfTheWrongShapeAreReported) {
    ConfigOption other = bool_switch();
    other.id = "something_else";
    ConfigOption number = bool_switch();
    // The type and the data are changed together so that the option stays consistent and is
    // refused for its type alone.
    number.type = ConfigOptionType::Number;
    number.kind_data = recomp::config::ConfigOptionNumberData{};
    struct Case {
        const char* name;
        ConfigOption option;
        bool usable;
        std::string report;
    };
    const std::string opening = "[ERROR] Mod has the special config option id for enabling an HD texture "
                                "pack (\"_recomp_texture_pack_enabled\"), "
                                "but the config option ";
    const Case cases[] = {
        {"another id", other, false, ""},
        {"bool", bool_switch(), true, ""},
        {"two values", enum_switch(2), true, ""},
        {"three values", enum_switch(3), false, opening + "doesn't have exactly 2 values.\n"},
        {"number", number, false, opening + "is not an enum.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        // The second argument controls the report and not the verdict: the same option is judged
        // twice, first silently. An option with another id prints nothing either way, since it
        // does not claim to be a switch.
        EXPECT_EQ(is_texture_pack_enable_option(c.option, false), c.usable);
        // Reading the captured text also ends the capture, which has to happen before the next one
        // can begin.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(is_texture_pack_enable_option(c.option, true), c.usable);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.report);
    }
}

} // namespace
