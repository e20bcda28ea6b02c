#include "testgame/runner/window_renderer.h"

#include <unistd.h>

#include "platform/app_data.h"
#include "platform/display_connection.h"
#include "renderer/app/application_context.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "testgame/runner/scene_microcode.h"

namespace testgame {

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
                       uint32_t refresh_rate, bool open_inspector) {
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
    options.settings.interpreterFactory = [developer_mode](const RO64::InterpreterBindings& bindings) {
        auto interpreter = std::make_unique<RO64::RenderingTaskInterpreter>(bindings, developer_mode);
        register_scene_microcode(interpreter->interpreter().microcodeDatabase());
        return std::unique_ptr<RO64::TaskInterpreter>(std::move(interpreter));
    };
    guestos::renderer::GraphicsConfig config = guestos::renderer::get_graphics_config();
    config.res_option = 2; // the window's whole multiple of the console's 240 lines
    config.msaa_option = 0;
    if (refresh_rate > 0) {
        config.rr_option = 2;
        config.rr_manual_value = int32_t(refresh_rate);
    }
    auto context =
        std::make_unique<RO64::ApplicationContext>(rdram, window, developer_mode, config, std::move(options));
    if (RO64::Application* application = context->application()) {
        application->userConfig.filtering = RO64::UserConfiguration::Filtering::Nearest;
        application->updateUserConfig(false);
        if (open_inspector && application->toggleDebugFeature(0)) {
            application->requestDebuggerTab();
        }
    }
    return context;
}

} // namespace testgame
