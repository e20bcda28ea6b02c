// The game editor's "Render" tab: the renderer's frame times as a plot and as averages, the texture
// pool's figures, the number of specialised shaders, and the graphics API, display and device facts.
//
// Runs on the state hub's thread inside the inspector's frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "renderer/inspector/debugger_sections.h"
#include "rhi/render_records.h"

namespace RO64 {

class ProfilingTimer;

// A line of the "Frametimes" plot and the name its average goes by below it. A line hidden at first
// shows once its legend entry is clicked (and hides again on the next click).
struct FrameTimeLine {
    const char* name;
    const char* averageName;
    const ProfilingTimer* timer;
    bool hiddenAtFirst = false;
};

struct RenderTabInputs {
    std::vector<FrameTimeLine> frameTimes;
    // The texture pool's figures in bytes and the average stream time in microseconds; absent without a
    // texture cache.
    bool texturePool = false;
    uint64_t poolUsed = 0, poolCached = 0, poolLimit = 0, streamMicroseconds = 0;
    uint32_t specializedShaders = 0;
    uint32_t windowRefreshRate = 0;
    uint32_t swapChainRefreshRate = 0; // shown when the device reports display timing
    rhi::RenderDeviceDescription device;
    rhi::RenderDeviceCapabilities capabilities;
    // The drawing's switches, shown as check boxes (lowest bit); absent while nothing draws.
    std::atomic<uint32_t>* ubershadersOnly = nullptr;
    std::atomic<uint32_t>* ubershadersVisible = nullptr;
};

// `graphicsAPI` is the inspector's (Inspector::kVulkan, ...).
void renderTab(const RenderTabInputs& inputs, int32_t graphicsAPI);

// "Graphics API: ..." of the tab.
const char* graphicsAPIText(int32_t graphicsAPI);
// The tab's lines after the plot, as they are shown.
std::vector<TextLine> renderTabLines(const RenderTabInputs& inputs, int32_t graphicsAPI);

} // namespace RO64
