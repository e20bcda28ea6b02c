/*
 * Adapts the runtime's renderer interface to one owned `Application` and turns the runtime's
 * numeric settings into that application's user configuration. The constructor binds console
 * memory and registers, fills the configuration and only then runs set-up; if set-up fails it
 * drops the application, so the later calls test `application_` before using it. Settings changes
 * go through the same `applyGraphicsConfig` as construction, so both map a number alike. The swap
 * chain height and display refresh rate come from `SharedQueueResources` and are copied out under
 * its lock.
 */
#include "renderer/app/application_context.h"

#include "guestos/events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace RO64 {

namespace {

using guestos::renderer::GraphicsConfig;
using UC = UserConfiguration;

// An enumeration value from the settings, or the enumeration's first value when it is out of range.
template <typename E> E settingEnum(uint32_t value, uint32_t last) {
    return static_cast<E>(value <= last ? value : 0);
}

bool environmentSet(const char* name) {
    return std::getenv(name) != nullptr;
}

} // namespace

guestos::renderer::GraphicsApiId runtimeApiId(UC::GraphicsAPI api) {
    switch (api) {
    case UC::GraphicsAPI::D3D12:
        return 1;
    case UC::GraphicsAPI::Vulkan:
        return 2;
    case UC::GraphicsAPI::Metal:
        return 3;
    default:
        return 0;
    }
}

void applyGraphicsConfig(const GraphicsConfig& config, UC& userConfig, bool construction) {
    if (construction) {
        // Options 1 to 3 lie one above the enumeration's values, so 1 becomes 0 and 3 becomes 2.
        // Zero and anything above 3 mean automatic, which also keeps the subtraction from
        // wrapping.
        userConfig.graphicsAPI = (config.api_option >= 1 && config.api_option <= 3)
                                     ? static_cast<UC::GraphicsAPI>(config.api_option - 1)
                                     : UC::GraphicsAPI::Automatic;
    }
    // Indexed by `res_option`. Slot 2 is never read, because option 2 takes the window-scaled
    // branch below, as does anything above 4.
    static constexpr double kMultipliers[5] = {1.0, 2.0, 0.0, 3.0, 4.0};
    if (config.res_option <= 4 && config.res_option != 2) {
        userConfig.resolution = UC::Resolution::Manual;
        // The downsampling factor is 1 for options 0 and 1 and is capped at 32. It also multiplies
        // the rendering scale: `res_option` 3 with `ds_option` 2 gives 3.0 * 2 = 6.0.
        userConfig.downsampleMultiplier =
            config.ds_option >= 2 ? int32_t(std::min(config.ds_option, 32u)) : 1;
        userConfig.resolutionMultiplier = kMultipliers[config.res_option] * userConfig.downsampleMultiplier;
    } else {
        userConfig.resolution = UC::Resolution::WindowIntegerScale;
        userConfig.downsampleMultiplier = 1;
    }
    if (config.hr_option == 1) {
        userConfig.extAspectRatio = UC::AspectRatio::Manual;
        userConfig.extAspectTarget = 16.0 / 9.0;
    } else if (config.hr_option == 2) {
        userConfig.extAspectRatio = UC::AspectRatio::Expand;
    } else {
        userConfig.extAspectRatio = UC::AspectRatio::Original;
    }
    userConfig.aspectRatio = settingEnum<UC::AspectRatio>(config.ar_option, 2);
    userConfig.antialiasing = settingEnum<UC::Antialiasing>(config.msaa_option, 3);
    userConfig.refreshRate = settingEnum<UC::RefreshRate>(config.rr_option, 2);
    userConfig.refreshRateTarget = config.rr_manual_value;
    switch (config.hpfb_option) {
    case 1:
        userConfig.internalColorFormat = UC::InternalColorFormat::High;
        break;
    case 2:
        userConfig.internalColorFormat = UC::InternalColorFormat::Standard;
        break;
    default:
        userConfig.internalColorFormat = UC::InternalColorFormat::Automatic;
        break;
    }
    userConfig.displayBuffering = UC::DisplayBuffering::Triple;
}

