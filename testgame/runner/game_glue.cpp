// The test game's registration and the runtime-core services its start needs.
//
// The registration carries the generated boot function and the hash the build computed from the
// packed image. The game's console-library calls land on empty stubs in the ELF; the boot hook maps
// each stub's address to the runtime's replacement of the same name before the game's entry runs.
#include "testgame/runner/game_glue.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "funcs.h"
#include "game/data_api/data_api.h"
#include "game/integration/function_overrides.h"
#include "game/integration/game_identity.h"
#include "game/integration/overlays.h"
#include "game/wiring/game_registration.h"
#include "guestos/message_queue.h"
#include "guestos/replacements.h"
#include "guestos/saves.h"
#include "guestos/start.h"
#include "guestos/threads.h"
#include "guestos/yield.h"
#include "mods/mod_api.h"
#include "platform/app_data.h"
#include "recompiler/generated_code.h"
#include "runtime/app_folder.h"
#include "runtime/cartridge.h"
#include "runtime/function_map.h"
#include "runtime/game_registration.h"
#include "runtime/heap.h"
#include "runtime/overlays.h"
#include "runtime/rsp.h"
#include "runtime/stored_image.h"
#include "stub_addresses.h"
#include "testgame/overlays.h"
#include "testgame/results.h"
#include "testgame/runner/game_layer.h"
#include "testgame/runner/live_code.h"
#include "testgame/runner/scripted_host.h"
#include "testgame_image_hash.h"

