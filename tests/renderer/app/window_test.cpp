// The first picture in a real window: Xvfb, an SDL window, a Vulkan swap chain on lavapipe with
// validation (or an OpenGL context on llvmpipe), and a screenshot of the display compared pixel for pixel
// with the console's framebuffer, or with the frame the workload thread drew.
#include "backend_test_support.h"
#include "console_fixture.h"
#include "guestos/events.h"
#include "interrupt_only_interpreter.h"
#include "platform/display_connection.h"
#include "rhi/vulkan_test_support.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "testgame/runner/application_context.h"
#include "triangle_frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace RO64 {
namespace {

uint8_t widen5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}

// The fixture's 16-bit pattern scaled by two, as the display shows it.
velto_test::Rgb patternAt(uint32_t x, uint32_t y) {
    const uint32_t v = test::Console::pattern(x / 2, y / 2) & 0xFFFF;
    return velto_test::Rgb{widen5((v >> 11) & 31), widen5((v >> 6) & 31), widen5((v >> 1) & 31)};
}

// Screenshots of the display until one shows the pattern (the X server shows a present a while after the
// swap chain took it, later on a loaded machine), at most a minute; the first few pixels that differ.
void expectPatternOnScreen(const std::string& displayName) {
    const auto showsPattern = [](const velto_test::Screenshot& s) {
        if (s.width != 640u || s.height != 480u) {
            return false;
        }
        for (uint32_t y = 0; y < 480; ++y) {
            for (uint32_t x = 0; x < 640; ++x) {
                if (s.at(x, y) != patternAt(x, y)) {
                    return false;
                }
            }
        }
        return true;
    };
    velto_test::Screenshot shot;
    if (velto_test::waitForScreenshot(displayName, showsPattern, 60, shot)) {
        return;
    }
    ASSERT_EQ(shot.width, 640u) << "no screenshot showed the pattern within 60 s";
    ASSERT_EQ(shot.height, 480u);
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < 480 && mismatches < 5; ++y) {
        for (uint32_t x = 0; x < 640 && mismatches < 5; ++x) {
            const velto_test::Rgb want = patternAt(x, y);
            const velto_test::Rgb got = shot.at(x, y);
            if (got != want) {
                ++mismatches;
                ADD_FAILURE() << "pixel " << x << "," << y << ": got " << int(got.r) << "," << int(got.g)
                              << "," << int(got.b) << " want " << int(want.r) << "," << int(want.g) << ","
                              << int(want.b) << " (the last screenshot of 60 s)";
            }
        }
    }
}

// A few presents, so the picture has certainly been handed to the display.
void presentSeveralTimes(Application& app, const std::function<void()>& update) {
    for (int i = 0; i < 3; ++i) {
        update();
        app.getPresentQueue()->waitForPresentId(app.lastPresentId());
        app.getPresentQueue()->waitForIdle();
        SDL_PumpEvents();
    }
}

void expectNoValidationMessages() {
    for (const std::string& message : rhi::test::takeValidationMessages()) {
        ADD_FAILURE() << "validation: " << message;
    }
}

TEST(WindowPicture, FramebufferFillsTheRenderersOwnWindowPixelExact) {
    velto_test::VirtualDisplay display;
    if (!display.start("640x480x24")) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    test::Console console;
    console.drawFramebuffer(0x100002, 320, 240, 2);
    console.pointVI(0x100002, 320, 2);

    ApplicationSettings settings;
    settings.useDefaultDataPath = false;
    settings.useConfigurationFile = false;
    settings.windowWidth = 640;
    settings.windowHeight = 480;
    settings.interpreterFactory = test::makeInterruptOnlyInterpreter;
    settings.interfaceFactory = [] { return rhi::createVulkanInterface(rhi::test::validatingOptions()); };
    auto app = std::make_unique<Application>(console.bindings(), settings);
    ASSERT_EQ(app->setup(), Application::SetupResult::Success);
    app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app->updateUserConfig(false);
    presentSeveralTimes(*app, [&] { app->updateScreen(); });
    expectPatternOnScreen(display.name());
    app->end();
    app.reset();
    expectNoValidationMessages();
}

