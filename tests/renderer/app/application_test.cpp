// The renderer application headless on lavapipe with validation: the console's framebuffer, drawn by the
// CPU, reaches the presented image pixel for pixel, scaled and centred as the VI output pass places it.
#include "backend_test_support.h"
#include "console_fixture.h"
#include "input/input.h"
#include "input/input_host.h"
#include "interrupt_only_interpreter.h"
#include "presented_image.h"
#include "renderer/display_list/rdp.h"
#include "renderer/inspector/imgui_item_ids.h"
#include "renderer/inspector/inspector.h"
#include "renderer/inspector/run_inspector.h"
#include "renderer/present/present_queue.h"
#include "renderer/shaders/raster/raster_shader_cache.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/workload/debugger_state.h"
#include "rhi/vulkan_test_support.h"
#include "triangle_frame.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace RO64 {
namespace {

using test::Console;
using test::TriangleFrame;

using test::Rgba;

Rgba expectedPixel(uint32_t x, uint32_t y, uint32_t siz) {
    return test::expectedPatternPixel(x, y, siz, Console::pattern);
}

class HeadlessApplication : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rhi::test::validatingOptions(); }
    void TearDown() override {
        for (const std::string& message : rhi::test::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    std::unique_ptr<Application> makeApplication(Console& console, uint32_t width, uint32_t height,
                                                 GraphicsBackend backend = GraphicsBackend::Vulkan) {
        auto app = std::make_unique<Application>(console.bindings(), settingsFor(width, height, backend));
        EXPECT_EQ(app->setup(), Application::SetupResult::Success);
        app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
        app->updateUserConfig(false);
        return app;
    }

    static ApplicationSettings settingsFor(uint32_t width, uint32_t height, GraphicsBackend backend) {
        ApplicationSettings settings;
        settings.useDefaultDataPath = false;
        settings.useConfigurationFile = false;
        settings.headless = true;
        settings.headlessWidth = width;
        settings.headlessHeight = height;
        settings.backend = backend;
        // The framebuffers here are drawn by the CPU; tests that draw display lists give their own.
        settings.interpreterFactory = test::makeInterruptOnlyInterpreter;
        if (backend == GraphicsBackend::Vulkan) {
            settings.interfaceFactory = [] {
                return rhi::createVulkanInterface(rhi::test::validatingOptions());
            };
        }
        return settings;
    }

    // An application over `console` showing the triangle frame at twice its size, drawn by the rendering
    // interpreter; not set up yet, so that a test can ask for its configuration first.
    static std::unique_ptr<Application> makeTriangleApplication(Console& console, GraphicsBackend backend) {
        console.pointVI(TriangleFrame::kColor, TriangleFrame::kWidth, 3);
        ApplicationSettings settings =
            settingsFor(TriangleFrame::kWidth * 2, TriangleFrame::kHeight * 2, backend);
        settings.interpreterFactory = makeRenderingTaskInterpreter;
        return std::make_unique<Application>(console.bindings(), settings);
    }

    // Shows the VI's framebuffer and reads the presented image back.
    std::vector<Rgba> present(Application& app) {
        app.updateScreen();
        return test::readPresentedImage(app);
    }
};

// An application with nothing to hand its graphics tasks to is a host's wiring fault: it ends at once
// with a message instead of setting up and answering no task.
TEST(ApplicationDeathTest, WithoutAnInterpreterFactoryEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Console console;
    ApplicationSettings settings;
    settings.useDefaultDataPath = false;
    settings.useConfigurationFile = false;
    settings.headless = true;
    EXPECT_DEATH(Application(console.bindings(), settings), "needs a task interpreter factory");
}

struct PictureCase {
    uint32_t address;
    uint32_t width;
    uint32_t siz;
};

TEST_F(HeadlessApplication, FramebufferDrawnByTheCpuIsShownPixelExact) {
    const PictureCase cases[] = {
        {0x100000, 320, 2}, // RGBA5551
        {0x200006, 317, 2}, // odd width, origin off a word boundary
        {0x300000, 320, 3}, // RGBA8888
        {0x400004, 161, 3}, // odd width
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "framebuffer at " << std::hex << c.address << std::dec << ", "
                                        << c.width << " wide, siz " << c.siz);
        Console console;
        console.drawFramebuffer(c.address, c.width, 240, c.siz == 3 ? 4 : 2);
        console.pointVI(c.address, c.width, c.siz);
        // Twice the picture's size: the output pass scales by exactly two and fills the window.
        auto app = makeApplication(console, c.width * 2, 480);
        const std::vector<Rgba> image = present(*app);
        EXPECT_EQ(test::countPatternMismatches(image, c.width * 2, c.width, 240, c.siz, Console::pattern),
                  0u);
        app->end();
    }
}

// OpenGL and OpenGL ES through a surfaceless context on llvmpipe: the same passes show the same picture.
TEST_F(HeadlessApplication, FramebufferIsShownPixelExactOnOpenGL) {
    rhi::test::keepMesaLoaded(); // so that the driver's own leftovers can be named and suppressed
    const PictureCase cases[] = {{0x200006, 317, 2}, {0x400004, 161, 3}};
    for (GraphicsBackend backend : {GraphicsBackend::OpenGL, GraphicsBackend::OpenGLES}) {
        for (const PictureCase& c : cases) {
            SCOPED_TRACE(testing::Message() << graphicsBackendName(backend) << ", framebuffer at " << std::hex
                                            << c.address << std::dec << ", siz " << c.siz);
            Console console;
            console.drawFramebuffer(c.address, c.width, 240, c.siz == 3 ? 4 : 2);
            console.pointVI(c.address, c.width, c.siz);
            auto app = makeApplication(console, c.width * 2, 480, backend);
            ASSERT_NE(app->getDevice(), nullptr);
            EXPECT_EQ(app->graphicsAPIName, graphicsBackendName(backend));
            const std::vector<Rgba> image = present(*app);
            EXPECT_EQ(test::countPatternMismatches(image, c.width * 2, c.width, 240, c.siz, Console::pattern),
                      0u);
            app->end();
        }
    }
}

