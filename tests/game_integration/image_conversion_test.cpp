// Conversion of a cartridge into the flat image: byte-exact output against the flat image the fixture
// computes from the overlays' plain bodies, the pass-through rule of the hook, and every failure text.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <functional>

#include "cartridge_fixture.h"
#include "game/integration/game_identity.h"

namespace {

using namespace velto;
using namespace integration_test;

TEST(ImageConversion, FlatImageIsByteExact) {
    const Cartridge cartridge(typical_overlays());
    std::vector<uint8_t> flat;
    std::string error;
    ASSERT_TRUE(preprocess_rom_image(cartridge.image, flat, std::nullopt, &error)) << error;
    ASSERT_EQ(flat.size(), cartridge.expected.size());
    EXPECT_TRUE(flat == cartridge.expected);
    // The table sits at the first 16-byte boundary after the core sections; word 0 equals word 1, and
    // every non-empty record starts on a 16-byte boundary.
    const size_t table = (kCartridgeFrontSize + 64 * (1 + 2 + 3 + 4) + 15) & ~size_t{15};
    EXPECT_EQ(get_be32(flat, table), get_be32(flat, table + 4));
    for (size_t k = 1; k <= 5; ++k) {
        EXPECT_EQ((table + get_be32(flat, table + 4 * (k - 1))) % 16, 0u) << k;
    }
}

TEST(ImageConversion, HookConvertsOnlyTheKnownCartridge) {
    const Cartridge cartridge(typical_overlays());
    GameIdentity identity;
    identity.cartridge_image_hash = XXH3_64bits(cartridge.image.data(), cartridge.image.size());
    set_game_identity(identity);
    EXPECT_TRUE(prepare_rom_image(cartridge.image) == cartridge.expected);

    std::vector<uint8_t> other = cartridge.image;
    other[5] ^= 1; // 32 MiB, another hash: unchanged
    EXPECT_TRUE(prepare_rom_image(other) == other);
    const std::vector<uint8_t> small = {1, 2, 3};
    EXPECT_EQ(prepare_rom_image(small), small);
    EXPECT_TRUE(prepare_rom_image({}).empty());

    // A known cartridge that fails to convert gives an empty result.
    std::vector<uint8_t> broken = cartridge.image;
    be32(broken, kSourceOverlayTable, 6);
    identity.cartridge_image_hash = XXH3_64bits(broken.data(), broken.size());
    set_game_identity(identity);
    EXPECT_TRUE(prepare_rom_image(broken).empty());
    set_game_identity({});
}

// The hook converts in the vector it is handed: with room, the storage stays where it is; a known
// cartridge that fails late, after most of the flat image was written over its rest, comes back as it was.
TEST(ImageConversion, InPlaceConversionKeepsTheStorageAndRestoresAFailure) {
    const Cartridge cartridge(typical_overlays());
    GameIdentity identity;
    identity.cartridge_image_hash = XXH3_64bits(cartridge.image.data(), cartridge.image.size());
    set_game_identity(identity);
    for (const size_t room : {kConvertedImageCapacity, kCartridgeSize}) {
        std::vector<uint8_t> image;
        image.reserve(room);
        image = cartridge.image;
        image.reserve(room);
        const uint8_t* storage = image.data();
        ASSERT_EQ(convert_rom_image(image), ImageConversion::Converted) << room;
        EXPECT_TRUE(image == cartridge.expected) << room;
        EXPECT_EQ(image.data() == storage, room == kConvertedImageCapacity) << room;
    }

    std::vector<uint8_t> broken = cartridge.image;
    const uint32_t table_length = get_be32(broken, kSourceOverlayTable);
    be32(broken, kSourceOverlayTable + table_length - 4, 0x7FFFFFF0); // the last overlay ends far outside
    identity.cartridge_image_hash = XXH3_64bits(broken.data(), broken.size());
    set_game_identity(identity);
    std::vector<uint8_t> image = broken;
    EXPECT_EQ(convert_rom_image(image), ImageConversion::Failed);
    EXPECT_TRUE(image == broken);
    set_game_identity({});
}

TEST(ImageConversion, FailureTexts) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* error;
    };
    const Cartridge cartridge(typical_overlays());
    const size_t first_record = kSourceOverlayTable + 4 * 6;
    const Case cases[] = {
        {"too small", [](auto& img) { img.resize(kSourceOverlayTable + 3); },
         "input is too small to be a Pomki-Velto (USA) cartridge image"},
        {"core section stream broken", [](auto& img) { img[kCoreSections[1].offset + 2] = 0xFF; },
         "failed to inflate a core section"},
        {"core section too long for its size", [](auto& img) { be16(img, kCoreSections[0].offset, 1); },
         "failed to inflate a core section"},
        {"table length not a multiple of 4", [](auto& img) { be32(img, kSourceOverlayTable, 26); },
         "invalid overlay table"},
        {"table length 4", [](auto& img) { be32(img, kSourceOverlayTable, 4); }, "invalid overlay table"},
        {"table past 64 KiB", [](auto& img) { be32(img, kSourceOverlayTable, 0x10004); },
         "invalid overlay table"},
        {"record past the image", [](auto& img) { be32(img, kSourceOverlayTable + 4, 0x7FFFFFF0); },
         "overlay table entry out of range"},
        {"record of 17 bytes", [&](auto& img) { be32(img, kSourceOverlayTable + 4, 4 * 6 + 17); },
         "overlay table entry out of range"},
        {"relocation past the body",
         [&](auto& img) {
             // The plain overlay's first relocation entry (after 40 + 4 + 8 bytes of body) points far away.
             be16(img, first_record + 16 + 52, 0x7FF0 | 2);
         },
         "malformed overlay"},
        {"name without its terminator",
         [&](auto& img) { be16(img, first_record + 8, 40); }, // 40 entries reach past the body
         "malformed overlay"},
        {"compressed body below 48 bytes",
         [&](auto& img) {
             const size_t third = kSourceOverlayTable + get_be32(img, kSourceOverlayTable + 8);
             be16(img, third + 16, 2);
         },
         "malformed compressed overlay"},
        {"compressed stream broken",
         [&](auto& img) {
             const size_t third = kSourceOverlayTable + get_be32(img, kSourceOverlayTable + 8);
             img[third + 18] = 0xFF;
         },
         "failed to inflate an overlay"},
        {"checksum no longer matches",
         [&](auto& img) {
             const size_t third = kSourceOverlayTable + get_be32(img, kSourceOverlayTable + 8);
             img[third + 8] ^= 0x40; // the entry count unscrambles to a huge value
         },
         "malformed compressed overlay"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = cartridge.image;
        c.damage(image);
        std::vector<uint8_t> flat = {1};
        std::string error;
        EXPECT_FALSE(preprocess_rom_image(image, flat, std::nullopt, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(flat.empty()) << c.name;
    }
}

// The stand-in checksum works on eight bytes at a time; the fixtures scramble with it too, so it is held
// against the rule spelled out byte by byte: lengths around the word and block edges, unaligned starts,
// and all-0xFF bodies whose byte sums come closest to carrying out of their lanes.
TEST(ImageConversion, StandInChecksumMatchesTheByteRule) {
    std::vector<uint8_t> bytes(3 * 1024 + 64);
    uint32_t seed = 7;
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    const std::vector<uint8_t> ones(bytes.size(), 0xFF);
    const std::vector<uint8_t>* const sources[] = {&bytes, &ones};
    struct Case {
        size_t start, length;
    };
    const Case cases[] = {{0, 0},    {0, 1},    {0, 3},    {0, 7},    {0, 8},    {1, 9},
                          {3, 1023}, {0, 1024}, {0, 1025}, {5, 2048}, {0, 3072}, {2, 3 * 1024 + 61}};
    for (const std::vector<uint8_t>* source : sources) {
        for (const Case& c : cases) {
            const std::span<const uint8_t> body(source->data() + c.start, c.length);
            uint32_t want_sum = 0, want_mix = 0;
            for (size_t i = 0; i < body.size(); ++i) {
                want_sum += body[i];
                want_mix ^= uint32_t{body[i]} << (8 * (i % 4));
            }
            uint32_t sum = 1, mix = 1;
            StandInUnscrambler::checksum(body, sum, mix);
            EXPECT_EQ(sum, want_sum) << c.start << "+" << c.length << (source == &ones ? " of 0xFF" : "");
            EXPECT_EQ(mix, want_mix) << c.start << "+" << c.length << (source == &ones ? " of 0xFF" : "");
        }
    }
}

TEST(ImageConversion, DumpModeWritesRelocationsAndReportsPairing) {
    Overlay odd;
    odd.name = "../escape";
    odd.relocs = {{0, 3}, {4, 2}, {8, 0}, {12, 2}};
    const Cartridge cartridge({odd});
    const std::filesystem::path dump =
        std::filesystem::temp_directory_path() / ("velto-dump-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dump);
    std::vector<uint8_t> flat;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(preprocess_rom_image(cartridge.image, flat, dump));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "lo without hi (reloc 0 in ../escape)\nhi with wrong reloc type afterwards (MIPS_32)\n"
              "hi with no reloc afterwards\n");
    // The hostile name stays inside the dump folder.
    EXPECT_TRUE(std::filesystem::exists(dump / "overlay" / "relocs.bin"));
    EXPECT_EQ(std::filesystem::file_size(dump / "overlay" / "relocs.bin"), 8u);
    std::filesystem::remove_all(dump);
}

} // namespace
