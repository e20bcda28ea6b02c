// What the menus' renderer context asks of the renderer application, as one interface so that the
// context can be driven against a recording stand-in.
//
// The context fills the two records below, hands them to the application factory and from then on owns
// the application it gets back. `make_renderer_application` is the program's factory: the real renderer
// application (renderer/app) behind this interface.
//
// Graphics thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "renderer/app/user_configuration.h"
#include "renderer/front/application.h"
#include "rhi/render_records.h"

namespace recompui::renderer {

class TextureReplacements;

// What the application is built over. The buffers and register words are the context's own storage and
// outlive the application.
struct ApplicationCoreInfo {
    void* window = nullptr;          // the native window handle the runtime passed
    uint8_t* first_buffer = nullptr; // 64 zeroed bytes
    uint8_t* rdram = nullptr;
    uint8_t* second_buffer = nullptr; // 4096 zeroed bytes
    uint8_t* third_buffer = nullptr;  // 4096 zeroed bytes
    std::array<uint32_t*, 9> register_words{};
    std::array<const uint32_t*, 14> vi_registers{}; // in the runtime's order
    void (*check_interrupts)() = nullptr;
    uint64_t (*frame_swaps)() = nullptr;   // the game's frame swaps so far; null when nobody counts them
    const uint64_t* vi_retraces = nullptr; // the retraces run up to the registers' update; null: one each
};

struct ApplicationSetupInfo {
    std::wstring app_id = L"ro64";
    std::wstring data_folder;
    bool data_folder_in_local_app_data = true;
    bool portable = false;
};

// Three words, four flag bytes and a last word; the context writes the second word, the second flag and
// the last word.
struct HostConfiguration {
    uint32_t first = 0;
    uint32_t presentation = 0;
    uint32_t third = 0;
    std::array<uint8_t, 4> flags{};
    uint32_t last = 0;
};

class RendererApplication {
public:
    virtual ~RendererApplication() = default;

    // 0 success, 1 libraries, 2 API unsupported, 3 API failed to start, 4 no device; the application
    // may answer anything, the context refuses values above 4.
    virtual uint32_t setup(int64_t window_thread_id) = 0;
    // After set-up: the API settled on (0 D3D12, 1 Vulkan, 2 Metal, 3 Automatic for a forced backend),
    // the backend's name and the device's.
    virtual uint32_t resolved_graphics_api() const = 0;
    virtual std::string backend_name() const = 0;
    virtual std::string device_name() const = 0;
    virtual bool sample_positions_supported() const = 0;
    // Bit n set: 2^n samples supported for that format.
    virtual uint32_t sample_counts_supported(rhi::RenderFormat format) const = 0;

    virtual void set_full_screen(bool on) = 0;
    // Hands `user_config` to the render threads.
    virtual void update_user_config(bool discard_framebuffers) = 0;
    virtual void update_multisampling() = 0;
    // Hands `host_config` to the render threads.
    virtual void update_host_config() = 0;

    // One graphics task: the interpreter's signal-processor reset, its microcode selection, the list.
    virtual void reset_rsp() = 0;
    virtual void setup_microcode(uint32_t text_address, uint32_t data_address, bool full_reset) = 0;
    virtual void process_display_lists(uint8_t* rdram, uint32_t start, uint32_t end, bool high_level) = 0;

    // The state hub's calls that draw a placeholder frame.
    virtual void begin_profile() = 0;
    virtual void set_color_image(uint8_t format, uint8_t size, uint16_t width, uint32_t address) = 0;
    virtual void set_other_mode(uint32_t high, uint32_t low) = 0;
    virtual void fill_rect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) = 0;
    virtual void full_sync() = 0;
    virtual void end_profile() = 0;

    virtual void update_screen() = 0;
    virtual void end() = 0;

    // What the window and swap chain report.
    virtual uint32_t display_refresh_rate() = 0;
    virtual uint32_t swap_chain_height() = 0;

    // The texture cache's packs; null when this renderer has no texture cache.
    virtual TextureReplacements* texture_replacements() = 0;

    RO64::UserConfiguration user_config;
    HostConfiguration host_config;
};

using ApplicationFactory = std::function<std::unique_ptr<RendererApplication>(const ApplicationCoreInfo&,
                                                                              const ApplicationSetupInfo&)>;

// The renderer application itself behind the interface. `settings` carries what the program adds (its
// task interpreter); the records decide the window, memory, registers and identity.
std::unique_ptr<RendererApplication> make_renderer_application(const ApplicationCoreInfo& core,
                                                               const ApplicationSetupInfo& setup,
                                                               RO64::ApplicationSettings settings);

} // namespace recompui::renderer
