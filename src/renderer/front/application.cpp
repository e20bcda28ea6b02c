#include "renderer/front/application.h"
#include "renderer/app/render_target_flags.h"
#include "renderer/app/swap_chain_description.h"

#include "renderer/inspector/event_thread.h"
#include "renderer/inspector/framebuffer_operation_text.h"
#include "renderer/inspector/inspector.h"
#include "renderer/inspector/run_inspector.h"
#include "renderer/state_hub/presets.h"
#include "renderer/workload/debugger_state.h"

#include "config/backup_files.h"
#include "platform/app_data.h"
#include "renderer/app/file_dialog.h"
#include "renderer/app/inspector_keyboard.h"
#include "renderer/app/render_hooks.h"
#include "renderer/app/texture_streaming.h"
#include "renderer/present/offscreen_swap_chain.h"
#include "renderer/shaders/raster/raster_shader_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

namespace RO64 {

namespace {

constexpr const char* kSetupMessages[] = {
    "",
    "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n",
    "Unknown Graphics API specified in configuration.\n",
    "Unable to initialize graphics API.\n",
    "Unable to find compatible graphics device.\n",
};

Application::SetupResult fail(Application::SetupResult result) {
    std::fputs(kSetupMessages[static_cast<uint32_t>(result)], stderr);
    return result;
}

} // namespace

ApplicationPaths ApplicationPaths::fromDataPath(const std::filesystem::path& dataPath) {
    ApplicationPaths paths;
    if (dataPath.empty()) {
        return paths;
    }
    paths.dataFolder = dataPath;
    paths.gamesFolder = dataPath / "games";
    paths.configurationPath = dataPath / "ro64.json";
    paths.imguiIniPath = dataPath / "ro64-imgui.ini";
    paths.presetsPath = dataPath / "ro64-presets.json";
    paths.logPath = dataPath / "ro64.log";
    return paths;
}

std::filesystem::path localAppDataPath(const std::string& appId) {
    return platform::application_data_folder(appId);
}

std::string normalizeDeviceName(std::string name) {
    for (const char* mark : {"(TM)", "(tm)", "(R)", "(r)"}) {
        for (size_t at = name.find(mark); at != std::string::npos; at = name.find(mark)) {
            name.erase(at, std::strlen(mark));
        }
    }
    std::string result;
    for (char c : name) {
        if (c == ' ') {
            continue;
        }
        result += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return result;
}

bool preloadShaderCompilerLibraries() {
    return true;
}

const char* graphicsBackendName(GraphicsBackend backend) {
    switch (backend) {
    case GraphicsBackend::OpenGL:
        return "opengl";
    case GraphicsBackend::OpenGLES:
        return "opengles";
    default:
        return "vulkan";
    }
}

GraphicsBackend graphicsBackendFromEnvironment(GraphicsBackend fallback) {
    const char* forced = std::getenv("VX64_GRAPHICS_API");
    if (forced == nullptr) {
        return fallback;
    }
    for (GraphicsBackend backend :
         {GraphicsBackend::Vulkan, GraphicsBackend::OpenGL, GraphicsBackend::OpenGLES}) {
        if (std::strcmp(forced, graphicsBackendName(backend)) == 0) {
            return backend;
        }
    }
    return fallback;
}

Application::Application(const ConsoleBindings& consoleBindings,
                         const ApplicationSettings& applicationSettings)
    : bindings(consoleBindings), settings(applicationSettings) {
    if (!settings.interpreterFactory) {
        // Every host wires the interpreter that draws; a silent stand-in here would hide a missing one.
        std::fputs("VX64: an Application needs a task interpreter factory in its settings.\n", stderr);
        std::abort();
    }
    threadCount = std::max(1u, std::thread::hardware_concurrency());
    memory = ConsoleMemory{bindings.rdram, bindings.rdramSize & ~uint64_t(3)};
    std::filesystem::path dataPath = settings.dataPath;
    if (settings.useDefaultDataPath) {
        dataPath = localAppDataPath(settings.appId);
    }
    paths = ApplicationPaths::fromDataPath(dataPath);
    FileDialog::initialize();
    if (!paths.empty() && settings.useConfigurationFile) {
        createDirectories(paths.dataFolder);
    }
}

Application::~Application() {
    releaseAll();
    window.reset();
    interpreter.reset();
}

bool Application::createDirectories(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return true;
    }
    return std::filesystem::create_directories(path, error) && !error;
}

bool Application::loadConfiguration() {
    if (!settings.useConfigurationFile || paths.empty()) {
        return false;
    }
    std::ifstream stream(paths.configurationPath);
    if (!stream.is_open()) {
        return false;
    }
    const bool loaded = userConfig.load(stream);
    userConfig.validate();
    return loaded;
}

bool Application::saveConfiguration() {
    if (!settings.useConfigurationFile || paths.empty() || !createDirectories(paths.dataFolder)) {
        return false;
    }
    // Written beside the file and renamed over it, keeping the previous file as a backup: a failed or
    // interrupted save never leaves a truncated configuration behind.
    std::ostringstream text;
    if (!userConfig.save(text)) {
        return false;
    }
    return recomp::write_file_with_backup(paths.configurationPath, text.str(), std::ios::binary);
}

namespace {

// The interface's name for `wanted`: the same bytes, else the same name once normalised.
std::optional<std::string> offeredDeviceName(const rhi::RenderInterface& renderInterface,
                                             const char* wanted) {
    const auto& names = renderInterface.getDeviceNames();
    for (const std::string& name : names) {
        if (name == wanted) {
            return name;
        }
    }
    const std::string normalized = normalizeDeviceName(wanted);
    for (const std::string& name : names) {
        if (normalizeDeviceName(name) == normalized) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace

std::string Application::preferredDeviceName(const rhi::RenderInterface* renderInterface) {
    const char* wanted = std::getenv("VELTO_GRAPHICS_DEVICE");
    if (wanted == nullptr || wanted[0] == '\0' || renderInterface == nullptr) {
        return {};
    }
    if (std::optional<std::string> name = offeredDeviceName(*renderInterface, wanted)) {
        return *name;
    }
    std::fprintf(stderr,
                 "VeltoRecomp: GPU \"%s\" is not offered by this graphics API; using its default device.\n",
                 wanted);
    return {};
}

Application::SetupResult Application::createDevice() {
    const bool strict = std::getenv("VELTO_GRAPHICS_STRICT") != nullptr;
    const char* forced = std::getenv("VX64_GRAPHICS_API");
    if (forced != nullptr && std::strcmp(forced, "d3d11") == 0) {
        // The Direct3D 11 backend is not part of this build.
        std::fputs("VX64: the Direct3D 11 backend could not be created; using the configured graphics API.\n",
                   stderr);
        if (strict) {
            return SetupResult::NoGraphicsDevice;
        }
    }
    if (backend == GraphicsBackend::Vulkan) {
        if (resolvedGraphicsAPI == UserConfiguration::GraphicsAPI::Metal) {
            std::fputs("Metal is not supported on this platform. Please select a different Graphics API.\n",
                       stderr);
            return SetupResult::UnsupportedGraphicsAPI;
        }
        if (resolvedGraphicsAPI == UserConfiguration::GraphicsAPI::D3D12) {
            // Direct3D 12 does not exist here; an explicit choice falls back to Vulkan like a failed device.
            std::fputs("VX64: Direct3D 12 is not available; using Vulkan.\n", stderr);
            if (strict) {
                return SetupResult::NoGraphicsDevice;
            }
            resolvedGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        }
    }
    if (settings.interfaceFactory) {
        renderInterface = settings.interfaceFactory();
    } else if (backend == GraphicsBackend::Vulkan) {
        renderInterface = rhi::createVulkanInterface();
    } else {
        renderInterface = rhi::createGLInterface(window != nullptr ? window->sdlWindow() : nullptr,
                                                 backend == GraphicsBackend::OpenGLES, settings.glOptions);
    }
    if (renderInterface == nullptr) {
        return fail(SetupResult::GraphicsAPIUnavailable);
    }
    // A worker the supervisor sent to one GPU ends when its API does not offer that GPU: coming up on
    // another one would be recorded as a success of the GPU it was asked for.
    const char* wanted = std::getenv("VELTO_GRAPHICS_DEVICE");
    if (strict && wanted != nullptr && wanted[0] != '\0' && !offeredDeviceName(*renderInterface, wanted)) {
        std::fprintf(stderr, "VeltoRecomp: GPU \"%s\" is not offered by this graphics API.\n", wanted);
        return fail(SetupResult::NoGraphicsDevice);
    }
    device = renderInterface->createDevice(preferredDeviceName(renderInterface.get()));
    if (device == nullptr) {
        return fail(SetupResult::NoGraphicsDevice);
    }
    graphicsAPIName = graphicsBackendName(backend);
    return SetupResult::Success;
}

Application::SetupResult Application::setup(uint32_t) {
    if (!preloadShaderCompilerLibraries()) {
        return fail(SetupResult::LibraryLoadFailed);
    }
    if (!loadConfiguration()) {
        saveConfiguration();
    }
    interrupts = std::make_unique<InterruptRaiser>(bindings.miInterrupt, bindings.checkInterrupts);
    const InterpreterBindings interpreterBindings{bindings.rdram, memory.size, interrupts.get()};
    interpreter = settings.interpreterFactory(interpreterBindings);

    backend = settings.interfaceFactory ? settings.backend : graphicsBackendFromEnvironment(settings.backend);
    const bool vulkan = backend == GraphicsBackend::Vulkan;
    window = std::make_unique<ApplicationWindow>();
    if (!settings.headless) {
        if (bindings.window != nullptr) {
            // A Vulkan surface can only be made for a window created for Vulkan.
            if (vulkan && (SDL_GetWindowFlags(bindings.window) & SDL_WINDOW_VULKAN) == 0) {
                std::fputs("The host's window was not created for Vulkan.\n", stderr);
                return fail(SetupResult::GraphicsAPIUnavailable);
            }
            window->setup(bindings.window, this);
        } else if (!window->setupSDL("RO64", this, settings.windowWidth, settings.windowHeight, vulkan)) {
            return fail(SetupResult::GraphicsAPIUnavailable);
        }
        window->detectRefreshRate();
    }

    resolvedGraphicsAPI = resolveGraphicsAPI(userConfig.graphicsAPI);
    if (const SetupResult result = createDevice(); result != SetupResult::Success) {
        return result;
    }
    const rhi::RenderDeviceDescription& description = device->getDescription();
    std::printf("Device Name: %s\nDevice Vendor: 0x%X\nDriver Version: 0x%llx\n", description.name.c_str(),
                description.vendor, static_cast<unsigned long long>(description.driverVersion));
    const char* forcedAPI = std::getenv("VX64_GRAPHICS_API");
    gpuProfile = gpuProfileFromEnvironment(forcedAPI != nullptr && std::strcmp(forcedAPI, "opengles") == 0);
    std::printf("VX64: %s GPU profile.\n", gpuProfileName(gpuProfile));
    applyGPUProfile(gpuProfile, userConfig);
    // The menus start on this device and draw into the swap chain's images.
    recompui::set_render_target_format(settings.headless ? rhi::RenderFormat::R8G8B8A8_UNORM
                                                         : rhi::RenderFormat::B8G8R8A8_UNORM);
    recompui::set_ui_window(window->sdlWindow());
    if (const recompui::RenderInitHook uiInit = recompui::get_render_init_hook()) {
        uiInit(renderInterface.get(), device.get());
    }
    if (!uiFrameCallback) {
        if (const recompui::RenderDrawHook uiDraw = recompui::get_render_draw_hook()) {
            uiFrameCallback = uiDraw;
        }
    }
    if (!uiEndCallback) {
        if (const recompui::RenderEndHook uiEnd = recompui::get_render_end_hook()) {
            uiEndCallback = uiEnd;
        }
    }
    for (auto& uploader : uploaders) {
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    presentWorker =
        std::make_unique<RenderWorker>(device.get(), "Present Graphics", rhi::RenderCommandListType::DIRECT);
    rhi::RenderFormat presentFormat = rhi::RenderFormat::B8G8R8A8_UNORM;
    if (settings.headless) {
        presentFormat = rhi::RenderFormat::R8G8B8A8_UNORM;
        swapChain = std::make_unique<OffscreenSwapChain>(device.get(), settings.headlessWidth,
                                                         settings.headlessHeight, presentFormat);
    } else {
        const rhi::RenderSwapChainDesc desc =
            swapChainDescription(window->sdlWindow(), presentFormat, userConfig.displayBuffering,
                                 device->getCapabilities(), backend == GraphicsBackend::Vulkan);
        std::fprintf(stderr, "[RO64] swap chain: %u images, %s\n", desc.textureCount,
                     desc.presentWaitEnabled ? "waits for presents" : "no present wait on this device");
        swapChain = presentWorker->commandQueue->createSwapChain(desc);
    }
    if (swapChain == nullptr) {
        return fail(SetupResult::GraphicsAPIUnavailable);
    }
    const bool highPrecision =
        highPrecisionColorFor(userConfig.internalColorFormat, device->getCapabilities());
    const bool hardwareResolve = hardwareResolveFor(userConfig.hardwareResolve);
    std::fprintf(stderr, "[RO64] colour targets: %s precision, multisample resolve by %s\n",
                 highPrecision ? "high" : "standard", hardwareResolve ? "the device" : "a draw");
    shaderSet = std::make_unique<BuiltinShaderSet>(highPrecision);
    if (!shaderSet->setup(device.get(), presentFormat)) {
        return fail(SetupResult::GraphicsAPIUnavailable);
    }
    // Targets draw at the configured sample count when both target formats support it, else at one.
    rhi::RenderMultisampling multisampling;
    const uint32_t samples = userConfig.msaaSampleCount();
    const uint32_t supported =
        device->getSampleCountsSupported(RenderTarget::colorBufferFormat(highPrecision)) &
        device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
    if ((supported & samples) == 0) {
        userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    } else {
        multisampling.sampleCount = samples;
    }
    if (multisampling.sampleCount > 1 && !shaderSet->setupMultisampled(device.get(), multisampling)) {
        multisampling = rhi::RenderMultisampling{};
        shaderSet->setupMultisampled(device.get(), multisampling);
    }
    if (multisampling.sampleCount != samples) {
        std::fprintf(stderr,
                     "[RO64] antialiasing off: %u samples a pixel are not available (targets offer 0x%X)\n",
                     samples, supported);
    }
    std::fprintf(stderr, "[RO64] render targets: %u samples a pixel\n", multisampling.sampleCount);

    TextureCacheSettings textureSettings;
    textureSettings.hardwareThreads = threadCount;
    textureSettings.graphicsAPIStreams = backend == GraphicsBackend::Vulkan;
    textureSettings.decodeProgram = TextureDecodeProgram::of(*shaderSet);
    textures = std::make_unique<TextureCacheSetup>(device.get(), textureSettings);

    if (interpreter != nullptr) {
        InterpreterDevice interpreterDevice;
        interpreterDevice.device = device.get();
        interpreterDevice.shaders = shaderSet.get();
        interpreterDevice.textures = &textures->source();
        interpreterDevice.textureLoads = &textures->loads();
        interpreterDevice.multisampling = multisampling;
        interpreterDevice.emulator = emulatorConfig;
        interpreterDevice.processors = threadCount;
        interpreterDevice.ubershadersOnly = uberShadersOnlyFromEnvironment(gpuProfile);
        interpreterDevice.syncUploaders = {uploaders[0].get(), uploaders[1].get(), uploaders[2].get()};
        interpreterDevice.presentUploaders = {uploaders[3].get(), uploaders[4].get(), uploaders[5].get()};
        interpreter->setupDevice(interpreterDevice);
        interpreter->setEnhancementConfiguration(enhancementConfig);
        interpreter->setUserConfiguration(userConfig);
    }

    sharedResources = std::make_unique<SharedQueueResources>();
    {
        SharedLock lock(*sharedResources);
        sharedResources->swapChainWidth = swapChain->getWidth();
        sharedResources->swapChainHeight = swapChain->getHeight();
        sharedResources->displayRefreshRate = window->refreshRate();
        sharedResources->displayLimitsTarget = !settings.headless;
        sharedResources->configuration = presentConfiguration();
        sharedResources->discardFramebuffers = false;
        sharedResources->enhancementConfiguration = enhancementConfig;
    }
    {
        std::lock_guard framebufferLock(sharedResources->framebufferMutex);
        sharedResources->renderTargetManager.setMultisampling(multisampling);
        sharedResources->renderTargetManager.setUsesHDR(highPrecision);
        sharedResources->renderTargetManager.setHardwareResolve(hardwareResolve);
    }
    if (interpreter != nullptr) {
        interpreter->attachPresentation(sharedResources.get());
    }
    presentQueue = std::make_unique<PresentQueue>();
    PresentQueue::Context context;
    context.window = settings.headless ? nullptr : window.get();
    context.device = device.get();
    context.swapChain = swapChain.get();
    context.presentWorker = presentWorker.get();
    context.sharedResources = sharedResources.get();
    context.workload = interpreter != nullptr ? interpreter->workloadSync() : nullptr;
    context.shaderSet = shaderSet.get();
    context.uiFrame = uiFrameCallback;
    presentQueue->start(context);
    PresetLibrary* presets = interpreter != nullptr ? interpreter->presetLibrary() : nullptr;
    if (presets != nullptr && !paths.empty() && std::filesystem::exists(paths.presetsPath)) {
        std::string error;
        if (!readPresetFile(paths.presetsPath, *presets, error)) {
            std::fprintf(stderr, "[RO64] Presets: %s\n", error.c_str());
        }
    }
    return SetupResult::Success;
}

PresentConfiguration Application::presentConfiguration() const {
    using Present = PresentConfiguration;
    PresentConfiguration configuration;
    configuration.refreshRate = static_cast<RefreshRateMode>(userConfig.refreshRate);
    configuration.refreshRateTarget = uint32_t(std::max(userConfig.refreshRateTarget, 1));
    configuration.filtering = static_cast<VideoFilter>(userConfig.filtering);
    configuration.resolution = static_cast<Present::Resolution>(userConfig.resolution);
    configuration.resolutionMultiplier = float(userConfig.resolutionMultiplier);
    configuration.downsampleMultiplier = uint32_t(std::max(userConfig.downsampleMultiplier, 1));
    configuration.aspectRatio = static_cast<Present::AspectRatio>(userConfig.aspectRatio);
    configuration.aspectTarget = float(userConfig.aspectTarget);
    configuration.extAspectRatio = static_cast<Present::AspectRatio>(userConfig.extAspectRatio);
    configuration.extAspectTarget = float(userConfig.extAspectTarget);
    configuration.idleWorkActive = userConfig.idleWorkActive;
    return configuration;
}

void Application::processDisplayLists(uint8_t* base, uint32_t start, uint32_t endAddress, bool isHLE) {
    if (interpreter == nullptr) {
        return;
    }
    if (interpreter->debuggerPaused()) {
        interrupts->raiseDPInterrupt();
        if (isHLE) {
            interrupts->raiseSPInterrupt();
        }
        return;
    }
    if (isHLE) {
        displayListTimer.logAndRestart();
        interpreter->processDisplayList(start, base + start);
        interrupts->raiseSPInterrupt();
    } else {
        interpreter->processRDPCommands(start, base + start, endAddress != 0 ? base + endAddress : nullptr);
    }
    // Counted once the list has run: a swap the game made meanwhile may come before its writes over what
    // the list drew.
    writtenOverFrames.noteDisplayList(frameSwaps());
    if (std::optional<VI> early = interpreter->takeEarlyPresent();
        early && presentsEarly() && !writtenOverFrames.writtenOver()) {
        queueScreenUpdate(*early, true);
    }
    runInspectorFrame();
    saveInspectorChanges();
    displayListSinceScreenUpdate = true;
}

void Application::runInspectorFrame() {
    if (presentQueue == nullptr || !userConfig.developerMode) {
        return;
    }
    // While the held frame is still being drawn again, the frame waits for a later screen update (the
    // last one built stays on the screen): the graphics thread never waits for the workload thread, so
    // the game's tasks, queued behind the screen updates, keep their pace however slowly it draws.
    if (interpreter != nullptr && interpreter->debuggerBusy()) {
        return;
    }
    GameEditorInputs inputs;
    inputs.graphicsAPI = backend == GraphicsBackend::Vulkan ? Inspector::kVulkan : Inspector::kNoRenderer;
    inputs.presets = interpreter != nullptr ? interpreter->presetLibrary() : nullptr;
    inputs.editor = &presetEditor;
    inputs.presetFile = paths.presetsPath;
    // The plot's lines in their order; those of the drawing only while it exists.
    const RendererMonitor monitor =
        interpreter != nullptr ? interpreter->rendererMonitor() : RendererMonitor{};
    const FrameTimeLine lines[] = {
        {"Present", "Present (OS)", &presentQueue->presentTimer},
        {"Renderer (CPU)", "Renderer (CPU)", monitor.rendererCPU},
        {"Renderer (GPU)", "Renderer (GPU)", monitor.rendererGPU},
        {"Matching", "Matching (CPU)", monitor.matching},
        {"Workload", "Workload", monitor.workload},
        {"Display List (API)", "Display List (API)", &displayListTimer},
        {"Display List (CPU)", "Display List (CPU)", monitor.displayList},
        {"Update Screen (API)", "Update Screen (API)", &screenUpdateTimer, true},
        {"Update Screen (VI Changed)", "Update Screen (VI Changed)", &screenUpdateVIChangedTimer},
        {"Update Screen (CPU)", "Update Screen (CPU)", &screenUpdateCPUTimer}};
    for (const FrameTimeLine& line : lines) {
        if (line.timer != nullptr) {
            inputs.render.frameTimes.push_back(line);
        }
    }
    inputs.render.ubershadersOnly = monitor.ubershadersOnly;
    inputs.render.ubershadersVisible = monitor.ubershadersVisible;
    bool inspectorOpen = false;
    {
        std::lock_guard lock(presentQueue->inspectorMutex);
        inspectorOpen = presentQueue->inspector != nullptr;
    }
    std::vector<std::vector<FramebufferOperation>> afterPairs;
    if (DebuggerState* debugger = interpreter != nullptr ? interpreter->debuggerState() : nullptr) {
        debugger->tintFrames = inspectorOpen;
        if (!inspectorOpen) {
            debugger->hoverTints.clear();
        }
    }
    if (inspectorOpen && interpreter != nullptr) {
        inputs.debugger = interpreter->debuggerState();
        inputs.workload = inputs.debugger != nullptr ? interpreter->inspectedWorkload() : nullptr;
        inputs.pairOperations[0] =
            inputs.workload != nullptr ? interpreter->inspectedPairOperations() : nullptr;
        if (inputs.workload != nullptr) {
            afterPairs = operationsAfterPairs(*inputs.workload, shownOperationsAddress, shownOperations);
            inputs.pairOperations[1] = &afterPairs;
        }
        inputs.shaders = interpreter->rasterShaderCache();
        inputs.saveFile = [](const std::vector<FileDialogFilter>& filters) {
            return FileDialog::saveFile(filters);
        };
        inputs.configuration = {&userConfig, &emulatorConfig, &enhancementConfig, resolvedGraphicsAPI};
        if (device != nullptr) {
            const bool hdr = sharedResources != nullptr && sharedResources->renderTargetManager.getUsesHDR();
            inputs.configuration.sampleLocations = device->getCapabilities().sampleLocations;
            inputs.configuration.sampleCounts =
                device->getSampleCountsSupported(RenderTarget::colorBufferFormat(hdr)) &
                device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
        }
        inputs.render.specializedShaders = inputs.shaders != nullptr ? inputs.shaders->shaderCount() : 0;
        inputs.render.windowRefreshRate = window != nullptr ? window->refreshRate() : 0;
        if (device != nullptr) {
            inputs.render.device = device->getDescription();
            inputs.render.capabilities = device->getCapabilities();
            inputs.render.swapChainRefreshRate = swapChain != nullptr ? swapChain->getRefreshRate() : 0;
        }
        if (textures != nullptr) {
            const ReplacementMemoryStats pool = textures->cache().getReplacementMemoryStats();
            inputs.render.texturePool = true;
            inputs.render.poolUsed = pool.usedBytes;
            inputs.render.poolCached = pool.cachedBytes;
            inputs.render.poolLimit = pool.cacheLimitBytes;
            inputs.render.streamMicroseconds = textures->cache().averageStreamLoadTime();
            inputs.textures.cache = &textures->cache();
            inputs.textures.loads = &textures->loads();
            inputs.textures.openFile = [](const std::vector<FileDialogFilter>& filters) {
                return FileDialog::openFile(filters);
            };
            inputs.textures.openFolder = [] { return FileDialog::openFolder(); };
            inputs.textures.loadPacks = [this](const std::vector<ReplacementDirectory>& sources) {
                return loadTexturePacks(sources);
            };
        }
        // A new inspector starts with the game's own view.
        if (inputs.debugger != nullptr && inspectorCreated.exchange(false)) {
            inputs.debugger->camera.enabled = false;
        }
        inputs.showDebugger = debuggerTabRequested.exchange(false);
    }
    const uint32_t sampleCount = userConfig.msaaSampleCount();
    ConfigurationChanges changes;
    runInspector(*presentQueue, inputs, &inspectorVI, &changes);
    applyInspectorChanges(changes, sampleCount);
    // While paused the frame is drawn again and presented at every screen update, with the colours the
    // debugger gave it. Running, the frames the game hands over take the debugger's tints as they are
    // drawn; a game that holds its frame hands over none, so a change of tints draws that frame again.
    repeatPending = inputs.workload != nullptr && interpreter->debuggerPaused();
    if (DebuggerState* debugger = interpreter != nullptr ? interpreter->debuggerState() : nullptr) {
        CallTints tints = callTints(*debugger);
        const uint64_t newest = interpreter->latestWorkloadId();
        if (newest != tintsWorkloadId) {
            tintsRedrawPending = false; // a new frame takes the tints as it is drawn
        }
        if (tints != drawnTints) {
            tintsRedrawPending = tintsRedrawPending || (newest != 0 && newest == tintsWorkloadId);
            drawnTints = std::move(tints);
        }
        tintsWorkloadId = newest;
        repeatPending = repeatPending || tintsRedrawPending;
    }
}

void Application::repeatPresent() {
    // The newest request was shown once: nothing may be queued or drawing before it is shown again.
    if (WorkloadSync* sync = interpreter->workloadSync()) {
        sync->waitForWorkloadId(interpreter->latestWorkloadId());
    }
    presentQueue->waitForPresentId(presentCount);
    interpreter->syncRenderLock();
    presentQueue->waitForIdle();
    const uint64_t id = interpreter->redrawInspectedWorkload(presentCount);
    if (id == 0) {
        return;
    }
    tintsWorkloadId = id; // the game still holds its frame
    tintsRedrawPending = false;
    // The registers, image and operations of the entry stay.
    PresentQueue::Entry& entry = presentQueue->previousEntry();
    entry.presentId = ++presentCount;
    entry.workloadId = id;
    entry.workloadPresent = true;
    entry.preferredAddressValid = false;
    interpreter->notePresentRequest(presentCount);
    presentQueue->requestPresent();
}

void Application::applyInspectorChanges(const ConfigurationChanges& changes, uint32_t previousSampleCount) {
    if (userConfig.msaaSampleCount() != previousSampleCount) {
        updateMultisampling();
    }
    if (changes.hardwareResolve && sharedResources != nullptr) {
        const bool byDevice = hardwareResolveFor(userConfig.hardwareResolve);
        sharedResources->renderTargetManager.setHardwareResolve(byDevice);
        std::fprintf(stderr, "[RO64] multisample resolve by %s\n", byDevice ? "the device" : "a draw");
    }
    if (changes.user()) {
        // Stored once the workload thread has taken the configuration over (`saveInspectorChanges`).
        inspectorChangedConfiguration = true;
        userConfig.validate();
        updateUserConfig(changes.targets);
    }
    if (changes.enhancement) {
        updateHostConfig();
    }
    if (changes.emulator && interpreter != nullptr) {
        // Nothing may be drawing while the interpreter's device half changes.
        presentQueue->waitForPresentId(presentCount);
        presentQueue->waitForIdle();
        interpreter->setEmulatorConfiguration(emulatorConfig);
    }
}

void Application::saveInspectorChanges() {
    if (!inspectorChangedConfiguration || sharedResources == nullptr) {
        return;
    }
    {
        SharedLock lock(*sharedResources);
        if (!sharedResources->configurationApplied) {
            return;
        }
    }
    inspectorChangedConfiguration = false;
    saveConfiguration();
}

void Application::drawPlaceholderFrame(uint32_t address) {
    if (interpreter != nullptr && !interpreter->debuggerPaused()) {
        interpreter->drawPlaceholderFrame(address);
    }
}

int Application::updateScreen() {
    if (presentQueue == nullptr) {
        return 0;
    }
    if (window != nullptr) {
        window->sdlCheckFilterInstallation();
    }
    screenUpdateTimer.logAndRestart();
    static constexpr uint32_t kMasks[14] = {0xFFFFFFFF, 0xFFFFFF,   0xFFF,      0x3FF,      0x3FF,
                                            0xFFFFFFFF, 0x3FF,      0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                            0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t values[14] = {};
    for (size_t i = 0; i < 14; ++i) {
        values[i] = bindings.viRegisters[i] != nullptr ? (*bindings.viRegisters[i] & kMasks[i]) : 0;
    }
    VI vi;
    static_assert(sizeof(VI) == sizeof(values));
    std::memcpy(&vi, values, sizeof(values));
    const bool viChanged = !(inspectorVI == vi);
    inspectorVI = vi;
    const int64_t start = Timer::current();
    queueScreenUpdate(shownVI(vi), false);
    const double milliseconds = double(Timer::current() - start) / 1e6;
    screenUpdateCPUTimer.logValue(milliseconds);
    if (viChanged) {
        screenUpdateVIChangedTimer.logValue(milliseconds);
    }
    return 0;
}

VI Application::shownVI(const VI& vi) {
    const uint32_t held =
        interpreter != nullptr && interpreter->debuggerPaused() ? interpreter->heldPictureAddress() : 0;
    if (held == 0) {
        heldVI.reset();
        return vi;
    }
    if (vi.visible() && vi.fbAddress() == held) {
        heldVI = vi;
    }
    return heldVI.value_or(vi);
}

uint32_t Application::retracesOfUpdate() {
    if (bindings.viRetraces == nullptr) {
        return 1;
    }
    const uint64_t retrace = *bindings.viRetraces;
    const uint64_t before = std::exchange(lastRetrace, retrace);
    // The first update, a second update of one retrace, or a runtime reset count as one; a long stall
    // counts as a second, as long as the rate history remembers.
    return before != 0 && retrace > before ? uint32_t(std::min<uint64_t>(retrace - before, 60)) : 1;
}

bool Application::presentsEarly() const {
    return enhancementConfig.presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly &&
           presentQueue != nullptr && !presentQueue->showRAMFramebuffers.load();
}

void Application::queueScreenUpdate(const VI& vi, bool early) {
    if (presentQueue == nullptr) {
        return;
    }
    // The entry at the write cursor is the producer's until it is published, so the decision may fill
    // its image even when nothing is presented.
    PresentQueue::Entry& entry = presentQueue->writeEntry();
    // Before the frame is read: the game's writes before a swap counted here are in it.
    if (!early) {
        writtenOverFrames.beginUpdate(frameSwaps());
    }
    if (screenUpdate == nullptr) {
        screenUpdate = std::make_unique<ScreenUpdate>(memory);
        if (interpreter != nullptr) {
            interpreter->setScreenHistory(&screenUpdate->history());
        }
    }
    const ScreenUpdate::Decision decision =
        screenUpdate->update(vi, early, presentsEarly(), entry.ramImage, early ? 1 : retracesOfUpdate());
    if (decision.shownEarly) {
        earlyPresents.confirmed++;
        earlyPresents.leadNanoseconds += Timer::current() - earlyPresents.pendingTime;
        if (presentQueue->presentedIdValue() >= earlyPresents.pendingId) {
            earlyPresents.onScreenBefore++;
        }
        // Reported once a game has run a while too, not only when the application ends.
        if (earlyPresents.confirmed == kEarlyPresentsReported) {
            reportEarlyPresents();
        }
    }
    // While the inspector is open it is built at least once per screen update and every update is
    // presented, so its windows follow the input even when the game's picture holds; the update after
    // it closed is presented too, which takes its windows off the screen.
    bool inspectorShown = false;
    if (!early) {
        if (!std::exchange(displayListSinceScreenUpdate, false)) {
            runInspectorFrame();
        }
        bool inspectorOpen = false;
        {
            std::lock_guard lock(presentQueue->inspectorMutex);
            inspectorOpen = presentQueue->inspector != nullptr;
        }
        inspectorShown = std::exchange(inspectorWasOpen, inspectorOpen) || inspectorOpen;
        // The newest request is shown again once it shows what the screen stays on (the held picture);
        // until then the registers of that picture go out as a VI update. A repeat is asked for only once
        // the last request is on the screen, so the game's retraces never wait for the drawing.
        if (repeatPending && presentCount != 0 && presentQueue->previousEntry().vi == vi) {
            if (presentQueue->presentedIdValue() >= presentCount) {
                repeatPending = false;
                repeatPresent();
            }
            return;
        }
    }
    if (!decision.present && !inspectorShown) {
        if (!early) {
            writtenOverFrames.noteUnchanged();
        }
        return;
    }
    // While the debugger holds the frame, an update finding no free entry is left out: the present thread
    // is then waiting for the held frame drawn again, and waiting with it here would hold up the game's
    // tasks queued behind this thread (seconds on a loaded machine). The screen holds its picture anyway.
    if (interpreter != nullptr && interpreter->debuggerPaused() && !presentQueue->canAdvanceWriteCursor()) {
        return;
    }
    entry.vi = vi;
    {
        // The game's own writes into the shown framebuffer since the GPU drew it go with the request.
        std::lock_guard changes(presentQueue->changesMutex);
        presentQueue->clearOperations(entry);
        const bool asDrawn =
            interpreter != nullptr && vi.visible() &&
            interpreter->addPresentOperations(vi, entry.ramImage, presentQueue->operationsChangePool,
                                              entry.framebufferOperations);
        // A game that writes over its frames once they are drawn may not have written over this one yet:
        // shown now, the frame would flash up without its writes. A later update shows it, with them.
        if (!early && vi.visible() &&
            writtenOverFrames.holds(asDrawn, decision.viChanged || inspectorShown)) {
            screenUpdate->unshow();
            return;
        }
        if (!early) {
            writtenOverFrames.notePresented(!entry.framebufferOperations.empty());
            // Kept for the frame they apply to: a later update over the same frame with nothing new to
            // write leaves them.
            const uint64_t frame = interpreter != nullptr ? interpreter->latestWorkloadId() : 0;
            if (frame != shownOperationsFrame || !entry.framebufferOperations.empty()) {
                shownOperationsFrame = frame;
                shownOperationsAddress = vi.visible() ? vi.fbAddress() : 0;
                shownOperations = entry.framebufferOperations;
            }
        }
    }
    // The debugger's "View Framebuffer" shows that pair's image instead, while the inspector is open (the
    // present thread falls back to the video interface's when no framebuffer is drawn there).
    const DebuggerState* debugger =
        inspectorWasOpen && interpreter != nullptr ? interpreter->debuggerState() : nullptr;
    entry.preferredAddressValid = debugger != nullptr && debugger->viewFramebufferIndex >= 0;
    entry.preferredAddress = entry.preferredAddressValid ? debugger->viewedImageAddress : 0;
    entry.workloadPresent = false;
    entry.presentId = ++presentCount;
    // The frame shown is the newest one handed to presentation; the present thread waits until it is drawn.
    // Frames finished from now on wait for this request in turn, so the request never names one of them.
    entry.workloadId = interpreter != nullptr ? interpreter->latestWorkloadId() : 0;
    if (interpreter != nullptr) {
        interpreter->notePresentRequest(presentCount);
    }
    presentQueue->advanceWriteCursor();
    if (early) {
        earlyPresents.requested++;
        earlyPresents.pendingId = presentCount;
        earlyPresents.pendingTime = Timer::current();
    }
}

void Application::updateUserConfig(bool discardFramebuffers) {
    applyGPUProfile(gpuProfile, userConfig);
    if (interpreter != nullptr) {
        interpreter->setUserConfiguration(userConfig);
    }
    if (sharedResources == nullptr) {
        return;
    }
    SharedLock lock(*sharedResources);
    sharedResources->configuration = presentConfiguration();
    sharedResources->newConfiguration = true;
    sharedResources->discardFramebuffers = discardFramebuffers;
    sharedResources->configurationApplied = false;
}

void Application::updateHostConfig() {
    if (interpreter != nullptr) {
        interpreter->setEnhancementConfiguration(enhancementConfig);
    }
    if (sharedResources == nullptr) {
        return;
    }
    SharedLock lock(*sharedResources);
    sharedResources->enhancementConfiguration = enhancementConfig;
}

void Application::updateMultisampling() {
    if (device == nullptr || !device->getCapabilities().sampleLocations) {
        return;
    }
    // Everything drawn at the old sample count goes. First nothing may be in flight: the last screen
    // update presented, the present thread idle and the workload thread stopped, before the built-in
    // programs it draws with change under it.
    if (presentQueue != nullptr) {
        presentQueue->waitForPresentId(presentCount);
        presentQueue->waitForIdle();
    }
    if (interpreter != nullptr) {
        interpreter->attachPresentation(nullptr);
    }
    rhi::RenderMultisampling multisampling;
    multisampling.sampleCount = userConfig.msaaSampleCount();
    if (shaderSet != nullptr && !shaderSet->setupMultisampled(device.get(), multisampling)) {
        multisampling = rhi::RenderMultisampling{};
        shaderSet->setupMultisampled(device.get(), multisampling);
    }
    if (interpreter != nullptr) {
        interpreter->rebuildForMultisampling(multisampling);
    }
    // Both schedules end and the targets are remade at the new count on their next use; the workload
    // thread draws again once they are at it.
    if (sharedResources != nullptr) {
        {
            std::lock_guard framebufferLock(sharedResources->framebufferMutex);
            SharedLock lock(*sharedResources);
            for (PresentSlotTable& table : sharedResources->presentSlotTables) {
                table.finished = true;
            }
            std::lock_guard targets(sharedResources->targetMutex);
            sharedResources->renderTargetManager.destroyAll();
            sharedResources->framebuffers.clear();
            sharedResources->renderTargetManager.setMultisampling(multisampling);
        }
        sharedResources->presentSlotCondition.notify_all();
        if (interpreter != nullptr) {
            interpreter->attachPresentation(sharedResources.get());
        }
    }
}

bool Application::loadTexturePacks(const std::vector<ReplacementDirectory>& sources) {
    if (textures == nullptr) {
        return false;
    }
    TextureCache& cache = textures->cache();
    if (sources.empty()) {
        cache.unloadReplacements();
        return true;
    }
    try {
        return cache.loadReplacements(sources);
    } catch (const std::filesystem::filesystem_error& error) {
        // A pack the file system refuses midway (permissions, a vanished folder) leaves none loaded.
        std::fprintf(stderr, "VX64: texture packs not loaded: %s\n", error.what());
        cache.unloadReplacements();
        return false;
    }
}

void Application::unloadTexturePacks() {
    if (textures != nullptr) {
        textures->cache().unloadReplacements();
    }
}

void Application::setFullScreen(bool on) {
    if (window != nullptr) {
        window->setFullScreen(on);
    }
}

bool Application::sdlEventFilter(SDL_Event* event) {
    // Keys typed into an open file dialog are neither the inspector's nor the debug switches'.
    if (FileDialog::isOpen) {
        return false;
    }
    // What the inspector takes for itself (the mouse over its windows, keys for its text fields) goes no
    // further: neither the menus nor the game see it. The debug keys still work while it takes keys.
    bool captured = false;
    if (presentQueue != nullptr) {
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (Inspector* inspector = presentedInspector(*presentQueue)) {
            captured = passEventToInspector(*inspector, *event);
        }
    }
    if (event->type != SDL_KEYDOWN || event->key.repeat != 0) {
        return captured;
    }
    const SDL_Scancode code = event->key.keysym.scancode;
    if (code < SDL_SCANCODE_F1 || code > SDL_SCANCODE_F4) {
        return captured;
    }
    return toggleDebugFeature(uint32_t(code - SDL_SCANCODE_F1)) || captured;
}

bool Application::toggleDebugFeature(uint32_t index) {
    // Without developer mode only F1 answers, with why it cannot open anything; F2 to F4 stay the game's
    // and the menus' keys, so a stray F3 or F4 changes nothing of the picture.
    if (!userConfig.developerMode) {
        if (index == 0) {
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
            std::fflush(stdout); // seen at once, also when the output is a file
        }
        return false;
    }
    switch (index) {
    case 0: {
        if (presentQueue == nullptr) {
            return false;
        }
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr) {
            presentQueue->retireInspector();
            inspectorTakesKeyboard() = false;
            inspectorShowsPointer() = false;
            releaseInspectorPointer();
            return true;
        }
        const bool vulkan = backend == GraphicsBackend::Vulkan;
        const rhi::RenderFormat format =
            settings.headless ? rhi::RenderFormat::R8G8B8A8_UNORM : rhi::RenderFormat::B8G8R8A8_UNORM;
        auto inspector = std::make_unique<Inspector>(renderInterface.get(), device.get(), format,
                                                     vulkan ? Inspector::kVulkan : Inspector::kNoRenderer);
        if (!paths.imguiIniPath.empty()) {
            inspector->setIniPath(paths.imguiIniPath);
        }
        presentQueue->inspector = std::move(inspector);
        inspectorCreated = true;
        inspectorShowsPointer() = true;
        return true;
    }
    case 2:
        if (presentQueue == nullptr) {
            return false;
        }
        presentQueue->showRAMFramebuffers.exchange(!presentQueue->showRAMFramebuffers.load());
        return true;
    case 3:
        if (textures == nullptr) {
            return false;
        }
        textures->cache().toggleReplacementsShown(); // the game's textures, or the packs' again
        return true;
    default:
        return false;
    }
}

void Application::end() {
    // No event filter may reach the objects released below.
    if (window != nullptr) {
        window->removeListener();
    }
    releaseAll();
    FileDialog::finish();
}

void Application::reportEarlyPresents() const {
    const EarlyPresents& e = earlyPresents;
    std::fprintf(stderr,
                 "[RO64] presented early: %llu frames, %llu of %llu shown before the VI pointed at them, "
                 "requested %.1f ms before it on average\n",
                 static_cast<unsigned long long>(e.requested),
                 static_cast<unsigned long long>(e.onScreenBefore),
                 static_cast<unsigned long long>(e.confirmed),
                 e.confirmed != 0 ? double(e.leadNanoseconds) / 1e6 / double(e.confirmed) : 0.0);
}

void Application::releaseAll() {
    if (earlyPresents.requested != 0) {
        reportEarlyPresents();
        earlyPresents = {};
    }
    if (presentQueue != nullptr) {
        const PresentQueue::Counters& c = presentQueue->counters;
        std::fprintf(stderr,
                     "[RO64] present requests: %llu shown, %llu dropped (%llu for the target rate), %llu "
                     "showing the game's newer frame, %llu repeated\n",
                     static_cast<unsigned long long>(c.shown.load()),
                     static_cast<unsigned long long>(c.dropped.load()),
                     static_cast<unsigned long long>(c.thinned.load()),
                     static_cast<unsigned long long>(c.newerFramebuffers.load()),
                     static_cast<unsigned long long>(c.repeated.load()));
        std::fprintf(
            stderr, "[RO64] output pass: %llu frames nearest, %llu linear, %llu anti-aliased pixel scaling\n",
            static_cast<unsigned long long>(c.framesByFilter[0].load()),
            static_cast<unsigned long long>(c.framesByFilter[1].load()),
            static_cast<unsigned long long>(c.framesByFilter[2].load()));
        std::fprintf(stderr,
                     "[RO64] present operations: %llu changes from console memory drawn, %llu into frames "
                     "between the game's frames\n",
                     static_cast<unsigned long long>(c.ramChangesDrawn.load()),
                     static_cast<unsigned long long>(c.ramChangesDrawnBetween.load()));
    }
    presentQueue.reset();
    inspectorTakesKeyboard() = false;
    inspectorShowsPointer() = false;
    if (interpreter != nullptr) {
        interpreter->releaseDevice();
    }
    if (uiEndCallback) {
        uiEndCallback();
        uiEndCallback = nullptr;
    }
    for (auto& uploader : uploaders) {
        uploader.reset();
    }
    sharedResources.reset();
    // Nothing refers to the cache's textures any more; its threads go before the workers they use.
    textures.reset();
    swapChain.reset();
    presentWorker.reset();
    shaderSet.reset();
    device.reset();
    renderInterface.reset();
}

} // namespace RO64
