// The runtime's renderer over a recording application: how the graphics settings and the environment
// become the renderer's configuration, what set-up publishes, the order of a graphics task's calls,
// settings changes, screen updates and the refusals of answers the renderer may not give.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/app/render_hooks.h"
#include "ui/renderer/ro64_context.h"
#include "ui/renderer/texture_replacements.h"

namespace {

using namespace recompui::renderer;
using guestos::renderer::GraphicsConfig;
using UC = RO64::UserConfiguration;

// What the fake application answers, and everything it was asked, in order.
struct Script {
    // A zero result lets set-up succeed; tests overwrite these fields before calling make(),
    // because the fake reads them at the moment it is asked.
    uint32_t setup_result = 0;
    // The context reports this number plus one: 1 here comes out of active_graphics_api() as 2,
    // while 0 is what that call returns after a failed set-up.
    uint32_t resolved_api = 1;
    bool sample_positions = true;
    // A bit mask of sample counts, so 1 | 2 | 4 | 8 is 15 and stands for all four counts. Colour
    // and depth have separate masks because a level must be supported by both.
    uint32_t color_counts = 1 | 2 | 4 | 8;
    uint32_t depth_counts = 1 | 2 | 4 | 8;
    uint32_t refresh_rate = 60;
    uint32_t swap_chain_height = 720;
    bool hooks_installed_before_creation = false;
    bool destroyed = false;
    // Shared by all contexts made in one test, so a test clears it before the step whose calls it
    // wants to compare exactly.
    std::vector<std::string> calls;
};

// Writes to the Script it was given instead of keeping its own record, so the calls stay readable
// after the context has destroyed the application. It also serves as its own texture replacement
// cache, which puts cache calls in the same ordered list.
class FakeApplication final : public RendererApplication, public TextureReplacements {
public:
    explicit FakeApplication(Script& script) : s(script) {}
    // Writes through the reference, so the Script must outlive the application. The fixture owns
    // the Script and the contexts are locals of the test bodies, which end first.
    ~FakeApplication() override { s.destroyed = true; }

    uint32_t setup(int64_t thread) override {
        log("setup " + std::to_string(thread));
        return s.setup_result;
    }
    uint32_t resolved_graphics_api() const override { return s.resolved_api; }
    std::string backend_name() const override { return "vulkan"; }
    std::string device_name() const override { return "Fake GPU"; }
    bool sample_positions_supported() const override { return s.sample_positions; }
    uint32_t sample_counts_supported(rhi::RenderFormat format) const override {
        // Any format other than D32_FLOAT gets the colour mask, so a test can give the two formats
        // different answers.
        return format == rhi::RenderFormat::D32_FLOAT ? s.depth_counts : s.color_counts;
    }
    void set_full_screen(bool on) override { log(on ? "full screen" : "windowed"); }
    void update_user_config(bool discard) override { log(discard ? "user config discard" : "user config"); }
    void update_multisampling() override { log("multisampling"); }
    // Logs the presentation value as it stands during the call, which shows that host_config was
    // filled in before the update was sent.
    void update_host_config() override { log("host config " + std::to_string(host_config.presentation)); }
    void reset_rsp() override { log("reset rsp"); }
    void setup_microcode(uint32_t text, uint32_t data, bool full) override {
        // The "full" suffix appears just when the flag is set, so an expected string without it
        // also checks that the flag was false.
        log("microcode " + hex(text) + " " + hex(data) + (full ? " full" : ""));
    }
    void process_display_lists(uint8_t*, uint32_t start, uint32_t end, bool high_level) override {
        log("display list " + hex(start) + " " + hex(end) + (high_level ? " hle" : ""));
    }
    void begin_profile() override { log("begin profile"); }
    void set_color_image(uint8_t f, uint8_t size, uint16_t width, uint32_t address) override {
        log("color image " + std::to_string(f) + " " + std::to_string(size) + " " + std::to_string(width) +
            " " + hex(address));
    }
    void set_other_mode(uint32_t high, uint32_t low) override {
        log("other mode " + hex(high) + " " + hex(low));
    }
    void fill_rect(int32_t a, int32_t b, int32_t c, int32_t d) override {
        log("fill " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
            std::to_string(d));
    }
    void full_sync() override { log("full sync"); }
    void end_profile() override { log("end profile"); }
    void update_screen() override { log("screen"); }
    void end() override { log("end"); }
    uint32_t display_refresh_rate() override { return s.refresh_rate; }
    uint32_t swap_chain_height() override { return s.swap_chain_height; }
    TextureReplacements* texture_replacements() override { return this; }

