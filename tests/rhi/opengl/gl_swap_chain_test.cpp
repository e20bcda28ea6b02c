// The GL swap chain on a virtual X display, desktop GL and ES: presents through resizes and a vsync
// toggle with the picture upright in a screenshot, texture counts and hand-out order, and the chains that
// cannot present (no size, no window surface).
#include "backend_test_support.h"
#include "rhi/vulkan_test_support.h"

#include "platform/display_connection.h"
#include "support/virtual_display.h"

#include "rhi/opengl/gl_interface.h"
#include "rhi/opengl/gl_swap_chain.h"

#include <SDL2/SDL.h>

#include <cstdio>

namespace rhi::test {
namespace {

// Pixel of the root window at (x, y), read through `xwd` (TrueColor, 3 or 4 bytes a pixel).
bool screenPixel(const std::string& display, uint32_t x, uint32_t y, Rgba& out) {
    // xwd runs as a separate process and writes its dump to the pipe, so the picture checked is
    // the X server's, not something read back through GL.
    FILE* pipe = popen(("xwd -root -silent -display " + display).c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    // The pipe gives the dump in pieces of unknown size, so it is gathered until fread returns 0
    // and parsed afterwards.
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    pclose(pipe);
    // The furthest header field read below ends at byte 80, so 100 bytes are enough for the be32
    // calls.
    if (data.size() < 100)
        return false;
    // Header fields are stored with the highest byte first whatever the machine: 00 00 01 40 reads
    // as 320.
    auto be32 = [&](size_t o) {
        return uint32_t(data[o]) << 24 | uint32_t(data[o + 1]) << 16 | uint32_t(data[o + 2]) << 8 |
               data[o + 3];
    };
    const uint32_t headerSize = be32(0), width = be32(16), byteOrder = be32(28), bytesPerLine = be32(48);
    const uint32_t masks[3] = {be32(56), be32(60), be32(64)};
    // Pixels follow the header and a colour table of 12-byte entries, which is present even when
    // the pixels carry their colours directly.
    const size_t start = headerSize + size_t(be32(76)) * 12;
    // Whole-number division gives the pixel size and drops small row padding: 1280 bytes for 320
    // pixels is 4. Row offsets below use bytesPerLine itself, so padding does not shift them.
    const uint32_t bytes = bytesPerLine / width;
    // Row y must be present to its end. x is not compared with the width, so callers pass a column
    // inside the screen.
    if ((bytes != 3 && bytes != 4) || data.size() < start + size_t(bytesPerLine) * (y + 1))
        return false;
    const uint8_t* p = data.data() + start + size_t(y) * bytesPerLine + size_t(x) * bytes;
    uint32_t pixel = 0;
    // Order 0 puts the lowest byte first: bytes 10 20 30 00 (hex) become 0x00302010. Otherwise the
    // first byte is the highest.
    for (uint32_t b = 0; b < bytes; b++)
        pixel |= uint32_t(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytes - 1 - b));
    uint8_t c[3];
    for (int i = 0; i < 3; ++i) {
        // The channel's position is the number of zero bits under its mask, so 0xFF0000 gives a
        // shift of 16. The m != 0 test ends the loop for an empty mask. Channels are taken as 8
        // bits wide.
        uint32_t m = masks[i];
        int shift = 0;
        while (m != 0 && !(m & 1)) {
            m >>= 1;
            ++shift;
        }
        c[i] = uint8_t((pixel >> shift) & 0xFF);
    }
    out = {c[0], c[1], c[2], 255};
    return true;
}

class GLSwapChainTest : public ::testing::TestWithParam<Backend> {
protected:
    // The X display has to be up before SDL's video part starts, since the x11 driver connects to
    // it. One display serves the whole suite, while windows and devices are made per test.
    static void SetUpTestSuite() {
        display = new velto_test::VirtualDisplay();
        ASSERT_TRUE(display->start()) << "no Xvfb";
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(platform::init_sdl_subsystems(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    // SDL quits while the display object still exists, the reverse of the order in SetUpTestSuite.
    static void TearDownTestSuite() {
        SDL_Quit();
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        window = SDL_CreateWindow("rhi", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_PumpEvents();
        // Messages left from before are taken and dropped, so TearDown reports only what this test
        // caused.
        takeGLMessages();
    }
    // Objects go in the reverse of their making: framebuffers before the chain whose textures they
    // attach, then the chain, the queue and the device. The window goes last because the context
    // and the chain were made on it. Leaving this to the members' destructors would run it after
    // SDL_DestroyWindow.
    void TearDown() override {
        framebuffers.clear();
        swapChain.reset();
        fence.reset();
        list.reset();
        queue.reset();
        device.reset();
        renderInterface.reset();
        SDL_DestroyWindow(window);
        for (const GLMessage& m : takeGLMessages()) {
            if (m.severe)
                ADD_FAILURE() << "GL: " << m.text;
        }
    }

    // contextWindow is only what the GL context is made on. The swap chain takes the fixture's
    // window in either case, so passing null gives a chain with a size but a context with no
    // surface.
    void makeDevice(SDL_Window* contextWindow, uint32_t textureCount) {
        keepMesaLoaded();
        GLInterfaceOptions options;
        options.debug = true;
        options.onDebugMessage = [](const char* message, bool severe) {
            if (severe)
                ADD_FAILURE() << "GL: " << message;
        };
        renderInterface = createGLInterface(contextWindow, GetParam() == Backend::OpenGLES, options);
        device = renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = textureCount;
        swapChain = queue->createSwapChain(desc);
        rebuildTargets();
    }

    // framebuffers[i] attaches texture i, so the index from acquireTexture also picks the
    // framebuffer. The list is stale after a resize and must be rebuilt then.
    void rebuildTargets() {
        framebuffers.clear();
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const RenderTexture* texture = swapChain->getTexture(i);
            RenderFramebufferDesc desc;
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(desc));
        }
    }

    // One frame: the top half `top`, the bottom half `bottom` (rows counted from the image's top).
    bool frame(RenderColor top, RenderColor bottom) {
        // Framebuffers refer to the old textures, so they are dropped before resize replaces those
        // and rebuilt after it.
        if (swapChain->needsResize()) {
            framebuffers.clear();
            if (!swapChain->resize())
                return false;
            rebuildTargets();
        }
        uint32_t index = 0;
        if (!swapChain->acquireTexture(nullptr, &index))
            return false;
        const int32_t w = int32_t(swapChain->getWidth());
        const int32_t h = int32_t(swapChain->getHeight());
        list->begin();
        list->setFramebuffer(framebuffers[index].get());
        // The whole target gets the bottom colour first, then the upper half is painted over. With
        // a height of 220, rows 0 to 109 end up as `top` and 110 to 219 as `bottom`.
        list->clearColor(0, bottom);
        const RenderRect upper{0, 0, w, h / 2};
        list->clearColor(0, top, &upper, 1);
        list->end();
        queue->executeCommandList(list.get(), fence.get());
        // One list and one fence serve all frames, so the work has to finish before the next call
        // records again.
        queue->waitForCommandFence(fence.get());
        return swapChain->present(index, nullptr, 0);
    }

    // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object.
    static velto_test::VirtualDisplay* display;
    SDL_Window* window = nullptr;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
};

velto_test::VirtualDisplay* GLSwapChainTest::display = nullptr;

TEST_P(GLSwapChainTest, PresentsThroughResizesAndAVsyncToggleWithThePictureUpright) {
    makeDevice(window, 1);
    ASSERT_EQ(swapChain->getTextureCount(), 2u) << "one texture asked gives two";
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    // The counter outlives a single test, so only its growth is compared.
    const uint64_t presentsBefore = glPresentCount.load();
    // One size for each run of 50 frames: i / 50 goes from 0 to 5, and the last size, 300 by 220,
    // is the one checked after the loop.
    const int sizes[][2] = {{320, 240}, {200, 150}, {400, 300}, {256, 256}, {320, 200}, {300, 220}};
    int failures = 0;
    for (int i = 0; i < 300; i++) {
        if (i % 50 == 0) {
            SDL_SetWindowSize(window, sizes[i / 50][0], sizes[i / 50][1]);
            SDL_PumpEvents();
        }
        // Vsync is off for frames 120 to 199. The first switch falls in the middle of a size, the
        // second on the same frame as a resize.
        if (i == 120)
            swapChain->setVsyncEnabled(false);
        if (i == 200)
            swapChain->setVsyncEnabled(true);
        SDL_PumpEvents();
        const float t = float(i) / 300.0f;
        failures += frame({t, 0.5f, 1.0f - t, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}) ? 0 : 1;
    }
    EXPECT_EQ(failures, 0);
    // A frame that resizes first still presents once, so the count equals the number of loop
    // turns.
    EXPECT_EQ(glPresentCount.load() - presentsBefore, 300u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getWidth(), 300u);
    EXPECT_EQ(swapChain->getHeight(), 220u);
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);

    // Red above, green below, as the renderer drew it (row 0 of the texture is the top of the picture).
    ASSERT_TRUE(frame({1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}));
    // The chain has two textures, so drawing the same picture twice fills both.
    ASSERT_TRUE(frame({1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}));
    Rgba top{}, bottom{};
    // The window was created at 0, 0, so root coordinates serve as window coordinates. In a
    // picture 220 rows high, row 20 is in the red half and row 200 in the green one; a flipped
    // picture would swap them.
    ASSERT_TRUE(screenPixel(display->name(), 150, 20, top));
    ASSERT_TRUE(screenPixel(display->name(), 150, 200, bottom));
    EXPECT_EQ(top, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(bottom, (Rgba{0, 255, 0, 255}));
}

TEST_P(GLSwapChainTest, TexturesAreHandedOutInTurnAndAResizeStartsAgain) {
    makeDevice(window, 3);
    ASSERT_EQ(swapChain->getTextureCount(), 3u);
    uint32_t index = 0;
    // Five acquires over three textures wrap once and leave 2 as the next index. Getting 0 after
    // the resize therefore shows a restart, not a continued count.
    for (uint32_t expected : {0u, 1u, 2u, 0u, 1u}) {
        ASSERT_TRUE(swapChain->acquireTexture(nullptr, &index));
        EXPECT_EQ(index, expected);
    }
    SDL_SetWindowSize(window, 160, 120);
    SDL_PumpEvents();
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 320u) << "the size changes only through resize";
    framebuffers.clear();
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->acquireTexture(nullptr, &index));
    EXPECT_EQ(index, 0u);
    // Valid indices are 0 to 2, so 3 is the first one out of range.
    EXPECT_FALSE(swapChain->present(3, nullptr, 0)) << "no such texture";
}

TEST_P(GLSwapChainTest, ChainsThatCannotPresentSaySo) {
    // The context has no window surface (surfaceless): the chain has textures, but the swap fails.
    makeDevice(nullptr, 2);
    ASSERT_EQ(swapChain->getTextureCount(), 2u);
    EXPECT_FALSE(swapChain->isEmpty());
    const uint64_t presentsBefore = glPresentCount.load();
    // Drawing into the chain's texture works without a surface; it is present that returns false,
    // and frame passes that on.
    EXPECT_FALSE(frame({1, 0, 0, 1}, {0, 1, 0, 1})) << "a failed swap is not a present";
    EXPECT_EQ(glPresentCount.load(), presentsBefore);

    // No window at all: size 0, no textures, nothing to acquire or present.
    RenderSwapChainDesc desc;
    // desc.window is left unset, which is what makes this chain empty.
    desc.format = RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    auto empty = queue->createSwapChain(desc);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(empty->getTextureCount(), 0u);
    uint32_t index = 0;
    EXPECT_FALSE(empty->acquireTexture(nullptr, &index));
    EXPECT_FALSE(empty->present(0, nullptr, 0));
    EXPECT_FALSE(empty->resize());
}

// Each test runs once per backend; makeDevice turns the parameter into the ES flag of
// createGLInterface.
INSTANTIATE_TEST_SUITE_P(GL, GLSwapChainTest, ::testing::Values(Backend::OpenGL, Backend::OpenGLES),
                         backendName);

} // namespace
} // namespace rhi::test
