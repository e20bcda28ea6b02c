// The renderer behind the runtime's renderer interface: the graphics settings as the user configuration
// sees them, the environment's say on the graphics API, and, headless on lavapipe with validation, the
// road from the runtime's VI registers and console memory to the presented image.
#include "console_fixture.h"
#include "guestos/events.h"
#include "interrupt_only_interpreter.h"
#include "presented_image.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "rhi/vulkan_test_support.h"
#include "testgame/runner/application_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace RO64 {
namespace {

using guestos::renderer::GraphicsConfig;
using test::Console;
using test::Rgba;
using UC = UserConfiguration;

// One row of the settings table: the raw option numbers that go into a GraphicsConfig, then what
// applyGraphicsConfig must make of them. The options are plain integers so that a row can also
// hold values outside the known choices.
struct SettingsCase {
    const char* what;
    uint32_t res, ds, hr, hpfb, api, ar;
    UC::Resolution resolution;
    double multiplier; // 0: the earlier value stays
    int32_t downsample;
    UC::AspectRatio extAspect;
    UC::InternalColorFormat colorFormat;
    UC::GraphicsAPI graphicsAPI;
    UC::AspectRatio aspect;
};

TEST(GraphicsSettings, MapIntoTheUserConfiguration) {
    // A manual multiplier is the resolution times the downsampling: 4 and 3 give 12.0, 3 and 2
    // give 6.0. Scaling with the window leaves the multiplier alone and brings downsampling back
    // to 1, even when 3 was asked for. The unknown values must end exactly like the window scale
    // row.
    const SettingsCase cases[] = {
        {"4x with downsampling 3", 4, 3, 0, 0, 0, 0, UC::Resolution::Manual, 12.0, 3,
         UC::AspectRatio::Original, UC::InternalColorFormat::Automatic, UC::GraphicsAPI::Automatic,
         UC::AspectRatio::Original},
        {"4x, downsampling 1 means none", 4, 1, 0, 0, 1, 0, UC::Resolution::Manual, 4.0, 1,
         UC::AspectRatio::Original, UC::InternalColorFormat::Automatic, UC::GraphicsAPI::D3D12,
         UC::AspectRatio::Original},
        {"original", 0, 0, 1, 1, 2, 1, UC::Resolution::Manual, 1.0, 1, UC::AspectRatio::Manual,
         UC::InternalColorFormat::High, UC::GraphicsAPI::Vulkan, UC::AspectRatio::Expand},
        {"3x", 3, 2, 2, 2, 3, 2, UC::Resolution::Manual, 6.0, 2, UC::AspectRatio::Expand,
         UC::InternalColorFormat::Standard, UC::GraphicsAPI::Metal, UC::AspectRatio::Manual},
        {"window scale keeps the multiplier", 2, 3, 0, 0, 4, 0, UC::Resolution::WindowIntegerScale, 0.0, 1,
         UC::AspectRatio::Original, UC::InternalColorFormat::Automatic, UC::GraphicsAPI::Automatic,
         UC::AspectRatio::Original},
        {"unknown values", 77, 99, 9, 9, 99, 9, UC::Resolution::WindowIntegerScale, 0.0, 1,
         UC::AspectRatio::Original, UC::InternalColorFormat::Automatic, UC::GraphicsAPI::Automatic,
         UC::AspectRatio::Original},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        GraphicsConfig config;
        config.res_option = c.res;
        config.ds_option = c.ds;
        config.hr_option = c.hr;
        config.hpfb_option = c.hpfb;
        config.api_option = c.api;
        config.ar_option = c.ar;
        // These options are the same in every row; their results are checked once per row with the
        // fixed expectations further down.
        config.msaa_option = 2;
        config.rr_option = 2;
        config.rr_manual_value = 144;
        UC user;
        // No row produces 7.5 or 1.25, so finding them afterwards proves that the call left the
        // field untouched.
        user.resolutionMultiplier = 7.5;
        user.extAspectTarget = 1.25;
        applyGraphicsConfig(config, user, true);
        EXPECT_EQ(user.resolution, c.resolution);
        EXPECT_EQ(user.resolutionMultiplier, c.multiplier != 0.0 ? c.multiplier : 7.5);
        EXPECT_EQ(user.downsampleMultiplier, c.downsample);
        EXPECT_EQ(user.extAspectRatio, c.extAspect);
        // The target ratio is written only for the manual extended aspect; otherwise the 1.25 from
        // above must survive.
        EXPECT_EQ(user.extAspectTarget, c.extAspect == UC::AspectRatio::Manual ? 16.0 / 9.0 : 1.25);
        EXPECT_EQ(user.internalColorFormat, c.colorFormat);
        EXPECT_EQ(user.graphicsAPI, c.graphicsAPI);
        EXPECT_EQ(user.aspectRatio, c.aspect);
        EXPECT_EQ(user.antialiasing, UC::Antialiasing::MSAA4X);
        EXPECT_EQ(user.refreshRate, UC::RefreshRate::Manual);
        EXPECT_EQ(user.refreshRateTarget, 144);
        EXPECT_EQ(user.displayBuffering, UC::DisplayBuffering::Triple);
        // A later change never touches the API.
        user.graphicsAPI = UC::GraphicsAPI::Vulkan;
        // The last argument decides whether the API may be set: true in the first call, false
        // here. Vulkan must therefore stay even in the rows whose option maps to D3D12 or Metal.
        applyGraphicsConfig(config, user, false);
        EXPECT_EQ(user.graphicsAPI, UC::GraphicsAPI::Vulkan);
    }
}

// Sets environment variables for one scope. The destructor removes every name it was given and
// does not bring back earlier values. Only the pointers are kept, so the names must outlive the
// object, as string literals do.
class Environment {
public:
    void set(const char* name, const char* value) {
        names.push_back(name);
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            // A null value removes the variable, so that one inherited from the shell cannot
            // decide the case.
            unsetenv(name);
        }
    }
    ~Environment() {
        for (const char* name : names) {
            unsetenv(name);
        }
    }

private:
    std::vector<const char*> names;
};

