/*
 * Checks how the renderer's settings are read, bounded, written and turned into render choices.
 * Most tests feed JSON text to a settings object through a string stream and compare the result
 * with a default-built one. One goes through a real folder, where the application saves over its
 * own file and loads it back. The rest call small functions that map a device name, an environment
 * variable or a display mode to a value. The tests share no objects, but the environment variables
 * and the captured standard error belong to the whole process, so a test must restore them itself.
 */
#include "interrupt_only_interpreter.h"
#include "renderer/app/render_target_flags.h"
#include "renderer/app/user_configuration.h"
#include "renderer/front/application.h"
#include "renderer/front/application_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace RO64 {
namespace {

using UC = UserConfiguration;

// One row of the load table. The expected values are those after both load and validate, so a row
// with an out-of-range number states the bounded result.
struct LoadCase {
    const char* text;
    bool loads;
    std::function<void(const UC&)> check;
    const char* message; // part of the standard-error line, or null for none
};

TEST(UserConfiguration, LoadValidateAndBadInputs) {
    // Wrong names and wrong types are treated differently. A name such as "vulkan" in lower case
    // still loads and ends as D3D12, while a string given for a number makes the whole load fail.
    // Numbers are brought into range: displayBuffering -3 becomes Double, refresh rate 5000
    // becomes 1000, and 59.94 loses its fraction to give 59. Text after the closing brace is
    // ignored.
    const LoadCase cases[] = {
        {"{}", true, [](const UC& c) { EXPECT_EQ(c, UC{}); }, nullptr},
        {"", false, [](const UC& c) { EXPECT_EQ(c, UC{}); }, "JSON parsing error: "},
        {"{\"configuration\": {\"graphicsAPI\": \"Metal\"}}", true,
         [](const UC& c) { EXPECT_EQ(c.graphicsAPI, UC::GraphicsAPI::Automatic); }, nullptr},
        {"{\"configuration\": {\"graphicsAPI\": \"vulkan\"}}", true,
         [](const UC& c) { EXPECT_EQ(c.graphicsAPI, UC::GraphicsAPI::D3D12); }, nullptr},
        {"{\"configuration\": {\"upscale2D\": \"All\"}}", true,
         [](const UC& c) { EXPECT_EQ(c.upscale2D, UC::Upscale2D::All); }, nullptr},
        {"{\"configuration\": {\"displayBuffering\": 2}}", true,
         [](const UC& c) { EXPECT_EQ(c.displayBuffering, UC::DisplayBuffering::Triple); }, nullptr},
        {"{\"configuration\": {\"displayBuffering\": -3}}", true,
         [](const UC& c) { EXPECT_EQ(c.displayBuffering, UC::DisplayBuffering::Double); }, nullptr},
        {"{\"configuration\": {\"displayBuffering\": true, \"developerMode\": true}}", false,
         [](const UC& c) { EXPECT_EQ(c, UC{}); }, "type must be number, but is boolean"},
        {"{\"configuration\": {\"refreshRateTarget\": true}}", true,
         [](const UC& c) { EXPECT_EQ(c.refreshRateTarget, 10); }, nullptr},
        {"{\"configuration\": {\"refreshRateTarget\": 59.94}}", true,
         [](const UC& c) { EXPECT_EQ(c.refreshRateTarget, 59); }, nullptr},
        {"{\"configuration\": {\"refreshRateTarget\": 5000}}", true,
         [](const UC& c) { EXPECT_EQ(c.refreshRateTarget, 1000); }, nullptr},
        {"{\"configuration\": {\"resolutionMultiplier\": 64, \"downsampleMultiplier\": 0}}", true,
         [](const UC& c) {
             // Both ends of a range in one row: 64 comes down to 32, and 0 goes up to 1.
             EXPECT_EQ(c.resolutionMultiplier, 32.0);
             EXPECT_EQ(c.downsampleMultiplier, 1);
         },
         nullptr},
        {"{\"configuration\": {\"resolutionMultiplier\": -1, \"aspectTarget\": 0}}", true,
         [](const UC& c) {
             EXPECT_EQ(c.resolutionMultiplier, 0.0);
             // The lower bound is 0.1 as a float widened to double. EXPECT_EQ compares exactly, so
             // a plain 0.1 here would not match.
             EXPECT_EQ(c.aspectTarget, 0.10000000149011612);
         },
         nullptr},
        {"{\"configuration\": {\"developerMode\": 1}}", false, [](const UC& c) { EXPECT_EQ(c, UC{}); },
         "type must be boolean, but is number"},
        {"{\"configuration\": {\"resolutionMultiplier\": \"2\"}}", false,
         [](const UC& c) { EXPECT_EQ(c, UC{}); }, "type must be number, but is string"},
        {"{\"configuration\": [1, 2]}", false, [](const UC& c) { EXPECT_EQ(c, UC{}); },
         "cannot use value() with array"},
        {"[]", false, [](const UC& c) { EXPECT_EQ(c, UC{}); }, "cannot use value() with array"},
        {"{\"configuration\": {\"filtering\": \"Linear\"}} trailing text", true,
         [](const UC& c) { EXPECT_EQ(c.filtering, UC::Filtering::Linear); }, nullptr},
        {"{\"configuration\": {\"filtering\": ", false, [](const UC& c) { EXPECT_EQ(c, UC{}); },
         "JSON parsing error: "},
    };
    for (const LoadCase& c : cases) {
        UC config;
        config.developerMode = true; // never survives a load: missing members take the defaults
        std::istringstream stream(c.text);
        // The capture spans the load alone. It has to end before the expectations below, or their
        // own output could be swallowed with the loader's.
        testing::internal::CaptureStderr();
        const bool loaded = config.load(stream);
        const std::string messages = testing::internal::GetCapturedStderr();
        // Also runs after a failed load: the defaults must pass through validation unchanged,
        // since the failing rows compare with UC{}.
        config.validate();
        EXPECT_EQ(loaded, c.loads) << c.text;
        c.check(config);
        if (c.message != nullptr) {
            EXPECT_NE(messages.find(c.message), std::string::npos) << c.text << ": " << messages;
            // rfind with position 0 matches only at the start of the text, so this is a prefix
            // test: type errors carry the same prefix as syntax errors.
            EXPECT_EQ(messages.rfind("JSON parsing error: ", 0), 0u) << messages;
        } else {
            // Bringing a value into range is silent; a load that succeeds prints nothing.
            EXPECT_EQ(messages, "") << c.text;
        }
    }
}

TEST(UserConfiguration, WritesSortedKeysAndReadsThemBack) {
    UC config;
    config.graphicsAPI = UC::GraphicsAPI::Vulkan;
    config.antialiasing = UC::Antialiasing::MSAA4X;
    config.refreshRateTarget = 144;
    config.aspectTarget = 2.5;
    config.developerMode = true;
    std::ostringstream out;
    ASSERT_TRUE(config.save(out));
    const std::string text = out.str();
    // Fixes the four-space indent and the key order. A new setting whose key sorts before
    // "antialiasing" would change this opening.
    EXPECT_EQ(text.rfind("{\n    \"configuration\": {\n        \"antialiasing\": \"MSAA4X\",\n", 0), 0u)
        << text;
    // Nine characters: a newline, four spaces, the inner brace, a newline, the outer brace and the
    // final newline.
    EXPECT_EQ(text.substr(text.size() - 9), "\n    }\n}\n");
    std::istringstream in(text);
    UC back;
    ASSERT_TRUE(back.load(in));
    EXPECT_EQ(back, config);

    UC odd;
    // The value 7 counts as one sample and is saved under the name None, so the file holds a name
    // even for a value set by a cast.
    odd.antialiasing = static_cast<UC::Antialiasing>(7);
    EXPECT_EQ(odd.msaaSampleCount(), 1u);
    std::ostringstream oddOut;
    odd.save(oddOut);
    EXPECT_NE(oddOut.str().find("\"antialiasing\": \"None\""), std::string::npos);
}

TEST(UserConfiguration, FileIsReplacedThroughABackupNeverTruncatedInPlace) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ro64-config-test";
    // An earlier run that stopped at an ASSERT leaves its folder behind, and its file would break
    // the "no file yet" check.
    std::filesystem::remove_all(folder);
    ConsoleBindings bindings;
    ApplicationSettings settings;
    settings.useDefaultDataPath = false;
    settings.dataPath = folder;
    settings.interpreterFactory = test::makeInterruptOnlyInterpreter;
    Application app(bindings, settings);
    const std::filesystem::path file = app.getPaths().configurationPath;
    EXPECT_EQ(file.filename(), "ro64.json");
    EXPECT_FALSE(app.loadConfiguration()); // no file yet

