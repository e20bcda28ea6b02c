// The application's texture cache in the frame road, headless on lavapipe with validation and on
// llvmpipe through OpenGL and OpenGL ES: a texture a display list draws comes out of the cache as the
// console's texels, a texture pack that replaces it shows the pack's picture in the framebuffer read
// back into console memory, F4 switches between the game's texture and the pack's, and unloading the
// pack brings the game's texture back.
#include "backend_test_support.h"
#include "console_fixture.h"
#include "renderer/app/texture_streaming.h"
#include "renderer/display_list/rdp.h"
#include "renderer/packs/replacement_database.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "renderer/textures/dds_test_file.h"
#include "rhi/vulkan_test_support.h"
#include "testgame/gfx.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

namespace RO64 {
namespace {

using test::Console;

constexpr uint32_t kList = 0x1000;
constexpr uint32_t kTexture = 0x20000;
constexpr uint32_t kColor = 0x100000;
constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kTexWidth = 16, kTexHeight = 8;
constexpr uint32_t kLeft = 40, kTop = 24; // where the rectangle draws the texture

using Rgba = std::array<uint8_t, 4>;

uint8_t widen5(uint32_t v) {
    return uint8_t(v << 3 | v >> 2);
}

// The game's texture: 16-bit texels, each different.
uint16_t gameTexel(uint32_t x, uint32_t y) {
    return uint16_t((x * 2654435761u + y * 40503u) >> 16) | 1;
}

Rgba decoded(uint16_t texel) {
    return {widen5(texel >> 11 & 31), widen5(texel >> 6 & 31), widen5(texel >> 1 & 31),
            uint8_t(texel & 1 ? 255 : 0)};
}

// The pack's picture of the same size: colours no 5-bit channel can give.
Rgba packTexel(uint32_t x, uint32_t y) {
    return {uint8_t(17 + x * 13), uint8_t(201 - y * 11), uint8_t(x * y + 3), 255};
}

class TexturePackApplication : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rhi::test::validatingOptions(); }

