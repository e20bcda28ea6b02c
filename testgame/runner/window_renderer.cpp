/*
 * Opens the game's window, builds the renderer context over it or over no window at all, and saves
 * presented frames as image files. The handle filled in by the first step decides the mode of the
 * second: an empty one makes the renderer headless. Saving hooks into the offscreen swap chain, so
 * it needs a context whose application exists and presents that way. From then on the hook runs
 * per presented picture and shares the count of saved files with the runner through an atomic.
 */
#include "testgame/runner/window_renderer.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/app_data.h"
#include "platform/display_connection.h"
#include "renderer/present/offscreen_swap_chain.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "testgame/runner/application_context.h"
#include "testgame/runner/scene_microcode.h"

namespace testgame {

// `handle` is written only once the window exists; on failure it keeps what it held before. The
// thread id stored in it is that of the caller.
SDL_Window* open_game_window(int width, int height, guestos::WindowHandle& handle, std::string& error) {
    if (platform::init_sdl_subsystems(SDL_INIT_VIDEO) != 0) {
        error = std::string("video: ") + SDL_GetError();
        return nullptr;
    }
    SDL_Window* window =
        SDL_CreateWindow("velto-testgame", 0, 0, width, height, SDL_WINDOW_VULKAN | SDL_WINDOW_BORDERLESS);
    if (window == nullptr) {
        error = std::string("window: ") + SDL_GetError();
        return nullptr;
    }
    handle.window = RO64::nativeWindowHandle(window);
    handle.thread_id = static_cast<int64_t>(::gettid());
    return window;
}

std::unique_ptr<guestos::renderer::RendererContext>
create_window_renderer(uint8_t* rdram, guestos::WindowHandle window, bool developer_mode,
                       uint32_t refresh_rate, bool open_inspector, int32_t msaa_option) {
    RO64::ApplicationContextOptions options;
    options.settings.useDefaultDataPath = false;
    // The settings come from the runner, never from a file; the inspector keeps its window places
    // ("ro64-imgui.ini") and presets in the runner's folder, where a test may lay them out first.
    options.settings.useConfigurationFile = false;
    if (developer_mode) {
        options.settings.dataPath = platform::application_data_folder("velto-testgame");
    }
    // Without a window (the runner's --draw) frames are presented to an image of the renderer's own.
    options.settings.headless = window.empty();
    // The factory runs when the renderer asks for its interpreter, so the scenes' blobs are
    // registered before the renderer receives it. `developer_mode` is captured by value because
    // the call may come after this function's own variables are gone.
    options.settings.interpreterFactory = [developer_mode](const RO64::InterpreterBindings& bindings) {
        auto interpreter = std::make_unique<RO64::RenderingTaskInterpreter>(bindings, developer_mode);
        register_scene_microcode(interpreter->interpreter().microcodeDatabase());
        return std::unique_ptr<RO64::TaskInterpreter>(std::move(interpreter));
    };
    guestos::renderer::GraphicsConfig config = guestos::renderer::get_graphics_config();
    config.res_option = 2; // the window's whole multiple of the console's 240 lines
    config.msaa_option = msaa_option;
    // At 0 the refresh fields stay as the current graphics configuration has them.
    if (refresh_rate > 0) {
        config.rr_option = 2;
        config.rr_manual_value = int32_t(refresh_rate);
    }
    auto context =
        std::make_unique<RO64::ApplicationContext>(rdram, window, developer_mode, config, std::move(options));
    // Without an application these adjustments are skipped and the context is still returned, so
    // callers have to check it themselves.
    if (RO64::Application* application = context->application()) {
        application->userConfig.filtering = RO64::UserConfiguration::Filtering::Nearest;
        application->updateUserConfig(false);
        // The toggle is called only when the inspector is wanted, and the tab is requested only if
        // the toggle reports true.
        if (open_inspector && application->toggleDebugFeature(0)) {
            application->requestDebuggerTab();
        }
    }
    return context;
}

bool keep_presented_images(guestos::renderer::RendererContext& context, const std::string& folder,
                           std::function<bool()> keeping, uint32_t limit, std::atomic<uint32_t>& kept) {
    // Either cast gives null when the object is of another kind, so a different context, a missing
    // application and a window's swap chain all end in the same false.
    auto* application_context = dynamic_cast<RO64::ApplicationContext*>(&context);
    RO64::Application* application =
        application_context != nullptr ? application_context->application() : nullptr;
    auto* swap_chain = application != nullptr
                           ? dynamic_cast<RO64::OffscreenSwapChain*>(application->getSwapChain())
                           : nullptr;
    if (swap_chain == nullptr) {
        return false;
    }
    // The presenting thread alone counts; the runner reads the count.
    swap_chain->setPresentedImageHook([folder, keeping = std::move(keeping), limit,
                                       &kept](const uint8_t* pixels, uint32_t width, uint32_t height) {
        // `keeping` is asked last, so it isn't called once the limit is reached or for pictures
        // smaller than 320 x 240.
        if (kept.load() >= limit || width < 320 || height < 240 || !keeping()) {
            return;
        }
        constexpr uint32_t kWidth = 320, kHeight = 240;
        std::vector<uint8_t> rgb(kWidth * kHeight * 3);
        for (uint32_t y = 0; y < kHeight; y++) {
            const uint32_t sy = uint32_t((y + 0.5) * height / kHeight);
            for (uint32_t x = 0; x < kWidth; x++) {
                const uint32_t sx = uint32_t((x + 0.5) * width / kWidth);
                // Source rows are taken as tightly packed, four bytes a pixel; the fourth byte is
                // dropped for the PPM.
                const uint8_t* p = pixels + (size_t(sy) * width + sx) * 4;
                std::copy(p, p + 3, rgb.begin() + (size_t(y) * kWidth + x) * 3);
            }
        }
        char name[32];
        std::snprintf(name, sizeof(name), "/present-%04u.ppm", kept.load());
        if (FILE* out = std::fopen((folder + name).c_str(), "wb")) {
            std::fprintf(out, "P6\n%u %u\n255\n", kWidth, kHeight);
            std::fwrite(rgb.data(), 1, rgb.size(), out);
            std::fclose(out);
            // Counted after the file is closed, so a reader of the count doesn't run ahead of the
            // writing. If the file can't be opened, the number stays free for the next picture.
            kept.fetch_add(1);
        }
    });
    return true;
}

} // namespace testgame
