#include "renderer/inspector/run_inspector.h"

#include <mutex>

#include "renderer/inspector/inspector.h"
#include "renderer/present/present_queue.h"

namespace RO64 {

bool runInspector(PresentQueue& queue, const GameEditorInputs& inputs) {
    std::lock_guard lock(queue.inspectorMutex);
    Inspector* inspector = queue.inspector.get();
    const rhi::RenderSwapChain* swapChain = queue.startContext().swapChain;
    if (inspector == nullptr || swapChain == nullptr) {
        return false;
    }
    inspector->newFrame(swapChain->getWidth(), swapChain->getHeight());
    buildGameEditor(inputs);
    inspector->endFrame();
    return true;
}

} // namespace RO64
