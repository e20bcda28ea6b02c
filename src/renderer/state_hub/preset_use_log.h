// What the presets gave a frame (the materials of the calls they matched, the lights they added), said
// on standard error when the matching changes: a modder sees a preset take effect, or stop.
//
// A game that draws a few different frames in turn (scenes shown one after another, a frame that
// alternates with a pause screen) changes the matching every frame and would say the same few lines
// many times a second, so a matching is said only when it is not among the last few said.
//
// Graphics thread only (full sync).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace RO64 {

struct Workload;

class PresetUseLog {
public:
    // How many different matchings are remembered; one that comes back after as many others is said
    // again.
    static constexpr size_t kRemembered = 8;

    // The line to say for `workload`, whose calls `matchedCalls` the presets matched, or nothing when
    // its matching was said lately.
    std::optional<std::string> line(const Workload& workload, const std::vector<uint32_t>& matchedCalls);

private:
    std::deque<std::string> said_; // newest first
};

} // namespace RO64
