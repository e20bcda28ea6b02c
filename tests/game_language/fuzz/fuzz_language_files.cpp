// Language files from outside: the first byte picks what the rest is read as (a pack, a bundle expanded
// over a small image and then applied to it, or a compressed asset). Nothing may read past its input or
// fail other than with an error text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "../image_fixture.h"
#include "game/language/bundle_expansion.h"

namespace {

const std::vector<uint8_t>& base_image() {
    static const std::vector<uint8_t> image =
        language_test::make_image({{3105, language_test::compressed(std::vector<uint8_t>(64, 7))},
                                   {1, language_test::compressed(language_test::bytes_of("hello"))}});
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velto::language;
    if (size == 0) {
        return 0;
    }
    const std::span<const uint8_t> input(data + 1, size - 1);
    std::string error;
    switch (data[0] % 3) {
    case 0: {
        LanguagePack pack;
        if (parse_language_pack(input, base_image().size(), pack, error)) {
            std::vector<uint8_t> rebuilt;
            rebuild_image_with_pack(base_image(), pack, rebuilt, error);
        }
        break;
    }
    case 1: {
        LanguageBundle bundle;
        LanguagePack pack;
        if (parse_language_bundle(input, bundle, error) &&
            expand_language_bundle(bundle, base_image(), pack, error)) {
            std::vector<uint8_t> rebuilt;
            rebuild_image_with_pack(base_image(), pack, rebuilt, error);
        }
        break;
    }
    default: {
        std::vector<uint8_t> out;
        inflate_asset(input, out, error);
        break;
    }
    }
    return 0;
}
