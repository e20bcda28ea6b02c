// What every long-lived renderer thread does first: name itself and, for background work, lower
// its priority. Each call acts on the calling thread only.
#pragma once

#include <cstdint>
#include <string>

namespace RO64 {

// 0 idle … 3 normal … 5 highest; above 5 counts as normal.
using ThreadPriority = uint32_t;

inline constexpr ThreadPriority kStreamThreadPriority = 2;
inline constexpr ThreadPriority kShaderThreadPriority = 0;

void setCurrentThreadDescription(const std::string& name);
// False when the system refused (raising priority may need privileges); callers may ignore it.
bool setCurrentThreadPriority(ThreadPriority level);
void sleepMilliseconds(uint32_t milliseconds);

} // namespace RO64
