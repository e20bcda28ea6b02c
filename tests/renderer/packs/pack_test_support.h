// Shared set-up of the pack tests: a scratch folder and the Debian tools that make fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/test_files.h"

namespace RO64::test {

using ScratchFolder = velto_test::TempFolder;

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    velto_test::write_text(path, bytes);
}

inline std::string readFile(const std::filesystem::path& path) {
    return velto_test::read_text(path);
}

// Runs a shell command; the test fails when it does.
inline void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Standard output of a shell command.
inline std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
            text.append(chunk, got);
        }
        ::pclose(pipe);
    }
    return text;
}

inline std::string quoted(const std::filesystem::path& path) {
    std::string text = path.string();
    text.insert(text.begin(), '\'');
    text.push_back('\'');
    return text;
}

// Bytes that compress but not to nothing: a counter mixed with a little noise.
inline std::string sampleBytes(size_t size, uint32_t seed = 1) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (size_t i = 0; i < size; i++) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char((i / 7) ^ ((state >> 29) & 1));
    }
    return bytes;
}

// Builds a low mip cache file record by record.
class LowMipCacheWriter {
public:
    struct Level {
        uint32_t size, pitch;
    };
    LowMipCacheWriter& record(const std::string& path, uint32_t width, uint32_t height, uint32_t dxgi,
                              std::vector<Level> levels, uint32_t version = 3) {
        append("LOMC");
        for (uint32_t value :
             {version, width, height, dxgi, uint32_t(levels.size()), uint32_t(path.size())}) {
            put32(value);
        }
        for (const Level& level : levels) {
            put32(level.size);
        }
        for (const Level& level : levels) {
            put32(level.pitch);
        }
        append(path);
        for (const Level& level : levels) {
            bytes.resize((bytes.size() + 511) / 512 * 512, 0);
            levelOffsets.push_back(bytes.size());
            bytes.resize(bytes.size() + level.size, uint8_t(levelOffsets.size()));
        }
        return *this;
    }

    void put32(uint32_t value) {
        for (int i = 0; i < 4; i++) {
            bytes.push_back(uint8_t(value >> (8 * i)));
        }
    }
    void append(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

    std::vector<uint8_t> bytes;
    std::vector<uint64_t> levelOffsets;
};

} // namespace RO64::test
