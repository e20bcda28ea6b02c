#include "renderer/present/presented_framebuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace RO64 {
namespace {

// A 16-bit 320-wide framebuffer at `address` as the VI shows it; `other` changes the geometry.
VI shows(uint32_t address, bool otherGeometry = false) {
    VI vi;
    vi.status = 0x3012;
    vi.origin = address + 640;
    vi.width = 320;
    vi.hStart = 0x006C02EC;
    vi.vStart = 0x002501FF;
    vi.xScale = otherGeometry ? 0x400 : 0x200;
    vi.yScale = 0x400;
    return vi;
}

constexpr uint32_t A = 0x100000, B = 0x140000, C = 0x180000;

// The game double-buffers through A and B; C is an off-screen image that carries the mark at the start.
// The walk goes over the newest workload's framebuffers, last pair first; those after its stop keep their
// marks.
TEST(PresentedFramebuffer, WalkStopsAtTheRequestOrAtTheGamesNewerFrame) {
    struct Case {
        const char* name;
        std::vector<VI> history; // pushed oldest first; the last one is current
        std::vector<uint32_t> drawn;
        uint32_t chosen;
        bool skipBuffering;
        VI request;
        uint32_t shown;
        std::vector<uint32_t> marked; // framebuffers with the on-screen mark afterwards
        uint32_t newFbWidth = 320;
        uint32_t newFbSiz = 2;
    };
    const Case cases[] = {
        {"the request's framebuffer", {shows(B), shows(A)}, {A, C}, A, false, shows(A), A, {A, C}},
        {"without SkipBuffering the newer frame waits",
         {shows(B), shows(A)},
         {B, A},
         A,
         false,
         shows(A),
         A,
         {A, C}},
        {"SkipBuffering shows the newer frame the VI showed before",
         {shows(B), shows(A)},
         {B, A},
         A,
         true,
         shows(A),
         B,
         {B, C}},
        {"an image the VI never showed is passed over",
         {shows(B), shows(A)},
         {C, A},
         A,
         true,
         shows(A),
         A,
         {A}},
        {"another geometry is no match", {shows(B, true), shows(A)}, {B, A}, A, true, shows(A), A, {A, C}},
        {"another width is no match", {shows(B), shows(A)}, {B, A}, A, true, shows(A), A, {A, C}, 640},
        {"another pixel size is no match",
         {shows(B), shows(A)},
         {B, A},
         A,
         true,
         shows(A),
         A,
         {A, C},
         320,
         3},
        {"a walk that stops nowhere changes no mark", {shows(B), shows(A)}, {C}, A, true, shows(A), A, {C}},
        {"an empty list changes nothing", {shows(A)}, {}, A, true, shows(A), A, {C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VIHistory history;
        for (const VI& vi : c.history) {
            history.push(vi, 320);
        }
        std::unordered_map<uint32_t, SharedQueueResources::ShownFramebuffer> framebuffers;
        for (uint32_t address : {A, B, C}) {
            // B stands for the framebuffer drawn newest; its width and pixel size vary by case.
            const bool newer = address == B;
            framebuffers[address] = {nullptr, address == C, 1, newer ? c.newFbWidth : 320u,
                                     newer ? c.newFbSiz : 2u};
        }
        const uint32_t shown = walkPresentedFramebuffers(framebuffers, c.drawn, c.chosen,
                                                         c.skipBuffering ? &history : nullptr, c.request);
        EXPECT_EQ(shown, c.shown);
        for (uint32_t address : {A, B, C}) {
            const bool marked = std::find(c.marked.begin(), c.marked.end(), address) != c.marked.end();
            EXPECT_EQ(framebuffers[address].onScreen, marked) << std::hex << address;
        }
    }
}

} // namespace
} // namespace RO64
