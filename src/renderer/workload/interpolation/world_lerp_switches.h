// The switches of the world-lerp pass, its guards and its diagnostics. Each is an environment variable
// read once per process on first use; changing the environment later has no effect. The parsing rules
// differ from switch to switch on purpose (the empty value and values such as "00" read differently),
// so each rule is a function of its own and the table below says which switch takes which.
#pragma once

#include <cstdint>
#include <string>

namespace RO64 {

// Parsing rules besides switches.h's `testSwitchOn` (first character not '0', "" on) and
// `diagnosticSwitchOn` (set, not empty, first character not '0'); null: the variable is not set.
bool onUnlessExactlyZero(const char* value);  // "00" and "" are on
bool onOnlyWhenExactlyOne(const char* value); // only "1"
bool onWhenSet(const char* value);            // any value, "" and "0" included

struct WorldLerpSwitches {
    bool translationCoherence = true;  // VELTO_TEST_P09_TRANSLATION_COHERENCE (not exactly "0")
    bool closureGuard = false;         // VELTO_TEST_P09_CLOSURE_GUARD (exactly "1")
    bool selectiveElementwise = false; // VELTO_TEST_P09_SELECTIVE_ELEMENTWISE_WORLD
    bool multiOnlyElementwise = false; // VELTO_TEST_P09_MULTI_ONLY_ELEMENTWISE_WORLD
    bool gateSpeedOnly = true;         // VELTO_TEST_P09_GATE_SPEED_ONLY (not exactly "0")
    bool segmentCoherence = true;      // VELTO_TEST_P09_SEGMENT_COHERENCE (first character not '0')
    bool jointCoherence = true;        // VELTO_TEST_P09_JOINT_COHERENCE
    bool jointLines = false;           // VELTO_DIAG_P09_JOINT (set at all)
    bool spikeGuard = true;            // VELTO_TEST_P09_SPIKE_GUARD (first character not '0')
    bool spikeElementwise = true;      // VELTO_TEST_P09_SPIKE_ELEMENTWISE (first character not '0')
    bool shadow = false;               // VELTO_DIAG_P09_WORLD_LERP_SHADOW
    bool localPairSnapshot = false;    // VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT
};

// The process's switches, read from the environment on the first call (thread-safe).
const WorldLerpSwitches& worldLerpSwitches();
bool world_lerp_shadow_enabled();
bool gate_speed_only_enabled();
bool spike_elementwise_enabled();

// The folder of the local-pair snapshot and of its default arm file: the first of
// VELTO_DIAG_P09_LOCAL_PAIR_DIR, TMPDIR, TEMP and TMP that is set and not empty, else ".", without
// trailing slashes or backslashes (a folder of one character keeps it). `lookup` reads a variable.
std::string resolve_snapshot_dir(const char* (*lookup)(const char*));
const std::string& snapshot_dir();
// The arm file: VELTO_DIAG_P09_LOCAL_PAIR_ARM when not empty, else the folder's
// "p09-local-pair-snapshot.arm".
std::string snapshot_arm_path(const char* (*lookup)(const char*), const std::string& folder);

} // namespace RO64
