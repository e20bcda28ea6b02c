/*
 * Opens a shared library after first loading the needed libraries that lie in its own folder.
 * open() has load_beside() read the needed names straight from the ELF file and load the matching
 * neighbours, dependencies first, and then gives the library itself to dlopen. The handles are
 * kept in load order, so that close() can release the main library first and its neighbours in
 * reverse. A default or moved-from object holds nothing, and closing it does nothing.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

namespace platform {

namespace {

template <typename T> bool read_at(std::ifstream& file, uint64_t offset, T* out, size_t count) {
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(
        file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(sizeof(T) * count)));
}

// The names a shared library of this machine's ELF class lists as needed (DT_NEEDED); empty for any
// other file. Bounded reads: a damaged file gives no names, never a fault.
std::vector<std::string> needed_libraries(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    ElfW(Ehdr) header{};
    // The entry size must match because the table is read straight into an array of Phdr, and the
    // cap of 512 keeps a damaged count from sizing a large buffer.
    if (!read_at(file, 0, &header, 1) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum > 512) {
        return {};
    }
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!read_at(file, header.e_phoff, segments.data(), segments.size())) {
        return {};
    }
    // Dynamic entries hold virtual addresses, while the file is read by offset. With a segment at
    // address 0x1000, file offset 0x800 and 0x500 bytes in the file, address 0x1234 gives 0x234 +
    // 0x800 = 0xA34. An address that no segment's file bytes cover gives nullopt.
    const auto file_offset = [&](uint64_t address) -> std::optional<uint64_t> {
        for (const ElfW(Phdr) & s : segments) {
            if (s.p_type == PT_LOAD && address >= s.p_vaddr && address - s.p_vaddr < s.p_filesz) {
                return address - s.p_vaddr + s.p_offset;
            }
        }
        return std::nullopt;
    };
    for (const ElfW(Phdr) & s : segments) {
        if (s.p_type != PT_DYNAMIC || s.p_filesz > (1u << 20)) {
            continue;
        }
        std::vector<ElfW(Dyn)> entries(s.p_filesz / sizeof(ElfW(Dyn)));
        if (!read_at(file, s.p_offset, entries.data(), entries.size())) {
            return {};
        }
        uint64_t strings = 0, string_bytes = 0;
        // The name offsets are collected first, because the string table's address and size may
        // come later in the list.
        std::vector<uint64_t> needed;
        for (const ElfW(Dyn) & e : entries) {
            if (e.d_tag == DT_NULL) {
                break;
            }
            if (e.d_tag == DT_STRTAB) {
                strings = e.d_un.d_ptr;
            } else if (e.d_tag == DT_STRSZ) {
                string_bytes = e.d_un.d_val;
            } else if (e.d_tag == DT_NEEDED) {
                needed.push_back(e.d_un.d_val);
            }
        }
        const std::optional<uint64_t> at = file_offset(strings);
        if (!at || string_bytes == 0 || string_bytes > (1u << 24)) {
            return {};
        }
        std::string table(string_bytes, '\0');
        if (!read_at(file, *at, table.data(), table.size())) {
            return {};
        }
        std::vector<std::string> names;
        for (uint64_t offset : needed) {
            // std::string keeps a null after its data, so a name running to the table's last byte
            // still ends there.
            if (offset < table.size()) {
                names.emplace_back(table.c_str() + offset);
            }
        }
        return names;
    }
    return {};
}

// Loads, depth first, the libraries `library` needs that lie in its folder and that the process has not
// loaded under that name already.
void load_beside(const std::filesystem::path& library, std::vector<void*>& handles, int depth) {
    // Two neighbours that need each other would recurse without end, since neither is loaded
    // before its own needs are handled; the depth limit stops that. A bare name has no folder to
    // look in.
    if (depth > 8 || !library.has_parent_path()) {
        return;
    }
    for (const std::string& name : needed_libraries(library)) {
        std::error_code error;
        const std::filesystem::path candidate = library.parent_path() / name;
        if (name.find('/') != std::string::npos || !std::filesystem::is_regular_file(candidate, error)) {
            continue;
        }
        // RTLD_NOLOAD just asks whether the name is loaded, yet a hit takes a reference, which
        // dlclose gives back.
        if (void* loaded = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(loaded);
            continue;
        }
        load_beside(candidate, handles, depth + 1);
        if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            handles.push_back(handle);
        }
    }
}

void close_all(std::vector<void*>& handles) {
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        dlclose(*it);
    }
    handles.clear();
}

} // namespace

DynamicLibrary::~DynamicLibrary() {
    close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), beside_(std::exchange(other.beside_, {})) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        beside_ = std::exchange(other.beside_, {});
    }
    return *this;
}

DynamicLibrary DynamicLibrary::open(const std::filesystem::path& path, std::string& error) {
    std::vector<void*> beside;
    load_beside(path, beside, 0);
    // Clears an older error, so that the dlerror() below speaks of this dlopen.
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown loader error";
        close_all(beside);
        return DynamicLibrary{};
    }
    error.clear();
    DynamicLibrary library{handle};
    library.beside_ = std::move(beside);
    return library;
}

void* DynamicLibrary::symbol(const char* name) const {
    // glibc's dlsym takes a null handle as RTLD_DEFAULT and would search the whole process.
    if (handle_ == nullptr) {
        return nullptr;
    }
    return dlsym(handle_, name);
}

size_t DynamicLibrary::object_size(const void* address) {
    Dl_info info{};
    void* entry = nullptr;
    // dladdr1 can find the library but no symbol for the address, which leaves entry null.
    if (address == nullptr || dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) {
        return 0;
    }
    return static_cast<const ElfW(Sym)*>(entry)->st_size;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    close_all(beside_);
}

} // namespace platform
