// Fuzz target: a save file and its backup of any sizes and bytes are loaded into a save image. The image
// keeps its size; a file left in place was a whole save or missing, and a file moved aside holds
// exactly what it held, with one message.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "guestos/saves.h"
#include "support/fuzz_files.h"

namespace fs = std::filesystem;
using velto_fuzz::read_file;
using velto_fuzz::require;
using velto_fuzz::write_file;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path folder =
        fs::temp_directory_path() / ("velto-fuzz-save-" + std::to_string(::getpid()));
    if (size < 2) {
        return 0;
    }
    // Byte 0: the image size (small ones too, so that sizes near it are easy to reach) and which files
    // exist; byte 1: where the file ends and the backup begins.
    constexpr size_t kImageSizes[] = {8, 64, 512, 2048};
    const size_t image_size = kImageSizes[data[0] & 3];
    const bool has_file = (data[0] & 4) == 0;
    const bool has_backup = (data[0] & 8) == 0;
    const size_t split = std::min<size_t>(size - 2, size_t(data[1]) * 8);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "game.bin";
    if (has_file) {
        write_file(path, data + 2, split);
    }
    if (has_backup) {
        write_file(folder / "game.bin.bak", data + 2 + split, size - 2 - split);
    }
    const std::string original = read_file(path);

    std::vector<uint8_t> image(image_size, 0xEE);
    std::string message;
    guestos::load_save_file(path, image, message);
    require(image.size() == image_size);
    if (!has_file || original.size() == image_size) {
        require(message.empty() && read_file(path) == original);
    } else {
        require(!message.empty() && !fs::exists(path) && read_file(folder / "game.bin.bad") == original);
        // What was loaded: the whole backup for a short file when there is one, else the file's bytes.
        const std::string backup = read_file(folder / "game.bin.bak");
        const bool from_backup = original.size() < image_size && has_backup && backup.size() == image_size;
        const std::string& source = from_backup ? backup : original;
        for (size_t i = 0; i < image_size; i++) {
            require(image[i] == (i < source.size() ? uint8_t(source[i]) : 0));
        }
    }
    fs::remove_all(folder);
    return 0;
}
