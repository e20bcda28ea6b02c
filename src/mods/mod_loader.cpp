// Loading the enabled mods of a game: selection, version and dependency checks, the image patch,
// placement of every code mod in console memory, code handles, resolution of imports, events, hooks
// and replacements, and the way back (unload_mods).
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>
#include <tuple>

#include "mods/code_handles.h"
#include "mods/code_redirect.h"
#include "mods/hooks_events.h"
#include "mods/mod_context.h"
#include "mods/mod_symbols.h"
#include "mods/parallel_parts.h"
#include "mods/rom_patch.h"
#include "mods/stream_copy.h"
#include "recompiler/live/trampoline.h"
#include "runtime/base_exports.h"
#include "runtime/cartridge.h"
#include "runtime/errors.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"
#include "runtime/mods_front/mod_front.h"

namespace recomp::mods {

namespace {

constexpr uint32_t kSectionGap = 0x400;
// The guest heap ends here: mods placed past it would overlap memory the game never owns.
constexpr uint64_t kPlacementEnd = 0xA0000000;

// The context whose mods are loaded, for the handler of imports from absent optional dependencies.
std::atomic<ModContext*> g_loaded_context{nullptr};

bool older_than(const Version& a, const Version& b) {
    return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}

std::string section_func_text(uint32_t section_rom, uint32_t function_vram) {
    char text[48];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", section_rom, function_vram);
    return text;
}

std::string code_error_param(CodeModLoadError error, const std::string& param) {
    return code_load_error_text(error) + (param.empty() ? "" : ":" + param);
}

std::vector<char> read_mod_file(ModHandle& mod, const std::string& name, bool& exists) {
    exists = false;
    if (!mod.manifest.file_handle) {
        return {};
    }
    return mod.manifest.file_handle->read_file(name, exists);
}

// Swaps `words` whole code-file words at `in` into host order at `out`, with stores past the caches when
// `out` is 16-byte aligned (a mod's code is megabytes that the load does not read again soon).
void swap_words_into(uint8_t* out, const uint8_t* in, size_t words) {
    if (reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        stream_copy_swapped(out, in, words);
        stream_fence();
        return;
    }
    copy_swapped(out, in, words);
}

// Copies code-file bytes to console memory, which keeps each word in host order. A word-aligned
// destination is written a whole word at a time, megabytes in parts side by side; false when the range
// is not console memory. With `words_placed` the whole words are there already and only the bytes
// after them are written.
bool place_code(const GuestMemory& memory, uint8_t* rdram, uint32_t address, std::span<const uint8_t> bytes,
                bool words_placed = false) {
    if ((address & 3) != 0 || !guest_range_valid(address, bytes.size())) {
        return memory.write(address, bytes.data(), bytes.size());
    }
    uint8_t* out = rdram + (address - kGuestBase);
    const size_t words = bytes.size() / 4;
    const size_t parts = words_placed ? 0 : parts_for(bytes.size());
    // Parts of whole 16-byte blocks.
    const size_t blocks = words / 4;
    run_parts(parts, [&](size_t part) {
        const size_t first = 4 * part_start(blocks, parts, part);
        const size_t end = part + 1 == parts ? words : 4 * part_start(blocks, parts, part + 1);
        swap_words_into(out + 4 * first, bytes.data() + 4 * first, end - first);
    });
    return memory.write(address + static_cast<uint32_t>(4 * words), bytes.data() + 4 * words,
                        bytes.size() - 4 * words);
}

// Gives each section not at a fixed address its place from `cursor` on, in `addresses`; false when a
// section does not lie inside a code file of `binary_size` bytes or would pass the heap's end.
template <typename Section>
bool plan_sections(const std::vector<Section>& sections, uint64_t binary_size, uint64_t& cursor,
                   std::vector<uint32_t>& addresses) {
    addresses.assign(sections.size(), 0);
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        if (section.fixed_address) {
            addresses[i] = section.ram_addr;
            continue;
        }
        const uint64_t size = uint64_t{section.size} + section.bss_size;
        if (uint64_t{section.rom_addr} + section.size > binary_size || cursor + size > kPlacementEnd) {
            return false;
        }
        addresses[i] = static_cast<uint32_t>(cursor);
        cursor = ((cursor + size + 15) & ~uint64_t{15}) + kSectionGap;
    }
    return true;
}

// The sections' code words swapped into place while the code file is read, each piece as it arrives and
// is still in cache, instead of in a second pass over the whole file. The places are planned from the
// symbol file's section headers before the code file's size is known; the placement proper checks the
// sections against the file and keeps these words only where it finds the same places. Taken only where
// every placed section starts at a 16-byte multiple in the file and in console memory, so that each
// piece starts at a whole word of every section it holds.
struct EarlyPlacement {
    std::vector<SectionExtent> extents;
    std::vector<uint32_t> addresses;
    bool active = false;

