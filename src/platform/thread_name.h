// Names of host threads. The kernel keeps 15 characters; the full name stays available for logs.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr size_t kKernelThreadNameLength = 15;

// Names the calling thread: the kernel gets the first 15 bytes (cut on a UTF-8 boundary), the
// thread keeps the full name for current_thread_name().
void set_current_thread_name(std::string_view name);
// The full name given to the calling thread, or the kernel's name when none was given here.
std::string current_thread_name();
// The kernel's (possibly shortened) name of the calling thread.
std::string kernel_thread_name();

} // namespace platform
