// Patch bytes against a fixed 64-byte source: the first input byte picks how long the source is, so the
// source-size check passes as often as a patch names one of those lengths.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mods/rom_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::vector<uint8_t> source(data[0] % 65);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 37);
    }
    std::vector<uint8_t> out;
    recomp::mods::apply_bps_patch(source, std::span(data + 1, size - 1), out);
    return 0;
}
