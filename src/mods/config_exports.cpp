/*
 * Answers calls from mod code about its settings, version, dependencies, save file and paths. A
 * handler takes its arguments from guest registers, looks the mod up through with_mod, then
 * converts the copy it got back once the lock is released. Results go to v0, to f0 for doubles, or
 * through guest pointers for the version. The lookups share g_context, which
 * register_mod_config_exports sets before it registers the handlers.
 */
#include "mods/config_exports.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "guestos/saves.h"
#include "mods/mod_api.h"
#include "runtime/app_folder.h"
#include "runtime/base_exports.h"
#include "runtime/guest_memory.h"
#include "runtime/heap.h"
#include "runtime/mods_front/mod_front.h"

namespace recomp::mods {

namespace {

// MIPS register numbers: a0 to a2 carry the first arguments, v0 the integer or pointer result.
constexpr int kA0 = 4, kA1 = 5, kA2 = 6, kV0 = 2;

// Null until registration; with_mod then answers as if the index named no mod.
ModContext* g_context = nullptr;

// Gives the form a 32-bit value has in a 64-bit MIPS register: 0x80001000 becomes
// 0xFFFFFFFF80001000.
uint64_t sign_extend(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// Runs `read` on the context under the mod lock when the index names an opened mod.
template <typename F>
auto with_mod(uint64_t mod_index, F&& read) -> std::optional<decltype(read(*g_context, 0))> {
    // One lock covers both the index check and the read, so the index is still valid when it is
    // used.
    std::lock_guard lock(mod_mutex());
    if (g_context == nullptr || mod_index >= g_context->num_opened_mods()) {
        return std::nullopt;
    }
    return read(*g_context, static_cast<size_t>(mod_index));
}

// An unknown mod yields monostate, which matches none of the getters' get_if tests, so they return
// their defaults.
config::ConfigValueVariant config_value(uint8_t* rdram, GuestCpuContext* ctx, uint64_t mod_index) {
    const std::string id = read_guest_string(rdram, ctx);
    return with_mod(mod_index, [&](ModContext& c, size_t index) { return c.get_mod_config_value(index, id); })
        .value_or(std::monostate{});
}

// A new guest-heap block holding the text and its terminating zero (length rounded down to 16, plus 16);
// the register gets its sign-extended address, or 0 when the heap is full.
void return_guest_string(uint8_t* rdram, GuestCpuContext* ctx, const std::string& text) {
    // The size always leaves room for the zero: 5 characters take 16 bytes, 16 characters take 32.
    const uint32_t size = static_cast<uint32_t>(text.size() / 16 * 16 + 16);
    // The length test comes before the allocation, so a size cut down by the 32-bit cast is never
    // allocated.
    void* block = text.size() < 0x7FFFFFF0 ? alloc(rdram, size) : nullptr;
    if (block == nullptr) {
        ctx->gpr[kV0] = 0;
        return;
    }
    // Turns the host pointer into a guest address: its offset within rdram plus the guest base.
    const uint32_t address = kGuestBase + static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram);
    const GuestMemory memory(rdram);
    for (size_t i = 0; i < text.size(); ++i) {
        memory.write_u8(address + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
    }
    memory.write_u8(address + static_cast<uint32_t>(text.size()), 0);
    ctx->gpr[kV0] = sign_extend(address);
}

// The path made absolute (std::filesystem::filesystem_error naming "absolute" when that fails), in UTF-8.
void return_path(uint8_t* rdram, GuestCpuContext* ctx, const std::filesystem::path& path) {
    const std::u8string text = std::filesystem::absolute(path).u8string();
    return_guest_string(rdram, ctx, std::string(text.begin(), text.end()));
}

// A string or missing value gives 0.
void get_config_u32(uint8_t* rdram, GuestCpuContext* ctx, uint64_t mod_index) {
    const config::ConfigValueVariant value = config_value(rdram, ctx, mod_index);
    uint32_t result = 0;
    if (const uint32_t* u = std::get_if<uint32_t>(&value)) {
        result = *u;
    } else if (const double* d = std::get_if<double>(&value)) {
        // -1.9 truncates to -1 and returns 0xFFFFFFFF, while a double of 3e9 gives 0x80000000. NaN
        // fails both comparisons, so the integer cast, undefined for such values, is not reached.
        const double truncated = std::trunc(*d);
        result = truncated >= -2147483648.0 && truncated <= 2147483647.0
                     ? static_cast<uint32_t>(static_cast<int32_t>(truncated))
                     : 0x80000000u; // out of range or not a number
    } else if (const bool* b = std::get_if<bool>(&value)) {
        result = *b ? 1 : 0;
    }
    ctx->gpr[kV0] = sign_extend(result);
}

void get_config_double(uint8_t* rdram, GuestCpuContext* ctx, uint64_t mod_index) {
    const config::ConfigValueVariant value = config_value(rdram, ctx, mod_index);
    double result = 0.0;
    if (const uint32_t* u = std::get_if<uint32_t>(&value)) {
        result = static_cast<double>(*u);
    } else if (const double* d = std::get_if<double>(&value)) {
        result = *d;
    } else if (const bool* b = std::get_if<bool>(&value)) {
        result = *b ? 1.0 : 0.0;
    }
    // Copies the double's bit pattern unchanged into f0, the floating-point return register.
    std::memcpy(&ctx->fpr[0], &result, sizeof(result));
}

// Each successful call allocates a new block, which stays in use until the mod frees it. Numbers
// and booleans are not turned into text; they give a null address.
void get_config_string(uint8_t* rdram, GuestCpuContext* ctx, uint64_t mod_index) {
    const config::ConfigValueVariant value = config_value(rdram, ctx, mod_index);
    if (const std::string* text = std::get_if<std::string>(&value)) {
        return_guest_string(rdram, ctx, *text);
    } else {
        ctx->gpr[kV0] = 0;
    }
}

void free_config_string(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->gpr[kA0]);
    // Null is accepted, so a mod can pass back whatever the string getter returned without testing
    // it.
    if (address != 0) {
        free_guest(rdram, address);
    }
}

void get_mod_version(uint8_t* rdram, GuestCpuContext* ctx, uint64_t mod_index) {
    const std::optional<Version> version =
        with_mod(mod_index, [](ModContext& c, size_t index) { return c.get_mod_version(index); });
    // Nothing is written for an unknown mod, so the caller's three variables keep their earlier
    // contents.
    if (!version) {
        return;
    }
    const GuestMemory memory(rdram);
    // a0, a1 and a2 hold guest addresses that receive major, minor and patch.
    memory.write_u32(static_cast<uint32_t>(ctx->gpr[kA0]), static_cast<uint32_t>(version->major));
    memory.write_u32(static_cast<uint32_t>(ctx->gpr[kA1]), static_cast<uint32_t>(version->minor));
    memory.write_u32(static_cast<uint32_t>(ctx->gpr[kA2]), static_cast<uint32_t>(version->patch));
}

void change_save_file(uint8_t* rdram, GuestCpuContext* ctx, uint64_t mod_index) {
    const std::string name = read_guest_string(rdram, ctx);
    const std::optional<std::string> id =
        with_mod(mod_index, [](ModContext& c, size_t index) { return c.get_mod_id(index); });
    if (id) {
        // The recomp:: qualifier is needed: the unqualified name would find this handler instead.
        // The call runs after the mod lock is released, using the copied id.
        recomp::change_save_file(*id, name); // refuses names that would leave the saves folder
    }
}

void get_save_file_path(uint8_t* rdram, GuestCpuContext* ctx) {
    return_path(rdram, ctx, recomp::get_save_file_path());
}

void get_mod_folder_path(uint8_t* rdram, GuestCpuContext* ctx) {
    return_path(rdram, ctx, get_mods_folder());
}

void get_mod_file_path(uint8_t* rdram, GuestCpuContext* ctx, uint64_t mod_index) {
    const std::optional<std::filesystem::path> path =
        with_mod(mod_index, [](ModContext& c, size_t index) { return c.get_mod_path(index); });
    if (!path) {
        ctx->gpr[kV0] = 0;
        return;
    }
    return_path(rdram, ctx, *path);
}

// An unknown mod index gives the same answer as a dependency the mod never declared.
void is_dependency_met(uint8_t* rdram, GuestCpuContext* ctx, uint64_t mod_index) {
    const std::string id = read_guest_string(rdram, ctx);
    const std::optional<DependencyStatus> status =
        with_mod(mod_index, [&](ModContext& c, size_t index) { return c.is_dependency_met(index, id); });
    ctx->gpr[kV0] = sign_extend(static_cast<uint32_t>(status.value_or(DependencyStatus::NotDeclared)));
}

} // namespace

// Passing null selects the program's own context. The context is kept as a plain pointer, so it
// must outlive the calls made through these exports.
void register_mod_config_exports(ModContext* context) {
    g_context = context != nullptr ? context : &program_mod_context();
    register_indexed_base_export("recomp_get_config_u32", get_config_u32);
    register_indexed_base_export("recomp_get_config_double", get_config_double);
    register_indexed_base_export("recomp_get_config_string", get_config_string);
    // The plain registrations are for handlers whose answer does not depend on which mod is
    // calling.
    register_base_export("recomp_free_config_string", free_config_string);
    register_indexed_base_export("recomp_get_mod_version", get_mod_version);
    register_indexed_base_export("recomp_change_save_file", change_save_file);
    register_base_export("recomp_get_save_file_path", get_save_file_path);
    register_base_export("recomp_get_mod_folder_path", get_mod_folder_path);
    register_indexed_base_export("recomp_get_mod_file_path", get_mod_file_path);
    register_indexed_base_export("recomp_is_dependency_met", is_dependency_met);
}

} // namespace recomp::mods
