// The precompiled header's own translation unit: CMake includes the header first, test programs reuse it.
