/*
 * Converts the configuration record to and from JSON, forces its values into range and adapts it
 * to the GPU profile. `load` parses a document and hands its "configuration" member to `fromJson`,
 * which reads field by field through typed readers; `save` goes the other way through `toJson`.
 * Loading does not check ranges, so `validate` has to run before values from a file are relied on.
 * The profile functions are independent of the JSON path and take their overrides from environment
 * variables.
 */
#include "renderer/app/user_configuration.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <istream>
#include <ostream>

namespace RO64 {

using json = nlohmann::json;
using UC = UserConfiguration;

namespace {

// Maps an enumeration to its names by position: the name at index i belongs to the enumerator of
// value i, so the tables below must keep the order of the enumerations. Neither direction fails;
// what is not found becomes the first entry.
template <typename E, size_t N> struct EnumTable {
    std::array<const char*, N> names;

    const char* nameOf(E value) const {
        // The value may be out of range before `validate` has run, so both ends are checked before
        // indexing.
        const auto index = static_cast<int32_t>(value);
        return index >= 0 && size_t(index) < N ? names[index] : names[0];
    }
    E read(const json& member) const {
        for (size_t i = 0; i < N; ++i) {
            // A member that is not a string equals no name, so it also ends up as value 0 and
            // throws nothing.
            if (member == names[i]) {
                return static_cast<E>(i);
            }
        }
        return static_cast<E>(0);
    }
};

const EnumTable<UC::GraphicsAPI, 4> kGraphicsAPI{{"D3D12", "Vulkan", "Metal", "Automatic"}};
const EnumTable<UC::Resolution, 3> kResolution{{"Original", "WindowIntegerScale", "Manual"}};
const EnumTable<UC::Antialiasing, 4> kAntialiasing{{"None", "MSAA2X", "MSAA4X", "MSAA8X"}};
const EnumTable<UC::Filtering, 3> kFiltering{{"Nearest", "Linear", "AntiAliasedPixelScaling"}};
const EnumTable<UC::AspectRatio, 3> kAspectRatio{{"Original", "Expand", "Manual"}};
const EnumTable<UC::Upscale2D, 3> kUpscale2D{{"Original", "ScaledOnly", "All"}};
const EnumTable<UC::RefreshRate, 3> kRefreshRate{{"Original", "Display", "Manual"}};
const EnumTable<UC::InternalColorFormat, 3> kColorFormat{{"Standard", "High", "Automatic"}};
const EnumTable<UC::HardwareResolve, 3> kHardwareResolve{{"Disabled", "Enabled", "Automatic"}};

// `top` is the highest enumerator's value: with a top of 3, -1 becomes 0 and 9 becomes 3.
template <typename E> E clampEnum(E value, int32_t top) {
    return static_cast<E>(std::clamp(static_cast<int32_t>(value), 0, top));
}

// Member readers: a missing member gives the default; a member of the wrong type throws the library's
// type error, which fails the whole load.
[[noreturn]] void typeError(const char* expected, const json& value) {
    // Thrown as the library's own exception type, so that the one handler in `load` catches it
    // together with parse errors.
    throw json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

// Absent and unknown differ: without "graphicsAPI" the result is the fallback, Automatic, while an
// unknown name there gives the table's first entry, D3D12.
template <typename E, size_t N>
E readEnum(const json& object, const char* key, const EnumTable<E, N>& table, E fallback) {
    auto it = object.find(key);
    return it == object.end() ? fallback : table.read(*it);
}

int32_t readInteger(const json& object, const char* key, int32_t fallback, bool acceptBoolean) {
    auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (it->is_number()) {
        // A fraction is cut off towards zero: 2.9 reads as 2.
        return it->is_number_float() ? static_cast<int32_t>(it->get<double>()) : it->get<int32_t>();
    }
    // Where the caller allows it, true and false stand for 1 and 0; otherwise a boolean is a type
    // error.
    if (acceptBoolean && it->is_boolean()) {
        return it->get<bool>() ? 1 : 0;
    }
    typeError("number", *it);
}

double readDouble(const json& object, const char* key, double fallback) {
    auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    // Integers count as numbers too, so a file may say 2 where 2.0 is meant.
    if (!it->is_number()) {
        typeError("number", *it);
    }
    return it->get<double>();
}

bool readBool(const json& object, const char* key, bool fallback) {
    auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (!it->is_boolean()) {
        typeError("boolean", *it);
    }
    return it->get<bool>();
}

} // namespace

void UC::toJson(json& j, const UC& c) {
    j = json::object();
    j["graphicsAPI"] = kGraphicsAPI.nameOf(c.graphicsAPI);
    j["resolution"] = kResolution.nameOf(c.resolution);
    // Unlike the other enumerations, this one is stored as a number; `fromJson` reads it back with
    // the integer reader.
    j["displayBuffering"] = static_cast<int32_t>(c.displayBuffering);
    j["antialiasing"] = kAntialiasing.nameOf(c.antialiasing);
    j["resolutionMultiplier"] = c.resolutionMultiplier;
    j["downsampleMultiplier"] = c.downsampleMultiplier;
    j["filtering"] = kFiltering.nameOf(c.filtering);
    j["aspectRatio"] = kAspectRatio.nameOf(c.aspectRatio);
    j["aspectTarget"] = c.aspectTarget;
    j["extAspectRatio"] = kAspectRatio.nameOf(c.extAspectRatio);
    j["extAspectTarget"] = c.extAspectTarget;
    j["upscale2D"] = kUpscale2D.nameOf(c.upscale2D);
    j["threePointFiltering"] = c.threePointFiltering;
    j["refreshRate"] = kRefreshRate.nameOf(c.refreshRate);
    j["refreshRateTarget"] = c.refreshRateTarget;
    j["internalColorFormat"] = kColorFormat.nameOf(c.internalColorFormat);
    j["hardwareResolve"] = kHardwareResolve.nameOf(c.hardwareResolve);
    j["idleWorkActive"] = c.idleWorkActive;
    j["developerMode"] = c.developerMode;
}

void UC::fromJson(const json& j, UC& c) {
    // Checked first because a lookup in a non-object finds nothing, and each field would then
    // silently take its default.
    if (!j.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + j.type_name(), &j);
    }
    // Supplies the fallbacks from the record's member initialisers, so the defaults are written
    // down in one place. A missing member resets its field to the default; the earlier value in
    // `c` is not kept.
    const UC d;
    c.graphicsAPI = readEnum(j, "graphicsAPI", kGraphicsAPI, d.graphicsAPI);
    c.resolution = readEnum(j, "resolution", kResolution, d.resolution);
    c.displayBuffering = static_cast<DisplayBuffering>(
        readInteger(j, "displayBuffering", static_cast<int32_t>(d.displayBuffering), false));
    c.antialiasing = readEnum(j, "antialiasing", kAntialiasing, d.antialiasing);
    c.resolutionMultiplier = readDouble(j, "resolutionMultiplier", d.resolutionMultiplier);
    c.downsampleMultiplier = readInteger(j, "downsampleMultiplier", d.downsampleMultiplier, true);
    c.filtering = readEnum(j, "filtering", kFiltering, d.filtering);
    c.aspectRatio = readEnum(j, "aspectRatio", kAspectRatio, d.aspectRatio);
    c.aspectTarget = readDouble(j, "aspectTarget", d.aspectTarget);
    c.extAspectRatio = readEnum(j, "extAspectRatio", kAspectRatio, d.extAspectRatio);
    c.extAspectTarget = readDouble(j, "extAspectTarget", d.extAspectTarget);
    c.upscale2D = readEnum(j, "upscale2D", kUpscale2D, d.upscale2D);
    c.threePointFiltering = readBool(j, "threePointFiltering", d.threePointFiltering);
    c.refreshRate = readEnum(j, "refreshRate", kRefreshRate, d.refreshRate);
    c.refreshRateTarget = readInteger(j, "refreshRateTarget", d.refreshRateTarget, true);
    c.internalColorFormat = readEnum(j, "internalColorFormat", kColorFormat, d.internalColorFormat);
    c.hardwareResolve = readEnum(j, "hardwareResolve", kHardwareResolve, d.hardwareResolve);
    c.idleWorkActive = readBool(j, "idleWorkActive", d.idleWorkActive);
    c.developerMode = readBool(j, "developerMode", d.developerMode);
}

bool UC::load(std::istream& stream) {
    try {
        // One value is read; whatever follows it is left unread.
        json document;
        stream >> document;
        // Filled apart from `*this`, so an exception halfway through never leaves a record with
        // some fields new and others old.
        UC result;
        if (!document.is_object()) {
            throw json::type_error::create(
                306, std::string("cannot use value() with ") + document.type_name(), &document);
        }
        // A document without this member is not an error: the record becomes the defaults.
        if (auto it = document.find("configuration"); it != document.end()) {
            fromJson(*it, result);
        }
        *this = result;
        // Tests only for a broken stream; reaching the end of the input while parsing is no
        // failure.
        return !stream.bad();
    } catch (const json::exception& error) {
        std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
        *this = UC{};
        return false;
    }
}

bool UC::save(std::ostream& stream) const {
    json configuration;
    toJson(configuration, *this);
    // A list of pairs that begin with a string becomes a JSON object, here with the single member
    // "configuration".
    const json document = {{"configuration", configuration}};
    stream << std::setw(4) << document << '\n';
    // Flushed before the test below, so that an error in writing out buffered bytes can show in
    // the stream's state.
    stream.flush();
    return !stream.bad();
}

// Brings each number and enumeration into its permitted range in place; the booleans need no
// check. Running it again changes nothing.
void UC::validate() {
    const bool wasMetal = graphicsAPI == GraphicsAPI::Metal;
    graphicsAPI = clampEnum(graphicsAPI, 3);
    resolution = clampEnum(resolution, 2);
    // The file holds a plain integer here, so 7 can arrive: anything above zero counts as Triple,
    // zero and negatives as Double.
    displayBuffering =
        static_cast<int32_t>(displayBuffering) > 0 ? DisplayBuffering::Triple : DisplayBuffering::Double;
    antialiasing = clampEnum(antialiasing, 3);
    aspectRatio = clampEnum(aspectRatio, 2);
    extAspectRatio = clampEnum(extAspectRatio, 2);
    upscale2D = clampEnum(upscale2D, 2);
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, 32.0);
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    filtering = clampEnum(filtering, 2);
    aspectTarget = std::clamp(aspectTarget, kMinimumAspect, 100.0);
    extAspectTarget = std::clamp(extAspectTarget, kMinimumAspect, 100.0);
    refreshRate = clampEnum(refreshRate, 2);
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);
    internalColorFormat = clampEnum(internalColorFormat, 2);
    hardwareResolve = clampEnum(hardwareResolve, 2);
    // Metal lies inside the range 0 to 3 and survives the clamp, but `isGraphicsAPISupported`
    // refuses it, so it is replaced separately.
    if (wasMetal) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

