// A console for renderer tests: 8 MiB of console memory, the VI and MI registers, and helpers that draw
// a framebuffer with the CPU and point the VI at it.
#pragma once

#include "renderer/framebuffer/console_memory.h"
#include "renderer/front/application.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace RO64::test {

struct Console {
    static constexpr uint64_t kMemorySize = 8u << 20;

    std::vector<uint8_t> rdram = std::vector<uint8_t>(kMemorySize);
    std::array<uint32_t, 14> vi{};
    uint32_t miInterrupt = 0;

    ConsoleBindings bindings() {
        ConsoleBindings b;
        b.rdram = rdram.data();
        b.rdramSize = rdram.size();
        b.miInterrupt = &miInterrupt;
        for (size_t i = 0; i < vi.size(); ++i) {
            b.viRegisters[i] = &vi[i];
        }
        return b;
    }
    ConsoleMemory memory() { return {rdram.data(), rdram.size()}; }

    // Console pixel (x, y) of a framebuffer: a pattern that differs in every channel and row.
    static uint32_t pattern(uint32_t x, uint32_t y) {
        return (x * 2654435761u) ^ (y * 40503u) ^ ((x + y) << 24);
    }

    // Writes a width x height framebuffer of 2- or 4-byte pixels at `address`, as the game's CPU would.
    void drawFramebuffer(uint32_t address, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t value = pattern(x, y);
                const uint32_t at = address + (y * width + x) * bytesPerPixel;
                for (uint32_t b = 0; b < bytesPerPixel; ++b) {
                    rdram[(at + b) ^ 3] = uint8_t(value >> (8 * (bytesPerPixel - 1 - b)));
                }
            }
        }
    }

    // NTSC-like registers that show a width x 240 framebuffer at `address` with pixels of `siz`.
    void pointVI(uint32_t address, uint32_t width, uint32_t siz) {
        vi = {};
        vi[0] = 0x3010 | (siz == 3 ? 3u : 2u);        // status: pixel type, no gamma
        vi[1] = address + width * (siz == 3 ? 4 : 2); // origin: one line past the start
        vi[2] = width;
        vi[9] = 0x006C02EC;  // horizontal range
        vi[10] = 0x002501FF; // 474 half-lines: 240 lines shown
        vi[12] = 0x200;
        vi[13] = 0x400;
    }
};

} // namespace RO64::test
