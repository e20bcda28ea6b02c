/*
 * Keeps the framerate mode and rate consistent with the interpolation switch, separately for the
 * pending and the committed side. Each change callback holds a copy of one policy object and calls
 * its evaluate step, which reads both sides, asks a pure function for the pair each must hold, and
 * writes back only what differs. The copies share a small state that blocks re-entry and remembers
 * the last report. Installation works out which option ends a load, registers the callbacks, then
 * evaluates once with the values present.
 */
#include "game/options/interpolation_policy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velto_menu {

using recomp::config::Config;
using recomp::config::ConfigValueVariant;
using recomp::config::OptionChangeContext;

std::optional<uint32_t> interpolation_fps_override() {
    const char* text = std::getenv("VELTO_TEST_INTERPOLATION_FPS");
    if (text == nullptr || text[0] == '\0' || text[0] == '0') {
        return std::nullopt;
    }
    // strtol signals overflow through errno and does not clear it on success, so it must be zeroed
    // first. The end pointer catches the rest: "60fps" stops at the f and is refused.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || (value != 60 && value != 120)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

FramerateTarget framerate_target(bool interpolation_on, FramerateTarget current,
                                 std::optional<uint32_t> forced_fps) {
    if (!interpolation_on) {
        return {2, 30.0};
    }
    if (forced_fps) {
        return {2, static_cast<double>(*forced_fps)};
    }
    // In mode 2 the rate counts: {2, 45} stays and {2, 30} becomes {2, 60}. Modes other than 0 and
    // 2 pass through untouched, so a stored rate of 30 can wait there until mode 2 is picked and
    // this function lifts it.
    switch (current.mode) {
    case 0:
        return {2, 60.0};
    case 2:
        return current.rate > 30.0 ? current : FramerateTarget{2, 60.0}; // NaN is not above 30
    default:
        return current;
    }
}

namespace {

struct PolicyState {
    bool busy = false;
    // Starts at -1, which matches neither reported value, 0 or 1, so the first commit is reported
    // whichever way the switch stands.
    int32_t last_reported = -1;
};

// Copied into each change callback; all copies share one state.
struct InterpolationPolicy {
    std::shared_ptr<PolicyState> state;
    std::string last_id; // the policy's option loaded last: the one with the highest index
    ConfigGetter get_config;
    std::string rr_option_id;
    std::string rr_manual_value_id;
    std::string interpolation_id;
    std::function<void(bool)> report;

    // A forced rate counts as on whatever the switch says; without one, a value of another type
    // counts as off.
    bool is_on(const ConfigValueVariant& value, bool forced) const {
        const bool* flag = std::get_if<bool>(&value);
        return forced || (flag != nullptr && *flag);
    }

    FramerateTarget pending_pair(Config& config) const {
        return {std::get<uint32_t>(config.get_temp_option_value(rr_option_id)),
                std::get<double>(config.get_temp_option_value(rr_manual_value_id))};
    }

    FramerateTarget committed_pair(Config& config) const {
        return {std::get<uint32_t>(config.get_option_value(rr_option_id)),
                std::get<double>(config.get_option_value(rr_manual_value_id))};
    }

    // Writes only what differs. The pair is read again after the mode write, so the rate test sees
    // the value as it stands then.
    void update_pending(Config& config, FramerateTarget target) const {
        if (pending_pair(config).mode != target.mode) {
            config.set_option_value_and_notify(rr_option_id, target.mode);
        }
        if (!(pending_pair(config).rate == target.rate)) {
            config.set_option_value_and_notify(rr_manual_value_id, target.rate);
        }
    }

    void evaluate(const std::string& changed_id, OptionChangeContext context) const {
        // The writes below can call back into this policy; without this return they would start a
        // second evaluation before the first had finished.
        if (state->busy) {
            return;
        }
        if (context == OptionChangeContext::Load && !changed_id.empty() && changed_id != last_id) {
            return; // during a load, run once all three options hold their loaded values
        }
        // Clears the flag in its destructor, so an early return or an exception from a config call
        // cannot leave the policy switched off.
        struct Busy {
            PolicyState& state;
            explicit Busy(PolicyState& s) : state(s) { state.busy = true; }
            ~Busy() { state.busy = false; }
        } busy{*state};

        Config& config = get_config();
        const std::optional<uint32_t> forced = interpolation_fps_override();
        const bool pending_on = is_on(config.get_temp_option_value(interpolation_id), forced.has_value());
        const bool committed_on = is_on(config.get_option_value(interpolation_id), forced.has_value());

        // Switching interpolation back to its committed state before applying returns to the committed pair.
        const bool back_to_committed = changed_id == interpolation_id &&
                                       context == OptionChangeContext::Temporary &&
                                       pending_on == committed_on;
        // With {2, 120} committed and interpolation on, switching off makes the pending pair {2,
        // 30}, and switching on again would turn that into {2, 60}. Starting from the committed
        // pair brings back 120.
        const FramerateTarget source = back_to_committed ? committed_pair(config) : pending_pair(config);
        const FramerateTarget pending_target = framerate_target(pending_on, source, forced);

        update_pending(config, pending_target);
        config.set_option_disabled(rr_option_id, !pending_on);
        config.set_option_disabled(rr_manual_value_id, !pending_on);
        config.set_option_value_override_text(rr_option_id, pending_on ? "" : "Locked to 30 FPS");

        // Applying a framerate option alone commits nothing here; it takes a load or the applied
        // switch to correct the committed pair.
        const bool commit = context == OptionChangeContext::Load ||
                            (context == OptionChangeContext::Permanent && changed_id == interpolation_id);
        if (!commit) {
            return;
        }
        const FramerateTarget committed_target =
            framerate_target(committed_on, committed_pair(config), forced);
        if (committed_pair(config).mode != committed_target.mode) {
            config.set_option_value(rr_option_id, committed_target.mode);
            config.apply_option(rr_option_id);
        }
        if (!(committed_pair(config).rate == committed_target.rate)) {
            config.set_option_value(rr_manual_value_id, committed_target.rate);
            config.apply_option(rr_manual_value_id);
        }
        update_pending(config, pending_target); // the committed writes passed through the pending values

        const int32_t reported = committed_on ? 1 : 0;
        if (reported != state->last_reported) {
            state->last_reported = reported;
            report(committed_on);
        }
    }
};

} // namespace

void install_interpolation_policy(ConfigGetter get_config, const std::string& rr_option_id,
                                  const std::string& rr_manual_value_id, const std::string& interpolation_id,
                                  std::function<void(bool)> report) {
    auto state = std::make_shared<PolicyState>();
    if (auto forced = interpolation_fps_override()) {
        std::fprintf(
            stderr,
            "[velto] VELTO_TEST_INTERPOLATION_FPS=%u overrides the Interpolation setting (forced ON at that "
            "rate)\n",
            *forced);
    }
    Config& config = get_config();
    const auto& by_id = config.get_schema().options_by_id;
    const size_t rr_index = by_id.at(rr_option_id);
    const size_t manual_index = by_id.at(rr_manual_value_id);
    // Finds the option with the highest index, which evaluate treats as the end of a load. With
    // the mode at 3, the rate at 4 and interpolation at 9, interpolation stays the last.
    std::string last_id = interpolation_id;
    size_t last_index = by_id.at(interpolation_id);
    if (rr_index > last_index) {
        last_id = rr_option_id;
        last_index = rr_index;
    }
    if (manual_index > last_index) {
        last_id = rr_manual_value_id;
    }

    // get_config and report are moved away here, so the page reference above has to be taken first
    // and neither parameter may be used afterwards.
    const InterpolationPolicy policy{
        std::move(state),   last_id,          std::move(get_config), rr_option_id,
        rr_manual_value_id, interpolation_id, std::move(report)};
    for (const std::string& id : {rr_option_id, rr_manual_value_id, interpolation_id}) {
        config.add_option_change_callback(
            id, [policy, id](ConfigValueVariant, ConfigValueVariant, OptionChangeContext context) {
                policy.evaluate(id, context);
            });
    }
    // The empty id passes the load check in evaluate, so both sides and the first report are
    // settled without waiting for a page to load.
    policy.evaluate("", OptionChangeContext::Load);
}

} // namespace velto_menu
