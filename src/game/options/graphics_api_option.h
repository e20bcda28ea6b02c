// The graphics page's choice of graphics API ("graphics_backend") and, on machines with two or more
// adapters, of the GPU ("graphics_device"). Both take effect at the next start, when the failover
// supervisor reads them.
#pragma once

#include "config/config.h"

namespace velto_options {

void add_graphics_api_option(recomp::config::Config& graphics);

} // namespace velto_options
