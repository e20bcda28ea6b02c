// The asset table and compressed assets, IA sprites and the extended font, the glyph lookup and the
// expansion of a bundle against a small image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "font_fixture.h"
#include "game/language/asset_table.h"
#include "game/language/bundle_expansion.h"
#include "game/language/glyph_tables.h"
#include "game/language/ia_sprite.h"
#include "game/language/text_records.h"
#include "image_fixture.h"
#include "pack_writer.h"

namespace {

using namespace velto::language;
using namespace language_test;

// The first two bytes of a compressed asset count its raw size in 16-byte units, rounded up; the
// stream follows. These cases check that the count and the stream must agree, and that both ends
// of the size range hold.
TEST(CompressedAssets, EdgeCases) {
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(deflate_asset({}, out, error));
    EXPECT_EQ(out.size() % 8, 0u);
    // No raw bytes means zero units, so both header bytes are zero, while the total is still
    // padded to a multiple of 8.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    // The leftover byte shows that inflating an empty asset clears the output instead of leaving
    // or extending what was there.
    std::vector<uint8_t> back = {1};
    ASSERT_TRUE(inflate_asset(out, back, error)) << error;
    EXPECT_TRUE(back.empty());

    // The limit is inclusive: exactly kMaxAssetSize bytes must survive the round trip, and one
    // byte more is refused.
    EXPECT_TRUE(deflate_asset(std::vector<uint8_t>(kMaxAssetSize, 3), out, error));
    ASSERT_TRUE(inflate_asset(out, back, error));
    EXPECT_EQ(back, std::vector<uint8_t>(kMaxAssetSize, 3));
    EXPECT_FALSE(deflate_asset(std::vector<uint8_t>(kMaxAssetSize + 1), out, error));
    EXPECT_EQ(error, "asset too large");

    // The header promises one unit, but no stream follows it.
    EXPECT_FALSE(inflate_asset(std::vector<uint8_t>{0, 1}, back, error));
    EXPECT_EQ(error, "truncated compressed payload");

    // A stream of 17 bytes under a header that promises one 16-byte unit.
    std::vector<uint8_t> seventeen;
    ASSERT_TRUE(deflate_asset(std::vector<uint8_t>(17, 5), seventeen, error));
    // 17 bytes round up to 2 units. Lowering the count to 1 leaves room for 16, one byte fewer
    // than the stream produces, so it must be refused rather than cut short.
    seventeen[1] = 1;
    EXPECT_FALSE(inflate_asset(seventeen, back, error));
    EXPECT_EQ(error, "invalid compressed payload or size");
    // Header 0 accepts only an empty stream.
    std::vector<uint8_t> one;
    ASSERT_TRUE(deflate_asset(std::vector<uint8_t>(1, 5), one, error));
    one[1] = 0;
    EXPECT_FALSE(inflate_asset(one, back, error));

    std::mt19937 random(7);
    // 1, 15, 16 and 17 sit around the edge of one unit, where rounding up matters; 70001 needs a
    // unit count above 255 (4376), so both header bytes are used.
    for (size_t size : {1u, 15u, 16u, 17u, 4096u, 70001u}) {
        std::vector<uint8_t> input(size);
        for (auto& b : input) {
            // Four possible values keep the input compressible, and the fixed seed gives the same
            // bytes on every run.
            b = static_cast<uint8_t>(random() % 4);
        }
        ASSERT_TRUE(deflate_asset(input, out, error));
        EXPECT_EQ(out.size() % 8, 0u);
        ASSERT_TRUE(inflate_asset(out, back, error)) << size;
        EXPECT_EQ(back, input) << size;
    }
}

// An asset's end is the start held by the next table entry, so a lookup reads two entries. Both
// lookups and rebuilds are checked here against one image whose only assets with content are 10
// and 13925.
TEST(AssetTable, FindAndRebuild) {
    const std::vector<uint8_t> a = compressed(bytes_of("first asset")), b = compressed(bytes_of("second"));
    std::vector<uint8_t> image = make_image({{10, a}, {13925, b}});
    std::span<const uint8_t> found;
    std::string error;
    ASSERT_TRUE(find_asset(image, 10, found, error));
    EXPECT_TRUE(std::equal(found.begin(), found.end(), a.begin(), a.end()));
    ASSERT_TRUE(find_asset(image, 13925, found, error));
    EXPECT_EQ(found.size(), b.size());
    // 13925 is the last asset. Entry 13926 exists in the table as the sentinel that closes it, but
    // is not itself an asset.
    EXPECT_FALSE(find_asset(image, 13926, found, error));
    EXPECT_EQ(error, "invalid asset table or id");
    // Entry 10 takes bytes 40 to 43 of the table and entry 11 bytes 44 to 47. Keeping 47 bytes
    // cuts the last byte of entry 11, which is needed for the end of asset 10.
    EXPECT_FALSE(find_asset(std::span(image).first(kAssetTableOffset + 4 * 10 + 7), 10, found, error));
    EXPECT_EQ(error, "invalid asset table or id");

    std::vector<uint8_t> backwards = image;
    // A zero in entry 11 puts the end of asset 10 before its start.
    write_be32(backwards, kAssetTableOffset + 4 * 11, 0);
    EXPECT_FALSE(find_asset(backwards, 10, found, error));
    EXPECT_EQ(error, "invalid asset bounds");

    // Replacing only the last asset appends one payload after the padded old image.
    image.push_back(0x11); // not a multiple of 8 any more
    LanguagePack pack;
    // The pack names the size of the image it was made for, and a rebuild refuses any other, so
    // this is set after the extra byte is added.
    pack.base_image_size = static_cast<uint32_t>(image.size());
    const std::vector<uint8_t> replacement = compressed(bytes_of("replaced"));
    pack.entries = {{13925, replacement}};
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(rebuild_image_with_pack(image, pack, rebuilt, error)) << error;
    // Payloads start on a multiple of 8, so the odd-sized old image is first filled up with 0xAA
    // bytes.
    const size_t padded = (image.size() + 7) / 8 * 8;
    ASSERT_EQ(rebuilt.size(), padded + replacement.size());
    for (size_t i = image.size(); i < padded; ++i) {
        EXPECT_EQ(rebuilt[i], 0xAA);
    }
    ASSERT_TRUE(find_asset(rebuilt, 13925, found, error));
    EXPECT_TRUE(std::equal(found.begin(), found.end(), replacement.begin(), replacement.end()));
    ASSERT_TRUE(find_asset(rebuilt, 10, found, error));
    EXPECT_TRUE(std::equal(found.begin(), found.end(), a.begin(), a.end()));
    // Entries are big-endian words with the offset in the upper 24 bits, so the flags are the byte
    // at +3. They must survive for the replaced asset, for untouched ones and for the sentinel.
    for (uint32_t id : {0u, 10u, 13925u, 13926u}) {
        EXPECT_EQ(rebuilt[kAssetTableOffset + 4 * id + 3], flags_of(id)) << id;
    }

    // Replacing an early asset moves every later one, unchanged, after the old image.
    pack.entries = {{5, replacement}};
    ASSERT_TRUE(rebuild_image_with_pack(image, pack, rebuilt, error)) << error;
    const size_t start_of_6 = kAssetDataOffset + 4 + 6 * 4; // after the zero word and assets 0-5
    // The moved part runs from asset 6 to the end of the asset data. The minus 1 leaves out the
    // 0x11 byte added above, which lies past the sentinel and belongs to no asset.
    EXPECT_EQ(rebuilt.size(), padded + replacement.size() + (image.size() - 1 - start_of_6));
    ASSERT_TRUE(find_asset(rebuilt, 10, found, error));
    EXPECT_TRUE(std::equal(found.begin(), found.end(), a.begin(), a.end()));
    // Asset 10 was not replaced, yet it must now be found beyond the old image, since it comes
    // after asset 5.
    EXPECT_GE(found.data() - rebuilt.data(), static_cast<std::ptrdiff_t>(padded));

    // Each case spoils a fresh copy of the image or of the pack that replaces asset 5, and names
    // the error that its change must produce.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&, LanguagePack&)> change;
        const char* error;
    };
    const Case cases[] = {
        {"image one byte short", [](auto& img, auto&) { img.pop_back(); }, "invalid image size"},
        {"empty pack", [](auto&, auto& p) { p.entries.clear(); }, "empty pack"},
        {"payload of 12", [](auto&, auto& p) { p.entries.front().payload.resize(12); }, "invalid pack entry"},
        {"entry 100 below entry 99",
         [](auto& img, auto&) {
             // Entry 99 has the flags byte 693 mod 256 = 181. Subtracting 1 from its word gives
             // the same offset with flags 180, so entry 100 is lower as a whole word although both
             // start at the same place.
             write_be32(img, kAssetTableOffset + 4 * 100, read_be32(img, kAssetTableOffset + 4 * 99) - 1);
         },
         "invalid asset sentinel"},
        {"first data word not below the sentinel",
         [](auto& img, auto&) { write_be32(img, kAssetDataOffset, 0xFFFFFFFF); }, "invalid asset sentinel"},
        {"start past the image",
         [](auto& img, auto&) {
             // Equal values from 13000 up to the sentinel never step backwards, so the order check
             // passes and the offset check is reached. 0x7FFFFF units of 4 bytes is almost 32 MiB
             // past the start of the data, far beyond this small image.
             for (uint32_t id = 13000; id <= kAssetCount; ++id) {
                 write_be32(img, kAssetTableOffset + 4 * id, 0x7FFFFF00u);
             }
             // The first data word has to stay below the sentinel, or the case would stop at the
             // sentinel check instead.
             write_be32(img, kAssetDataOffset, 0);
         },
         "invalid asset offset"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> img = image;
        LanguagePack p = pack;
        c.change(img, p);
        // The size is taken again after the change, except in the case that tests the size: there
        // the old value must stay so that the shortened image no longer matches. Wrapping one side
        // in std::string compares the texts, not the pointers.
        p.base_image_size = c.error == std::string("invalid image size") ? pack.base_image_size
                                                                         : static_cast<uint32_t>(img.size());
        // The single byte marks the output, so that the check below can tell that a failed rebuild
        // left it alone.
        std::vector<uint8_t> result = {1};
        EXPECT_FALSE(rebuild_image_with_pack(img, p, result, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(result, std::vector<uint8_t>{1}) << c.name;
    }
}

// A sprite asset in the stored form, IA8 or IA4 (two pixels a byte).
std::vector<uint8_t> sprite_bytes(uint16_t format, const std::vector<SpriteFrame>& frames) {
    // Builds the bytes independently of serialize_ia_sprite, so the tests can compare the two. The
    // layout is a 12-byte header, 8 bytes a frame, one zero word and then the pixels of all
    // frames, with numbers in big-endian order.
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v)); };
    auto put32 = [&](uint32_t v) { put16(v >> 16), put16(v); };
    uint32_t widest = 0, tallest = 0;
    for (const SpriteFrame& f : frames) {
        widest = std::max<uint32_t>(widest, f.width), tallest = std::max<uint32_t>(tallest, f.height);
    }
    put16(static_cast<uint32_t>(frames.size()));
    put16(format);
    put16(widest), put16(tallest);
    // The pixel data offset is 12 header bytes, 8 for each frame and 4 for the closing zero word:
    // 24 for one frame, 32 for two.
    put32(16 + 8 * static_cast<uint32_t>(frames.size()));
    uint32_t start = 0;
    std::vector<uint8_t> pixels;
    for (const SpriteFrame& f : frames) {
        // The height is stored twice, around the glyph width, and the parser wants both to agree.
        out.insert(out.end(), {f.width, f.height, f.glyph_width, f.height});
        put32(start);
        if (format == kPixelFormatIa8) {
            pixels.insert(pixels.end(), f.pixels.begin(), f.pixels.end());
        } else {
            // For IA4 each element of `pixels` holds one nibble (0 to 15), and the first of a pair
            // goes in the high half. The pixel count must be even, since the loop reads i + 1.
            for (size_t i = 0; i < f.pixels.size(); i += 2) {
                pixels.push_back(static_cast<uint8_t>((f.pixels[i] << 4) | f.pixels[i + 1]));
            }
        }
        // Frame starts count stored bytes from the beginning of the pixel data, so an IA4 frame
        // advances by half its pixel count.
        start += static_cast<uint32_t>(format == kPixelFormatIa8 ? f.pixels.size() : f.pixels.size() / 2);
    }
    put32(0);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

TEST(IaSprites, ReadWidenAndRefuse) {
    // IA4 nibbles widen to IA8: 0xF -> 0xFF, 0xE -> 0xF0, 0x1 -> 0x0F.
    SpriteFrame nibbles{8, 1, 8, {0xF, 0xE, 0x1, 0x0, 0x3, 0x8, 0x9, 0x6}};
    IaSprite sprite;
    std::string error;
    ASSERT_TRUE(parse_ia_sprite(sprite_bytes(kPixelFormatIa4, {nibbles}), sprite, error)) << error;
    EXPECT_EQ(sprite.pixel_format, kPixelFormatIa8);
    // The upper three bits are intensity and the lowest is alpha. Intensity widens by repeating
    // its top bit at the end: 0x3 is 001 and 1, giving 0010 and F, or 0x2F; 0x8 is 100 and 0,
    // giving 1001 and 0, or 0x90.
    EXPECT_EQ(sprite.frames[0].pixels,
              (std::vector<uint8_t>{0xFF, 0xF0, 0x0F, 0x00, 0x2F, 0x90, 0x9F, 0x60}));

    SpriteFrame ia8{16, 2, 9, std::vector<uint8_t>(32, 0x5F)};
    std::vector<uint8_t> written;
    ASSERT_TRUE(parse_ia_sprite(sprite_bytes(kPixelFormatIa8, {ia8, ia8}), sprite, error));
    ASSERT_TRUE(serialize_ia_sprite(sprite, written, error));
    // Parsing IA8 and writing it back must reproduce the same bytes, including the second frame's
    // start of 32.
    EXPECT_EQ(written, sprite_bytes(kPixelFormatIa8, {ia8, ia8}));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<uint8_t> offset_plus_4 = sprite_bytes(kPixelFormatIa8, {ia8});
    // Byte 11 is the low byte of the data offset, which becomes 28 instead of 24.
    offset_plus_4[11] += 4;
    std::vector<uint8_t> width_12 = sprite_bytes(kPixelFormatIa8, {ia8});
    // Frame 0's record begins at byte 12 with width, height, glyph width and second height, so the
    // next edits change bytes 12, 14 and 15.
    width_12[12] = 12;
    std::vector<uint8_t> glyph_wide = sprite_bytes(kPixelFormatIa8, {ia8});
    glyph_wide[14] = 17;
    std::vector<uint8_t> height_twice = sprite_bytes(kPixelFormatIa8, {ia8});
    height_twice[15] = 3;
    std::vector<uint8_t> cut = sprite_bytes(kPixelFormatIa8, {ia8});
    cut.pop_back();
    std::vector<uint8_t> format = sprite_bytes(kPixelFormatIa8, {ia8});
    // Byte 2 is the high byte of the pixel format.
    format[2] = 0x02;
    const Case cases[] = {
        {"11 bytes", std::vector<uint8_t>(11), "truncated sprite header"},
        {"data offset 16 + 8n + 4", offset_plus_4, "invalid IA sprite header"},
        {"format 0x0200", format, "invalid IA sprite header"},
        {"width 12", width_12, "invalid sprite frame"},
        {"glyph wider than the frame", glyph_wide, "invalid sprite frame"},
        {"second height differs", height_twice, "invalid sprite frame"},
        {"pixels cut", cut, "invalid sprite frame"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(parse_ia_sprite(c.bytes, sprite, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// A pixel counts as visible when its alpha, the low nibble, is not zero; intensity alone does not
// count. Rows are numbered downwards, so the lowest row is the largest y, and a frame with nothing
// visible gives -1.
int lowest_visible_row(const SpriteFrame& f) {
    int lowest = -1;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            if (f.pixels[static_cast<size_t>(y * f.width + x)] & 0x0F) {
                lowest = y;
            }
        }
    }
    return lowest;
}

// The extended font has 74 frames, 23 more than the source, and each grows from 23 to 31 rows. The
// 8 new rows are at the top, to make room for marks above the letters. The last argument chooses
// what frame 58 holds: N with tilde when true, C with cedilla when false.
TEST(ExtendedFont1, FramesMarksAndRefusals) {
    IaSprite fr, pt;
    std::string error;
    ASSERT_TRUE(build_extended_font1(usa_font1(), fr, error, true)) << error;
    ASSERT_TRUE(build_extended_font1(usa_font1(), pt, error, false)) << error;
    ASSERT_EQ(fr.frames.size(), 74u);
    ASSERT_EQ(pt.frames.size(), 74u);
    for (const SpriteFrame& f : fr.frames) {
        EXPECT_EQ(f.height, 31);
    }
    // N with tilde (mark above the letter) against C with cedilla (mark below it).
    EXPECT_EQ(lowest_visible_row(fr.frames[58]), 28); // the letter's own rows end at 20 + 8
    // The cedilla hangs under the letter, so it must reach beyond row 28, where the letter ends.
    EXPECT_GT(lowest_visible_row(pt.frames[58]), 28);
    // The mark is drawn bright (0xCF) with dark (0x3F) outlines, above row 14 (letter top 6 + 8).
    const SpriteFrame& a_acute = fr.frames[52];
    // Box columns 2-9 rows 14-28: x0 = (2 + 9 - 7 + 1) / 2 = 2, top = 14 - 3 - 1 = 10; "...XX.." marks 5
    // and 6.
    EXPECT_EQ(a_acute.pixels[static_cast<size_t>(10 * 16 + 5)], 0xCF);
    EXPECT_EQ(a_acute.pixels[static_cast<size_t>(10 * 16 + 4)], 0x3F);
    EXPECT_EQ(a_acute.pixels[static_cast<size_t>(9 * 16 + 5)], 0x3F);
    // The letter under the mark is frame 11 moved down by 8 rows: its pixel at row 6 is found
    // again at row 14.
    EXPECT_EQ(a_acute.pixels[static_cast<size_t>(14 * 16 + 2)], usa_font1().frames[11].pixels[6 * 16 + 2]);
    // The comma moves the apostrophe down so that its lowest visible row is 30.
    EXPECT_EQ(lowest_visible_row(fr.frames[73]), 30);
    // Ordinals on an empty frame of glyph width 12: x0 = (0 + 11 - 7 + 1) / 2 = 2, rows 1-6 and 3-6.
    EXPECT_EQ(fr.frames[67].pixels[static_cast<size_t>(1 * 16 + 4)], 0xCF);
    EXPECT_EQ(lowest_visible_row(fr.frames[67]), 7); // outline below row 6
    EXPECT_EQ(fr.frames[68].pixels[static_cast<size_t>(3 * 16 + 4)], 0xCF);

    IaSprite font = usa_font1();
    font.frames.push_back(font.frames[0]);
    EXPECT_FALSE(build_extended_font1(font, fr, error, true));
    EXPECT_EQ(error, "font 1 must contain 51 IA8 frames");
    font = usa_font1();
    // The pixels grow together with the height, so the frame is consistent in itself and is
    // refused for not being 23 rows high.
    font.frames[3].height = 24;
    font.frames[3].pixels.resize(16 * 24);
    EXPECT_FALSE(build_extended_font1(font, fr, error, true));
    EXPECT_EQ(error, "invalid font 1 frame");
    font = usa_font1();
    for (SpriteFrame& f : font.frames) {
        // 0x40 has intensity but zero alpha, so no pixel is visible and there is no letter box to
        // place marks against.
        std::fill(f.pixels.begin(), f.pixels.end(), 0x40);
    }
    EXPECT_FALSE(build_extended_font1(font, fr, error, true));
    EXPECT_EQ(error, "font 1 has no opaque pixels");
}

// The glyph rules are shared state that installs and resets replace, so the order here matters:
// English, then Latin, then Japanese, then English again.
TEST(GlyphLookup, RulesOfEachMode) {
    std::vector<uint8_t> memory(0x200000, 0);
    uint8_t* rdram = memory.data(); // guest 0x80000000 at offset 0
    // In English, kind 1 reads its glyph from this table in guest memory. The 0xFF stored for B
    // must come back as -1, not as 255.
    recomp::store_u8(rdram, recomp::sign_extend32(kFont1CharacterTable + 'A'), 17);
    recomp::store_u8(rdram, recomp::sign_extend32(kFont1CharacterTable + 'B'), 0xFF);
    // Calls the lookup as guest code would: kind and code in registers 4 and 5 (a0 and a1), result
    // in register 2 (v0). Values are sign-extended to 64 bits, so a code of -5 stays negative. a1
    // is handed back because the English rules change it.
    auto call = [&](int32_t kind, int32_t code, int64_t& a1_after) {
        GuestCpuContext ctx{};
        ctx.gpr[4] = recomp::sign_extend32(static_cast<uint32_t>(kind));
        ctx.gpr[5] = recomp::sign_extend32(static_cast<uint32_t>(code));
        lookup_glyph_index(rdram, &ctx);
        a1_after = static_cast<int64_t>(ctx.gpr[5]);
        return static_cast<int64_t>(ctx.gpr[2]);
    };
    struct Case {
        int32_t kind, code;
        int64_t glyph, a1;
    };
    reset_glyph_tables();
    // Except for kind 0 and kind 2, small letters are folded to capitals and the folded code is
    // left in a1, even for the unknown kind 4. Kind 0 subtracts 33 without folding: 'a' is 97,
    // giving 64, while 32 falls below the range and gives -1. Kind 2 returns the code itself, with
    // 0 as -1.
    const Case english[] = {
        {1, 'a', 17, 'A'},  {1, 'B', -1, 'B'}, {1, 200, -1, 200}, {0, 'a', 64, 'a'}, {0, 32, -1, 32},
        {2, 252, 252, 252}, {2, 0, -1, 0},     {3, '5', 5, '5'},  {3, 'x', 11, 'X'}, {4, 'a', -1, 'A'},
    };
    for (const Case& c : english) {
        int64_t a1 = 0;
        EXPECT_EQ(call(c.kind, c.code, a1), c.glyph) << c.kind << "/" << c.code;
        EXPECT_EQ(a1, c.a1) << c.kind << "/" << c.code;
    }

    // Q is listed twice to show that the first position wins: it must give 0, not 2.
    std::vector<uint8_t> charset = {'Q', 'R', 'Q'};
    std::vector<uint8_t> accents(30, 0);
    accents[0] = 4;
    install_latin_glyph_tables(charset, accents);
    // Kind 1 now searches the charset, so R gives 1 and the absent Z gives -1. Code 91 gives 55,
    // which is 51 + accents[0], and the comma has the fixed frame 73. Codes outside a byte, such
    // as -5 and 300, give -1. For kind 2, 173 is refused, while 174 and 200 both give 174.
    const Case latin[] = {
        {1, 44, 73, 44},    {1, 91, 55, 91},    {1, 'Q', 0, 'Q'},  {1, 'R', 1, 'R'},
        {1, 'Z', -1, 'Z'},  {1, -5, -1, -5},    {1, 300, -1, 300}, {2, 173, -1, 173},
        {2, 174, 174, 174}, {2, 200, 174, 200}, {3, '0', 0, '0'},  {4, 1, -1, 1},
    };
    for (const Case& c : latin) {
        int64_t a1 = 0;
        EXPECT_EQ(call(c.kind, c.code, a1), c.glyph) << c.kind << "/" << c.code;
        EXPECT_EQ(a1, c.a1) << "latin rules never write a1";
    }

    EXPECT_FALSE(install_japanese_glyph_maps(std::vector<uint8_t>(1023, 0xFF)));
    EXPECT_FALSE(install_japanese_glyph_maps(japanese_maps({{32, 3}})));
    EXPECT_TRUE(glyph_tables().latin_active) << "a refused install changes nothing";
    // The maps come in blocks of 256 codes, the first for kind 0 and the second for kind 1. Index
    // 65 therefore answers kind 0, and 256 + 66 answers code 66 of kind 1.
    ASSERT_TRUE(install_japanese_glyph_maps(japanese_maps({{65, 7}, {256 + 66, 9}})));
    // Code 66 is mapped in the second block alone, so kind 0 gives -1 for it. Code 300 must not
    // run on into the next block.
    const Case japanese[] = {
        {0, 65, 7, 65},    {1, 66, 9, 66},   {0, 66, -1, 66},   {0, 300, -1, 300},
        {2, 253, -1, 253}, {3, '5', 5, '5'}, {3, 'x', 11, 'x'}, {4, 65, -1, 65},
    };
    for (const Case& c : japanese) {
        int64_t a1 = 0;
        EXPECT_EQ(call(c.kind, c.code, a1), c.glyph) << c.kind << "/" << c.code;
    }
    // Besides checking the way back to English, this keeps the Japanese maps from reaching tests
    // that run later in the same process.
    reset_glyph_tables();
    int64_t a1 = 0;
    EXPECT_EQ(call(1, 'a', a1), 17) << "English again after a reset";
}

// A small image holding a font 0, the USA-like font 1 and one text asset.
struct BundleImage {
    std::vector<uint8_t> font0 = std::vector<uint8_t>(100, 0x42);
    std::vector<uint8_t> text; // decompressed text asset 4000
    std::vector<uint8_t> graphic = std::vector<uint8_t>(12, 0x10);
    std::vector<uint8_t> image;

    BundleImage() {
        // Three records here can be replaced by an overlay, so a valid one has three flags. The
        // second of them is the empty string, stored as 0x81 and length 0.
        text = {0x01, 0x03, 0x00, 2, 3, 1, 2, 'h', 'i', 4, 1, 'x', 1, 0x81, 0, 1, 0x81, 1, 'z'};
        std::vector<uint8_t> font1;
        std::string error;
        serialize_ia_sprite(usa_font1(), font1, error);
        image = make_image({{100, compressed(graphic)},
                            {kFont0Asset, compressed(font0)},
                            {kFont1Asset, compressed(font1)},
                            {4000, compressed(text)}});
    }
    // Starts from a spec whose font 0 size and CRC32 match this image, because expansion checks
    // them. A test then changes just the part it is about.
    BundleSpec spec() const {
        BundleSpec s;
        s.font0_size = static_cast<uint32_t>(font0.size());
        s.font0_crc = crc32_of(font0);
        return s;
    }
};

std::vector<uint8_t> inflated_entry(const LanguagePack& pack, uint32_t id) {
    for (const PackEntry& e : pack.entries) {
        if (e.asset_id == id) {
            std::vector<uint8_t> raw;
            std::string error;
            EXPECT_TRUE(inflate_asset(e.payload, raw, error)) << error;
            return raw;
        }
    }
    // A missing entry is recorded as a failure without ending the test, and the caller goes on
    // with an empty result.
    ADD_FAILURE() << "no entry " << id;
    return {};
}

TEST(BundleExpansion, TextsFontsAndDeltas) {
    const BundleImage fixture;
    BundleSpec spec = fixture.spec();
    // Overlay: one flag per text-carrying record: keep, replace with "new", keep.
    spec.texts = {{4000, 1, {0, 1, 3, 'n', 'e', 'w', 0}}};
    std::vector<uint8_t> patched_graphic = fixture.graphic;
    // The target is shorter than the base: the 12 bytes are cut to 8, then byte 1 is patched. Both
    // sizes and both CRC32 values go into the delta, so the base and the result can each be
    // checked.
    patched_graphic.resize(8);
    patched_graphic[1] = 0x77;
    spec.deltas = {{100, 12, crc32_of(fixture.graphic), 8, crc32_of(patched_graphic), {{1, {0x77}}}}};
    spec.font_patches = {{0, {1, 2, 3}}};
    LanguageBundle bundle;
    std::string error;
    ASSERT_TRUE(parse_language_bundle(spec.bytes(), bundle, error));
    LanguagePack pack;
    ASSERT_TRUE(expand_language_bundle(bundle, fixture.image, pack, error)) << error;
    // The spec changes three assets, yet four entries come out: the extended font 1 is made from
    // the image's own font and needs nothing from the bundle.
    ASSERT_EQ(pack.entries.size(), 4u);
    EXPECT_EQ(pack.entries[0].asset_id, 100u);
    EXPECT_EQ(pack.entries[1].asset_id, kFont0Asset);
    EXPECT_EQ(pack.entries[2].asset_id, kFont1Asset);
    EXPECT_EQ(pack.entries[3].asset_id, 4000u);
    EXPECT_EQ(inflated_entry(pack, 100), patched_graphic);
    std::vector<uint8_t> font0 = fixture.font0;
    font0[0] = 1, font0[1] = 2, font0[2] = 3;
    EXPECT_EQ(inflated_entry(pack, kFont0Asset), font0);
    IaSprite extended;
    ASSERT_TRUE(parse_ia_sprite(inflated_entry(pack, kFont1Asset), extended, error));
    EXPECT_EQ(extended.frames.size(), 74u);
    // Replacing the empty string turns its length 0 into 3 and pushes the last record back by
    // three bytes; everything else stays as it was.
    EXPECT_EQ(inflated_entry(pack, 4000),
              (std::vector<uint8_t>{0x01, 0x03, 0x00, 2, 3,   1,   2,   'h', 'i',  4, 1,
                                    'x',  1,    0x81, 3, 'n', 'e', 'w', 1,   0x81, 1, 'z'}));
}

TEST(BundleExpansion, Failures) {
    const BundleImage fixture;
    struct Case {
        const char* name;
        std::function<void(BundleSpec&)> change;
        const char* error;
    };
    // Each change is made to a spec that would otherwise expand. The font 0 case carries no font
    // patch, which shows that the font is checked even when nothing is to be patched.
    const Case cases[] = {
        {"font 0 mismatch without patches", [](BundleSpec& s) { s.font0_crc ^= 1; },
         "font 0 size or CRC32 mismatch"},
        {"overlay one flag short",
         [](BundleSpec& s) {
             s.texts = {{4000, 1, {0, 0}}};
         },
         "truncated text overlay"},
        {"overlay one flag too many",
         [](BundleSpec& s) {
             s.texts = {{4000, 1, {0, 0, 0, 0}}};
         },
         "invalid text overlay length"},
        {"overlay flag 2",
         [](BundleSpec& s) {
             s.texts = {{4000, 1, {2, 0, 0}}};
         },
         "invalid text overlay flag"},
        {"overlay data cut",
         [](BundleSpec& s) {
             // Flag 1 announces five bytes, but one follows.
             s.texts = {{4000, 1, {1, 5, 'a'}}};
         },
         "truncated text overlay"},
        {"overlay on a zero-word asset",
         [](BundleSpec& s) {
             // Asset 4001 was not given to make_image, so it is a bare zero word. An overlay needs
             // the old text, which cannot be inflated from that.
             s.texts = {{4001, 1, {}}};
         },
         "invalid compressed payload or size"},
        {"complete text that does not parse",
         [](BundleSpec& s) {
             // The 0 marks a complete text in place of an overlay; it must itself parse as text
             // records.
             s.texts = {{4000, 0, {1, 1, 0}}};
         },
         "unknown record type"},
        {"delta base mismatch",
         [](BundleSpec& s) {
             s.deltas = {{100, 12, 0, 12, 0, {}}};
         },
         "graphic asset base size or CRC32 mismatch"},
        {"delta on a zero-word asset",
         [](BundleSpec& s) {
             s.deltas = {{200, 12, 0, 12, 0, {}}};
         },
         "invalid graphic asset patch"},
        {"delta target CRC",
         [&](BundleSpec& s) {
             // The base matches and no bytes are patched, so the result equals the graphic and the
             // target CRC32 of 0 is what fails.
             s.deltas = {{100, 12, crc32_of(fixture.graphic), 12, 0, {}}};
         },
         "graphic asset target CRC32 mismatch or encoding failure"},
    };
    for (const Case& c : cases) {
        BundleSpec spec = fixture.spec();
        c.change(spec);
        LanguageBundle bundle;
        std::string error;
        // The bundle must still parse, so that the error is known to come from the expansion.
        ASSERT_TRUE(parse_language_bundle(spec.bytes(), bundle, error)) << c.name;
        LanguagePack pack;
        // The tag shows that a failed expansion does not write to the caller's pack.
        pack.language_tag = "untouched";
        EXPECT_FALSE(expand_language_bundle(bundle, fixture.image, pack, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(pack.language_tag, "untouched") << c.name;
    }
    // A Japanese bundle with a font patch is refused before the image is read.
    LanguageBundle ja;
    ja.language_tag = "ja";
    ja.font_patches = {{0, {1}}};
    LanguagePack pack;
    std::string error;
    // The image is empty, so getting this message shows that the font rule is applied first.
    EXPECT_FALSE(expand_language_bundle(ja, {}, pack, error));
    EXPECT_EQ(error, "Japanese fonts must use complete font asset deltas");
}

} // namespace
