/*
 * Binds a mod's code to the runtime, whether it comes from a native library or is translated at
 * load time. Both kinds of handle get the same runtime entry points from
 * runtime_code_handle_inputs. A handle is constructed, then asked whether it is good, and only
 * then has its imports, section addresses and references filled in. References are looked up with
 * get_function_in_section, and the first one missing ends the work with an error text. Apart from
 * these handles, load_native_library opens the extra libraries named in a mod's manifest and
 * gathers their exports.
 */
#include "mods/code_handles.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "guestos/threads.h"
#include "guestos/yield.h"
#include "mods/hooks_events.h"
#include "mods/mod_context.h"
#include "recompiler/live/runtime_inputs.h"
#include "runtime/function_map.h"

namespace recomp::mods {

namespace {

constexpr const char* kLibraryExtension = ".so";

// Decides which calls take a slot in a library's reference_symbol_funcs. Counting and filling both
// use this test; if they differed, the size check in the constructor would no longer protect the
// writes. Imports are left out because set_imported_function binds them.
bool takes_reference_entry(const Recompiler::Reloc& reloc) {
    return reloc.type == Recompiler::RelocType::R_MIPS_26 && reloc.reference_symbol &&
           reloc.target_section != Recompiler::kSectionImport &&
           reloc.target_section != Recompiler::kSectionEvent;
}

// Sixteen digits and the terminator fit the buffer for any 64-bit value.
std::string hex(uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Both numbers are written in hexadecimal, though only the offset has a prefix: section 26 and
// offset 64 give "section: 1a func offset: 0x40".
CodeModLoadError missing_reference(uint16_t section, uint32_t offset, std::string& error_param) {
    error_param = "section: " + hex(section) + " func offset: 0x" + hex(offset);
    return CodeModLoadError::ReferenceSymbolMissing;
}

// Adapts the hook runner to the generator's slot type.
void run_hook_slot(uint8_t* rdram, GuestCpuContext* ctx, uint64_t slot) {
    run_hook(rdram, ctx, static_cast<size_t>(slot));
}

uint32_t yield_is_pending() {
    return guestos::yield_pending() ? 1 : 0;
}

} // namespace

ModCodeHandleInputs runtime_code_handle_inputs(uint32_t base_event_index) {
    ModCodeHandleInputs inputs;
    inputs.base_event_index = base_event_index;
    inputs.recomp_trigger_event = &recomp_trigger_event;
    inputs.get_function = &get_function;
    inputs.cop0_status_write = &cop0_status_write;
    inputs.cop0_status_read = &cop0_status_read;
    inputs.switch_error = &switch_error;
    inputs.do_break = &do_break;
    // A pointer to the runtime's table and not a copy, so the code sees a section's current
    // address when it reads the table.
    inputs.reference_section_addresses = base_section_addresses;
    return inputs;
}

// ---- native libraries

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) {
    // An absolute path makes the system loader open exactly this file; a bare file name would send
    // it through its library search path.
    library_ = platform::DynamicLibrary::open(std::filesystem::absolute(path), load_error_);
    if (library_.loaded()) {
        // The library exports the version as a variable, so the symbol's address is read through
        // and not called. Without the symbol api_version_ keeps its initial value.
        if (const auto* version = static_cast<const int32_t*>(library_.symbol("recomp_api_version"))) {
            api_version_ = *version;
        }
    }
}

// 0xFFFFFFFF is what a signed -1 becomes when load_native_library casts it, and it counts as no
// version at all; error_param is then left alone. A version of 2 is reported as unsupported with
// the text "2".
CodeModLoadError check_api_version(uint32_t version, std::string& error_param) {
    if (version == 1) {
        return CodeModLoadError::Good;
    }
    if (version == 0xFFFFFFFFu) {
        return CodeModLoadError::ApiVersionMissing;
    }
    error_param = std::to_string(version);
    return CodeModLoadError::ApiVersionUnsupported;
}

// Counts calls, not distinct functions: two calls to the same function need two entries.
size_t count_library_reference_calls(const Recompiler::Context& context) {
    size_t count = 0;
    for (const Recompiler::Section& section : context.sections) {
        for (const Recompiler::Reloc& reloc : section.relocs) {
            count += takes_reference_entry(reloc) ? 1 : 0;
        }
    }
    return count;
}

// Each early return leaves good_ unset, so the handle is good only when every function and every
// fixed symbol was found.
DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& library_path,
                                                   const Recompiler::Context& context,
                                                   const ModCodeHandleInputs& inputs)
    : library_(std::make_unique<DynamicLibrary>(library_path)) {
    if (!library_->is_loaded()) {
        return;
    }
    functions_.resize(context.functions.size());
    for (size_t i = 0; i < context.functions.size(); ++i) {
        const std::string& name = context.functions[i].name;
        // A function without a name is looked up by its position, so the one at index 3 is
        // "mod_func_3".
        const std::string symbol = name.empty() ? "mod_func_" + std::to_string(i) : name;
        functions_[i] = reinterpret_cast<GuestFunction*>(library_->get_symbol(symbol.c_str()));
        if (functions_[i] == nullptr) {
            return;
        }
    }
    // The positions matter: the code below picks symbols out of `found` by number. A new name
    // belongs at the end, or the numbers must change with it.
    static constexpr const char* kFixed[] = {
        "imported_funcs", "reference_symbol_funcs",      "base_event_index", "recomp_trigger_event",
        "get_function",   "cop0_status_write",           "cop0_status_read", "switch_error",
        "do_break",       "reference_section_addresses", "section_addresses"};
    void* found[std::size(kFixed)] = {};
    for (size_t i = 0; i < std::size(kFixed); ++i) {
        found[i] = library_->get_symbol(kFixed[i]);
        if (found[i] == nullptr) {
            return;
        }
    }
    imported_funcs_ = static_cast<GuestFunction**>(found[0]);
    reference_symbol_funcs_ = static_cast<GuestFunction**>(found[1]);
    base_event_index_ = static_cast<uint32_t*>(found[2]);
    section_addresses_ = static_cast<int32_t*>(found[10]);
    // The arrays are sized by the library; the mod's symbol file says how many entries it needs.
    imported_capacity_ = platform::DynamicLibrary::object_size(imported_funcs_) / sizeof(GuestFunction*);
    // The size in bytes divided by the entry size gives the number of entries: with 8-byte
    // pointers, an array of 32 bytes holds 4.
    reference_capacity_ =
        platform::DynamicLibrary::object_size(reference_symbol_funcs_) / sizeof(GuestFunction*);
    section_capacity_ = platform::DynamicLibrary::object_size(section_addresses_) / sizeof(int32_t);
    // An array that is too short does not make the handle bad. Its name is kept, the first one
    // found only, and populate_reference_symbols reports it, where an error text can be returned.
    if (imported_capacity_ < context.import_symbols.size()) {
        short_array_ = kFixed[0];
    } else if (reference_capacity_ < count_library_reference_calls(context)) {
        short_array_ = kFixed[1];
    } else if (section_capacity_ < context.sections.size()) {
        short_array_ = kFixed[10];
    }
    *base_event_index_ = inputs.base_event_index;
    *static_cast<decltype(inputs.recomp_trigger_event)*>(found[3]) = inputs.recomp_trigger_event;
    *static_cast<decltype(inputs.get_function)*>(found[4]) = inputs.get_function;
    *static_cast<decltype(inputs.cop0_status_write)*>(found[5]) = inputs.cop0_status_write;
    *static_cast<decltype(inputs.cop0_status_read)*>(found[6]) = inputs.cop0_status_read;
    *static_cast<decltype(inputs.switch_error)*>(found[7]) = inputs.switch_error;
    *static_cast<decltype(inputs.do_break)*>(found[8]) = inputs.do_break;
    *static_cast<uint32_t**>(found[9]) = inputs.reference_section_addresses;
    good_ = true;
}

