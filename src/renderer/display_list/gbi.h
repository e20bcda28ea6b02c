// The command set of one microcode family. A display list is a run of 64-bit commands; each
// command's opcode byte selects a plain handler function in the family's table. Handlers receive the
// state hub and the walker's command pointer: left alone, the walk goes on with the next command; a
// call or branch sets it to the target minus one command; null ends the walk.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

namespace RO64 {

class StateHub;

// One command as it lies in console memory: two 32-bit words in host order.
struct DisplayListCommand {
    uint32_t w0;
    uint32_t w1;
    uint8_t opcode() const { return uint8_t(w0 >> 24); }
};
static_assert(sizeof(DisplayListCommand) == 8);

using CommandHandler = void (*)(StateHub* hub, const DisplayListCommand** cmd);
using ResetHandler = void (*)(StateHub* hub);

// GBI family numbers.
enum GBIFamily : uint32_t {
    GBIUnsupported = 0,
    GBIRawRDP = 1,
    GBIF3D = 2,
    GBIF3DVariantA = 3,
    GBIF3DVariantB = 4,
    GBIF3DVariantC = 5,
    GBIF3DEX = 6,
    GBIF3DEX2 = 7,
    GBIF3DZEX2 = 8,
    GBIS2DEX = 9,
    GBIS2DEX2 = 10,
    GBIL3DEX2 = 11,
    GBIFamilyCount = 12,
};

// Platform-neutral keys of a family's constants table.
enum GBIConstant : uint32_t {
    G_MTX_MODELVIEW = 0,
    G_MTX_PROJECTION = 1,
    G_MTX_MUL = 2,
    G_MTX_LOAD = 3,
    G_MTX_NOPUSH = 4,
    G_MTX_PUSH = 5,
    G_TEXTURE_ENABLE = 6,
    G_SHADING_SMOOTH = 7,
    G_CULL_FRONT = 8,
    G_CULL_BACK = 9,
    G_CULL_BOTH = 10,
};

struct GBIFlags {
    uint8_t lite = 0; // LX and LP builds
    uint8_t noN = 0;  // no near clipping
    uint8_t rej = 0;
    uint8_t h = 0; // builds whose special command recomputes the combined matrix
};

struct GBI {
    uint32_t family = GBIUnsupported;
    ResetHandler fullResetHandler = nullptr;
    ResetHandler partialResetHandler = nullptr;
    std::array<CommandHandler, 256> handlers{};
    std::unordered_map<uint32_t, uint32_t> constants;
    GBIFlags flags;
    uint8_t pointLighting = 0;

    static constexpr uint32_t extractBits(uint32_t word, uint32_t shift, uint32_t width) {
        return (word >> shift) & ((1u << width) - 1);
    }
    uint32_t constant(uint32_t key) const {
        auto it = constants.find(key);
        return it == constants.end() ? 0 : it->second;
    }

    // Family set-ups; each runs once per record, after `installRdpHandlers(true)`.
    static void installRdpHandlers(GBI& gbi, bool inDisplayList);
    static void setupF3D(GBI& gbi);
    static void setupF3DVariantA(GBI& gbi);
    static void setupF3DVariantB(GBI& gbi);
    static void setupF3DVariantC(GBI& gbi);
    static void setupF3DEX(GBI& gbi);
    static void setupF3DEX2(GBI& gbi);
    static void setupF3DZEX2(GBI& gbi);
    static void setupL3DEX2(GBI& gbi);
    static void setupS2DEX(GBI& gbi);
    static void setupS2DEX2(GBI& gbi);
    // Fills the record of `family`; false for a family without a command set.
    static bool setup(GBI& gbi, uint32_t family);
};

} // namespace RO64