    void SetUp() override {
        scratch =
            std::filesystem::path(::testing::TempDir()) / ("texture-pack-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(scratch / "pack");
        for (uint32_t y = 0; y < kTexHeight; y++) {
            for (uint32_t x = 0; x < kTexWidth; x++) {
                const uint32_t at = kTexture + 2 * (y * kTexWidth + x);
                console.rdram[at ^ 3] = uint8_t(gameTexel(x, y) >> 8);
                console.rdram[(at + 1) ^ 3] = uint8_t(gameTexel(x, y));
            }
        }
        writeList();
    }

    void start(GraphicsBackend backend) {
        console.miInterrupt = 0;
        ApplicationSettings settings;
        settings.useDefaultDataPath = false;
        settings.useConfigurationFile = false;
        settings.headless = true;
        settings.interpreterFactory = makeRenderingTaskInterpreter;
        settings.backend = backend;
        if (backend == GraphicsBackend::Vulkan) {
            settings.interfaceFactory = [] {
                return rhi::createVulkanInterface(rhi::test::validatingOptions());
            };
        } else {
            rhi::test::keepMesaLoaded(); // so that the driver's own leftovers can be named and suppressed
        }
        app = std::make_unique<Application>(console.bindings(), settings);
        ASSERT_EQ(app->setup(), Application::SetupResult::Success);
        ASSERT_EQ(app->graphicsAPIName, graphicsBackendName(backend));
        ASSERT_NE(app->getTextureCache(), nullptr);
    }

    void stop() {
        if (app != nullptr) {
            app->end();
            app.reset();
        }
    }

    void TearDown() override {
        stop();
        std::filesystem::remove_all(scratch);
        for (const std::string& message : rhi::test::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    void command(TgGfx g) {
        std::memcpy(console.rdram.data() + listEnd, &g.w0, 4);
        std::memcpy(console.rdram.data() + listEnd + 4, &g.w1, 4);
        listEnd += 8;
    }

    // Raw display-processor commands: a dark 32-bit frame with the texture copied into it at one texel
    // per pixel.
    void writeList() {
        listEnd = kList;
        const uint32_t line = kTexWidth * 2 / 8;
        command(tg_set_color_image(0, 3, kWidth, kColor));
        command(tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4));
        command(tg_set_other_mode(3u << 20, 0));
        command(tg_set_fill_color(0x000000FF));
        command(tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4));
        command(tg_pipe_sync());
        command(tg_set_other_mode(2u << 20, 0));
        command(tg_set_texture_image(0, 2, kTexWidth, kTexture));
        command(tg_set_tile(0, 2, line, 0, 7, 0, 0, 0, 0, 0, 0, 0));
        command(tg_tile_command(TG_G_LOADTILE, 7, 0, 0, (kTexWidth - 1) << 2, (kTexHeight - 1) << 2));
        command(tg_pipe_sync());
        command(tg_set_tile(0, 2, line, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        command(tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, (kTexWidth - 1) << 2, (kTexHeight - 1) << 2));
        command(
            tg_tex_rect(kLeft * 4, kTop * 4, (kLeft + kTexWidth - 1) * 4, (kTop + kTexHeight - 1) * 4, 0, 0));
        command(tg_gfx(0, 0x1000u << 16 | 0x400u)); // s, t 0; four texels per step in copy mode
        command(tg_pipe_sync());
        command(tg_full_sync());
    }

    void drawFrame() { app->processDisplayLists(console.rdram.data(), kList, listEnd, false); }

    Rgba framePixel(uint32_t x, uint32_t y) const {
        const uint32_t at = kColor + (y * kWidth + x) * 4;
        return {console.rdram[at ^ 3], console.rdram[(at + 1) ^ 3], console.rdram[(at + 2) ^ 3],
                console.rdram[(at + 3) ^ 3]};
    }

    // Pixels of the drawn rectangle that differ from `expected`; the first few are reported.
    uint32_t mismatches(Rgba (*expected)(uint32_t, uint32_t)) const {
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kTexHeight; y++) {
            for (uint32_t x = 0; x < kTexWidth; x++) {
                const Rgba got = framePixel(kLeft + x, kTop + y), want = expected(x, y);
                if (got != want && wrong++ < 4) {
                    ADD_FAILURE() << "texel " << x << "," << y << ": got " << int(got[0]) << " "
                                  << int(got[1]) << " " << int(got[2]) << " " << int(got[3]) << ", expected "
                                  << int(want[0]) << " " << int(want[1]) << " " << int(want[2]) << " "
                                  << int(want[3]);
                }
            }
        }
        return wrong;
    }

    // The hashes of the textures in the cache's slots.
    std::vector<uint64_t> cachedHashes() {
        TextureCache& cache = *app->getTextureCache();
        std::lock_guard lock(cache.slotTableMutex());
        std::vector<uint64_t> hashes;
        for (uint32_t slot = 0; slot < cache.slotTable().slotCount(); slot++) {
            if (cache.slotTable().texture(slot) != nullptr) {
                hashes.push_back(cache.slotTable().hash(slot));
            }
        }
        return hashes;
    }

    void writePack(uint64_t hash) {
        writePackPicture();
        writePackDatabase(hash, "replacement.png", "stall");
    }

    void writePackDatabase(uint64_t hash, const char* file, const char* operation) {
        std::ofstream(scratch / "pack/ro64.json")
            << "{\"configuration\": {\"autoPath\": \"ro64\", \"configurationVersion\": 3, \"hashVersion\": "
               "5, \"defaultOperation\": \""
            << operation << "\", \"defaultShift\": \"none\"}, \"textures\": [{\"path\": \"" << file
            << "\", \"hashes\": {\"rice\": \"\", \"ro64\": \"" << ReplacementDatabase::hashToString(hash)
            << "\"}}]}";
    }

    void writePackPicture() {
        std::vector<uint8_t> pixels;
        for (uint32_t y = 0; y < kTexHeight; y++) {
            for (uint32_t x = 0; x < kTexWidth; x++) {
                const Rgba p = packTexel(x, y);
                pixels.insert(pixels.end(), p.begin(), p.end());
            }
        }
        ASSERT_NE(stbi_write_png((scratch / "pack/replacement.png").c_str(), kTexWidth, kTexHeight, 4,
                                 pixels.data(), kTexWidth * 4),
                  0);
    }

    Console console;
    uint32_t listEnd = kList;
    std::filesystem::path scratch;
    std::unique_ptr<Application> app;
};

Rgba gamePixel(uint32_t x, uint32_t y) {
    return decoded(gameTexel(x, y));
}

// The frame drawn right after the pack loads already shows its "stall" replacement: the texture was
// cached before, so only the pack's re-resolution of every slot brings the replacement, and the frame
// must wait for it like for a load of its own.
TEST_F(TexturePackApplication, APackReplacesTheDrawnTextureUntilItIsUnloaded) {
    for (GraphicsBackend backend :
         {GraphicsBackend::Vulkan, GraphicsBackend::OpenGL, GraphicsBackend::OpenGLES}) {
        SCOPED_TRACE(graphicsBackendName(backend));
        start(backend);
        if (HasFatalFailure()) {
            return;
        }
        drawFrame();
        EXPECT_EQ(mismatches(gamePixel), 0u) << "without a pack the game's texels";
        EXPECT_EQ(framePixel(kLeft - 1, kTop), (Rgba{0, 0, 0, 255})) << "the fill around the rectangle";
        const std::vector<uint64_t> hashes = cachedHashes();
        ASSERT_EQ(hashes.size(), 1u) << "the one drawn texture is in the cache";

        writePack(hashes[0]);
        ASSERT_TRUE(app->loadTexturePacks({{scratch / "pack", ""}}));
        drawFrame();
        EXPECT_EQ(mismatches(packTexel), 0u) << "with the pack its picture";

        // F4 shows the game's own textures with the pack still loaded, and pressed again the pack's. It is
        // a developer's key: without developer mode it is left to the game and the menus.
        app->userConfig.developerMode = true;
        SDL_Event f4{};
        f4.type = SDL_KEYDOWN;
        f4.key.keysym.scancode = SDL_SCANCODE_F4;
        EXPECT_TRUE(app->sdlEventFilter(&f4));
        drawFrame();
        EXPECT_EQ(mismatches(gamePixel), 0u) << "F4: the game's texels";
        EXPECT_TRUE(app->sdlEventFilter(&f4));
        drawFrame();
        EXPECT_EQ(mismatches(packTexel), 0u) << "F4 again: the pack's picture";

        app->unloadTexturePacks();
        drawFrame();
        EXPECT_EQ(mismatches(gamePixel), 0u) << "unloaded, the game's texels again";

        testing::internal::CaptureStderr();
        EXPECT_FALSE(app->loadTexturePacks({{scratch / "missing", ""}}));
        testing::internal::GetCapturedStderr();
        drawFrame();
        EXPECT_EQ(mismatches(gamePixel), 0u) << "a pack that cannot be opened replaces nothing";
        stop();
    }
}

// Each level of the streamed picture is one colour, so the rectangle tells which level is on the GPU.
Rgba levelColour(uint32_t level) {
    return {uint8_t(40 + 50 * level), uint8_t(230 - 40 * level), uint8_t(9 + 61 * level), 255};
}

// A level of the pack's streamed texture the rectangle shows in every pixel, or -1.
int shownLevel(const std::function<Rgba(uint32_t, uint32_t)>& pixel) {
    const Rgba first = pixel(kLeft, kTop);
    for (uint32_t y = 0; y < kTexHeight; y++) {
        for (uint32_t x = 0; x < kTexWidth; x++) {
            if (pixel(kLeft + x, kTop + y) != first) {
                return -1;
            }
        }
    }
    for (int level = 0; level < 5; level++) {
        if (first == levelColour(uint32_t(level))) {
            return level;
        }
    }
    return -1;
}

// The Texture Streaming option (the level the menu sets) decides which level of a streamed pack texture
// is loaded: off, the whole texture at once; on, a coarse level first and then the detail the draw needs,
// as much of it as the level's detail allows: the highest brings the finest, the lowest stops a level
// short of it for this rectangle.
TEST_F(TexturePackApplication, TheStreamingLevelDecidesWhichLevelsOfAStreamedTextureAreLoaded) {
    struct Case {
        uint32_t level;
        int firstShown; // the coarsest level that may show
        int settled;
    };
    const Case cases[] = {{0, 0, 0}, {5, 2, 0}, {1, 2, 1}};
    constexpr uint32_t kLevels = 5; // 16 x 8 down to 1 x 1
    for (const Case& c : cases) {
        SCOPED_TRACE("streaming level " + std::to_string(c.level));
        start(GraphicsBackend::Vulkan);
        if (HasFatalFailure()) {
            return;
        }
        setTextureStreamingLevel(c.level);
        drawFrame();
        const std::vector<uint64_t> hashes = cachedHashes();
        ASSERT_EQ(hashes.size(), 1u);
        std::string dds = test::dx10DdsHeader(kTexWidth, kTexHeight, kLevels, 28);
        for (uint32_t level = 0; level < kLevels; level++) {
            const Rgba colour = levelColour(level);
            const uint32_t texels = std::max(1u, kTexWidth >> level) * std::max(1u, kTexHeight >> level);
            for (uint32_t i = 0; i < texels; i++) {
                dds.append(reinterpret_cast<const char*>(colour.data()), 4);
            }
        }
        std::ofstream(scratch / "pack/streamed.dds", std::ios::binary) << dds;
        writePackDatabase(hashes[0], "streamed.dds", "stream");
        ASSERT_TRUE(app->loadTexturePacks({{scratch / "pack", ""}}));

        // A streamed texture arrives on its own time: frames go on with the game's texels until then.
        const auto pixel = [this](uint32_t x, uint32_t y) { return framePixel(x, y); };
        // Settled once 100 frames of the same draw brought no other level.
        std::vector<int> seen;
        for (uint32_t frame = 0, same = 0; frame < 3000 && same < 100; frame++) {
            drawFrame();
            app->getTextureCache()->waitForUploads();
            const int level = shownLevel(pixel);
            same = seen.empty() ? 0 : same + 1;
            if (level >= 0 && (seen.empty() || seen.back() != level)) {
                seen.push_back(level);
                same = 0;
            }
        }
        std::string order;
        for (int level : seen) {
            order += " " + std::to_string(level);
        }
        ASSERT_FALSE(seen.empty()) << "the streamed texture never showed";
        // The first level can be overtaken by the next before a frame shows it; detail only ever grows.
        EXPECT_LE(seen.front(), c.firstShown) << "levels shown:" << order;
        EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "levels shown:" << order;
        EXPECT_EQ(seen.back(), c.settled) << "levels shown:" << order;
        stop();
        setTextureStreamingLevel(0);
    }
}

// The display list's background fast path asks the application's own texture cache whether it holds a
// background's hash (a texture loaded or replaced under it), and follows the host configuration's
// "Framebuffer Fast Path" switch.
TEST_F(TexturePackApplication, TheBackgroundFastPathAsksTheApplicationsCache) {
    start(GraphicsBackend::Vulkan);
    auto* interpreter = dynamic_cast<RenderingTaskInterpreter*>(app->getTaskInterpreter());
    ASSERT_NE(interpreter, nullptr);
    StateHub& hub = interpreter->stateHub();
    ASSERT_TRUE(hub.textureCacheHas);
    constexpr uint64_t kHash = 0x0123456789ABCDEFull;
    EXPECT_FALSE(hub.textureCacheHas(kHash));
    const std::vector<uint8_t> tmem(kTmemSize, 0);
    TileDescriptor tile;
    tile.siz = 2;
    tile.line = 2;
    app->getTextureCache()->queueTmemUpload(kHash, 0, tmem.data(), int32_t(tmem.size()), 8, 8, 0, tile, true);
    app->getTextureCache()->waitForUploads();
    EXPECT_TRUE(hub.textureCacheHas(kHash));
    EXPECT_FALSE(hub.textureCacheHas(kHash + 1));

    EXPECT_TRUE(hub.rdp().framebufferFastPath);
    app->enhancementConfig.framebufferFastPath = false;
    app->updateHostConfig();
    EXPECT_FALSE(hub.rdp().framebufferFastPath);
    app->end();
    EXPECT_FALSE(hub.textureCacheHas) << "the question ends with the cache";
    app.reset();
}

} // namespace
} // namespace RO64