    void load_replacements(const std::vector<ReplacementSource>& sources) override {
        std::string text = "load";
        for (const auto& [path, root] : sources) {
            text += " " + path.string() + ":" + root;
        }
        log(text);
    }
    void clear_replacements() override { log("clear"); }

private:
    void log(std::string text) { s.calls.push_back(std::move(text)); }
    // Prints upper-case digits without prefix or padding: 0x123450 becomes "123450" and zero
    // becomes "0". Eight digits and the terminator fit easily in the buffer.
    static std::string hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof(text), "%X", v);
        return text;
    }
    Script& s;
};

// These sit at namespace scope so that the settings page hooks can write them from lambdas that
// capture nothing. SetUp resets them for each test.
uint32_t refresh_rate_shown = 0;
int refresh_rate_calls = 0;
// Three states: -1 means the hook has not been called, 0 and 1 are the value it was given. Without
// -1, a failed set-up could not be told from one that reported multisampling as unavailable.
int msaa_availability = -1;

class RendererContextTest : public ::testing::Test {
protected:
    // Removes the variables that steer the API choice, so the environment of the machine running
    // the tests cannot change a result.
    void SetUp() override {
        for (const char* name : {"VX64_GRAPHICS_API", "VELTO_GRAPHICS_STRICT", "VELTO_GRAPHICS_AUTOMATIC"}) {
            unsetenv(name);
        }
        // Starts with no render hooks, so the check in make() proves that the context under test
        // installed them and not an earlier one.
        recompui::set_render_hooks(nullptr, nullptr, nullptr);
        refresh_rate_shown = 0;
        refresh_rate_calls = 0;
        msaa_availability = -1;
        set_settings_page_hooks({[](bool on) { msaa_availability = on ? 1 : 0; },
                                 [](uint32_t rate) {
                                     refresh_rate_shown = rate;
                                     ++refresh_rate_calls;
                                 }});
    }
    // Also called from inside the API test to clear the variables between cases. It drops the
    // settings page hooks too, so a context made after such a call no longer updates the
    // namespace-scope values.
    void TearDown() override {
        set_settings_page_hooks({});
        for (const char* name : {"VX64_GRAPHICS_API", "VELTO_GRAPHICS_STRICT", "VELTO_GRAPHICS_AUTOMATIC"}) {
            unsetenv(name);
        }
    }

    // Builds a context around a FakeApplication and keeps copies of what the factory received. The
    // factory captures the fixture, so a context must not outlive the test. Making a second
    // context overwrites core_info and setup_info.
    std::unique_ptr<RO64Context> make(const GraphicsConfig& config = {}, bool developer = false) {
        RO64ContextOptions options;
        options.vi_registers = vi;
        options.factory = [this](const ApplicationCoreInfo& core, const ApplicationSetupInfo& setup) {
            // Sampled inside the factory because the order matters: all three hooks must be in
            // place before the application exists, and a check after make() could not show that.
            script.hooks_installed_before_creation = recompui::get_render_init_hook() != nullptr &&
                                                     recompui::get_render_draw_hook() != nullptr &&
                                                     recompui::get_render_end_hook() != nullptr;
            core_info = core;
            setup_info = setup;
            return std::make_unique<FakeApplication>(script);
        };
        // The address of rdram doubles as a recognisable window pointer, and 77 is the thread id
        // expected back in the "setup 77" call.
        return std::make_unique<RO64Context>(rdram, guestos::WindowHandle{&rdram, 77}, 2, developer, config,
                                             options);
    }
    // The cast holds because the factory in make() returns nothing but FakeApplication. Use it on
    // a usable context: after a failed set-up the application has been destroyed and there is
    // nothing to dereference.
    FakeApplication& app(RO64Context& context) {
        return static_cast<FakeApplication&>(*context.application());
    }

