/*
 * Builds one inspector frame for the present queue and works out where the game's picture lies in
 * the window. The inspector mutex is held from the lookup of the inspector to the end of its
 * frame. In between, the present settings become a pick mapping for the game editor, whose control
 * changes go back to the caller.
 */
#include "renderer/inspector/run_inspector.h"

#include <algorithm>
#include <mutex>

#include "renderer/app/inspector_keyboard.h"
#include "renderer/inspector/inspector.h"
#include "renderer/present/present_queue.h"
#include "renderer/present/shared_queue_resources.h"
#include "renderer/present/video_output_pass.h"

namespace RO64 {

PickMapping pickMappingFor(const VI& vi, uint32_t width, uint32_t height,
                           const PickPresentation& presentation) {
    PickMapping mapping;
    const ResolutionScale& scale = presentation.resolutionScale;
    const auto rectangles = VideoOutputPass::computeRectangles(
        width, height, vi, scale, presentation.downsampleMultiplier, presentation.removeBlackBorders);
    const FramebufferSize size = vi.fbSize();
    // Written as `!(x > 0)` so that NaN is refused too; the divisions below need all four values
    // above zero.
    if (!rectangles || rectangles->viewport.width <= 0.0f || rectangles->viewport.height <= 0.0f ||
        !(scale.x > 0.0f) || !(scale.y > 0.0f)) {
        return mapping;
    }
    // A picture stretched wider than the game's own aspect shows the framebuffer's middle at the game's
    // width and what the game drew beyond its sides around it: across the picture's width the
    // framebuffer's x runs `stretch` times its width.
    const float stretch = scale.x / scale.y;
    const rhi::RenderViewport& v = rectangles->viewport;
    mapping.valid = true;
    mapping.scale[0] = float(size.width) * stretch / v.width;
    mapping.scale[1] = float(size.height) / v.height;
    // The framebuffer's left edge in the window. With a 320 wide framebuffer, stretch 1.5 and a
    // viewport 960 wide at x 0, the origin is 480 - 320 = 160 and the scale 320 * 1.5 / 960 = 0.5,
    // so window x 160 to 800 covers framebuffer x 0 to 320.
    mapping.origin[0] = v.x + v.width / 2.0f - v.width / (2.0f * stretch);
    mapping.origin[1] = v.y;
    return mapping;
}

PickPresentation pickPresentationOf(SharedQueueResources& shared) {
    SharedLock lock(shared);
    // A multiplier of 0 becomes 1. The values are copied out while the lock is held.
    return {shared.resolutionScale, std::max<uint32_t>(shared.configuration.downsampleMultiplier, 1),
            shared.enhancementConfiguration.removeBlackBorders};
}

Inspector* presentedInspector(const PresentQueue& queue) {
    return dynamic_cast<Inspector*>(queue.inspector.get());
}

bool runInspector(PresentQueue& queue, GameEditorInputs inputs, const VI* vi, ConfigurationChanges* changes) {
    std::lock_guard lock(queue.inspectorMutex);
    Inspector* inspector = presentedInspector(queue);
    const rhi::RenderSwapChain* swapChain = queue.startContext().swapChain;
    if (inspector == nullptr || swapChain == nullptr) {
        return false;
    }
    inputs.vi = vi;
    if (vi != nullptr && vi->visible()) {
        PickPresentation presentation;
        if (queue.startContext().sharedResources != nullptr) {
            // Takes the resources' mutex while the inspector mutex is held, so code that needs
            // both must lock them in this order.
            presentation = pickPresentationOf(*queue.startContext().sharedResources);
        }
        inputs.pick = pickMappingFor(*vi, swapChain->getWidth(), swapChain->getHeight(), presentation);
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