    void plan(std::span<const uint8_t> symbols, uint32_t load_address) {
        uint64_t cursor = load_address;
        active =
            read_section_extents(symbols, extents) && plan_sections(extents, UINT64_MAX, cursor, addresses);
        for (size_t i = 0; active && i < extents.size(); ++i) {
            const SectionExtent& section = extents[i];
            active = section.fixed_address || (section.rom_addr % 16 == 0 && addresses[i] % 16 == 0 &&
                                               guest_range_valid(addresses[i], section.size));
        }
    }

    // Places the whole words of every section that the piece [offset, offset + length) of `binary` holds.
    void place_piece(uint8_t* rdram, const std::vector<uint8_t>& binary, size_t offset, size_t length) const {
        for (size_t i = 0; i < extents.size(); ++i) {
            const SectionExtent& section = extents[i];
            const uint64_t start = std::max<uint64_t>(offset, section.rom_addr);
            const uint64_t end =
                std::min<uint64_t>(offset + length, uint64_t{section.rom_addr} + section.size);
            if (section.fixed_address || start >= end) {
                continue;
            }
            const size_t within = static_cast<size_t>(start - section.rom_addr);
            swap_words_into(rdram + (addresses[i] - kGuestBase) + within, binary.data() + start,
                            static_cast<size_t>(end - start) / 4);
        }
    }

    // Whether the placement proper chose the same places.
    bool placed_at(const std::vector<uint32_t>& chosen) const { return active && chosen == addresses; }
};

// Ends the program: a mod called a function of an optional dependency that is not loaded.
void unmet_dependency_handler(uint8_t*, GuestCpuContext*, uint64_t bound) {
    const size_t mod_index = static_cast<uint32_t>(bound);
    const size_t import_index = static_cast<size_t>(bound >> 32);
    std::string display_name;
    std::pair<std::string, std::string> import;
    {
        std::lock_guard lock(mod_mutex());
        const ModContext* context = g_loaded_context.load();
        if (context != nullptr && mod_index < context->num_opened_mods()) {
            display_name = context->get_mod_display_name(mod_index);
            import = context->get_mod_import_info(mod_index, import_index);
        }
    }
    guestos::report_error("Fatal error in mod \"" + display_name + "\": Called function \"" + import.second +
                          "\" in unmet optional dependency \"" + import.first + "\".\n");
    guestos::fatal_exit(1, "unmet_dependency_handler", "lib/Z64UdirivEvavezo/zodizavur/src/mods", __LINE__);
}

} // namespace

void forget_loaded_context(const ModContext* context) {
    ModContext* expected = const_cast<ModContext*>(context);
    g_loaded_context.compare_exchange_strong(expected, nullptr);
}

std::pair<std::string, std::string> ModContext::get_mod_import_info(size_t mod_index,
                                                                    size_t import_index) const {
    if (mod_index >= opened_mods_.size()) {
        return {};
    }
    const Recompiler::Context& context = *opened_mods_[mod_index].recompiler_context;
    if (import_index >= context.import_symbols.size()) {
        return {};
    }
    const Recompiler::ReferenceSymbol& symbol = context.import_symbols[import_index];
    const std::string dependency = symbol.dependency_index < context.dependencies.size()
                                       ? context.dependencies[symbol.dependency_index]
                                       : "";
    return {dependency, symbol.name};
}

// ---- load_mods