// A device that claims programmable sample positions, so that a change of the sample count rebuilds what
// depends on it; everything else is the device inside.
struct SamplePositionsDevice final : rhi::RenderDevice {
    explicit SamplePositionsDevice(std::unique_ptr<rhi::RenderDevice> inner) : inner(std::move(inner)) {
        capabilities = this->inner->getCapabilities();
        capabilities.sampleLocations = true;
    }
    std::unique_ptr<rhi::RenderDescriptorSet>
    createDescriptorSet(const rhi::RenderDescriptorSetDesc& d) override {
        return inner->createDescriptorSet(d);
    }
    std::unique_ptr<rhi::RenderShader> createShader(const void* data, uint64_t size, const char* entry,
                                                    rhi::RenderShaderFormat format) override {
        return inner->createShader(data, size, entry, format);
    }
    std::unique_ptr<rhi::RenderSampler> createSampler(const rhi::RenderSamplerDesc& d) override {
        return inner->createSampler(d);
    }
    std::unique_ptr<rhi::RenderPipeline>
    createComputePipeline(const rhi::RenderComputePipelineDesc& d) override {
        return inner->createComputePipeline(d);
    }
    std::unique_ptr<rhi::RenderPipeline>
    createGraphicsPipeline(const rhi::RenderGraphicsPipelineDesc& d) override {
        return inner->createGraphicsPipeline(d);
    }
    std::unique_ptr<rhi::RenderPipeline> createRaytracingPipeline(const rhi::RenderRaytracingPipelineDesc& d,
                                                                  const rhi::RenderPipeline* p) override {
        return inner->createRaytracingPipeline(d, p);
    }
    std::unique_ptr<rhi::RenderCommandQueue> createCommandQueue(rhi::RenderCommandListType type) override {
        return inner->createCommandQueue(type);
    }
    std::unique_ptr<rhi::RenderBuffer> createBuffer(const rhi::RenderBufferDesc& d) override {
        return inner->createBuffer(d);
    }
    std::unique_ptr<rhi::RenderTexture> createTexture(const rhi::RenderTextureDesc& d) override {
        return inner->createTexture(d);
    }
    std::unique_ptr<rhi::RenderAccelerationStructure>
    createAccelerationStructure(const rhi::RenderAccelerationStructureDesc& d) override {
        return inner->createAccelerationStructure(d);
    }
    std::unique_ptr<rhi::RenderPool> createPool(const rhi::RenderPoolDesc& d) override {
        return inner->createPool(d);
    }
    std::unique_ptr<rhi::RenderPipelineLayout>
    createPipelineLayout(const rhi::RenderPipelineLayoutDesc& d) override {
        return inner->createPipelineLayout(d);
    }
    std::unique_ptr<rhi::RenderCommandFence> createCommandFence() override {
        return inner->createCommandFence();
    }
    std::unique_ptr<rhi::RenderCommandSemaphore> createCommandSemaphore() override {
        return inner->createCommandSemaphore();
    }
    std::unique_ptr<rhi::RenderFramebuffer> createFramebuffer(const rhi::RenderFramebufferDesc& d) override {
        return inner->createFramebuffer(d);
    }
    std::unique_ptr<rhi::RenderQueryPool> createQueryPool(uint32_t count) override {
        return inner->createQueryPool(count);
    }
    void setBottomLevelASBuildInfo(rhi::RenderBottomLevelASBuildInfo& info,
                                   const rhi::RenderBottomLevelASMesh* m, uint32_t n, bool fastBuild,
                                   bool fastTrace) override {
        inner->setBottomLevelASBuildInfo(info, m, n, fastBuild, fastTrace);
    }
    void setTopLevelASBuildInfo(rhi::RenderTopLevelASBuildInfo& info, const rhi::RenderTopLevelASInstance* i,
                                uint32_t n, bool fastBuild, bool fastTrace) override {
        inner->setTopLevelASBuildInfo(info, i, n, fastBuild, fastTrace);
    }
    void setShaderBindingTableInfo(rhi::RenderShaderBindingTableInfo& info,
                                   const rhi::RenderShaderBindingGroups& g, const rhi::RenderPipeline* p,
                                   rhi::RenderDescriptorSet** sets) override {
        inner->setShaderBindingTableInfo(info, g, p, sets);
    }
    const rhi::RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const rhi::RenderDeviceDescription& getDescription() const override { return inner->getDescription(); }
    uint32_t getSampleCountsSupported(rhi::RenderFormat format) const override {
        return inner->getSampleCountsSupported(format) &
               (format == rhi::RenderFormat::D32_FLOAT ? depthSampleCounts : ~0u);
    }
    uint32_t getExtendedFeatures() const override { return inner->getExtendedFeatures(); }
    uint32_t getVendorFeatures() const override { return inner->getVendorFeatures(); }

    std::unique_ptr<rhi::RenderDevice> inner;
    rhi::RenderDeviceCapabilities capabilities;
    uint32_t depthSampleCounts = ~0u; // bit n: 2^n samples
};

