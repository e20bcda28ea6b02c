/*
 * Maps the runtime's numeric graphics options to the renderer's user configuration and answers
 * questions about the result. A context first calls `applyGraphicsConfig`, then may pass the
 * chosen API through `configuredGraphicsAPI` for the environment's override. `resolutionScaleOf`
 * later reads back the resolution fields written here. The functions keep no state of their own.
 */
#include "renderer/app/graphics_settings.h"

#include <algorithm>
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
    // Only presence counts: a variable set to "0" is still set.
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
        userConfig.graphicsAPI = (config.api_option >= 1 && config.api_option <= 3)
                                     ? static_cast<UC::GraphicsAPI>(config.api_option - 1)
                                     : UC::GraphicsAPI::Automatic;
    }
    static constexpr double kMultipliers[5] = {1.0, 2.0, 0.0, 3.0, 4.0};
    // Options 0, 1, 3 and 4 choose a fixed scale from the table; 2 and larger numbers follow the
    // window height. The range test also protects the array index.
    if (config.res_option <= 4 && config.res_option != 2) {
        userConfig.resolution = UC::Resolution::Manual;
        userConfig.downsampleMultiplier =
            config.ds_option >= 2 ? int32_t(std::min(config.ds_option, 32u)) : 1;
        // Uses the factor just stored, so that line must come first: `res_option` 1 with
        // `ds_option` 4 gives 2.0 * 4 = 8.0.
        userConfig.resolutionMultiplier = kMultipliers[config.res_option] * userConfig.downsampleMultiplier;
    } else {
        userConfig.resolution = UC::Resolution::WindowIntegerScale;
        // `resolutionMultiplier` keeps its earlier value here; `resolutionScaleOf` does not read
        // it in this mode.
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
    if (forced == nullptr || !environmentSet("VELTO_GRAPHICS_STRICT")) {
        return fromSettings;
    }
    // Starting from Automatic means that a forced name other than the two below, compared
    // case-sensitively, discards the choice from the settings.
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
        // Integer division after adding 239 rounds up, so 720 lines give 3 and 721 give 4. A
        // height of zero skips this and gives 1.0.
        return std::max(1.0f, float((swapChainHeight + 239) / 240));
    }
    return 1.0f;
}

} // namespace RO64