    Script script;
    // A small block is enough, since the fake ignores the memory pointer it is handed and the
    // tests compare just the address.
    uint8_t rdram[64] = {};
    uint32_t vi[14] = {};
    ApplicationCoreInfo core_info;
    ApplicationSetupInfo setup_info;
};

TEST_F(RendererContextTest, BuildsTheApplicationOverItsRecordsAndPublishesTheDevice) {
    auto context = make(GraphicsConfig{}, true);
    ASSERT_TRUE(context->is_usable());
    EXPECT_TRUE(script.hooks_installed_before_creation);
    EXPECT_EQ(core_info.window, static_cast<void*>(&rdram));
    EXPECT_EQ(core_info.rdram, rdram);
    // Compares addresses, not values: the application has to see the caller's own registers, so
    // later writes to them reach it.
    for (size_t i = 0; i < 14; ++i) {
        EXPECT_EQ(core_info.vi_registers[i], &vi[i]);
    }
    // The remaining registers have no owner in the test, so the context must supply storage for
    // each of them, and that storage must start at zero.
    for (uint32_t* word : core_info.register_words) {
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(*word, 0u);
    }
    EXPECT_EQ(setup_info.app_id, L"ro64");
    EXPECT_TRUE(setup_info.data_folder_in_local_app_data);
    EXPECT_EQ(app(*context).host_config.presentation, 2u);
    EXPECT_EQ(app(*context).host_config.flags[1], 1u);
    EXPECT_EQ(app(*context).host_config.last, 1u);
    EXPECT_TRUE(app(*context).user_config.developerMode);
    EXPECT_EQ(app(*context).user_config.displayBuffering, UC::DisplayBuffering::Triple);
    // An exact list, so it also proves that set-up sends no separate configuration update: the
    // values checked above were put in place without one.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"setup 77", "windowed"}));
    EXPECT_EQ(context->active_graphics_api(), 2u);
    EXPECT_EQ(get_graphics_api_name(), "vulkan");
    EXPECT_EQ(get_device_name(), "Fake GPU");
    // Both masks are 15, so the unbroken run of counts reaches 8, which is 1 shifted left by 3,
    // giving level 3.
    EXPECT_EQ(get_max_msaa_level(), 3);
    EXPECT_EQ(msaa_availability, 1);

    GraphicsConfig full_screen;
    full_screen.wm_option = 1;
    script.calls.clear();
    // The first context is still alive here, so the list had to be cleared to hold the second
    // one's calls alone.
    auto second = make(full_screen);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"setup 77", "full screen"}));
}

// A known failure code leaves an object that can still be queried: the status survives, the API
// reads 0 and no multisampling availability is published.
TEST_F(RendererContextTest, FailedSetUpKeepsTheResultAndDropsTheApplication) {
    script.setup_result = 3;
    script.resolved_api = 3;
    auto context = make();
    EXPECT_FALSE(context->is_usable());
    EXPECT_TRUE(script.destroyed);
    EXPECT_EQ(context->setup_status(), 3u);
    EXPECT_EQ(context->active_graphics_api(), 0u);
    EXPECT_EQ(msaa_availability, -1);
    // Stopping without an application must be harmless. The list below still holds just the set-up
    // call, so no "end" was sent.
    context->stop_rendering();
    EXPECT_EQ(script.calls, (std::vector<std::string>{"setup 77"}));
}

