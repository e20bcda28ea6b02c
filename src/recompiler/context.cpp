/*
 * Fills a Context's tables and keeps the lookup maps in step with the lists they point into: an
 * index stored in a map is the list's size just before the new element is pushed. A dependency has
 * to be appended before its imports and events, because append_dependency creates the maps they
 * are filed in. The remaining functions build label texts and read words from the image.
 */
#include "recompiler/context.h"

#include "recompiler/text_append.h"

namespace Recompiler {

size_t Context::add_function(Function function) {
    const size_t index = functions.size();
    // The address must be read before the function is moved into the list below.
    functions_by_vram[function.vram].push_back(index);
    // Sections have to exist before their functions are added. An index past the list, such as
    // kSectionAbsolute with a few sections, leaves the function reachable by address only.
    if (function.section_index < sections.size()) {
        sections[function.section_index].function_indices.push_back(static_cast<uint32_t>(index));
    }
    functions.push_back(std::move(function));
    return index;
}

bool Context::append_dependency(const std::string& id) {
    if (dependencies_by_name.contains(id)) {
        return false;
    }
    dependencies_by_name.emplace(id, dependencies.size());
    dependencies.push_back(id);
    // One import map and one event map per dependency, so a dependency index is valid in all three
    // lists.
    dependency_imports_by_name.emplace_back();
    dependency_events_by_name.emplace_back();
    return true;
}

void Context::append_import(const std::string& name, size_t dependency_index) {
    dependency_imports_by_name[dependency_index][name] = import_symbols.size();
    ReferenceSymbol symbol;
    symbol.name = name;
    symbol.section_index = kSectionImport;
    symbol.is_function = true;
    symbol.dependency_index = dependency_index;
    import_symbols.push_back(std::move(symbol));
}

bool Context::append_dependency_event(const std::string& name, size_t dependency_index, size_t& out_index) {
    if (dependency_index >= dependencies.size()) {
        return false;
    }
    // emplace leaves an existing entry alone, so asking twice for one pair yields the same index
    // and adds nothing to the list.
    auto [found, added] = dependency_events_by_name[dependency_index].emplace(name, dependency_events.size());
    if (added) {
        dependency_events.push_back({dependency_index, name});
    }
    out_index = found->second;
    return true;
}

bool Context::append_callback(size_t dependency_event_index, size_t function_index) {
    callbacks.push_back({function_index, dependency_event_index});
    return true;
}

void Context::append_event(const std::string& name) {
    symbols_by_name[name] = {kSectionEvent, event_symbols.size()};
    ReferenceSymbol symbol;
    symbol.name = name;
    symbol.section_index = kSectionEvent;
    symbol.is_function = true;
    event_symbols.push_back(std::move(symbol));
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
    // Subtracting instead of computing offset + 4 cannot wrap around. In an 8-byte image offset 4
    // passes and offset 5, with 3 bytes left, fails.
    if (offset > rom.size() || rom.size() - offset < 4) {
        return false;
    }
    word = (uint32_t{rom[offset]} << 24) | (uint32_t{rom[offset + 1]} << 16) |
           (uint32_t{rom[offset + 2]} << 8) | uint32_t{rom[offset + 3]};
    return true;
}

} // namespace Recompiler
