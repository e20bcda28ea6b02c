// Developer mode's files from outside: the first byte picks "dev_cheats.json" (even) or
// "dev_warps.json" (odd), the rest is the file's text. Whatever the reader makes of it must write out
// and read back to the same thing: the settings equal, the warp list with the elements the reader
// kept as they were (as many of each, in place) written the same way again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/warps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        const velto_dev_cheats::Settings settings = velto_dev_cheats::parse_settings(text);
        const std::string written = velto_dev_cheats::settings_to_json(settings);
        std::string error;
        if (written.empty() || !(velto_dev_cheats::parse_settings(written, &error) == settings) ||
            !error.empty()) {
            std::abort();
        }
        return 0;
    }
    const velto_warps::WarpFile file = velto_warps::parse_warp_file(text);
    const std::string written = velto_warps::warps_to_json(file.entries, file.kept);
    if (written.empty()) {
        return 0; // a name that is not valid UTF-8 cannot be written; the save then fails
    }
    const velto_warps::WarpFile again = velto_warps::parse_warp_file(written);
    if (again.entries.size() != file.entries.size() || again.kept.size() != file.kept.size() ||
        velto_warps::warps_to_json(again.entries, again.kept) != written) {
        std::abort();
    }
    return 0;
}