TEST(GraphicsSettings, EnvironmentForcesTheConfiguredAPIOnlyWhenStrict) {
    struct Case {
        const char *api, *strict, *automatic;
        UC::GraphicsAPI want;
    };
    // The setting passed in is D3D12 for every row, so Vulkan or Automatic can only come from the
    // environment. The last two rows differ in the API name alone: without a name, the strict and
    // automatic variables change nothing.
    const Case cases[] = {
        {"vulkan", nullptr, nullptr, UC::GraphicsAPI::D3D12}, // not strict: the setting stands
        {"vulkan", "1", nullptr, UC::GraphicsAPI::Vulkan},    {"d3d12", "", nullptr, UC::GraphicsAPI::D3D12},
        {"Vulkan", "1", nullptr, UC::GraphicsAPI::Automatic}, // names are exact
        {"vulkan", "1", "1", UC::GraphicsAPI::Automatic},     {nullptr, "1", "1", UC::GraphicsAPI::D3D12},
    };
    for (const Case& c : cases) {
        // Constructed inside the loop, so each case starts without the variables of the one
        // before.
        Environment environment;
        environment.set("VX64_GRAPHICS_API", c.api);
        environment.set("VELTO_GRAPHICS_STRICT", c.strict);
        environment.set("VELTO_GRAPHICS_AUTOMATIC", c.automatic);
        EXPECT_EQ(configuredGraphicsAPI(UC::GraphicsAPI::D3D12), c.want)
            << (c.api ? c.api : "-") << " " << (c.strict ? "strict" : "") << " "
            << (c.automatic ? "auto" : "");
    }
}

TEST(GraphicsSettings, ResolutionScale) {
    UC user;
    user.resolution = UC::Resolution::WindowIntegerScale;
    // The window's height is counted in steps of 240 lines and rounded up: 1080 / 240 is 4.5,
    // giving 5, and 241 lines already give 2.
    EXPECT_EQ(resolutionScaleOf(user, 1080), 5.0f);
    EXPECT_EQ(resolutionScaleOf(user, 240), 1.0f);
    EXPECT_EQ(resolutionScaleOf(user, 241), 2.0f);
    // A window without height still gets a scale of 1, never 0.
    EXPECT_EQ(resolutionScaleOf(user, 0), 1.0f);
    user.resolution = UC::Resolution::Manual;
    user.resolutionMultiplier = 3.0;
    EXPECT_EQ(resolutionScaleOf(user, 1080), 3.0f);
    user.resolution = UC::Resolution::Original;
    // The multiplier of 3.0 is still set here, and the original resolution must ignore it.
    EXPECT_EQ(resolutionScaleOf(user, 1080), 1.0f);
}

