// Build step: checks that a SPIR-V base module parses with the specializer and writes it as a C++ array.
// A base that does not parse fails the build, so a shader change can never ship a module the compile
// threads cannot specialise.
#include "renderer/spirv/spirv_specializer.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <module.spv> <symbol> <header to write>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::vector<uint32_t> words(bytes.size() / 4);
    std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(words.size() * 4),
              reinterpret_cast<char*>(words.data()));
    spirv_specializer::Shader shader;
    if (!spirv_specializer::parse(shader, words.data(), words.size() * 4)) {
        fprintf(stderr, "%s: the specializer cannot parse this base module\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[3]);
    // The module's name alone: a folder here would make every source that includes the header differ
    // between build folders, and the compiler cache miss it in each.
    out << "// Generated from " << std::filesystem::path(argv[1]).filename().string()
        << "; do not edit.\n#pragma once\n#include <cstdint>\n";
    out << "inline constexpr uint32_t " << argv[2] << "[] = {";
    for (size_t i = 0; i < words.size(); ++i) {
        out << (i % 8 == 0 ? "\n    " : " ") << "0x" << std::hex << words[i] << "u,";
    }
    out << "\n};\n";
    return out.good() ? 0 : 1;
}
