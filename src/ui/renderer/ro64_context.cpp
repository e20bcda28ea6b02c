/*
 * Builds the renderer application from process-wide storage and the runtime's registers, sets it
 * up once, then forwards each frame's work to it. The constructor decides everything: when set-up
 * fails it drops the application, and every later call checks for null and either does nothing or
 * returns a fallback. Settings changes are written into the application's own configuration
 * records first and then handed over with an update call. Values for the settings pages sit in one
 * mutex-guarded record, which the free functions at the end read by copy.
 */
#include "ui/renderer/ro64_context.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "guestos/events.h"
#include "guestos/video_interface.h"
#include "renderer/app/graphics_settings.h"
#include "ui/render/ui_renderer.h"

namespace recompui::renderer {

namespace {

using guestos::renderer::GraphicsConfig;
using UC = RO64::UserConfiguration;

// Storage the application is built over; zero-filled and kept for the life of the process.
uint8_t first_buffer[64];
uint8_t second_buffer[4096];
uint8_t third_buffer[4096];
// The application receives a pointer to each element rather than a copy, so all contexts in the
// process share these words.
std::array<uint32_t, 9> register_words{};

// Gives the application a callable function rather than null; checking interrupts does nothing
// here.
void no_interrupt_check() {}

// One lock covers all the fields, so the names, the level and the hooks are read and written under
// it.
struct Published {
    std::mutex mutex;
    std::string api_name;
    std::string device_name;
    int msaa_level = 0;
    bool sample_positions = false;
    SettingsPageHooks hooks;
};

// A function-local static is built on first use, so hooks can be registered before any context
// exists.
Published& published() {
    static Published values;
    return values;
}

// Returns a copy so that the caller runs a hook after the lock is released. A hook that called
// `get_max_msaa_level` under the lock would block on the same non-recursive mutex.
SettingsPageHooks settings_hooks() {
    std::lock_guard lock(published().mutex);
    return published().hooks;
}

// `_Exit` runs no destructors or exit handlers, so both streams are flushed by hand first.
[[noreturn]] void unhandled(const char* what) {
    std::fprintf(stderr, "Unhandled `%s` ?\n", what);
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(1);
}

} // namespace

int max_msaa_level(uint32_t color_sample_counts, uint32_t depth_sample_counts) {
    // Only counts that both formats support survive. Colour 15 (1, 2, 4, 8) and depth 7 (1, 2, 4)
    // leave 7, which has the bits for 2 and 4 but not 8, so the level is 2.
    const uint32_t both = color_sample_counts & depth_sample_counts;
    if ((both & 2u) == 0) {
        return 0;
    }
    if ((both & 4u) == 0) {
        return 1;
    }
    return (both & 8u) != 0 ? 3 : 2;
}

RO64Context::RO64Context(uint8_t* rdram, guestos::WindowHandle window, uint32_t presentation,
                         bool developer_mode, const GraphicsConfig& config, RO64ContextOptions options)
    : rdram_(rdram) {
    // The application's set-up starts the menus through these, so they go in first.
    if (options.install_render_hooks) {
        install_render_hooks();
    }

    ApplicationCoreInfo core;
    // All these pointers are borrowed: `rdram` and the VI registers have to outlive the
    // application.
    core.window = window.window;
    core.first_buffer = first_buffer;
    core.rdram = rdram;
    core.second_buffer = second_buffer;
    core.third_buffer = third_buffer;
    for (size_t i = 0; i < core.register_words.size(); ++i) {
        core.register_words[i] = &register_words[i];
    }
    const uint32_t* vi =
        options.vi_registers != nullptr ? options.vi_registers : guestos::get_vi_regs()->data();
    for (size_t i = 0; i < core.vi_registers.size(); ++i) {
        core.vi_registers[i] = vi + i;
    }
    core.check_interrupts = no_interrupt_check;
    core.frame_swaps = guestos::vi_swap_count;
    // Registers of a test's own come with no retraces of the runtime's.
    core.vi_retraces = options.vi_registers != nullptr ? nullptr : guestos::get_vi_retraces();
    const ApplicationSetupInfo setup_info;
    // The result is used without a check, so a factory has to return an application, never null.
    application_ = options.factory ? options.factory(core, setup_info)
                                   : make_renderer_application(core, setup_info, options.settings);

    // The records are filled before `setup` so that it starts from them; no update call follows in
    // the constructor.
    RO64::applyGraphicsConfig(config, application_->user_config, true);
    application_->host_config.presentation = presentation;
    application_->host_config.flags[1] = 1;
    application_->host_config.last = 1;
    application_->user_config.developerMode = developer_mode;
    // Reads the field it overwrites, so it has to come after the graphics settings have been
    // applied.
    application_->user_config.graphicsAPI =
        RO64::configuredGraphicsAPI(application_->user_config.graphicsAPI);

    const uint32_t result = application_->setup(window.thread_id);
    // Checked before the cast, so a value outside the five known results ends the process instead
    // of becoming an unknown status.
    if (result > 4) {
        unhandled("RO64::Application::SetupResult");
    }
    setup_status_ = static_cast<guestos::renderer::RendererSetupStatus>(result);
    // Asked before the result is acted on, so the API is recorded for a failed set-up too. An
    // application must therefore be able to answer this after failing.
    const uint32_t resolved = application_->resolved_graphics_api();
    if (resolved > 3) {
        unhandled("RO64::UserConfiguration::GraphicsAPI");
    }
    chosen_api_ = RO64::runtimeApiId(static_cast<UC::GraphicsAPI>(resolved));
    // Without an application `is_usable` is false, while the status and API recorded above remain
    // readable. Nothing is published.
    if (result != 0) {
        application_.reset();
        return;
    }

    application_->set_full_screen(config.wm_option == 1);
    // Without programmable sample positions the level is 0, whatever sample counts the device
    // supports.
    const bool sample_positions = application_->sample_positions_supported();
    const int level =
        sample_positions
            ? max_msaa_level(application_->sample_counts_supported(rhi::RenderFormat::R8G8B8A8_UNORM),
                             application_->sample_counts_supported(rhi::RenderFormat::D32_FLOAT))
            : 0;
    // Copied out under the lock and called after it, for the reason given at `settings_hooks`.
    SettingsPageHooks hooks;
    {
        Published& values = published();
        std::lock_guard lock(values.mutex);
        values.api_name = application_->backend_name();
        values.device_name = application_->device_name();
        values.msaa_level = level;
        values.sample_positions = sample_positions;
        hooks = values.hooks;
    }
    if (hooks.update_msaa_availability != nullptr) {
        hooks.update_msaa_availability(sample_positions);
    }
}

RO64Context::~RO64Context() {
    texture_packs_ = {};
    application_.reset();
}

bool RO64Context::apply_graphics_config(const GraphicsConfig& previous, const GraphicsConfig& next) {
    if (previous == next || application_ == nullptr) {
        return false;
    }
    // Switching the window mode is a separate call, made only on a real change.
    if (previous.wm_option != next.wm_option) {
        application_->set_full_screen(next.wm_option == 1);
    }
    RO64::applyGraphicsConfig(next, application_->user_config, false);
    // Only options in this list make the framebuffers be discarded; any other change keeps them.
    const bool discard = previous.res_option != next.res_option || previous.ar_option != next.ar_option ||
                         previous.msaa_option != next.msaa_option || previous.ds_option != next.ds_option;
    application_->update_user_config(discard);
    // Comes after `update_user_config`, so the new configuration has been handed over by then.
    if (previous.msaa_option != next.msaa_option) {
        application_->update_multisampling();
    }
    return true;
}

void RO64Context::refresh_host_presentation() {
    if (application_ == nullptr) {
        return;
    }
    // Replaces the presentation value given at construction; the render threads get it through the
    // update call.
    application_->host_config.presentation = 2;
    application_->update_host_config();
}

void RO64Context::process_display_list(const uint8_t* task) {
    if (application_ == nullptr) {
        return;
    }
    // Runs before the task so that its display list is drawn with the new packs. The state is
    // updated even when the application has no texture cache.
    apply_texture_pack_actions(texture_packs_, application_->texture_replacements());
    // The runtime's copy keeps the task record's words in host order.
    uint32_t words[16];
    // Reads 64 bytes, so `task` must point to a whole record; copying puts no alignment demand on
    // it.
    std::memcpy(words, task, sizeof(words));
    // Keeps the low 26 bits, turning an address such as 0x80123450 into the offset 0x00123450.
    constexpr uint32_t kAddressMask = 0x3FFFFFF;
    application_->reset_rsp();
    application_->setup_microcode(words[4] & kAddressMask, words[6] & kAddressMask, true);
    application_->process_display_lists(rdram_, words[12] & kAddressMask, 0, true);
}

void RO64Context::present_placeholder_frame(uint32_t framebuffer_address) {
    if (application_ == nullptr) {
        return;
    }
    application_->begin_profile();
    // The target image and mode must be set before the rectangle that is drawn with them.
    application_->set_color_image(0, 2, 320, framebuffer_address);
    // The fill cycle type.
    application_->set_other_mode(0x00382C30, 0);
    // 320 x 240 pixels in 10.2 fixed point, with the fill colour the display processor holds.
    application_->fill_rect(0, 0, 1280, 960);
    application_->full_sync();
    application_->end_profile();
}

void RO64Context::refresh_screen() {
    if (application_ == nullptr) {
        return;
    }
    const uint32_t rate = application_->display_refresh_rate();
    if (rate != last_refresh_rate_ && rate != 0) {
        const SettingsPageHooks hooks = settings_hooks();
        if (hooks.set_refresh_rate_text != nullptr) {
            hooks.set_refresh_rate_text(rate);
        }
    }
    // Zero is stored as well, so the sequence 60, 0, 60 reports 60 to the hook twice.
    last_refresh_rate_ = rate;
    application_->update_screen();
}

// The application stays owned after `end`, so `is_usable` does not change here.
void RO64Context::stop_rendering() {
    if (application_ != nullptr) {
        application_->end();
    }
}

uint32_t RO64Context::display_refresh_rate() {
    // Without an application this is the last polled rate, 0 if there was none.
    return application_ != nullptr ? application_->display_refresh_rate() : last_refresh_rate_;
}

float RO64Context::render_scale() {
    if (application_ == nullptr) {
        return 1.0f;
    }
    return RO64::resolutionScaleOf(application_->user_config, application_->swap_chain_height());
}

std::unique_ptr<RO64Context> create_render_context(uint8_t* rdram, guestos::WindowHandle window,
                                                   uint32_t presentation, bool developer_mode,
                                                   RO64ContextOptions options) {
    // The graphics settings are read at this moment; later changes arrive through
    // `apply_graphics_config`.
    return std::make_unique<RO64Context>(rdram, window, presentation, developer_mode,
                                         guestos::renderer::get_graphics_config(), std::move(options));
}

std::string get_graphics_api_name() {
    std::lock_guard lock(published().mutex);
    return published().api_name;
}

std::string get_device_name() {
    std::lock_guard lock(published().mutex);
    return published().device_name;
}

int get_max_msaa_level() {
    std::lock_guard lock(published().mutex);
    return published().msaa_level;
}

bool get_sample_positions_supported() {
    std::lock_guard lock(published().mutex);
    return published().sample_positions;
}

// Replaces both hooks together. The availability hook is called only from the context's
// constructor, so it has to be registered before then to be told.
void set_settings_page_hooks(SettingsPageHooks hooks) {
    std::lock_guard lock(published().mutex);
    published().hooks = hooks;
}

} // namespace recompui::renderer
