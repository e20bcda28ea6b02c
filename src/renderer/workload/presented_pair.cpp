/*
 * Picks one colour image of a workload by walking its framebuffer pairs backwards and returns a
 * key built from the first pair that passes every test, or nothing.
 */
#include "renderer/workload/presented_pair.h"

#include <algorithm>
#include <vector>

namespace RO64 {

std::optional<RenderTargetKey> presentedPairImage(const Workload& workload,
                                                  const std::array<uint32_t, 3>& shownAddresses) {
    std::vector<uint32_t> seen;
    for (size_t i = workload.framebufferPairs.size(); i > 0; i--) {
        const FramebufferPair& pair = workload.framebufferPairs[i - 1];
        const ImageDescriptor& image = pair.colorImage;
        // Only colour images of 16 or 32 bits are shown.
        if (pair.empty() || image.siz < 2 || image.address == 0 ||
            std::find(seen.begin(), seen.end(), image.address) != seen.end()) {
            // An address of 0 has to stop here: unused entries of `shownAddresses` are 0 too and
            // would match it.
            continue;
        }
        // Noted before the tests below, so a newest pair that fails them still shuts out older
        // pairs of its address.
        seen.push_back(image.address);
        if (pair.canUseSimpleResolve(workload.drawCalls) &&
            std::find(shownAddresses.begin(), shownAddresses.end(), image.address) != shownAddresses.end()) {
            return RenderTargetKey{image.address, image.width, image.siz, uint32_t(TargetUsage::Color)};
        }
    }
    return std::nullopt;
}

} // namespace RO64