// Records what the application hands the interpreter.
struct TaskLog {
    std::vector<std::pair<uint32_t, uint32_t>> microcode;
    // The address as the interpreter receives it, with the host pointer that came along; the
    // pointer leads into the fixture's console memory and is not owned.
    std::vector<std::pair<uint32_t, const uint8_t*>> displayLists;
};

// Stands in for the drawing interpreter: it writes down the microcode and display list addresses
// and runs nothing. It holds only a reference to the log, which must outlive it.
class RecordingInterpreter final : public TaskInterpreter {
public:
    explicit RecordingInterpreter(TaskLog& log) : log(log) {}
    void setupMicrocode(uint32_t text, uint32_t data) override { log.microcode.emplace_back(text, data); }
    void processDisplayList(uint32_t address, const uint8_t* pointer) override {
        log.displayLists.emplace_back(address, pointer);
    }
    void processRDPCommands(uint32_t, const uint8_t*, const uint8_t*) override {}

private:
    TaskLog& log;
};

class HeadlessContext : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rhi::test::validatingOptions(); }
    void TearDown() override {
        // The context goes first, so that validation messages raised while it is torn down are
        // collected too.
        context.reset();
        for (const std::string& message : rhi::test::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    // A context over the fixture's console memory and the runtime's own VI register block.
    // The recording interpreter unless another factory is given.
    void makeContext(uint32_t width, uint32_t height, const GraphicsConfig& config = {},
                     std::optional<TaskInterpreterFactory> interpreter = std::nullopt) {
        ApplicationContextOptions options;
        options.settings.useDefaultDataPath = false;
        options.settings.headless = true;
        options.settings.headlessWidth = width;
        options.settings.headlessHeight = height;
        options.settings.interfaceFactory = [] {
            return rhi::createVulkanInterface(rhi::test::validatingOptions());
        };
        // The default factory captures the fixture and hands its `tasks` to the interpreter, so
        // the log can be read after the context has processed a task.
        options.settings.interpreterFactory =
            interpreter ? *interpreter
                        : [this](const InterpreterBindings&) -> std::unique_ptr<TaskInterpreter> {
            return std::make_unique<RecordingInterpreter>(tasks);
        };
        options.rdramSize = Console::kMemorySize;
        // The context gets a pointer to the fixture's memory, so later writes to `console.rdram`
        // are what the renderer reads.
        context = std::make_unique<ApplicationContext>(console.rdram.data(), guestos::WindowHandle{}, false,
                                                       config, options);
    }

    // Changes to `console.vi` reach the context only through this copy into the runtime's register
    // block; call it after pointVI and before refresh_screen.
    void showConsoleVI() { *guestos::get_vi_regs() = console.vi; }

    // Members are destroyed in reverse order, so the context, declared last, goes before the
    // memory and the log it refers to.
    Console console;
    TaskLog tasks;
    std::unique_ptr<ApplicationContext> context;
};

TEST_F(HeadlessContext, ScreenUpdatesShowTheCpuDrawnFramebufferPixelExact) {
    struct Case {
        uint32_t address, width, siz;
    };
    const Case cases[] = {
        {0x200006, 317, 2}, // RGBA5551, odd width, origin off a word boundary
        {0x400004, 161, 3}, // RGBA8888, odd width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "siz " << c.siz << ", " << c.width << " wide");
        // The last argument is the bytes per pixel: 4 for size code 3, otherwise 2.
        console.drawFramebuffer(c.address, c.width, 240, c.siz == 3 ? 4 : 2);
        console.pointVI(c.address, c.width, c.siz);
        showConsoleVI();
        GraphicsConfig config;
        config.res_option = 2; // scale with the window
        // Twice the framebuffer's width and 480 lines for its 240: the window scale becomes
        // exactly 2, and with nearest filtering each source pixel can be compared without
        // blending.
        makeContext(c.width * 2, 480, config);
        ASSERT_TRUE(context->is_usable());
        EXPECT_EQ(context->setup_status(), 0u);
        EXPECT_EQ(context->active_graphics_api(), 2u); // Vulkan
        Application& app = *context->application();
        app.userConfig.filtering = UC::Filtering::Nearest;
        app.updateUserConfig(false);
        context->refresh_screen();
        const std::vector<Rgba> image = test::readPresentedImage(app);
        EXPECT_EQ(test::countPatternMismatches(image, c.width * 2, c.width, 240, c.siz, Console::pattern),
                  0u);
        EXPECT_EQ(context->render_scale(), 2.0f); // window scale at 480 lines
        context->stop_rendering();
        // makeContext builds the new context before the assignment drops the old one; without this
        // reset two would be alive at once in the next pass.
        context.reset();
    }
}

TEST_F(HeadlessContext, GraphicsTasksSelectTheirMicrocodeAndRunTheDisplayListAtMaskedAddresses) {
    makeContext(64, 48);
    ASSERT_TRUE(context->is_usable());
    uint32_t task[16] = {};
    task[0] = 1;           // graphics task
    task[4] = 0x80101234;  // microcode text
    task[6] = 0xA0202000;  // microcode data
    // Only the low 26 bits may remain, giving 0x0300040. Bit 26 is set on purpose: clearing just
    // the top three bits would leave 0x04300040.
    task[12] = 0x84300040; // display list, above the 26 address bits
    context->process_display_list(reinterpret_cast<const uint8_t*>(task));
    ASSERT_EQ(tasks.microcode.size(), 1u);
    EXPECT_EQ(tasks.microcode[0], std::make_pair(0x0101234u, 0x0202000u));
    ASSERT_EQ(tasks.displayLists.size(), 1u);
    EXPECT_EQ(tasks.displayLists[0].first, 0x0300040u);
    // The host pointer must be derived from the masked address as well, not from the one in the
    // task.
    EXPECT_EQ(tasks.displayLists[0].second, console.rdram.data() + 0x0300040);
    context->stop_rendering();
}

// Before the game runs, each retrace's placeholder frame is drawn into its framebuffer: 320 x 240 pixels of
// 16 bits in the fill colour the display processor holds, and not a byte around it; the screen update
// that follows shows it. An interpreter that only raises interrupts draws nothing.
TEST_F(HeadlessContext, PlaceholderFramesFillTheirFramebufferAndNothingElse) {
    // The frame covers 0x25800 bytes, 0x700000 up to 0x725800, with 0x1000 checked bytes on either
    // side.
    constexpr uint32_t kFrame = 0x700000, kFrameBytes = 320 * 240 * 2, kMargin = 0x1000;
    constexpr uint16_t kFill = 0xF801; // red
    struct Case {
        const char* what;
        TaskInterpreterFactory interpreter;
        bool draws;
    };
    const Case cases[] = {{"drawing interpreter", makeRenderingTaskInterpreter, true},
                          {"interrupts only", test::makeInterruptOnlyInterpreter, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The memory is replaced while no context exists, since a context keeps a pointer into it.
        console = Console{};
        // Frame and margins start as 0x5A5A in every pixel, which differs from the fill colour, so
        // both a missing fill and a stray write can be seen.
        std::fill(console.rdram.begin() + kFrame - kMargin,
                  console.rdram.begin() + kFrame + kFrameBytes + kMargin, uint8_t(0x5A));
        makeContext(640, 480, {}, c.interpreter);
        ASSERT_TRUE(context->is_usable());
        Application& app = *context->application();
        app.userConfig.filtering = UC::Filtering::Nearest;
        app.updateUserConfig(false);
        // The fill colour comes from earlier work of the display processor: a raw command buffer.
        const uint32_t setFill[2] = {0xF7000000u, uint32_t(kFill) << 16 | kFill};
        std::memcpy(console.rdram.data() + 0x10000, setFill, sizeof(setFill));
        // The end address is exclusive: 0x10000 to 0x10008 is the single two-word command copied
        // above.
        app.processDisplayLists(console.rdram.data(), 0x10000, 0x10008, false);

        // The address is given with its top bit set, as the game would pass it; the frame must
        // still land at 0x700000 in console memory.
        context->present_placeholder_frame(0x80000000u | kFrame);
        // Console memory is kept in words of host byte order, so the byte at a console address is
        // found at that address ^ 3. The pixel at 0x700000 takes its high byte from 0x700003 and
        // its low byte from 0x700002.
        auto pixel = [&](uint32_t at) {
            return uint16_t(console.rdram[at ^ 3] << 8 | console.rdram[(at + 1) ^ 3]);
        };
        // Wrong pixels are counted, so a frame that was not filled gives one failure instead of
        // 76800.
        uint32_t wrong = 0;
        for (uint32_t at = kFrame; at < kFrame + kFrameBytes; at += 2) {
            wrong += pixel(at) != (c.draws ? kFill : 0x5A5A);
        }
        EXPECT_EQ(wrong, 0u);
        for (uint32_t at = kFrame - kMargin; at < kFrame; at += 2) {
            ASSERT_EQ(pixel(at), 0x5A5A) << "before the frame, at " << std::hex << at;
        }
        for (uint32_t at = kFrame + kFrameBytes; at < kFrame + kFrameBytes + kMargin; at += 2) {
            ASSERT_EQ(pixel(at), 0x5A5A) << "after the frame, at " << std::hex << at;
        }

        console.pointVI(kFrame, 320, 2);
        showConsoleVI();
        context->refresh_screen();
        const std::vector<Rgba> image = test::readPresentedImage(app);
        const uint16_t shown = c.draws ? kFill : 0x5A5A;
        // At twice the size, the window's pixel (320, 240) shows the frame's pixel (160, 120). The
        // fill colour splits into 31, 0, 0 and the untouched 0x5A5A into 11, 9, 13 before
        // widening; the image is opaque in both cases.
        EXPECT_EQ(image[size_t(240) * 640 + 320],
                  (Rgba{test::widen5(shown >> 11 & 31), test::widen5(shown >> 6 & 31),
                        test::widen5(shown >> 1 & 31), 255}));
        context->stop_rendering();
        context.reset();
    }
}

TEST_F(HeadlessContext, SettingsChangesReachTheRenderThreadsOnlyWhenSomethingDiffers) {
    GraphicsConfig config;
    makeContext(64, 48, config);
    ASSERT_TRUE(context->is_usable());
    SharedQueueResources& shared = *context->application()->getSharedResources();
    // The flag belongs to resources shared with the render threads, so it is read under their
    // lock.
    auto discardFlag = [&] {
        SharedLock lock(shared);
        return shared.discardFramebuffers;
    };
    // Two equal configurations must be reported as no change.
    EXPECT_FALSE(context->apply_graphics_config(config, config));

    // Each configuration starts as a copy of the previous one and is passed together with it, so
    // every call sees a single group of settings differ.
    GraphicsConfig refresh = config;
    refresh.rr_option = 2;
    refresh.rr_manual_value = 50;
    EXPECT_TRUE(context->apply_graphics_config(config, refresh));
    // A new refresh rate must not cost the framebuffers; a new resolution, next, must discard
    // them.
    EXPECT_FALSE(discardFlag());
    EXPECT_EQ(context->application()->userConfig.refreshRateTarget, 50);

    GraphicsConfig resolution = refresh;
    resolution.res_option = 3;
    EXPECT_TRUE(context->apply_graphics_config(refresh, resolution));
    EXPECT_TRUE(discardFlag());
    EXPECT_EQ(context->render_scale(), 3.0f);

    // Antialiasing: the targets go when the device can place samples; lavapipe cannot, and nothing breaks.
    GraphicsConfig antialiased = resolution;
    antialiased.msaa_option = 2;
    EXPECT_TRUE(context->apply_graphics_config(resolution, antialiased));
    EXPECT_TRUE(discardFlag());
    EXPECT_EQ(context->application()->userConfig.antialiasing, UC::Antialiasing::MSAA4X);
    context->refresh_screen();
    // Waits until the last requested image has been presented, so the frame after the antialiasing
    // change is really carried out before rendering stops.
    context->application()->getPresentQueue()->waitForPresentId(context->application()->lastPresentId());
    context->stop_rendering();
}

TEST_F(HeadlessContext, FailedSetupKeepsItsResultAndNoApplication) {
    GraphicsConfig config;
    config.api_option = 3; // Metal
    // Capturing starts before the context is built, because the message is written during its
    // construction.
    testing::internal::CaptureStderr();
    makeContext(64, 48, config);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(context->is_usable());
    EXPECT_EQ(context->setup_status(), 2u);
    // The API that was asked for is still reported although its setup failed.
    EXPECT_EQ(context->active_graphics_api(), 3u);
    EXPECT_NE(messages.find("Metal is not supported on this platform"), std::string::npos) << messages;
    // The runtime may still end it.
    context->stop_rendering();
    // Without an application there is nothing to present; the call must simply return, even after
    // rendering was stopped.
    context->refresh_screen();
}

} // namespace
} // namespace RO64
