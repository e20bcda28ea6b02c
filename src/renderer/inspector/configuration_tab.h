// The "Configuration" tab of the game editor: the renderer's persistent user configuration and the two
// records that last only while the program runs (what the display lists emulate, and the enhancements).
//
// Controls edit the records in place and report which group changed; the caller hands the records on
// after the inspector's frame (`ConfigurationChanges`), outside the present queue's inspector mutex.
#pragma once

#include <cstdint>

#include "renderer/app/enhancement_configuration.h"
#include "renderer/app/user_configuration.h"

namespace RO64 {

struct ConfigurationTabInputs {
    UserConfiguration* user = nullptr;
    EmulatorConfiguration* emulator = nullptr;
    EnhancementConfiguration* enhancement = nullptr;
    // The API the running renderer was made with (its restart note compares with it).
    UserConfiguration::GraphicsAPI runningAPI = UserConfiguration::GraphicsAPI::Vulkan;
    // Multisampling can change only on devices with programmable sample positions; `sampleCounts` has
    // bit n set when n samples suit both the colour and the depth targets.
    bool sampleLocations = false;
    uint32_t sampleCounts = 1;
};

struct ConfigurationChanges {
    bool general = false;         // a user setting: hand the configuration over
    bool targets = false;         // one the render targets depend on: rebuild them too
    bool emulator = false;        // hand the emulator record over
    bool enhancement = false;     // hand the enhancement record over
    bool hardwareResolve = false; // "Hardware Resolve" changed: resolves follow it at once

    bool user() const { return general || targets; }
};

ConfigurationChanges configurationTab(const ConfigurationTabInputs& inputs);

// The colour format the tab saw first in this process (3 until then); its restart note compares with it.
int32_t rememberedColorFormat();

} // namespace RO64
