// The source and build folders of the tree a test program or benchmark was built in, found when it
// runs: the build folder is the nearest folder above the program that holds CMakeCache.txt, and the
// source folder is the one that file names. Neither folder is compiled in: a second clone, or a second
// build folder, then compiles these sources to the same objects, and the compiler cache hands them on.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velto_tree {

struct Folders {
    std::string source, binary;
};

inline Folders find_folders() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    for (fs::path at = program.parent_path(); !error && !at.empty(); at = at.parent_path()) {
        std::ifstream cache(at / "CMakeCache.txt");
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (std::string line; cache && std::getline(cache, line);) {
            if (line.rfind(key, 0) == 0) {
                return {line.substr(key.size()), at.string()};
            }
        }
        if (at == at.root_path()) {
            break;
        }
    }
    std::fprintf(stderr, "%s: no build folder (one holding CMakeCache.txt) above the program\n",
                 program.string().c_str());
    std::abort();
}

inline const Folders& folders() {
    static const Folders found = find_folders();
    return found;
}

inline const std::string& source_dir() {
    return folders().source;
}

inline const std::string& binary_dir() {
    return folders().binary;
}

} // namespace velto_tree

#define VELTO_SOURCE_DIR (::velto_tree::source_dir())
#define VELTO_BINARY_DIR (::velto_tree::binary_dir())
// A file or folder of the tree, named relative to the build or the source folder.
#define VELTO_IN_BUILD(relative) (::velto_tree::binary_dir() + "/" relative)
#define VELTO_IN_SOURCE(relative) (::velto_tree::source_dir() + "/" relative)
