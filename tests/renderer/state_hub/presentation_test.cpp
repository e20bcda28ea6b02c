// Frames drawn for presentation: the drawing task interpreter hands each finished workload to the
// workload thread, which draws it into the render targets it shares with the present thread. Checked on
// lavapipe (validation on) against what full sync read back into console memory for the same frame: the
// shared colour target, read back the same way, must hold the same bytes, frame after frame through the
// whole ring, after the shared targets were destroyed under it, and while later frames draw other images;
// the thread must stop with frames still queued. A frame's own commands decide whether console memory
// gets its pixels and name the rate it is shown at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <xxhash.h>

#include "presentation_fixture.h"
#include "renderer/app/timer.h"
#include "renderer/present/shared_queue_resources.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "rhi/vulkan_test_support.h"
#include "testgame/gfx.h"
#include "testgame/gfx_ext.h"

namespace RO64::test {
namespace {

constexpr uint32_t kMemory = 2u << 20;
constexpr uint32_t kCommands = 0x1000;
constexpr uint32_t kColor = 0x100000;
constexpr uint32_t kOtherColor = 0x140000;
constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
constexpr uint32_t kNoop = 0xE0, kOwn = 0x70; // F3DEX2's no-op; an opcode F3DEX2 leaves empty, for our own

class Presentation : public PresentationFixture<kMemory> {
protected:
    // One frame: a 16-bit colour image, two fill rectangles of its own colours, full sync. Returns the
    // workload id it was handed over as.
    // Without `fill` the frame draws only the rectangle, over what console memory holds.
    // Without `draw` it binds the image and draws nothing.
    uint64_t drawFrame(uint32_t frame, uint32_t color = kColor, bool fill = true, bool draw = true) {
        std::vector<TgGfx> commands = {
            tg_set_color_image(0, 2, kWidth, color),
            tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4),
            tg_set_other_mode(3u << 20, 0),
            tg_set_fill_color(0x0001'0001u * (0x0801u + frame * 0x0842u)),
            tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4),
            tg_set_fill_color(0xF801'F801u ^ (frame << 1 | frame << 17)),
            tg_fill_rect((4 + frame) * 4, 8 * 4, (60 + 3 * frame) * 4, (50 + frame) * 4),
            tg_full_sync(),
        };
        if (!fill) {
            commands.erase(commands.begin() + 3, commands.begin() + 5);
        }
        if (!draw) {
            commands.erase(commands.begin() + 1, commands.end() - 1);
        }
        runCommands(commands);
        return interpreter->latestWorkloadId();
    }

    // One buffer of display-processor commands, run as the game's task hands it over.
    void runCommands(const std::vector<TgGfx>& commands) {
        // Commands in console memory hold their 32-bit words in host order.
        uint32_t at = kCommands / 4;
        for (const TgGfx& g : commands) {
            words[at++] = g.w0;
            words[at++] = g.w1;
        }
        interpreter->processRDPCommands(kCommands, bytes() + kCommands, bytes() + at * 4);
    }

    // One frame as a display list of F3DEX2 with the renderer's own commands enabled (at `kOwn`): `own`
    // before a fill of the whole image, then full sync. Returns the frame's workload id.
    uint64_t drawListFrame(const std::vector<TgGfx>& own) {
        constexpr uint32_t kText = 0x8000, kData = 0x9000, kTextSize = 0x100, kDataSize = 0x80;
        for (uint32_t i = 0; i < kTextSize; i++) {
            bytes()[kText + i] = uint8_t(i * 7 + 5);
        }
        for (uint32_t i = 0; i < kDataSize; i++) {
            bytes()[kData + i] = uint8_t(i * 3 + 1);
        }
        interpreter->interpreter().microcodeDatabase().addMicrocode(
            {"test list", GBIF3DEX2, {}, 0}, {kTextSize, XXH3_64bits(bytes() + kText, kTextSize)},
            {kDataSize, XXH3_64bits(bytes() + kData, kDataSize)});
        interpreter->setupMicrocode(kText, kData);
        std::vector<TgGfx> commands = {tg_set_color_image(0, 2, kWidth, kColor),
                                       tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4),
                                       tg_ext_enable(kNoop, kOwn)};
        commands.insert(commands.end(), own.begin(), own.end());
        for (const TgGfx& g :
             {tg_set_other_mode(3u << 20, 0), tg_set_fill_color(0x0843'0843u),
              tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4), tg_full_sync(), tg_f3dex2_end()}) {
            commands.push_back(g);
        }
        uint32_t at = kCommands / 4;
        for (const TgGfx& g : commands) {
            words[at++] = g.w0;
            words[at++] = g.w1;
        }
        interpreter->processDisplayList(kCommands, bytes() + kCommands);
        return interpreter->latestWorkloadId();
    }