std::vector<ModLoadErrorDetails> ModContext::load_mods(const std::string& mod_game_id,
                                                       const std::string& game_mode_id, uint8_t* rdram,
                                                       int32_t load_address, uint32_t& bytes_used,
                                                       std::span<const uint8_t> mod_image) {
    std::vector<ModLoadErrorDetails> errors;
    // The image an image patch replaces; `mod_image` may be that image, so it lives until the load ends.
    std::vector<uint8_t> unpatched_image;
    bytes_used = 0;
    num_events_ = num_base_events();
    loaded_code_mods_.clear();
    const auto overridden = build_function_index_map();

    auto game = mod_game_ids_.find(mod_game_id);
    if (game == mod_game_ids_.end()) {
        errors.push_back({mod_game_id, ModLoadError::InvalidGame, {}});
        return errors;
    }
    const uint64_t game_index = game->second;
    if (!patched_base_functions_.empty()) {
        std::printf("Mods already loaded!\n");
        return errors;
    }
    g_loaded_context = this;
    auto fail = [&]() {
        unload_mods();
        return errors;
    };

    // Selection and version checks.
    std::vector<size_t> load_list;
    for (size_t i = 0; i < opened_mods_.size(); ++i) {
        const ModHandle& mod = opened_mods_[i];
        const std::string& id = mod.manifest.mod_id;
        const bool for_game =
            std::find(mod.game_indices.begin(), mod.game_indices.end(), game_index) != mod.game_indices.end();
        const bool active = enabled_mods_.contains(id) || auto_enabled_mods_.contains(id);
        if (!for_game || !active || (mod.manifest.custom_gamemode && id != game_mode_id)) {
            continue;
        }
        load_list.push_back(i);
        loaded_mods_by_id_[id] = i;
        std::printf("Loading mod %s\n", id.c_str());
        std::string param;
        const ModLoadError refused = load_mod(i, param);
        if (refused != ModLoadError::Good) {
            errors.push_back({id, refused, param});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // At most one image patch.
    const ModHandle* patch_mod = nullptr;
    for (size_t index : load_list) {
        ModHandle& mod = opened_mods_[index];
        if (std::find(mod.content_types.begin(), mod.content_types.end(), rom_patch_content_type_id_) ==
            mod.content_types.end()) {
            continue;
        }
        if (patch_mod == nullptr) {
            patch_mod = &mod;
        } else {
            errors.push_back({mod.manifest.mod_id, ModLoadError::RomPatchConflict,
                              "conflicts with " + patch_mod->manifest.display_name});
        }
    }
    if (!errors.empty()) {
        return fail();
    }
    if (patch_mod != nullptr) {
        ModHandle& mod = opened_mods_[loaded_mods_by_id_.at(patch_mod->manifest.mod_id)];
        bool exists = false;
        const std::vector<char> patch = read_mod_file(mod, "patch.bps", exists);
        if (!exists) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::RomPatchInvalid, "Internal error"});
            return fail();
        }
        std::vector<uint8_t> patched;
        const std::span<const uint8_t> rom = get_rom();
        if (apply_bps_patch(rom, std::span(reinterpret_cast<const uint8_t*>(patch.data()), patch.size()),
                            patched) != 0) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::RomPatchInvalid, {}});
            return fail();
        }
        unpatched_image = set_rom(std::move(patched));
    }

    // Dependencies between the selected mods.
    for (size_t index : load_list) {
        std::vector<std::pair<ModLoadError, std::string>> found;
        check_dependencies(opened_mods_[index], found);
        for (auto& [error, text] : found) {
            errors.push_back({opened_mods_[index].manifest.mod_id, error, std::move(text)});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // Placement of every code mod.
    const auto& section_map = get_section_rom_map();
    std::vector<uint32_t> base_event_indices(loaded_code_mods_.size());
    uint32_t cursor = static_cast<uint32_t>(load_address);
    for (size_t n = 0; n < loaded_code_mods_.size(); ++n) {
        ModHandle& mod = opened_mods_[loaded_code_mods_[n]];
        base_event_indices[n] = static_cast<uint32_t>(num_events_);
        uint32_t used = 0;
        const CodeModLoadError error =
            load_mod_symbols(rdram, section_map, mod, static_cast<int32_t>(cursor), !mod_image.empty(), used);
        if (error != CodeModLoadError::Good) {
            errors.push_back(
                {mod.manifest.mod_id, ModLoadError::CodeLoadFailed, code_load_error_text(error)});
            continue;
        }
        bytes_used += used;
        cursor += used;
    }
    if (!errors.empty()) {
        return fail();
    }

    reset_events(num_events_);
    reset_hook_slots(hook_registry_.size());
    hook_slot_flags_.assign(hook_registry_.size(), false);

    for (size_t n = 0; n < loaded_code_mods_.size(); ++n) {
        ModHandle& mod = opened_mods_[loaded_code_mods_[n]];
        std::string param;
        const CodeModLoadError error = load_mod_code(mod, base_event_indices[n], param);
        if (error != CodeModLoadError::Good) {
            errors.push_back(
                {mod.manifest.mod_id, ModLoadError::CodeLoadFailed, code_error_param(error, param)});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    for (size_t index : loaded_code_mods_) {
        ModHandle& mod = opened_mods_[index];
        std::string param;
        const CodeModLoadError error = resolve_code_dependencies(mod, index, overridden, param);
        if (error != CodeModLoadError::Good) {
            errors.push_back(
                {mod.manifest.mod_id, ModLoadError::CodeLoadFailed, code_error_param(error, param)});
        }
    }
    if (!errors.empty()) {
        return fail();
    }

    // Hooks that no replacement carries need the game function regenerated with the hook calls.
    std::vector<PendingBaseHook> pending;
    for (const auto& [definition, slot] : hook_registry_) {
        set_hook_slot_flag(slot, definition.at_return ? 1 : 0);
        if (!hook_slot_flags_[slot]) {
            pending.push_back({definition.section_rom, definition.function_vram, definition.at_return, slot});
        }
    }
    if (!pending.empty()) {
        std::sort(pending.begin(), pending.end(), [](const PendingBaseHook& a, const PendingBaseHook& b) {
            return std::tie(a.section_rom, a.function_vram, a.at_return) <
                   std::tie(b.section_rom, b.function_vram, b.at_return);
        });
        patch_base_functions(errors, pending, section_map, overridden, mod_image);
        if (!errors.empty()) {
            return fail();
        }
    }

    sort_event_callbacks(*this);
    sort_hooks(*this);
    loaded_game_index_ = static_cast<int64_t>(game_index);
    return errors;
}

void ModContext::unload_mods() {
    // Jumps into regenerated code first: a function can only be regenerated where no replacement
    // sits, so the replacements' saved bytes are the originals.
    release_regenerated_code();
    for (const auto& [function, patched] : patched_base_functions_) {
        if (!restore_code_start(function, patched.saved)) {
            std::fprintf(stderr, "[mods] could not restore the game function replaced by %s\n",
                         patched.mod_id.c_str());
        }
    }
    patched_base_functions_.clear();
    loaded_mods_by_id_.clear();
    hook_registry_.clear();
    hook_slot_flags_.clear();
    trampolines_.clear();
    clear_events();
    clear_hooks();
    num_events_ = num_base_events();
    loaded_game_index_ = -1;
}

void ModContext::check_dependencies(ModHandle& mod,
                                    std::vector<std::pair<ModLoadError, std::string>>& errors) {
    errors.clear();
    if (!mod.manifest.dependencies.empty()) {
        mod.runtime_toggleable = false;
    }
    for (const Dependency& dependency : mod.manifest.dependencies) {
        if (dependency.optional) {
            continue;
        }
        auto loaded = loaded_mods_by_id_.find(dependency.mod_id);
        if (loaded == loaded_mods_by_id_.end()) {
            errors.emplace_back(ModLoadError::DependencyMissing, dependency.mod_id);
            continue;
        }
        ModHandle& other = opened_mods_[loaded->second];
        const Version& have = other.manifest.version;
        const Version& need = dependency.version;
        if (older_than(have, need)) {
            errors.emplace_back(ModLoadError::DependencyVersionWrong,
                                "requires mod \"" + dependency.mod_id + "\" " + std::to_string(need.major) +
                                    "." + std::to_string(need.minor) + "." + std::to_string(need.patch) +
                                    ", got " + std::to_string(have.major) + "." + std::to_string(have.minor) +
                                    "." + std::to_string(have.patch));
        }
        other.runtime_toggleable = false;
    }
}

// ---- placement

CodeModLoadError ModContext::load_mod_symbols(uint8_t* rdram,
                                              const std::unordered_map<uint32_t, uint16_t>& section_map,
                                              ModHandle& mod, int32_t load_address, bool hooks_available,
                                              uint32_t& bytes_used) {
    bytes_used = 0;
    PartTeam team; // the large passes below share its helpers
    Recompiler::Context& context = *mod.recompiler_context;
    // The symbol file is read into storage kept from the mod loaded before and viewed only for this call;
    // the code file is read straight into the storage of the previous image, which it becomes.
    ModFileHandle* files = mod.manifest.file_handle.get();
    struct ViewReleased {
        ModFileView& view;
        ~ViewReleased() { view.clear(); }
    } released{symbol_view_};
    std::vector<uint8_t> image = std::move(context.rom);
    const bool symbols_exist = files != nullptr && files->view_file("mod_syms.bin", symbol_view_);
    EarlyPlacement early;
    if (symbols_exist) {
        early.plan(symbol_view_.bytes(), static_cast<uint32_t>(load_address));
    }
    const bool binary_exists =
        files != nullptr &&
        (early.active ? files->read_file_into("mod_binary.bin", image,
                                              [&](size_t offset, size_t length) {
                                                  early.place_piece(rdram, image, offset, length);
                                              })
                      : files->read_file_into("mod_binary.bin", image));
    if (symbols_exist && !binary_exists) {
        return CodeModLoadError::SymbolsWithoutBinary;
    }
    if (binary_exists && !symbols_exist) {
        return CodeModLoadError::BinaryWithoutSymbols;
    }
    const std::span<const uint8_t> binary(image);

    // Every section must come from the code file and every placed byte must land below the heap's end;
    // both are checked before anything is written (the words placed early lie below the heap's end
    // too). The sections are placed once their headers are read, so that relocated words are adjusted as
    // their relocations are read.
    const GuestMemory memory(rdram);
    uint64_t cursor = static_cast<uint32_t>(load_address);
    std::vector<uint32_t> addresses;
    WordRelocation relocation;
    relocation.place = [&](const Recompiler::Context& parsed, std::vector<uint8_t*>& placed,
                           std::vector<uint32_t>& deltas) {
        if (!plan_sections(parsed.sections, binary.size(), cursor, addresses)) {
            return false;
        }
        const bool words_placed = early.placed_at(addresses);
        for (size_t i = 0; i < parsed.sections.size(); ++i) {
            const Recompiler::Section& section = parsed.sections[i];
            if (section.fixed_address) {
                continue;
            }
            if (!place_code(memory, rdram, addresses[i], binary.subspan(section.rom_addr, section.size),
                            words_placed) ||
                !memory.fill(addresses[i] + section.size, 0, section.bss_size)) {
                return false;
            }
        }
        for (size_t i = 0; i < parsed.sections.size(); ++i) {
            const Recompiler::Section& section = parsed.sections[i];
            deltas[i] = addresses[i] - section.ram_addr;
            // A placed section was written whole above, and a fixed one must lie in console memory too,
            // so a relocated word is reached directly (host order).
            if (section.relocs.empty()) {
                continue;
            }
            if (!guest_range_valid(addresses[i], section.size)) {
                return false;
            }
            placed[i] = rdram + (addresses[i] - kGuestBase);
        }
        return true;
    };
    // The code file moves into the context with its bytes where they are: `binary` stays valid.
    if (parse_mod_symbol_file(symbol_view_.bytes(), std::move(image), section_map, context, &relocation) !=
        SymbolFileResult::Good) {
        return CodeModLoadError::SymbolFileUnparsable;
    }
    if (!context.hooks.empty() && !hooks_available) {
        return CodeModLoadError::HooksUnavailable;
    }
    context.skip_reference_checks = true;

    mod.exports_by_name.clear();
    for (size_t function : context.exported_funcs) {
        mod.exports_by_name.emplace(context.functions[function].name, function);
    }
    mod.events_by_name.clear();
    for (size_t e = 0; e < context.event_symbols.size(); ++e) {
        mod.events_by_name.emplace(context.event_symbols[e].name, e);
    }
    for (const std::string& dependency : context.dependencies) {
        if (dependency != "*" && dependency != "." && !mod.manifest.dependencies_by_id.contains(dependency)) {
            return CodeModLoadError::DependencyNotInManifest;
        }
    }
    if (!relocation.placed || relocation.word_outside) {
        return CodeModLoadError::SymbolFileUnparsable;
    }
    mod.section_load_addresses = addresses;
    bytes_used = static_cast<uint32_t>(cursor - static_cast<uint32_t>(load_address));
    num_events_ += context.event_symbols.size();
    for (const Recompiler::FunctionHook& hook : context.hooks) {
        const HookDefinition key{hook.original_section_vrom, hook.original_vram, (hook.flags & 1) != 0};
        hook_registry_.try_emplace(key, hook_registry_.size());
    }
    return CodeModLoadError::Good;
}

// ---- code handles

CodeModLoadError ModContext::load_mod_code(ModHandle& mod, uint32_t base_event_index,
                                           std::string& error_param) {
    Recompiler::Context& context = *mod.recompiler_context;
    std::unordered_map<size_t, size_t> entry_hooks, return_hooks;
    for (const Recompiler::FunctionReplacement& replacement : context.replacements) {
        for (bool at_return : {false, true}) {
            auto slot = hook_registry_.find(
                {replacement.original_section_vrom, replacement.original_vram, at_return});
            if (slot == hook_registry_.end()) {
                continue;
            }
            (at_return ? return_hooks : entry_hooks).try_emplace(replacement.func_index, slot->second);
            hook_slot_flags_[slot->second] = true;
        }
    }
    const ModCodeHandleInputs inputs = runtime_code_handle_inputs(base_event_index);
    const std::string root = mod.manifest.mod_root_path.string();
    static const std::string kOffline = ".offline.nrm";
    const bool offline = root.size() >= kOffline.size() && root.ends_with(kOffline);
    if (offline) {
        if (!entry_hooks.empty() || !return_hooks.empty()) {
            return CodeModLoadError::OfflineModHookedByOther;
        }
        std::filesystem::path library = mod.manifest.mod_root_path;
        library.replace_extension(".so");
        mod.code_handle.reset();
        auto handle = std::make_unique<DynamicLibraryCodeHandle>(library, context, inputs);
        if (!handle->good()) {
            error_param = library.string();
            return CodeModLoadError::OfflineLibraryLoadFailed;
        }
        std::string version_text;
        const CodeModLoadError version =
            check_api_version(static_cast<uint32_t>(handle->get_api_version()), version_text);
        mod.code_handle = std::move(handle);
        if (version != CodeModLoadError::Good) {
            error_param = library.string() + (version_text.empty() ? "" : ":" + version_text);
            return version;
        }
    } else {
        mod.code_handle.reset();
        auto handle = std::make_unique<LiveRecompilerCodeHandle>(
            context, inputs, std::move(entry_hooks), std::move(return_hooks), std::vector<uint32_t>{}, false);
        if (!handle->good()) {
            error_param.clear();
            return CodeModLoadError::RecompileFailed;
        }
        mod.code_handle = std::move(handle);
    }

    mod.native_library_exports.clear();
    mod.native_libraries.clear();
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        const CodeModLoadError error = load_native_library(mod, library, error_param);
        if (error != CodeModLoadError::Good) {
            return error;
        }
    }
    for (size_t i = 0; i < context.functions.size(); ++i) {
        const Recompiler::Function& function = context.functions[i];
        if (function.section_index >= context.sections.size()) {
            return CodeModLoadError::SymbolFileUnparsable;
        }
        const Recompiler::Section& section = context.sections[function.section_index];
        const uint32_t address =
            function.vram + mod.section_load_addresses[function.section_index] - section.ram_addr;
        override_function(address, std::get<GuestFunction*>(mod.code_handle->get_function_handle(i)));
    }
    return CodeModLoadError::Good;
}

// ---- resolution

CodeModLoadError ModContext::resolve_code_dependencies(
    ModHandle& mod, size_t mod_index,
    const std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>>& overridden,
    std::string& error_param) {
    Recompiler::Context& context = *mod.recompiler_context;
    ModCodeHandle& code = *mod.code_handle;
    const CodeModLoadError references = code.populate_reference_symbols(context, error_param);
    if (references != CodeModLoadError::Good) {
        return references;
    }

    for (size_t i = 0; i < context.import_symbols.size(); ++i) {
        const Recompiler::ReferenceSymbol& import = context.import_symbols[i];
        const std::string& dependency = context.dependencies[import.dependency_index];
        GenericFunction function = static_cast<GuestFunction*>(nullptr);
        auto bind = [&](Recompiler::BoundTarget* target, uint64_t value) {
            Recompiler::Trampoline trampoline = Recompiler::make_bound_trampoline(target, value);
            if (!trampoline.good()) {
                return false;
            }
            function = trampoline.entry;
            trampolines_.push_back(std::move(trampoline));
            return true;
        };
        bool found = false;
        if (dependency == "*") {
            if (GuestFunction* plain = find_base_export(import.name)) {
                function = plain;
                found = true;
            } else if (IndexedGuestFunction* indexed = find_indexed_base_export(import.name)) {
                found = bind(indexed, mod_index);
            }
        } else if (dependency == ".") {
            found = mod.get_export_function(import.name, function);
        } else if (auto loaded = loaded_mods_by_id_.find(dependency); loaded != loaded_mods_by_id_.end()) {
            found = opened_mods_[loaded->second].get_export_function(import.name, function);
        } else {
            // An optional dependency that is absent: the call ends the program with a message.
            found = bind(&unmet_dependency_handler, (uint64_t{i} << 32) | static_cast<uint32_t>(mod_index));
        }
        if (!found) {
            error_param = dependency + ":" + import.name;
            return CodeModLoadError::ImportMissing;
        }
        code.set_imported_function(i, function);
    }

    for (const Recompiler::Callback& callback : context.callbacks) {
        const Recompiler::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        const std::string& dependency = context.dependencies[event.dependency_index];
        const GenericFunction function = code.get_function_handle(callback.function_index);
        uint64_t event_index = 0;
        bool found = false;
        if (dependency == "*") {
            const int64_t base = find_base_event(event.event_name);
            found = base != -1;
            event_index = static_cast<uint64_t>(base);
        } else if (dependency == ".") {
            found = mod.get_global_event_index(event.event_name, event_index);
        } else if (auto loaded = loaded_mods_by_id_.find(dependency); loaded != loaded_mods_by_id_.end()) {
            found = opened_mods_[loaded->second].get_global_event_index(event.event_name, event_index);
        } else {
            continue; // an absent optional dependency offers no events
        }
        if (!found) {
            error_param = dependency + ":" + event.event_name;
            return CodeModLoadError::CallbackEventMissing;
        }
        register_event_callback(event_index, mod_index, function);
    }

    for (const Recompiler::FunctionHook& hook : context.hooks) {
        const size_t slot =
            hook_registry_.at({hook.original_section_vrom, hook.original_vram, (hook.flags & 1) != 0});
        add_hook(slot, mod_index, code.get_function_handle(hook.func_index));
    }

    for (size_t i = 0; i < context.sections.size(); ++i) {
        code.set_local_section_address(i, static_cast<int32_t>(mod.section_load_addresses[i]));
    }

    for (const Recompiler::FunctionReplacement& replacement : context.replacements) {
        GuestFunction* target =
            get_section_function(replacement.original_section_vrom, replacement.original_vram);
        if (target == nullptr) {
            error_param = section_func_text(replacement.original_section_vrom, replacement.original_vram);
            return CodeModLoadError::ReplacedFunctionMissing;
        }
        if ((replacement.flags & 1) == 0 && overridden.contains(target)) {
            error_param = section_func_text(replacement.original_section_vrom, replacement.original_vram);
            return CodeModLoadError::ReplacesBasePatchedFunction;
        }
        if (auto owner = patched_base_functions_.find(target); owner != patched_base_functions_.end()) {
            error_param = owner->second.mod_id;
            return CodeModLoadError::ConflictsWithOtherMod;
        }
        const SavedCode saved = read_code_start(target);
        if (!write_redirect(target,
                            std::get<GuestFunction*>(code.get_function_handle(replacement.func_index)))) {
            error_param = section_func_text(replacement.original_section_vrom, replacement.original_vram);
            return CodeModLoadError::InternalError;
        }
        patched_base_functions_.emplace(target, PatchedFunction{saved, mod.manifest.mod_id});
    }
    return CodeModLoadError::Good;
}

} // namespace recomp::mods
