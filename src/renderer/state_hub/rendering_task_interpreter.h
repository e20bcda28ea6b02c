// The renderer application's task interpreter that draws: the display-list interpreter records each
// graphics task into the state hub, and at full sync the hub's device half (state_hub_device.h) renders
// the workload and writes the framebuffers back into console memory, where the application's screen
// updates find them.
//
// The application makes the interpreter before its device exists; `setupDevice` brings the device half
// (with a raster shader cache of its own, built for the targets' sample count) once it does, and
// `releaseDevice` drops it before the device goes. Until then, and after, tasks are recorded and their
// interrupts raised, but nothing is drawn. With the application's texture cache, sampled tiles become
// its uploads and draws bind its slots, replacements included. A change of the sample count rebuilds
// the shader cache and the device half (its targets reload from console memory).
//
// Runs on the graphics thread only.
#pragma once

#include <memory>

#include "renderer/app/task_interpreter.h"
#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/render/texture_cache_source.h"
#include "renderer/state_hub/state_hub.h"
#include "renderer/state_hub/state_hub_device.h"
#include "renderer/textures/texture_load_feed.h"

namespace RO64 {

class RasterShaderCache;

class RenderingTaskInterpreter final : public TaskInterpreter {
public:
    explicit RenderingTaskInterpreter(const InterpreterBindings& bindings, bool developerMode = false);
    ~RenderingTaskInterpreter() override;

    void setupDevice(const InterpreterDevice& device) override;
    void releaseDevice() override;
    void rebuildForMultisampling(const rhi::RenderMultisampling& multisampling) override;
    void setupMicrocode(uint32_t textAddress, uint32_t dataAddress) override;
    void processDisplayList(uint32_t address, const uint8_t* pointer) override;
    void processRDPCommands(uint32_t start, const uint8_t* first, const uint8_t* end) override;

    DisplayListInterpreter& interpreter() { return interpreter_; }
    StateHub& stateHub() { return hub_; }
    // What the last full sync did (draw calls, pairs drawn, bytes written back).
    const SyncReport& lastSync() const { return lastSync_; }
    uint64_t syncs() const { return syncs_; }

private:
    // The device half over the shader cache as it is.
    void makeDeviceHalf();

    ConsoleMemory memory_;
    bool developerMode_;
    StateHub hub_;
    DisplayListInterpreter interpreter_;
    InterpreterDevice deviceObjects_;
    std::unique_ptr<RasterShaderCache> shaderCache_;
    std::unique_ptr<StateHubDevice> device_;
    SyncReport lastSync_;
    uint64_t syncs_ = 0;
};

// The factory the renderer application's settings take.
std::unique_ptr<TaskInterpreter> makeRenderingTaskInterpreter(const InterpreterBindings& bindings);

} // namespace RO64
