// The graphics page's choice of graphics API ("graphics_backend") and, on machines with two or more
// adapters, of the GPU ("graphics_device"). Both take effect at the next start, when the failover
// supervisor reads them.
#pragma once

#include "config/config.h"

#include <string>

namespace velto_options {

void add_graphics_api_option(recomp::config::Config& graphics);

// Once a worker is up: "graphics_backend" says which API runs ("Using Vulkan. Auto tries ..."), and
// "graphics_device", where the page has it, which device ("Using <device>. Auto starts ...").
void describe_graphics_in_use(recomp::config::Config& graphics, const std::string& api,
                              const std::string& device);

} // namespace velto_options
