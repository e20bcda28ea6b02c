// Cartridge conversion of images from outside. The input is laid over a valid cartridge (core sections,
// an overlay table with plain, empty and compressed, scrambled overlays) from the first core section
// on: its first four bytes (big-endian) pick the place, counted from there and wrapped over the part
// the cartridge uses, and the rest of the input is written there. So short inputs reach the core
// streams, the overlay table and every kind of record alike. The front stays in the output from input
// to input; only the rest is converted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/integration/image_conversion.h"
#include "game_integration/cartridge_fixture.h"

namespace {

struct Base {
    std::vector<uint8_t> rest;  // the cartridge from the first core section on
    std::vector<uint8_t> kept;  // the same, to undo what an input wrote
    std::vector<uint8_t> image; // the front, which the conversion extends
    size_t used = 0;            // bytes of `rest` the cartridge's records reach

    Base() {
        const integration_test::Cartridge cartridge(integration_test::typical_overlays());
        rest.assign(cartridge.image.begin() + velto::kCartridgeFrontSize, cartridge.image.end());
        kept = rest;
        image.reserve(velto::kConvertedImageCapacity);
        image.assign(cartridge.image.begin(), cartridge.image.begin() + velto::kCartridgeFrontSize);
        const size_t table = velto::kSourceOverlayTable - velto::kCartridgeFrontSize;
        const uint32_t length = integration_test::get_be32(rest, table);
        used = table + integration_test::get_be32(rest, table + length - 4);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Base base;
    size_t at = 0;
    if (size >= 4) {
        at = ((size_t{data[0]} << 24) | (size_t{data[1]} << 16) | (size_t{data[2]} << 8) | data[3]) %
             base.used;
        data += 4, size -= 4;
    }
    const size_t length = std::min(size, base.rest.size() - at);
    const auto place = static_cast<std::ptrdiff_t>(at);
    std::copy_n(data, length, base.rest.begin() + place);
    std::string error;
    if (velto::convert_cartridge_rest(base.rest, base.image, &error)) {
        base.image.resize(velto::kCartridgeFrontSize);
    } else if (base.image.size() != velto::kCartridgeFrontSize || error.empty()) {
        __builtin_trap(); // a failure hands back the front alone, with its text
    }
    std::copy_n(base.kept.begin() + place, length, base.rest.begin() + place);
    return 0;
}