UC::GraphicsAPI configuredGraphicsAPI(UC::GraphicsAPI fromSettings) {
    const char* forced = std::getenv("VX64_GRAPHICS_API");
    // Both variables must be present before the settings are overridden;
    // `VELTO_GRAPHICS_AUTOMATIC` has no effect without them. An unrecognised name then gives
    // Automatic, not the choice from the settings.
    if (forced == nullptr || !environmentSet("VELTO_GRAPHICS_STRICT")) {
        return fromSettings;
    }
    UC::GraphicsAPI api = UC::GraphicsAPI::Automatic;
    if (std::strcmp(forced, "d3d12") == 0) {
        api = UC::GraphicsAPI::D3D12;
    } else if (std::strcmp(forced, "vulkan") == 0) {
        api = UC::GraphicsAPI::Vulkan;
    }
    if (environmentSet("VELTO_GRAPHICS_AUTOMATIC")) {
        api = UC::GraphicsAPI::Automatic;
    }
    return api;
}

float resolutionScaleOf(const UC& userConfig, uint32_t swapChainHeight) {
    if (userConfig.resolution == UC::Resolution::Manual) {
        return float(userConfig.resolutionMultiplier);
    }
    if (userConfig.resolution == UC::Resolution::WindowIntegerScale && swapChainHeight != 0) {
        // Rounds up to whole multiples of 240 lines: a height of 1080 gives 1319 / 240 = 5, while
        // exactly 240 gives 1.
        return std::max(1.0f, float((swapChainHeight + 239) / 240));
    }
    return 1.0f;
}

ApplicationContext::ApplicationContext(uint8_t* rdram, guestos::WindowHandle window, bool developerMode,
                                       const GraphicsConfig& config, ApplicationContextOptions options)
    : rdram_(rdram) {
    ConsoleBindings bindings;
    bindings.rdram = rdram;
    bindings.rdramSize = options.rdramSize;
    // The application keeps a pointer into this object. `registerWords_` is declared before
    // `application_`, so it is destroyed after it and the pointer stays valid for the
    // application's whole life.
    bindings.miInterrupt = &registerWords_[0];
    const uint32_t* vi =
        options.viRegisters != nullptr ? options.viRegisters : guestos::get_vi_regs()->data();
    for (size_t i = 0; i < bindings.viRegisters.size(); ++i) {
        // Binds the address of each register, not its present value, so the block behind `vi` has
        // to outlive the application.
        bindings.viRegisters[i] = vi + i;
    }
    if (!window.empty() && !options.settings.headless) {
        bindings.window = sdlWindowFromHandle(window);
        if (bindings.window == nullptr) {
            std::fputs(
                "The host's window is not an SDL window of this process; the renderer opens its own.\n",
                stderr);
        }
    }
    application_ = std::make_unique<Application>(bindings, options.settings);
    applyGraphicsConfig(config, application_->userConfig, true);
    application_->userConfig.developerMode = developerMode;
    // Has to follow `applyGraphicsConfig`, which writes `graphicsAPI` at construction and would
    // otherwise overwrite the environment's choice.
    application_->userConfig.graphicsAPI = configuredGraphicsAPI(application_->userConfig.graphicsAPI);
    application_->enhancementConfig.presentationMode =
        EnhancementConfiguration::PresentationMode::PresentEarly;

    const Application::SetupResult result = application_->setup(uint32_t(window.thread_id));
    // The result is converted by number, so the two enumerations must keep matching values.
    setup_status_ = static_cast<guestos::renderer::RendererSetupStatus>(result);
    // The runtime's numbering has no OpenGL: it counts as the automatic choice there.
    chosen_api_ = application_->backend == GraphicsBackend::Vulkan
                      ? runtimeApiId(application_->resolvedGraphicsAPI)
                      : guestos::renderer::GraphicsApiId(0);
    if (result != Application::SetupResult::Success) {
        // The backend and resolved API were read above because they are gone after this reset.
        // From here `is_usable` answers false, while `setup_status_` still holds the reason.
        application_.reset();
        return;
    }
    application_->setFullScreen(config.wm_option == 1);
}

