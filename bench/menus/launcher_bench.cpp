// Frame cost of the launcher after its intro, drawn through the rhi on lavapipe (CPU time of the pump:
// the launcher's update with its looping pictures moving, layout, and the render recorded into a
// command list), against the same tree's unchanged frame (pictures still, nothing to update) through
// the same path in the same run.
// Run: build-release/bench/menus/bench_menus_launcher (Release build).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "game/theme/launcher_look.h"
#include "game/theme/theme.h"
#include "menus/launcher.h"
#include "menus/window/program_menus_setup.h"
#include "rhi/render_interface.h"
#include "ui/render/ui_renderer.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr double kFrameMs = 1000.0 / 60.0;

struct Scene {
    std::unique_ptr<rhi::RenderInterface> api;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<rhi::RenderCommandQueue> queue;
    std::unique_ptr<rhi::RenderCommandList> list;
    std::unique_ptr<rhi::RenderCommandFence> fence;
    std::unique_ptr<rhi::RenderTexture> target;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;

    Scene() {
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        api = rhi::createVulkanInterface();
        device = api->createDevice();
        queue = device->createCommandQueue(rhi::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        target = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            kWidth, kHeight, 1, rhi::RenderFormat::R8G8B8A8_UNORM, rhi::RenderTextureFlags::RENDER_TARGET));
        const rhi::RenderTexture* attachment = target.get();
        rhi::RenderFramebufferDesc fb;
        fb.colorAttachments = &attachment;
        fb.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(fb);

        const std::filesystem::path app =
            std::filesystem::temp_directory_path() / ("velto-bench-menus-" + std::to_string(getpid()));
        std::filesystem::create_directories(app);
        menus_window::install_program_menus(app, nullptr);
        recompui::get_render_init_hook()(api.get(), device.get());
        frame();
        // Past the intro: one skip jumps it to 10 s; the pictures keep looping from there.
        SDL_Event skip{};
        skip.type = SDL_KEYDOWN;
        skip.key.keysym.scancode = SDL_SCANCODE_SPACE;
        launcher_look::skip_intro_event_watch(nullptr, &skip);
        for (int i = 0; i < 30; ++i) {
            menus_window::advance_clock(kFrameMs);
            frame();
        }
        std::filesystem::remove_all(app);
    }
    void record() {
        list->begin();
        const rhi::RenderTextureBarrier to_write{target.get(), rhi::RenderTextureLayout::COLOR_WRITE};
        list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &to_write, 1);
        list->setFramebuffer(framebuffer.get());
        recompui::get_render_draw_hook()(list.get(), framebuffer.get());
        list->end();
    }
    void submit() {
        queue->executeCommandList(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
    }
    void frame() {
        record();
        submit();
    }
};

Scene& scene() {
    static Scene* s = new Scene(); // lives to the end: the engine and device go with the process
    return *s;
}

void BM_LauncherFrameAfterIntro(benchmark::State& state) {
    Scene& s = scene();
    recompui::set_launcher_update_callback([](recompui::LauncherMenu* l) { animate_launcher_screen(l); });
    for (auto _ : state) {
        menus_window::advance_clock(kFrameMs);
        s.record();
        state.PauseTiming();
        s.submit();
        state.ResumeTiming();
    }
    state.counters["intro_done"] = launcher_look::intro_state().finished ? 1 : 0;
}
BENCHMARK(BM_LauncherFrameAfterIntro)->Unit(benchmark::kMicrosecond);

// The same tree with nothing moving: no launcher animation and a still clock.
void BM_Reference_LauncherUnchangedFrame(benchmark::State& state) {
    Scene& s = scene();
    recompui::set_launcher_update_callback([](recompui::LauncherMenu*) {});
    s.frame();
    s.frame();
    for (auto _ : state) {
        s.record();
        state.PauseTiming();
        s.submit();
        state.ResumeTiming();
    }
    recompui::set_launcher_update_callback([](recompui::LauncherMenu* l) { animate_launcher_screen(l); });
}
BENCHMARK(BM_Reference_LauncherUnchangedFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
