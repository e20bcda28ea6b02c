/*
 * Turns the matched materials and scene lights of a workload into one line of text and returns it
 * only if that text is not among those remembered. The text itself is the identity of a matching,
 * so whatever `useText` prints decides what counts as a change.
 */
#include "renderer/state_hub/preset_use_log.h"

#include <algorithm>
#include <cstdio>

#include "renderer/display_list/workload.h"

namespace RO64 {
namespace {

std::string useText(const Workload& w, const std::vector<uint32_t>& matchedCalls) {
    std::string use;
    char part[64];
    for (const uint32_t c : matchedCalls) {
        std::snprintf(part, sizeof(part), use.empty() ? "draw call %u material" : "; draw call %u material",
                      c);
        use += part;
        for (const uint32_t word : w.drawCalls[c].material.words) {
            std::snprintf(part, sizeof(part), " %08X", word);
            use += part;
        }
    }
    for (const SceneLightRecord& light : w.lights) {
        // `%g` keeps six significant digits, so a light moving from 1.0000001 to 1.0000002 prints
        // the same and causes no new line.
        std::snprintf(part, sizeof(part), "%slight at %g %g %g", use.empty() ? "" : "; ", light.position.x,
                      light.position.y, light.position.z);
        use += part;
        std::snprintf(part, sizeof(part), " colour %g %g %g", light.diffuseColor.x, light.diffuseColor.y,
                      light.diffuseColor.z);
        use += part;
    }
    return use.empty() ? "none take effect" : use;
}

} // namespace

std::optional<std::string> PresetUseLog::line(const Workload& w, const std::vector<uint32_t>& matchedCalls) {
    std::string use = useText(w, matchedCalls);
    const auto known = std::find(said_.begin(), said_.end(), use);
    const bool fresh = known == said_.end();
    if (!fresh) {
        // Erasing before the push moves a repeated text to the front without a duplicate, so the
        // one dropped at the back is the least recently used.
        said_.erase(known);
    }
    said_.push_front(use);
    if (said_.size() > kRemembered) {
        said_.pop_back();
    }
    if (!fresh) {
        return std::nullopt;
    }
    return "[RO64] Presets: " + use;
}

} // namespace RO64