struct SamplePositionsInterface final : rhi::RenderInterface {
    std::unique_ptr<rhi::RenderInterface> inner = rhi::createVulkanInterface(rhi::test::validatingOptions());
    std::unique_ptr<rhi::RenderDevice> createDevice(const std::string& name) override {
        auto device = inner->createDevice(name);
        if (device == nullptr) {
            return nullptr;
        }
        auto wrapped = std::make_unique<SamplePositionsDevice>(std::move(device));
        wrapped->depthSampleCounts = depthSampleCounts;
        return wrapped;
    }
    const std::vector<std::string>& getDeviceNames() const override { return inner->getDeviceNames(); }
    const rhi::RenderInterfaceCapabilities& getCapabilities() const override {
        return inner->getCapabilities();
    }
    uint32_t depthSampleCounts = ~0u;
};

struct MultisamplingLog final : TaskInterpreter {
    std::vector<uint32_t>* rebuilds;
    explicit MultisamplingLog(std::vector<uint32_t>* rebuilds) : rebuilds(rebuilds) {}
    void processDisplayList(uint32_t, const uint8_t*) override {}
    void processRDPCommands(uint32_t, const uint8_t*, const uint8_t*) override {}
    void rebuildForMultisampling(const rhi::RenderMultisampling& m) override {
        rebuilds->push_back(m.sampleCount);
    }
};

// A change of the sample count rebuilds the built-in programs and the targets at the new count and tells
// the interpreter; the picture then comes through 4-sample targets unchanged, and back at 1 again.
TEST_F(HeadlessApplication, SampleCountChangesRebuildWhatDrawsAtIt) {
    Console console;
    uint32_t address = 0x200006;
    console.drawFramebuffer(0x200006, 317, 240, 2);
    console.drawFramebuffer(0x300006, 317, 240, 2);
    console.pointVI(address, 317, 2);
    std::vector<uint32_t> rebuilds;
    ApplicationSettings settings;
    settings.useDefaultDataPath = false;
    settings.useConfigurationFile = false;
    settings.headless = true;
    settings.headlessWidth = 634;
    settings.headlessHeight = 480;
    settings.interfaceFactory = [] { return std::make_unique<SamplePositionsInterface>(); };
    settings.interpreterFactory = [&](const InterpreterBindings&) {
        return std::make_unique<MultisamplingLog>(&rebuilds);
    };
    auto app = std::make_unique<Application>(console.bindings(), settings);
    ASSERT_EQ(app->setup(), Application::SetupResult::Success);
    app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app->updateUserConfig(false);
    EXPECT_EQ(test::countPatternMismatches(present(*app), 634, 317, 240, 2, Console::pattern), 0u);
    for (auto antialiasing :
         {UserConfiguration::Antialiasing::MSAA4X, UserConfiguration::Antialiasing::None}) {
        app->userConfig.antialiasing = antialiasing;
        app->updateMultisampling();
        const uint32_t samples = app->userConfig.msaaSampleCount();
        SCOPED_TRACE(testing::Message() << samples << " samples");
        EXPECT_EQ(app->getSharedResources()->renderTargetManager.getMultisampling().sampleCount, samples);
        // Another framebuffer with the same picture, so that the screen update is presented anew.
        address = address == 0x200006 ? 0x300006 : 0x200006;
        console.pointVI(address, 317, 2);
        app->updateScreen();
        const std::vector<Rgba> image = test::readPresentedImage(*app);
        EXPECT_EQ(test::countPatternMismatches(image, 634, 317, 240, 2, Console::pattern), 0u);
    }
    EXPECT_EQ(rebuilds, (std::vector<uint32_t>{4, 1}));
    app->end();
}

