// Builds small contexts from instruction words: one non-relocatable section at 0x80000000 whose
// image holds the given words, with functions placed at word offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recompiler/context.h"

namespace Recompiler::testing_support {

inline constexpr uint32_t kBase = 0x80000000u;

struct ContextFixture {
    Context context;

    explicit ContextFixture(const std::vector<uint32_t>& image_words, bool relocatable = false) {
        for (uint32_t w : image_words) {
            context.rom.push_back(static_cast<uint8_t>(w >> 24));
            context.rom.push_back(static_cast<uint8_t>(w >> 16));
            context.rom.push_back(static_cast<uint8_t>(w >> 8));
            context.rom.push_back(static_cast<uint8_t>(w));
        }
        Section s;
        s.rom_addr = 0;
        s.ram_addr = kBase;
        s.size = static_cast<uint32_t>(context.rom.size());
        s.executable = true;
        s.relocatable = relocatable;
        s.name = ".text";
        context.sections.push_back(s);
    }

    // A function of `count` words starting at word `first` of the image.
    size_t add(const std::string& name, size_t first, size_t count) {
        Function f;
        f.vram = kBase + 4u * static_cast<uint32_t>(first);
        f.rom = 4u * static_cast<uint32_t>(first);
        f.name = name;
        f.section_index = 0;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* p = context.rom.data() + 4 * (first + k);
            f.words.push_back(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
        }
        return context.add_function(std::move(f));
    }
};

} // namespace Recompiler::testing_support
