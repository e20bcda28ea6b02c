// Game functions that mods hook (and no mod replaces) are translated again from the image with the
// hook calls, and the compiled game function jumps to the new code. Every such jump is recorded with
// the bytes it covered, so unloading (or the next regeneration) puts the game function back before
// the code it jumps to is released.
#include "mods/base_patching.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "mods/code_redirect.h"
#include "mods/mod_context.h"
#include "runtime/function_map.h"

namespace recomp::mods {

namespace {

// The longest text, with two eight-digit numbers, is 36 characters, so the buffer holds it with
// room to spare.
ModLoadErrorDetails hook_error(CodeModLoadError error, uint32_t section_rom, uint32_t function_vram) {
    char text[48];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", section_rom, function_vram);
    return {{}, ModLoadError::CodeLoadFailed, code_load_error_text(error) + ":" + text};
}

} // namespace

namespace {

// The runtime's lookups over one kind of section: the game's own, or the program's patch sections.
struct SectionLookups {
    uint32_t (*ram)(uint16_t row);
    bool (*entry)(uint16_t row, uint32_t offset, SectionFunctionEntry& out);
    std::span<const SectionRelocEntry> (*relocs)(uint16_t row);
    std::span<const SectionEntry> (*rows)();
    bool relocatable; // the game's sections are moved by their relocations; patch code stays put
};

const SectionLookups kGameSections{get_section_ram, get_function_entry, get_section_relocs, section_rows,
                                   true};
const SectionLookups kPatchSections{
    [](uint16_t row) { return static_cast<uint32_t>(get_patch_section_ram(row)); }, get_patch_function_entry,
    get_patch_section_relocs, patch_section_rows, false};

// Walks the sorted hooks once with a forward-only relocation cursor. Functions found in `overridden`
// (null for patch sections) belong to the program's patch code and are only listed for the second pass.
std::vector<ModLoadErrorDetails>
collect_hooked_functions(const std::vector<PendingBaseHook>& hooks,
                         const std::unordered_map<uint32_t, uint16_t>& section_map,
                         const SectionLookups& lookups,
                         const std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>>* overridden,
                         BasePatchInput& input) {
    // Flags rather than a special address mark "nothing yet", so a section or function at address
    // 0 is still handled as new when its first hook arrives.
    bool have_section = false, have_function = false, function_overridden = false;
    uint32_t section_rom = 0, function_vram = 0, section_ram = 0;
    uint16_t row = 0;
    std::span<const SectionRelocEntry> relocs;
    size_t cursor = 0;
    std::pair<uint16_t, size_t> patch_entry{};
    for (const PendingBaseHook& hook : hooks) {
        // Hooks of one section must be adjacent. If they were mixed with another section's, the
        // section would be pushed again at each change and its functions collected twice.
        if (!have_section || hook.section_rom != section_rom) {
            auto found = section_map.find(hook.section_rom);
            if (found == section_map.end()) {
                // An error ends the walk at once and leaves `input` partly filled;
                // patch_base_functions drops it in that case.
                return {hook_error(CodeModLoadError::HookedFunctionMissing, hook.section_rom,
                                   hook.function_vram)};
            }
            row = found->second;
            section_rom = hook.section_rom;
            section_ram = lookups.ram(row);
            relocs = lookups.relocs(row);
            cursor = 0;
            const std::span<const SectionEntry> rows = lookups.rows();
            // The row is a position in the runtime's table, while the regenerated code needs the
            // section's own index. A row outside the table stands for itself.
            const uint64_t original = row < rows.size() ? rows[row].index : row;
            // A section stores only where its functions and relocations begin; the end is where
            // the next section begins. With first_function 0 and then 2, the first section owns
            // functions 0 and 1. A section whose hooked functions are all overridden gets an empty
            // range.
            input.sections.push_back({section_rom, section_ram, static_cast<uint16_t>(original),
                                      input.functions.size(), input.relocations.size(),
                                      lookups.relocatable && !relocs.empty()});
            have_section = true;
            // Two sections can have functions at the same RAM address. Without this reset, the
            // first hook of the new section could be taken for another hook on the previous
            // section's function.
            have_function = false;
        }
        if (!have_function || hook.function_vram != function_vram) {
            SectionFunctionEntry entry{};
            // The subtraction wraps when the hook lies below the section, so the next test checks
            // for that before the offset is used in the lookup.
            const uint32_t offset = hook.function_vram - section_ram;
            if (hook.function_vram < section_ram || !lookups.entry(row, offset, entry)) {
                return {hook_error(CodeModLoadError::HookedFunctionMissing, hook.section_rom,
                                   hook.function_vram)};
            }
            // A function with no size in the image has no instructions to translate again, so it
            // cannot carry hook calls.
            if (entry.rom_size == 0) {
                return {
                    hook_error(CodeModLoadError::FunctionNotHookable, hook.section_rom, hook.function_vram)};
            }
            function_vram = hook.function_vram;
            have_function = true;
            function_overridden = false;
            if (overridden != nullptr) {
                // The match is by the compiled function's address: the table's entry already
                // points at the patch code when the program overrides the function.
                if (auto patch = overridden->find(entry.func); patch != overridden->end()) {
                    function_overridden = true;
                    patch_entry = patch->second;
                }
            }
            // Done once per function, however many hooks it has. An entry hook and a return hook
            // on the same function then share one index, as keys in the two hook maps.
            if (!function_overridden) {
                input.functions.emplace_back(offset, entry.rom_size);
                input.original_functions.push_back(entry.func);
                // Relocations of functions without hooks are passed over. The cursor never moves
                // back, which is enough because both the hooks and the relocations are in
                // ascending order within a section.
                while (cursor < relocs.size() && relocs[cursor].offset < offset) {
                    ++cursor;
                }
                // For offset 0x40 and size 0x20 this takes the relocations at 0x40 up to 0x5F and
                // stops on the first at 0x60 or above. The 64-bit sum keeps a function near the
                // top of the range from wrapping to a small end.
                for (; cursor < relocs.size() && relocs[cursor].offset < uint64_t{offset} + entry.rom_size;
                     ++cursor) {
                    const SectionRelocEntry& r = relocs[cursor];
                    input.relocations.push_back({r.offset, r.target_section, r.target_offset, r.type});
                }
            }
        }
        // An overridden function added nothing to input.functions, so its hooks must not reach the
        // assignment below: size() - 1 would name the function collected before it, or wrap round
        // when there is none.
        if (function_overridden) {
            input.patch_section_hooks.push_back(
                {patch_entry.first, patch_entry.second, hook.at_return, hook.slot});
            continue;
        }
        (hook.at_return ? input.return_hooks : input.entry_hooks)[input.functions.size() - 1] = hook.slot;
    }
    return {};
}

} // namespace

std::vector<ModLoadErrorDetails> collect_hooked_base_functions(
    const std::vector<PendingBaseHook>& hooks, const std::unordered_map<uint32_t, uint16_t>& section_map,
    const std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>>& overridden,
    BasePatchInput& input) {
    return collect_hooked_functions(hooks, section_map, kGameSections, &overridden, input);
}

std::vector<ModLoadErrorDetails>
collect_hooked_patch_functions(const std::vector<PendingBaseHook>& hooks,
                               const std::unordered_map<uint32_t, uint16_t>& patch_section_map,
                               BasePatchInput& input) {
    // With no overridden map nothing is put off again, so every hook found here ends up on a
    // function in `input`.
    return collect_hooked_functions(hooks, patch_section_map, kPatchSections, nullptr, input);
}

// Turns the flat lists of `input` back into sections and functions. The result holds only the
// hooked functions, but the whole image, so that image addresses can be used as they are.
bool build_patch_context(Recompiler::Context& context, const BasePatchInput& input,
                         std::span<const uint8_t> image) {
    context = Recompiler::Context{};
    context.rom.assign(image.begin(), image.end());
    // Runs on across the sections and is not reset, because the functions are stored section by
    // section in one list.
    size_t function_index = 0;
    for (size_t i = 0; i < input.sections.size(); ++i) {
        const PatchSection& patch = input.sections[i];
        Recompiler::Section section;
        section.rom_addr = patch.rom;
        section.ram_addr = patch.ram;
        section.name = "patch_section_" + std::to_string(i);
        section.executable = true;
        section.relocatable = patch.relocatable;
        const size_t functions_end =
            i + 1 < input.sections.size() ? input.sections[i + 1].first_function : input.functions.size();
        const size_t relocs_end =
            i + 1 < input.sections.size() ? input.sections[i + 1].first_relocation : input.relocations.size();
        for (size_t r = patch.first_relocation; r < relocs_end; ++r) {
            const PatchRelocation& relocation = input.relocations[r];
            Recompiler::Reloc reloc;
            reloc.address = patch.ram + relocation.offset;
            reloc.target_section_offset = relocation.target_offset;
            reloc.target_section = static_cast<uint16_t>(relocation.target_section);
            // For an event the target offset is the event's number and not a place in a section,
            // so it is passed on as the symbol index as well.
            reloc.symbol_index =
                reloc.target_section == Recompiler::kSectionEvent ? relocation.target_offset : 0;
            reloc.type = static_cast<Recompiler::RelocType>(relocation.type & 0xFF);
            // The targets are described by the runtime's section numbers, not by positions in this
            // small context, so they are marked as references to outside code.
            reloc.reference_symbol = true;
            section.relocs.push_back(reloc);
        }
        context.sections.push_back(std::move(section));
        for (; function_index < functions_end; ++function_index) {
            const auto [offset, size] = input.functions[function_index];
            Recompiler::Function function;
            function.vram = patch.ram + offset;
            function.rom = patch.rom + offset;
            // Checked in 64 bits before the copy, so that a size reaching past 32 bits cannot wrap
            // and pass the test.
            if (uint64_t{function.rom} + size > image.size()) {
                return false; // the image does not hold the function the game was compiled from
            }
            // Only whole words are taken: a size of 10 gives 2 words and copies 8 bytes. The bytes
            // keep the order they have in the image.
            function.words.resize(size / 4);
            std::memcpy(function.words.mutable_data(), image.data() + function.rom, function.words.size() * 4);
            function.name = "patch_function_" + std::to_string(function_index);
            function.section_index = static_cast<uint16_t>(i);
            // Functions go in by the order of input.functions. The hook maps and
            // original_functions use the same index, so a changed order would put hooks and jumps
            // on the wrong functions.
            context.add_function(std::move(function));
        }
    }
    return true;
}

// The jumps are written last, once the whole translation and all its references have succeeded, so
// a failure before that leaves the game functions untouched. The caller has to keep the returned
// handle for as long as the jumps stand.
std::unique_ptr<LiveRecompilerCodeHandle>
regenerate_base_functions(const BasePatchInput& input, std::span<const uint8_t> image,
                          std::vector<RegeneratedRedirect>& redirects) {
    Recompiler::Context context;
    if (!build_patch_context(context, input, image)) {
        return nullptr;
    }
    context.skip_reference_checks = true;
    // The sections of the context are numbered 0, 1, 2 and so on; this list maps each of them to
    // the game's own section number.
    std::vector<uint32_t> original_sections;
    for (const PatchSection& section : input.sections) {
        original_sections.push_back(section.original_section);
    }
    auto handle = std::make_unique<LiveRecompilerCodeHandle>(
        context, runtime_code_handle_inputs(0),
        std::unordered_map<size_t, size_t>(input.entry_hooks.begin(), input.entry_hooks.end()),
        std::unordered_map<size_t, size_t>(input.return_hooks.begin(), input.return_hooks.end()),
        std::move(original_sections), true);
    std::string param;
    if (!handle->good() || handle->populate_reference_symbols(context, param) != CodeModLoadError::Good) {
        return nullptr;
    }
    // `redirects` may already hold the jumps of the first pass. Undoing a failed call goes back
    // only to this point.
    const size_t first = redirects.size();
    for (size_t j = 0; j < input.original_functions.size(); ++j) {
        GuestFunction* original = input.original_functions[j];
        // The bytes must be read before the jump overwrites them; otherwise the saved copy would
        // hold the jump itself.
        const SavedCode saved = read_code_start(original);
        if (!write_redirect(original, std::get<GuestFunction*>(handle->get_function_handle(j)))) {
            // Nothing may jump into code that is about to be dropped.
            while (redirects.size() > first) {
                restore_code_start(redirects.back().function, redirects.back().saved);
                redirects.pop_back();
            }
            return nullptr;
        }
        redirects.push_back({original, saved});
    }
    return handle;
}

// Both passes record their jumps in one list, so they are undone together. With nothing
// regenerated this does nothing, which lets patch_base_functions call it each time.
void ModContext::release_regenerated_code() {
    // Newest jump first, so a function jumped over twice ends as it was before the first.
    for (auto it = regenerated_redirects_.rbegin(); it != regenerated_redirects_.rend(); ++it) {
        if (!restore_code_start(it->function, it->saved)) {
            std::fprintf(stderr, "[mods] could not restore a regenerated game function\n");
        }
    }
    regenerated_redirects_.clear();
    regenerated_code_handle_.reset();
    secondary_regenerated_code_handle_.reset();
}

void ModContext::patch_base_functions(
    std::vector<ModLoadErrorDetails>& errors, const std::vector<PendingBaseHook>& hooks,
    const std::unordered_map<uint32_t, uint16_t>& section_map,
    const std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>>& overridden,
    std::span<const uint8_t> mod_image) {
    BasePatchInput input;
    // This replaces whatever `errors` held before.
    errors = collect_hooked_base_functions(hooks, section_map, overridden, input);
    if (!errors.empty()) {
        return;
    }
    if (input.functions.empty() && input.patch_section_hooks.empty()) {
        return;
    }
    // The jumps of an earlier regeneration go first, then its code.
    release_regenerated_code();
    auto internal_error = [&] {
        errors.push_back(
            {{}, ModLoadError::CodeLoadFailed, code_load_error_text(CodeModLoadError::InternalError)});
    };
    // Empty when every hooked function is overridden by patch code; then only the second pass has
    // work to do.
    if (!input.functions.empty()) {
        regenerated_code_handle_ = regenerate_base_functions(input, mod_image, regenerated_redirects_);
        if (!regenerated_code_handle_) {
            internal_error();
            return;
        }
    }
    if (input.patch_section_hooks.empty()) {
        return;
    }

    // Second pass: hooked functions that the program's own patch code overrides are translated again
    // from the patch image, at the patch sections' addresses.
    const std::span<const SectionEntry> patch_rows = patch_section_rows();
    // The hooks are rewritten as addresses, the form the collecting walk takes. A patch section at
    // 0x80001000 with a function at offset 0x40 gives 0x80001040.
    std::vector<PendingBaseHook> patch_hooks;
    for (const PatchSectionHook& hook : input.patch_section_hooks) {
        const SectionEntry& row = patch_rows[hook.patch_section]; // from build_function_index_map
        patch_hooks.push_back(
            {row.rom, row.ram + row.functions[hook.function_index].offset, hook.at_return, hook.slot});
    }
    // The hooks arrive in the order of the game functions, which says nothing about the order of
    // the patch functions. The walk needs them grouped by section and function with ascending
    // addresses.
    std::sort(patch_hooks.begin(), patch_hooks.end(), [](const PendingBaseHook& a, const PendingBaseHook& b) {
        return std::tie(a.section_rom, a.function_vram) < std::tie(b.section_rom, b.function_vram);
    });
    // A fresh input, because function indexes start again at 0 for the second context and its own
    // hook maps.
    BasePatchInput second;
    const std::unordered_map<uint32_t, uint16_t> patch_map = get_patch_section_rom_map();
    errors = collect_hooked_patch_functions(patch_hooks, patch_map, second);
    if (!errors.empty()) {
        return;
    }
    secondary_regenerated_code_handle_ =
        regenerate_base_functions(second, get_patch_data(), regenerated_redirects_);
    if (!secondary_regenerated_code_handle_) {
        // Neither pass's code survives, and no jump is left pointing into it.
        release_regenerated_code();
        internal_error();
    }
}

} // namespace recomp::mods
