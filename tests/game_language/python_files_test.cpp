// The language files against a second implementation: packs and bundles written by a Python script from
// the published layout (struct and zlib only) must parse into what the script put in them, and every
// asset our compressor writes must inflate with zlib's own decoder in Python.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "game/language/asset_table.h"
#include "game/language/language_hook.h"
#include "game/language/language_pack.h"
#include "tree_paths.h"

namespace {

using namespace velto::language;
namespace fs = std::filesystem;

const std::string kScript = VELTO_SOURCE_DIR + "/tests/game_language/language_files.py";

// The script runs once for the whole suite, and the tests read its output from one shared folder.
// The tests that make files of their own add them to that folder under other names.
class PythonLanguageFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test runs going on at the same time apart. Ids come round again, so
        // a folder left behind under the same one is removed first.
        folder = fs::temp_directory_path() / ("velto-lang-py-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        // The outcome is only stored here; SetUp turns it into a failure of each test, before the
        // body reads files that aren't there.
        written = python({"write", folder.string()}) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }
    void SetUp() override { ASSERT_TRUE(written) << "python3 could not write the language files"; }

    // Builds one shell command and returns the status of std::system, where 0 means the script
    // succeeded. The single quotes keep paths with spaces whole; an argument must not contain a
    // single quote itself.
    static int python(const std::vector<std::string>& args) {
        std::string command = PYTHON3;
        command.append(" '").append(kScript).append("'");
        for (const std::string& arg : args) {
            command.append(" '").append(arg).append("'");
        }
        return std::system(command.c_str());
    }
    // A failed read is recorded without stopping the test, and the caller's parse then works on
    // whatever bytes came back.
    static std::vector<uint8_t> file(const std::string& name) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(read_file_bytes(folder / name, bytes)) << name;
        return bytes;
    }
    // Returns the contents as a string so that they compare with literals; built from iterators,
    // it keeps NUL bytes too.
    static std::string inflated(const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> raw;
        std::string error;
        EXPECT_TRUE(inflate_asset(payload, raw, error)) << error;
        return {raw.begin(), raw.end()};
    }

    // Static because the suite set-up runs before any fixture object exists, and each test gets an
    // object of its own.
    static inline fs::path folder;
    static inline bool written = false;
};

// The bytes first, first + 1 and so on, n of them, wrapping from 255 to 0. counting(33, 73) runs
// from 33 to 105.
std::vector<uint8_t> counting(uint8_t first, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(first + i);
    }
    return v;
}

TEST_F(PythonLanguageFiles, PacksParseIntoWhatTheScriptWrote) {
    LanguagePack pack;
    std::string error;
    // The caller says which image size it expects; the parser compares it with the size stored in
    // the pack.
    ASSERT_TRUE(parse_language_pack(file("fr.vlp"), kUsaImageSize, pack, error)) << error;
    EXPECT_EQ(pack.language_tag, "fr");
    EXPECT_EQ(pack.base_image_size, kUsaImageSize);
    EXPECT_EQ(pack.charset, std::vector<uint8_t>({'A', 'B', 'C'}));
    EXPECT_EQ(pack.accent_map, counting(0, 30));
    ASSERT_EQ(pack.entries.size(), 3u);
    EXPECT_EQ(pack.entries[0].asset_id, 100u);
    EXPECT_EQ(inflated(pack.entries[0].payload), "bonjour");
    EXPECT_EQ(pack.entries[1].asset_id, 3105u);
    // Forty NULs: std::string compares by length, so a payload that inflated to fewer zeros would
    // fail.
    EXPECT_EQ(inflated(pack.entries[1].payload), std::string(40, '\0'));
    EXPECT_EQ(pack.entries[2].asset_id, 13925u);
    EXPECT_EQ(inflated(pack.entries[2].payload), std::string(1000, 'z'));
    // The same file for another image is refused.
    EXPECT_FALSE(parse_language_pack(file("fr.vlp"), kUsaImageSize + 4, pack, error));
    EXPECT_EQ(error, "base image size mismatch");

    LanguagePack longest;
    ASSERT_TRUE(parse_language_pack(file("tag15.vlp"), 4096, longest, error)) << error;
    // Fifteen characters are the most that still leave room for a NUL in the 16-byte tag field.
    EXPECT_EQ(longest.language_tag, "abcdefghijklmno");
    EXPECT_TRUE(longest.charset.empty());
    // Without a charset the accent map still comes out with its 30 bytes, all zero, so its length
    // doesn't depend on the charset.
    EXPECT_EQ(longest.accent_map, std::vector<uint8_t>(30, 0));
    ASSERT_EQ(longest.entries.size(), 1u);
    EXPECT_EQ(inflated(longest.entries[0].payload), "x");
}

