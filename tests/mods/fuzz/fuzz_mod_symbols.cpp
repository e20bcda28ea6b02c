// Symbol file bytes through the reader, against a fixed code file and base-section map. The reader's
// diagnostics go to standard output; libFuzzer runs are best started with -close_fd_mask=1.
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
    return 0;
}
