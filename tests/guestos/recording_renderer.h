// A renderer context that records what the graphics thread asks of it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "guestos/renderer_context.h"

namespace guestos_test {

// Counts and records the calls a renderer context receives, and lets a test steer its answers.
// Data flows both ways through one global log: the renderer fills the counters and address lists,
// while usable, status, api and refresh_micros are read from it. The counters are atomic and the
// two lists are guarded by the mutex, which a reader of the lists must hold too. As renderers from
// the factory share this log, a test should reset it before it counts.
struct RendererLog {
    std::atomic<int> created{0};
    std::atomic<int> display_lists{0};
    std::atomic<int> refreshes{0};
    std::atomic<int> placeholders{0};
    std::atomic<int> configs_applied{0};
    std::atomic<int> stopped{0};
    std::atomic<int> destroyed{0};
    std::atomic<bool> usable{true};
    std::atomic<uint32_t> status{0};
    std::atomic<uint32_t> api{2};
    std::atomic<int> refresh_micros{0}; // how long a screen refresh takes, as a drawn frame does
    std::mutex mutex;
    std::vector<uint32_t> display_list_addresses; // word 0x30 of each task copy
    std::vector<uint32_t> placeholder_buffers;

    // The stores are not one atomic step, so this must run while no renderer is recording, or
    // counts and lists may disagree.
    void reset() {
        created = display_lists = refreshes = placeholders = configs_applied = stopped = destroyed = 0;
        usable = true;
        status = 0;
        api = 2;
        refresh_micros = 0;
        std::lock_guard lock(mutex);
        display_list_addresses.clear();
        placeholder_buffers.clear();
    }
};

inline RendererLog g_renderer_log;

class RecordingRenderer final : public guestos::renderer::RendererContext {
public:
    // Status and api are read once, so a test sets them before the context is created. The usable
    // flag is read again at each query and can change later.
    RecordingRenderer() {
        g_renderer_log.created++;
        chosen_api_ = g_renderer_log.api.load();
        setup_status_ = static_cast<guestos::renderer::RendererSetupStatus>(g_renderer_log.status.load());
    }
    ~RecordingRenderer() override { g_renderer_log.destroyed++; }
    bool is_usable() override { return g_renderer_log.usable.load(); }
    bool apply_graphics_config(const guestos::renderer::GraphicsConfig& previous,
                               const guestos::renderer::GraphicsConfig& next) override {
        // An unchanged config is not counted, so configs_applied stands for real changes.
        if (previous == next) {
            return false;
        }
        g_renderer_log.configs_applied++;
        return true;
    }
    void refresh_host_presentation() override {}
    void process_display_list(const uint8_t* task) override {
        uint32_t dl;
        std::memcpy(&dl, task + 0x30, sizeof dl);
        std::lock_guard lock(g_renderer_log.mutex);
        g_renderer_log.display_list_addresses.push_back(dl);
        // Counted after the address is stored and under the same lock, so whoever sees the count
        // and then takes the mutex also finds the address.
        g_renderer_log.display_lists++;
    }
    void present_placeholder_frame(uint32_t framebuffer) override {
        std::lock_guard lock(g_renderer_log.mutex);
        g_renderer_log.placeholder_buffers.push_back(framebuffer);
        g_renderer_log.placeholders++;
    }
    void refresh_screen() override {
        // Sleeping before the count makes refreshes the number of finished frames.
        std::this_thread::sleep_for(std::chrono::microseconds(g_renderer_log.refresh_micros.load()));
        g_renderer_log.refreshes++;
    }
    void stop_rendering() override { g_renderer_log.stopped++; }
    uint32_t display_refresh_rate() override { return 75; }
    float render_scale() override { return 2.0f; }
};

inline std::unique_ptr<guestos::renderer::RendererContext>
make_recording_renderer(uint8_t*, guestos::WindowHandle, bool) {
    return std::make_unique<RecordingRenderer>();
}

} // namespace guestos_test
