// The renderer's persisted user configuration: nineteen settings in one copyable record, stored as
// "ro64.json" (an object whose member "configuration" holds the fields) when the application's
// configuration file is on. Enumerations travel as strings; an unknown string reads as the table's first
// value; a member of the wrong type fails the whole load, which then leaves the defaults.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace RO64 {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : int32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    enum class DisplayBuffering : int32_t { Double = 0, Triple = 1 };
    enum class Antialiasing : int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class Filtering : int32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };
    enum class AspectRatio : int32_t { Original = 0, Expand = 1, Manual = 2 };
    enum class Upscale2D : int32_t { Original = 0, ScaledOnly = 1, All = 2 };
    enum class RefreshRate : int32_t { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : int32_t { Standard = 0, High = 1, Automatic = 2 };
    enum class HardwareResolve : int32_t { Disabled = 0, Enabled = 1, Automatic = 2 };

    static constexpr double kDefaultAspect = double(16.0f / 9.0f);
    static constexpr double kMinimumAspect = double(0.1f);

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    DisplayBuffering displayBuffering = DisplayBuffering::Double;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = kDefaultAspect;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = kDefaultAspect;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    bool operator==(const UserConfiguration&) const = default;

    void validate();
    uint32_t msaaSampleCount() const;
    static bool isGraphicsAPISupported(GraphicsAPI api) { return api != GraphicsAPI::Metal; }

    // Replaces the whole record from one JSON value read from the stream. On a parse or type error prints
    // "JSON parsing error: <message>", leaves the defaults and returns false.
    bool load(std::istream& stream);
    // Writes the document (four-space indentation, keys in byte order) and a line feed.
    bool save(std::ostream& stream) const;

    static void toJson(nlohmann::json& json, const UserConfiguration& configuration);
    static void fromJson(const nlohmann::json& json, UserConfiguration& configuration);
};

uint32_t msaaSampleCountOf(UserConfiguration::Antialiasing antialiasing);
// Automatic becomes the backend this platform prefers: Vulkan here.
UserConfiguration::GraphicsAPI resolveGraphicsAPI(UserConfiguration::GraphicsAPI api);

enum class GPUProfile : uint32_t { Full = 0, Weak = 1 };
GPUProfile gpuProfileFromEnvironment(bool defaultWeak);
const char* gpuProfileName(GPUProfile profile);
void applyGPUProfile(GPUProfile profile, UserConfiguration& configuration);
bool uberShadersOnlyFromEnvironment(GPUProfile profile);

} // namespace RO64
