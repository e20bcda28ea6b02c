// The interpolation's environment switches. Test switches (VELTO_TEST_P09_*) are on unless their value
// begins with the digit 0; diagnostic switches (VELTO_DIAG_P09_*) are off unless set to a value that does
// not begin with 0, except the camera-cut line, which any value (the empty one too) turns on. Every switch
// is read once per process, on first use: changing the environment later has no effect.
#pragma once

namespace RO64 {

// How one value reads (null: the variable is not set).
bool testSwitchOn(const char* value);
bool diagnosticSwitchOn(const char* value);

struct InterpolationSwitches {
    bool cameraCut = true;       // VELTO_TEST_P09_CAMERA_CUT: cuts veto view-projection pairs
    bool orderedMatch = true;    // VELTO_TEST_P09_ORDERED_MATCH
    bool alignMatch = true;      // VELTO_TEST_P09_ALIGN_MATCH
    bool reorderMatch = true;    // VELTO_TEST_P09_REORDER_MATCH
    bool reorderLines = false;   // VELTO_DIAG_P09_REORDER
    bool cameraCutLines = false; // VELTO_DIAG_P09_CAMERA_CUT (set at all)
};

// The process's switches, read from the environment on the first call (thread-safe).
const InterpolationSwitches& interpolationSwitches();

} // namespace RO64
