/*
 * Decodes the blender bits of a draw's other mode and decides whether the fast path can draw it.
 * The cycle type and the force-blend bit first settle how many blender cycles matter; each is then
 * reduced to a few flags, from which the decision follows. For two-cycle modes off the fast path,
 * two known patterns select an emulation.
 */
#include "renderer/display_list/blender_analysis.h"

#include "renderer/display_list/draw_call.h"

namespace RO64 {

namespace {

struct BlenderCycle {
    uint32_t p, a, m, b;

    BlenderCycle(uint32_t low, int cycle) {
        // The first cycle's selectors sit two bits above the second's: p is at bit 30 or 28.
        const int shift = cycle == 0 ? 2 : 0;
        p = (low >> (28 + shift)) & 3;
        a = (low >> (24 + shift)) & 3;
        m = (low >> (20 + shift)) & 3;
        b = (low >> (16 + shift)) & 3;
    }
    bool passesThrough() const { return a == 3 || b == 3 || (p == m && b == 0); }
    bool readsMemory() const { return p == 1 || m == 1; }
};

constexpr uint32_t kForceBlend = 1u << 14;

} // namespace

BlenderAnalysis::BlenderAnalysis(uint64_t otherMode) {
    const uint32_t low = uint32_t(otherMode);
    const uint32_t cycle = otherModeCycleType(uint32_t(otherMode >> 32));
    int cycles;
    if (!(low & kForceBlend)) {
        if (cycle != CycleTwo) {
            fastPath = true;
            return;
        }
        cycles = 1;
    } else {
        if (cycle == CycleCopy || cycle == CycleFill) {
            fastPath = true;
            return;
        }
        cycles = cycle == CycleTwo ? 2 : 1;
    }
    const BlenderCycle c0(low, 0), c1(low, 1);
    passThrough0 = c0.passesThrough();
    customB0 = !passThrough0 && c0.b != 0;
    readsMemory0 = c0.readsMemory();
    if (cycles == 2) {
        passThrough1 = c1.passesThrough();
        customB1 = !passThrough1 && c1.b != 0;
        readsMemory1 = c1.readsMemory();
    }
    // With p = 0, a = 0, m = 1, b = 0 in the first cycle, a one-cycle mode stays on the fast path,
    // but a two-cycle mode leaves it.
    fastPath = !(readsMemory0 && customB0) &&
               !(cycles == 2 && ((readsMemory0 && !passThrough0 && c0.b == 0) || (customB1 && readsMemory1)));
    if (!fastPath && cycles == 2) {
        // The first pattern is a special case of the second, so it has to be tested first.
        if (c0.m == 1 && c1.m == 1 && c0.p == 0 && c0.a == 0 && c0.b == 0 && c1.p == 0 && c1.a == 0 &&
            c1.b == 0) {
            emulation = 1;
        } else if (c0.m == 1 && c1.m == 1 && c1.p == 0 && c1.b == 0 && c0.b == 0 && c0.p != 1) {
            emulation = 2;
        }
    }
}

} // namespace RO64
