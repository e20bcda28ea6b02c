// Ties the Graphics page's "interpolation" switch to its framerate options.
//
// Interpolation needs a refresh rate above 30 FPS. While it is off the framerate is locked to Manual at 30
// (both framerate options disabled, "Locked to 30 FPS" shown for the mode); while it is on the options are
// free, except that Original becomes Manual at 60 and a manual rate of 30 or less becomes 60. The pending
// side follows every change at once so the menus show the effect while the player edits; the committed side
// (what the renderer gets) follows the committed switch at each load and when a change of the switch is
// applied. A report callback learns each change of the committed state.
//
// Runs on the thread that changes the three options. A shared `busy` flag stops the policy's own writes
// from re-entering it; it is not a lock.
#pragma once

#include "config/config.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velto_menu {

using ConfigGetter = std::function<recomp::config::Config&()>;

// Registers the policy's change callbacks on the three options (replacing theirs) and evaluates it once.
// Throws std::out_of_range when one of the ids names no option.
void install_interpolation_policy(ConfigGetter get_config, const std::string& rr_option_id,
                                  const std::string& rr_manual_value_id, const std::string& interpolation_id,
                                  std::function<void(bool)> report);

// VELTO_TEST_INTERPOLATION_FPS, read at every use: the forced rate (60 or 120) when the variable is set, not
// empty, does not begin with '0' and parses completely as a base-10 integer; otherwise none.
std::optional<uint32_t> interpolation_fps_override();

// A (mode, rate) pair of "rr_option" and "rr_manual_value".
struct FramerateTarget {
    uint32_t mode = 0;
    double rate = 0.0;
    bool operator==(const FramerateTarget&) const = default;
};

// The pair a side must hold, from that side's interpolation state and its current pair.
FramerateTarget framerate_target(bool interpolation_on, FramerateTarget current,
                                 std::optional<uint32_t> forced_fps);

} // namespace velto_menu