ApplicationContext::~ApplicationContext() = default;

bool ApplicationContext::apply_graphics_config(const GraphicsConfig& previous, const GraphicsConfig& next) {
    if (previous == next || application_ == nullptr) {
        return false;
    }
    // Window mode is handled here because `applyGraphicsConfig` does not touch `wm_option`. The
    // API is left alone too, since `construction` is false.
    if (previous.wm_option != next.wm_option) {
        application_->setFullScreen(next.wm_option == 1);
    }
    applyGraphicsConfig(next, application_->userConfig, false);
    // Only resolution, aspect ratio, multisampling and downsampling changes ask for a discard; a
    // new refresh rate alone passes false.
    const bool discard = previous.res_option != next.res_option || previous.ar_option != next.ar_option ||
                         previous.msaa_option != next.msaa_option || previous.ds_option != next.ds_option;
    application_->updateUserConfig(discard);
    if (previous.msaa_option != next.msaa_option) {
        application_->updateMultisampling();
    }
    return true;
}

void ApplicationContext::refresh_host_presentation() {
    if (application_ == nullptr) {
        return;
    }
    application_->enhancementConfig.presentationMode =
        EnhancementConfiguration::PresentationMode::PresentEarly;
    application_->updateHostConfig();
}

void ApplicationContext::process_display_list(const uint8_t* task) {
    if (application_ == nullptr) {
        return;
    }
    // The runtime's copy keeps the task record's words in host order.
    uint32_t words[16];
    // Copies the first 64 bytes of the task, so `task` must have that many readable; copying also
    // avoids relying on its alignment.
    std::memcpy(words, task, sizeof(words));
    constexpr uint32_t kAddressMask = 0x3FFFFFF;
    // The microcode is selected before the list runs. The mask keeps the low 26 bits, turning an
    // address such as 0x80123456 into the offset 0x00123456. Without an interpreter the selection
    // is skipped and the list is still handed on.
    if (TaskInterpreter* interpreter = application_->getTaskInterpreter()) {
        interpreter->setupMicrocode(words[4] & kAddressMask, words[6] & kAddressMask);
    }
    application_->processDisplayLists(rdram_, words[12] & kAddressMask, 0, true);
}

void ApplicationContext::present_placeholder_frame(uint32_t framebuffer) {
    // Drawn by the task interpreter (the stand-in draws nothing); the next screen update shows it.
    if (application_ != nullptr) {
        application_->drawPlaceholderFrame(framebuffer);
    }
}

void ApplicationContext::refresh_screen() {
    if (application_ == nullptr) {
        return;
    }
    // Remembers the rate for the times when `display_refresh_rate` finds no shared resources. That
    // call has released its lock before `updateScreen` starts.
    lastRefreshRate_ = display_refresh_rate();
    application_->updateScreen();
}

void ApplicationContext::stop_rendering() {
    if (application_ != nullptr) {
        // The application is ended but not released, so `is_usable` still answers true until this
        // object is destroyed.
        application_->end();
    }
}

uint32_t ApplicationContext::display_refresh_rate() {
    SharedQueueResources* shared = application_ != nullptr ? application_->getSharedResources() : nullptr;
    if (shared == nullptr) {
        return lastRefreshRate_;
    }
    SharedLock lock(*shared);
    return shared->displayRefreshRate;
}

float ApplicationContext::render_scale() {
    SharedQueueResources* shared = application_ != nullptr ? application_->getSharedResources() : nullptr;
    if (shared == nullptr) {
        return 1.0f;
    }
    // The lock covers only the copy of the height. Zero, as before a swap chain has a size, makes
    // a window-scaled setting answer 1.0.
    uint32_t height = 0;
    {
        SharedLock lock(*shared);
        height = shared->swapChainHeight;
    }
    return resolutionScaleOf(application_->userConfig, height);
}

std::unique_ptr<guestos::renderer::RendererContext>
createApplicationContext(uint8_t* rdram, guestos::WindowHandle window, bool developerMode) {
    return std::make_unique<ApplicationContext>(rdram, window, developerMode,
                                                guestos::renderer::get_graphics_config());
}

} // namespace RO64
