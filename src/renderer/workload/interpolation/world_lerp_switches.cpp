/*
 * Turns environment variables into a set of switches and two paths for the local-pair snapshot.
 * The small parsers take the raw getenv result, null included, and worldLerpSwitches applies them
 * once and keeps the struct that the accessors read. The path functions take their lookup as a
 * parameter, so their rules can run on values other than the real environment.
 */
#include "renderer/workload/interpolation/world_lerp_switches.h"

#include <cstdlib>
#include <cstring>

#include "renderer/workload/interpolation/switches.h"

namespace RO64 {

bool onUnlessExactlyZero(const char* value) {
    return value == nullptr || std::strcmp(value, "0") != 0;
}

bool onOnlyWhenExactlyOne(const char* value) {
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool onWhenSet(const char* value) {
    return value != nullptr;
}

const WorldLerpSwitches& worldLerpSwitches() {
    static const WorldLerpSwitches switches = [] {
        WorldLerpSwitches s;
        // Each assignment here replaces the member's default, so for an unset variable the
        // parser's answer to null decides: this switch is then on, closureGuard off.
        s.translationCoherence = onUnlessExactlyZero(std::getenv("VELTO_TEST_P09_TRANSLATION_COHERENCE"));
        s.closureGuard = onOnlyWhenExactlyOne(std::getenv("VELTO_TEST_P09_CLOSURE_GUARD"));
        s.selectiveElementwise =
            diagnosticSwitchOn(std::getenv("VELTO_TEST_P09_SELECTIVE_ELEMENTWISE_WORLD"));
        s.multiOnlyElementwise =
            diagnosticSwitchOn(std::getenv("VELTO_TEST_P09_MULTI_ONLY_ELEMENTWISE_WORLD"));
        s.gateSpeedOnly = onUnlessExactlyZero(std::getenv("VELTO_TEST_P09_GATE_SPEED_ONLY"));
        s.segmentCoherence = testSwitchOn(std::getenv("VELTO_TEST_P09_SEGMENT_COHERENCE"));
        s.jointCoherence = testSwitchOn(std::getenv("VELTO_TEST_P09_JOINT_COHERENCE"));
        s.jointLines = onWhenSet(std::getenv("VELTO_DIAG_P09_JOINT"));
        s.spikeGuard = testSwitchOn(std::getenv("VELTO_TEST_P09_SPIKE_GUARD"));
        s.spikeElementwise = testSwitchOn(std::getenv("VELTO_TEST_P09_SPIKE_ELEMENTWISE"));
        s.shadow = diagnosticSwitchOn(std::getenv("VELTO_DIAG_P09_WORLD_LERP_SHADOW"));
        s.localPairSnapshot = diagnosticSwitchOn(std::getenv("VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT"));
        return s;
    }();
    return switches;
}

bool world_lerp_shadow_enabled() {
    return worldLerpSwitches().shadow;
}

bool gate_speed_only_enabled() {
    return worldLerpSwitches().gateSpeedOnly;
}

bool spike_elementwise_enabled() {
    return worldLerpSwitches().spikeElementwise;
}

std::string resolve_snapshot_dir(const char* (*lookup)(const char*)) {
    std::string folder = ".";
    // An empty variable is passed over like an unset one, and the search goes on with the next
    // name.
    for (const char* name : {"VELTO_DIAG_P09_LOCAL_PAIR_DIR", "TMPDIR", "TEMP", "TMP"}) {
        const char* value = lookup(name);
        if (value != nullptr && value[0] != '\0') {
            folder = value;
            break;
        }
    }
    // "/tmp//" becomes "/tmp", while the size test leaves "/" as it is instead of emptying it.
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
        folder.pop_back();
    }
    return folder;
}

const std::string& snapshot_dir() {
    // The lambda captures nothing, which lets it convert to the plain function pointer the
    // parameter needs.
    static const std::string folder =
        resolve_snapshot_dir([](const char* name) -> const char* { return std::getenv(name); });
    return folder;
}

// The variable replaces the whole path and `folder` is then ignored.
std::string snapshot_arm_path(const char* (*lookup)(const char*), const std::string& folder) {
    const char* arm = lookup("VELTO_DIAG_P09_LOCAL_PAIR_ARM");
    if (arm != nullptr && arm[0] != '\0') {
        return arm;
    }
    return folder + "/p09-local-pair-snapshot.arm";
}

} // namespace RO64
