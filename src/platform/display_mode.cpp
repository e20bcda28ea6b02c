/*
 * Finds the mode by geometry: the window's centre, as SDL reports it, is matched against the
 * rectangle of each RandR controller, and the matching controller's mode id is then looked up in
 * the mode list to compute the rate. A rate of 0 counts as unknown, so a returned rate is at least
 * 1.
 */
#include "platform/display_mode.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace platform {

// Dividing last means only the end result is cut: an interlaced 74,175,000 Hz over 2200 × 1125
// gives 148,350,000 / 2,475,000 = 59.9, answered as 59.
uint32_t mode_line_rate(uint64_t dotClock, uint32_t hTotal, uint32_t vTotal, bool doubleScan,
                        bool interlaced) {
    uint64_t lines = uint64_t(hTotal) * vTotal * (doubleScan ? 2 : 1);
    if (lines == 0) {
        return 0;
    }
    // A mode line's vertical total counts every line of the frame; its fields show half of them each.
    return uint32_t(dotClock * (interlaced ? 2 : 1) / lines);
}

std::optional<WindowDisplayMode> window_display_mode(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads this field to learn which layout the caller was built with, so it must be set
    // before the query.
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    Display* display = info.info.x11.display;
    int eventBase = 0;
    int errorBase = 0;
    if (display == nullptr || !XRRQueryExtension(display, &eventBase, &errorBase)) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    const int centreX = x + width / 2;
    const int centreY = y + height / 2;

    // The "Current" call returns what the server already knows instead of polling the outputs,
    // which can be slow.
    const std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> resources(
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)), &XRRFreeScreenResources);
    if (resources == nullptr) {
        return std::nullopt;
    }
    for (int c = 0; c < resources->ncrtc; ++c) {
        const std::unique_ptr<XRRCrtcInfo, decltype(&XRRFreeCrtcInfo)> crtc(
            XRRGetCrtcInfo(display, resources.get(), resources->crtcs[c]), &XRRFreeCrtcInfo);
        // A controller without a mode shows nothing. Right and bottom edges are exclusive: with
        // outputs starting at x 0 and 1920, each 1920 wide, a centre at 1920 belongs to the second
        // alone.
        if (crtc == nullptr || crtc->mode == None || centreX < crtc->x || centreY < crtc->y ||
            centreX >= crtc->x + int(crtc->width) || centreY >= crtc->y + int(crtc->height)) {
            continue;
        }
        for (int m = 0; m < resources->nmode; ++m) {
            const XRRModeInfo& mode = resources->modes[m];
            if (mode.id != crtc->mode) {
                continue;
            }
            const bool interlaced = (mode.modeFlags & RR_Interlace) != 0;
            const uint32_t rate = mode_line_rate(mode.dotClock, mode.hTotal, mode.vTotal,
                                                 (mode.modeFlags & RR_DoubleScan) != 0, interlaced);
            if (rate == 0) {
                return std::nullopt;
            }
            return WindowDisplayMode{rate, interlaced};
        }
    }
    return std::nullopt;
}

} // namespace platform