// The game editor's "Antialiasing" combo reaches the rebuild: a count chosen in the open inspector is
// handed on after its frame, and the targets and the interpreter are rebuilt at it. Lavapipe has no
// programmable sample positions, so the device here says it has them (the combo opens only then).
TEST_F(HeadlessApplication, TheEditorsAntialiasingChoiceRebuildsAtTheChosenCount) {
    Console console;
    console.drawFramebuffer(0x200006, 317, 240, 2);
    console.pointVI(0x200006, 317, 2);
    std::vector<uint32_t> rebuilds;
    ApplicationSettings settings = settingsFor(634, 480, GraphicsBackend::Vulkan);
    settings.interfaceFactory = [] { return std::make_unique<SamplePositionsInterface>(); };
    settings.interpreterFactory = [&](const InterpreterBindings&) {
        return std::make_unique<MultisamplingLog>(&rebuilds);
    };
    auto app = std::make_unique<Application>(console.bindings(), settings);
    ASSERT_EQ(app->setup(), Application::SetupResult::Success);
    app->userConfig.developerMode = true;
    app->updateScreen();
    ASSERT_TRUE(app->toggleDebugFeature(0)); // F1
    PresentQueue& queue = *app->getPresentQueue();
    // Each screen update builds one inspector frame; an item activated between two is taken by the next.
    auto press = [&](ImGuiID id) {
        {
            std::lock_guard lock(queue.inspectorMutex);
            ASSERT_NE(queue.inspector, nullptr);
            ImGui::SetCurrentContext(presentedInspector(queue)->context());
            ImGui::ActivateItem(id);
        }
        app->updateScreen();
        app->updateScreen();
    };
    app->updateScreen(); // a new window is measured in its first frame
    press(test::idOf({"Game editor", "##tabs", "Configuration", "Antialiasing"}));
    EXPECT_TRUE(rebuilds.empty()) << "opening the combo changes nothing";
    press(test::selectableInCombo("MSAA 4X"));
    EXPECT_EQ(app->userConfig.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
    EXPECT_EQ(rebuilds, std::vector<uint32_t>{4});
    EXPECT_EQ(app->getSharedResources()->renderTargetManager.getMultisampling().sampleCount, 4u);
    app->end();
}

// The triangle inside and outside exact; its edges blended into the background with several samples,
// never with one.
void expectTriangle(const TriangleFrame::Counts& counts, bool multisampled) {
    EXPECT_EQ(counts.wrongInside, 0u);
    EXPECT_EQ(counts.wrongOutside, 0u);
    if (multisampled) {
        EXPECT_GT(counts.blended, 100u) << "the edges are antialiased";
    } else {
        EXPECT_EQ(counts.blended, 0u);
    }
}

// Scribbles over the frame in console memory, so that a picture shown from there would be grey, then
// presents (a changed register: always presented) and counts what the presented image shows.
// The triangle as the presented image shows it at twice its size.
TriangleFrame::Counts countPresentedTriangle(Application& app) {
    const std::vector<Rgba> image = test::readPresentedImage(app);
    return TriangleFrame::countScaledByTwo([&](uint32_t x, uint32_t y) {
        const Rgba p = image[size_t(y) * (2 * TriangleFrame::kWidth) + x];
        return uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | p.a;
    });
}

// The picture the next screen update presents.
TriangleFrame::Counts presentedTriangle(Application& app, Console& console) {
    console.vi[5] ^= 1;
    app.updateScreen();
    return countPresentedTriangle(app);
}

// The interpreter draws at the targets' sample count: chosen at set-up, or changed later (which
// rebuilds its pipelines and targets). With four samples the triangle's edges blend into the
// background, with one they never do; inside and outside are exact either way, in console memory and in
// what the workload thread drew for presentation. A count that depth targets cannot have draws at one
// sample.
TEST_F(HeadlessApplication, TheInterpreterDrawsAtTheTargetsSampleCount) {
    using AA = UserConfiguration::Antialiasing;
    struct Step {
        AA asked; // the first at set-up, the others through updateMultisampling
        bool multisampled;
    };
    struct Case {
        const char* what;
        uint32_t depthSampleCounts;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"four samples from set-up", ~0u, {{AA::MSAA4X, true}}},
        {"one sample, then four, then one again",
         ~0u,
         {{AA::None, false}, {AA::MSAA4X, true}, {AA::None, false}}},
        {"four samples, which depth targets lack", 1u, {{AA::MSAA4X, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Console console;
        ApplicationSettings settings;
        settings.useDefaultDataPath = false;
        settings.useConfigurationFile = false;
        settings.headless = true;
        settings.interfaceFactory = [&c] {
            auto renderInterface = std::make_unique<SamplePositionsInterface>();
            renderInterface->depthSampleCounts = c.depthSampleCounts;
            return renderInterface;
        };
        settings.interpreterFactory = makeRenderingTaskInterpreter;
        auto app = std::make_unique<Application>(console.bindings(), settings);
        app->userConfig.antialiasing = c.steps[0].asked;
        app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
        ASSERT_EQ(app->setup(), Application::SetupResult::Success);
        console.pointVI(TriangleFrame::kColor, TriangleFrame::kWidth, 3);
        TriangleFrame frame(console);
        for (size_t i = 0; i < c.steps.size(); i++) {
            if (i > 0) {
                app->userConfig.antialiasing = c.steps[i].asked;
                app->updateMultisampling();
            }
            SCOPED_TRACE(c.steps[i].multisampled ? "four samples" : "one sample");
            std::fill(console.rdram.begin() + TriangleFrame::kColor,
                      console.rdram.begin() + TriangleFrame::kColor + 320 * 240 * 4, uint8_t(0x55));
            frame.draw(*app);
            {
                SCOPED_TRACE("console memory");
                expectTriangle(frame.count(), c.steps[i].multisampled);
            }
            SCOPED_TRACE("presented");
            expectTriangle(presentedTriangle(*app, console), c.steps[i].multisampled);
        }
        app->end();
    }
}

// The player's and the inspector's settings reach what the display lists and full sync read, at set-up and
// on each change, and survive the device half being made again (an emulator change).
TEST_F(HeadlessApplication, RenderingSettingsReachTheDisplayListsAndFullSync) {
    Console console;
    auto app = makeTriangleApplication(console, GraphicsBackend::Vulkan);
    app->userConfig.threePointFiltering = false;
    app->userConfig.upscale2D = UserConfiguration::Upscale2D::All;
    app->enhancementConfig.scaleLOD = true;
    app->enhancementConfig.forceBranch = true;
    app->enhancementConfig.fixRectLR = false;
    ASSERT_EQ(app->setup(), Application::SetupResult::Success);
    auto& interpreter = static_cast<RenderingTaskInterpreter&>(*app->getTaskInterpreter());
    auto expectSettings = [&](bool threePoint, uint32_t upscale2D, bool scaleLOD, bool branch, bool fixLR) {
        const FinalizeSettings* s = interpreter.syncSettings();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->threePointFiltering, threePoint);
        EXPECT_EQ(s->upscale2D, upscale2D);
        EXPECT_EQ(s->scaleLOD, scaleLOD);
        EXPECT_EQ(interpreter.stateHub().forceBranch, branch);
        EXPECT_EQ(interpreter.stateHub().rdp().fixRectLR, fixLR);
    };
    {
        SCOPED_TRACE("at set-up");
        expectSettings(false, 2, true, true, false);
    }
    app->userConfig.threePointFiltering = true;
    app->userConfig.upscale2D = UserConfiguration::Upscale2D::Original;
    app->updateUserConfig(false);
    app->enhancementConfig = EnhancementConfiguration{};
    app->updateHostConfig();
    {
        SCOPED_TRACE("changed");
        expectSettings(true, 0, false, false, true);
    }
    // Nothing is in flight: no frame was drawn.
    app->emulatorConfig.copyWithGPU = false;
    interpreter.setEmulatorConfiguration(app->emulatorConfig);
    {
        SCOPED_TRACE("device half made again");
        expectSettings(true, 0, false, false, true);
    }
    app->end();
}

// The window shows the frame the workload thread drew into the targets it shares with the present
// thread, at their sample count, on every graphics API: full sync draws with render-to-RAM off, so console
// memory never holds the triangle and a picture that came from there instead shows none. With four samples
// the triangle's edges blend into the background, with one they never do. Desktop OpenGL offers the targets
// one sample only, so four asked for draw at one there. One test a case: each sets up a whole renderer,
// which a loaded machine stretches to a minute under the sanitizers.
struct WorkloadDrawCase {
    GraphicsBackend backend;
    UserConfiguration::Antialiasing antialiasing;
    uint32_t samples; // what the targets draw at
};

class HeadlessApplicationWorkloadDraw : public HeadlessApplication,
                                        public ::testing::WithParamInterface<WorkloadDrawCase> {};

TEST_P(HeadlessApplicationWorkloadDraw, TheWindowShowsWhatTheWorkloadThreadDrew) {
    rhi::test::keepMesaLoaded();
    const WorkloadDrawCase& c = GetParam();
    const bool multisampled = c.samples > 1;
    Console console;
    auto app = makeTriangleApplication(console, c.backend);
    app->userConfig.antialiasing = c.antialiasing;
    app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app->emulatorConfig.renderToRAM = false;
    ASSERT_EQ(app->setup(), Application::SetupResult::Success);
    ASSERT_EQ(app->getSharedResources()->renderTargetManager.getMultisampling().sampleCount, c.samples);
    TriangleFrame frame(console);
    // A few frames in a row, so that the ring's slots change hands while the present thread shows them.
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        frame.draw(*app);
        expectTriangle(presentedTriangle(*app, console), multisampled);
    }
    app->end();
}

INSTANTIATE_TEST_SUITE_P(
    Backends, HeadlessApplicationWorkloadDraw,
    ::testing::Values(WorkloadDrawCase{GraphicsBackend::Vulkan, UserConfiguration::Antialiasing::None, 1},
                      WorkloadDrawCase{GraphicsBackend::Vulkan, UserConfiguration::Antialiasing::MSAA4X, 4},
                      WorkloadDrawCase{GraphicsBackend::OpenGL, UserConfiguration::Antialiasing::None, 1},
                      WorkloadDrawCase{GraphicsBackend::OpenGL, UserConfiguration::Antialiasing::MSAA4X, 1},
                      WorkloadDrawCase{GraphicsBackend::OpenGLES, UserConfiguration::Antialiasing::None, 1},
                      WorkloadDrawCase{GraphicsBackend::OpenGLES, UserConfiguration::Antialiasing::MSAA4X,
                                       4}),
    [](const ::testing::TestParamInfo<WorkloadDrawCase>& info) {
        return std::string(graphicsBackendName(info.param.backend)) +
               (info.param.antialiasing == UserConfiguration::Antialiasing::None ? "OneSampleAskedFor"
                                                                                 : "FourSamplesAskedFor");
    });

// Names of the process's threads that are the renderer's own.
std::vector<std::string> rendererThreads() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("RO64 ", 0) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Ending the application while frames are in flight (handed to the workload thread, present requests
// queued and waiting for them) returns promptly and joins every thread it started (the shader compile
// threads as many as the processors give), multisampled or not, on every graphics API.
TEST_F(HeadlessApplication, EndingWithFramesInFlightJoinsEveryThread) {
    using AA = UserConfiguration::Antialiasing;
    rhi::test::keepMesaLoaded();
    struct Case {
        GraphicsBackend backend;
        AA antialiasing;
    };
    const Case cases[] = {
        {GraphicsBackend::Vulkan, AA::None},
        {GraphicsBackend::Vulkan, AA::MSAA4X},
        {GraphicsBackend::OpenGL, AA::None},
        {GraphicsBackend::OpenGLES, AA::MSAA4X},
    };
    const std::vector<std::string> before = rendererThreads();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << graphicsBackendName(c.backend) << ", "
                                        << (c.antialiasing == AA::None ? "one sample" : "four samples"));
        Console console;
        auto app = makeTriangleApplication(console, c.backend);
        app->userConfig.antialiasing = c.antialiasing;
        ASSERT_EQ(app->setup(), Application::SetupResult::Success);
        EXPECT_NE(rendererThreads(), before) << "the present and workload threads run";
        // The shader compile threads are counted from the machine's processors.
        const auto shaderThreads = [](const std::vector<std::string>& names) {
            return std::count(names.begin(), names.end(), std::string("RO64 Shader"));
        };
        EXPECT_EQ(shaderThreads(rendererThreads()) - shaderThreads(before),
                  RasterShaderCache::compilerThreadCount(std::max(1u, std::thread::hardware_concurrency())));
        TriangleFrame frame(console);
        for (int i = 0; i < 6; i++) {
            frame.draw(*app);
            console.vi[5] = uint32_t(i & 1); // a changed register: every request is presented
            app->updateScreen();
        }
        const auto started = std::chrono::steady_clock::now();
        app->end();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
            << "ending waits for something that never comes";
        app.reset();
        // A joined thread may linger in the task list for a moment after its join returned; on a loaded
        // machine that moment can pass a second.
        const auto lingering = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (rendererThreads() != before && std::chrono::steady_clock::now() < lingering) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(rendererThreads(), before);
    }
}

