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

} // namespace RO64::test