// The forced name counts just when the strict variable is present, and the automatic variable
// beats both it and the setting. Under strict, a name that is not an exact lower-case match gives
// Automatic instead of falling back to the option, as "Vulkan" with option 1 shows. An option out
// of range, such as 9, is Automatic too.
TEST_F(RendererContextTest, ConfiguredApiFollowsTheSettingsAndTheEnvironment) {
    struct Case {
        uint32_t api_option;
        const char* forced;
        bool strict;
        bool automatic;
        UC::GraphicsAPI expected;
    };
    const Case cases[] = {
        {0, nullptr, false, false, UC::GraphicsAPI::Automatic},
        {1, nullptr, false, false, UC::GraphicsAPI::D3D12},
        {2, nullptr, false, false, UC::GraphicsAPI::Vulkan},
        {3, nullptr, false, false, UC::GraphicsAPI::Metal},
        {9, nullptr, false, false, UC::GraphicsAPI::Automatic},
        {1, "vulkan", false, false, UC::GraphicsAPI::D3D12},
        {1, "vulkan", true, false, UC::GraphicsAPI::Vulkan},
        {2, "d3d12", true, false, UC::GraphicsAPI::D3D12},
        {1, "vulkan", true, true, UC::GraphicsAPI::Automatic},
        {1, "Vulkan", true, false, UC::GraphicsAPI::Automatic},
        {1, "opengl", true, false, UC::GraphicsAPI::Automatic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.api_option) + " " + (c.forced ? c.forced : "-") +
                     (c.strict ? " strict" : "") + (c.automatic ? " automatic" : ""));
        // Clears what the previous case set; otherwise a strict or automatic variable would leak
        // into the cases that follow.
        TearDown();
        if (c.forced != nullptr) {
            setenv("VX64_GRAPHICS_API", c.forced, 1);
        }
        if (c.strict) {
            setenv("VELTO_GRAPHICS_STRICT", "", 1);
        }
        if (c.automatic) {
            setenv("VELTO_GRAPHICS_AUTOMATIC", "1", 1);
        }
        GraphicsConfig config;
        config.api_option = c.api_option;
        auto context = make(config);
        EXPECT_EQ(app(*context).user_config.graphicsAPI, c.expected);
    }
}

// For a manual resolution the multiplier already includes downsampling: option 4 with downsample 3
// gives 4 * 3 = 12, and a downsample option of 0 counts as 1. For a window-scaled one the
// downsample option is ignored and the scale fits the height divided by 240, rounded up and at
// least 1: 1080 gives 4.5, so 5, and 481 gives 3. Option 7 is treated like option 2.
TEST_F(RendererContextTest, ResolutionAndItsScale) {
    struct Case {
        uint32_t res_option;
        uint32_t ds_option;
        uint32_t swap_chain_height;
        UC::Resolution resolution;
        double multiplier;
        int32_t downsample;
        float scale;
    };
    // The default multiplier (2.0) stays for a window-scaled resolution.
    const Case cases[] = {
        {4, 3, 720, UC::Resolution::Manual, 12.0, 3, 12.0f},
        {4, 1, 720, UC::Resolution::Manual, 4.0, 1, 4.0f},
        {0, 0, 720, UC::Resolution::Manual, 1.0, 1, 1.0f},
        {3, 2, 720, UC::Resolution::Manual, 6.0, 2, 6.0f},
        {2, 3, 1080, UC::Resolution::WindowIntegerScale, 2.0, 1, 5.0f},
        {2, 0, 240, UC::Resolution::WindowIntegerScale, 2.0, 1, 1.0f},
        {2, 0, 0, UC::Resolution::WindowIntegerScale, 2.0, 1, 1.0f},
        {7, 0, 481, UC::Resolution::WindowIntegerScale, 2.0, 1, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.res_option) + "/" + std::to_string(c.ds_option));
        GraphicsConfig config;
        config.res_option = c.res_option;
        config.ds_option = c.ds_option;
        // Must be set before make(), since the fake answers from the Script and the window scale
        // depends on this height.
        script.swap_chain_height = c.swap_chain_height;
        auto context = make(config);
        const UC& user = app(*context).user_config;
        EXPECT_EQ(user.resolution, c.resolution);
        EXPECT_EQ(user.resolutionMultiplier, c.multiplier);
        EXPECT_EQ(user.downsampleMultiplier, c.downsample);
        EXPECT_EQ(context->render_scale(), c.scale);
    }
}