// The function pointers lead into the library, so they are dropped before it is unloaded.
DynamicLibraryCodeHandle::~DynamicLibraryCodeHandle() {
    functions_.clear();
    library_.reset();
}

// The index is held against the array's real size in the library, since a write past it would land
// in the library's other data. An import beyond the end is ignored here.
void DynamicLibraryCodeHandle::set_imported_function(size_t import_index, GenericFunction func) {
    if (import_index < imported_capacity_) {
        imported_funcs_[import_index] = std::get<GuestFunction*>(func);
    }
}

void DynamicLibraryCodeHandle::set_local_section_address(size_t section_index, int32_t address) {
    if (section_index < section_capacity_) {
        section_addresses_[section_index] = address;
    }
}

CodeModLoadError DynamicLibraryCodeHandle::populate_reference_symbols(const Recompiler::Context& context,
                                                                      std::string& error_param) {
    // Tested before anything is written, because the loop below stores entries without a bound
    // check of its own.
    if (!short_array_.empty()) {
        error_param = short_array_;
        return CodeModLoadError::NativeExportMissing;
    }
    // Entries are numbered in the order of sections and their relocations, counting only calls
    // that pass the test. The library's code has to number its calls the same way. On a missing
    // function the entries before it stay filled.
    size_t entry = 0;
    for (const Recompiler::Section& section : context.sections) {
        for (const Recompiler::Reloc& reloc : section.relocs) {
            if (!takes_reference_entry(reloc)) {
                continue;
            }
            GuestFunction* function =
                get_function_in_section(reloc.target_section, reloc.target_section_offset);
            if (function == nullptr) {
                return missing_reference(reloc.target_section, reloc.target_section_offset, error_param);
            }
            reference_symbol_funcs_[entry++] = function;
        }
    }
    return CodeModLoadError::Good;
}

