#include "recompiler/context.h"

#include "recompiler/text_append.h"

namespace Recompiler {

size_t Context::add_function(Function function) {
    const size_t index = functions.size();
    functions_by_vram[function.vram].push_back(index);
    if (function.section_index < sections.size()) {
        sections[function.section_index].function_indices.push_back(static_cast<uint32_t>(index));
    }
    functions.push_back(std::move(function));
    return index;
}

std::string branch_label(uint32_t vram) {
    std::string label = "L_";
    text::append_hex(label, vram, 8, true);
    return label;
}

std::string skip_label(uint32_t counter) {
    std::string label = "skip_";
    text::append_dec(label, counter);
    return label;
}

std::string after_label(uint32_t counter) {
    std::string label = "after_";
    text::append_dec(label, counter);
    return label;
}

bool read_image_word(const std::vector<uint8_t>& rom, uint64_t offset, uint32_t& word) {
    if (offset > rom.size() || rom.size() - offset < 4) {
        return false;
    }
    word = (uint32_t{rom[offset]} << 24) | (uint32_t{rom[offset + 1]} << 16) |
           (uint32_t{rom[offset + 2]} << 8) | uint32_t{rom[offset + 3]};
    return true;
}

} // namespace Recompiler