// The level is the number of doublings above one sample that both masks support without a gap.
// With 1 | 2 | 8 the missing 4 stops the climb at level 1, and with 1 | 4 | 8 the missing 2 leaves
// 0.
TEST_F(RendererContextTest, MultisamplingLevelNeedsBothFormatsAndSamplePositions) {
    struct Case {
        uint32_t color;
        uint32_t depth;
        int level;
    };
    const Case cases[] = {
        {1, 1, 0},   {1 | 2, 1 | 2, 1},  {1 | 2 | 8, 1 | 2 | 8, 1}, {1 | 2 | 4, 1 | 2 | 4, 2},
        {15, 15, 3}, {15, 1 | 2 | 4, 2}, {1 | 4 | 8, 15, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(max_msaa_level(c.color, c.depth), c.level) << c.color << " " << c.depth;
    }
    // Repeats the gap case through a whole context, to show that the published level comes from
    // the application's own answers.
    script.color_counts = script.depth_counts = 1 | 2 | 8;
    auto level_one = make();
    EXPECT_EQ(get_max_msaa_level(), 1);
    // The masks still allow level 1, so the drop to 0 is due to sample positions alone. The
    // getters are free functions and report the newest context, although level_one is still alive.
    script.sample_positions = false;
    auto without_positions = make();
    EXPECT_EQ(get_max_msaa_level(), 0);
    EXPECT_FALSE(get_sample_positions_supported());
    EXPECT_EQ(msaa_availability, 0);
}

// The return value says whether anything differed. Resolution and multisampling changes ask for a
// discard, while refresh rate, HUD and window mode changes do not. Multisampling needs a second
// call after the configuration, and the window mode is switched before it.
TEST_F(RendererContextTest, SettingsChangesReachTheApplication) {
    GraphicsConfig old_config;
    auto context = make(old_config);
    struct Case {
        const char* name;
        void (*change)(GraphicsConfig&);
        bool applied;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"nothing", [](GraphicsConfig&) {}, false, {}},
        {"refresh rate", [](GraphicsConfig& c) { c.rr_option = 2; }, true, {"user config"}},
        {"hud", [](GraphicsConfig& c) { c.hr_option = 1; }, true, {"user config"}},
        {"resolution", [](GraphicsConfig& c) { c.res_option = 1; }, true, {"user config discard"}},
        {"multisampling",
         [](GraphicsConfig& c) { c.msaa_option = 2; },
         true,
         {"user config discard", "multisampling"}},
        {"window mode", [](GraphicsConfig& c) { c.wm_option = 1; }, true, {"full screen", "user config"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from old_config, so it differs from it in one setting and changes do
        // not pile up from case to case.
        GraphicsConfig next = old_config;
        c.change(next);
        script.calls.clear();
        EXPECT_EQ(context->apply_graphics_config(old_config, next), c.applied);
        EXPECT_EQ(script.calls, c.calls);
    }
    // Applied again because later cases in the loop replaced the configuration; the values it
    // leaves behind are read next.
    GraphicsConfig hud = old_config;
    hud.hr_option = 1;
    context->apply_graphics_config(old_config, hud);
    EXPECT_EQ(app(*context).user_config.extAspectRatio, UC::AspectRatio::Manual);
    EXPECT_EQ(app(*context).user_config.extAspectTarget, 16.0 / 9.0);

    script.calls.clear();
    // Resends the host configuration by itself, with no user configuration update alongside it.
    context->refresh_host_presentation();
    EXPECT_EQ(script.calls, (std::vector<std::string>{"host config 2"}));
}

TEST_F(RendererContextTest, GraphicsTaskAndPlaceholderFrameCallOrder) {
    auto context = make();
    uint32_t task[16] = {};
    // Indices count 32-bit words, so these three fields lie at byte offsets 16, 24 and 48 of the
    // task.
    task[4] = 0xA4001000;  // microcode text
    task[6] = 0x80123450;  // microcode data
    task[12] = 0x8020ABC0; // display list
    uint8_t bytes[64];
    // The context takes the task as raw bytes, and copying the words keeps them in the host's byte
    // order.
    std::memcpy(bytes, task, sizeof(bytes));
    script.calls.clear();
    // Addresses reach the application with their upper bits removed: 0x80123450 becomes 123450.
    // 0xA4001000 becomes 1000, so the 4 below the top digit goes as well and clearing the top
    // digit alone would not be enough. The RSP is reset before the microcode is chosen, and the
    // display list comes last.
    context->process_display_list(bytes);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"reset rsp", "microcode 1000 123450 full",
                                                      "display list 20ABC0 0 hle"}));

    script.calls.clear();
    // The frame address is passed on whole, unlike those of a graphics task. The colour image and
    // mode must be set before the fill that uses them, and the full sync follows inside the same
    // profile pair. The fill's 1280 is four times the image width of 320.
    context->present_placeholder_frame(0x80300000);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"begin profile", "color image 0 2 320 80300000",
                                                      "other mode 382C30 0", "fill 0 0 1280 960", "full sync",
                                                      "end profile"}));
}

