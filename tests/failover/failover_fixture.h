// A fresh application folder (through XDG_DATA_HOME) and a clean failover environment per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/failover/state_files.h"

// Tests built on this class share the process environment, so SetUp() clears what an earlier test
// may have left there. TearDown() deletes only the folder tree.
class FailoverFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/velto-failover-XXXXXX";
        root = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        for (const char* name : {"VELTO_GRAPHICS_AVAILABLE", "VELTO_GRAPHICS_DEVICES", "VELTO_GRAPHICS_LOG",
                                 "VELTO_GRAPHICS_DEVICE", "VX64_GRAPHICS_API", "VELTO_WORKER_TEST"}) {
            unsetenv(name);
        }
        // Asked only after XDG_DATA_HOME points into root; asked earlier, the path would come from
        // the caller's own environment.
        folder = velto_failover::app_folder();
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // A missing file reads as an empty string, the same as an empty one.
    std::string read(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path root;
    std::filesystem::path folder;
};