uint32_t msaaSampleCountOf(UC::Antialiasing antialiasing) {
    switch (antialiasing) {
    case UC::Antialiasing::MSAA2X:
        return 2;
    case UC::Antialiasing::MSAA4X:
        return 4;
    case UC::Antialiasing::MSAA8X:
        return 8;
    // None and values outside the enumeration mean one sample, so the count is usable even before
    // `validate`.
    default:
        return 1;
    }
}

uint32_t UC::msaaSampleCount() const {
    return msaaSampleCountOf(antialiasing);
}

// Only Automatic is replaced; an explicit choice comes back unchanged, whether supported or not.
UC::GraphicsAPI resolveGraphicsAPI(UC::GraphicsAPI api) {
    // No compatibility layer exists here: Vulkan is the native choice.
    return api == UC::GraphicsAPI::Automatic ? UC::GraphicsAPI::Vulkan : api;
}

// The variable overrides the caller's default only when it is exactly "weak" or "full". The
// comparison is case-sensitive, so "Weak" is ignored like an unset variable.
GPUProfile gpuProfileFromEnvironment(bool defaultWeak) {
    const char* value = std::getenv("VX64_PROFILE");
    if (value != nullptr && std::strcmp(value, "weak") == 0) {
        return GPUProfile::Weak;
    }
    if (value != nullptr && std::strcmp(value, "full") == 0) {
        return GPUProfile::Full;
    }
    return defaultWeak ? GPUProfile::Weak : GPUProfile::Full;
}