// The last rate is remembered even when it is zero, and the hook is called for a rate that is both
// new and non-zero. Steps 60, 60, 0, 60, 144 therefore give 1, 1, 1, 2 and 3 calls in total.
TEST_F(RendererContextTest, ScreenUpdatesPassOnlyAChangedNonZeroRefreshRate) {
    auto context = make();
    struct Step {
        uint32_t rate;
        int calls;
    };
    // 0 is stored (so 60 after it counts as a change again) but never shown.
    const Step steps[] = {{60, 1}, {60, 1}, {0, 1}, {60, 2}, {144, 3}};
    for (const Step& step : steps) {
        script.refresh_rate = step.rate;
        script.calls.clear();
        context->refresh_screen();
        // The screen is updated on each step, whether or not the rate changed.
        EXPECT_EQ(script.calls, (std::vector<std::string>{"screen"}));
        EXPECT_EQ(refresh_rate_calls, step.calls) << step.rate;
        // The context returns the stored rate, zero included, so a caller can see a zero that the
        // settings page was not told about.
        EXPECT_EQ(context->display_refresh_rate(), step.rate);
    }
    EXPECT_EQ(refresh_rate_shown, 144u);
}

using RendererContextDeathTest = RendererContextTest;

TEST_F(RendererContextDeathTest, AnswersOutsideTheKnownRangeEndTheProcess) {
    // In this style the child process runs the test again from its start, which avoids forking a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    script.setup_result = 5;
    EXPECT_EXIT(make(), ::testing::ExitedWithCode(1), "Unhandled `RO64::Application::SetupResult` \\?");
    // Set-up has to succeed again, or the second check would stop at the first message. The parent
    // process goes on because each exit happens in a child.
    script.setup_result = 0;
    script.resolved_api = 4;
    EXPECT_EXIT(make(), ::testing::ExitedWithCode(1), "Unhandled `RO64::UserConfiguration::GraphicsAPI` \\?");
}

} // namespace