// A game drawing into two framebuffers in turn: the frame drawn into the one the VI showed before the
// current one is presented from its full sync in "Present Early", one VI update before the update that
// points the VI at it presents it in "Skip Buffering"; that update then presents nothing more. The
// picture shown early is the frame just drawn (drawn with render-to-RAM off: console memory never holds
// it), on the screen before the VI update, as the renderer counts it.
TEST_F(HeadlessApplication, PresentEarlyPresentsAtFullSyncOneViUpdateSooner) {
    using Mode = EnhancementConfiguration::PresentationMode;
    constexpr uint32_t kFirst = TriangleFrame::kColor, kSecond = 0x200000;
    for (Mode mode : {Mode::PresentEarly, Mode::SkipBuffering}) {
        const bool early = mode == Mode::PresentEarly;
        SCOPED_TRACE(early ? "Present Early" : "Skip Buffering");
        Console console;
        auto app = makeTriangleApplication(console, GraphicsBackend::Vulkan);
        app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
        app->emulatorConfig.renderToRAM = false;
        ASSERT_EQ(app->setup(), Application::SetupResult::Success);
        app->enhancementConfig.presentationMode = mode;
        TriangleFrame frame(console);
        for (uint32_t shown : {kFirst, kSecond}) {
            console.pointVI(shown, TriangleFrame::kWidth, 3);
            app->updateScreen();
        }
        uint64_t presented = app->lastPresentId();
        frame.colorAddress = kFirst; // drawn while the VI shows the second
        frame.draw(*app);
        EXPECT_EQ(app->lastPresentId(), presented + (early ? 1 : 0)) << "at full sync";
        if (early) {
            expectTriangle(countPresentedTriangle(*app), false);
        }
        presented = app->lastPresentId();
        console.pointVI(kFirst, TriangleFrame::kWidth, 3);
        app->updateScreen();
        EXPECT_EQ(app->lastPresentId(), presented + (early ? 0 : 1)) << "at the VI update showing it";
        presented = app->lastPresentId();
        app->updateScreen();
        EXPECT_EQ(app->lastPresentId(), presented) << "the same registers again";
        // The early frame was on the screen (its picture read back above) before the VI pointed at it:
        // the renderer's own count says so.
        testing::internal::CaptureStderr();
        app->end();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("[RO64] presented early: 1 frames, 1 of 1 shown before the VI pointed at them") !=
                      std::string::npos,
                  early)
            << said;
    }
}

