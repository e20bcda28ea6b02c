/*
 * Picks the framebuffer address a present request shows and moves the on-screen mark to it. A
 * first pass over the drawn addresses only looks for the place to stop; the marks change
 * afterwards, so a search without a hit leaves the map untouched. A given history lets
 * shownRecently end the search before the chosen address.
 */
#include "renderer/present/presented_framebuffer.h"

namespace RO64 {

namespace {

// The video interface showed this framebuffer in one of its recent states, at the request's geometry.
bool shownRecently(uint32_t address, const SharedQueueResources::ShownFramebuffer& framebuffer,
                   const VIHistory& history, const VI& requestVI) {
    for (uint32_t i = 0; i < 3; ++i) {
        const VIHistory::Slot& slot = history.slot(i);
        if (slot.vi.visible() && slot.vi.fbAddress() == address && slot.fbWidth == framebuffer.width &&
            slot.vi.fbSiz() == framebuffer.siz && slot.vi.sameGeometryAs(requestVI)) {
            return true;
        }
    }
    return false;
}

} // namespace

uint32_t
walkPresentedFramebuffers(std::unordered_map<uint32_t, SharedQueueResources::ShownFramebuffer>& framebuffers,
                          const std::vector<uint32_t>& addresses, uint32_t chosen, const VIHistory* history,
                          const VI& requestVI) {
    // The list's size doubles as "not found", and the first hit ends the loop. With addresses A,
    // B, C all in the map, C chosen and B recently shown, stop becomes 1: A loses its mark, B
    // gains it and C keeps what it had.
    size_t stop = addresses.size();
    for (size_t i = 0; i < addresses.size() && stop == addresses.size(); ++i) {
        const auto it = framebuffers.find(addresses[i]);
        if (it == framebuffers.end()) {
            continue;
        }
        if (addresses[i] == chosen ||
            (history != nullptr && shownRecently(addresses[i], it->second, *history, requestVI))) {
            stop = i;
        }
    }
    if (stop == addresses.size()) {
        return chosen;
    }
    for (size_t i = 0; i < stop; ++i) {
        if (const auto it = framebuffers.find(addresses[i]); it != framebuffers.end()) {
            it->second.onScreen = false;
        }
    }
    // The search found this address in the map, so the subscript inserts nothing.
    SharedQueueResources::ShownFramebuffer& shown = framebuffers[addresses[stop]];
    shown.onScreen = true;
    return addresses[stop];
}

} // namespace RO64