TEST_F(PythonLanguageFiles, BundlesOfEveryVersionParseIntoWhatTheScriptWrote) {
    const std::vector<uint8_t> font0 = counting(0, 64);
    // Worked out here from the expected font bytes, so the checksum in the bundle is compared with
    // a value that didn't come from the script.
    const uint32_t font0_crc = static_cast<uint32_t>(crc32(0, font0.data(), 64));
    std::string error;

    LanguageBundle fr;
    ASSERT_TRUE(parse_language_bundle(file("fr.vlpb"), fr, error)) << error;
    EXPECT_EQ(fr.language_tag, "fr");
    EXPECT_EQ(fr.charset, counting(33, 73));
    EXPECT_EQ(fr.accent_map, counting(0, 30));
    EXPECT_EQ(fr.font0_base_size, 64u);
    EXPECT_EQ(fr.font0_base_crc32, font0_crc);
    ASSERT_EQ(fr.font_patches.size(), 2u);
    EXPECT_EQ(fr.font_patches[1].offset, 10u);
    EXPECT_EQ(fr.font_patches[1].data, std::vector<uint8_t>({3}));
    ASSERT_EQ(fr.graphic_deltas.size(), 1u);
    const GraphicDelta& delta = fr.graphic_deltas[0];
    EXPECT_EQ(delta.asset_id, 200u);
    EXPECT_EQ(delta.base_size, 4u);
    EXPECT_EQ(delta.base_crc32, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("base"), 4)));
    // The target is longer than the base, 7 bytes against 4, so a delta may also make an asset
    // grow.
    EXPECT_EQ(delta.target_size, 7u);
    EXPECT_EQ(delta.target_crc32,
              static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("target!"), 7)));
    ASSERT_EQ(delta.patches.size(), 1u);
    EXPECT_EQ(delta.patches[0].offset, 1u);
    ASSERT_EQ(fr.texts.size(), 2u);
    EXPECT_EQ(fr.texts[0].asset_id, 3290u);
    EXPECT_EQ(fr.texts[0].kind, 0);
    EXPECT_EQ(fr.texts[0].data, std::vector<uint8_t>({1, 2, 'e', 'x'}));
    EXPECT_EQ(fr.texts[1].asset_id, 7275u);
    EXPECT_EQ(fr.texts[1].kind, 1);

    LanguageBundle de; // version 1: from the font patches straight to the texts
    ASSERT_TRUE(parse_language_bundle(file("de.vlpb"), de, error)) << error;
    EXPECT_EQ(de.language_tag, "de");
    EXPECT_TRUE(de.graphic_deltas.empty());
    ASSERT_EQ(de.font_patches.size(), 1u);
    // The last offset inside a font of 64 bytes.
    EXPECT_EQ(de.font_patches[0].offset, 63u);
    ASSERT_EQ(de.texts.size(), 1u);
    EXPECT_EQ(de.texts[0].data, std::vector<uint8_t>({'h', 'a', 'l', 'l', 'o'}));

    LanguageBundle ja; // version 3 with glyph maps and a font delta only Japanese may carry
    ASSERT_TRUE(parse_language_bundle(file("ja.vlpb"), ja, error)) << error;
    EXPECT_EQ(ja.language_tag, "ja");
    std::vector<int16_t> maps;
    // A Japanese charset is read as two maps of 256 16-bit entries, one after the other, and comes
    // out as a single vector.
    ASSERT_TRUE(validate_japanese_glyph_maps(ja.charset, maps));
    EXPECT_EQ(maps[65], 7);
    // Entry 66 of the second map. 300 doesn't fit in one byte, so this also checks the byte order;
    // the -1 for entry 66 of the first map shows that the two aren't mixed up.
    EXPECT_EQ(maps[256 + 66], 300);
    EXPECT_EQ(maps[66], -1);
    ASSERT_EQ(ja.graphic_deltas.size(), 1u);
    EXPECT_EQ(ja.graphic_deltas[0].asset_id, 3105u);
    EXPECT_TRUE(ja.texts.empty());
}

TEST_F(PythonLanguageFiles, ZlibInflatesEveryAssetWeCompress) {
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Covers no input, a single byte, and 0xFFFF0 (1,048,560) bytes both as noise, which hardly
    // shrinks, and as repeating text, which shrinks a lot. Cases that aren't random use the same
    // ten-character text, whatever their name.
    const struct {
        const char* name;
        size_t size;
        bool random;
    } cases[] = {{"empty", 0, false},     {"one", 1, true},           {"text", 4000, false},
                 {"noise", 100000, true}, {"largest", 0xFFFF0, true}, {"largest_zero", 0xFFFF0, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> raw(c.size);
        for (size_t i = 0; i < raw.size(); ++i) {
            // The literal has ten characters before its NUL, so i % 10 never picks the terminator.
            raw[i] = c.random ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>("game text "[i % 10]);
        }
        std::vector<uint8_t> compressed;
        std::string error;
        ASSERT_TRUE(deflate_asset(raw, compressed, error)) << c.name << ": " << error;
        const fs::path packed = folder / (std::string(c.name) + ".z"),
                       plain = folder / (std::string(c.name) + ".raw");
        // The stream is a temporary, destroyed at the end of the statement. That flushes and
        // closes the file before Python opens it; a named stream would still be holding data back.
        std::ofstream(packed, std::ios::binary)
            .write(reinterpret_cast<const char*>(compressed.data()),
                   static_cast<std::streamsize>(compressed.size()));
        std::ofstream(plain, std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
        // The script gets both the compressed file and the plain one, and reports through its exit
        // status whether they agree.
        EXPECT_EQ(python({"inflate", packed.string(), plain.string()}), 0) << c.name;
    }
}

} // namespace