    // The shared colour target of the frame's image, read back as console memory would hold it.
    std::vector<uint32_t> presentedImage(uint32_t color) {
        std::vector<uint32_t> image(kMemory / 4, 0);
        std::lock_guard framebuffers(shared.framebufferMutex);
        {
            std::lock_guard targets(shared.targetMutex);
            auto it = shared.framebuffers.find(color);
            EXPECT_NE(it, shared.framebuffers.end()) << "no target listed for the frame's colour image";
            if (it == shared.framebuffers.end()) {
                return image;
            }
            EXPECT_EQ(it->second.target->width, kWidth);
        }
        EXPECT_GT(
            sharedReader()->readBackColor(ImageDescriptor{color, 0, 2, kWidth}, kHeight,
                                          ConsoleMemory{reinterpret_cast<uint8_t*>(image.data()), kMemory}),
            0u);
        return image;
    }

    // The shared colour target of the frame's image as drawn, at its resolution scale.
    StateHubDevice::TargetImage scaledImage(uint32_t color) {
        std::lock_guard framebuffers(shared.framebufferMutex);
        return sharedReader()->readTargetImage(ImageDescriptor{color, 0, 2, kWidth});
    }

    void expectPresentedAsInMemory(uint64_t workloadId, uint32_t color = kColor) {
        interpreter->workloadSync()->waitForWorkloadId(workloadId);
        const std::vector<uint32_t> image = presentedImage(color);
        EXPECT_EQ(0, std::memcmp(image.data() + color / 4, words.data() + color / 4, kWidth * kHeight * 2))
            << "workload " << workloadId;
    }
};

TEST_F(Presentation, EveryFrameReachesTheSharedTargetAsItReachedConsoleMemory) {
    // More frames than the ring has slots: each slot's workload and inputs change hands again and again.
    for (uint32_t frame = 0; frame < 7; frame++) {
        const uint64_t id = drawFrame(frame);
        EXPECT_EQ(id, frame + 1);
        expectPresentedAsInMemory(id);
    }
}

// A frame that draws over what the game wrote into its image with the CPU: full sync starts its target
// from those bytes, and the workload thread, drawing the frame on its own time, starts its own from the
// bytes full sync read then (the frame's upload list), not from nothing nor from what memory holds by the
// time it draws (memory moves on at once here, mostly before the workload thread draws). The game's
// bytes change for every frame.
TEST_F(Presentation, AFrameDrawnOverTheGamesOwnBytesStartsFromThemOnTheWorkloadThreadToo) {
    for (uint32_t frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        for (uint32_t i = 0; i < kWidth * kHeight / 2; i++) {
            words[kColor / 4 + i] = (i + frame) * 0x9E3779B1u;
        }
        const uint64_t id = drawFrame(frame, kColor, false);
        const std::vector<uint32_t> drawn(words.begin() + kColor / 4,
                                          words.begin() + kColor / 4 + kWidth * kHeight / 2);
        std::fill(words.begin() + kColor / 4, words.begin() + kColor / 4 + kWidth * kHeight / 2, 0u);
        interpreter->workloadSync()->waitForWorkloadId(id);
        const std::vector<uint32_t> image = presentedImage(kColor);
        // The framebuffer's rows are those down to the rectangle's last.
        const size_t bytes = size_t(51 + frame) * kWidth * 2;
        EXPECT_EQ(0, std::memcmp(image.data() + kColor / 4, drawn.data(), bytes));
    }
}

// Each frame drawn for the screen logs the GPU's time between the two timestamps written around its
// drawing: more than nothing, and within the time from handing the frame over until it was drawn.
TEST_F(Presentation, EachFrameDrawnLogsTheGPUTimeBetweenTheTimestampsAroundIt) {
    const ProfilingTimer* gpu = interpreter->rendererMonitor().rendererGPU;
    ASSERT_NE(gpu, nullptr);
    for (uint32_t frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        const uint32_t logged = gpu->getIndex();
        const auto start = std::chrono::steady_clock::now();
        interpreter->workloadSync()->waitForWorkloadId(drawFrame(frame));
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(gpu->getIndex(), (logged + 1) % gpu->getHistorySize());
        const double milliseconds = gpu->getHistory()[logged].load();
        EXPECT_GT(milliseconds, 0.0);
        EXPECT_LE(milliseconds, elapsed);
    }
}

// The game writes over a frame the GPU drew, with the CPU, before its next display list. The RAM check at
// the start of that list finds the write: a few pixels are drawn into the framebuffer's target as a
// change, a framebuffer rewritten for the most part starts again from memory. Either way the next frame,
// which draws only a rectangle elsewhere, reads the game's pixels back from its target, and the workload
// thread's target shows them too.
// A display list may ask for its frame to be written back into console memory, or not, whatever the
// player's option says; without asking, the option decides.
TEST_F(Presentation, AFramesOwnRenderToRAMCommandDecidesWhetherConsoleMemoryGetsItsPixels) {
    const struct {
        const char* name;
        bool option;
        std::vector<TgGfx> own;
        bool written;
    } cases[] = {
        {"option on", true, {}, true},
        {"option on, the frame asks not to", true, {tg_ext(kOwn, TG_EXT_RENDER_TO_RAM, 0)}, false},
        {"option off", false, {}, false},
        {"option off, the frame asks to", false, {tg_ext(kOwn, TG_EXT_RENDER_TO_RAM, 1)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorConfiguration emulator;
        emulator.renderToRAM = c.option;
        interpreter->setEmulatorConfiguration(emulator);
        std::fill(words.begin() + kColor / 4, words.begin() + kColor / 4 + kWidth * kHeight / 2, 0u);
        interpreter->workloadSync()->waitForWorkloadId(drawListFrame(c.own));
        EXPECT_EQ(interpreter->lastSync().bytesReadBack > 0, c.written);
        // The fill's colour in both pixels of the image's first and last words, or the zeros put there.
        const uint32_t expected = c.written ? 0x0843'0843u : 0u;
        EXPECT_EQ(words[kColor / 4], expected);
        EXPECT_EQ(words[kColor / 4 + kWidth * kHeight / 2 - 1], expected);
    }
}

// A display list may name the rate its frames are shown at; the frame's workload carries it to the
// presentation, which otherwise has only the rate the screen's history detected (none here).
TEST_F(Presentation, AFramesOwnDisplayRateCommandSetsTheRateItIsShownAt) {
    const struct {
        const char* name;
        std::vector<TgGfx> own;
        uint32_t rate;
    } cases[] = {
        {"named by the frame", {tg_ext(kOwn, TG_EXT_DISPLAY_RATE, 20)}, 20},
        {"not named", {}, 0},
        {"a later frame names another", {tg_ext(kOwn, TG_EXT_DISPLAY_RATE, 30)}, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        interpreter->workloadSync()->waitForWorkloadId(drawListFrame(c.own));
        SharedLock lock(shared);
        EXPECT_EQ(shared.viOriginalRate, c.rate);
    }
}

TEST_F(Presentation, TheGamesWritesOverADrawnFrameReachItsTargetsBeforeTheNextFrameDraws) {
    const struct {
        const char* what;
        uint32_t top, bottom, left, right; // pixels the CPU writes
        uint32_t changes, dropped;
    } cases[] = {
        {"a square beside the next frame's rectangle", 20, 31, 100, 121, 1, 0},
        {"most of the frame", 0, kHeight, 0, kWidth, 0, 1},
    };
    uint32_t frame = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPresentedAsInMemory(drawFrame(frame++));
        auto pixel = [&](uint32_t x, uint32_t y) -> uint16_t& {
            return reinterpret_cast<uint16_t*>(bytes() + kColor)[(y * kWidth + x) ^ 1];
        };
        std::vector<uint16_t> written;
        for (uint32_t y = c.top; y < c.bottom; y++) {
            for (uint32_t x = c.left; x < c.right; x++) {
                pixel(x, y) = uint16_t(0x07C1 + x * 0x0843 + y * 0x1111);
                written.push_back(pixel(x, y));
            }
        }
        const uint64_t id = drawFrame(frame++, kColor, false);
        EXPECT_EQ(interpreter->lastSync().ramChanges, c.changes);
        EXPECT_EQ(interpreter->lastSync().framebuffersDropped, c.dropped);
        // The next frame's rectangle covers rows 8 to 50 and columns 5 to 62 or more.
        size_t at = 0;
        for (uint32_t y = c.top; y < c.bottom; y++) {
            for (uint32_t x = c.left; x < c.right; x++, at++) {
                const bool underRectangle = y >= 8 && y < 51 + frame && x >= 5 && x < 64 + 3 * frame;
                if (!underRectangle && pixel(x, y) != written[at]) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " lost the game's write";
                    y = c.bottom;
                    break;
                }
            }
        }
        expectPresentedAsInMemory(id);
    }
}

// A frame drawn by two command buffers, only the second ending in full sync: the game writes with the CPU
// between them, into rows of its image that neither buffer draws (an earlier frame drew them). The RAM
// check before the second buffer finds the write, so the frame's target holds it as memory does; full
// sync, which hashes memory as it then is, would take the write in unseen for good.
TEST_F(Presentation, TheGamesWritesBetweenTwoBuffersOfOneFrameReachItsTargets) {
    expectPresentedAsInMemory(drawFrame(0));
    auto pixel = [&](uint32_t x, uint32_t y) -> uint16_t& {
        return reinterpret_cast<uint16_t*>(bytes() + kColor)[(y * kWidth + x) ^ 1];
    };
    const auto rectangle = [](uint32_t top, uint16_t color) {
        return std::vector<TgGfx>{tg_set_color_image(0, 2, kWidth, kColor),
                                  tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4),
                                  tg_set_other_mode(3u << 20, 0), tg_set_fill_color(0x0001'0001u * color),
                                  tg_fill_rect(10 * 4, top * 4, 50 * 4, (top + 9) * 4)};
    };
    runCommands(rectangle(10, 0x07C1));
    // Below both rectangles, in the bottom rows of the image.
    for (uint32_t y = 90; y < 100; y++) {
        for (uint32_t x = 100; x < 120; x++) {
            pixel(x, y) = uint16_t(0xF801 + x * 0x0042 + y * 0x0800);
        }
    }
    std::vector<TgGfx> second = rectangle(30, 0x003F);
    second.push_back(tg_full_sync());
    runCommands(second);
    const uint64_t id = interpreter->latestWorkloadId();
    EXPECT_EQ(interpreter->lastSync().ramChanges, 1u);
    expectPresentedAsInMemory(id);
    // The next frame draws elsewhere: the target it starts from holds the write too.
    expectPresentedAsInMemory(drawFrame(1, kColor, false));
}

// At a resolution scale above 1 the workload thread draws the game's writes into its target at that scale,
// frame after frame through the whole ring (each frame's changes live with its slot): a written pixel
// turns its whole block of scaled pixels into one new colour, and nothing else changes but what the frame
// draws itself.
TEST_F(Presentation, TheGamesWritesReachTheScaledTargetFrameAfterFrame) {
    for (const uint32_t scale : {2u, 4u}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        {
            SharedLock lock(shared);
            shared.configuration.resolution = PresentConfiguration::Resolution::Manual;
            shared.configuration.resolutionMultiplier = float(scale);
        }
        interpreter->workloadSync()->waitForWorkloadId(drawFrame(0));
        StateHubDevice::TargetImage before = scaledImage(kColor);
        ASSERT_EQ(before.width, kWidth * scale);
        auto pixel = [&](uint32_t x, uint32_t y) -> uint16_t& {
            return reinterpret_cast<uint16_t*>(bytes() + kColor)[(y * kWidth + x) ^ 1];
        };
        for (uint32_t frame = 1; frame < 7; frame++) {
            SCOPED_TRACE(frame);
            // A 3 x 2 block right of every rectangle the frames draw, somewhere else each frame.
            const uint32_t left = 80 + 9 * frame, top = 60 + 5 * frame;
            for (uint32_t y = top; y < top + 2; y++) {
                for (uint32_t x = left; x < left + 3; x++) {
                    pixel(x, y) = uint16_t((0x07C1 + x * 0x0843 + y * 0x1111) | 1);
                }
            }
            interpreter->workloadSync()->waitForWorkloadId(drawFrame(frame, kColor, false));
            const StateHubDevice::TargetImage after = scaledImage(kColor);
            ASSERT_EQ(after.rgba.size(), before.rgba.size());
            uint32_t wrong = 0;
            for (uint32_t y = 0; y < kHeight * scale && y < after.height; y++) {
                for (uint32_t x = 0; x < after.width; x++) {
                    const uint32_t nx = x / scale, ny = y / scale;
                    const bool written = nx >= left && nx < left + 3 && ny >= top && ny < top + 2;
                    const bool underRectangle = ny >= 8 && ny < 51 + frame && nx >= 5 && nx < 64 + 3 * frame;
                    const size_t at = (size_t(y) * after.width + x) * 4;
                    const size_t corner = (size_t(ny * scale) * after.width + nx * scale) * 4;
                    const bool same = std::memcmp(&after.rgba[at], &before.rgba[at], 4) == 0;
                    const bool likeCorner = std::memcmp(&after.rgba[at], &after.rgba[corner], 4) == 0;
                    const bool right = written ? !same && likeCorner : (underRectangle || same);
                    if (!right && wrong++ < 5) {
                        ADD_FAILURE() << "scaled pixel " << x << ", " << y << (written ? " (written)" : "");
                    }
                }
            }
            EXPECT_EQ(wrong, 0u);
            before = after;
        }
    }
}

// A frame that draws nothing still takes the changes the check found before it into their targets: the
// next check finds only what changed since, so a change left out would be missing for good.
TEST_F(Presentation, ChangesFoundBeforeAFrameThatDrawsNothingStayInTheTarget) {
    expectPresentedAsInMemory(drawFrame(0));
    auto pixel = [&](uint32_t x, uint32_t y) -> uint16_t& {
        return reinterpret_cast<uint16_t*>(bytes() + kColor)[(y * kWidth + x) ^ 1];
    };
    // Both beside the rectangle frame 2 draws, in the rows it reads back.
    pixel(100, 20) = 0x07C1;
    drawFrame(1, kColor, false, false);
    EXPECT_EQ(interpreter->lastSync().ramChanges, 1u);
    pixel(110, 30) = 0xF83F;
    const uint64_t id = drawFrame(2, kColor, false);
    EXPECT_EQ(interpreter->lastSync().ramChanges, 1u);
    EXPECT_EQ(pixel(100, 20), 0x07C1) << "the change before the frame that drew nothing was lost";
    EXPECT_EQ(pixel(110, 30), 0xF83F);
    expectPresentedAsInMemory(id);
}

TEST_F(Presentation, SharedTargetsDestroyedBetweenFramesAreMadeAgain) {
    expectPresentedAsInMemory(drawFrame(0));
    {
        // As a discard or a new sample count does, under the lock the workload thread draws under.
        std::lock_guard framebuffers(shared.framebufferMutex);
        std::lock_guard targets(shared.targetMutex);
        shared.renderTargetManager.destroyAll();
        shared.framebuffers.clear();
    }
    expectPresentedAsInMemory(drawFrame(1));
}

// The screen shows an image while the game draws the next one elsewhere (another buffer, or a pass of
// its own): the shown image stays listed with what was drawn into it.
TEST_F(Presentation, AnImageStaysListedWhileLaterFramesDrawOthers) {
    drawFrame(0, kColor);
    const uint64_t other = drawFrame(1, kOtherColor);
    expectPresentedAsInMemory(other, kOtherColor);
    expectPresentedAsInMemory(other, kColor);
}

TEST_F(Presentation, ReleasingTheDeviceWithFramesQueuedEndsTheWorkloadThread) {
    uint64_t last = 0;
    for (uint32_t frame = 0; frame < 5; frame++) {
        last = drawFrame(frame);
    }
    WorkloadSync* sync = interpreter->workloadSync();
    interpreter->releaseDevice();
    EXPECT_EQ(interpreter->workloadSync(), nullptr);
    EXPECT_EQ(interpreter->latestWorkloadId(), 0u);
    // A present request naming a frame that will never be drawn does not wait for it.
    sync->waitForWorkloadId(last + 100);
    std::lock_guard targets(shared.targetMutex);
    EXPECT_TRUE(shared.framebuffers.empty());
}

} // namespace
} // namespace RO64::test