// The frame the workload thread drew fills the renderer's own window, at the targets' sample count, on
// every graphics API: console memory is scribbled over after each full sync, so a picture shown from there
// would be grey. With four samples the triangle's edges blend into the background, with one they never do
// (desktop OpenGL offers the targets one sample only).
TEST(WindowPicture, TheWorkloadThreadsFrameFillsTheWindow) {
    using AA = UserConfiguration::Antialiasing;
    velto_test::VirtualDisplay display;
    if (!display.start("640x480x24")) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    rhi::test::keepMesaLoaded();
    struct Case {
        GraphicsBackend backend;
        AA antialiasing;
        bool multisampled;
    };
    const Case cases[] = {
        {GraphicsBackend::Vulkan, AA::None, false},
        {GraphicsBackend::Vulkan, AA::MSAA4X, true},
        {GraphicsBackend::OpenGL, AA::None, false},
        {GraphicsBackend::OpenGLES, AA::MSAA4X, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << graphicsBackendName(c.backend) << ", "
                                        << (c.antialiasing == AA::None ? "one sample" : "four samples"));
        test::Console console;
        console.pointVI(test::TriangleFrame::kColor, test::TriangleFrame::kWidth, 3);
        ApplicationSettings settings;
        settings.useDefaultDataPath = false;
        settings.useConfigurationFile = false;
        settings.windowWidth = 640;
        settings.windowHeight = 480;
        settings.backend = c.backend;
        if (c.backend == GraphicsBackend::Vulkan) {
            settings.interfaceFactory = [] {
                return rhi::createVulkanInterface(rhi::test::validatingOptions());
            };
        }
        settings.interpreterFactory = makeRenderingTaskInterpreter;
        auto app = std::make_unique<Application>(console.bindings(), settings);
        app->userConfig.antialiasing = c.antialiasing;
        app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
        // Console memory never holds the triangle: a picture from there shows none.
        app->emulatorConfig.renderToRAM = false;
        ASSERT_EQ(app->setup(), Application::SetupResult::Success);
        test::TriangleFrame frame(console);
        presentSeveralTimes(*app, [&] {
            frame.draw(*app);
            console.vi[5] ^= 1; // a changed register: every frame is presented
            app->updateScreen();
        });
        // The frame is on the display once a screenshot shows no pixel wrong inside or outside it.
        const auto countsOf = [](const velto_test::Screenshot& s) {
            return test::TriangleFrame::countScaledByTwo([&](uint32_t x, uint32_t y) {
                const velto_test::Rgb p = s.at(x, y);
                return uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | 0xFFu;
            });
        };
        velto_test::Screenshot shot;
        velto_test::waitForScreenshot(
            display.name(),
            [&](const velto_test::Screenshot& s) {
                if (s.width != 640u || s.height != 480u) {
                    return false;
                }
                const test::TriangleFrame::Counts c = countsOf(s);
                return c.wrongInside == 0 && c.wrongOutside == 0;
            },
            60, shot);
        ASSERT_EQ(shot.width, 640u);
        ASSERT_EQ(shot.height, 480u);
        const test::TriangleFrame::Counts counts = countsOf(shot);
        EXPECT_EQ(counts.wrongInside, 0u);
        EXPECT_EQ(counts.wrongOutside, 0u);
        if (c.multisampled) {
            EXPECT_GT(counts.blended, 100u) << "the edges are antialiased";
        } else {
            EXPECT_EQ(counts.blended, 0u);
        }
        app->end();
        app.reset();
        expectNoValidationMessages();
    }
}

// The runtime's road: the host makes the window (for Vulkan surfaces where the renderer draws with
// Vulkan, a plain one for OpenGL) and hands the renderer context its native handle; screen updates read
// the runtime's VI registers.
TEST(WindowPicture, HostWindowThroughTheRendererContextShowsTheFramebufferPixelExact) {
    velto_test::VirtualDisplay display;
    if (!display.start("640x480x24")) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    rhi::test::keepMesaLoaded(); // so that the driver's own leftovers can be named and suppressed
    for (GraphicsBackend backend :
         {GraphicsBackend::Vulkan, GraphicsBackend::OpenGL, GraphicsBackend::OpenGLES}) {
        SCOPED_TRACE(graphicsBackendName(backend));
        const bool vulkan = backend == GraphicsBackend::Vulkan;
        ASSERT_EQ(platform::init_sdl_subsystems(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_Window* hostWindow = SDL_CreateWindow("host", 0, 0, 640, 480,
                                                  (vulkan ? SDL_WINDOW_VULKAN : 0) | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(hostWindow, nullptr) << SDL_GetError();
        guestos::WindowHandle handle;
        handle.window = nativeWindowHandle(hostWindow);
        ASSERT_NE(handle.window, static_cast<void*>(hostWindow)) // an X11 window id
            << "video driver " << SDL_GetCurrentVideoDriver() << ": " << SDL_GetError();
        handle.thread_id = 1;
        EXPECT_EQ(sdlWindowFromHandle(handle), hostWindow);

        test::Console console;
        console.drawFramebuffer(0x100002, 320, 240, 2);
        console.pointVI(0x100002, 320, 2);
        *guestos::get_vi_regs() = console.vi;
        ApplicationContextOptions options;
        options.settings.useDefaultDataPath = false;
        options.settings.backend = backend;
        options.settings.interpreterFactory = test::makeInterruptOnlyInterpreter;
        if (vulkan) {
            options.settings.interfaceFactory = [] {
                return rhi::createVulkanInterface(rhi::test::validatingOptions());
            };
        }
        options.rdramSize = test::Console::kMemorySize;
        guestos::renderer::GraphicsConfig config;
        config.res_option = 2;
        auto context =
            std::make_unique<ApplicationContext>(console.rdram.data(), handle, false, config, options);
        ASSERT_TRUE(context->is_usable());
        Application& app = *context->application();
        EXPECT_EQ(app.getWindow()->sdlWindow(), hostWindow);
        EXPECT_EQ(app.graphicsAPIName, graphicsBackendName(backend));
        app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
        app.updateUserConfig(false);
        const uint64_t presentsBefore = PresentQueue::presentedFrameCount();
        presentSeveralTimes(app, [&] { context->refresh_screen(); });
        EXPECT_GT(PresentQueue::presentedFrameCount(), presentsBefore);
        expectPatternOnScreen(display.name());
        context->stop_rendering();
        context.reset();
        SDL_DestroyWindow(hostWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        expectNoValidationMessages();
    }
}

} // namespace
} // namespace RO64
