#include "renderer/inspector/render_tab.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <imgui.h>

#include "renderer/app/timer.h"
#include "renderer/inspector/draw_call_texts.h"

namespace RO64 {
namespace {

constexpr ImU32 kColors[] = {IM_COL32(255, 99, 71, 255),   IM_COL32(100, 200, 100, 255),
                             IM_COL32(90, 160, 255, 255),  IM_COL32(240, 200, 60, 255),
                             IM_COL32(200, 120, 255, 255), IM_COL32(80, 220, 220, 255)};

// The frame times of every line, oldest first, as polylines over the full width; the y range starts at
// 0 to 20 ms and grows to the largest sample.
void frameTimesPlot(const std::vector<FrameTimeLine>& lines) {
    ImGui::TextUnformatted("Frametimes");
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 50.0f), 150.0f);
    ImGui::InvisibleButton("##frametimes", size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), IM_COL32(20, 20, 20, 255));
    double top = 20.0;
    for (const FrameTimeLine& line : lines) {
        const double* history = line.timer->getHistory();
        top = std::max(top, *std::max_element(history, history + line.timer->getHistorySize()));
    }
    size_t colour = 0;
    for (const FrameTimeLine& line : lines) {
        const ImU32 c = kColors[colour++ % std::size(kColors)];
        const uint64_t count = line.timer->getHistorySize();
        if (count < 2) {
            continue;
        }
        std::vector<ImVec2> points(count);
        for (uint64_t i = 0; i < count; i++) {
            const double value = line.timer->getHistory()[(line.timer->getIndex() + i) % count];
            points[i] = ImVec2(origin.x + size.x * float(i) / float(count - 1),
                               origin.y + size.y * (1.0f - float(std::clamp(value / top, 0.0, 1.0))));
        }
        draw->AddPolyline(points.data(), int(points.size()), c, 0, 1.0f);
    }
    colour = 0;
    for (const FrameTimeLine& line : lines) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kColors[colour++ % std::size(kColors)]), "%s",
                           line.name);
        if (colour % 4 != 0 && colour < lines.size()) {
            ImGui::SameLine();
        }
    }
    ImGui::Text("ms (top %.1f)", top);
}

} // namespace

const char* graphicsAPIText(int32_t graphicsAPI) {
    switch (graphicsAPI) {
    case 0:
        return "Graphics API: D3D12";
    case 1:
        return "Graphics API: Vulkan";
    case 2:
        return "Graphics API: Metal";
    default:
        return "Graphics API: Unknown";
    }
}

std::vector<TextLine> renderTabLines(const RenderTabInputs& in, int32_t graphicsAPI) {
    std::vector<TextLine> lines;
    for (const FrameTimeLine& line : in.frameTimes) {
        const double average = line.timer->getAverage();
        lines.push_back(formatLine(0, "Average %s: %fms (%.1f FPS)", line.averageName, average,
                                   average > 0 ? 1000.0 / average : 0.0));
    }
    lines.emplace_back();
    if (in.texturePool) {
        constexpr double kMB = 1048576.0;
        lines.push_back(formatLine(0, "Texture Pool Used: %.1f MB", double(in.poolUsed) / kMB));
        lines.push_back(formatLine(0, "Texture Pool Cached: %.1f MB", double(in.poolCached) / kMB));
        lines.push_back(formatLine(0, "Texture Pool Limit: %1.f MB", double(in.poolLimit) / kMB));
        lines.push_back(
            formatLine(0, "Average Texture Stream: %fms", double(in.streamMicroseconds) / 1000.0));
    }
    lines.emplace_back();
    lines.push_back(formatLine(0, "Specialized Shaders: %u", in.specializedShaders));
    lines.emplace_back();
    lines.push_back(TextLine{0, graphicsAPIText(graphicsAPI)});
    lines.push_back(formatLine(0, "Display Refresh Rate (OS): %d", int(in.windowRefreshRate)));
    const rhi::RenderDeviceCapabilities& c = in.capabilities;
    if (c.displayTiming) {
        lines.push_back(formatLine(0, "Display Refresh Rate (RHI): %d", int(in.swapChainRefreshRate)));
    }
    lines.push_back(formatLine(0, "Vendor ID: 0x%08x", in.device.vendor));
    lines.push_back(
        formatLine(0, "Driver Version: 0x%016llx", static_cast<unsigned long long>(in.device.driverVersion)));
    const std::pair<const char*, bool> flags[] = {
        {"Raytracing", c.raytracing},
        {"Raytracing State Update", c.raytracingStateUpdate},
        {"Sample Locations", c.sampleLocations},
        {"Descriptor Indexing", c.descriptorIndexing},
        {"Scalar Block Layout", c.scalarBlockLayout},
        {"Sampler Mirror Clamp To Edge", c.samplerMirrorClampToEdge},
        {"Present Wait", c.presentWait},
        {"Display Timing", c.displayTiming},
        {"Prefer HDR", c.preferHDR}};
    for (const auto& [name, on] : flags) {
        lines.push_back(formatLine(0, "%s: %d", name, on ? 1 : 0));
    }
    return lines;
}

void renderTab(const RenderTabInputs& in, int32_t graphicsAPI) {
    frameTimesPlot(in.frameTimes);
    drawTextLines(renderTabLines(in, graphicsAPI));
}

} // namespace RO64
