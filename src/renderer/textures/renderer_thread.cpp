/*
 * Forwards thread naming and priority to the platform layer, and sleeps through the standard
 * library, which blocks for at least the time asked for.
 */
#include "renderer/textures/renderer_thread.h"

#include <chrono>
#include <thread>

#include "platform/thread_name.h"
#include "platform/thread_priority.h"

namespace RO64 {

void setCurrentThreadDescription(const std::string& name) {
    platform::set_current_thread_name(name);
}

bool setCurrentThreadPriority(ThreadPriority level) {
    return platform::set_current_thread_priority(level);
}

void sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace RO64
