// Loading of native libraries (mods) and lookup of their symbols.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Owns one loaded library; the library is unloaded when the object dies. Move-only.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library with every symbol bound now and kept local. A library named by its path finds
    // the libraries it needs in its own folder too, as a Windows library loaded with its folder searched
    // does: those beside it are loaded first (and unloaded after it). On failure the result is not
    // loaded() and `error` holds the loader's reason.
    static DynamicLibrary open(const std::filesystem::path& path, std::string& error);

    bool loaded() const { return handle_ != nullptr; }
    // Address of an exported symbol, or null.
    void* symbol(const char* name) const;
    // Size in bytes the library's symbol table gives the object at `address` (an exported array or
    // variable); 0 when unknown.
    static size_t object_size(const void* address);
    template <typename T> T function(const char* name) const { return reinterpret_cast<T>(symbol(name)); }

    void close();

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
    std::vector<void*> beside_; // the libraries loaded from its folder for it, in load order
};

} // namespace platform