namespace testgame {

namespace {

constexpr uint32_t kBootImageOffset = 0x1000; // the first megabyte after the 4 KiB header
constexpr uint32_t kBootImageSize = 0x100000;
constexpr uint32_t kCartridgeBase = 0x10000000; // device address of image byte 0
constexpr uint8_t kDmaInterruptKind = 5;
constexpr const char* kDisplayName = "Velto test game";

void (*user_boot_hook)(uint8_t*, GuestCpuContext*) = nullptr;
bool use_live_code = false;

void install_replacements() {
    for (const StubAddress& stub : kStubAddresses) {
        GuestFunction* replacement = guestos::find_replacement(stub.name);
        if (replacement == nullptr) {
            std::fprintf(stderr, "[velto-error] no replacement for the game's %s\n", stub.name);
            std::exit(1);
        }
        recomp::override_function(stub.address, replacement);
    }
}

void on_boot(uint8_t* rdram, GuestCpuContext* ctx) {
    if (use_live_code) {
        install_live_code();
    }
    install_replacements();
    if (user_boot_hook != nullptr) {
        user_boot_hook(rdram, ctx);
    }
}

// The boot of the image without the diagnostics' host functions.
void on_boot_unwrapped(uint8_t* rdram, GuestCpuContext* ctx) {
    on_boot(rdram, ctx);
    enter_unwrapped_routines();
}

// The test game's boot under the game layer; the registration installs the hook plan after it.
void on_boot_under_game_layer(uint8_t* rdram, GuestCpuContext* ctx) {
    on_boot(rdram, ctx);
    enter_section_replacements();
}

std::optional<guestos::GameBoot> find_game(const std::string& game_id) {
    const recomp::GameRegistration* registration = recomp::find_game(game_id);
    if (registration == nullptr) {
        return std::nullopt;
    }
    guestos::GameBoot boot;
    boot.game_id = registration->game_id;
    boot.mod_game_id = registration->mod_game_id;
    boot.save_type = registration->save_type;
    boot.entry_address = registration->entry_address;
    boot.entry = registration->entry;
    boot.on_thread_start = registration->on_thread_start;
    boot.on_start = registration->on_start;
    boot.on_boot = registration->on_boot;
    return boot;
}

void load_boot_image(uint8_t* rdram, uint32_t entry_address) {
    recomp::init_overlays();
    recomp::load_overlays(kBootImageOffset, entry_address, kBootImageSize);
    recomp::do_rom_read(rdram, entry_address, kCartridgeBase + kBootImageOffset, kBootImageSize);
}

// The boot function of the live code, reached through the function map like any other call.
void live_entry(uint8_t* rdram, GuestCpuContext* ctx) {
    get_function(TG_ENTRY_ADDRESS)(rdram, ctx);
}

void post_dma_completion(uint32_t queue) {
    guestos::enqueue_external_message(queue, 0, false, true, kDmaInterruptKind);
}

uint32_t yield_pending_bit() {
    return guestos::yield_pending() ? 1u : 0u;
}

// The runtime services translated code calls: the idle loop, the back-edge yield checks and the system
// call of the game's overlay stubs, which is the game layer's dispatcher. Event triggers keep their
// default (report and end): the test game uses none.
void connect_generated_code() {
    Recompiler::GeneratedCodeServices& services = Recompiler::generated_code_services;
    services.syscall_handler = velto::recomp_syscall_handler;
    services.pause_self = guestos::idle_thread_loop;
    services.yield_pending = yield_pending_bit;
    services.check_yield = guestos::check_yield;
}

// The overlay entry table (testgame/overlays.h): each overlay's code in the image and the test game's
// functions its entries run.
std::span<const velto::OverlayEntryRow> overlay_entry_rows() {
    static const std::vector<velto::OverlayEntryRow> rows = [] {
        std::vector<velto::OverlayEntryRow> table(velto::kOverlayCount);
        const auto row = [&table](uint32_t number, std::span<GuestFunction* const> entries) {
            table[number] = {TG_OVERLAY_TABLE_OFFSET + overlay_record_start(number) +
                                 TG_OVERLAY_CODE_OFFSET(static_cast<uint32_t>(entries.size())),
                             TG_OVERLAY_CODE_SIZE, static_cast<uint16_t>(entries.size()), entries.data()};
        };
        using namespace testgame_code;
#define TG_OVERLAY_ROW(number, ...)                                                                          \
    static GuestFunction* const entries_##number[] = {__VA_ARGS__};                                          \
    row(number, entries_##number);
        TG_OVERLAY_ENTRIES(TG_OVERLAY_ROW)
#undef TG_OVERLAY_ROW
        // The overlays of the game's own code: their code is the image's at their offset.
#define TG_CODE_OVERLAY_ROW(number, rom, update, size, name)                                                 \
    static GuestFunction* const entries_##number[] = {name##_spawn, name##_update};                          \
    table[number] = {rom, size, 2, entries_##number};
        TG_CODE_OVERLAYS(TG_CODE_OVERLAY_ROW)
#undef TG_CODE_OVERLAY_ROW
        return table;
    }();
    return rows;
}

} // namespace

uint32_t stub_address(const char* name) {
    for (const StubAddress& stub : kStubAddresses) {
        if (std::string_view(stub.name) == name) {
            return stub.address;
        }
    }
    return 0;
}

namespace {

// The generated section table with each wrapper's entry naming the translation it wraps. Kept for the
// process: the runtime holds on to the rows.
void register_unwrapped_sections() {
    static std::vector<recomp::SectionEntry> rows;
    static std::vector<std::vector<recomp::SectionFunctionEntry>> functions;
    const std::span<const recomp::WrappedTranslation> wrapped(testgame_code::wrapped_translation_rows(),
                                                              testgame_code::wrapped_translation_count());
    const std::span<const recomp::SectionEntry> generated(testgame_code::section_table_rows(),
                                                          testgame_code::section_table_row_count());
    rows.assign(generated.begin(), generated.end());
    functions.resize(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        functions[r].assign(rows[r].functions, rows[r].functions + rows[r].num_functions);
        for (recomp::SectionFunctionEntry& f : functions[r]) {
            for (const recomp::WrappedTranslation& w : wrapped) {
                if (w.address == rows[r].ram + f.offset) {
                    f.func = w.translation;
                }
            }
        }
        rows[r].functions = functions[r].data();
    }
    recomp::register_sections(rows.data(), rows.size(), testgame_code::section_index_count(), nullptr, 0);
}

} // namespace

void register_test_game(void (*boot_hook)(uint8_t* rdram, GuestCpuContext* ctx), bool live_code,
                        Registration kind) {
    user_boot_hook = boot_hook;
    use_live_code = live_code;

    if (kind == Registration::GameLayer) {
        velto::GameIdentity identity;
        identity.converted_image_hash = kTestGameImageHash;
        identity.internal_name = TG_INTERNAL_NAME;
        identity.display_name = kDisplayName;
        identity.game_id = kGameId;
        identity.mod_game_id = kGameId;
        identity.save_type = TG_SAVE_KIND;
        velto::set_game_identity(identity);
        velto::GeneratedGameTables tables;
        tables.sections = {testgame_code::section_table_rows(), testgame_code::section_table_row_count()};
        tables.section_index_count = testgame_code::section_index_count();
        tables.entry = live_code ? live_entry : testgame_code::_start;
        tables.boot = on_boot_under_game_layer;
        tables.wrapped = {testgame_code::wrapped_translation_rows(),
                          testgame_code::wrapped_translation_count()};
        tables.overlay_entries = overlay_entry_rows();
        velto::register_section_tables(tables);
        recomp::register_game(velto::make_game_registration(tables));
    } else {
        recomp::GameRegistration registration;
        const bool unwrapped = kind == Registration::Unwrapped;
        registration.rom_hash = kTestGameImageHash;
        registration.internal_name = TG_INTERNAL_NAME;
        registration.display_name = kDisplayName;
        registration.game_id = kGameId;
        registration.mod_game_id = kGameId;
        registration.save_type = TG_SAVE_KIND;
        registration.reserved_flag = true;
        registration.entry_address = TG_ENTRY_ADDRESS;
        registration.entry = live_code ? live_entry : testgame_code::_start;
        registration.on_boot = unwrapped ? on_boot_unwrapped : on_boot;
        recomp::register_game(registration);
        if (unwrapped) {
            register_unwrapped_sections();
        } else {
            testgame_code::register_sections();
        }
        velto::register_wrapped_translations(
            {testgame_code::wrapped_translation_rows(), testgame_code::wrapped_translation_count()});
        velto::set_overlay_entry_table(overlay_entry_rows());
    }
    connect_generated_code();

    recomp::set_app_folder(platform::application_data_folder("velto-testgame"));
    guestos::set_dma_handler(::do_dma);
    recomp::DmaServices dma;
    dma.save_window_allowed = guestos::save_window_allowed;
    dma.save_read = guestos::save_read;
    dma.save_write = guestos::save_write;
    dma.post_completion = post_dma_completion;
    recomp::set_dma_services(dma);
    recomp::set_rsp_microcode_lookup(lookup_microcode);

    guestos::GameServices services;
    services.check_all_stored_roms = recomp::check_all_stored_roms;
    services.find_game = find_game;
    services.load_stored_rom = recomp::load_stored_rom;
    services.load_boot_image = load_boot_image;
    services.init_heap = recomp::init_heap;
    services.app_folder = recomp::get_app_folder;
    services.rsp.init = recomp::rsp_init_tables;
    services.rsp.run_task = recomp::rsp_run_task;
    // The program's own lookup (the one it starts the runtime with) takes the place of the game's: it
    // counts the audio tasks and hands them to the game's.
    services.store_microcode_lookup = [](guestos::RspMicrocodeLookup lookup) {
        recomp::set_rsp_microcode_lookup(lookup);
    };
    guestos::set_game_services(std::move(services));
}

void enable_test_game_mods(const std::string& app_folder) {
    recomp::set_app_folder(app_folder);
    recomp::mods::install_mod_context({0, 1, 8, {}});
    recomp::data_api::register_data_api_exports();
    guestos::GameServices services = guestos::current_game_services();
    services.prepare_mods = recomp::mods::prepare_mods;
    services.load_mods = recomp::mods::load_mods_for_start;
    guestos::set_game_services(std::move(services));
}

int select_image(const std::string& path) {
    return static_cast<int>(recomp::select_rom(path, kGameId));
}

} // namespace testgame
