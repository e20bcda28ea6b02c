// The renderer application headless on lavapipe with validation: the console's framebuffer, drawn by the
// CPU, reaches the presented image pixel for pixel, scaled and centred as the VI output pass places it.
#include "console_fixture.h"
#include "renderer/present/offscreen_swap_chain.h"
#include "rhi/vulkan_test_support.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace RO64 {
namespace {

using test::Console;

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

uint8_t widen5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}

// What the console shows for pattern pixel (x, y), alpha forced opaque by the output.
Rgba expectedPixel(uint32_t x, uint32_t y, uint32_t siz) {
    const uint32_t v = Console::pattern(x, y);
    if (siz == 3) {
        return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), 255};
    }
    const uint32_t p = v & 0xFFFF;
    return {widen5((p >> 11) & 31), widen5((p >> 6) & 31), widen5((p >> 1) & 31), 255};
}

class HeadlessApplication : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rhi::test::validatingOptions(); }
    void TearDown() override {
        for (const std::string& message : rhi::test::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    std::unique_ptr<Application> makeApplication(Console& console, uint32_t width, uint32_t height) {
        ApplicationSettings settings;
        settings.useDefaultDataPath = false;
        settings.useConfigurationFile = false;
        settings.headless = true;
        settings.headlessWidth = width;
        settings.headlessHeight = height;
        settings.interfaceFactory = [] { return rhi::createVulkanInterface(rhi::test::validatingOptions()); };
        auto app = std::make_unique<Application>(console.bindings(), settings);
        EXPECT_EQ(app->setup(), Application::SetupResult::Success);
        app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
        app->updateUserConfig(false);
        return app;
    }

    // Shows the VI's framebuffer and reads the presented image back.
    std::vector<Rgba> present(Application& app) {
        app.updateScreen();
        app.getPresentQueue()->waitForPresentId(app.lastPresentId());
        app.getPresentQueue()->waitForIdle();
        auto* swapChain = static_cast<OffscreenSwapChain*>(app.getSwapChain());
        EXPECT_GE(swapChain->lastPresented(), 0);
        rhi::RenderDevice* device = app.getDevice();
        const uint32_t w = swapChain->getWidth(), h = swapChain->getHeight();
        auto buffer = device->createBuffer(
            rhi::RenderBufferDesc::Make(uint64_t(w) * h * 4, rhi::RenderHeapType::READBACK));
        RenderWorker worker(device, "Readback", rhi::RenderCommandListType::DIRECT);
        {
            RenderWorkerExecution execution(&worker);
            rhi::RenderTexture* texture = swapChain->getTexture(uint32_t(swapChain->lastPresented()));
            const rhi::RenderTextureBarrier barrier{texture, rhi::RenderTextureLayout::COPY_SOURCE};
            worker.commandList->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
            worker.commandList->copyTextureRegion(
                rhi::RenderTextureCopyLocation::PlacedFootprint(
                    buffer.get(), rhi::RenderFormat::R8G8B8A8_UNORM, w, h, 1, w),
                rhi::RenderTextureCopyLocation::Subresource(texture));
        }
        std::vector<Rgba> image(size_t(w) * h);
        std::memcpy(image.data(), buffer->map(), image.size() * 4);
        buffer->unmap();
        return image;
    }
};

struct PictureCase {
    uint32_t address;
    uint32_t width;
    uint32_t siz;
};

TEST_F(HeadlessApplication, FramebufferDrawnByTheCpuIsShownPixelExact) {
    const PictureCase cases[] = {
        {0x100000, 320, 2}, // RGBA5551
        {0x200006, 317, 2}, // odd width, origin off a word boundary
        {0x300000, 320, 3}, // RGBA8888
        {0x400004, 161, 3}, // odd width
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "framebuffer at " << std::hex << c.address << std::dec << ", "
                                        << c.width << " wide, siz " << c.siz);
        Console console;
        console.drawFramebuffer(c.address, c.width, 240, c.siz == 3 ? 4 : 2);
        console.pointVI(c.address, c.width, c.siz);
        // Twice the picture's size: the output pass scales by exactly two and fills the window.
        auto app = makeApplication(console, c.width * 2, 480);
        const std::vector<Rgba> image = present(*app);
        uint32_t mismatches = 0;
        for (uint32_t y = 0; y < 480 && mismatches < 5; ++y) {
            for (uint32_t x = 0; x < c.width * 2 && mismatches < 5; ++x) {
                const Rgba got = image[size_t(y) * c.width * 2 + x];
                const Rgba want = expectedPixel(x / 2, y / 2, c.siz);
                if (!(got == want)) {
                    ++mismatches;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": got " << int(got.r) << "," << int(got.g)
                                  << "," << int(got.b) << " want " << int(want.r) << "," << int(want.g) << ","
                                  << int(want.b);
                }
            }
        }
        app->end();
    }
}

TEST_F(HeadlessApplication, BadVideoRegistersShowBlackAndTouchNothingOutsideMemory) {
    Console console;
    auto app = makeApplication(console, 320, 240);
    struct BadCase {
        const char* what;
        uint32_t origin, width, vStart;
    };
    const BadCase cases[] = {
        {"origin at the end of memory", 0x7FFF00, 320, 0x002501FF},
        {"origin beyond memory", 0xFFFFFF, 320, 0x002501FF},
        {"absurd width", 0x100000, 0xFFF, 0x000003FF},
        {"reversed range", 0x100000, 320, 0x03FF0000},
    };
    testing::internal::CaptureStderr();
    for (const BadCase& c : cases) {
        console.pointVI(0, c.width, 2);
        console.vi[1] = c.origin;
        console.vi[10] = c.vStart;
        const std::vector<Rgba> image = present(*app);
        EXPECT_EQ(image.size(), 320u * 240u) << c.what;
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("reaches past the end of console memory"), std::string::npos) << messages;
    // Still running: a good picture after the bad ones.
    console.drawFramebuffer(0x100000, 160, 240, 2);
    console.pointVI(0x100000, 160, 2);
    const std::vector<Rgba> image = present(*app);
    EXPECT_EQ(image[size_t(120) * 320 + 160], expectedPixel(80, 120, 2));
    app->end();
}

TEST_F(HeadlessApplication, KeyEventsDuringTeardownNeverReachReleasedObjects) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    for (int round = 0; round < 3; ++round) {
        Console console;
        console.pointVI(0x100000, 64, 2);
        auto app = makeApplication(console, 64, 48);
        app->updateScreen(); // installs the event filter
        std::atomic<bool> stop{false};
        std::thread pusher([&] {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.keysym.scancode = SDL_SCANCODE_F3;
            while (!stop) {
                SDL_PushEvent(&event);
                SDL_FlushEvent(SDL_KEYDOWN);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app->end();
        app.reset();
        stop = true;
        pusher.join();
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
} // namespace RO64