// The debugger's view colours reach the frames the game goes on to draw, not only a held one: with
// "View Native Samplers" on while the inspector is shown, the next frame's calls (the fill without tiles,
// the triangle without tiles) show the grey of calls without tiles over them by half; console memory
// keeps the game's own picture.
TEST_F(HeadlessApplication, TheDebuggersColoursReachTheFramesDrawnWhileRunning) {
    Console console;
    auto app = makeTriangleApplication(console, GraphicsBackend::Vulkan);
    ASSERT_EQ(app->setup(), Application::SetupResult::Success);
    app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app->updateUserConfig(false);
    TriangleFrame frame(console);
    frame.draw(*app);
    expectTriangle(presentedTriangle(*app, console), false);
    DebuggerState& debugger = *app->getTaskInterpreter()->debuggerState();
    debugger.viewNativeSamplers = true;
    debugger.tintFrames = true; // as each frame of a shown inspector sets it
    frame.draw(*app);
    expectTriangle(frame.count(), false);
    const std::vector<Rgba> image = [&] {
        console.vi[5] ^= 1;
        app->updateScreen();
        return test::readPresentedImage(*app);
    }();
    const Rgba inside = image[size_t(2 * 60 + 1) * (2 * TriangleFrame::kWidth) + 2 * 80 + 1];
    const Rgba outside = image[size_t(2 * 220 + 1) * (2 * TriangleFrame::kWidth) + 2 * 300 + 1];
    EXPECT_NEAR(inside.r, (0xF0 + 64) / 2, 2) << "the triangle under the grey";
    EXPECT_EQ(outside.r, 64) << "the fill takes the grey itself";
    app->end();
}

// A game that writes over its frame with the CPU once the GPU drew it: the present request carries the
// change, and the present thread draws the written pixels into the workload thread's target before it shows
// it. The rest stays the target's: the triangle, exact at one sample.
TEST_F(HeadlessApplication, TheGamesWritesOverADrawnFrameAreShownOverItsTarget) {
    Console console;
    auto app = makeTriangleApplication(console, GraphicsBackend::Vulkan);
    app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
    ASSERT_EQ(app->setup(), Application::SetupResult::Success);
    TriangleFrame frame(console);
    frame.draw(*app);
    // A red 4 x 4 block in the top left corner, far from the triangle.
    constexpr uint32_t kBlock = 8, kSize = 4;
    for (uint32_t y = kBlock; y < kBlock + kSize; y++) {
        for (uint32_t x = kBlock; x < kBlock + kSize; x++) {
            const uint32_t at = TriangleFrame::kColor + (y * TriangleFrame::kWidth + x) * 4;
            const uint8_t red[4] = {0xFF, 0x00, 0x00, 0xFF};
            for (uint32_t i = 0; i < 4; i++) {
                console.rdram[(at + i) ^ 3] = red[i];
            }
        }
    }
    console.vi[5] ^= 1;
    app->updateScreen();
    const std::vector<Rgba> image = test::readPresentedImage(*app);
    uint32_t redPixels = 0;
    const TriangleFrame::Counts counts = TriangleFrame::countScaledByTwo([&](uint32_t x, uint32_t y) {
        const Rgba p = image[size_t(y) * (2 * TriangleFrame::kWidth) + x];
        const uint32_t pixel = uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | p.a;
        redPixels += pixel == 0xFF0000FFu;
        return pixel;
    });
    EXPECT_EQ(redPixels, kSize * kSize);
    EXPECT_EQ(counts.wrongInside, 0u);
    EXPECT_EQ(counts.wrongOutside, kSize * kSize);
    EXPECT_EQ(app->getPresentQueue()->counters.ramChangesDrawn.load(), 1u);
    app->end();
}

