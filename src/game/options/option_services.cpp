/*
 * Holds the one installed services pointer in an atomic; the release store pairs with the acquire
 * load, so a thread that gets the pointer also sees the object's construction.
 */
#include "game/options/option_services.h"

#include <atomic>
#include <stdexcept>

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
    throw std::runtime_error(
        "The option services have not been installed. Call set_option_services() first.");
}

} // namespace velto_options
