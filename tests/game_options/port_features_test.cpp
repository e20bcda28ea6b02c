// The port's feature options: object distance, distant detail, texture streaming and expanded memory.
#include "options_fixture.h"

#include "config/test_files.h"

namespace {

using recomp::config::ConfigValueVariant;
using velto_test::read_text;
using velto_test::write_text;
using namespace velto_options;

// Tests write page files, run init_port_options and edit options, then check what arrives in the
// fixture's services record and in expanded_memory_state. Files written before the init act as
// settings saved by an earlier run; graphics edits made after it take effect once the page is
// saved. The init settles the expanded memory state, which then stays until restart, so a test
// that needs several outcomes restarts between them. The last two tests use no fixture and work
// directly on state shared by the whole process.
class PortFeatures : public velto_test::ProgramOptions {
protected:
    // The override text is looked up by index, so the id first goes through options_by_id.
    std::string override_text(recomp::config::Config& config, const char* id) {
        return config.get_option_value_override_text(config.get_schema().options_by_id.at(id));
    }
    bool expanded_hint() { return override_text(general(), kExpandedMemory) == "Restart the game to apply"; }
    // Each hint helper accepts one exact text, so any other wording counts as no hint.
    bool distance_hint() {
        return override_text(graphics(), kObjectDistance) == "Restart the game to apply (using Original)";
    }
    // A graphics edit stays pending until the save, which is what makes it reach the services.
    void apply_graphics(const char* id, ConfigValueVariant value) {
        graphics().set_option_value(id, std::move(value));
        graphics().save();
    }
};

TEST_F(PortFeatures, FreshStartThenChoosingFourTimesDistance) {
    init_port_options();
    EXPECT_EQ(velto_memory::expanded_memory_state.load(), 0);
    EXPECT_FALSE(expanded_hint());
    EXPECT_FALSE(distance_hint());

    graphics().set_option_value(kObjectDistance, 2u);
    EXPECT_EQ(services->object_distance_mode, 0u) << "a pending choice changes nothing yet";
    apply_graphics(kObjectDistance, 2u);
    EXPECT_EQ(services->object_distance_mode, 2u);
    // Choosing a raised distance also turns expanded memory on, both in the General page's value
    // and in its file, though the test never edits that page.
    EXPECT_EQ(general().get_option_value(kExpandedMemory), ConfigValueVariant{1u});
    EXPECT_EQ(nlohmann::json::parse(read_text(folder / "general.json")).at(kExpandedMemory), "On")
        << "the General page was saved";
    EXPECT_TRUE(expanded_hint());
    EXPECT_TRUE(distance_hint());
    // The hint is also added to the option's description, after two line breaks.
    EXPECT_NE(
        general().find_option(kExpandedMemory).description.find("<br /><br />Restart the game to apply."),
        std::string::npos);
    EXPECT_EQ(velto_memory::expanded_memory_state.load(), 0) << "decided once per process";

    apply_graphics(kObjectDistance, 0u);
    EXPECT_FALSE(distance_hint());
}

TEST_F(PortFeatures, AfterARestartExpandedMemoryIsInForce) {
    // Both files exist before the init, so the state is decided with the option already on and
    // neither hint is left over.
    write_text(folder / "general.json", R"({"expanded_memory": "On"})");
    write_text(folder / "graphics.json", R"({"object_distance": "Quadruple"})");
    init_port_options();
    EXPECT_EQ(velto_memory::expanded_memory_state.load(), 1);
    EXPECT_EQ(services->object_distance_mode, 2u);
    EXPECT_FALSE(expanded_hint());
    EXPECT_FALSE(distance_hint());
}

TEST_F(PortFeatures, ExpandedMemoryIsRefusedByTheTestSwitchOrTheGameLayout) {
    struct Case {
        const char* env; // nullptr: unset
        uint32_t overlay_top;
        size_t patch_bytes;
    };
    // Each case has a single reason to refuse: "0" in the environment, an overlay top one past
    // 0x8080C000, or patch data one byte past 45056.
    for (Case c :
         {Case{"0", 0x80800000u, 0}, Case{nullptr, 0x8080C001u, 0}, Case{nullptr, 0x80800000u, 45057}}) {
        // The state is decided once per start, so every case needs a new one before its init.
        restart();
        if (c.env != nullptr) {
            ::setenv("VELTO_TEST_EXPANDED_HEAP", c.env, 1);
        } else {
            ::unsetenv("VELTO_TEST_EXPANDED_HEAP");
        }
        services->overlay_top_value = c.overlay_top;
        services->patch_data_bytes = c.patch_bytes;
        write_text(folder / "general.json", R"({"expanded_memory": "On"})");
        write_text(folder / "graphics.json", R"({"object_distance": "Double"})");
        init_port_options();
        EXPECT_EQ(velto_memory::expanded_memory_state.load(), 0) << c.overlay_top << " " << c.patch_bytes;
        EXPECT_TRUE(expanded_hint());
        EXPECT_TRUE(distance_hint());
    }
    ::unsetenv("VELTO_TEST_EXPANDED_HEAP");
    restart();
    // Both values are one below a refused case above, which fixes the exact boundary.
    services->overlay_top_value = 0x8080C000u;
    services->patch_data_bytes = 45056;
    init_port_options(); // the file still says On
    EXPECT_EQ(velto_memory::expanded_memory_state.load(), 1)
        << "both limits are inclusive of their last value";
}

TEST_F(PortFeatures, OnlyTheFirstDecisionCounts) {
    init_port_options();
    general().set_option_value(kExpandedMemory, 1u);
    // The init already decided with the option off, so asking again after switching it on must
    // leave the state at 0.
    velto_memory::apply_env_override();
    EXPECT_EQ(velto_memory::expanded_memory_state.load(), 0);
}

TEST_F(PortFeatures, TextureStreamingSendsAppliedLevelsOnly) {
    write_text(folder / "graphics.json", R"({"texture_streaming": "Maximum"})");
    init_port_options();
    // Maximum is choice 5, and loading the file sends it once.
    EXPECT_EQ(services->texture_streaming_levels, std::vector<uint32_t>{5});
    graphics().set_option_value(kTextureStreaming, 0u);
    EXPECT_EQ(services->texture_streaming_levels.size(), 1u) << "a pending change sends nothing";
    graphics().save();
    EXPECT_EQ(services->texture_streaming_levels, (std::vector<uint32_t>{5, 0}));
    apply_graphics(kTextureStreaming, 9u);                  // out of the choices: limited to 5
    apply_graphics(kTextureStreaming, std::string("High")); // not a number: level 0
    // The vector is the full history: 5 from the load, 0 from the save, then 9 limited to 5, and
    // the text as 0.
    EXPECT_EQ(services->texture_streaming_levels, (std::vector<uint32_t>{5, 0, 5, 0}));
}

TEST_F(PortFeatures, DistantDetailFollowsItsOption) {
    write_text(folder / "graphics.json", R"({"distant_detail": "On"})");
    init_port_options();
    EXPECT_TRUE(services->distant_detail_enabled);
    apply_graphics(kDistantDetail, 0u);
    EXPECT_FALSE(services->distant_detail_enabled);
}

TEST(DistantDetailDiagnostics, OnlyALeadingOneSwitchesThemOn) {
    for (auto [text, on] : {std::pair{"1", true}, std::pair{"1yes", true}, std::pair{"true", false},
                            std::pair{"0", false}, std::pair{"", false}}) {
        ::setenv("VELTO_DIAG_DISTANT_DETAIL", text, 1);
        // The variable is read during this call, so it has to run after each change to the
        // environment.
        velto_distant_detail::init_diagnostics();
        EXPECT_EQ(velto_distant_detail::diagnostics_enabled(), on) << text;
    }
    ::unsetenv("VELTO_DIAG_DISTANT_DETAIL");
    // Reading again with the variable unset also leaves the diagnostics off for tests that run
    // later in this process.
    velto_distant_detail::init_diagnostics();
    EXPECT_FALSE(velto_distant_detail::diagnostics_enabled());
}

TEST(TextureStreamEvents, CountAndTakeByIndex) {
    // The counters outlive a single test, and taking one empties it, so this loop makes the counts
    // below start at zero.
    for (uint32_t i = 0; i < 3; i++) {
        velto_texture_streaming::take_texture_stream_events(i);
    }
    // Counting returns the new total. Index 1 is counted twice in all, so the first take gives 2
    // and the second gives 0.
    EXPECT_EQ(velto_texture_streaming::count_texture_stream_event(1), 1u);
    velto_texture_streaming::count_texture_stream_event(1);
    velto_texture_streaming::count_texture_stream_event(2);
    EXPECT_EQ(velto_texture_streaming::take_texture_stream_events(0), 0u);
    EXPECT_EQ(velto_texture_streaming::take_texture_stream_events(1), 2u);
    EXPECT_EQ(velto_texture_streaming::take_texture_stream_events(1), 0u);
    EXPECT_EQ(velto_texture_streaming::take_texture_stream_events(2), 1u);
}

} // namespace