// The application presents only what the screen-update decision asks for: a repeated VI over unchanged
// memory is counted but not shown; a CPU write into the shown framebuffer or a register change is.
TEST_F(HeadlessApplication, PresentsOnlyWhenTheRegistersOrTheShownBytesChange) {
    Console console;
    console.drawFramebuffer(0x100000, 160, 240, 2);
    console.pointVI(0x100000, 160, 2);
    auto app = makeApplication(console, 320, 480);
    // The pixel (7, 10) as shown after the CPU flipped the top bits of its red.
    const uint32_t written = Console::pattern(7, 10) ^ 0xF800;
    const Rgba writtenPixel{test::widen5((written >> 11) & 31), test::widen5((written >> 6) & 31),
                            test::widen5((written >> 1) & 31), 255};
    struct Step {
        const char* what;
        std::function<void()> change;
        bool presents;
        bool showsWrite;
    };
    const Step steps[] = {
        {"first update", [] {}, true, false},
        {"same registers, same memory", [] {}, false, false},
        {"the CPU draws into the shown framebuffer",
         [&] { console.rdram[(0x100000 + (10 * 160 + 7) * 2) ^ 3] ^= 0xF8; }, true, true},
        {"same again", [] {}, false, true},
        {"a write outside the shown framebuffer", [&] { console.rdram[0x600000 ^ 3] ^= 0xFF; }, false, true},
        {"the VI points at another buffer", [&] { console.pointVI(0x200000, 160, 2); }, true, false},
        {"blanked output, registers changed", [&] { console.vi[0] = 0; }, true, false},
        {"blanked output, unchanged", [&] { console.rdram[0x200000 ^ 3] ^= 0xFF; }, false, false},
    };
    uint64_t presented = app->lastPresentId();
    for (const Step& step : steps) {
        step.change();
        app->updateScreen();
        EXPECT_EQ(app->lastPresentId(), presented + (step.presents ? 1 : 0)) << step.what;
        presented = app->lastPresentId();
        if (step.showsWrite) {
            const std::vector<Rgba> image = test::readPresentedImage(*app);
            EXPECT_EQ(image[size_t(2 * 10) * 320 + 2 * 7], writtenPixel) << step.what;
        }
    }
    app->end();
}

TEST_F(HeadlessApplication, BadVideoRegistersShowBlackAndTouchNothingOutsideMemory) {
    Console console;
    auto app = makeApplication(console, 320, 240);
    struct BadCase {
        const char* what;
        uint32_t origin, width, vStart;
    };
    const BadCase cases[] = {
        {"origin at the end of memory", 0x7FFF00, 320, 0x002501FF},
        {"origin beyond memory", 0xFFFFFF, 320, 0x002501FF},
        {"absurd width", 0x100000, 0xFFF, 0x000003FF},
        {"reversed range", 0x100000, 320, 0x03FF0000},
    };
    testing::internal::CaptureStderr();
    for (const BadCase& c : cases) {
        console.pointVI(0, c.width, 2);
        console.vi[1] = c.origin;
        console.vi[10] = c.vStart;
        const std::vector<Rgba> image = present(*app);
        EXPECT_EQ(image.size(), 320u * 240u) << c.what;
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("reaches past the end of console memory"), std::string::npos) << messages;
    // Still running: a good picture after the bad ones.
    console.drawFramebuffer(0x100000, 160, 240, 2);
    console.pointVI(0x100000, 160, 2);
    const std::vector<Rgba> image = present(*app);
    EXPECT_EQ(image[size_t(120) * 320 + 160], expectedPixel(80, 120, 2));
    app->end();
}

// The menus open: they take every event the event thread passes on, into their queue.
struct OpenMenus final : recompinput::InputHost {
    std::vector<uint32_t> queued; // the events' types
    bool is_context_capturing_input() override { return true; }
    void queue_event(const SDL_Event& event) override { queued.push_back(event.type); }
    bool is_game_started() override { return true; }
};

