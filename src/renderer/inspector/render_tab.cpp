/*
 * Draws the tab in two parts: a plot made straight from the timers' histories, then text lines
 * prepared as plain data. `renderTabLines` calls no Dear ImGui function itself, and `renderTab`
 * splits its result at the graphics API line to fit the switches in between. The timers and
 * switches are shared with other threads, so both are read through atomics. Which plot lines are
 * hidden is remembered by Dear ImGui's window storage, not by this code.
 */
#include "renderer/inspector/render_tab.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>

#include <imgui.h>

#include "renderer/app/timer.h"
#include "renderer/inspector/draw_call_texts.h"

namespace RO64 {
namespace {

// Picked by a line's position in the list, starting over after the sixth.
constexpr ImU32 kColors[] = {IM_COL32(255, 99, 71, 255),   IM_COL32(100, 200, 100, 255),
                             IM_COL32(90, 160, 255, 255),  IM_COL32(240, 200, 60, 255),
                             IM_COL32(200, 120, 255, 255), IM_COL32(80, 220, 220, 255)};

// The frame times of every line, oldest first, as polylines over the full width; the y range starts at
// 0 to 20 ms and grows to the largest sample.
// Whether a line is hidden: kept in the editor's state from frame to frame, switched by its legend entry.
bool* hiddenFlag(const FrameTimeLine& line) {
    // The ID depends on the ID stack, so plot and legend must both ask inside the same PushID to
    // reach the same flag. `hiddenAtFirst` counts only until an entry exists. Use the pointer
    // promptly: adding another entry to the storage can move it.
    return ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID(line.name), line.hiddenAtFirst);
}

void frameTimesPlot(const std::vector<FrameTimeLine>& lines) {
    ImGui::TextUnformatted("Frametimes");
    ImGui::PushID("##frametimes");
    // Taken before the button, which reserves the space and moves the cursor on; the drawing is
    // then placed at this corner.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 50.0f), 150.0f);
    ImGui::InvisibleButton("##plot", size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), IM_COL32(20, 20, 20, 255));
    // Hidden lines are left out of the maximum, so hiding a line with a spike lets the rest use
    // the full height. A largest visible sample of 33 ms makes the top 33, and one of 12 ms leaves
    // it at 20.
    double top = 20.0;
    for (const FrameTimeLine& line : lines) {
        if (*hiddenFlag(line) || line.timer->getHistorySize() == 0) {
            continue;
        }
        const std::atomic<double>* history = line.timer->getHistory();
        for (uint64_t i = 0; i < line.timer->getHistorySize(); i++) {
            top = std::max(top, history[i].load(std::memory_order_relaxed));
        }
    }
    size_t colour = 0;
    for (const FrameTimeLine& line : lines) {
        // The colour advances before any line is skipped, so the others keep theirs when one is
        // hidden and still match the legend.
        const ImU32 c = kColors[colour++ % std::size(kColors)];
        const uint64_t count = line.timer->getHistorySize();
        // A polyline needs two points, and the x step below divides by count - 1.
        if (count < 2 || *hiddenFlag(line)) {
            continue;
        }
        // The owner goes on logging: the line starts where the ring's oldest sample was at one moment.
        const uint32_t oldest = line.timer->getIndex();
        // Walks the ring from the oldest sample and wraps round: with count 4 and oldest 2 the
        // slots read are 2, 3, 0, 1.
        std::vector<ImVec2> points(count);
        for (uint64_t i = 0; i < count; i++) {
            const double value =
                line.timer->getHistory()[(oldest + i) % count].load(std::memory_order_relaxed);
            // Screen y grows downward, so the ratio is turned over: 0 ms lies on the bottom edge
            // and `top` on the upper one. The clamp matters because a larger sample may have been
            // logged since `top` was measured.
            points[i] = ImVec2(origin.x + size.x * float(i) / float(count - 1),
                               origin.y + size.y * (1.0f - float(std::clamp(value / top, 0.0, 1.0))));
        }
        draw->AddPolyline(points.data(), int(points.size()), c, 0, 1.0f);
    }
    // Restarted so that the legend gives each line the colour it has in the plot.
    colour = 0;
    for (const FrameTimeLine& line : lines) {
        bool* hidden = hiddenFlag(line);
        ImVec4 c = ImGui::ColorConvertU32ToFloat4(kColors[colour++ % std::size(kColors)]);
        if (*hidden) {
            c.w = 0.35f;
        }
        ImGui::TextColored(c, "%s", line.name);
        if (ImGui::IsItemClicked()) {
            *hidden = !*hidden;
        }
        // `colour` already counts the entry just drawn, so rows hold four. With six lines the row
        // breaks after the fourth, and the last entry leaves no open row behind.
        if (colour % 4 != 0 && colour < lines.size()) {
            ImGui::SameLine();
        }
    }
    ImGui::Text("ms (top %.1f)", top);
    ImGui::PopID();
}

// Read (lowest bit), shown and written back every frame: the drawing's thread may change it too.
void switchCheckbox(const char* label, std::atomic<uint32_t>* value) {
    // A missing switch gets no check box at all.
    if (value == nullptr) {
        return;
    }
    bool on = (value->load() & 1u) != 0;
    if (ImGui::Checkbox(label, &on)) {
        std::fprintf(stderr, "[RO64] %s: %s\n", label, on ? "on" : "off");
    }
    // Writes exactly 0 or 1, so higher bits do not survive: a stored 3 shows as on and becomes 1.
    value->exchange(on ? 1u : 0u);
}

} // namespace

// `renderTab` also uses this text to find where to split the lines, so both users must get it from
// here.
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
        // The guard avoids dividing by zero before a timer has samples: an average of 20 ms shows
        // 50.0 FPS, one of 0 shows 0.0.
        lines.push_back(formatLine(0, "Average %s: %fms (%.1f FPS)", line.averageName, average,
                                   average > 0 ? 1000.0 / average : 0.0));
    }
    lines.emplace_back();
    if (in.texturePool) {
        // Sizes are divided by 1024 x 1024, so 268435456 bytes count as 256.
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
    // The cast makes the argument match %llx on platforms where a 64-bit integer is another type.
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
    // The switches stand between the shader count and the graphics API.
    std::vector<TextLine> lines = renderTabLines(in, graphicsAPI);
    // The search succeeds because `renderTabLines` adds this very text for the same `graphicsAPI`.
    const auto api = std::find_if(lines.begin(), lines.end(), [&](const TextLine& line) {
        return line.text == graphicsAPIText(graphicsAPI);
    });
    // The tail is copied before the erase, which invalidates `api` and removes those lines.
    std::vector<TextLine> device(api, lines.end());
    lines.erase(api, lines.end());
    drawTextLines(lines);
    switchCheckbox("Ubershaders Only", in.ubershadersOnly);
    switchCheckbox("Ubershaders Visible", in.ubershadersVisible);
    ImGui::TextUnformatted("");
    drawTextLines(device);
}

} // namespace RO64
