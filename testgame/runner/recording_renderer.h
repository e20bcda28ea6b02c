// A renderer context that draws nothing and records what the runtime hands it.
//
// Graphics tasks are logged with their type, display-list address and the display list's first
// commands as read from console memory; screen refreshes and placeholder frames are counted.
// Runs on the graphics thread only, like every renderer context; the counters are atomic because the
// runner reads them from its main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "guestos/renderer_context.h"
#include "testgame/runner/host_log.h"

namespace testgame {

struct RendererCounters {
    std::atomic<uint32_t> tasks{0};
    std::atomic<uint32_t> screen_refreshes{0};
    std::atomic<uint32_t> placeholder_frames{0};
};

class RecordingRenderer final : public guestos::renderer::RendererContext {
public:
    RecordingRenderer(uint8_t* rdram, HostLog& log, RendererCounters& counters);

    bool is_usable() override { return true; }
    bool apply_graphics_config(const guestos::renderer::GraphicsConfig& previous,
                               const guestos::renderer::GraphicsConfig& next) override;
    void refresh_host_presentation() override {}
    void process_display_list(const uint8_t* task) override;
    void present_placeholder_frame(uint32_t framebuffer_address) override;
    void refresh_screen() override;
    void stop_rendering() override {}
    uint32_t display_refresh_rate() override { return 60; }
    float render_scale() override { return 1.0f; }

private:
    uint8_t* rdram_;
    HostLog& log_;
    RendererCounters& counters_;
};

} // namespace testgame