    app.userConfig.refreshRateTarget = 75;
    ASSERT_TRUE(app.saveConfiguration());
    // The second save is the one that finds a file to replace. Its different rate, 90 after 75,
    // lets the load below tell the new file from the backup.
    app.userConfig.refreshRateTarget = 90;
    ASSERT_TRUE(app.saveConfiguration());
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".bak"));
    // Clears the 90 held in memory, so that the value checked next can only come from the file.
    app.userConfig = UC{};
    ASSERT_TRUE(app.loadConfiguration());
    EXPECT_EQ(app.userConfig.refreshRateTarget, 90);

    // A malformed file: the message, the defaults, and the program goes on.
    { std::ofstream(file) << "{\"configuration\": {\"developerMode\": \"yes\"}}"; }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app.loadConfiguration());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("JSON parsing error: "), std::string::npos);
    // The rate of 90 loaded before is gone too: a failed load resets every setting, not just the
    // malformed one.
    EXPECT_EQ(app.userConfig, UC{});

    // Same folder, with the configuration file switched off: saving reports false even though the
    // folder exists and was written to above.
    ApplicationSettings off = settings;
    off.useConfigurationFile = false;
    Application host(bindings, off);
    EXPECT_FALSE(host.saveConfiguration());
    EXPECT_FALSE(host.loadConfiguration());
    std::filesystem::remove_all(folder);
}

