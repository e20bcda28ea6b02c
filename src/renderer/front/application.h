// Room front/ owns the application object on top of every stage: set-up, window, per-frame entry points.
// It may include app/, framebuffer/, inspector/, present/, shaders/, state_hub/, textures/ and workload/.
//
// The renderer's front object.
//
// The host's renderer context makes one `Application` on the graphics thread, calls `setup` once and,
// when it succeeds, drives it with `processDisplayLists` (one graphics task), `updateScreen` (one VI
// update) and the configuration updates, then `end` before destroying it.
//
// Set-up chooses the backend and the GPU (environment overrides first), makes the device, the present
// worker and the uploaders, the swap chain (of an SDL window, the host's window, or an offscreen one when
// headless), the built-in shaders at the configured sample count, the texture cache with its two
// workers, the shared queue resources and the present queue with its "RO64 Present" thread. The
// interpreter gets the device, the shaders and the texture cache; texture packs load into the cache. Graphics
// tasks go to the task interpreter (see task_interpreter.h); a screen update queues a present only when
// `ScreenUpdate` decides something new is shown (the VI registers changed, or the shown framebuffer's bytes
// did), with the framebuffer copied out of console memory, bounded by its size. Other updates only count
// towards the VI history.
//
// Runs on the graphics thread only, except the SDL event filter, which runs wherever events are pushed
// and is cut off before `end` releases anything.
#pragma once

#include "renderer/app/enhancement_configuration.h"
#include "renderer/app/render_worker.h"
#include "renderer/app/task_interpreter.h"
#include "renderer/app/timer.h"
#include "renderer/app/user_configuration.h"
#include "renderer/framebuffer/console_memory.h"
#include "renderer/front/application_window.h"
#include "renderer/inspector/configuration_tab.h"
#include "renderer/inspector/preset_editor.h"
#include "renderer/present/present_queue.h"
#include "renderer/present/shared_queue_resources.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "renderer/state_hub/screen_update.h"
#include "renderer/state_hub/written_over_frames.h"
#include "renderer/textures/texture_cache_setup.h"
#include "renderer/workload/call_highlights.h"
#include "rhi/opengl/gl_interface.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace RO64 {

// The console's registers and memory as the renderer sees them.
struct ConsoleBindings {
    SDL_Window* window = nullptr; // the host's window, or null for the renderer's own
    uint8_t* rdram = nullptr;
    uint64_t rdramSize = 0; // committed console memory
    uint32_t* miInterrupt = nullptr;
    // status, origin, width, interrupt line, current line, burst, vertical sync, horizontal sync, leap,
    // horizontal start, vertical start, vertical burst, x scale, y scale
    std::array<const uint32_t*, 14> viRegisters{};
    std::function<void()> checkInterrupts;
    // The game's frame swaps so far (its calls of the video interface's swap), or empty when the host
    // does not count them.
    std::function<uint64_t()> frameSwaps;
    // The retraces the runtime ran up to the registers' update, or null when each update is one retrace.
    const uint64_t* viRetraces = nullptr;
};

// The render-hardware backend the application draws with.
enum class GraphicsBackend { Vulkan, OpenGL, OpenGLES };

// "vulkan", "opengl" or "opengles".
const char* graphicsBackendName(GraphicsBackend backend);
// The backend VX64_GRAPHICS_API names ("vulkan", "opengl", "opengles"); `fallback` for any other value or
// none.
GraphicsBackend graphicsBackendFromEnvironment(GraphicsBackend fallback);

struct ApplicationSettings {
    std::string appId = "ro64";
    std::filesystem::path dataPath;
    bool useDefaultDataPath = true;
    bool useConfigurationFile = true;
    // Required: makes the interpreter graphics tasks go to (an application without one is a programmer
    // error and ends the process at construction).
    TaskInterpreterFactory interpreterFactory;
    // Headless: no window; frames go to an offscreen swap chain of this size.
    bool headless = false;
    uint32_t headlessWidth = 640;
    uint32_t headlessHeight = 480;
    uint32_t windowWidth = 1280;
    uint32_t windowHeight = 720;
    // The backend to draw with; VX64_GRAPHICS_API overrides it unless a factory is given. OpenGL draws
    // into the window (a plain one, not made for Vulkan) or, headless, through a surfaceless context.
    GraphicsBackend backend = GraphicsBackend::Vulkan;
    rhi::GLInterfaceOptions glOptions;
    // Makes the render interface of `backend` (which then says what it made); empty makes the backend's
    // own: Vulkan as the environment configures it, OpenGL over the application's window.
    std::function<std::unique_ptr<rhi::RenderInterface>()> interfaceFactory;
};

