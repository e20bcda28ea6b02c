// Symbol file bytes through the reader, against a fixed code file and base-section map, once alone and
// once with its sections placed in host buffers of exactly their size, so a relocated word outside its
// section is caught. The reader's diagnostics go to standard output; libFuzzer runs are best started
// with -close_fd_mask=1.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mods/mod_symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> binary(4096, 0x24);
    static const recomp::mods::SectionVromMap sections = {{0x1000, 1}, {0x2000, 2}};
    Recompiler::Context context;
    recomp::mods::parse_mod_symbol_file(std::span(data, size), binary, sections, context);

    std::vector<std::vector<uint8_t>> placed_sections;
    recomp::mods::WordRelocation relocation;
    relocation.place = [&](const Recompiler::Context& parsed, std::vector<uint8_t*>& placed,
                           std::vector<uint32_t>& deltas) {
        if (parsed.sections.size() > 64) {
            return false;
        }
        placed_sections.resize(parsed.sections.size());
        for (size_t i = 0; i < parsed.sections.size(); ++i) {
            if (parsed.sections[i].size > (1u << 20)) {
                return false;
            }
            placed_sections[i].assign(parsed.sections[i].size, 0);
            placed[i] = placed_sections[i].data();
            deltas[i] = static_cast<uint32_t>(i) * 0x10000;
        }
        return true;
    };
    recomp::mods::parse_mod_symbol_file(std::span(data, size), binary, sections, context, &relocation);
    return 0;
}