TEST(UserConfiguration, DeviceNamesAndProfiles) {
    EXPECT_EQ(normalizeDeviceName("NVIDIA GeForce(TM) RTX 4070"), "nvidiageforcertx4070");
    EXPECT_EQ(normalizeDeviceName("nvidia geforce rtx 4070"), "nvidiageforcertx4070");
    // Trademark marks go in either letter case, as do spaces, wherever they stand in the name.
    EXPECT_EQ(normalizeDeviceName("Intel(R) (r)UHD(tm)"), "inteluhd");
    EXPECT_EQ(resolveGraphicsAPI(UC::GraphicsAPI::Automatic), UC::GraphicsAPI::Vulkan);
    EXPECT_EQ(resolveGraphicsAPI(UC::GraphicsAPI::D3D12), UC::GraphicsAPI::D3D12);

    UC config;
    config.antialiasing = UC::Antialiasing::MSAA8X;
    config.resolution = UC::Resolution::Manual;
    config.developerMode = true;
    // The profile overwrites the picture settings chosen above but leaves developerMode as the
    // user set it.
    applyGPUProfile(GPUProfile::Weak, config);
    EXPECT_EQ(config.antialiasing, UC::Antialiasing::None);
    EXPECT_EQ(config.resolution, UC::Resolution::Original);
    EXPECT_EQ(config.filtering, UC::Filtering::Linear);
    EXPECT_FALSE(config.idleWorkActive);
    EXPECT_TRUE(config.developerMode);
    setenv("VX64_PROFILE", "weak", 1);
    EXPECT_EQ(gpuProfileFromEnvironment(false), GPUProfile::Weak);
    // The value is matched by letter case: "Weak" is not "weak", and the result is Full.
    setenv("VX64_PROFILE", "Weak", 1);
    EXPECT_EQ(gpuProfileFromEnvironment(false), GPUProfile::Full);
    unsetenv("VX64_PROFILE");
    // With the variable unset, the argument decides.
    EXPECT_EQ(gpuProfileFromEnvironment(true), GPUProfile::Weak);
    // An explicit "0" wins over the weak profile, which would otherwise turn the switch on, as the
    // check after unsetenv shows.
    setenv("VX64_UBERSHADERS_ONLY", "0", 1);
    EXPECT_FALSE(uberShadersOnlyFromEnvironment(GPUProfile::Weak));
    unsetenv("VX64_UBERSHADERS_ONLY");
    EXPECT_TRUE(uberShadersOnlyFromEnvironment(GPUProfile::Weak));
    EXPECT_FALSE(uberShadersOnlyFromEnvironment(GPUProfile::Full));
}

// The display's rate as the window reports it: a rate cut down from a fractional one counts as the whole
// one, and an interlaced mode shows twice as many fields as frames.
TEST(DisplayRefreshRate, RoundsCutRatesAndDoublesInterlacedModes) {
    struct Case {
        uint32_t mode;
        bool interlaced;
        uint32_t expected;
    };
    // Not every rate one below a round figure is raised: 59, 119 and 239 go up by one, but 143
    // stays. Interlaced 25 doubles to 50.
    const Case cases[] = {{60, false, 60},   {59, false, 60},   {119, false, 120}, {239, false, 240},
                          {143, false, 143}, {144, false, 144}, {30, true, 60},    {25, true, 50}};
    for (const Case& c : cases) {
        EXPECT_EQ(displayRefreshRate(c.mode, c.interlaced), c.expected)
            << c.mode << (c.interlaced ? "i" : "");
    }
}

// The two set-up choices of the render targets: the colour format follows the setting, and the device's
// preference only when the setting leaves it to the device; every resolve setting but Disabled resolves
// through the device.
TEST(RenderTargetFlags, ColourPrecisionAndResolveFollowTheSettingsAndTheDevice) {
    using Format = UserConfiguration::InternalColorFormat;
    using Resolve = UserConfiguration::HardwareResolve;
    struct Case {
        Format format;
        bool devicePrefers;
        bool high;
    };
    // All six pairs of setting and device preference; the preference changes the answer only in
    // the two Automatic rows.
    const Case cases[] = {{Format::Standard, false, false},  {Format::Standard, true, false},
                          {Format::High, false, true},       {Format::High, true, true},
                          {Format::Automatic, false, false}, {Format::Automatic, true, true}};
    for (const Case& c : cases) {
        rhi::RenderDeviceCapabilities capabilities;
        capabilities.preferHDR = c.devicePrefers;
        EXPECT_EQ(highPrecisionColorFor(c.format, capabilities), c.high)
            << int(c.format) << (c.devicePrefers ? " preferred" : "");
    }
    EXPECT_FALSE(hardwareResolveFor(Resolve::Disabled));
    EXPECT_TRUE(hardwareResolveFor(Resolve::Enabled));
    // Automatic needs no device capabilities here, unlike the colour format: the function takes
    // the setting alone.
    EXPECT_TRUE(hardwareResolveFor(Resolve::Automatic));
}

} // namespace
} // namespace RO64
