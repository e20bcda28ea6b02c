#include "renderer/inspector/run_inspector.h"

#include <mutex>

#include "renderer/app/inspector_keyboard.h"
#include "renderer/inspector/inspector.h"
#include "renderer/present/present_queue.h"
#include "renderer/present/video_output_pass.h"

namespace RO64 {

PickMapping pickMappingFor(const VI& vi, uint32_t width, uint32_t height) {
    PickMapping mapping;
    const auto rectangles = VideoOutputPass::computeRectangles(width, height, vi, ResolutionScale{}, 1, true);
    const FramebufferSize size = vi.fbSize();
    if (!rectangles || rectangles->viewport.width <= 0.0f || rectangles->viewport.height <= 0.0f) {
        return mapping;
    }
    mapping.valid = true;
    mapping.origin[0] = rectangles->viewport.x;
    mapping.origin[1] = rectangles->viewport.y;
    mapping.scale[0] = float(size.width) / rectangles->viewport.width;
    mapping.scale[1] = float(size.height) / rectangles->viewport.height;
    return mapping;
}

bool runInspector(PresentQueue& queue, GameEditorInputs inputs, const VI* vi, ConfigurationChanges* changes) {
    std::lock_guard lock(queue.inspectorMutex);
    Inspector* inspector = queue.inspector.get();
    const rhi::RenderSwapChain* swapChain = queue.startContext().swapChain;
    if (inspector == nullptr || swapChain == nullptr) {
        return false;
    }
    inputs.vi = vi;
    if (vi != nullptr && vi->visible()) {
        inputs.pick = pickMappingFor(*vi, swapChain->getWidth(), swapChain->getHeight());
    }
    inspector->newFrame(swapChain->getWidth(), swapChain->getHeight());
    const ConfigurationChanges changed = buildGameEditor(inputs);
    if (changes != nullptr) {
        *changes = changed;
    }
    inspector->endFrame();
    inspectorTakesKeyboard() = inspector->wantsKeyboard();
    return true;
}

} // namespace RO64
