// Cartridge conversion of images from outside: the input is laid over a fixed 32 MiB cartridge from the
// first core section on, so it reaches the core streams, the overlay table and the overlay records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/integration/image_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> image(velto::kCartridgeSize, 0);
    const size_t room = image.size() - velto::kCartridgeFrontSize;
    const size_t used = std::min(size, room);
    std::copy_n(data, used, image.begin() + static_cast<std::ptrdiff_t>(velto::kCartridgeFrontSize));
    static std::vector<uint8_t> out; // its storage is reused from input to input
    std::string error;
    velto::preprocess_rom_image(image, out, std::nullopt, &error);
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(velto::kCartridgeFrontSize), used, 0);
    return 0;
}
