// Render to RAM: a framebuffer the renderer drew is read back into console memory in the console's byte
// order, and console memory then holds exactly the bytes the game would find there; a framebuffer that
// runs past the end of memory is written up to the end and no further.
#include "renderer/framebuffer/console_memory.h"
#include "renderer/render/render_fixture.h"

#include <vector>

namespace RO64::test {
namespace {

FixedPointRect pixels(int32_t l, int32_t t, int32_t r, int32_t b) {
    return {l * 4, t * 4, r * 4, b * 4};
}

class RenderToRAMTest : public RenderFixture {};

struct ReadbackCase {
    const char* name;
    uint8_t siz;
    uint32_t colors[2];       // the left and right halves; 16-bit colours repeated in both halves
    uint32_t memoryRowsAfter; // rows of the framebuffer inside memory (the rest lies beyond its end)
};

TEST_F(RenderToRAMTest, DrawnFramebuffersReadBackAsTheirConsoleBytes) {
    constexpr uint32_t kWidth = 32, kHeight = 8;
    const ReadbackCase cases[] = {
        {"16-bit", 2, {0xF801F801u, 0x07FE07FEu}, kHeight},
        {"32-bit", 3, {0x11223344u, 0xC0FFEE80u}, kHeight},
        {"16-bit, crossing the end of memory", 2, {0x003F003Fu, 0xFFC1FFC1u}, 5},
    };
    for (const ReadbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder scene(kWidth, kHeight, c.siz);
        scene.fill(pixels(0, 0, kWidth / 2, kHeight), c.colors[0]);
        scene.fill(pixels(kWidth / 2, 0, kWidth, kHeight), c.colors[1]);
        render(scene);

        const uint32_t rowBytes = (kWidth << c.siz) / 2;
        // Memory ends `memoryRowsAfter` rows into the framebuffer (plus half a row when it crosses); a guard
        // area past the end must keep its bytes.
        const uint32_t address = 0x1000;
        const uint32_t inside =
            c.memoryRowsAfter * rowBytes + (c.memoryRowsAfter < kHeight ? rowBytes / 2 : 0);
        const uint64_t size = address + inside;
        std::vector<uint8_t> storage(size + 256, 0xA5);
        const ConsoleMemory memory{storage.data(), size};

        FramebufferManager manager;
        Framebuffer& entry = manager.get(address, c.siz, kWidth, kHeight);
        worker->commandList->begin();
        entry.queueReadback(worker.get(), *color, kWidth, 0, kHeight, 0, 1, *shaders);
        worker->commandList->end();
        worker->execute();
        worker->wait();
        const uint64_t written = entry.copyReadbackToRAM(memory, kWidth, 0, kHeight);
        EXPECT_EQ(written, inside);

        std::vector<uint8_t> bytes(inside);
        readConsoleBytes(memory, address, inside, bytes.data());
        int wrong = 0;
        for (uint32_t i = 0; i < inside; i++) {
            const uint32_t x = (i % rowBytes) / (rowBytes / kWidth);
            const uint32_t value = c.colors[x < kWidth / 2 ? 0 : 1];
            const uint32_t bytesPerPixel = c.siz == 3 ? 4 : 2;
            const uint32_t shift = 8 * (bytesPerPixel - 1 - i % bytesPerPixel);
            wrong += bytes[i] != uint8_t(value >> shift);
        }
        EXPECT_EQ(wrong, 0);
        int guardTouched = 0;
        for (uint64_t i = size; i < storage.size(); i++) {
            guardTouched += storage[i] != 0xA5;
        }
        EXPECT_EQ(guardTouched, 0);
        // Bytes before the framebuffer are untouched too.
        EXPECT_EQ(storage[(address - 1) ^ 3], 0xA5);
    }
}

} // namespace
} // namespace RO64::test