// ---- live recompiled code

LiveRecompilerCodeHandle::LiveRecompilerCodeHandle(const Recompiler::Context& context,
                                                   const ModCodeHandleInputs& inputs,
                                                   std::unordered_map<size_t, size_t> entry_func_hooks,
                                                   std::unordered_map<size_t, size_t> return_func_hooks,
                                                   std::vector<uint32_t> original_section_indices,
                                                   bool regenerating)
    : base_event_index_(inputs.base_event_index),
      output_(std::make_unique<Recompiler::LiveGeneratorOutput>()) {
    // Code of a mod has sections of its own, whose addresses arrive later through
    // set_local_section_address. Regenerated code stands for existing sections and has no such
    // table.
    if (!regenerating) {
        section_count_ = context.sections.size();
        // The entries start at zero. The generated code is given this array's address, so the
        // array must neither move nor be replaced while the code is in use.
        section_addresses_ = std::make_unique<int32_t[]>(section_count_ == 0 ? 1 : section_count_);
    }
    Recompiler::LiveGeneratorInputs live = Recompiler::runtime_live_inputs();
    live.base_event_index = inputs.base_event_index;
    live.cop0_status_write = inputs.cop0_status_write;
    live.cop0_status_read = inputs.cop0_status_read;
    live.switch_error = inputs.switch_error;
    live.do_break = inputs.do_break;
    live.get_function = inputs.get_function;
    live.syscall_handler = nullptr;
    live.pause_self = &guestos::idle_thread_loop;
    live.yield_pending = &yield_is_pending;
    live.check_yield = &guestos::check_yield;
    live.trigger_event = inputs.recomp_trigger_event;
    live.reference_section_addresses = reinterpret_cast<const int32_t*>(inputs.reference_section_addresses);
    // When regenerating, local addresses come from the runtime's table too, so the new code finds
    // the game's sections where the original code does.
    live.local_section_addresses = regenerating ? live.reference_section_addresses : section_addresses_.get();
    live.run_hook = &run_hook_slot;
    // The keys are function indexes in `context` and the values are hook slots, which
    // run_hook_slot receives when the code reaches the hook.
    live.entry_hooks = std::move(entry_func_hooks);
    live.return_hooks = std::move(return_func_hooks);
    live.original_section_indices = std::move(original_section_indices);

    if (context.functions.empty()) {
        // A mod of data alone has nothing to translate (and the generator makes no empty code block).
        good_ = true;
        return;
    }
    Recompiler::LiveGenerator generator(context.functions.size(), live);
    // The first function that fails stops the loop. The generator is still finished, but the
    // handle stays unusable.
    bool translated_all = true;
    for (size_t i = 0; i < context.functions.size() && translated_all; ++i) {
        // The translation also writes to a text stream, which has no use here.
        std::ostringstream discarded;
        translated_all = Recompiler::recompile_function_live(generator, context, i, discarded, {}, true);
    }
    *output_ = generator.finish();
    good_ = translated_all && output_->good;
}