SDL_Event mouseButton(uint32_t type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// With the menus open, what the inspector takes never reaches them: a click over the editor's window, and
// keys and text while one of its fields is edited, stay with the inspector (the window filter drops them
// before the event thread polls). A click beside its windows, and keys once no field is edited, reach
// the menus as before.
TEST_F(HeadlessApplication, WhatTheInspectorTakesNeverReachesTheOpenMenus) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    OpenMenus menus;
    recompinput::set_input_host(&menus);
    Console console;
    console.drawFramebuffer(0x200006, 317, 240, 2);
    console.pointVI(0x200006, 317, 2);
    std::vector<uint32_t> rebuilds;
    ApplicationSettings settings = settingsFor(640, 480, GraphicsBackend::Vulkan);
    settings.interpreterFactory = [&](const InterpreterBindings&) {
        return std::make_unique<MultisamplingLog>(&rebuilds);
    };
    auto app = std::make_unique<Application>(console.bindings(), settings);
    ASSERT_EQ(app->setup(), Application::SetupResult::Success);
    app->userConfig.developerMode = true;
    app->userConfig.resolution = UserConfiguration::Resolution::Manual; // the editor shows a number field
    // Headless, the application's window has no listener: this filter, which the window's own passes the
    // events to, hands them to the application as the window does for a real one.
    SDL_SetEventFilter(
        [](void* application, SDL_Event* event) {
            return static_cast<Application*>(application)->sdlEventFilter(event) ? 0 : 1;
        },
        app.get());
    app->updateScreen(); // installs the window's filter before this one
    auto push = [](SDL_Event event) { SDL_PushEvent(&event); };
    // What the menus get of the events pushed since the last call, as the event thread passes them on.
    auto delivered = [&] {
        menus.queued.clear();
        recompinput::poll_events();
        return menus.queued;
    };
    SDL_Event f1{};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.scancode = SDL_SCANCODE_F1;
    push(f1);
    PresentQueue& queue = *app->getPresentQueue();
    {
        std::lock_guard lock(queue.inspectorMutex);
        ASSERT_NE(queue.inspector, nullptr) << "F1 opened no inspector";
    }
    EXPECT_TRUE(delivered().empty()) << "F1 is the inspector's";
    // The mouse to (x, y), where the inspector's next frames see it; what the menus got of it goes.
    auto pointAt = [&](int x, int y) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = x;
        motion.motion.y = y;
        for (int i = 0; i < 3; i++) {
            app->updateScreen();
            push(motion);
            app->updateScreen();
        }
        delivered();
    };
    // The editor stands at (8, 8), 340 x 220: its title bar (a click there opens nothing).
    pointAt(100, 16);
    push(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 16));
    push(mouseButton(SDL_MOUSEBUTTONUP, 100, 16));
    EXPECT_TRUE(delivered().empty()) << "a click over the editor";

    // Typing into "Resolution Multiplier".
    {
        std::lock_guard lock(queue.inspectorMutex);
        ImGui::SetCurrentContext(presentedInspector(queue)->context());
        ImGui::ActivateItem(test::idOf({"Game editor", "##tabs", "Configuration", "Resolution Multiplier"}));
    }
    app->updateScreen();
    app->updateScreen();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_2;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "2");
    push(key);
    push(text);
    key.type = SDL_KEYUP;
    push(key);
    EXPECT_TRUE(delivered().empty()) << "keys and text for the editor's field";

    // Escape ends the editing (the inspector's too); then keys and a click beside the windows are the menus'.
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    push(key);
    key.type = SDL_KEYUP;
    push(key);
    delivered();
    pointAt(600, 400);
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_2;
    push(key);
    push(mouseButton(SDL_MOUSEBUTTONDOWN, 600, 400));
    EXPECT_EQ(delivered(), (std::vector<uint32_t>{SDL_KEYDOWN, SDL_MOUSEBUTTONDOWN}));
    recompinput::set_input_host(nullptr);
    app->end();
    app.reset();
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// F3 and F4 switch the picture only for a developer: for everyone else they are keys like any other,
// passed on to the game's bindings and the menus, and F1 only says why no inspector opens.
TEST_F(HeadlessApplication, TheDebugKeysActOnlyInDeveloperMode) {
    struct Case {
        bool developerMode;
        SDL_Scancode key;
        bool consumed;
        bool ramFramebuffersShown;
        bool replacementsShown;
    };
    const Case cases[] = {
        {false, SDL_SCANCODE_F1, false, false, true}, {false, SDL_SCANCODE_F2, false, false, true},
        {false, SDL_SCANCODE_F3, false, false, true}, {false, SDL_SCANCODE_F4, false, false, true},
        {true, SDL_SCANCODE_F3, true, true, true},    {true, SDL_SCANCODE_F4, true, false, false},
    };
    Console console;
    console.pointVI(0x100000, 64, 2);
    auto app = makeApplication(console, 64, 48);
    PresentQueue& queue = *app->getPresentQueue();
    TextureCache& cache = *app->getTextureCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "developer mode " << c.developerMode << ", " << SDL_GetScancodeName(c.key));
        app->userConfig.developerMode = c.developerMode;
        queue.showRAMFramebuffers = false;
        cache.setReplacementsShown(true);
        testing::internal::CaptureStdout();
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = c.key;
        const bool consumed = app->sdlEventFilter(&key);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(queue.showRAMFramebuffers.load(), c.ramFramebuffersShown);
        EXPECT_EQ(cache.replacementsShown(), c.replacementsShown);
        EXPECT_EQ(printed.find("Inspector is not available") != std::string::npos,
                  !c.developerMode && c.key == SDL_SCANCODE_F1)
            << printed;
    }
    app->end();
}

TEST_F(HeadlessApplication, KeyEventsDuringTeardownNeverReachReleasedObjects) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    for (int round = 0; round < 3; ++round) {
        Console console;
        console.pointVI(0x100000, 64, 2);
        auto app = makeApplication(console, 64, 48);
        app->updateScreen(); // installs the event filter
        std::atomic<bool> stop{false};
        std::thread pusher([&] {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.keysym.scancode = SDL_SCANCODE_F3;
            while (!stop) {
                SDL_PushEvent(&event);
                SDL_FlushEvent(SDL_KEYDOWN);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app->end();
        app.reset();
        stop = true;
        pusher.join();
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
} // namespace RO64
