// velto-store-rom FILE: checks a cartridge image and stores it in the program's application folder,
// exactly as the launcher's "Load ROM" does, so `velto` can start the game without the menus.
#include <cstdio>

#include "game/entry/game_list.h"
#include "game/failover/state_files.h"
#include "runtime/app_folder.h"
#include "runtime/stored_image.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    const velto_entry::ProgramGame& game = velto_entry::program_games().front();
    game.register_game();
    recomp::set_app_folder(velto_failover::app_folder());
    const recomp::ImageCheckResult result = recomp::select_rom(argv[1], game.game_id);
    if (result != recomp::ImageCheckResult::Accepted) {
        std::fprintf(stderr, "%s was not accepted as the image of %s (result %d)\n", argv[1],
                     game.display_name.c_str(), static_cast<int>(result));
        return 1;
    }
    std::printf("stored %s as %s\n", argv[1], recomp::stored_rom_path(game.game_id).c_str());
    return 0;
}
