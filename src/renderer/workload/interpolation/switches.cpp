/*
 * Turns environment variables into on/off flags and keeps them in one static object that all
 * callers share.
 */
#include "renderer/workload/interpolation/switches.h"

#include <cstdlib>

namespace RO64 {

bool testSwitchOn(const char* value) {
    // Only the first character counts: "0.5" switches off, while "off" leaves the switch on.
    return value == nullptr || value[0] != '0';
}

bool diagnosticSwitchOn(const char* value) {
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

const InterpolationSwitches& interpolationSwitches() {
    static const InterpolationSwitches switches = [] {
        InterpolationSwitches s;
        s.cameraCut = testSwitchOn(std::getenv("VELTO_TEST_P09_CAMERA_CUT"));
        s.orderedMatch = testSwitchOn(std::getenv("VELTO_TEST_P09_ORDERED_MATCH"));
        s.alignMatch = testSwitchOn(std::getenv("VELTO_TEST_P09_ALIGN_MATCH"));
        s.reorderMatch = testSwitchOn(std::getenv("VELTO_TEST_P09_REORDER_MATCH"));
        s.reorderLines = diagnosticSwitchOn(std::getenv("VELTO_DIAG_P09_REORDER"));
        // Tests only whether the variable exists, so even the value 0 turns these lines on.
        s.cameraCutLines = std::getenv("VELTO_DIAG_P09_CAMERA_CUT") != nullptr;
        return s;
    }();
    return switches;
}

} // namespace RO64
