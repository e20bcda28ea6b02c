// The two kinds of loaded mod code: a native library compiled ahead of time ("NAME.offline.so" beside a
// "NAME.offline.nrm" package), and code the live recompiler translates while the mods load. Also the
// native libraries a manifest lists, and the check of a library's interface version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mods/code_handle.h"
#include "mods/dynamic_library.h"
#include "mods/manifest.h"
#include "recompiler/live/live_generator.h"

namespace recomp::mods {

class ModHandle;

// What a mod's code needs of the runtime, handed to either kind of handle.
struct ModCodeHandleInputs {
    uint32_t base_event_index = 0;
    void (*recomp_trigger_event)(uint8_t* rdram, GuestCpuContext* ctx, uint32_t event_index) = nullptr;
    GuestFunction* (*get_function)(uint32_t vram) = nullptr;
    void (*cop0_status_write)(GuestCpuContext* ctx, uint32_t value) = nullptr;
    uint64_t (*cop0_status_read)(GuestCpuContext* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    uint32_t* reference_section_addresses = nullptr;
};

// The runtime's own entry points and section table, with `base_event_index`.
ModCodeHandleInputs runtime_code_handle_inputs(uint32_t base_event_index);

// 1 is accepted; -1 (no export) gives ApiVersionMissing; anything else ApiVersionUnsupported with the
// version as unsigned decimal in `error_param`.
CodeModLoadError check_api_version(uint32_t version, std::string& error_param);

class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& library_path, const Recompiler::Context& context,
                             const ModCodeHandleInputs& inputs);
    ~DynamicLibraryCodeHandle() override;

    bool good() override { return library_->is_loaded() && good_; }
    int32_t get_api_version() override { return library_->get_api_version(); }
    void set_imported_function(size_t import_index, GenericFunction func) override;
    CodeModLoadError populate_reference_symbols(const Recompiler::Context& context,
                                                std::string& error_param) override;
    uint32_t get_base_event_index() override { return *base_event_index_; }
    void set_local_section_address(size_t section_index, int32_t address) override;
    GenericFunction get_function_handle(size_t function_index) override { return functions_[function_index]; }

private:
    bool good_ = false;
    std::unique_ptr<DynamicLibrary> library_;
    std::vector<GuestFunction*> functions_;
    GuestFunction** imported_funcs_ = nullptr;
    GuestFunction** reference_symbol_funcs_ = nullptr;
    uint32_t* base_event_index_ = nullptr;
    int32_t* section_addresses_ = nullptr;
    // What the library's arrays hold, from its symbol table, against what the mod needs; the first
    // array that is too short is reported by populate_reference_symbols and never written past.
    size_t imported_capacity_ = 0, reference_capacity_ = 0, section_capacity_ = 0;
    std::string short_array_;
};

class LiveRecompilerCodeHandle final : public ModCodeHandle {
public:
    // `regenerating`: base-game functions that mods hook; their code reads the base game's section
    // addresses instead of a table of its own.
    LiveRecompilerCodeHandle(const Recompiler::Context& context, const ModCodeHandleInputs& inputs,
                             std::unordered_map<size_t, size_t> entry_func_hooks,
                             std::unordered_map<size_t, size_t> return_func_hooks,
                             std::vector<uint32_t> original_section_indices, bool regenerating);
    ~LiveRecompilerCodeHandle() override;

    bool good() override { return good_; }
    int32_t get_api_version() override { return 1; }
    void set_imported_function(size_t import_index, GenericFunction func) override;
    CodeModLoadError populate_reference_symbols(const Recompiler::Context& context,
                                                std::string& error_param) override;
    uint32_t get_base_event_index() override { return base_event_index_; }
    void set_local_section_address(size_t section_index, int32_t address) override;
    GenericFunction get_function_handle(size_t function_index) override;

private:
    uint32_t base_event_index_ = 0;
    std::unique_ptr<Recompiler::LiveGeneratorOutput> output_;
    bool good_ = false;
    std::unique_ptr<int32_t[]> section_addresses_;
    size_t section_count_ = 0;
};

// Loads "NAME.so" from the folder that holds the mod's package into `mod.native_libraries` and adds
// the exports the manifest names to `mod.native_library_exports`.
CodeModLoadError load_native_library(ModHandle& mod, const NativeLibraryManifest& library,
                                     std::string& error_param);

// The reference calls of a code library, in the order its "reference_symbol_funcs" lays them out.
size_t count_library_reference_calls(const Recompiler::Context& context);

} // namespace recomp::mods
