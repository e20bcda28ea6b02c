// Writes the test game's linker script and the host's list of fixed routines from game/fixed.txt.
//
// Usage: make_link_script FIXED_LIST LINK_SCRIPT ROUTINE_HEADER
// Exit status 0 on success, 1 when the list is refused (the message names the line), 2 on bad usage.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "link_script.h"

namespace {

bool write_file(const std::string& path, const std::string& text) {
    // Left alone when unchanged, so what depends on it is not rebuilt.
    std::ifstream in(path, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) {
        return true;
    }
    in.close();
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FIXED_LIST LINK_SCRIPT ROUTINE_HEADER\n", argv[0]);
        return 2;
    }
    Recompiler::elf::FixedList list;
    std::string error;
    if (!Recompiler::elf::read_fixed_list(argv[1], list, error)) {
        std::fprintf(stderr, "make_link_script: %s\n", error.c_str());
        return 1;
    }
    if (!testgame::check_layout(list, error)) {
        std::fprintf(stderr, "make_link_script: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string name = std::filesystem::path(argv[1]).filename().string();
    if (!write_file(argv[2], testgame::make_link_script(list, name)) ||
        !write_file(argv[3], testgame::make_routine_header(list))) {
        std::fprintf(stderr, "make_link_script: cannot write %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    return 0;
}
