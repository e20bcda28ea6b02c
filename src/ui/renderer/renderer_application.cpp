// The renderer application behind the renderer context's interface.
#include "ui/renderer/renderer_application.h"

#include <string>

#include "renderer/app/graphics_settings.h"
#include "ui/renderer/texture_replacements.h"

namespace recompui::renderer {

namespace {

// Forwards the runtime's renderer calls to one RO64::Application. The constructor only gathers
// bindings and settings; setup() builds the application from them, and most other methods
// dereference application_ unchecked, so setup() has to run first. Configuration flows through
// user_config and host_config, which live outside the class: setup() and the update methods copy
// them into the application before it acts on them. The object also serves as its own
// TextureReplacements, so that interface lives exactly as long as the adapter.
class ApplicationAdapter final : public RendererApplication, public TextureReplacements {
public:
    ApplicationAdapter(const ApplicationCoreInfo& core, const ApplicationSetupInfo& setup_info,
                       RO64::ApplicationSettings settings)
        : window_(core.window) {
        bindings_.rdram = core.rdram;
        bindings_.rdramSize = 0x20000000;
        bindings_.miInterrupt = core.register_words[0];
        // The bound comes from the bindings' side, so core.vi_registers must supply at least that
        // many entries.
        for (size_t i = 0; i < bindings_.viRegisters.size(); ++i) {
            bindings_.viRegisters[i] = core.vi_registers[i];
        }
        // A null callback leaves the binding's own default in place, and frame_swaps below is
        // treated alike. vi_retraces is assigned without a check, so a null there would replace
        // the default.
        if (core.check_interrupts != nullptr) {
            bindings_.checkInterrupts = core.check_interrupts;
        }
        bindings_.viRetraces = core.vi_retraces;
        if (core.frame_swaps != nullptr) {
            bindings_.frameSwaps = core.frame_swaps;
        }
        settings.appId.assign(setup_info.app_id.begin(), setup_info.app_id.end());
        // An empty folder keeps the dataPath the caller put in settings, whereas
        // useDefaultDataPath is overwritten in either case.
        if (!setup_info.data_folder.empty()) {
            settings.dataPath = setup_info.data_folder;
        }
        settings.useDefaultDataPath = setup_info.data_folder_in_local_app_data;
        settings_ = std::move(settings);
    }

    ~ApplicationAdapter() override = default;

    // The order matters: the window binding has to be filled in before the application is
    // constructed from bindings_, and both configurations have to be in place before its own setup
    // runs. The result goes back as its plain number.
    uint32_t setup(int64_t window_thread_id) override {
        // With no host window, or when headless, bindings_.window is left untouched. A failed
        // lookup is only reported, and set-up carries on with a null window.
        if (window_ != nullptr && !settings_.headless) {
            bindings_.window = RO64::sdlWindowFromHandle(guestos::WindowHandle{window_, window_thread_id});
            if (bindings_.window == nullptr) {
                std::fputs(
                    "The host's window is not an SDL window of this process; the renderer opens its own.\n",
                    stderr);
            }
        }
        application_ = std::make_unique<RO64::Application>(bindings_, settings_);
        application_->userConfig = user_config;
        apply_host_config();
        const auto result = application_->setup(uint32_t(window_thread_id));
        // Takes back whatever set-up left in the application's copy, whatever the result was.
        // Otherwise the next update_user_config() would push the old values over it.
        user_config = application_->userConfig;
        return static_cast<uint32_t>(result);
    }

    // OpenGL has no place in the runtime's numbering: it counts as the automatic choice.
    uint32_t resolved_graphics_api() const override {
        const auto api = application_->backend == RO64::GraphicsBackend::Vulkan
                             ? application_->resolvedGraphicsAPI
                             : RO64::UserConfiguration::GraphicsAPI::Automatic;
        return static_cast<uint32_t>(api);
    }
    std::string backend_name() const override { return application_->graphicsAPIName; }
    std::string device_name() const override {
        const rhi::RenderDevice* device = application_->getDevice();
        return device != nullptr ? device->getDescription().name : std::string();
    }
    bool sample_positions_supported() const override {
        const rhi::RenderDevice* device = application_->getDevice();
        return device != nullptr && device->getCapabilities().sampleLocations;
    }
    // Without a device the answer is 1 rather than 0, so a caller still has a count to work with.
    uint32_t sample_counts_supported(rhi::RenderFormat format) const override {
        const rhi::RenderDevice* device = application_->getDevice();
        return device != nullptr ? device->getSampleCountsSupported(format) : 1u;
    }

