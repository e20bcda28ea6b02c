/*
 * Turns two settings into plain yes-or-no choices; only the automatic colour format consults the
 * device.
 */
#include "renderer/app/render_target_flags.h"

namespace RO64 {

bool highPrecisionColorFor(UserConfiguration::InternalColorFormat format,
                           const rhi::RenderDeviceCapabilities& capabilities) {
    switch (format) {
    case UserConfiguration::InternalColorFormat::High:
        return true;
    case UserConfiguration::InternalColorFormat::Automatic:
        return capabilities.preferHDR;
    // Standard leaves the switch and shares the final false with any value outside the listed
    // ones.
    case UserConfiguration::InternalColorFormat::Standard:
        break;
    }
    return false;
}

bool hardwareResolveFor(UserConfiguration::HardwareResolve setting) {
    return setting != UserConfiguration::HardwareResolve::Disabled;
}

} // namespace RO64
