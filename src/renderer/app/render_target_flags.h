// What the configuration and the device make of two choices taken once at set-up: whether the render
// targets use the high-precision colour format (16 bits a channel instead of 8), and whether multisampled
// targets are resolved by the device's resolve command instead of a draw.
#pragma once

#include "renderer/app/user_configuration.h"
#include "rhi/render_records.h"

namespace RO64 {

// High: always; Standard: never; Automatic: when the device prefers the high-precision format.
bool highPrecisionColorFor(UserConfiguration::InternalColorFormat format,
                           const rhi::RenderDeviceCapabilities& capabilities);
// Every setting but Disabled resolves through the device (no driver here needs a workaround).
bool hardwareResolveFor(UserConfiguration::HardwareResolve setting);

} // namespace RO64
