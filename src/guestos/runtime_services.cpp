// The game start's steps served by the runtime core.
#include <cstring>

#include "guestos/start.h"
#include "runtime/app_folder.h"
#include "runtime/cartridge.h"
#include "runtime/function_map.h"
#include "runtime/game_registration.h"
#include "runtime/heap.h"
#include "runtime/overlays.h"
#include "runtime/rsp.h"
#include "runtime/stored_image.h"

namespace guestos {
namespace {

constexpr uint32_t kBootImageOffset = 0x1000; // the first megabyte after the 4 KiB header
constexpr uint32_t kBootImageSize = 0x100000;
constexpr uint32_t kPatchDataAddress = 0x80801000;

// Overlays are initialised before the boot section is loaded. The same 1 MiB is then read from
// device address 0x10001000 (0x10000000 + 0x1000) to the entry address. The patch bytes go in
// last, so they win wherever they overlap the image.
void load_boot_image(uint8_t* rdram, uint32_t entry_address) {
    recomp::init_overlays();
    recomp::load_overlays(kBootImageOffset, entry_address, kBootImageSize);
    recomp::do_rom_read(rdram, entry_address, 0x10000000 + kBootImageOffset, kBootImageSize);
    std::span<const uint8_t> patch = recomp::get_patch_data();
    for (size_t i = 0; i < patch.size(); ++i) {
        // The address is computed in 32 bits and then sign-extended: byte 0x10 goes to 0x80801010,
        // passed on as 0xFFFFFFFF80801010.
        recomp::store_u8(rdram, recomp::sign_extend32(kPatchDataAddress + static_cast<uint32_t>(i)),
                         patch[i]);
    }
}

// Copies the registration into a GameBoot. An unknown id gives an empty result, which
// run_game_start reports before it goes back to Idle.
std::optional<GameBoot> find_game(const std::string& game_id) {
    const recomp::GameRegistration* game = recomp::find_game(game_id);
    if (game == nullptr) {
        return std::nullopt;
    }
    GameBoot boot;
    boot.game_id = game->game_id;
    boot.mod_game_id = game->mod_game_id;
    boot.save_type = game->save_type;
    boot.entry_address = game->entry_address;
    boot.entry = game->entry;
    boot.on_thread_start = game->on_thread_start;
    boot.on_start = game->on_start;
    boot.on_boot = game->on_boot;
    return boot;
}

} // namespace

// load_mods and prepare_mods are not set here; the start code tests both before calling them and
// skips the step when they are empty.
GameServices runtime_game_services() {
    GameServices services;
    services.check_all_stored_roms = recomp::check_all_stored_roms;
    services.register_exports = [](uint8_t*) { recomp::register_heap_exports(); };
    services.find_game = find_game;
    services.load_stored_rom = recomp::load_stored_rom;
    services.load_boot_image = load_boot_image;
    services.init_heap = recomp::init_heap;
    services.app_folder = recomp::get_app_folder;
    services.rsp = {recomp::rsp_init_tables, recomp::rsp_run_task};
    services.store_microcode_lookup = [](RspMicrocodeLookup lookup) {
        recomp::set_rsp_microcode_lookup(lookup);
    };
    return services;
}

} // namespace guestos
