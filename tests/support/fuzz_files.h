// For fuzz targets that go through the file system: whole-file reads and writes, and the check that
// ends the run on a broken rule (libFuzzer keeps the input that did it).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velto_fuzz {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace velto_fuzz