    void set_full_screen(bool on) override { application_->setFullScreen(on); }
    void update_user_config(bool discard_framebuffers) override {
        // Replaces the whole configuration, so a change made only in the application's copy is
        // lost here.
        application_->userConfig = user_config;
        application_->updateUserConfig(discard_framebuffers);
    }
    void update_multisampling() override { application_->updateMultisampling(); }
    void update_host_config() override {
        apply_host_config();
        application_->updateHostConfig();
    }

    // The task interpreter resets its signal-processor state when it selects the microcode.
    void reset_rsp() override {}
    // The call is dropped when there is no interpreter, and the unnamed flag is ignored.
    void setup_microcode(uint32_t text_address, uint32_t data_address, bool) override {
        if (RO64::TaskInterpreter* interpreter = application_->getTaskInterpreter()) {
            interpreter->setupMicrocode(text_address, data_address);
        }
    }
    void process_display_lists(uint8_t* rdram, uint32_t start, uint32_t end, bool high_level) override {
        application_->processDisplayLists(rdram, start, end, high_level);
    }

    // The application draws the whole placeholder frame (colour image, fill cycle, fill rectangle, full
    // sync) through its task interpreter; the calls before the sync only say where.
    void begin_profile() override {}
    // Of the four arguments only the address is kept, for full_sync() to use. It isn't cleared
    // afterwards, so a second sync without a new address draws to the same place; before the first
    // call it is 0.
    void set_color_image(uint8_t, uint8_t, uint16_t, uint32_t address) override { placeholder_ = address; }
    void set_other_mode(uint32_t, uint32_t) override {}
    void fill_rect(int32_t, int32_t, int32_t, int32_t) override {}
    void full_sync() override { application_->drawPlaceholderFrame(placeholder_); }
    void end_profile() override {}

    void update_screen() override { application_->updateScreen(); }
    void end() override { application_->end(); }

    // Returns 0 while there are no shared resources, so callers must be ready for a rate of 0.
    uint32_t display_refresh_rate() override {
        RO64::SharedQueueResources* shared = application_->getSharedResources();
        if (shared == nullptr) {
            return 0;
        }
        // The lock is released only after the return value has been copied out.
        RO64::SharedLock lock(*shared);
        return shared->displayRefreshRate;
    }
    uint32_t swap_chain_height() override {
        RO64::SharedQueueResources* shared = application_->getSharedResources();
        if (shared == nullptr) {
            return 0;
        }
        RO64::SharedLock lock(*shared);
        return shared->swapChainHeight;
    }

    // Null until the application exists and has a texture cache, so a caller that got null before
    // setup() has to ask again. The pointer refers to this adapter and must not be deleted by the
    // caller.
    TextureReplacements* texture_replacements() override {
        return application_ != nullptr && application_->getTextureCache() != nullptr ? this : nullptr;
    }
    void load_replacements(const std::vector<ReplacementSource>& sources) override {
        std::vector<RO64::ReplacementDirectory> packs;
        // Keeps the order of sources and hands over all packs in a single call.
        for (const auto& [path, root] : sources) {
            packs.push_back({path, root});
        }
        application_->loadTexturePacks(packs);
    }
    void clear_replacements() override { application_->unloadTexturePacks(); }

private:
    using Presentation = RO64::EnhancementConfiguration::PresentationMode;

    // Values up to 2 are cast directly, so the host's numbering must match the enumeration there;
    // a 3, for example, becomes PresentEarly. This only stores the mode: update_host_config() must
    // still tell a running application to apply it.
    void apply_host_config() {
        application_->enhancementConfig.presentationMode =
            host_config.presentation <= 2 ? static_cast<Presentation>(host_config.presentation)
                                          : Presentation::PresentEarly;
    }

    void* window_;
    RO64::ConsoleBindings bindings_;
    RO64::ApplicationSettings settings_;
    // Declared after bindings_ and settings_, so it is destroyed before them. Empty until setup().
    std::unique_ptr<RO64::Application> application_;
    uint32_t placeholder_ = 0;
};

} // namespace

// The returned adapter holds no application yet; the caller has to run setup() on it before
// drawing or querying the device.
std::unique_ptr<RendererApplication> make_renderer_application(const ApplicationCoreInfo& core,
                                                               const ApplicationSetupInfo& setup,
                                                               RO64::ApplicationSettings settings) {
    return std::make_unique<ApplicationAdapter>(core, setup, std::move(settings));
}

} // namespace recompui::renderer
