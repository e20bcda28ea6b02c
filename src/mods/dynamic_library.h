// A native library a mod brings: its own compiled code or a library its manifest lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/dynamic_library.h"

namespace recomp::mods {

// One native library: loaded with its dependencies searched in its own folder too, and the int32 it
// exports as "recomp_api_version" (-1 without that export).
class DynamicLibrary {
public:
    explicit DynamicLibrary(const std::filesystem::path& path);
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool is_loaded() const { return library_.loaded(); }
    int32_t get_api_version() const { return api_version_; }
    void* get_symbol(const char* name) const { return library_.symbol(name); }
    const std::string& load_error() const { return load_error_; }

private:
    platform::DynamicLibrary library_;
    int32_t api_version_ = -1;
    std::string load_error_;
};

} // namespace recomp::mods