struct ApplicationPaths {
    std::filesystem::path dataFolder;
    std::filesystem::path gamesFolder;
    std::filesystem::path configurationPath; // "ro64.json"
    std::filesystem::path imguiIniPath;      // "ro64-imgui.ini"
    std::filesystem::path presetsPath;       // "ro64-presets.json"
    std::filesystem::path logPath;           // "ro64.log"

    static ApplicationPaths fromDataPath(const std::filesystem::path& dataPath);
    bool empty() const { return dataFolder.empty(); }
};

// The local application-data folder joined with `appId` (empty when it cannot be known).
std::filesystem::path localAppDataPath(const std::string& appId);
// Removes "(TM)", "(tm)", "(R)", "(r)", spaces, and lowers A-Z: names that differ only so compare equal.
std::string normalizeDeviceName(std::string name);
// Nothing to preload on this platform: the shader compilers are part of the build.
bool preloadShaderCompilerLibraries();

class Application final : public ApplicationWindow::Listener {
public:
    enum class SetupResult : uint32_t {
        Success = 0,
        LibraryLoadFailed = 1,
        UnsupportedGraphicsAPI = 2,
        GraphicsAPIUnavailable = 3,
        NoGraphicsDevice = 4,
    };

    Application(const ConsoleBindings& bindings, const ApplicationSettings& settings);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    SetupResult setup(uint32_t threadId = 0);
    void processDisplayLists(uint8_t* memory, uint32_t start, uint32_t end, bool isHLE);
    // The frame drawn before the game runs (see TaskInterpreter::drawPlaceholderFrame).
    void drawPlaceholderFrame(uint32_t address);
    int updateScreen();
    void updateUserConfig(bool discardFramebuffers);
    // Hands the enhancement configuration to the render threads.
    void updateHostConfig();
    // Rebuilds what depends on the sample count; nothing on devices without programmable sample
    // positions (lavapipe among them).
    void updateMultisampling();
    void setFullScreen(bool on);
    void end();

    // Texture packs: replaces whatever was loaded by these sources, in order (later ones win); false
    // when a source cannot be opened or read (then none is loaded), with a message on stderr.
    bool loadTexturePacks(const std::vector<ReplacementDirectory>& sources);
    void unloadTexturePacks();

    bool loadConfiguration();
    bool saveConfiguration();
    static std::string preferredDeviceName(const rhi::RenderInterface* renderInterface);
    static bool createDirectories(const std::filesystem::path& path);

    bool usesWindowMessageFilter() override { return userConfig.developerMode; }
    bool sdlEventFilter(SDL_Event* event) override;
    // F1 to F4; whether the key did something (and is then consumed).
    bool toggleDebugFeature(uint32_t index);
    // The next inspector frame brings its "Debugger" tab to the front (for runs that measure or show it).
    void requestDebuggerTab() { debuggerTabRequested = true; }

    // Read by the host after set-up.
    rhi::RenderDevice* getDevice() const { return device.get(); }
    rhi::RenderInterface* getRenderInterface() const { return renderInterface.get(); }
    rhi::RenderSwapChain* getSwapChain() const { return swapChain.get(); }
    PresentQueue* getPresentQueue() const { return presentQueue.get(); }
    // Null before set-up and after `end`.
    TextureCache* getTextureCache() const { return textures != nullptr ? &textures->cache() : nullptr; }
    SharedQueueResources* getSharedResources() const { return sharedResources.get(); }
    ApplicationWindow* getWindow() const { return window.get(); }
    const ApplicationPaths& getPaths() const { return paths; }
    TaskInterpreter* getTaskInterpreter() const { return interpreter.get(); }
    uint64_t lastPresentId() const { return presentCount; }

    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    GPUProfile gpuProfile = GPUProfile::Full;
    UserConfiguration::GraphicsAPI resolvedGraphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    // The backend set-up chose; `graphicsAPIName` is its name once the device exists.
    GraphicsBackend backend = GraphicsBackend::Vulkan;
    std::string graphicsAPIName;
    uint32_t threadCount = 1;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer screenUpdateTimer{120};
    // The time each screen update takes here, and the same for the updates whose registers changed.
    ProfilingTimer screenUpdateCPUTimer{120};
    ProfilingTimer screenUpdateVIChangedTimer{120};
    // Draws the menus over each presented frame; set before `setup`. Empty: the draw hook the menus
    // registered (renderer/app/render_hooks.h), if any.
    std::function<void(rhi::RenderCommandList*, const rhi::RenderFramebuffer*)> uiFrameCallback;
    // Called by `end` once the present thread is gone, before the device is released. Empty: the
    // menus' registered end hook, if any.
    std::function<void()> uiEndCallback;

private:
    // Queues a present of `vi` when the screen update decides one (`early`: full sync's early present).
    void queueScreenUpdate(const VI& vi, bool early);
    // Shows the newest request again once the held frame has been drawn again (the paused debugger).
    void repeatPresent();
    // The presentation presents from full sync: "Present Early", unless F3 shows console memory.
    bool presentsEarly() const;
    // The registers the screen shows: the game's, except while the debugger holds a frame, when the
    // screen stays on the picture that frame drew (a game that goes on swapping its framebuffers would
    // otherwise show it and an older picture by turns).
    VI shownVI(const VI& vi);

