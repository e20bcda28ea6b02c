/*
 * Builds one Application from the runtime's settings and passes the runtime's calls on to it. The
 * constructor fills in the bindings and the configuration, then runs set-up and drops the
 * application if that fails. For that reason the methods that use application_ later test it for
 * null and then do nothing or return a fallback. Settings changes go through the same mapping as
 * the first settings did.
 */
#include "testgame/runner/application_context.h"

#include "guestos/events.h"
#include "renderer/app/graphics_settings.h"

#include <cstdio>
#include <cstring>

namespace RO64 {

using guestos::renderer::GraphicsConfig;

ApplicationContext::ApplicationContext(uint8_t* rdram, guestos::WindowHandle window, bool developerMode,
                                       const GraphicsConfig& config, ApplicationContextOptions options)
    : rdram_(rdram) {
    ConsoleBindings bindings;
    bindings.rdram = rdram;
    bindings.rdramSize = options.rdramSize;
    // Points into a member declared before application_ and so destroyed after it; with the two
    // swapped, the application could be left with a dangling pointer during its teardown.
    bindings.miInterrupt = &registerWords_[0];
    const uint32_t* vi =
        options.viRegisters != nullptr ? options.viRegisters : guestos::get_vi_regs()->data();
    for (size_t i = 0; i < bindings.viRegisters.size(); ++i) {
        // Binds addresses, not values, so a later read sees what the register block holds then;
        // the block has to outlive the application.
        bindings.viRegisters[i] = vi + i;
    }
    bindings.viRetraces = options.viRegisters != nullptr ? nullptr : guestos::get_vi_retraces();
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
    // Takes the value userConfig holds by now, so it has to come after applyGraphicsConfig and
    // before setup.
    application_->userConfig.graphicsAPI = configuredGraphicsAPI(application_->userConfig.graphicsAPI);
    application_->enhancementConfig.presentationMode =
        EnhancementConfiguration::PresentationMode::PresentEarly;

    const Application::SetupResult result = application_->setup(uint32_t(window.thread_id));
    // Converted by number, so the two enumerations have to agree value for value. The status and
    // the API are stored before the reset below, which destroys the object they come from.
    setup_status_ = static_cast<guestos::renderer::RendererSetupStatus>(result);
    // The runtime's numbering has no OpenGL: it counts as the automatic choice there.
    chosen_api_ = application_->backend == GraphicsBackend::Vulkan
                      ? runtimeApiId(application_->resolvedGraphicsAPI)
                      : guestos::renderer::GraphicsApiId(0);
    if (result != Application::SetupResult::Success) {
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
    if (previous.wm_option != next.wm_option) {
        application_->setFullScreen(next.wm_option == 1);
    }
    applyGraphicsConfig(next, application_->userConfig, false);
    // A window mode change alone leaves this false: wm_option going from 0 to 1 gives
    // setFullScreen(true) and updateUserConfig(false), while a new msaa_option gives
    // updateUserConfig(true) and then updateMultisampling.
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
    // Copies sixteen words, so task must point at 64 readable bytes; it need not be aligned.
    std::memcpy(words, task, sizeof(words));
    // Keeps the low 26 bits, which turns a segment address into an offset from rdram_: 0x80123450
    // becomes 0x00123450.
    constexpr uint32_t kAddressMask = 0x3FFFFFF;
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
    lastRefreshRate_ = display_refresh_rate();
    application_->updateScreen();
}

void ApplicationContext::stop_rendering() {
    if (application_ != nullptr) {
        // application_ stays set after this, so is_usable still reports true.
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
    uint32_t height = 0;
    {
        // The lock covers the read of the height and is released before the scale is worked out.
        SharedLock lock(*shared);
        height = shared->swapChainHeight;
    }
    return resolutionScaleOf(application_->userConfig, height);
}

} // namespace RO64
