#include "game/options/option_services.h"

#include "game/options/standalone_services.h"

#include <atomic>

namespace velto_options {

namespace {

std::atomic<OptionServices*> installed{nullptr};

} // namespace

void set_option_services(OptionServices* services) {
    installed.store(services, std::memory_order_release);
}

OptionServices& option_services() {
    if (OptionServices* services = installed.load(std::memory_order_acquire)) {
        return *services;
    }
    static StandaloneOptionServices standalone;
    return standalone;
}

} // namespace velto_options