    SetupResult createDevice();
    // One inspector frame, when F1 opened the inspector.
    void runInspectorFrame();
    // Hands on what the inspector's "Configuration" tab changed (after its frame, outside its lock).
    void applyInspectorChanges(const ConfigurationChanges& changes, uint32_t previousSampleCount);
    // Writes the configuration the inspector changed once the workload thread has applied it.
    void saveInspectorChanges();
    PresentConfiguration presentConfiguration() const;
    void releaseAll();

    ConsoleBindings bindings;
    ApplicationSettings settings;
    ApplicationPaths paths;
    PresetEditor presetEditor;
    bool displayListSinceScreenUpdate = false;  // graphics thread
    bool inspectorWasOpen = false;              // at the previous screen update
    bool inspectorChangedConfiguration = false; // until it is saved
    VI inspectorVI;                             // the last screen update's, for the debugger's picks
    std::optional<VI> heldVI;                   // while paused: the last registers showing the held picture
    // The latest operations a screen update made over the picture it shows (the game's writes into it
    // after drawing) since the newest frame was handed over, which the debugger lists after the pair that
    // drew that picture.
    uint64_t shownOperationsFrame = 0; // the newest frame handed over when they were made
    uint32_t shownOperationsAddress = 0;
    std::vector<FramebufferOperation> shownOperations;
    std::atomic<bool> inspectorCreated{false};     // by the event thread, until the next inspector frame
    std::atomic<bool> debuggerTabRequested{false}; // until the next inspector frame
    ConsoleMemory memory;
    std::unique_ptr<InterruptRaiser> interrupts;
    std::unique_ptr<TaskInterpreter> interpreter;
    std::unique_ptr<ApplicationWindow> window;
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<rhi::RenderSwapChain> swapChain;
    std::unique_ptr<RenderWorker> presentWorker;
    std::unique_ptr<TextureCacheSetup> textures; // the cache with its workers, source and load feed
    // The draw data's: the first three full sync's, the last three the workload thread's (arrays,
    // matrices, GPU tiles each; every "RO64 Buffer" thread serves one).
    std::array<std::unique_ptr<BufferUploader>, 6> uploaders;
    std::unique_ptr<BuiltinShaderSet> shaderSet;
    std::unique_ptr<SharedQueueResources> sharedResources;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<ScreenUpdate> screenUpdate;
    uint64_t presentCount = 0;
    bool repeatPending = false; // the inspector frame asked for the held frame to be shown again
    // The debugger's tints as the frames on the screen were drawn with them, and the newest frame then:
    // a change while the game hands over no new frame draws the shown one again.
    CallTints drawnTints;
    uint64_t tintsWorkloadId = 0;
    bool tintsRedrawPending = false;
    // Whether the game writes over its frames once the GPU drew them, and whether a screen update shows a
    // finished one. While it writes over them frames are presented at their screen updates only, never
    // early: shown early, a frame would show without the writes the game is yet to make.
    WrittenOverFrames writtenOverFrames;
    uint64_t frameSwaps() const { return bindings.frameSwaps ? bindings.frameSwaps() : 0; }
    // The retraces the registers' update stands for since the one before: more than one when a graphics
    // thread behind on a busy machine had the updates queued meanwhile replaced by this one.
    uint32_t retracesOfUpdate();
    uint64_t lastRetrace = 0;
    // How the early presents went, reported after the first kEarlyPresentsReported and when the application
    // ends: each is confirmed by the VI
    // update that then shows its framebuffer, and was on the screen by then when the present thread had
    // presented it.
    struct EarlyPresents {
        uint64_t requested = 0;
        uint64_t confirmed = 0;
        uint64_t onScreenBefore = 0;
        int64_t leadNanoseconds = 0; // from each request to its VI update, summed
        uint64_t pendingId = 0;
        int64_t pendingTime = 0;
    } earlyPresents;
    static constexpr uint64_t kEarlyPresentsReported = 120;
    void reportEarlyPresents() const;
};

} // namespace RO64