// No jump may lead into this code any more. For regenerated functions,
// ModContext::release_regenerated_code puts the originals back before it drops the handle.
LiveRecompilerCodeHandle::~LiveRecompilerCodeHandle() {
    section_addresses_.reset();
    output_.reset();
}

void LiveRecompilerCodeHandle::set_imported_function(size_t import_index, GenericFunction func) {
    output_->populate_import_symbol_jumps(import_index, std::get<GuestFunction*>(func));
}

// For regenerated code there is no table to write to, and the runtime's own table is not changed
// through this method.
void LiveRecompilerCodeHandle::set_local_section_address(size_t section_index, int32_t address) {
    if (section_index < section_count_) {
        section_addresses_[section_index] = address;
    }
}

GenericFunction LiveRecompilerCodeHandle::get_function_handle(size_t function_index) {
    return output_->functions.at(function_index);
}

// The context is not needed: the generator kept the target of each outside call, and each is
// patched here with the function's native address. On an error the jumps before it are already
// set.
CodeModLoadError LiveRecompilerCodeHandle::populate_reference_symbols(const Recompiler::Context&,
                                                                      std::string& error_param) {
    for (size_t i = 0; i < output_->num_reference_symbol_jumps(); ++i) {
        const Recompiler::ReferenceTarget target = output_->get_reference_symbol_jump_details(i);
        GuestFunction* function = get_function_in_section(target.section_index, target.section_offset);
        if (function == nullptr) {
            return missing_reference(target.section_index, target.section_offset, error_param);
        }
        output_->set_reference_symbol_jump(i, function);
    }
    return CodeModLoadError::Good;
}

// ---- a manifest's native libraries

CodeModLoadError load_native_library(ModHandle& mod, const NativeLibraryManifest& library,
                                     std::string& error_param) {
    // The name picks a file beside the package: anything but one plain file-name component could
    // reach another folder.
    const std::filesystem::path name(library.name);
    // This turns away names such as "", "a/b", "../a", "." and "..", while "a" passes.
    if (library.name.empty() || name.has_parent_path() || name.filename() != name || library.name == "." ||
        library.name == "..") {
        error_param = library.name;
        return CodeModLoadError::LibraryLoadFailed;
    }
    const std::string file_name = library.name + kLibraryExtension;
    const std::filesystem::path path = mod.manifest.mod_root_path.parent_path() / file_name;
    // The library is stored before it is checked, so the mod owns it even when a later step fails,
    // and the export pointers gathered below always have an owner for their code.
    mod.native_libraries.push_back(std::make_unique<DynamicLibrary>(path));
    const DynamicLibrary& loaded = *mod.native_libraries.back();
    if (!loaded.is_loaded()) {
        error_param = file_name;
        return CodeModLoadError::LibraryLoadFailed;
    }
    std::string version_text;
    const CodeModLoadError version =
        check_api_version(static_cast<uint32_t>(loaded.get_api_version()), version_text);
    if (version != CodeModLoadError::Good) {
        // Without a version the text is the file alone, as in "a.so"; with an unsupported one it
        // is "a.so:2".
        error_param = version_text.empty() ? file_name : file_name + ":" + version_text;
        return version;
    }
    for (const std::string& export_name : library.exports) {
        // The map belongs to the whole mod, so a name clashes with an export of an earlier library
        // as well as with a repeat in the same list. Exports added before the error stay in the
        // map.
        if (mod.native_library_exports.contains(export_name)) {
            error_param = export_name;
            return CodeModLoadError::DuplicateExports;
        }
        auto* function = reinterpret_cast<GuestFunction*>(loaded.get_symbol(export_name.c_str()));
        if (function == nullptr) {
            error_param = file_name + ":" + export_name;
            return CodeModLoadError::NativeExportMissing;
        }
        mod.native_library_exports.emplace(export_name, function);
    }
    return CodeModLoadError::Good;
}

} // namespace recomp::mods