const char* gpuProfileName(GPUProfile profile) {
    return profile == GPUProfile::Weak ? "weak" : "full";
}

// Full leaves the record as it is. Weak overwrites the fields below and does not remember their
// former values, so a caller that still needs the user's choices, for instance to save them, must
// keep a copy. The other fields, such as the aspect ratios, stay untouched.
void applyGPUProfile(GPUProfile profile, UC& c) {
    if (profile != GPUProfile::Weak) {
        return;
    }
    c.resolution = UC::Resolution::Original;
    c.displayBuffering = UC::DisplayBuffering::Double;
    c.antialiasing = UC::Antialiasing::None;
    c.downsampleMultiplier = 1;
    c.filtering = UC::Filtering::Linear;
    c.refreshRate = UC::RefreshRate::Original;
    c.internalColorFormat = UC::InternalColorFormat::Standard;
    c.idleWorkActive = false;
}

// The variable wins over the profile in both directions: "0" turns the mode off on Weak and "1"
// turns it on for Full. With anything else, or nothing, only Weak uses it.
bool uberShadersOnlyFromEnvironment(GPUProfile profile) {
    const char* value = std::getenv("VX64_UBERSHADERS_ONLY");
    if (value != nullptr && std::strcmp(value, "0") == 0) {
        return false;
    }
    if (value != nullptr && std::strcmp(value, "1") == 0) {
        return true;
    }
    return profile == GPUProfile::Weak;
}

} // namespace RO64
